#pragma once

#include <windows.h>

#include "window/keyboard_rules.h"

namespace tavrel::win32 {

bool IsKeyboardMessage(UINT message);
// A key going down (WM_KEYDOWN, or WM_SYSKEYDOWN with Alt or F10): what the keyboard rules read.
bool IsKeyPressMessage(UINT message);

// Turns a key message into what the keyboard rules read. The modifiers are the keyboard state
// of the message's moment (a replayed message brings its own back first); letters and digits
// come from the virtual key, so they do not depend on the keyboard layout.
KeyPress TranslateKeyMessage(const MSG& message);

// F4 with Alt held (bit 29 of a system key's lParam): the system's close, as the close box.
bool IsAltF4(const MSG& message);

}  // namespace tavrel::win32
