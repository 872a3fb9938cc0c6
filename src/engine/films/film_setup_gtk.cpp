#include "engine/films/film_setup_gtk.h"

#include <gio/gio.h>
#include <glib.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <vector>

#include "base/owned.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/instance_state_gtk.h"

extern "C" GResource* tavrel_get_resource(void);

namespace tavrel {
namespace {

using UserScriptOwned = Owned<WebKitUserScript, webkit_user_script_unref>;

constexpr char kHlsResource[] = "/org/tavrel/scripts/hls.min.js";
constexpr char kMendsResource[] = "/org/tavrel/scripts/media_element_fixes.js";
constexpr char kFilmWatchResource[] = "/org/tavrel/scripts/film_watch.js";
constexpr char kFilmPlayerResource[] = "/org/tavrel/scripts/film_player.js";
// The frames' own world of the program, where the carried player runs beside the page.
constexpr char kPlayerWorld[] = "tavrel-films";
// Marks a user content manager that has the scripts, so views that share one add them once.
struct FilmScriptsOffered {};
constexpr InstanceKey<FilmScriptsOffered> kOfferedKey{"tavrel-film-scripts"};

GBytesOwned ResourceBytes(const char* path) {
  return GBytesOwned(g_resource_lookup_data(tavrel_get_resource(), path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

std::string ResourceText(const char* path) {
  const GBytesOwned bytes = ResourceBytes(path);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

// Both schemes of each host; the engine's patterns match any port.
std::vector<std::string> AllowList(const SoundAutoplayHosts& hosts) {
  std::vector<std::string> patterns;
  for (const std::string& host : hosts.hosts()) {
    const bool literal_v6 = host.find(':') != std::string::npos;
    const std::string name = literal_v6 ? "[" + host + "]" : host;
    patterns.push_back("http://" + name + "/*");
    patterns.push_back("https://" + name + "/*");
  }
  return patterns;
}

void AddScript(WebKitUserContentManager* manager, const std::string& source, const char* world,
               const std::vector<std::string>& patterns) {
  std::vector<const char*> allow;
  for (const std::string& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  const auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  const auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  const UserScriptOwned script(world == nullptr
                                   ? webkit_user_script_new(source.c_str(), frames, time, allow.data(), nullptr)
                                   : webkit_user_script_new_for_world(source.c_str(), frames, time, world,
                                                                      allow.data(), nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

// A frame's player world asks for hls.js the first time its page hands a film over; the text
// goes over as one string (about 600 KiB) and is evaluated there.
gboolean OnPlayerAsked(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  const GBytesOwned hls = ResourceBytes(kHlsResource);
  if (hls == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "the program was built without its film player");
    return TRUE;
  }
  const GObjectRef<JSCValue> text = GObjectRef<JSCValue>::Adopt(
      jsc_value_new_string_from_bytes(jsc_value_get_context(message), hls.get()));
  webkit_script_message_reply_return_value(reply, text.get());
  return TRUE;
}

}  // namespace

void PrepareMediaEnvironment() { g_setenv("WEBKIT_GST_ENABLE_AUDIO_MIXER", "1", FALSE); }

const FilmScripts& CarriedFilmScripts() {
  static const FilmScripts scripts{ResourceText(kMendsResource), ResourceText(kFilmWatchResource),
                                   ResourceText(kFilmPlayerResource), ResourceBytes(kHlsResource) != nullptr};
  return scripts;
}

void OfferFilmPlayback(WebKitWebView* view, const SoundAutoplayHosts& hosts) {
  const FilmScripts& scripts = CarriedFilmScripts();
  if (!scripts.complete() || hosts.empty()) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  if (manager == nullptr || KeptOn(manager, kOfferedKey) != nullptr) return;
  const std::vector<std::string> patterns = AllowList(hosts);
  // The mends first: they keep the element's own properties, before the watch puts its own in
  // front of them.
  AddScript(manager, scripts.mends, nullptr, patterns);
  AddScript(manager, scripts.watch, nullptr, patterns);
  AddScript(manager, scripts.player, kPlayerWorld, patterns);
  ConnectForLifeOf(manager, engine_signals::kPlayerAsked, OnPlayerAsked, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "tavrelPlayer", kPlayerWorld);
  KeepForLifeOf(manager, kOfferedKey, std::make_unique<FilmScriptsOffered>());
}

}  // namespace tavrel
