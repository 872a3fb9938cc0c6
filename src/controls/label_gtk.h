#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "app/layout.h"
#include "controls/gobject_ref_gtk.h"

namespace tavrel {

// A one-line text drawn by our own code on the dialog colour: vertically centred, left-aligned
// or centred, cut at the label's edges, "&" marks underlined. It never takes the focus.
class LabelGtk {
 public:
  LabelGtk(std::string_view narrow_text, TextAlignment alignment);
  ~LabelGtk();
  LabelGtk(const LabelGtk&) = delete;
  LabelGtk& operator=(const LabelGtk&) = delete;

  // Held by a reference of our own as well as by the window's layout area, so that a text set
  // after the window went still finds a live object.
  GtkWidget* widget() const { return widget_.get(); }

  void SetText(std::string_view narrow_text);
  const std::string& text() const { return narrow_text_; }
  // What is drawn: the text in UTF-8, on one line, marks removed.
  const std::string& shown_text() const { return shown_; }

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void OnStyleChanged(GtkWidget* widget, gpointer self);
  static void OnScreenChanged(GtkWidget* widget, GdkScreen* previous, gpointer self);
  PangoLayout* Layout();

  GObjectRef<GtkWidget> widget_;
  TextAlignment alignment_;
  std::string narrow_text_;
  std::string shown_;
  PangoAttrList* underlines_ = nullptr;
  GObjectRef<PangoLayout> layout_;  // made at the first paint, dropped when text or style change
  SignalConnection draw_;
  SignalConnection style_updated_;
  SignalConnection screen_changed_;
};

}  // namespace tavrel
