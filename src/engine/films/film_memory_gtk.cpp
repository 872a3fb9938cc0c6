#include "engine/films/film_memory_gtk.h"

#include <memory>

#include "gtk/engine_signals_gtk.h"
#include "gtk/instance_state_gtk.h"
#include "page_extension/page_memory_message.h"

namespace tavrel {
namespace {

// Two arenas, shared by all of a page process's threads: over thirty films in a row the page
// processes then grow by a few MiB instead of a hundred and more, and a film costs the CPU it
// costs with an arena per thread.
constexpr char kTunablesVariable[] = "GLIBC_TUNABLES";
constexpr char kFewArenas[] = "glibc.malloc.arena_max=2";

// What one user content manager's views share: whether a page of theirs has played a film
// since the last page was left.
struct FilmsSeen {
  bool film_on_page = false;
};
constexpr InstanceKey<FilmsSeen> kFilmsSeenKey{"tavrel-films-seen"};

void OnFilmWanted(WebKitUserContentManager*, WebKitJavascriptResult*, FilmsSeen* seen) { seen->film_on_page = true; }

void OnLoadChanged(WebKitWebView* view, WebKitLoadEvent event, FilmsSeen* seen) {
  if (event != WEBKIT_LOAD_COMMITTED || !seen->film_on_page) return;
  seen->film_on_page = false;
  // Every page process: the page that played may have been left in another one.
  webkit_web_context_send_message_to_all_extensions(webkit_web_view_get_context(view),
                                                    webkit_user_message_new(kGiveBackFreeMemory, nullptr));
}

}  // namespace

void GiveBackMemoryAfterFilms(WebKitWebView* view) {
  WebKitUserContentManager* manager = webkit_web_view_get_user_content_manager(view);
  if (manager == nullptr) return;
  FilmsSeen* seen = KeptOn(manager, kFilmsSeenKey);
  if (seen == nullptr) {
    seen = KeepForLifeOf(manager, kFilmsSeenKey, std::make_unique<FilmsSeen>());
    // The message film_compositing.js posts at a page's first film.
    ConnectForLifeOf(manager, engine_signals::kFilmScriptMessage, OnFilmWanted, seen);
  }
  // The views hold the manager, so what they share outlives their handlers.
  ConnectForLifeOf(view, engine_signals::kLoadChanged, OnLoadChanged, seen);
}

void PreparePageProcessMemoryEnvironment() { g_setenv(kTunablesVariable, kFewArenas, FALSE); }

}  // namespace tavrel
