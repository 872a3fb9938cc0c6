#pragma once

// Whether the user asked for a download. A page may start downloads on its own (a script, a
// frame pointing at an attachment, twenty of them); only one that a navigation started by the
// user's own click or key in a page turns into (the engine counts the navigation as the
// user's, and it came right after a click or key of ours), or one that the address the user
// chose for the main browser turns into, is saved without a question. The permission belongs to
// that one navigation, in its view and its frame (and a pop-up it opened): it ends when the
// navigation shows a page, fails, is answered with nothing (204) or stays in the document, and
// it lets one download through, that navigation's own. Another frame that loads the same
// address meanwhile is the page's doing, and its download asks.

#include <webkit2/webkit2.h>

#include <chrono>
#include <string>

namespace tavrel {

// A click or key in a page counts for a navigation that starts within this time.
inline constexpr std::chrono::milliseconds kDownloadGestureWindow{2000};

// Watches the clicks and keys in `view`. Call once per view; its page load then tells the rest.
void WatchDownloadGesturesOf(WebKitWebView* view);

// What the consent hears of `view`'s page load (engine/pages/page_load_gtk.h): a navigation or
// an answer asked about, before it is decided; the first request of the view's own page; a page
// committed at `address`; a navigation of `address` that failed (one the engine tries again
// is not told).
void NotePolicyAsked(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type);
void NoteMainResourceRequested(WebKitWebView* view, const std::string& address);
void NotePageCommitted(WebKitWebView* view, const std::string& address);
void NoteNavigationFailed(WebKitWebView* view, const std::string& address, const GError* error);

// The next navigation of `view` to `address` (UTF-8) is one the user asked for (a button of the
// main window): if it turns out to be a file, that file may be saved.
void AllowADownloadFromTheNextLoad(WebKitWebView* view, const std::string& address);

// A download the program itself starts again from `address` in `view` at the user's request.
void AllowADownloadFrom(WebKitWebView* view, const std::string& address);

// Whether `download`, which `view` just started, was asked for; uses the permission up.
bool TakeDownloadPermission(WebKitWebView* view, WebKitDownload* download);

// For a download nobody asked for: true the first time since the view's page was shown or the
// user last acted in a page (that one is asked about), false after (those are dropped).
bool FirstUnaskedDownloadOf(WebKitWebView* view);

}  // namespace tavrel
