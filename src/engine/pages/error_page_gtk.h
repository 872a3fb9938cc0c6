#pragma once

// Our own page for a page that could not be shown: a failed load (refused connection, unknown
// host, a certificate the engine does not trust) or a page process that keeps ending. It is in
// Chinese, keeps its text clear of the strips that the main window hides at the browser's
// edges, names the address and the reason in one line, and links to the address again. The
// site's own HTTP error pages are pages and never replaced.

#include <webkit2/webkit2.h>

#include <string>
#include <string_view>

namespace tavrel {

// The page's HTML (UTF-8). `address` and `reason` come from outside and are shown as text.
std::string ErrorPageHtml(std::string_view address, std::string_view reason);

// Shows the error page in `view` under `address`, so the view's address stays the one that
// failed and a reload or the page's link loads it again.
void LoadErrorPage(WebKitWebView* view, const std::string& address, const std::string& reason);

// What went wrong, in a few words of Chinese, for a failed load or a certificate refused.
inline constexpr char kBlockedPortReason[] = "网页不允许使用这个端口";
// A server that took the connection and then said nothing in time: neither the TLS handshake
// nor the answer to the request came. The engine ends such a load at times by itself and at
// times not at all (see load_watchdog_gtk.h); either way the user reads the same words.
inline constexpr char kNoAnswerReason[] = "服务器没有响应";
std::string LoadFailureReason(const GError* error);
std::string CertificateFailureReason(GTlsCertificateFlags errors);

}  // namespace tavrel
