#include "main_window/fullscreen_layout_gtk.h"

#include "window/layout.h"

namespace tavrel {

GdkRectangle ScreenGeometry(GdkDisplay* display) {
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  if (monitor == nullptr) monitor = gdk_display_get_monitor(display, 0);
  GdkRectangle geometry{0, 0, 0, 0};
  if (monitor != nullptr) gdk_monitor_get_geometry(monitor, &geometry);
  return geometry;
}

void FullscreenLayoutGtk::Enter(const Parts& parts) {
  if (active_) return;
  active_ = true;
  gtk_window_get_position(parts.window, &saved_x_, &saved_y_);
  saved_client_height_ = parts.client_height;
  const GdkRectangle screen = ScreenGeometry(gtk_widget_get_display(GTK_WIDGET(parts.window)));
  gtk_widget_hide(parts.caption);
  for (GtkWidget* control : parts.controls) gtk_widget_hide(control);
  const GdkRectangle whole{0, 0, screen.width, screen.height};
  tavrel_layout_area_move(parts.area, parts.browser, &whole);
  tavrel_layout_area_set_size(parts.area, screen.width, screen.height);
  gtk_window_move(parts.window, screen.x, screen.y);
  gtk_window_fullscreen(parts.window);
  gtk_widget_grab_focus(parts.page);
}

void FullscreenLayoutGtk::Leave(const Parts& parts) {
  if (!active_) return;
  active_ = false;
  gtk_window_unfullscreen(parts.window);
  tavrel_layout_area_move(parts.area, parts.browser, &parts.browser_place);
  tavrel_layout_area_set_size(parts.area, kWindowOuterWidth, saved_client_height_);
  gtk_widget_show(parts.caption);
  for (GtkWidget* control : parts.controls) gtk_widget_show(control);
  gtk_window_move(parts.window, saved_x_, saved_y_);
}

void FullscreenLayoutGtk::AskPageToLeave(const GdkEventKey* event, const Parts& parts) {
  // The engine ends a page's fullscreen on Esc itself, so that the page's element and the engine
  // agree it has ended; it then reports the end, which puts the window back. Should the key
  // come back unused (the engine was not in fullscreen after all), the window is put back here.
  const bool came_back = event->time == last_forwarded_escape_time_ && event->time != GDK_CURRENT_TIME;
  last_forwarded_escape_time_ = event->time;
  if (came_back || parts.page == nullptr ||
      !gtk_widget_event(parts.page, reinterpret_cast<GdkEvent*>(const_cast<GdkEventKey*>(event)))) {
    Leave(parts);
  }
}

}  // namespace tavrel
