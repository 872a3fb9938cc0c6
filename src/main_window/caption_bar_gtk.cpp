#include "main_window/caption_bar_gtk.h"

#include <utility>

#include "gtk/signal_gtk.h"

namespace tavrel {
namespace {

// The bar's title asks for no more than this many characters' width (see the constructor):
// about 600 pixels of its bold 9-point text, so room for the close box stays.
constexpr int kTitleMaxWidthChars = 64;

// The caption bar's close box: the title button with the "close" style class.
GtkWidget* FindCloseBox(GtkWidget* widget) {
  GtkStyleContext* style = gtk_widget_get_style_context(widget);
  if (GTK_IS_BUTTON(widget) && gtk_style_context_has_class(style, "titlebutton") &&
      gtk_style_context_has_class(style, "close")) {
    return widget;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  struct Search {
    GtkWidget* found = nullptr;
  } search;
  gtk_container_forall(
      GTK_CONTAINER(widget),
      +[](GtkWidget* child, gpointer data) {
        auto* state = static_cast<Search*>(data);
        if (state->found == nullptr) state->found = FindCloseBox(child);
      },
      &search);
  return search.found;
}

}  // namespace

// Whether a point on the screen lies inside the widget's allocation.
bool ScreenPointIn(GtkWidget* widget, double x_root, double y_root) {
  if (widget == nullptr || !gtk_widget_get_mapped(widget)) return false;
  GdkWindow* window = gtk_widget_get_window(widget);
  if (window == nullptr) return false;
  int x = 0;
  int y = 0;
  gdk_window_get_origin(window, &x, &y);
  GtkAllocation allocation;
  gtk_widget_get_allocation(widget, &allocation);
  if (!gtk_widget_get_has_window(widget)) {
    x += allocation.x;
    y += allocation.y;
  }
  return x_root >= x && y_root >= y && x_root < x + allocation.width && y_root < y + allocation.height;
}

CaptionBarGtk::CaptionBarGtk(GtkWindow* window, std::function<void()> close)
    : window_(window), bar_(gtk_header_bar_new()), title_label_(gtk_label_new(nullptr)), close_(std::move(close)) {
  gtk_style_context_add_class(gtk_widget_get_style_context(bar_), "tavrel-caption");
  gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar_), TRUE);
  // Only the close box: no minimise, no maximise, no window icon button.
  gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar_), ":close");
  // The bar's own title asks for the whole text's width, and a window that cannot be resized
  // takes the width its children ask for: a long title from the site would widen the window.
  // A title of our own is cut with an ellipsis within the bar's room instead.
  gtk_style_context_add_class(gtk_widget_get_style_context(title_label_), "title");
  gtk_label_set_single_line_mode(GTK_LABEL(title_label_), TRUE);
  gtk_label_set_ellipsize(GTK_LABEL(title_label_), PANGO_ELLIPSIZE_END);
  gtk_label_set_max_width_chars(GTK_LABEL(title_label_), kTitleMaxWidthChars);
  gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar_), title_label_);
  gtk_widget_show(title_label_);
  gtk_window_set_titlebar(window_, bar_);
  gtk_widget_show(bar_);
}

void CaptionBarGtk::SetTitle(const std::string& shown) { gtk_label_set_text(GTK_LABEL(title_label_), shown.c_str()); }

bool CaptionBarGtk::Contains(double x_root, double y_root) const { return ScreenPointIn(bar_, x_root, y_root); }

bool CaptionBarGtk::CloseBoxContains(double x_root, double y_root) const {
  return ScreenPointIn(FindCloseBox(bar_), x_root, y_root);
}

// The window menu of the caption bar: Move and Close only.
bool CaptionBarGtk::OpenMenuOn(const GdkEventButton* event) {
  if (event->type != GDK_BUTTON_PRESS || event->button != GDK_BUTTON_SECONDARY) return false;
  GtkAllocation bar;
  gtk_widget_get_allocation(bar_, &bar);
  int x = 0;
  int y = 0;
  if (!gtk_widget_translate_coordinates(GTK_WIDGET(window_), bar_, static_cast<int>(event->x),
                                        static_cast<int>(event->y), &x, &y)) {
    return false;
  }
  if (x < 0 || y < 0 || x >= bar.width || y >= bar.height) return false;

  if (!menu_) {
    GtkWidget* menu = gtk_menu_new();
    menu_ = GObjectRef<GtkWidget>::Retain(menu);
    gtk_menu_attach_to_widget(GTK_MENU(menu), bar_, nullptr);
    GtkWidget* move = gtk_menu_item_new_with_label("\xe7\xa7\xbb\xe5\x8a\xa8");   // 移动
    GtkWidget* close = gtk_menu_item_new_with_label("\xe5\x85\xb3\xe9\x97\xad");  // 关闭
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), move);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), gtk_separator_menu_item_new());
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), close);
    close_chosen_ = Connect(
        GTK_MENU_ITEM(close), gtk_signals::kActivate,
        [](GtkMenuItem*, gpointer data) {
          auto* caption = static_cast<CaptionBarGtk*>(data);
          if (caption->close_) caption->close_();
        },
        this);
    move_chosen_ = Connect(
        GTK_MENU_ITEM(move), gtk_signals::kActivate,
        [](GtkMenuItem*, gpointer data) {
          auto* caption = static_cast<CaptionBarGtk*>(data);
          GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(caption->window_));
          GdkSeat* seat = gdk_display_get_default_seat(display);
          int px = 0;
          int py = 0;
          gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &px, &py);
          gtk_window_begin_move_drag(caption->window_, GDK_BUTTON_PRIMARY, px, py, GDK_CURRENT_TIME);
        },
        this);
    gtk_widget_show_all(menu);
  }
  gtk_menu_popup_at_pointer(GTK_MENU(menu_.get()), reinterpret_cast<const GdkEvent*>(event));
  return true;
}

}  // namespace tavrel
