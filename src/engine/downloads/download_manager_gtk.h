#pragma once

// Downloads of the program's web views: saved into the user's Downloads folder under a cleaned,
// never-clashing name, written under a temporary name first so that a failed download leaves
// nothing behind, with a small notice saying where the file went. A download that the user did
// not start (see download_consent_gtk.h) waits for a "保存" in such a notice; while one waits, or
// once its page has asked, the page's further downloads are dropped.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tavrel {

// Takes over the downloads that `view` starts. Their notices appear over the view's own window,
// or over `fallback_window` when the view has none on screen. Safe to call for many views.
void ManageDownloadsOf(WebKitWebView* view, GtkWindow* fallback_window);

// Stops every unfinished download and removes its partial file; for the program's end.
void CancelUnfinishedDownloads();

}  // namespace tavrel
