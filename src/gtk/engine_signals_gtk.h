#pragma once

// Signals of the web engine (WebKitGTK, webkit2gtk-4.1 reference) that this program connects
// to, described for Connect (gtk/signal_gtk.h), each once: the list below makes both the
// descriptions and the walk over all of them, so none can escape the test that compares them
// with the registered signals.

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
struct GTypeOf<WebKitUserContentManager> {
  static GType Get() { return WEBKIT_TYPE_USER_CONTENT_MANAGER; }
};
template <>
struct GTypeOf<WebKitDownload> {
  static GType Get() { return WEBKIT_TYPE_DOWNLOAD; }
};

}  // namespace tavrel

// X(constant, instance type, handler signature without instance and data, signal name)
// clang-format off
#define TAVREL_ENGINE_SIGNALS(X)                                                                          \
  X(kLoadChanged, WebKitWebView, void(WebKitLoadEvent), "load-changed")                                   \
  X(kLoadFailed, WebKitWebView, gboolean(WebKitLoadEvent, gchar*, GError*), "load-failed")                \
  X(kLoadFailedWithTlsErrors, WebKitWebView, gboolean(gchar*, GTlsCertificate*, GTlsCertificateFlags),    \
    "load-failed-with-tls-errors")                                                                        \
  X(kWebProcessTerminated, WebKitWebView, void(WebKitWebProcessTerminationReason), "web-process-terminated") \
  X(kScriptDialog, WebKitWebView, gboolean(WebKitScriptDialog*), "script-dialog")                         \
  X(kAuthenticate, WebKitWebView, gboolean(WebKitAuthenticationRequest*), "authenticate")                 \
  X(kDecidePolicy, WebKitWebView, gboolean(WebKitPolicyDecision*, WebKitPolicyDecisionType), "decide-policy") \
  X(kCreate, WebKitWebView, GtkWidget*(WebKitNavigationAction*), "create")                                \
  X(kReadyToShow, WebKitWebView, void(), "ready-to-show")                                                 \
  X(kClose, WebKitWebView, void(), "close")                                                               \
  X(kEnterFullscreen, WebKitWebView, gboolean(), "enter-fullscreen")                                      \
  X(kLeaveFullscreen, WebKitWebView, gboolean(), "leave-fullscreen")                                      \
  X(kNotifyTitle, WebKitWebView, void(GParamSpec*), "notify::title")                                      \
  X(kResourceLoadStarted, WebKitWebView, void(WebKitWebResource*, WebKitURIRequest*), "resource-load-started") \
  X(kNotifyIsPlayingAudio, WebKitWebView, void(GParamSpec*), "notify::is-playing-audio")                  \
  X(kPlayerAsked, WebKitUserContentManager, gboolean(JSCValue*, WebKitScriptMessageReply*),                \
    "script-message-with-reply-received::tavrelPlayer")                                                  \
  X(kDownloadStarted, WebKitWebContext, void(WebKitDownload*), "download-started")                        \
  X(kDecideDestination, WebKitDownload, gboolean(gchar*), "decide-destination")                           \
  X(kDownloadFailed, WebKitDownload, void(GError*), "failed")                                             \
  X(kDownloadFinished, WebKitDownload, void(), "finished")                                                \
  X(kDownloadReceivedData, WebKitDownload, void(guint64), "received-data")                                \
  X(kFilmScriptMessage, WebKitUserContentManager, void(WebKitJavascriptResult*),                          \
    "script-message-received::tavrelFilm")
// clang-format on

#define TAVREL_SIGNAL_DESCRIBE(constant, Instance, Signature, name) \
  static constexpr Signal<Instance, Signature> constant{name};
#define TAVREL_SIGNAL_VISIT(constant, ...) visit(constant);
#define TAVREL_SIGNAL_NAME(constant, ...)  inline constexpr const auto& constant = EngineSignalRegistry::constant;

namespace tavrel {

struct EngineSignalRegistry {
  TAVREL_ENGINE_SIGNALS(TAVREL_SIGNAL_DESCRIBE)

  template <typename Visitor>
  static void ForEach(Visitor&& visit) {
    TAVREL_ENGINE_SIGNALS(TAVREL_SIGNAL_VISIT)
  }
};

namespace engine_signals {
TAVREL_ENGINE_SIGNALS(TAVREL_SIGNAL_NAME)

// Every description above, for the test that compares them with the registered signals.
template <typename Visitor>
void ForEach(Visitor&& visit) {
  EngineSignalRegistry::ForEach(visit);
}
}  // namespace engine_signals

}  // namespace tavrel

#undef TAVREL_SIGNAL_NAME
#undef TAVREL_SIGNAL_VISIT
#undef TAVREL_SIGNAL_DESCRIBE
#undef TAVREL_ENGINE_SIGNALS
