#include "controls/label_gtk.h"

#include "controls/display_text.h"
#include "controls/mnemonic_underlines_gtk.h"
#include "text/mnemonic.h"

namespace tavrel {

LabelGtk::LabelGtk(std::string_view narrow_text, TextAlignment alignment)
    : widget_(GObjectRef<GtkWidget>::Adopt(GTK_WIDGET(g_object_ref_sink(gtk_drawing_area_new())))),
      alignment_(alignment) {
  GtkWidget* widget = widget_.get();
  gtk_style_context_add_class(gtk_widget_get_style_context(widget), "tavrel-label");
  gtk_widget_set_can_focus(widget, FALSE);
  draw_ = SignalConnection(widget, g_signal_connect(widget, "draw", G_CALLBACK(OnDraw), this));
  style_updated_ =
      SignalConnection(widget, g_signal_connect(widget, "style-updated", G_CALLBACK(OnStyleChanged), this));
  screen_changed_ =
      SignalConnection(widget, g_signal_connect(widget, "screen-changed", G_CALLBACK(OnScreenChanged), this));
  AtkObject* accessible = gtk_widget_get_accessible(widget);
  atk_object_set_role(accessible, ATK_ROLE_LABEL);
  SetText(narrow_text);
}

LabelGtk::~LabelGtk() {
  draw_.Disconnect();
  style_updated_.Disconnect();
  screen_changed_.Disconnect();
  if (underlines_ != nullptr) pango_attr_list_unref(underlines_);
}

void LabelGtk::SetText(std::string_view narrow_text) {
  narrow_text_.assign(narrow_text);
  MarkedText marked = ParseAmpersandMarks(OnOneLine(ToolkitText(narrow_text_)));
  shown_ = std::move(marked.shown);
  if (underlines_ != nullptr) pango_attr_list_unref(underlines_);
  underlines_ = UnderlinesFor(marked);
  layout_.reset();
  atk_object_set_name(gtk_widget_get_accessible(widget_.get()), shown_.c_str());
  gtk_widget_queue_draw(widget_.get());
}

PangoLayout* LabelGtk::Layout() {
  if (!layout_) {
    layout_ = GObjectRef<PangoLayout>::Adopt(gtk_widget_create_pango_layout(widget_.get(), nullptr));
    pango_layout_set_single_paragraph_mode(layout_.get(), TRUE);
    // A left-aligned label shows only the start of its text; a centred one shows the middle, so
    // it needs all of it to know where that lies.
    const std::string_view laid_out =
        alignment_ == TextAlignment::Left ? LeadingPart(shown_, kLaidOutTextBytes) : std::string_view(shown_);
    pango_layout_set_text(layout_.get(), laid_out.data(), static_cast<int>(laid_out.size()));
    pango_layout_set_attributes(layout_.get(), underlines_);
  }
  return layout_.get();
}

gboolean LabelGtk::OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* label = static_cast<LabelGtk*>(self);
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  // Opaque: nothing of the window shows through, an empty label is a plain area.
  gtk_render_background(gtk_widget_get_style_context(widget), cr, 0, 0, width, height);
  if (label->shown_.empty()) return TRUE;

  PangoLayout* layout = label->Layout();
  int text_width = 0;
  int text_height = 0;
  pango_layout_get_pixel_size(layout, &text_width, &text_height);
  // A centred text wider than the label starts left of it, so its middle is what shows.
  const int x = label->alignment_ == TextAlignment::Centre ? (width - text_width) / 2 : 0;
  const int y = (height - text_height) / 2;
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  cairo_set_source_rgb(cr, 0, 0, 0);
  cairo_move_to(cr, x, y);
  pango_cairo_show_layout(cr, layout);
  return TRUE;
}

void LabelGtk::OnScreenChanged(GtkWidget* widget, GdkScreen*, gpointer self) { OnStyleChanged(widget, self); }

void LabelGtk::OnStyleChanged(GtkWidget*, gpointer self) {
  auto* label = static_cast<LabelGtk*>(self);
  label->layout_.reset();
  gtk_widget_queue_draw(label->widget_.get());
}

}  // namespace tavrel
