#pragma once

// The scripts the program gives the pages (compiled into the binary under
// /org/tavrel/scripts/), and the one way one is added to a view's user content manager: in every
// frame, before the page's own scripts.

#include <webkit2/webkit2.h>

#include <string>
#include <vector>

#include "gtk/glib_owned_gtk.h"

namespace tavrel {

// The script world of the program's own in every frame: the page's scripts neither see nor
// change what runs there, and the page's Content-Security-Policy does not forbid its evaluation.
inline constexpr char kFilmWorld[] = "tavrel-films";

// A script's bytes by its file name ("film_watch.js"); null when the program was built without.
GBytesOwned PageScriptBytes(const char* name);
// The same as text; empty when the program was built without it.
std::string PageScriptText(const char* name);

// Adds `source` to every frame at document start, in `world` (nullptr: the page's own), on the
// pages whose address matches one of `allow` (the engine's patterns; none: every page).
void AddPageScript(WebKitUserContentManager* manager, const std::string& source, const char* world,
                   const std::vector<std::string>& allow = {});

}  // namespace tavrel
