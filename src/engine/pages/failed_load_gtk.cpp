#include "engine/pages/failed_load_gtk.h"

#include "base/diagnostics.h"
#include "engine/pages/error_page_gtk.h"

namespace tavrel {
namespace {

// WebKit's own "internal error" (WebCore's error domain, no public quark): seen when a load
// reaches a network process that has just ended. The engine starts a new one for the next load.
constexpr char kWebKitInternalErrorDomain[] = "WebKitErrorDomain";
constexpr int kWebKitInternalErrorCode = 300;

// Loads that did not fail: a newer navigation or a stop replaced them (the engine then reports
// its own cancellation), the response went to a download, or a media player took it over.
bool IsNotAFailure(const GError* error) {
  return error == nullptr || g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
         g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE) ||
         g_error_matches(error, WEBKIT_PLUGIN_ERROR, WEBKIT_PLUGIN_ERROR_WILL_HANDLE_LOAD);
}

void WriteFailureLine(const LoadFailure& failure) {
  if (!DiagnosticsEnabled()) return;
  if (failure.certificate) {
    WriteDiagnosticLine("page " + RedactAddress(failure.address) + " refused: certificate flags " +
                        std::to_string(static_cast<unsigned>(*failure.certificate)));
    return;
  }
  const GError* error = failure.error;
  WriteDiagnosticLine("page " + RedactAddress(failure.address) + " failed: " + g_quark_to_string(error->domain) + " " +
                      std::to_string(error->code) + " " +
                      QuoteForDiagnostics(error->message != nullptr ? error->message : ""));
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

FailureAnswer FailedLoads::Answer(const LoadFailure& failure, Clock::time_point now) {
  // The certificate is refused whatever happens here; no exception is ever allowed for it.
  if (failure.certificate) {
    WriteFailureLine(failure);
    return {FailureAnswer::Kind::ShowErrorPage, CertificateFailureReason(*failure.certificate)};
  }
  if (IsNotAFailure(failure.error)) return {};
  WriteFailureLine(failure);
  if (TriesAgain(failure.error, failure.address, now)) return {FailureAnswer::Kind::TryAgain, {}};
  return {FailureAnswer::Kind::ShowErrorPage, LoadFailureReason(failure.error)};
}

bool FailedLoads::TriesAgain(const GError* error, const std::string& address, Clock::time_point now) {
  if (!IsEngineFault(error) || address.empty()) return false;
  const bool same_address = fault_address_ == address;
  if (same_address && shown_since_retry_ && now - last_retry_ < kRetryAgainAfter) return false;
  if (!same_address || shown_since_retry_) {
    fault_address_ = address;
    series_started_ = now;
    retries_ = 0;
  }
  if (retries_ >= kEngineFaultRetries || now - series_started_ >= kEngineFaultSeriesWithin) return false;
  ++retries_;
  last_retry_ = now;
  shown_since_retry_ = false;
  return true;
}

}  // namespace tavrel
