#pragma once

// Whether the user asked for a download. A page may start downloads on its own (a script, a
// frame pointing at an attachment, twenty of them); only one that a navigation started by the
// user's own click or key in a page brings (the engine counts it as the user's, and it came
// right after a click or key of ours), or the address the user chose for the main browser, is
// saved without a question. One such act lets one download through.

#include <webkit2/webkit2.h>

#include <chrono>

namespace tavrel {

// A click or key in a page counts for a navigation that starts within this time.
inline constexpr std::chrono::milliseconds kDownloadGestureWindow{2000};

// Watches the clicks and keys in `view`, its navigations and its page changes. Call once per
// view, before the handlers that decide its navigations are connected.
void WatchDownloadGesturesOf(WebKitWebView* view);

// The next load of `view` is one the user asked for (a button of the main window): if it turns
// out to be a file, that file may be saved. Ends with the load (its page shown) or a minute.
void AllowADownloadFromTheNextLoad(WebKitWebView* view);

// Whether the download that `view` just started was asked for; uses the permission up.
bool TakeDownloadPermission(WebKitWebView* view);

// For a download nobody asked for: true the first time since the view's page was shown or the
// user last acted in a page (that one is asked about), false after (those are dropped).
bool FirstUnaskedDownloadOf(WebKitWebView* view);

}  // namespace tavrel
