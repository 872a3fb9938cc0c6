#include "engine/films/film_screen_awake_gtk.h"

#include <memory>

#include "engine/films/screen_saver_inhibitor_gtk.h"
#include "gtk/engine_signals_gtk.h"

namespace tavrel {
namespace {

struct FilmWatch {
  explicit FilmWatch(WebKitWebView* watched) : view(watched) {}
  ~FilmWatch() { ReleaseScreenAwake(this); }
  FilmWatch(const FilmWatch&) = delete;
  FilmWatch& operator=(const FilmWatch&) = delete;

  WebKitWebView* view;  // not owned: the watch goes with the view's handlers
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
  const bool needed = !watch->destroyed &&
                      (watch->fullscreen || (webkit_web_view_is_playing_audio(watch->view) && IsShown(watch->view)));
  if (needed) {
    HoldScreenAwake(watch);
  } else {
    ReleaseScreenAwake(watch);
  }
}

gboolean OnEnterFullscreen(WebKitWebView*, FilmWatch* watch) {
  watch->fullscreen = true;
  Update(watch);
  return FALSE;  // the engine and the window's own handlers go on as before
}

gboolean OnLeaveFullscreen(WebKitWebView*, FilmWatch* watch) {
  watch->fullscreen = false;
  Update(watch);
  return FALSE;
}

void OnPlayingAudioChanged(WebKitWebView*, GParamSpec*, FilmWatch* watch) { Update(watch); }

void OnMapChanged(GtkWidget*, FilmWatch* watch) { Update(watch); }

gboolean OnWindowState(GtkWidget*, GdkEventWindowState*, FilmWatch* watch) {
  Update(watch);
  return FALSE;
}

// The view is put into its window after it was made, and may move to another one.
void OnHierarchyChanged(GtkWidget* widget, GtkWidget*, FilmWatch* watch) {
  if (watch->destroyed) return;
  watch->toplevel_state.Disconnect();
  GtkWidget* toplevel = gtk_widget_get_toplevel(widget);
  if (GTK_IS_WINDOW(toplevel)) {
    watch->toplevel_state = Connect(toplevel, gtk_signals::kWindowStateEvent, OnWindowState, watch);
  }
  Update(watch);
}

// A page process that ended took its film and its fullscreen element with it.
void OnProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, FilmWatch* watch) {
  watch->fullscreen = false;
  Update(watch);
}

// The view's handlers, and the watch with them, go once the view has been destroyed; until then
// nothing the view still emits holds the screen awake again.
void OnDestroy(GtkWidget*, FilmWatch* watch) {
  watch->destroyed = true;
  watch->toplevel_state.Disconnect();
  ReleaseScreenAwake(watch);
}

}  // namespace

void KeepScreenAwakeWhileFilmPlays(WebKitWebView* view) {
  const auto watch = std::make_shared<FilmWatch>(view);
  GtkWidget* widget = GTK_WIDGET(view);
  ConnectForLifeOf(view, engine_signals::kEnterFullscreen, OnEnterFullscreen, watch);
  ConnectForLifeOf(view, engine_signals::kLeaveFullscreen, OnLeaveFullscreen, watch);
  ConnectForLifeOf(view, engine_signals::kNotifyIsPlayingAudio, OnPlayingAudioChanged, watch);
  ConnectForLifeOf(widget, gtk_signals::kMap, OnMapChanged, watch);
  ConnectForLifeOf(widget, gtk_signals::kUnmap, OnMapChanged, watch);
  ConnectForLifeOf(widget, gtk_signals::kHierarchyChanged, OnHierarchyChanged, watch);
  ConnectForLifeOf(view, engine_signals::kWebProcessTerminated, OnProcessTerminated, watch);
  ConnectForLifeOf(widget, gtk_signals::kDestroy, OnDestroy, watch);
  OnHierarchyChanged(GTK_WIDGET(view), nullptr, watch.get());
}

}  // namespace tavrel
