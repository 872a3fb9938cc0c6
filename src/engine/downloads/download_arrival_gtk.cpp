#include "engine/downloads/download_arrival_gtk.h"

namespace tavrel {
namespace {

// The most a complete gzip or deflate stream can be longer than what it holds: stored blocks
// add 5 bytes per 16 KiB, the gzip frame at most a few hundred bytes with its names. Fewer
// decompressed bytes than the announced length less this prove the stream was cut.
std::uint64_t MaxCompressionOverhead(std::uint64_t encoded) { return encoded / 16384 * 5 + 5 + 1024; }

bool IsEncoded(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  if (headers == nullptr) return false;
  const char* encoding = soup_message_headers_get_one(headers, "Content-Encoding");
  return encoding != nullptr && encoding[0] != '\0' && g_ascii_strcasecmp(encoding, "identity") != 0;
}

}  // namespace

Arrival ArrivalOf(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr) return Arrival::Unconfirmed;
  const guint status = webkit_uri_response_get_status_code(response);
  if (status >= 400) return Arrival::Refused;
  const std::uint64_t announced = webkit_uri_response_get_content_length(response);
  const std::uint64_t received = webkit_download_get_received_data_length(download);
  if (IsEncoded(response)) {
    if (announced > 0 && received + MaxCompressionOverhead(announced) < announced) return Arrival::Cut;
    return Arrival::Unconfirmed;
  }
  if (announced > 0 && received != announced) return Arrival::Cut;
  return Arrival::Whole;
}

std::uint64_t ExpectedLength(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  if (response == nullptr || IsEncoded(response)) return 0;
  return webkit_uri_response_get_content_length(response);
}

}  // namespace tavrel
