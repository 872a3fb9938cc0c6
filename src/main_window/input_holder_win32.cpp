#include "main_window/input_holder_win32.h"

#include "main_window/key_translation_win32.h"

namespace tavrel::win32 {
namespace {

bool IsClientMouseMessage(UINT message) { return message >= WM_MOUSEFIRST && message <= WM_MOUSELAST; }

}  // namespace

HeldInputKind InputHolderWin32::KindOf(const MSG& message) const {
  if (window_.IsCloseRequest(message)) return HeldInputKind::CloseRequest;
  if (IsKeyboardMessage(message.message)) return HeldInputKind::Key;
  return HeldInputKind::Other;
}

bool InputHolderWin32::HoldBackOrCloseOn(const MSG& message) {
  if (!IsKeyboardMessage(message.message) && !IsClientMouseMessage(message.message)) return false;
  if (!window_.IsForThisWindow(message)) return false;
  // The caption bar's mouse messages (non-client) are never offered: its close box and window
  // menu stay in use, and dragging the window still moves it.
  const auto copy = [&message] {
    HeldMessage held{message, {}};
    GetKeyboardState(held.keys.data());
    return held;
  };
  return held_.HoldBackOrClose(KindOf(message), copy, [this] { window_.RequestClose(); });
}

void InputHolderWin32::ScheduleReplay() {
  if (held_.size() == 0 || replay_posted_ || window_.Handle() == nullptr) return;
  replay_posted_ = PostMessageA(window_.Handle(), kReplayMessage, 0, 0) != FALSE;
}

void InputHolderWin32::Replay() {
  replay_posted_ = false;
  const auto reaches_page = [this](const HeldMessage& held) {
    std::array<BYTE, 256> keys = held.keys;
    SetKeyboardState(keys.data());
    return window_.ReachesPage(held.message);
  };
  held_.ReplayHeld(reaches_page, [this](HeldMessage& held) {
    SetKeyboardState(held.keys.data());
    const MSG& message = held.message;
    if (IsKeyPressMessage(message.message) && window_.IsForThisWindow(message) &&
        window_.ApplyKeyboardRulesTo(message)) {
      return;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
    // The characters that key made come next, as the message loop would have taken them.
    MSG character;
    for (UINT first : {UINT{WM_CHAR}, UINT{WM_SYSCHAR}}) {
      while (PeekMessageA(&character, message.hwnd, first, first + 1, PM_REMOVE)) DispatchMessageA(&character);
    }
  });
}

}  // namespace tavrel::win32
