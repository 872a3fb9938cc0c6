#include "engine/film_screen_awake_gtk.h"

#include "gtk/gobject_ref_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "engine/screen_saver_inhibitor_gtk.h"

namespace tavrel {
namespace {

constexpr char kWatchKey[] = "tavrel-film-screen-awake";

struct FilmWatch {
  explicit FilmWatch(WebKitWebView* watched) : view(watched) {}
  ~FilmWatch() { ReleaseScreenAwake(this); }
  FilmWatch(const FilmWatch&) = delete;
  FilmWatch& operator=(const FilmWatch&) = delete;

  WebKitWebView* view;  // not owned: the watch is the view's own data
  bool fullscreen = false;
  bool destroyed = false;
  SignalConnection toplevel_state;  // the window the view is in, for its minimised state
};

// Shown: mapped on the screen and its window neither minimised nor withdrawn.
bool IsShown(WebKitWebView* view) {
  if (!gtk_widget_get_mapped(GTK_WIDGET(view))) return false;
  GtkWidget* toplevel = gtk_widget_get_toplevel(GTK_WIDGET(view));
  if (!GTK_IS_WINDOW(toplevel)) return false;
  GdkWindow* window = gtk_widget_get_window(toplevel);
  if (window == nullptr) return false;
  return (gdk_window_get_state(window) & (GDK_WINDOW_STATE_ICONIFIED | GDK_WINDOW_STATE_WITHDRAWN)) == 0;
}

void Update(FilmWatch* watch) {
  const bool needed = !watch->destroyed && (watch->fullscreen || (webkit_web_view_is_playing_audio(watch->view) &&
                                                                   IsShown(watch->view)));
  if (needed) {
    HoldScreenAwake(watch);
  } else {
    ReleaseScreenAwake(watch);
  }
}

gboolean OnEnterFullscreen(WebKitWebView*, gpointer data) {
  auto* watch = static_cast<FilmWatch*>(data);
  watch->fullscreen = true;
  Update(watch);
  return FALSE;  // the engine and the window's own handlers go on as before
}

gboolean OnLeaveFullscreen(WebKitWebView*, gpointer data) {
  auto* watch = static_cast<FilmWatch*>(data);
  watch->fullscreen = false;
  Update(watch);
  return FALSE;
}

void OnPlayingAudioChanged(WebKitWebView*, GParamSpec*, gpointer data) { Update(static_cast<FilmWatch*>(data)); }

void OnMapChanged(GtkWidget*, gpointer data) { Update(static_cast<FilmWatch*>(data)); }

gboolean OnWindowState(GtkWidget*, GdkEventWindowState*, gpointer data) {
  Update(static_cast<FilmWatch*>(data));
  return FALSE;
}

// The view is put into its window after it was made, and may move to another one.
void OnHierarchyChanged(GtkWidget* widget, GtkWidget*, gpointer data) {
  auto* watch = static_cast<FilmWatch*>(data);
  watch->toplevel_state.Disconnect();
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (GTK_IS_WINDOW(toplevel)) {
    watch->toplevel_state = Connect(toplevel, gtk_signals::kWindowStateEvent, OnWindowState, watch);
  }
  Update(watch);
}

// A page process that ended took its film and its fullscreen element with it.
void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
  auto* watch = static_cast<FilmWatch*>(data);
  watch->fullscreen = false;
  Update(watch);
}

void OnDestroy(GtkWidget* widget, gpointer data) {
  auto* watch = static_cast<FilmWatch*>(data);
  watch->destroyed = true;
  watch->toplevel_state.Disconnect();
  g_signal_handlers_disconnect_by_data(widget, watch);
  ReleaseScreenAwake(watch);
}

}  // namespace

void KeepScreenAwakeWhileFilmPlays(WebKitWebView* view) {
  auto* watch = new FilmWatch(view);
  g_object_set_data_full(G_OBJECT(view), kWatchKey, watch, [](gpointer p) { delete static_cast<FilmWatch*>(p); });
  GtkWidget* widget = GTK_WIDGET(view);
  Connect(view, engine_signals::kEnterFullscreen, OnEnterFullscreen, watch).Release();
  Connect(view, engine_signals::kLeaveFullscreen, OnLeaveFullscreen, watch).Release();
  Connect(view, engine_signals::kNotifyIsPlayingAudio, OnPlayingAudioChanged, watch).Release();
  Connect(widget, gtk_signals::kMap, OnMapChanged, watch).Release();
  Connect(widget, gtk_signals::kUnmap, OnMapChanged, watch).Release();
  Connect(widget, gtk_signals::kHierarchyChanged, OnHierarchyChanged, watch).Release();
  Connect(view, engine_signals::kWebProcessTerminated, OnProcessTerminated, watch).Release();
  Connect(widget, gtk_signals::kDestroy, OnDestroy, watch).Release();
  OnHierarchyChanged(GTK_WIDGET(view), nullptr, watch);
}

}  // namespace tavrel
