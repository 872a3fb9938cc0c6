#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "controls/native_control_win32.h"

namespace tavrel::win32 {

// A standard push button; its caption wraps, and an ampersand marks its mnemonic.
class Button final : public NativeControl {
 public:
  // Creates the button hidden at the layout's rectangle; nothing when Windows refuses.
  // `clicked` runs for every Clicked the button reports.
  static std::unique_ptr<Button> Create(const ControlLayout& layout, HWND parent, int id,
                                        std::function<void()> clicked);

  void SetCaption(std::string_view text) const;
  // BN_CLICKED came back from the main window, or the mnemonic rule chose this button.
  void ReportClicked() const;

 private:
  using NativeControl::NativeControl;
  std::function<void()> clicked_;
};

}  // namespace tavrel::win32
