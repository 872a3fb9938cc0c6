#include "engine/films/film_setup_gtk.h"

#include <glib.h>
#include <jsc/jsc.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/films/page_scripts_gtk.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/gobject_ref_gtk.h"
#include "gtk/instance_state_gtk.h"

namespace tavrel {
namespace {

constexpr char kHls[] = "hls.min.js";
// Marks a user content manager that has the scripts, so views that share one add them once.
struct FilmScriptsOffered {};
constexpr InstanceKey<FilmScriptsOffered> kOfferedKey{"tavrel-film-scripts"};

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

// A frame's player world asks for hls.js the first time its page hands a film over; the text
// goes over as one string (about 600 KiB) and is evaluated there.
gboolean OnPlayerAsked(WebKitUserContentManager*, JSCValue* message, WebKitScriptMessageReply* reply, gpointer) {
  const GBytesOwned hls = PageScriptBytes(kHls);
  if (hls == nullptr) {
    webkit_script_message_reply_return_error_message(reply, "the program was built without its film player");
    return TRUE;
  }
  const GObjectRef<JSCValue> text =
      GObjectRef<JSCValue>::Adopt(jsc_value_new_string_from_bytes(jsc_value_get_context(message), hls.get()));
  webkit_script_message_reply_return_value(reply, text.get());
  return TRUE;
}

}  // namespace

void PrepareFilmSoundEnvironment() { g_setenv("WEBKIT_GST_ENABLE_AUDIO_MIXER", "1", FALSE); }

const FilmScripts& CarriedFilmScripts() {
  static const FilmScripts scripts{PageScriptText("film_element_fixes.js"), PageScriptText("film_watch.js"),
                                   PageScriptText("film_player.js"), PageScriptBytes(kHls) != nullptr};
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
  AddPageScript(manager, scripts.mends, nullptr, patterns);
  AddPageScript(manager, scripts.watch, nullptr, patterns);
  AddPageScript(manager, scripts.player, kFilmWorld, patterns);
  ConnectForLifeOf(manager, engine_signals::kPlayerAsked, OnPlayerAsked, nullptr);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, "tavrelPlayer", kFilmWorld);
  KeepForLifeOf(manager, kOfferedKey, std::make_unique<FilmScriptsOffered>());
}

}  // namespace tavrel
