#include "engine/core/web_engine_gtk.h"

#include <glib.h>
#include <glib/gstdio.h>

#include <memory>
#include <string>
#include <utility>

#include "base/diagnostics.h"
#include "engine/core/page_extension_gtk.h"
#include "engine/core/software_gl_gtk.h"
#include "gtk/glib_owned_gtk.h"

namespace tavrel {
namespace {

bool IsExecutable(const char* path) { return g_file_test(path, G_FILE_TEST_IS_EXECUTABLE) != FALSE; }

// Cookies hold the user's logins, and website storage what the site keeps about them: no other
// user of the machine may read them. The folders are made private before the engine writes
// into them, and ones made open by an earlier version are closed; everything inside is then
// out of others' reach whatever its own mode.
void MakePrivateDirectory(const char* path) {
  g_mkdir_with_parents(path, 0700);
  g_chmod(path, 0700);
}

}  // namespace

WebEngineChoices ChooseWebEngineSettings() {
  WebEngineChoices choices;
  // WebKit runs the sandbox with these two programs at their installed paths; without them a
  // sandboxed web process could not start and the page would stay blank.
  choices.sandbox = IsExecutable("/usr/bin/bwrap") && IsExecutable("/usr/bin/xdg-dbus-proxy");
  static bool told = false;
  if (!choices.sandbox && !std::exchange(told, true)) {
    // The page still shows, so this is no reason to stop; whoever runs the program should know.
    WriteOperatorLine("bubblewrap (/usr/bin/bwrap) or xdg-dbus-proxy is missing: web content runs without the sandbox");
  }
  // Without a GPU, Mesa would composite in software, which costs every page time to start and
  // memory for nothing; a page that plays a film is composited while it does
  // (film_compositing_gtk.h).
  choices.acceleration =
      HasGpuRenderNode() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  choices.page_extension_directory = PageExtensionDirectory();
  return choices;
}

GObjectRef<WebKitWebContext> MakeWebContext(const WebEngineChoices& choices) {
  const GCharOwned data_dir(g_build_filename(g_get_user_data_dir(), "tavrel", nullptr));
  const GCharOwned cache_dir(g_build_filename(g_get_user_cache_dir(), "tavrel", nullptr));
  MakePrivateDirectory(data_dir.get());
  MakePrivateDirectory(cache_dir.get());
  auto manager = GObjectRef<WebKitWebsiteDataManager>::Adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  auto context = GObjectRef<WebKitWebContext>::Adopt(webkit_web_context_new_with_website_data_manager(manager.get()));

  const GCharOwned cookie_file(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager.get());
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // Only possible before the context's first web process exists.
  if (choices.sandbox) webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  if (!choices.page_extension_directory.empty()) {
    webkit_web_context_set_web_extensions_directory(context.get(), choices.page_extension_directory.c_str());
  }
  return context;
}

}  // namespace tavrel
