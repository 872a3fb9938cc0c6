#include "main_window/activation_focus_win32.h"

#include "controls/native_control_win32.h"
#include "main_window/window_controls_win32.h"

namespace tavrel::win32 {

void ActivationFocusWin32::Remember(HWND frame, const WindowControls& controls) {
  HWND focus = GetFocus();
  const bool inside = focus != nullptr && IsChild(frame, focus);
  remembered_window_ = inside ? focus : nullptr;
  choice_.WindowDeactivated(inside ? controls.FocusOf(focus, frame).control : std::nullopt);
}

void ActivationFocusWin32::Restore(HWND frame, const WindowControls& controls) const {
  if (remembered_window_ != nullptr && IsWindow(remembered_window_) && IsChild(frame, remembered_window_)) {
    SetFocus(remembered_window_);
    return;
  }
  // The window inside the control has gone (a page replaced it, say): the control itself.
  if (const NativeControl* control = controls.Find(choice_.ControlToFocus())) SetFocus(control->Handle());
}

}  // namespace tavrel::win32
