#include "engine/downloads/download_lines_gtk.h"

#include <cmath>
#include <cstdint>

#include "base/diagnostics.h"

namespace tavrel {
namespace {

std::string Milliseconds(WebKitDownload* download) {
  return std::to_string(std::llround(webkit_download_get_elapsed_time(download) * 1000.0)) + " ms";
}

std::uint64_t Announced(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  return response != nullptr ? webkit_uri_response_get_content_length(response) : 0;
}

guint Status(WebKitDownload* download) {
  WebKitURIResponse* response = webkit_download_get_response(download);
  return response != nullptr ? webkit_uri_response_get_status_code(response) : 0;
}

// "524288 of 1048576 announced bytes arrived in 300 ms", or without the announced length.
std::string Arrived(WebKitDownload* download) {
  const std::uint64_t received = webkit_download_get_received_data_length(download);
  const std::uint64_t announced = Announced(download);
  std::string text = std::to_string(received);
  if (announced > 0) text += " of " + std::to_string(announced) + " announced";
  return text + " bytes arrived in " + Milliseconds(download);
}

std::string ErrorText(const GError* error) {
  return QuoteForDiagnostics(error != nullptr && error->message != nullptr ? error->message : "");
}

}  // namespace

std::string DownloadAddressOf(WebKitDownload* download) {
  WebKitURIRequest* request = webkit_download_get_request(download);
  const char* uri = request != nullptr ? webkit_uri_request_get_uri(request) : nullptr;
  return uri != nullptr ? uri : "";
}

void WriteDownloadStartLine(const std::string& address, const std::string& name, const std::string& directory) {
  if (!DiagnosticsEnabled()) return;
  WriteDiagnosticLine("download " + RedactAddress(address) + ": starts, to be saved as " + QuoteForDiagnostics(name) +
                      " in " + QuoteForDiagnostics(directory));
}

void WriteDownloadQuestionLine(const std::string& address, const std::string& name) {
  if (!DiagnosticsEnabled()) return;
  WriteDiagnosticLine("download " + RedactAddress(address) + ": the page started it on its own (" +
                      QuoteForDiagnostics(name) + "), the user is asked");
}

void WriteDownloadDroppedLine(const std::string& address) {
  if (!DiagnosticsEnabled()) return;
  WriteDiagnosticLine("download " + RedactAddress(address) +
                      ": dropped, the page had started one on its own already, nothing written");
}

void WriteDownloadKeptLine(const std::string& address, const std::string& path) {
  if (!DiagnosticsEnabled()) return;
  WriteDiagnosticLine("download " + RedactAddress(address) + ": kept by the user, " +
                      (path.empty() ? std::string("but it cannot be moved to its name")
                                    : "saved as " + QuoteForDiagnostics(path)));
}

void DownloadEndLine::Write(const std::string& address, const std::string& what) {
  if (written_) return;
  written_ = true;
  if (DiagnosticsEnabled()) WriteDiagnosticLine("download " + RedactAddress(address) + ": " + what);
}

void DownloadEndLine::Saved(WebKitDownload* download, const std::string& address, const std::string& path) {
  if (!DiagnosticsEnabled()) return;
  Write(address, "arrived whole, " + std::to_string(webkit_download_get_received_data_length(download)) +
                     " bytes in " + Milliseconds(download) + ", saved as " + QuoteForDiagnostics(path));
}

void DownloadEndLine::NotWhole(WebKitDownload* download, const std::string& address, Arrival arrival) {
  if (!DiagnosticsEnabled()) return;
  switch (arrival) {
    case Arrival::Whole:
    case Arrival::Unconfirmed:
      return;
    case Arrival::Cut:
      Write(address, "cut, " + Arrived(download) + ", nothing kept");
      return;
    case Arrival::Refused:
      Write(address, "refused with status " + std::to_string(Status(download)) + ", nothing kept");
      return;
  }
}

void DownloadEndLine::Unconfirmed(WebKitDownload* download, const std::string& address, bool offered) {
  if (!DiagnosticsEnabled()) return;
  Write(address, "compressed, " + Arrived(download) + " (after decompressing), not confirmed whole" +
                     (offered ? ": kept under a temporary name until the user chooses" : ", nothing kept"));
}

void DownloadEndLine::Failed(WebKitDownload* download, const std::string& address, const GError* error) {
  if (!DiagnosticsEnabled()) return;
  // The engine ends a download that its server answers with an error status as a network error.
  if (Status(download) >= 400) {
    NotWhole(download, address, Arrival::Refused);
    return;
  }
  std::string why = "failed (" + ErrorText(error) + ")";
  if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_CANCELLED_BY_USER)) {
    why = "stopped by the user";
  } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_DESTINATION)) {
    why = "failed (the disk is full or the folder cannot be written: " + ErrorText(error) + ")";
  } else if (g_error_matches(error, WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK)) {
    why = "failed (network: " + ErrorText(error) + ")";
  }
  Write(address, why + ", " + Arrived(download) + ", nothing kept");
}

void DownloadEndLine::Ended(WebKitDownload* download, const std::string& address, const std::string& why) {
  if (!DiagnosticsEnabled()) return;
  Write(address, why + ", " + Arrived(download) + ", nothing kept");
}

}  // namespace tavrel
