#include "remote/read_report.h"

#include "base/diagnostics.h"
#include "remote/remote_text.h"

namespace tavrel {
namespace {

std::string Duration(std::chrono::milliseconds value) {
  if (value.count() >= 10'000 && value.count() % 1000 == 0) return std::to_string(value.count() / 1000) + " s";
  return std::to_string(value.count()) + " ms";
}

}  // namespace

std::string DescribeTransferFailure(TransferFailure failure, const HttpClientOptions& options) {
  switch (failure) {
    case TransferFailure::None:
      return "no failure";
    case TransferFailure::NameNotResolved:
      return "DNS: host name not found";
    case TransferFailure::ProxyUnresolved:
      return "proxy: the system's proxy settings named none this client can use";
    case TransferFailure::ConnectionRefused:
      return "connection refused";
    case TransferFailure::ConnectFailed:
      return "could not connect: refused or unreachable";
    case TransferFailure::ConnectTimedOut:
      return "time-out: no connection within " + Duration(options.connect_timeout);
    case TransferFailure::Certificate:
      return "TLS certificate not trusted";
    case TransferFailure::Tls:
      return "TLS handshake failed";
    case TransferFailure::NoData:
      return "time-out: no data for " + Duration(options.receive_timeout);
    case TransferFailure::ReadTimeLimit:
      return "time-out: the read took its limit of " + Duration(options.read_timeout);
    case TransferFailure::RedirectRefused:
      return "redirect refused";
    case TransferFailure::TooManyRedirects:
      return "more than " + std::to_string(options.max_redirects) + " redirects";
    case TransferFailure::ConnectionBroken:
      return "connection broken";
    case TransferFailure::Other:
      break;
  }
  return "transfer failed";
}

std::string FormatReadReport(std::string_view address, const ReadReport& report, const HttpClientOptions& options) {
  using Outcome = ReadReport::Outcome;
  if (report.outcome == Outcome::EmptyAddress) return "read of an empty address: nothing sent";
  std::string line = "read " + RedactAddress(address) + ": ";
  const std::string took = Duration(report.elapsed);
  switch (report.outcome) {
    case Outcome::EmptyAddress:
      break;
    case Outcome::NotAnAddress:
      return line + "not an http or https address, nothing sent";
    case Outcome::NoClient:
      return line + "failed (no HTTP client could be made)";
    case Outcome::OutOfMemory:
      return line + "failed (out of memory) after " + took;
    case Outcome::SendFailed:
      return line + "failed (" + DescribeTransferFailure(report.failure, options) + ") after " + took;
    case Outcome::Answered:
      if (report.size_cap_reached) {
        line += "cut at the size cap of " + std::to_string(kMaxBodyBytes) + " bytes, ";
      } else if (report.failure != TransferFailure::None) {
        line += "failed (" + DescribeTransferFailure(report.failure, options) + "), ";
      }
      line += std::to_string(report.bytes_received) + " bytes in " + took;
      if (report.text_bytes != report.bytes_received) {
        line += ", text cut at a zero byte to " + std::to_string(report.text_bytes) + " bytes";
      }
      line += ", status " + QuoteForDiagnostics(report.status_line);
      return line;
  }
  return line;
}

}  // namespace tavrel
