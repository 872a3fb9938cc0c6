#pragma once

// The main window's thirteen child controls: made in the layout's creation order, stacked in
// its stacking order, found by identity or by handle, and read for the keyboard rules.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "controls/browser_box_settings.h"
#include "window/control_id.h"
#include "window/keyboard_rules.h"

namespace tavrel::win32 {

class NativeControl;
class BrowserBox;

class WindowControls {
 public:
  using ClickHandler = std::function<void(ControlId button)>;

  WindowControls();
  ~WindowControls();
  WindowControls(const WindowControls&) = delete;
  WindowControls& operator=(const WindowControls&) = delete;

  // Makes every control inside `parent`, hidden, in creation order. False, with the reason,
  // when one could not be made; those made so far stay until Clear.
  bool Create(HWND parent, const BrowserBoxSettings& browser, const ClickHandler& clicked, std::string& reason);
  // Forgets them; their windows go with their parent's.
  void Clear();
  void StackInLayoutOrder() const;
  // Shows each without activating it.
  void ShowAll() const;

  const NativeControl* Find(ControlId control) const { return by_id_[control]; }
  const NativeControl* OfHandle(HWND window) const;
  BrowserBox* browser() const { return browser_; }

  // Where `focus` (a window of this thread, or none) lies, as the keyboard rules see it;
  // `frame` is the main window itself.
  FocusState FocusOf(HWND focus, HWND frame) const;
  // The labels' and buttons' texts, visibility and enabling, as the keyboard rules read them.
  std::vector<ControlState> LabelAndButtonStates() const;

  // A button's click, as if the user had clicked it; nothing for another control.
  void ReportClicked(ControlId button) const;
  // The same for the button whose window this is (its BN_CLICKED); false when it is none.
  bool ReportClickedByHandle(HWND button) const;
  void SetButtonCaption(ControlId button, std::string_view text) const;
  void SetLabelText(ControlId label, std::string_view text) const;

 private:
  std::vector<std::unique_ptr<NativeControl>> controls_;  // creation order
  PerControl<const NativeControl*> by_id_;                // the same, by identity
  BrowserBox* browser_ = nullptr;                         // one of controls_
};

}  // namespace tavrel::win32
