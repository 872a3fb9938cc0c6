#include "engine/films/film_compositing_gtk.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/films/page_scripts_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/gtk_signals_gtk.h"
#include "gtk/instance_state_gtk.h"

namespace tavrel {
namespace {

// What the views of one user content manager share.
struct FilmCompositing {
  std::vector<WebKitWebView*> views;  // not owned: each leaves the list when it is destroyed
  bool composited_for_film = false;
  // The policy the views had before a film asked for compositing, given back afterwards.
  WebKitHardwareAccelerationPolicy page_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
};
constexpr InstanceKey<FilmCompositing> kFilmCompositingKey{"tavrel-film-compositing"};

const std::string& Script() {
  static const std::string script = PageScriptText("film_compositing.js");
  return script;
}

void OnFilmWanted(WebKitUserContentManager*, WebKitJavascriptResult*, FilmCompositing* shared) {
  if (shared->composited_for_film) return;
  for (WebKitWebView* view : shared->views) {
    WebKitSettings* settings = webkit_web_view_get_settings(view);
    const WebKitHardwareAccelerationPolicy policy = webkit_settings_get_hardware_acceleration_policy(settings);
    if (policy == WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS) continue;
    shared->page_policy = policy;
    shared->composited_for_film = true;
    // The engine takes the change up in the page as it is, its film included.
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);
  }
}

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, FilmCompositing* shared) {
  if (event != WEBKIT_LOAD_COMMITTED || !shared->composited_for_film || shared->views.size() > 1) return;
  shared->composited_for_film = false;
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view), shared->page_policy);
}

void OnViewDestroyed(GtkWidget* widget, FilmCompositing* shared) {
  auto& views = shared->views;
  views.erase(std::remove(views.begin(), views.end(), WEBKIT_WEB_VIEW(widget)), views.end());
}

}  // namespace

void CompositeWhileFilmsPlay(WebKitWebView* view) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  if (manager == nullptr || Script().empty()) return;
  FilmCompositing* shared = KeptOn(manager, kFilmCompositingKey);
  if (shared == nullptr) {
    shared = KeepForLifeOf(manager, kFilmCompositingKey, std::make_unique<FilmCompositing>());
    ConnectForLifeOf(manager, engine_signals::kFilmScriptMessage, OnFilmWanted, shared);
    webkit_user_content_manager_register_script_message_handler(manager, kFilmMessageHandler);
    // Every frame of every page: a film freezes on any site alike.
    AddPageScript(manager, Script(), nullptr);
  }
  if (std::find(shared->views.begin(), shared->views.end(), view) != shared->views.end()) return;
  shared->views.push_back(view);
  // The views hold the manager, so what they share outlives their handlers.
  ConnectForLifeOf(view, engine_signals::kLoadChanged, OnLoadChanged, shared);
  ConnectForLifeOf(GTK_WIDGET(view), gtk_signals::kDestroy, OnViewDestroyed, shared);
}

void PrepareSoftwareCompositingEnvironment() { g_setenv("LP_NUM_THREADS", "0", FALSE); }

}  // namespace tavrel
