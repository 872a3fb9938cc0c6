#include "engine/pages/error_page_gtk.h"

#include <chrono>
#include <exception>
#include <memory>
#include <utility>

#include "base/diagnostics.h"
#include "gtk/engine_signals_gtk.h"
#include "gtk/glib_owned_gtk.h"
#include "gtk/instance_state_gtk.h"

namespace tavrel {
namespace {

// An address is shown up to this many bytes; a longer one is cut with "…" (the link keeps it
// whole as long as an address of that length can be loaded at all).
constexpr std::size_t kMaxShownAddressBytes = 2000;
constexpr std::size_t kMaxLinkedAddressBytes = 64 * 1024;
constexpr std::size_t kMaxShownReasonBytes = 500;

// WebKit's own "internal error" (WebCore's error domain, no public quark): seen when a load
// reaches a network process that has just ended. The engine starts a new one for the next load.
constexpr char kWebKitInternalErrorDomain[] = "WebKitErrorDomain";
constexpr int kWebKitInternalErrorCode = 300;
// After a fault of the engine the address is loaded again, a few times when the fault comes
// back at once (on a machine that is busy beyond its cores, one load in three or four trips over
// the engine's early connection, and three in a row have been seen), but only within a short
// series, so an address that always meets the fault ends in our page.
constexpr int kEngineFaultRetries = 5;
constexpr std::chrono::seconds kEngineFaultSeriesWithin{5};
// A fault right after the page came again is not tried again.
constexpr std::chrono::seconds kRetryAgainAfter{10};

struct ErrorPageState {
  std::function<bool()> may_start_own_load;
  std::string fault_uri;  // the address of the last series of faults
  std::chrono::steady_clock::time_point series_started{};
  std::chrono::steady_clock::time_point last_retry{};
  int retries = 0;
  bool committed_since_retry = false;  // a page has been shown since the last retry
};

constexpr InstanceKey<ErrorPageState> kStateKey{"tavrel-error-pages"};

// Valid UTF-8 without control characters, cut at a character boundary.
std::string Printable(std::string_view text, std::size_t max_bytes) {
  GCharOwned valid(g_utf8_make_valid(text.data(), static_cast<gssize>(text.size())));
  std::string shown;
  for (const char* p = valid.get(); *p != '\0'; p = g_utf8_next_char(p)) {
    const gunichar c = g_utf8_get_char(p);
    const char* next = g_utf8_next_char(p);
    if (shown.size() + static_cast<std::size_t>(next - p) > max_bytes) {
      shown += "…";
      break;
    }
    if (g_unichar_iscntrl(c)) {
      shown.push_back(' ');
    } else {
      shown.append(p, next);
    }
  }
  return shown;
}

std::string HtmlText(std::string_view text) {
  std::string escaped;
  escaped.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&': escaped += "&amp;"; break;
      case '<': escaped += "&lt;"; break;
      case '>': escaped += "&gt;"; break;
      case '"': escaped += "&quot;"; break;
      case '\'': escaped += "&#39;"; break;
      default: escaped.push_back(c);
    }
  }
  return escaped;
}

bool IsWebAddress(std::string_view address) {
  GCharOwned scheme(g_uri_parse_scheme(std::string(address).c_str()));
  return scheme != nullptr && (g_ascii_strcasecmp(scheme.get(), "http") == 0 || g_ascii_strcasecmp(scheme.get(), "https") == 0);
}

