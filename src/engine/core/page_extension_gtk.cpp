#include "engine/core/page_extension_gtk.h"

#include <glib.h>

#include "gtk/glib_owned_gtk.h"

namespace tavrel {
namespace {

std::string ExistingDirectory(const char* base, const char* relative) {
  const GCharOwned path(g_build_filename(base, relative, nullptr));
  const GCharOwned canonical(g_canonicalize_filename(path.get(), nullptr));
  if (!g_file_test(canonical.get(), G_FILE_TEST_IS_DIR)) return {};
  return canonical.get();
}

}  // namespace

std::string PageExtensionDirectory() {
  const GCharOwned program(g_file_read_link("/proc/self/exe", nullptr));
  if (!program) return {};
  const GCharOwned folder(g_path_get_dirname(program.get()));
  for (const char* relative : {"page-extensions", TAVREL_PAGE_EXTENSION_FROM_BIN}) {
    std::string directory = ExistingDirectory(folder.get(), relative);
    if (!directory.empty()) return directory;
  }
  return {};
}

}  // namespace tavrel
