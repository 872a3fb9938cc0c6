#include "main_window/window_focus_gtk.h"

namespace tavrel {

FocusState WindowFocusGtk::Current() const {
  GtkWindow* window = controls_.FocusWindow();
  GtkWidget* focus = window != nullptr ? gtk_window_get_focus(window) : nullptr;
  if (focus == nullptr) return {FocusPlace::MainWindow, std::nullopt};
  if (controls_.InBrowser(focus)) {
    // The engine's view is the one widget for both: the control and the page inside it. What
    // tells them apart is how the focus got there.
    return {deeper_in_page_ ? FocusPlace::DeeperInside : FocusPlace::OnControl, ControlId::Browser};
  }
  if (const std::optional<ControlId> button = controls_.ButtonOf(focus)) return {FocusPlace::OnControl, *button};
  return {FocusPlace::MainWindow, std::nullopt};
}

void WindowFocusGtk::MoveTo(ControlId control) {
  GtkWidget* target = controls_.FocusTarget(control);
  if (target == nullptr) return;
  gtk_widget_grab_focus(target);
  deeper_in_page_ = false;
}

void WindowFocusGtk::SetFirstFocus() {
  if (GtkWidget* first = controls_.FocusTarget(activation_.ControlToFocus())) {
    gtk_window_set_focus(controls_.FocusWindow(), first);
  }
}

void WindowFocusGtk::FocusChanged(GtkWidget* widget) {
  // The focus left the browser: the next time it comes back, it comes onto the control.
  if (widget == nullptr || !controls_.InBrowser(widget)) deeper_in_page_ = false;
}

void WindowFocusGtk::ActivationChanged(bool active) {
  if (!active) {
    activation_.WindowDeactivated(Current().control);
    return;
  }
  if (GtkWidget* widget = controls_.FocusTarget(activation_.ControlToFocus())) {
    if (gtk_window_get_focus(controls_.FocusWindow()) != widget) gtk_widget_grab_focus(widget);
  }
}

}  // namespace tavrel