// Loads that did not fail: a newer navigation or a stop replaced them (the engine then reports
// its own cancellation), the response went to a download, or a media player took it over.
bool IsNotAFailure(const GError* error) {
  return error == nullptr || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

// The view's owner may have started a newer navigation already (an address the user asked for
// while this one failed); that one wins over anything of ours.
bool MayStartOwnLoad(ErrorPageState* state) { return !state->may_start_own_load || state->may_start_own_load(); }

void ShowFor(WebKitWebView* view, ErrorPageState* state, const char* failing_uri, const std::string& reason) {
  if (MayStartOwnLoad(state)) LoadErrorPage(view, failing_uri != nullptr ? failing_uri : "", reason);
}

// The address once more after a fault of the engine; see kEngineFaultRetries.
bool RetriedAfterEngineFault(WebKitWebView* view, ErrorPageState* state, const GError* error, const char* failing_uri) {
  if (!IsEngineFault(error) || failing_uri == nullptr || failing_uri[0] == '\0') return false;
  const auto now = std::chrono::steady_clock::now();
  const bool same_address = state->fault_uri == failing_uri;
  if (same_address && state->committed_since_retry && now - state->last_retry < kRetryAgainAfter) return false;
  if (!same_address || state->committed_since_retry) {
    state->fault_uri = failing_uri;
    state->series_started = now;
    state->retries = 0;
  }
  if (state->retries >= kEngineFaultRetries || now - state->series_started >= kEngineFaultSeriesWithin) return false;
  ++state->retries;
  state->last_retry = now;
  state->committed_since_retry = false;
  if (MayStartOwnLoad(state)) webkit_web_view_load_uri(view, failing_uri);
  return true;
}

gboolean OnLoadFailed(WebKitWebView* view, WebKitLoadEvent, gchar* failing_uri, GError* error, ErrorPageState* state) {
  if (IsNotAFailure(error)) return FALSE;
  try {
    if (DiagnosticsEnabled()) {
      WriteDiagnosticLine("page " + RedactAddress(failing_uri != nullptr ? failing_uri : "") + " failed: " +
                          g_quark_to_string(error->domain) + " " + std::to_string(error->code) + " " +
                          QuoteForDiagnostics(error->message != nullptr ? error->message : ""));
    }
    if (!RetriedAfterEngineFault(view, state, error, failing_uri)) ShowFor(view, state, failing_uri, LoadFailureReason(error));
  } catch (const std::exception&) {
    // Out of memory for the page: the view stays as the engine leaves it.
  }
  return TRUE;
}

void OnLoadChanged(WebKitWebView*, WebKitLoadEvent event, ErrorPageState* state) {
  if (event == WEBKIT_LOAD_COMMITTED) state->committed_since_retry = true;
}

gboolean OnLoadFailedWithTlsErrors(WebKitWebView* view, gchar* failing_uri, GTlsCertificate*, GTlsCertificateFlags errors,
                                   ErrorPageState* state) {
  // The certificate is refused whatever happens here; no exception is ever allowed for it.
  try {
    if (DiagnosticsEnabled()) {
      WriteDiagnosticLine("page " + RedactAddress(failing_uri != nullptr ? failing_uri : "") +
                          " refused: certificate flags " + std::to_string(static_cast<unsigned>(errors)));
    }
    ShowFor(view, state, failing_uri, CertificateFailureReason(errors));
  } catch (const std::exception&) {
  }
  return TRUE;
}

}  // namespace

// Failures inside the engine rather than of the site: a network process that had just ended,
// and a load handed a connection that the engine had opened ahead of it and given up on (its
// early connection to the address failed or timed out a moment before the load took it). The
// second comes as a plain GIO cancellation, although nobody cancelled anything; on a busy
// machine it happens to a certificate refusal now and then. It also ends a load whose server
// never answers the TLS handshake, when the early connection's own bound of 10 s runs out and
// the load had taken that connection over (a load that opened a connection of its own is not
// ended at all, see load_watchdog_gtk.h). Loading the address again gets the real answer.
bool IsEngineFault(const GError* error) {
  return g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED) ||
         (error->code == kWebKitInternalErrorCode &&
          g_strcmp0(g_quark_to_string(error->domain), kWebKitInternalErrorDomain) == 0);
}

