#pragma once

#include <windows.h>

#include "window/layout.h"

namespace tavrel::win32 {

// One control of the main window as Windows knows it: its row of the layout and the child
// window that stands for it. The child window belongs to the main window, which destroys it.
class NativeControl {
 public:
  explicit NativeControl(const ControlLayout& layout) : layout_(layout) {}
  virtual ~NativeControl() = default;
  NativeControl(const NativeControl&) = delete;
  NativeControl& operator=(const NativeControl&) = delete;

  const ControlLayout& Layout() const { return layout_; }
  HWND Handle() const { return window_; }

 protected:
  const ControlLayout& layout_;
  HWND window_ = nullptr;
};

// The one font every window of the program draws with.
inline HFONT DefaultGuiFont() { return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)); }

}  // namespace tavrel::win32
