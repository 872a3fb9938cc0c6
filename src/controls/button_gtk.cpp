#include "controls/button_gtk.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "controls/display_text.h"
#include "controls/mnemonic_underlines_gtk.h"
#include "gtk/signal_gtk.h"
#include "text/mnemonic.h"

namespace tavrel {
namespace {

bool IsSpace(guint keyval) { return keyval == GDK_KEY_space || keyval == GDK_KEY_KP_Space; }

bool IsEnter(guint keyval) {
  return keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter;
}

bool HasModifiers(const GdkEventKey* event) {
  return (event->state & (GDK_CONTROL_MASK | GDK_SHIFT_MASK | GDK_MOD1_MASK)) != 0;
}

struct VisibleLine {
  PangoLayoutLine* line;
  int top;       // pixels, from the top of the layout
  int baseline;  // pixels, from the top of the layout
  int height;
};

// The layout's lines from the first, as many whole ones as fit into `height` (at least one, so
// a caption is never blank only because the button is low).
std::vector<VisibleLine> LinesThatFit(PangoLayout* layout, int height) {
  std::vector<VisibleLine> lines;
  PangoLayoutIter* iter = pango_layout_get_iter(layout);
  do {
    PangoRectangle logical;
    pango_layout_iter_get_line_extents(iter, nullptr, &logical);
    VisibleLine line{pango_layout_iter_get_line_readonly(iter), PANGO_PIXELS(logical.y),
                     PANGO_PIXELS(pango_layout_iter_get_baseline(iter)), PANGO_PIXELS(logical.height)};
    if (!lines.empty() && line.top + line.height > height) break;
    lines.push_back(line);
  } while (pango_layout_iter_next_line(iter));
  pango_layout_iter_free(iter);
  return lines;
}

}  // namespace

ButtonGtk::ButtonGtk(std::string_view narrow_caption, std::function<void()> on_clicked)
    : button_(GObjectRef<GtkWidget>::Adopt(GTK_WIDGET(g_object_ref_sink(gtk_button_new())))),
      caption_area_(gtk_drawing_area_new()),
      on_clicked_(std::move(on_clicked)) {
  GtkWidget* button = button_.get();
  gtk_style_context_add_class(gtk_widget_get_style_context(button), "tavrel-button");
  // Our caption marks its mnemonic with "&"; GTK's "_" mnemonics stay off.
  gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
  gtk_widget_set_focus_on_click(button, TRUE);
  gtk_container_add(GTK_CONTAINER(button), caption_area_);
  gtk_widget_show(caption_area_);

  clicked_ = Connect(GTK_BUTTON(button), gtk_signals::kClicked, OnClicked, this);
  key_press_ = Connect(button, gtk_signals::kKeyPressEvent, OnKeyPress, this);
  key_release_ = Connect(button, gtk_signals::kKeyReleaseEvent, OnKeyRelease, this);
  focus_out_ = Connect(button, gtk_signals::kFocusOutEvent, OnFocusOut, this);
  draw_caption_ = Connect(caption_area_, gtk_signals::kDraw, OnDrawCaption, this);
  caption_style_ = Connect(caption_area_, gtk_signals::kStyleUpdated, OnCaptionStyleChanged, this);
  SetCaption(narrow_caption);
}

ButtonGtk::~ButtonGtk() {
  clicked_.Disconnect();
  key_press_.Disconnect();
  key_release_.Disconnect();
  focus_out_.Disconnect();
  draw_caption_.Disconnect();
  caption_style_.Disconnect();
}

void ButtonGtk::SetCaption(std::string_view narrow_caption) {
  narrow_caption_.assign(narrow_caption);
  // Only the first lines of a caption can show, and they come from its first characters.
  MarkedText marked = ShownPart(LeadingShownCharacters(UpToZero(narrow_caption_), LineBreaks::Kept, kLaidOutCharacters),
                                LineBreaks::Kept);
  shown_ = std::move(marked.shown);
  underlines_ = UnderlinesFor(marked);
  layout_.reset();
  atk_object_set_name(gtk_widget_get_accessible(button_.get()), shown_.c_str());
  gtk_widget_queue_draw(button_.get());
}

PangoLayout* ButtonGtk::Layout(int width) {
  if (!layout_ || layout_width_ != width) {
    layout_ = GObjectRef<PangoLayout>::Adopt(gtk_widget_create_pango_layout(caption_area_, nullptr));
    pango_layout_set_text(layout_.get(), shown_.data(), static_cast<int>(shown_.size()));
    pango_layout_set_attributes(layout_.get(), underlines_.get());
    pango_layout_set_width(layout_.get(), std::max(width, 1) * PANGO_SCALE);
    pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
    pango_layout_set_alignment(layout_.get(), PANGO_ALIGN_CENTER);
    layout_width_ = width;
  }
  return layout_.get();
}

int ButtonGtk::VisibleLineCount() {
  if (shown_.empty()) return 0;
  const int width = gtk_widget_get_allocated_width(caption_area_);
  const int height = gtk_widget_get_allocated_height(caption_area_);
  return static_cast<int>(LinesThatFit(Layout(width), height).size());
}

gboolean ButtonGtk::OnDrawCaption(GtkWidget* widget, cairo_t* cr, gpointer self) {
  auto* button = static_cast<ButtonGtk*>(self);
  if (button->shown_.empty()) return TRUE;
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  PangoLayout* layout = button->Layout(width);
  const std::vector<VisibleLine> lines = LinesThatFit(layout, height);
  const int shown_height = lines.back().top + lines.back().height;
  const int offset = (height - shown_height) / 2;

  GdkRGBA colour;
  gtk_style_context_get_color(gtk_widget_get_style_context(widget), gtk_widget_get_state_flags(widget), &colour);
  gdk_cairo_set_source_rgba(cr, &colour);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_clip(cr);
  for (const VisibleLine& line : lines) {
    PangoRectangle logical;
    pango_layout_line_get_pixel_extents(line.line, nullptr, &logical);
    const int x = (width - logical.width) / 2;
    cairo_move_to(cr, x - logical.x, offset + line.baseline);
    pango_cairo_show_layout_line(cr, line.line);
  }
  return TRUE;
}

void ButtonGtk::OnCaptionStyleChanged(GtkWidget*, gpointer self) {
  auto* button = static_cast<ButtonGtk*>(self);
  button->layout_.reset();
  gtk_widget_queue_draw(button->caption_area_);
}

void ButtonGtk::OnClicked(GtkButton*, gpointer self) {
  auto* button = static_cast<ButtonGtk*>(self);
  if (button->on_clicked_) button->on_clicked_();
}

// Space clicks on its release, as a push button does; GTK's own key binding would click at
// once or after a time-out, and would click on Enter too, so both keys are handled here.
gboolean ButtonGtk::OnKeyPress(GtkWidget* widget, GdkEventKey* event, gpointer self) {
  auto* button = static_cast<ButtonGtk*>(self);
  if (IsEnter(event->keyval)) return TRUE;
  if (!IsSpace(event->keyval) || HasModifiers(event)) return FALSE;
  if (!button->space_down_) {
    button->space_down_ = true;
    gtk_widget_set_state_flags(widget, GTK_STATE_FLAG_ACTIVE, FALSE);
  }
  return TRUE;
}

gboolean ButtonGtk::OnKeyRelease(GtkWidget*, GdkEventKey* event, gpointer self) {
  auto* button = static_cast<ButtonGtk*>(self);
  if (!IsSpace(event->keyval) || !button->space_down_) return FALSE;
  button->ReleaseSpace(/*click=*/true);
  return TRUE;
}

gboolean ButtonGtk::OnFocusOut(GtkWidget*, GdkEventFocus*, gpointer self) {
  static_cast<ButtonGtk*>(self)->ReleaseSpace(/*click=*/false);
  return FALSE;
}

void ButtonGtk::ReleaseSpace(bool click) {
  if (!space_down_) return;
  space_down_ = false;
  gtk_widget_unset_state_flags(button_.get(), GTK_STATE_FLAG_ACTIVE);
  if (click) gtk_button_clicked(GTK_BUTTON(button_.get()));
}

}  // namespace tavrel
