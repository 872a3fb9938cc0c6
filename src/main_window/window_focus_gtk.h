#pragma once

// The main window's keyboard focus: where it is as the keyboard rules see it, moving it at
// their word, and bringing it back as the window is activated. Which control gets it back is
// the core's choice (window/activation_focus.h).

#include <gtk/gtk.h>

#include <optional>

#include "window/activation_focus.h"
#include "window/control_id.h"
#include "window/keyboard_rules.h"

namespace tavrel {

class WindowFocusGtk {
 public:
  // What the focus asks of the window whose focus it is.
  class Controls {
   public:
    virtual GtkWindow* FocusWindow() const = 0;
    // The widget that takes the focus for a control: the engine's view for the browser.
    virtual GtkWidget* FocusTarget(ControlId control) const = 0;
    // The button this widget is, if it is one.
    virtual std::optional<ControlId> ButtonOf(GtkWidget* widget) const = 0;
    // Whether the widget is the browser's or inside it.
    virtual bool InBrowser(GtkWidget* widget) const = 0;

   protected:
    ~Controls() = default;
  };

  explicit WindowFocusGtk(const Controls& controls) : controls_(controls) {}
  WindowFocusGtk(const WindowFocusGtk&) = delete;
  WindowFocusGtk& operator=(const WindowFocusGtk&) = delete;

  FocusState Current() const;
  // Gives the focus to the control, as the keyboard rules ask: onto it, not into its page.
  void MoveTo(ControlId control);
  // Before the window first shows: the focus it shows with.
  void SetFirstFocus();
  // The window's focus widget changed (to none, too).
  void FocusChanged(GtkWidget* widget);
  // A button press inside the page: the focus is inside it from now on, wherever the page then
  // moves it.
  void PageClicked() { deeper_in_page_ = true; }
  // The window lost activation (the focus is remembered) or gained it (it goes back).
  void ActivationChanged(bool active);

 private:
  const Controls& controls_;
  ActivationFocus activation_;
  // The focus is inside the page rather than on the browser control: the user has clicked
  // into the page since the focus last came to the browser from elsewhere.
  bool deeper_in_page_ = false;
};

}  // namespace tavrel
