#pragma once

// The top-level window that a link with target="_blank" or a clicked window.open gets: a plain,
// resizable browser window of its own, never the main window.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tavrel {

// The widget name of every such window, so tests can find it among the toplevels.
inline constexpr char kPopupWindowName[] = "tavrel-popup-window";

// Makes a web view related to `opener` (same web process, cookies, settings) inside a new,
// still hidden window that owns it. The window shows when the engine says the page is ready,
// takes the page's title, and goes when the page closes itself or the user closes it.
WebKitWebView* OpenPopupWindow(WebKitWebView* opener);

// A window opened only for a link that turned out to be a download has nothing to show: it is
// closed soon after, as browsers do; the download goes on without it. Windows showing a page,
// and views that are not in such a window, are left alone.
void ClosePopupIfItShowsNothing(WebKitWebView* view);

}  // namespace tavrel
