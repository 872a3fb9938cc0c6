#include "engine/page_process_memory_gtk.h"

#include <glib.h>

namespace tavrel {
namespace {

// Setting the threshold turns the moving one off.
constexpr char kTunables[] = "glibc.malloc.mmap_threshold=262144";

}  // namespace

void PreparePageProcessMemory() { g_setenv("GLIBC_TUNABLES", kTunables, FALSE); }

}  // namespace tavrel
