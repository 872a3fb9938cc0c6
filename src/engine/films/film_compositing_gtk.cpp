#include "engine/films/film_compositing_gtk.h"

#include <gio/gio.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/owned.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/gtk_signals_gtk.h"
#include "gtk/instance_state_gtk.h"

extern "C" GResource* tavrel_get_resource(void);

namespace tavrel {
namespace {

using UserScriptOwned = Owned<WebKitUserScript, webkit_user_script_unref>;

constexpr char kScriptResource[] = "/org/tavrel/scripts/film_compositing.js";

// What the views of one user content manager share.
struct FilmCompositing {
  std::vector<WebKitWebView*> views;  // not owned: each leaves the list when it is destroyed
  bool composited_for_film = false;
  // The policy the views had before a film asked for compositing, given back afterwards.
  WebKitHardwareAccelerationPolicy page_policy = WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
};
constexpr InstanceKey<FilmCompositing> kFilmCompositingKey{"tavrel-film-compositing"};

const std::string& Script() {
  static const std::string script = [] {
    const GBytesOwned bytes(
        g_resource_lookup_data(tavrel_get_resource(), kScriptResource, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
    if (bytes == nullptr) return std::string();
    gsize size = 0;
    const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
    return std::string(data, size);
  }();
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
    const UserScriptOwned script(webkit_user_script_new(Script().c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr,
                                                        nullptr));
    webkit_user_content_manager_add_script(manager, script.get());
  }
  if (std::find(shared->views.begin(), shared->views.end(), view) != shared->views.end()) return;
  shared->views.push_back(view);
  // The views hold the manager, so what they share outlives their handlers.
  ConnectForLifeOf(view, engine_signals::kLoadChanged, OnLoadChanged, shared);
  ConnectForLifeOf(GTK_WIDGET(view), gtk_signals::kDestroy, OnViewDestroyed, shared);
}

void PrepareSoftwareCompositingEnvironment() { g_setenv("LP_NUM_THREADS", "0", FALSE); }

}  // namespace tavrel
