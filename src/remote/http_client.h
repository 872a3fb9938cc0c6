#pragma once

// The HTTP-client seam. One implementation per platform, chosen by the build:
// http_client_curl.cpp (Linux) and http_client_wininet.cpp (Windows). The fetch policy that both
// share (address parsing, chunk size, the read loop, the zero-byte cut, the size cap) lives in
// remote_text.cpp; an implementation only moves bytes.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "remote/address.h"

namespace tavrel {

struct HttpClientOptions {
  // The figures the Windows client uses by default, so an unresponsive server holds the
  // window for about a minute per read and never for ever. Tests shorten them.
  std::chrono::milliseconds connect_timeout{60'000};
  std::chrono::milliseconds receive_timeout{60'000};  // the longest wait without any data
  // The longest one read may take as a whole, from the first connection attempt to its last
  // byte: a server that drips a byte now and then never trips the wait without data, and
  // would otherwise hold a read for days. What arrived by then is used.
  std::chrono::milliseconds read_timeout{120'000};
  int max_redirects = 10;
  // For tests only: told the capacity of each read of the body before it is made. The program
  // leaves it empty.
  std::function<void(std::size_t capacity)> read_observer;
  // For tests only: a PEM certificate to trust in place of the system's store, so a test
  // server's own certificate can stand for a real one. Verification stays exactly as strict;
  // the program leaves it empty. A platform whose client cannot take it may ignore it.
  std::string trusted_test_certificate_pem;
};

// Why a transfer ended without its answer, or before the answer's end. Both clients sort
// their own errors into these, so the core can name the cause the same way on each platform.
enum class TransferFailure {
  None,
  NameNotResolved,    // the host name has no address
  ProxyUnresolved,    // the system's proxy settings gave no proxy the client can use
  ConnectionRefused,  // nobody listens on that port
  ConnectFailed,      // refused or unreachable, where the platform does not tell which
  ConnectTimedOut,    // no connection within the connect time-out
  Certificate,        // the TLS certificate or the host name in it is not trusted
  Tls,                // any other failure of the TLS handshake
  NoData,             // nothing arrived for the receive time-out
  ReadTimeLimit,      // the read as a whole reached its time limit
  RedirectRefused,    // a redirect to a scheme, an address or a step down that is not followed
  TooManyRedirects,
  ConnectionBroken,  // the connection ended or was reset before the answer was complete
  Other,
};

// The outcome of one read of the body.
struct ReadResult {
  enum class Status { Data, End, Failed };
  Status status = Status::Failed;
  std::size_t bytes = 0;                            // set for Data, at least 1
  TransferFailure failure = TransferFailure::None;  // set for Failed
};

// One request, sent, whose answer's body is read in pieces. Closing it closes the request and
// then its connection.
class HttpResponse {
 public:
  virtual ~HttpResponse() = default;
  // The raw Content-Length value of the final answer as the server wrote it (without the
  // spaces after the colon and the line end), or nothing when the header is missing or its
  // value does not fit a 32-byte buffer with its terminating zero (32 characters or more).
  virtual std::optional<std::string> ContentLength() const = 0;
  // Reads up to `capacity` bytes of the body into `buffer`.
  virtual ReadResult Read(char* buffer, std::size_t capacity) = 0;
  // The status line of the final answer as the server wrote it, without its line end (for
  // diagnostics only: the fetch never looks at the status).
  virtual std::string StatusLine() const = 0;
};

// The shared HTTP client. Open() gives nothing when the platform refuses to make one.
class HttpClient {
 public:
  virtual ~HttpClient() = default;
  static std::unique_ptr<HttpClient> Open(const HttpClientOptions& options);

  // Connects, sends `GET <path_and_query> HTTP/1.0` with the fixed User-Agent and one
  // "Accept: */*", follows redirects, and gives the final answer ready to be read; or nothing
  // when the connection, the request or the sending failed, with the reason in `failure`.
  // TLS certificates and host names are always verified. The read's time limit
  // (HttpClientOptions::read_timeout) starts here and runs until the answer is released.
  virtual std::unique_ptr<HttpResponse> Send(const CrackedAddress& address, TransferFailure& failure) = 0;
  std::unique_ptr<HttpResponse> Send(const CrackedAddress& address) {
    TransferFailure ignored = TransferFailure::None;
    return Send(address, ignored);
  }
};

inline constexpr char kUserAgent[] = "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)";

}  // namespace tavrel
