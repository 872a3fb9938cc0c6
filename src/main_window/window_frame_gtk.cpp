#include "main_window/window_frame_gtk.h"

#include "main_window/fullscreen_layout_gtk.h"
#include "window/layout.h"

namespace tavrel {

int ClientAreaHeight(TavrelLayoutArea* area) {
  int minimum = 0;
  int natural = 0;
  gtk_widget_get_preferred_height(GTK_WIDGET(area), &minimum, &natural);
  return natural;
}

void FitToOuterSize(GtkWindow* window, GtkWidget* caption_bar, TavrelLayoutArea* area) {
  int bar_minimum = 0;
  int bar_natural = 0;
  gtk_widget_get_preferred_height(caption_bar, &bar_minimum, &bar_natural);
  tavrel_layout_area_set_size(area, kWindowOuterWidth, kWindowOuterHeight - bar_natural);
  gtk_widget_realize(GTK_WIDGET(window));
  int width = 0;
  int height = 0;
  gtk_window_get_size(window, &width, &height);
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window != nullptr) {
    width = gdk_window_get_width(gdk_window);
    height = gdk_window_get_height(gdk_window);
  }
  if (width != kWindowOuterWidth || height != kWindowOuterHeight) {
    tavrel_layout_area_set_size(area, kWindowOuterWidth - (width - kWindowOuterWidth),
                                ClientAreaHeight(area) - (height - kWindowOuterHeight));
  }
}

void CentreOnScreen(GtkWindow* window) {
  const GdkRectangle screen = ScreenGeometry(gtk_widget_get_display(GTK_WIDGET(window)));
  const ScreenPoint at = CentredWindowPosition(screen.width, screen.height);
  gtk_window_move(window, screen.x + at.x, screen.y + at.y);
}

void OfferOnlyMoveAndClose(GtkWidget* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  if (gdk_window == nullptr) return;
  gdk_window_set_functions(gdk_window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
  gdk_window_set_decorations(gdk_window, static_cast<GdkWMDecoration>(0));
}

}  // namespace tavrel
