// A module the engine loads into each of its page processes (webkit2gtk-web-extension-4.1). It
// links nothing of the program's own: the page process is the engine's, and this is the least
// of ours that can run there.
//
// A film's threads free large blocks, and glibc keeps what they freed in its per-thread arenas
// once its moving mmap threshold has climbed to the size of a video frame: a page process that
// has played films keeps hundreds of megabytes it no longer uses. A fixed threshold gives them
// back at once but makes every frame a fresh mapping (a sixth more CPU for an HLS film), so
// instead the program asks the page process to give its free memory back once a page that
// played a film has been left, when nothing plays and a short pause costs nobody anything.
// (What only small blocks keep written cannot be given back: the program also has the page
// processes share a few arenas, through their environment; see engine/films/film_memory_gtk.h.)

#include <malloc.h>
#include <webkit2/webkit-web-extension.h>

#include "page_extension/page_memory_message.h"

namespace {

// A page that has just been shown may still be settling: the memory is given back after it.
constexpr guint kGiveBackDelayMs = 1000;

struct GiveBack {
  guint source = 0;
};

gboolean GiveBackNow(gpointer data) {
  static_cast<GiveBack*>(data)->source = 0;
  malloc_trim(0);
  return G_SOURCE_REMOVE;
}

gboolean OnUserMessage(WebKitWebExtension*, WebKitUserMessage* message, gpointer data) {
  if (g_strcmp0(webkit_user_message_get_name(message), tavrel::kGiveBackFreeMemory) != 0) return FALSE;
  auto* give_back = static_cast<GiveBack*>(data);
  // Several leaves in a row are one give-back.
  if (give_back->source == 0) give_back->source = g_timeout_add(kGiveBackDelayMs, GiveBackNow, give_back);
  return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
  // Lives as long as the page process, which ends with the extension.
  auto* give_back = new GiveBack;
  g_signal_connect(extension, "user-message-received", G_CALLBACK(OnUserMessage), give_back);
}
