#include "engine/films/film_start_gtk.h"

#include <glib.h>

namespace tavrel {
namespace {

// The engine reads this for the initial size of its media download buffer on every platform,
// although the name is its WPE port's. The buffer counts as low below a tenth of its size, and
// the resize makes it five seconds of the film: 1 MiB covers films of up to 1 MiB per half
// second. Before the bitrate is known, a start on a slow link waits for up to this much (or
// five seconds' worth of the download) instead of 100 KiB; the resize then asks for five seconds
// of the film anyway.
constexpr char kDownloadBufferBytesVariable[] = "WPE_SHELL_MEDIA_DISK_CACHE_SIZE_BYTES";
constexpr char kDownloadBufferBytes[] = "1048576";

}  // namespace

void PrepareFilmStartEnvironment() { g_setenv(kDownloadBufferBytesVariable, kDownloadBufferBytes, FALSE); }

}  // namespace tavrel
