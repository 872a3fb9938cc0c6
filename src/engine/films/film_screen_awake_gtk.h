#pragma once

// When a view's film needs the screen: while its page is fullscreen, or while it plays sound
// in a window that is shown (not hidden, not minimised). A film that plays in a window nobody
// sees, or a paused one, lets the desktop blank and lock as usual.

#include <webkit2/webkit2.h>

namespace tavrel {

// Watches `view` for as long as it exists and holds the screen awake while its film needs it
// (see screen_saver_inhibitor_gtk.h). The hold ends at the latest when the view is destroyed.
// Call once per view.
void KeepScreenAwakeWhileFilmPlays(WebKitWebView* view);

}  // namespace tavrel
