#pragma once

// The main window's caption bar: a compact header bar with the title and only the close box,
// and the window menu (Move, Close) that a right click on it opens. The window owns the bar's
// widget; this owns the menu.

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "gtk/gobject_ref_gtk.h"
#include "gtk/signal_connection_gtk.h"

namespace tavrel {

class CaptionBarGtk {
 public:
  // Makes the bar and sets it as `window`'s title bar; `close` is what the menu's Close does.
  CaptionBarGtk(GtkWindow* window, std::function<void()> close);
  CaptionBarGtk(const CaptionBarGtk&) = delete;
  CaptionBarGtk& operator=(const CaptionBarGtk&) = delete;

  GtkWidget* widget() const { return bar_; }
  // The text shown, already on one line.
  void SetTitle(const std::string& shown);
  // Whether a point on the screen lies on the bar, or on its close box.
  bool Contains(double x_root, double y_root) const;
  bool CloseBoxContains(double x_root, double y_root) const;
  // A right click on the bar opens the window menu at the pointer: true when it did.
  bool OpenMenuOn(const GdkEventButton* event);

 private:
  GtkWindow* window_;       // owns the bar
  GtkWidget* bar_;          // owned by the window
  GtkWidget* title_label_;  // owned by the bar
  GObjectRef<GtkWidget> menu_;
  // The menu may outlive this (its own window holds it); its items stop calling here first.
  SignalConnection move_chosen_;
  SignalConnection close_chosen_;
  std::function<void()> close_;
};

// Whether a point on the screen lies inside the widget's allocation.
bool ScreenPointIn(GtkWidget* widget, double x_root, double y_root);

}  // namespace tavrel
