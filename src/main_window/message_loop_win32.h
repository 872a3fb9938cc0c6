#pragma once

#include <windows.h>

#include <functional>

namespace tavrel::win32 {

// Looks at a message before it is translated and dispatched; true when it consumed it.
using PreTranslate = std::function<bool(const MSG& message)>;

// Handles the messages already waiting on this thread, once, as the window builder does. A
// WM_QUIT among them is left for the event loop.
void HandlePendingMessagesOnce();

// The event loop: every message goes through `pre_translate` first. Returns the quit code.
int RunMessageLoop(const PreTranslate& pre_translate);

// The loop while a read runs: handles what waits, then sleeps until `wake_up` is signalled or
// anything new comes, until `ended()` holds or `window_alive()` no longer does. A WM_QUIT that
// comes meanwhile ends it and is posted again for the event loop, whose it is.
void PumpMessagesUntil(const std::function<bool()>& ended, const std::function<bool()>& window_alive, HANDLE wake_up,
                       const PreTranslate& pre_translate);

}  // namespace tavrel::win32
