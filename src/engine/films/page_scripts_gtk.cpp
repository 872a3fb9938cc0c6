/*
 * Looks up script files in the resources built into the program and registers script text with a
 * view's user content manager. A name that is not found gives null bytes and, through them, an
 * empty text, so a caller can test the text before adding it.
 */
#include "engine/films/page_scripts_gtk.h"

#include <gio/gio.h>

#include "base/owned.h"

extern "C" GResource* tavrel_get_resource(void);

namespace tavrel {
namespace {

using UserScriptOwned = Owned<WebKitUserScript, webkit_user_script_unref>;

}  // namespace

GBytesOwned PageScriptBytes(const char* name) {
  const std::string path = std::string("/org/tavrel/scripts/") + name;
  return GBytesOwned(
      g_resource_lookup_data(tavrel_get_resource(), path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr));
}

std::string PageScriptText(const char* name) {
  const GBytesOwned bytes = PageScriptBytes(name);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes.get(), &size));
  return std::string(data, size);
}

void AddPageScript(WebKitUserContentManager* manager, const std::string& source, const char* world,
                   const std::vector<std::string>& allow) {
  std::vector<const char*> patterns;
  // These pointers borrow the strings of `allow`, so the array is good only while that vector
  // lives; two patterns make three entries, the last the null that ends the list.
  for (const std::string& pattern : allow) patterns.push_back(pattern.c_str());
  patterns.push_back(nullptr);
  const char* const* allow_list = allow.empty() ? nullptr : patterns.data();
  const auto frames = WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES;
  const auto time = WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START;
  const UserScriptOwned script(
      world == nullptr ? webkit_user_script_new(source.c_str(), frames, time, allow_list, nullptr)
                       : webkit_user_script_new_for_world(source.c_str(), frames, time, world, allow_list, nullptr));
  // The manager takes a reference of its own, so ours can go at the end of this function.
  webkit_user_content_manager_add_script(manager, script.get());
}

}  // namespace tavrel
