#include "engine/web_engine_gtk.h"

#include <glib.h>

#include <memory>
#include <string>

#include "engine/software_gl_gtk.h"

namespace tavrel {
namespace {

struct GFreeDeleter {
  void operator()(gchar* text) const { g_free(text); }
};
using GString_ = std::unique_ptr<gchar, GFreeDeleter>;

bool IsExecutable(const char* path) { return g_file_test(path, G_FILE_TEST_IS_EXECUTABLE) != FALSE; }

}  // namespace

WebEngineChoices ChooseWebEngineSettings() {
  WebEngineChoices choices;
  // WebKit runs the sandbox with these two programs at their installed paths; without them a
  // sandboxed web process could not start and the page would stay blank.
  choices.sandbox = IsExecutable("/usr/bin/bwrap") && IsExecutable("/usr/bin/xdg-dbus-proxy");
  choices.acceleration =
      HasGpuRenderNode() ? WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS : WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER;
  return choices;
}

GObjectRef<WebKitWebContext> MakeWebContext(const WebEngineChoices& choices) {
  const GString_ data_dir(g_build_filename(g_get_user_data_dir(), "tavrel", nullptr));
  const GString_ cache_dir(g_build_filename(g_get_user_cache_dir(), "tavrel", nullptr));
  auto manager = GObjectRef<WebKitWebsiteDataManager>::Adopt(webkit_website_data_manager_new(
      "base-data-directory", data_dir.get(), "base-cache-directory", cache_dir.get(), nullptr));
  auto context = GObjectRef<WebKitWebContext>::Adopt(webkit_web_context_new_with_website_data_manager(manager.get()));

  const GString_ cookie_file(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  WebKitCookieManager* cookies = webkit_website_data_manager_get_cookie_manager(manager.get());
  webkit_cookie_manager_set_persistent_storage(cookies, cookie_file.get(), WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  // Only possible before the context's first web process exists.
  if (choices.sandbox) webkit_web_context_set_sandbox_enabled(context.get(), TRUE);
  return context;
}

}  // namespace tavrel
