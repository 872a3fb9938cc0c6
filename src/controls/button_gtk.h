#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>
#include <string_view>

#include "controls/mnemonic_underlines_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/signal_connection_gtk.h"

namespace tavrel {

// A standard push button whose caption we draw ourselves: centred both ways, wrapped at word
// breaks and between any two Chinese characters, a new line at each line break, whole lines
// that do not fit the button's height left out, "&" marks underlined. It reports a click for
// each completed mouse click and for Space released while it has the focus; Enter does nothing.
class ButtonGtk {
 public:
  ButtonGtk(std::string_view narrow_caption, std::function<void()> on_clicked);
  ~ButtonGtk();
  ButtonGtk(const ButtonGtk&) = delete;
  ButtonGtk& operator=(const ButtonGtk&) = delete;

  GtkWidget* widget() const { return button_.get(); }

  void SetCaption(std::string_view narrow_caption);
  const std::string& caption() const { return narrow_caption_; }
  // What is laid out, in UTF-8, marks removed (line breaks kept): the whole caption, or for a
  // caption of more than kLaidOutCharacters characters its start, which holds every line that
  // fits the button many times over.
  const std::string& shown_caption() const { return shown_; }
  // How many lines of the caption the button shows at its present size (for tests).
  int VisibleLineCount();

 private:
  static void OnClicked(GtkButton* button, gpointer self);
  static gboolean OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnKeyRelease(GtkWidget* widget, GdkEventKey* event, gpointer self);
  static gboolean OnFocusOut(GtkWidget* widget, GdkEventFocus* event, gpointer self);
  static gboolean OnDrawCaption(GtkWidget* widget, cairo_t* cr, gpointer self);
  static void OnCaptionStyleChanged(GtkWidget* widget, gpointer self);
  PangoLayout* Layout(int width);
  void ReleaseSpace(bool click);

  GObjectRef<GtkWidget> button_;
  GtkWidget* caption_area_;  // the button's child, owned by the button
  std::function<void()> on_clicked_;
  std::string narrow_caption_;
  std::string shown_;
  PangoAttrListOwned underlines_;
  GObjectRef<PangoLayout> layout_;
  int layout_width_ = -1;
  bool space_down_ = false;
  SignalConnection clicked_;
  SignalConnection key_press_;
  SignalConnection key_release_;
  SignalConnection focus_out_;
  SignalConnection draw_caption_;
  SignalConnection caption_style_;
};

}  // namespace tavrel
