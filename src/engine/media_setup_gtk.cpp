/*
 * Reads scripts from the program's resources and adds them to a view's user content manager, for
 * the site's hosts, in every frame at document start. Both offers take the same path: fetch the
 * text kept since the first call, stop if it or the host list is empty, stop if the manager
 * carries the mark, then add the script and set the mark. The playback script is put together from
 * two resources, while the element's mends go in as they are.
 */
#include "engine/media_setup_gtk.h"

#include <gio/gio.h>
#include <glib.h>

#include <memory>
#include <string>
#include <vector>

#include "base/owned.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/instance_state_gtk.h"

extern "C" GResource* tavrel_get_resource(void);

namespace tavrel {
namespace {

using UserScriptOwned = Owned<WebKitUserScript, webkit_user_script_unref>;

constexpr char kHlsResource[] = "/org/tavrel/scripts/hls.min.js";
constexpr char kPlaybackResource[] = "/org/tavrel/scripts/stream_playback.js";
// Marks a user content manager that has the script, so views that share one add it once.
struct StreamPlaybackOffered {};
constexpr InstanceKey<StreamPlaybackOffered> kOfferedKey{"tavrel-stream-playback"};
constexpr char kFixesResource[] = "/org/tavrel/scripts/media_element_fixes.js";
// Marks a user content manager that has the media element's mends.
struct MediaElementFixesOffered {};
constexpr InstanceKey<MediaElementFixesOffered> kFixesOfferedKey{"tavrel-media-element-fixes"};

std::string ResourceText(const char* path) {
  const GBytesOwned bytes(g_resource_lookup_data(tavrel_get_resource(), path, G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
  if (bytes == nullptr) return {};
  // The length comes from the bytes object, since the data need not end in a null; the text is
  // copied because the bytes are released on return.
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

std::string BuildScript() {
  const std::string hls = ResourceText(kHlsResource);
  const std::string playback = ResourceText(kPlaybackResource);
  // Both parts or nothing: a page never gets one without the other.
  if (hls.empty() || playback.empty()) return {};
  // hls.js is a UMD bundle: given a CommonJS `module` it leaves the page's globals alone, so a
  // page's own window.Hls (of any version) stays the page's.
  std::string script = "(function () {\nconst Hls = (function () {\nconst module = {exports: {}};\n"
                       "const exports = module.exports;\n";
  script += hls;
  // The newline closes a line comment that may end the bundle, which would otherwise swallow the
  // `return`; the semicolon ends a last statement left open. The playback code then runs in a
  // function of its own and sees `Hls` from the enclosing one.
  script += "\n;return module.exports;\n})();\n(function () {\n";
  script += playback;
  script += "\n})();\n})();\n";
  return script;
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

void AddFrameScript(WebKitUserContentManager* manager, const std::string& source, const SoundAutoplayHosts& hosts) {
  // Has to outlive `allow`, which points into its strings. The caller has turned away an empty
  // host list, so there are at least two patterns before the closing null.
  const std::vector<std::string> patterns = AllowList(hosts);
  std::vector<const char*> allow;
  for (const std::string& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  const UserScriptOwned script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(),
                                                      nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace

// Reaches only processes started afterwards, which inherit the environment; FALSE keeps a value
// already set.
void PrepareMediaEnvironment() { g_setenv("WEBKIT_GST_ENABLE_AUDIO_MIXER", "1", FALSE); }

const std::string& StreamPlaybackScript() {
  // Built once, at the first call; an empty result is kept as well, so a missing resource is not
  // looked up again.
  static const std::string script = BuildScript();
  return script;
}

void OfferStreamPlayback(WebKitWebView* view, const SoundAutoplayHosts& hosts) {
  const std::string& source = StreamPlaybackScript();
  if (source.empty() || hosts.empty()) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // The mark sits on the manager, not the view. A later view sharing the manager stops here, even
  // if it comes with other hosts: those of the first call stay in force.
  if (manager == nullptr || KeptOn(manager, kOfferedKey) != nullptr) return;
  const std::vector<std::string> patterns = AllowList(hosts);
  std::vector<const char*> allow;
  for (const std::string& pattern : patterns) allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  const UserScriptOwned script(webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(),
                                                      nullptr));
  webkit_user_content_manager_add_script(manager, script.get());
  // Marked last, so a failure before this point does not leave a manager marked without its
  // script.
  KeepForLifeOf(manager, kOfferedKey, std::make_unique<StreamPlaybackOffered>());
}

void OfferMediaElementFixes(WebKitWebView* view, const SoundAutoplayHosts& hosts) {
  static const std::string source = ResourceText(kFixesResource);
  if (source.empty() || hosts.empty()) return;
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  // A key of its own lets this offer and the playback one be made in either order without blocking
  // each other.
  if (manager == nullptr || KeptOn(manager, kFixesOfferedKey) != nullptr) return;
  AddFrameScript(manager, source, hosts);
  KeepForLifeOf(manager, kFixesOfferedKey, std::make_unique<MediaElementFixesOffered>());
}

}  // namespace tavrel
