#pragma once

// The main window's parts as the window tests reach them: the widgets a user sees (window,
// caption bar, layout area, each control by its identity, the browser box) and what no widget
// shows (the narrow texts as stored, where the focus is, the input held during a read). The
// window is built as the program builds it; an inspector only looks, and passes the session's
// calls on, so a test reads and drives one object.

#include <gtk/gtk.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "controls/browser_box_gtk.h"
#include "controls/button_gtk.h"
#include "controls/label_gtk.h"
#include "main_window/layout_area_gtk.h"
#include "main_window/main_window_gtk.h"
#include "window/keyboard_rules.h"
#include "window/layout.h"

namespace tavrel {

class MainWindowInspector {
 public:
  explicit MainWindowInspector(MainWindowGtk& window) : window_(&window) {}

  GtkWindow* window() const;
  GtkWidget* header_bar() const;
  TavrelLayoutArea* area() const;
  // A control's widget by its identity; for the browser, its host.
  GtkWidget* ControlWidget(ControlId control) const;
  ButtonGtk* Button(ControlId button) const;
  LabelGtk* Label(ControlId label) const;
  BrowserBoxGtk* browser() const;

  // The title and a caption or label text as narrow bytes, as the site sent them.
  const std::string& title() const;
  std::string ControlText(ControlId control) const;
  // Where the focus is, as the keyboard rules see it.
  FocusState CurrentFocus() const;
  std::optional<ControlId> FocusedControl() const;
  bool fullscreen() const;
  bool closed() const;
  // How much input waits while a read runs or until it has been replayed.
  std::size_t held_input_count() const;

  // What the session and the keyboard rules ask of the window.
  void Show() const { window_->Show(); }
  void SetWindowTitle(std::string_view text) const { window_->SetWindowTitle(text); }
  void SetButtonCaption(ControlId button, std::string_view text) const { window_->SetButtonCaption(button, text); }
  void SetLabelText(ControlId label, std::string_view text) const { window_->SetLabelText(label, text); }
  void SetBrowserUrl(std::string_view address) const { window_->SetBrowserUrl(address); }
  void FocusControl(ControlId control) const { window_->FocusControl(control); }
  void ClickButton(ControlId button) const { window_->ClickButton(button); }
  void RequestClose() const { window_->RequestClose(); }

 private:
  MainWindowGtk* window_;
};

}  // namespace tavrel
