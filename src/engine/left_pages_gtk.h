#pragma once

// A page the user leaves ends with the leaving, films and all, instead of staying alive in the
// engine's back/forward cache. Each video of a page holds a connection of its own to the
// desktop's session bus, for the desktop's media controls of that film (its MPRIS player); the
// engine (WebKitGTK 2.50) keeps those of pages that went into that cache open for as long as
// the page process lives, even once the pages are gone from it: every page with a film left one
// descriptor behind in the page process and two in the sandbox's D-Bus proxy, without end.
// Pages that end when they are left close theirs, and the film on screen keeps its controls.
// Going back loads the page again, as it does for every page the cache has no room for.

#include <webkit2/webkit2.h>

namespace tavrel {

void EndPagesWhenLeft(WebKitWebView* view);

}  // namespace tavrel
