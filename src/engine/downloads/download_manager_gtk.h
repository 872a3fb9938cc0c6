#pragma once

// Downloads of the program's web views: saved into the user's Downloads folder under a cleaned,
// never-clashing name, written under a temporary name first so that a failed download leaves
// nothing behind, each one a Download (download_gtk.h) that the window's downloads view, the
// figures and the operators' lines follow. A download that the user did not start (see
// download_consent_gtk.h) waits for a "保存" in a question; while one waits, or once its page
// has asked, the page's further downloads are dropped.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tavrel {

// Takes over the downloads that `view` starts. Their lines and notices appear in and over
// `fallback_window` (notices over the view's own window while that shows a page); another try
// of a download whose view has gone runs in the first view given with that window. When the
// window is destroyed (the program ends), its unfinished downloads stop and leave nothing
// behind. Safe to call for many views.
void ManageDownloadsOf(WebKitWebView* view, GtkWindow* fallback_window);

}  // namespace tavrel
