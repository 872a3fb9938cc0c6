#include "controls/label_gtk.h"

#include "controls/display_text.h"
#include "controls/mnemonic_underlines_gtk.h"
#include "gtk/signal_gtk.h"
#include "text/mnemonic.h"

namespace tavrel {

LabelGtk::LabelGtk(std::string_view narrow_text, TextAlignment alignment)
    : widget_(GObjectRef<GtkWidget>::Adopt(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new())))),
      alignment_(alignment) {
  GtkWidget* widget = widget_.get();
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "tavrel-label");
  gtk_widget_set_can_focus(widget, FALSE);
  draw_ = Connect(widget, gtk_signals::kDraw, OnDraw, this);
  style_updated_ = Connect(widget, gtk_signals::kStyleUpdated, OnStyleChanged, this);
  screen_changed_ = Connect(widget, gtk_signals::kScreenChanged, OnScreenChanged, this);
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  atk_object_set_role(accessible, ATK_ROLE_LABEL);
  SetText(narrow_text);
}

LabelGtk::~LabelGtk() {
  draw_.Disconnect();
  style_updated_.Disconnect();
  screen_changed_.Disconnect();
}

void LabelGtk::SetText(std::string_view narrow_text) {
  narrow_text_.assign(narrow_text);
  const std::string_view drawn = UpToZero(narrow_text_);
  index_ = IndexShownCharacters(drawn, LineBreaks::AsSpaces, kLabelIndexStep);
  const std::size_t leading = ShownCharacterStart(drawn, index_, LineBreaks::AsSpaces, kLaidOutCharacters);
  shown_ = ShownPart(drawn.substr(0, leading), LineBreaks::AsSpaces).shown;
  layout_ = LabelLayout{};
  atk_object_set_name(gtk_widget_get_accessible(widget_.get()), shown_.c_str());
  gtk_widget_queue_draw(widget_.get());
}

const LabelLayout& LabelGtk::Layout(int width) {
  if (!layout_.layout || layout_width_ != width) {
    layout_ = LayOutLabelText(widget_.get(), UpToZero(narrow_text_), index_, alignment_, width);
    layout_width_ = width;
  }
  return layout_;
}

gboolean LabelGtk::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* label = static_cast<LabelGtk*>(self);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  // Opaque: nothing of the window shows through, an empty label is a plain area.
  gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, width, height);
  if (label->shown_.empty()) return TRUE;

  const LabelLayout& text = label->Layout(width);
  // A centred text wider than the label starts left of it, so its middle is what shows.
  const int x = label->alignment_ == TextAlignment::Centre ? (width - text.line_width) / 2 : 0;
  const int y = (height - text.line_height) / 2;
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x + text.x, y + text.y);
  pango_cairo_show_layout(cr, text.layout.get());
  return TRUE;
}

void LabelGtk::OnScreenChanged(GtkWidget* widget, GdkScreen*, gpointer self) { OnStyleChanged(widget, self); }

void LabelGtk::OnStyleChanged(GtkWidget*, gpointer self) {
  auto* label = static_cast<LabelGtk*>(self);
  label->layout_ = LabelLayout{};
  gtk_widget_queue_draw(label->widget_.get());
}

}  // namespace tavrel
