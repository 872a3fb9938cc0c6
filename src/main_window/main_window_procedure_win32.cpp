// The main window's window procedure: what it does with the messages Windows sends it.

#include "main_window/main_window_win32.h"

namespace tavrel::win32 {

LRESULT MainWindow::HandleMessage(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // painting fills the client area itself
    case WM_PAINT:
      PaintFrameBackground(window_);
      return 0;
    case WM_COMMAND:
      if (HIWORD(wparam) == BN_CLICKED && lparam != 0 &&
          controls_.ReportClickedByHandle(reinterpret_cast<HWND>(lparam))) {
        return 0;
      }
      break;
    case InputHolderWin32::kReplayMessage:
      input_.Replay();
      return 0;
    case WM_ACTIVATE:
      if (LOWORD(wparam) == WA_INACTIVE) {
        activation_focus_.Remember(window_, controls_);
      } else {
        activation_focus_.Restore(window_, controls_);
      }
      return 0;
    case WM_DESTROY:
      // A window torn down because building failed must not end the loop of the error box
      // that reports it.
      if (hooks_.quit_when_destroyed && built_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  return DefWindowProcA(window_, message, wparam, lparam);
}

LRESULT CALLBACK MainWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lparam);
    auto* self = static_cast<MainWindow*>(create->lpCreateParams);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  }
  auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) {
    // No message may reach this object once the window is gone.
    SetWindowLongPtrA(window, GWLP_USERDATA, 0);
    if (self != nullptr) {
      self->window_ = nullptr;
      self->input_.policy().WindowGone();
    }
    return DefWindowProcA(window, message, wparam, lparam);
  }
  if (self == nullptr) return DefWindowProcA(window, message, wparam, lparam);
  try {
    return self->HandleMessage(message, wparam, lparam);
  } catch (...) {
    // A handler's failure must not cross into Windows; the message counts as handled.
    return 0;
  }
}

}  // namespace tavrel::win32
