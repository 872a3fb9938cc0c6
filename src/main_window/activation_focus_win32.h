#pragma once

// The main window's keyboard focus across activation. Which control gets it back is the
// core's choice (window/activation_focus.h); here the exact window that had it is brought back
// when it still exists, such as a field inside the browser's page.

#include <windows.h>

#include "window/activation_focus.h"

namespace tavrel::win32 {

class WindowControls;

class ActivationFocusWin32 {
 public:
  // WM_ACTIVATE with WA_INACTIVE: remembers where the focus is now.
  void Remember(HWND frame, const WindowControls& controls);
  // WM_ACTIVATE otherwise: sets the focus back.
  void Restore(HWND frame, const WindowControls& controls) const;

 private:
  ActivationFocus choice_;
  HWND remembered_window_ = nullptr;  // the window that had the focus, inside the frame
};

}  // namespace tavrel::win32
