#pragma once

#include <memory>
#include <string_view>

#include "controls/display_text.h"
#include "controls/native_control_win32.h"

namespace tavrel::win32 {

// A line of text drawn by the label itself on the button-face colour: one line, centred in the
// label's height, left-aligned (centred for the notice), ampersands marking underlines.
class Label final : public NativeControl {
 public:
  // Creates the label hidden at the layout's rectangle; nothing when Windows refuses.
  static std::unique_ptr<Label> Create(const ControlLayout& layout, HWND parent);

  void SetText(std::string_view text) const;

 private:
  using NativeControl::NativeControl;
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  static void Paint(HWND window, UINT draw_flags);
};

}  // namespace tavrel::win32
