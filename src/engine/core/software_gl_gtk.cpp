#include "engine/core/software_gl_gtk.h"

#include <dlfcn.h>
#include <glib.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <system_error>

#include "gtk/glib_owned_gtk.h"

namespace tavrel {
namespace {

// Mesa keeps its drivers in "dri" beside the system's libraries, which is where GTK came from.
// A user who points Mesa elsewhere (LIBGL_DRIVERS_PATH) gets no preload rather than a wrong one.
std::string SoftwareGlDriverPath() {
  if (g_getenv("LIBGL_DRIVERS_PATH") != nullptr) return {};
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&gtk_init_check), &info) == 0 || info.dli_fname == nullptr) return {};
  GCharOwned library_dir(g_path_get_dirname(info.dli_fname));
  GCharOwned driver(g_build_filename(library_dir.get(), "dri", "swrast_dri.so", nullptr));
  if (!g_file_test(driver.get(), G_FILE_TEST_IS_REGULAR)) return {};
  return driver.get();
}

}  // namespace

bool HasGpuRenderNode() {
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const gchar* name = g_dir_read_name(dir)) {
    if (g_str_has_prefix(name, "renderD")) {
      found = true;
      break;
    }
  }
  g_dir_close(dir);
  return found;
}

SoftwareGlDriverPreload::SoftwareGlDriverPreload() {
  std::string path = SoftwareGlDriverPath();
  if (path.empty()) return;
  try {
    // The loader shares one copy per file: Mesa's own dlopen later only takes a reference.
    worker_ = std::thread([this, path = std::move(path)] { driver_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); });
  } catch (const std::system_error&) {
    // No thread: the engine loads the driver itself, as it would have anyway.
  }
}

SoftwareGlDriverPreload::~SoftwareGlDriverPreload() {
  if (worker_.joinable()) worker_.join();
  if (driver_ != nullptr) dlclose(driver_);
}

}  // namespace tavrel
