#pragma once

#include <gtk/gtk.h>

#include <string>
#include <string_view>

#include "controls/display_text.h"
#include "controls/label_layout_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/signal_connection_gtk.h"
#include "window/layout.h"

namespace tavrel {

// A one-line text drawn by our own code on the dialog colour: vertically centred, left-aligned
// or centred, cut at the label's edges, "&" marks underlined. It never takes the focus. Only the
// part of the text that can show is converted and laid out (LabelLayout), so a notice of
// megabytes costs little more than its bytes.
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
  // The text as it reads (and as assistive technologies get it): UTF-8, on one line, marks
  // removed; for a text of more than kLaidOutCharacters characters, only its start.
  const std::string& shown_text() const { return shown_; }

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void OnStyleChanged(GtkWidget* widget, gpointer self);
  static void OnScreenChanged(GtkWidget* widget, GdkScreen* previous, gpointer self);
  const LabelLayout& Layout(int width);

  GObjectRef<GtkWidget> widget_;
  TextAlignment alignment_;
  std::string narrow_text_;
  std::string shown_;
  ShownCharacterIndex index_;  // of narrow_text_ up to its first zero byte
  LabelLayout layout_;         // made at the first paint, dropped when text, style or width change
  int layout_width_ = -1;
  SignalConnection draw_;
  SignalConnection style_updated_;
  SignalConnection screen_changed_;
};

}  // namespace tavrel
