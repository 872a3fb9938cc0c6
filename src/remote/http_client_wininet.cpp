// The HTTP client over WinINet: synchronous, on the calling thread, one connection handle and
// one request per fetch on the shared root handle.

#include <windows.h>
#include <wininet.h>

#include <limits>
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

class WinInetResponse final : public HttpResponse {
 public:
  WinInetResponse(InternetHandle connection, InternetHandle request)
      : connection_(std::move(connection)), request_(std::move(request)) {}
  ~WinInetResponse() override {
    request_.Close();
    connection_.Close();
  }

  std::optional<std::string> ContentLength() const override {
    char value[32] = {};
    DWORD length = sizeof(value);
    if (!HttpQueryInfoA(request_.get(), HTTP_QUERY_CONTENT_LENGTH, value, &length, nullptr)) return std::nullopt;
    return std::string(value, length < sizeof(value) ? length : sizeof(value) - 1);
  }

  ReadResult Read(char* buffer, std::size_t capacity) override {
    const DWORD asked = capacity > std::numeric_limits<DWORD>::max() ? std::numeric_limits<DWORD>::max()
                                                                      : static_cast<DWORD>(capacity);
    DWORD got = 0;
    if (!InternetReadFile(request_.get(), buffer, asked, &got)) return {ReadResult::Status::Failed, 0};
    if (got == 0) return {ReadResult::Status::End, 0};
    return {ReadResult::Status::Data, got};
  }

 private:
  InternetHandle connection_;  // closed after the request
  InternetHandle request_;
};

void SetTimeout(HINTERNET handle, DWORD option, std::chrono::milliseconds value) {
  DWORD milliseconds = static_cast<DWORD>(value.count());
  InternetSetOptionA(handle, option, &milliseconds, sizeof(milliseconds));
}

class WinInetClient final : public HttpClient {
 public:
  WinInetClient(InternetHandle root, const HttpClientOptions& options)
      : root_(std::move(root)), connect_timeout_(options.connect_timeout), receive_timeout_(options.receive_timeout) {}

  std::unique_ptr<HttpResponse> Send(const CrackedAddress& address) override {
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
    InternetHandle request(HttpOpenRequestA(connection.get(), "GET", address.path_and_query.c_str(), "HTTP/1.0",
                                            nullptr, accept_types, flags, 0));
    if (!request) return nullptr;
    // The time-outs are set on every request, because not every WinINet has a bound of its
    // own: Wine's waits for ever on a server that accepts and never answers, which would hold
    // the window for good. The figures are the client options' (about a minute each).
    SetTimeout(request.get(), INTERNET_OPTION_CONNECT_TIMEOUT, connect_timeout_);
    SetTimeout(request.get(), INTERNET_OPTION_RECEIVE_TIMEOUT, receive_timeout_);
    SetTimeout(request.get(), INTERNET_OPTION_SEND_TIMEOUT, receive_timeout_);

    static constexpr char kHeaders[] = "Accept: */*\r\n\r\n";
    if (!HttpSendRequestA(request.get(), kHeaders, sizeof(kHeaders) - 1, nullptr, 0)) return nullptr;
    return std::make_unique<WinInetResponse>(std::move(connection), std::move(request));
  }

 private:
  InternetHandle root_;
  std::chrono::milliseconds connect_timeout_;
  std::chrono::milliseconds receive_timeout_;
};

}  // namespace

std::unique_ptr<HttpClient> HttpClient::Open(const HttpClientOptions& options) {
  InternetHandle root(InternetOpenA(kUserAgent, INTERNET_OPEN_TYPE_DIRECT, nullptr, nullptr, 0));
  if (!root) return nullptr;
  return std::make_unique<WinInetClient>(std::move(root), options);
}

}  // namespace tavrel
