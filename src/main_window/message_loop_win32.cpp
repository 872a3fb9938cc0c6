#include "main_window/message_loop_win32.h"

#include "window/pending_events.h"

namespace tavrel::win32 {
namespace {

void TranslateAndDispatch(const MSG& message) {
  TranslateMessage(&message);
  DispatchMessageA(&message);
}

}  // namespace

void HandlePendingMessagesOnce() {
  MSG message;
  for (int handled = 0; handled < kMostPendingEventsAtOnce && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE);
       ++handled) {
    if (message.message == WM_QUIT) {
      // Not ours to take: leave it for the event loop.
      PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    TranslateAndDispatch(message);
  }
}

int RunMessageLoop(const PreTranslate& pre_translate) {
  MSG message;
  for (;;) {
    const BOOL got = GetMessageA(&message, nullptr, 0, 0);
    if (got == 0) return static_cast<int>(message.wParam);
    if (got == -1) return 0;
    if (pre_translate(message)) continue;
    TranslateAndDispatch(message);
  }
}

void PumpMessagesUntil(const std::function<bool()>& ended, const std::function<bool()>& window_alive, HANDLE wake_up,
                       const PreTranslate& pre_translate) {
  bool quit = false;
  WPARAM quit_code = 0;
  while (window_alive() && !quit && !ended()) {
    MSG message;
    while (window_alive() && PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
      if (message.message == WM_QUIT) {
        quit = true;
        quit_code = message.wParam;
        break;
      }
      if (pre_translate(message)) continue;
      TranslateAndDispatch(message);
    }
    if (!window_alive() || quit || ended()) break;
    // Wakes for the reading thread's signal or for anything new in the queue.
    MsgWaitForMultipleObjectsEx(1, &wake_up, INFINITE, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
  }
  if (quit) PostQuitMessage(static_cast<int>(quit_code));
}

}  // namespace tavrel::win32
