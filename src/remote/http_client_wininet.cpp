// The HTTP client over WinINet: synchronous, on the calling thread, one connection handle and
// one request per fetch on the shared root handle. WinINet's own time-outs bound each wait for
// data, never a server that keeps sending a byte now and then, so each read has a time limit of
// its own: every wait for the body is shortened to the time left, no read asks for more than
// has arrived (a blocking InternetReadFile waits until its buffer is full), and a watchdog
// thread cuts every wait still to come to nothing when the time is up (GuardedRequest).

#include <windows.h>
#include <wininet.h>

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

#include "remote/http_client.h"

namespace tavrel {
namespace {

// Owns one HINTERNET.
class InternetHandle {
 public:
  InternetHandle() = default;
  explicit InternetHandle(HINTERNET handle) : handle_(handle) {}
  ~InternetHandle() { Close(); }
  InternetHandle(const InternetHandle&) = delete;
  InternetHandle& operator=(const InternetHandle&) = delete;
  InternetHandle(InternetHandle&& other) noexcept : handle_(std::exchange(other.handle_, nullptr)) {}
  InternetHandle& operator=(InternetHandle&& other) noexcept {
    if (this != &other) {
      Close();
      handle_ = std::exchange(other.handle_, nullptr);
    }
    return *this;
  }
  void Close() {
    if (HINTERNET old = std::exchange(handle_, nullptr)) InternetCloseHandle(old);
  }
  HINTERNET get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  HINTERNET handle_ = nullptr;
};

// The request handle of one read, and the watchdog that holds the read to its time limit.
//
// The handle is closed once, by the reading thread alone: in the destructor, after the watchdog
// thread has been joined. WinINet hands a closed handle's value out again to the next handle made
// in the process, and the embedded browser control makes its own handles in this process, so a
// call with a closed value could act on one of the browser's requests. Here no such call can
// happen, without any lock around the calls: the reading thread makes no call after its close,
// and the watchdog makes its calls only while the reading thread is still before that close (it
// is joined first), that is while the handle is open.
//
// The watchdog does not close the handle to end a call blocked on it; it makes the call run out:
// every wait the reading thread starts is already cut to the time left, and at the time limit the
// watchdog sets the request's connect, send and receive time-outs to 1 ms, so any wait WinINet
// starts afterwards inside a call (the next piece of a dripping head, a redirect's connection)
// ends at once. (Closing would not end a blocked call under Wine either: its WinINet lets the call
// run on to its own time-out, which is why no wait is ever given more than the time left.)
class GuardedRequest {
 public:
  GuardedRequest(InternetHandle request, std::chrono::steady_clock::time_point deadline)
      : request_(std::move(request)), deadline_(deadline), watchdog_([this] { Watch(); }) {}
  ~GuardedRequest() {
    {
      std::lock_guard lock(mutex_);
      done_ = true;
    }
    wake_.notify_all();
    watchdog_.join();
    request_.Close();
  }
  GuardedRequest(const GuardedRequest&) = delete;
  GuardedRequest& operator=(const GuardedRequest&) = delete;

  // The handle, open for as long as this object lives.
  HINTERNET get() const { return request_.get(); }
  // Whether the read's time is up (or so nearly that a wait cut short to it has ended).
  bool TimedOut() const {
    {
      std::lock_guard lock(mutex_);
      if (timed_out_) return true;
    }
    return Left() <= std::chrono::milliseconds{50};
  }
  std::chrono::milliseconds Left() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - std::chrono::steady_clock::now());
  }

 private:
  void Watch() {
    std::unique_lock lock(mutex_);
    if (wake_.wait_until(lock, deadline_, [this] { return done_; })) return;
    timed_out_ = true;
    lock.unlock();
    // The handle is open: the destructor closes it only after this thread has ended.
    DWORD at_once = 1;
    for (DWORD option :
         {INTERNET_OPTION_CONNECT_TIMEOUT, INTERNET_OPTION_SEND_TIMEOUT, INTERNET_OPTION_RECEIVE_TIMEOUT}) {
      InternetSetOptionA(request_.get(), option, &at_once, sizeof(at_once));
    }
  }

  InternetHandle request_;
  const std::chrono::steady_clock::time_point deadline_;
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool done_ = false;
  bool timed_out_ = false;
  std::thread watchdog_;  // last: it starts once everything it touches exists
};

