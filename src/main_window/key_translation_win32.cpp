#include "main_window/key_translation_win32.h"

namespace tavrel::win32 {
namespace {

// Bit 29 of a key message's lParam: Alt was down.
constexpr LPARAM kContextCodeBit = LPARAM{1} << 29;

bool KeyHeld(int virtual_key) { return GetKeyState(virtual_key) < 0; }

}  // namespace

bool IsKeyboardMessage(UINT message) { return message >= WM_KEYFIRST && message <= WM_KEYLAST; }

bool IsKeyPressMessage(UINT message) { return message == WM_KEYDOWN || message == WM_SYSKEYDOWN; }

bool IsAltF4(const MSG& message) {
  return message.message == WM_SYSKEYDOWN && message.wParam == VK_F4 && (message.lParam & kContextCodeBit) != 0;
}

KeyPress TranslateKeyMessage(const MSG& message) {
  KeyPress key;
  key.ctrl = KeyHeld(VK_CONTROL);
  key.shift = KeyHeld(VK_SHIFT);
  key.alt = KeyHeld(VK_MENU) || (message.message == WM_SYSKEYDOWN && (message.lParam & kContextCodeBit) != 0);
  const auto code = static_cast<unsigned>(message.wParam);
  if (code == VK_TAB) {
    key.key = KeyName::Tab;
  } else if (code == VK_ESCAPE) {
    key.key = KeyName::Escape;
  } else if (code == VK_RETURN) {
    key.key = KeyName::Enter;
  } else if (code == VK_F1) {
    key.key = KeyName::F1;
  } else if (code >= 'A' && code <= 'Z') {
    key.key = KeyName::Character;
    key.character = static_cast<char>('a' + (code - 'A'));
  } else if (code >= '0' && code <= '9') {
    key.key = KeyName::Character;
    key.character = static_cast<char>(code);
  } else if (code >= VK_NUMPAD0 && code <= VK_NUMPAD9) {
    key.key = KeyName::Character;
    key.character = static_cast<char>('0' + (code - VK_NUMPAD0));
  }
  return key;
}

}  // namespace tavrel::win32
