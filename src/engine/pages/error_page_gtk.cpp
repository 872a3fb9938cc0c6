#include "engine/pages/error_page_gtk.h"

#include <string>

#include "gtk/glib_owned_gtk.h"

namespace tavrel {
namespace {

// An address is shown up to this many bytes; a longer one is cut with "…" (the link keeps it
// whole as long as an address of that length can be loaded at all).
constexpr std::size_t kMaxShownAddressBytes = 2000;
constexpr std::size_t kMaxLinkedAddressBytes = 64 * 1024;
constexpr std::size_t kMaxShownReasonBytes = 500;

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
      case '&':
        escaped += "&amp;";
        break;
      case '<':
        escaped += "&lt;";
        break;
      case '>':
        escaped += "&gt;";
        break;
      case '"':
        escaped += "&quot;";
        break;
      case '\'':
        escaped += "&#39;";
        break;
      default:
        escaped.push_back(c);
    }
  }
  return escaped;
}

bool IsWebAddress(std::string_view address) {
  GCharOwned scheme(g_uri_parse_scheme(std::string(address).c_str()));
  return scheme != nullptr &&
         (g_ascii_strcasecmp(scheme.get(), "http") == 0 || g_ascii_strcasecmp(scheme.get(), "https") == 0);
}

}  // namespace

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
      "<p id=\"reason\">无法打开 " +
      shown_address + "：" + shown_reason + "</p>";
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
      case G_IO_ERROR_CONNECTION_REFUSED:
        return "服务器拒绝了连接";
      case G_IO_ERROR_TIMED_OUT:
        return "连接超时";
      case G_IO_ERROR_HOST_UNREACHABLE:
      case G_IO_ERROR_NETWORK_UNREACHABLE:
        return "网络不通，无法连接到服务器";
      case G_IO_ERROR_CONNECTION_CLOSED:
        return "服务器中断了连接";
      // Unasked and still there after the tries again: the engine gave up on a connection
      // that did not come about in time (a server that never answered the TLS handshake, or
      // never took the connection at all).
      case G_IO_ERROR_CANCELLED:
        return kNoAnswerReason;
      case G_IO_ERROR_PROXY_FAILED:
      case G_IO_ERROR_PROXY_NOT_ALLOWED:
      case G_IO_ERROR_PROXY_NEED_AUTH:
      case G_IO_ERROR_PROXY_AUTH_FAILED:
        return "代理服务器出错";
      default:
        break;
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

}  // namespace tavrel