// Sorts WinINet's errors into the causes that both clients name.
TransferFailure FailureOf(DWORD error, bool timed_out) {
  if (timed_out) return TransferFailure::ReadTimeLimit;
  switch (error) {
    case ERROR_INTERNET_NAME_NOT_RESOLVED:
      return TransferFailure::NameNotResolved;
    case ERROR_INTERNET_CANNOT_CONNECT:
      // WinINet says the same for a refused and for an unreachable host.
      return TransferFailure::ConnectFailed;
    case ERROR_INTERNET_TIMEOUT:
      return TransferFailure::NoData;
    case ERROR_INTERNET_INVALID_CA:
    case ERROR_INTERNET_SEC_CERT_CN_INVALID:
    case ERROR_INTERNET_SEC_CERT_DATE_INVALID:
    case ERROR_INTERNET_SEC_CERT_ERRORS:
    case ERROR_INTERNET_SEC_CERT_REV_FAILED:
    case ERROR_INTERNET_SEC_INVALID_CERT:
    case ERROR_INTERNET_SEC_CERT_REVOKED:
    case ERROR_INTERNET_CLIENT_AUTH_CERT_NEEDED:
      return TransferFailure::Certificate;
    case ERROR_INTERNET_SECURITY_CHANNEL_ERROR:
      return TransferFailure::Tls;
    case ERROR_INTERNET_HTTPS_TO_HTTP_ON_REDIR:
    case ERROR_INTERNET_HTTP_TO_HTTPS_ON_REDIR:
    case ERROR_INTERNET_UNRECOGNIZED_SCHEME:
    case ERROR_INTERNET_INVALID_URL:
    case ERROR_HTTP_REDIRECT_FAILED:
      return TransferFailure::RedirectRefused;
    case ERROR_INTERNET_CONNECTION_ABORTED:
    case ERROR_INTERNET_CONNECTION_RESET:
      return TransferFailure::ConnectionBroken;
    default:
      return TransferFailure::Other;
  }
}

class WinInetResponse final : public HttpResponse {
 public:
  WinInetResponse(InternetHandle connection, std::unique_ptr<GuardedRequest> request,
                  std::chrono::milliseconds receive_timeout)
      : connection_(std::move(connection)), request_(std::move(request)), receive_timeout_(receive_timeout) {}
  ~WinInetResponse() override {
    request_.reset();
    connection_.Close();
  }

  std::optional<std::string> ContentLength() const override {
    char value[32] = {};
    DWORD length = sizeof(value);
    if (!HttpQueryInfoA(request_->get(), HTTP_QUERY_CONTENT_LENGTH, value, &length, nullptr)) return std::nullopt;
    return std::string(value, length < sizeof(value) ? length : sizeof(value) - 1);
  }

  ReadResult Read(char* buffer, std::size_t capacity) override {
    const std::chrono::milliseconds left = request_->Left();
    if (left.count() <= 0) return {ReadResult::Status::Failed, 0, TransferFailure::ReadTimeLimit};
    // The wait for more of the body ends at the read's time limit at the latest. (A time-out
    // of 0 would mean none at all.)
    const std::chrono::milliseconds wait = std::max(std::chrono::milliseconds{1}, std::min(receive_timeout_, left));
    DWORD wait_ms = static_cast<DWORD>(wait.count());
    InternetSetOptionA(request_->get(), INTERNET_OPTION_RECEIVE_TIMEOUT, &wait_ms, sizeof(wait_ms));
    DWORD available = 0;
    if (!InternetQueryDataAvailable(request_->get(), &available, 0, 0)) {
      const DWORD error = GetLastError();
      return {ReadResult::Status::Failed, 0, FailureOf(error, request_->TimedOut())};
    }
    if (available == 0 && request_->TimedOut()) return {ReadResult::Status::Failed, 0, TransferFailure::ReadTimeLimit};
    if (available == 0) return {ReadResult::Status::End, 0};
    DWORD asked =
        capacity > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max() : static_cast<DWORD>(capacity);
    asked = std::min(asked, available);
    DWORD got = 0;
    if (!InternetReadFile(request_->get(), buffer, asked, &got)) {
      const DWORD error = GetLastError();
      return {ReadResult::Status::Failed, 0, FailureOf(error, request_->TimedOut())};
    }
    // A read that ran out at the time limit may look like a clean end of the body.
    if (got == 0 && request_->TimedOut()) return {ReadResult::Status::Failed, 0, TransferFailure::ReadTimeLimit};
    if (got == 0) return {ReadResult::Status::End, 0};
    return {ReadResult::Status::Data, got};
  }

  std::string StatusLine() const override {
    // The raw head, whose first line is the status line; a head too big for the room gives
    // nothing rather than a second query.
    char head[4096] = {};
    DWORD length = sizeof(head);
    if (!HttpQueryInfoA(request_->get(), HTTP_QUERY_RAW_HEADERS_CRLF, head, &length, nullptr)) return {};
    std::string text(head, length < sizeof(head) ? length : sizeof(head) - 1);
    return text.substr(0, text.find_first_of("\r\n"));
  }

 private:
  InternetHandle connection_;  // closed after the request
  std::unique_ptr<GuardedRequest> request_;
  const std::chrono::milliseconds receive_timeout_;
};