std::string ErrorPageHtml(std::string_view address, std::string_view reason) {
  const std::string shown_address = HtmlText(Printable(address, kMaxShownAddressBytes));
  const std::string shown_reason = HtmlText(Printable(reason, kMaxShownReasonBytes));
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
      "<title>无法打开网页</title>"
      "<style>"
      "html{background:#fff;color:#222;font:15px/1.6 sans-serif}"
      // The main window hides the browser's first 21 pixels at the left and about 20 at the
      // right; the text keeps well inside what is seen.
      "body{margin:0;padding:20px 44px 20px 48px}"
      "h1{font-size:19px;font-weight:normal;margin:0 0 12px}"
      "p{margin:0 0 12px;overflow-wrap:anywhere}"
      "a{color:#0b57d0}"
      "</style></head><body>"
      "<h1>无法打开网页</h1>"
      "<p id=\"reason\">无法打开 " + shown_address + "：" + shown_reason + "</p>";
  if (IsWebAddress(address) && address.size() <= kMaxLinkedAddressBytes) {
    html += "<p><a id=\"reload\" href=\"" + HtmlText(address) + "\">重新加载</a></p>";
  }
  html += "</body></html>\n";
  return html;
}

void LoadErrorPage(WebKitWebView* view, const std::string& address, const std::string& reason) {
  const std::string html = ErrorPageHtml(address, reason);
  webkit_web_view_load_alternate_html(view, html.c_str(), address.empty() ? nullptr : address.c_str(), nullptr);
}

std::string LoadFailureReason(const GError* error) {
  if (error == nullptr) return "网页无法加载";
  if (error->domain == G_IO_ERROR) {
    switch (error->code) {
      case G_IO_ERROR_CONNECTION_REFUSED: return "服务器拒绝了连接";
      case G_IO_ERROR_TIMED_OUT: return "连接超时";
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE: return "网络不通，无法连接到服务器";
      case G_IO_ERROR_CONNECTION_CLOSED: return "服务器中断了连接";
      // Unasked and still there after the tries again: the engine gave up on a connection
      // that did not come about in time (a server that never answered the TLS handshake, or
      // never took the connection at all).
      case G_IO_ERROR_CANCELLED: return kNoAnswerReason;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_AUTH_FAILED: return "代理服务器出错";
      default: break;
    }
  }
  if (error->domain == G_RESOLVER_ERROR) return "找不到这个网站的服务器";
  if (error->domain == G_TLS_ERROR) return "安全连接失败";
  if (error->domain == WEBKIT_NETWORK_ERROR && error->code == WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL) {
    return "无法识别的地址";
  }
  if (g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_USE_RESTRICTED_PORT)) {
    return kBlockedPortReason;
  }
  // Anything else: the engine's own words, so the user still learns something.
  return std::string("网页无法加载（") + (error->message != nullptr ? error->message : "") + "）";
}

std::string CertificateFailureReason(GTlsCertificateFlags errors) {
  if ((errors & G_TLS_CERTIFICATE_UNKNOWN_CA) != 0) return "这个网站的安全证书不受信任";
  if ((errors & G_TLS_CERTIFICATE_BAD_IDENTITY) != 0) return "这个网站的安全证书属于别的网站";
  if ((errors & G_TLS_CERTIFICATE_EXPIRED) != 0) return "这个网站的安全证书已过期";
  if ((errors & G_TLS_CERTIFICATE_NOT_ACTIVATED) != 0) return "这个网站的安全证书尚未生效";
  if ((errors & G_TLS_CERTIFICATE_REVOKED) != 0) return "这个网站的安全证书已被吊销";
  return "这个网站的安全证书无效";
}

void ShowOwnErrorPages(WebKitWebView* view, std::function<bool()> may_start_own_load) {
  if (auto* known = KeptOn(view, kStateKey)) {
    known->may_start_own_load = std::move(may_start_own_load);
    return;
  }
  ErrorPageState* state = KeepForLifeOf(view, kStateKey, std::make_unique<ErrorPageState>());
  state->may_start_own_load = std::move(may_start_own_load);
  ConnectForLifeOf(view, engine_signals::kLoadChanged, OnLoadChanged, state);
  ConnectForLifeOf(view, engine_signals::kLoadFailed, OnLoadFailed, state);
  ConnectForLifeOf(view, engine_signals::kLoadFailedWithTlsErrors, OnLoadFailedWithTlsErrors, state);
}

}  // namespace tavrel
