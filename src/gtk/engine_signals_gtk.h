#pragma once

// Signals of the web engine (WebKitGTK, webkit2gtk-4.1 reference) that this program connects
// to, described for Connect (gtk/signal_gtk.h).

#include <webkit2/webkit2.h>

#include "gtk/signal_gtk.h"

namespace tavrel {

template <>
struct GTypeOf<WebKitWebView> {
  static GType Get() { return WEBKIT_TYPE_WEB_VIEW; }
};
template <>
struct GTypeOf<WebKitWebContext> {
  static GType Get() { return WEBKIT_TYPE_WEB_CONTEXT; }
};
template <>
struct GTypeOf<WebKitDownload> {
  static GType Get() { return WEBKIT_TYPE_DOWNLOAD; }
};

namespace engine_signals {
inline constexpr Signal<WebKitWebView, void(WebKitLoadEvent)> kLoadChanged{"load-changed"};
inline constexpr Signal<WebKitWebView, gboolean(WebKitLoadEvent, gchar*, GError*)> kLoadFailed{"load-failed"};
inline constexpr Signal<WebKitWebView, gboolean(gchar*, GTlsCertificate*, GTlsCertificateFlags)>
    kLoadFailedWithTlsErrors{"load-failed-with-tls-errors"};
inline constexpr Signal<WebKitWebView, void(WebKitWebProcessTerminationReason)> kWebProcessTerminated{
    "web-process-terminated"};
inline constexpr Signal<WebKitWebView, gboolean(WebKitScriptDialog*)> kScriptDialog{"script-dialog"};
inline constexpr Signal<WebKitWebView, gboolean(WebKitAuthenticationRequest*)> kAuthenticate{"authenticate"};
inline constexpr Signal<WebKitWebView, gboolean(WebKitPolicyDecision*, WebKitPolicyDecisionType)> kDecidePolicy{
    "decide-policy"};
inline constexpr Signal<WebKitWebView, GtkWidget*(WebKitNavigationAction*)> kCreate{"create"};
inline constexpr Signal<WebKitWebView, void()> kReadyToShow{"ready-to-show"};
inline constexpr Signal<WebKitWebView, void()> kClose{"close"};
inline constexpr Signal<WebKitWebView, gboolean()> kEnterFullscreen{"enter-fullscreen"};
inline constexpr Signal<WebKitWebView, gboolean()> kLeaveFullscreen{"leave-fullscreen"};
inline constexpr Signal<WebKitWebView, void(GParamSpec*)> kNotifyTitle{"notify::title"};
inline constexpr Signal<WebKitWebView, void(GParamSpec*)> kNotifyIsPlayingAudio{"notify::is-playing-audio"};
inline constexpr Signal<WebKitWebContext, void(WebKitDownload*)> kDownloadStarted{"download-started"};
inline constexpr Signal<WebKitDownload, gboolean(gchar*)> kDecideDestination{"decide-destination"};
inline constexpr Signal<WebKitDownload, void(GError*)> kDownloadFailed{"failed"};
inline constexpr Signal<WebKitDownload, void()> kDownloadFinished{"finished"};
inline constexpr Signal<WebKitDownload, void(guint64)> kDownloadReceivedData{"received-data"};

// Every description above, for the test that compares them with the registered signals.
template <typename Visitor>
void ForEach(Visitor&& visit) {
  visit(kLoadChanged), visit(kLoadFailed), visit(kLoadFailedWithTlsErrors), visit(kWebProcessTerminated);
  visit(kScriptDialog), visit(kAuthenticate), visit(kDecidePolicy), visit(kCreate), visit(kReadyToShow), visit(kClose);
  visit(kEnterFullscreen), visit(kLeaveFullscreen), visit(kNotifyTitle), visit(kNotifyIsPlayingAudio);
  visit(kDownloadStarted);
  visit(kDecideDestination), visit(kDownloadFailed), visit(kDownloadFinished), visit(kDownloadReceivedData);
}
}  // namespace engine_signals

}  // namespace tavrel