void SetTimeout(HINTERNET handle, DWORD option, std::chrono::milliseconds value) {
  // 0 would mean no time-out at all.
  DWORD milliseconds = static_cast<DWORD>(std::max<long long>(1, value.count()));
  InternetSetOptionA(handle, option, &milliseconds, sizeof(milliseconds));
}

class WinInetClient final : public HttpClient {
 public:
  WinInetClient(InternetHandle root, const HttpClientOptions& options)
      : root_(std::move(root)),
        connect_timeout_(options.connect_timeout),
        receive_timeout_(options.receive_timeout),
        read_timeout_(options.read_timeout) {}

  std::unique_ptr<HttpResponse> Send(const CrackedAddress& address, TransferFailure& failure) override {
    const auto started = std::chrono::steady_clock::now();
    failure = TransferFailure::Other;
    InternetHandle connection(InternetConnectA(root_.get(), address.host.c_str(), address.port,
                                               address.user_name.c_str(), address.password.c_str(),
                                               INTERNET_SERVICE_HTTP, 0, 0));
    if (!connection) return nullptr;

    // The system's own proxy settings, direct when it names none. Some WinINet builds refuse
    // the setting on this handle; the fetch then goes on with the direct access it was opened
    // with.
    INTERNET_PROXY_INFO proxy{};
    proxy.dwAccessType = INTERNET_OPEN_TYPE_PRECONFIG;
    proxy.lpszProxy = nullptr;
    proxy.lpszProxyBypass = nullptr;
    InternetSetOptionA(root_.get(), INTERNET_OPTION_PROXY, &proxy, sizeof(proxy));
    char empty[] = "";
    InternetSetOptionA(connection.get(), INTERNET_OPTION_PROXY_USERNAME, empty, 1);
    InternetSetOptionA(connection.get(), INTERNET_OPTION_PROXY_PASSWORD, empty, 1);

    const char* accept_types[] = {"*/*", nullptr};
    DWORD flags = INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE;
    // TLS for https. No flag relaxes certificate or host name checks: a certificate the
    // system does not trust fails the send.
    if (address.scheme == Scheme::Https) flags |= INTERNET_FLAG_SECURE;
    InternetHandle opened(HttpOpenRequestA(connection.get(), "GET", address.path_and_query.c_str(), "HTTP/1.0", nullptr,
                                           accept_types, flags, 0));
    if (!opened) return nullptr;
    // The read's time limit counts from the start of this fetch.
    auto request = std::make_unique<GuardedRequest>(std::move(opened), started + read_timeout_);
    // The time-outs are set on every request, because not every WinINet has a bound of its
    // own: Wine's waits for ever on a server that accepts and never answers, which would hold
    // the window for good. The figures are the client options' (about a minute each).
    // No wait may outlast the read's time limit either, so each is cut to the time left (1 ms
    // once it is up, as the watchdog sets them then, whichever of the two sets them last).
    const std::chrono::milliseconds left = request->Left();
    SetTimeout(request->get(), INTERNET_OPTION_CONNECT_TIMEOUT, std::min(connect_timeout_, left));
    SetTimeout(request->get(), INTERNET_OPTION_RECEIVE_TIMEOUT, std::min(receive_timeout_, left));
    SetTimeout(request->get(), INTERNET_OPTION_SEND_TIMEOUT, std::min(receive_timeout_, left));

    static constexpr char kHeaders[] = "Accept: */*\r\n\r\n";
    const auto sent = std::chrono::steady_clock::now();
    if (!HttpSendRequestA(request->get(), kHeaders, sizeof(kHeaders) - 1, nullptr, 0)) {
      const DWORD error = GetLastError();
      failure = FailureOf(error, request->TimedOut());
      // Some WinINet builds (Wine's) report a wait for the answer that ran out as a broken
      // connection; the time it took tells the two apart.
      const auto waited = std::chrono::steady_clock::now() - sent;
      if ((failure == TransferFailure::ConnectionBroken || failure == TransferFailure::Other) &&
          waited >= std::min(receive_timeout_, read_timeout_) - std::chrono::milliseconds{50}) {
        failure = TransferFailure::NoData;
      }
      return nullptr;
    }
    failure = TransferFailure::None;
    return std::make_unique<WinInetResponse>(std::move(connection), std::move(request), receive_timeout_);
  }

 private:
  InternetHandle root_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::milliseconds receive_timeout_;
  std::chrono::milliseconds read_timeout_;
};

}  // namespace

std::unique_ptr<HttpClient> HttpClient::Open(const HttpClientOptions& options) {
  InternetHandle root(InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!root) return nullptr;
  return std::make_unique<WinInetClient>(std::move(root), options);
}

}  // namespace tavrel
