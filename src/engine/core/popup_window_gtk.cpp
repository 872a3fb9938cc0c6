#include "engine/core/popup_window_gtk.h"

#include <algorithm>
#include <memory>

#include "gtk/engine_signals_gtk.h"
#include "gtk/source_gtk.h"
#include "gtk/weak_ref_gtk.h"

namespace tavrel {
namespace {

constexpr int kDefaultWidth = 1000;
constexpr int kDefaultHeight = 700;
constexpr int kSmallestSide = 200;

void TakePageTitle(WebKitWebView* view, GParamSpec*, gpointer window) {
  const char* title = webkit_web_view_get_title(view);
  if (title == nullptr || title[0] == '\0') title = webkit_web_view_get_uri(view);
  gtk_window_set_title(GTK_WINDOW(window), title != nullptr ? title : "");
}

// A page may ask for a size in window.open's features; it gets it within sensible bounds. Its
// wish for a position is left to the window manager.
void ApplyRequestedSize(WebKitWebView* view, GtkWindow* window) {
  WebKitWindowProperties* properties = webkit_web_view_get_window_properties(view);
  GdkRectangle geometry{};
  webkit_window_properties_get_geometry(properties, &geometry);
  if (geometry.width <= 0 || geometry.height <= 0) return;
  int width = std::max(geometry.width, kSmallestSide);
  int height = std::max(geometry.height, kSmallestSide);
  if (GdkScreen* screen = gtk_window_get_screen(window)) {
    GdkRectangle workarea{};
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_screen_get_display(screen));
    if (monitor == nullptr) monitor = gdk_display_get_monitor(gdk_screen_get_display(screen), 0);
    if (monitor != nullptr) {
      gdk_monitor_get_workarea(monitor, &workarea);
      if (workarea.width > 0) width = std::min(width, workarea.width);
      if (workarea.height > 0) height = std::min(height, workarea.height);
    }
  }
  gtk_window_set_default_size(window, width, height);
}

void ShowWhenReady(WebKitWebView* view, gpointer window) {
  ApplyRequestedSize(view, GTK_WINDOW(window));
  TakePageTitle(view, nullptr, window);
  gtk_widget_show(GTK_WIDGET(view));
  gtk_window_present(GTK_WINDOW(window));
  gtk_widget_grab_focus(GTK_WIDGET(view));
}

void CloseOnRequest(WebKitWebView*, gpointer window) { gtk_widget_destroy(GTK_WIDGET(window)); }

// The page's handlers act on its window; should the view outlive the window, they go with it.
struct PageOfWindow {
  SignalConnection ready_to_show;
  SignalConnection title;
  SignalConnection close;
};

void ForgetPage(GtkWidget*, PageOfWindow* page) {
  page->ready_to_show.Disconnect();
  page->title.Disconnect();
  page->close.Disconnect();
}

// The window to close is watched weakly: it may go before the main loop comes round.
void CloseWhenIdle(WeakRef<GtkWidget>* window) {
  if (GtkWidget* still_there = window->get()) gtk_widget_destroy(still_there);
}

}  // namespace

void ClosePopupIfItShowsNothing(WebKitWebView* view) {
  if (view == nullptr) return;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(toplevel) || g_strcmp0(gtk_widget_get_name(toplevel), kPopupWindowName) != 0) return;
  WebKitBackForwardList* history = webkit_web_view_get_back_forward_list(view);
  if (webkit_back_forward_list_get_current_item(history) != nullptr) return;
  // Not while the engine is still inside the signal that started the download.
  SourceOwner::Idle("the close of an empty pop-up", CloseWhenIdle, std::make_shared<WeakRef<GtkWidget>>(toplevel))
      .Detach();
}

WebKitWebView* OpenPopupWindow(WebKitWebView* opener) {
  auto page = std::make_shared<PageOfWindow>();
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_set_name(window, kPopupWindowName);
  gtk_window_set_type_hint(GTK_WINDOW(window), GDK_WINDOW_TYPE_HINT_NORMAL);
  gtk_window_set_resizable(GTK_WINDOW(window), TRUE);
  gtk_window_set_default_size(GTK_WINDOW(window), kDefaultWidth, kDefaultHeight);

  // The window owns the view from here on; destroying the window destroys the view.
  GtkWidget* view = webkit_web_view_new_with_related_view(opener);
  gtk_container_add(GTK_CONTAINER(window), view);

  WebKitWebView* web_view = WEBKIT_WEB_VIEW(view);
  page->ready_to_show = Connect(web_view, engine_signals::kReadyToShow, ShowWhenReady, window);
  page->title = Connect(web_view, engine_signals::kNotifyTitle, TakePageTitle, window);
  page->close = Connect(web_view, engine_signals::kClose, CloseOnRequest, window);
  ConnectForLifeOf(window, gtk_signals::kDestroy, ForgetPage, std::move(page));
  return web_view;
}

}  // namespace tavrel
