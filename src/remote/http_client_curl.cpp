// The HTTP client over libcurl. The body is pulled: each Read() drives curl's multi interface
// only until bytes arrive for the caller's buffer, and the transfer is paused while the caller is
// not reading, so the caller's chunk size is what really moves data and nothing piles up here.
// libcurl itself is loaded by the first client (remote/curl_library_curl.h).

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "remote/curl_library_curl.h"
#include "remote/http_client.h"
#include "remote/proxy_resolver_gio.h"

namespace tavrel {
namespace {

using Clock = std::chrono::steady_clock;

using EasyHandle = CurlEasyOwned;
using MultiHandle = CurlMultiOwned;
using HeaderList = CurlHeaderListOwned;
using UrlHandle = CurlUrlOwned;
using CurlString = CurlStringOwned;

// One reference to libcurl's global state, held by the shared client: libcurl counts the
// references, so the state lives exactly as long as some client does.
class CurlGlobalReference {
 public:
  explicit CurlGlobalReference(const CurlApi& curl)
      : curl_(curl), ok_(curl.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK) {}
  ~CurlGlobalReference() {
    if (ok_) curl_.global_cleanup();
  }
  CurlGlobalReference(const CurlGlobalReference&) = delete;
  CurlGlobalReference& operator=(const CurlGlobalReference&) = delete;
  bool ok() const { return ok_; }

 private:
  const CurlApi& curl_;
  bool ok_;
};

// The largest read the fetch asks for; curl is given a receive buffer of that size so one
// read is usually one hand-over.
constexpr long kReceiveBufferSize = 102400;
// The most body bytes held here beyond what the caller's buffer took.
constexpr std::size_t kPendingLimit = 2 * kReceiveBufferSize;
// A value that does not fit a 32-byte buffer with its terminating zero is taken as missing.
constexpr std::size_t kContentLengthRoom = 32;

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

// The value of a header line: after the colon and the blanks that follow it, without the line end.
std::string_view HeaderValue(std::string_view line) {
  std::size_t colon = line.find(':');
  std::string_view value = colon == std::string_view::npos ? std::string_view() : line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
  return value;
}

// Sorts curl's own errors into the causes that both clients name.
TransferFailure FailureOf(CURLcode code, long os_error) {
  switch (code) {
    case CURLE_OK:
      return TransferFailure::None;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return TransferFailure::NameNotResolved;
    case CURLE_COULDNT_CONNECT:
      return os_error == ECONNREFUSED ? TransferFailure::ConnectionRefused : TransferFailure::ConnectFailed;
    case CURLE_OPERATION_TIMEDOUT:
      // curl's own time-out bounds only the connection set-up; the waits for data are ours.
      return TransferFailure::ConnectTimedOut;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
      return TransferFailure::Certificate;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return TransferFailure::Tls;
    case CURLE_TOO_MANY_REDIRECTS:
      return TransferFailure::TooManyRedirects;
    case CURLE_UNSUPPORTED_PROTOCOL:
      return TransferFailure::RedirectRefused;  // the first address is always http or https
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_GOT_NOTHING:
      return TransferFailure::ConnectionBroken;
    default:
      return TransferFailure::Other;
  }
}

std::string UrlFor(const CrackedAddress& address) {
  std::string url = address.scheme == Scheme::Https ? "https://" : "http://";
  if (address.host.find(':') != std::string::npos) {
    url += "[" + address.host + "]";
  } else {
    url += address.host;
  }
  url += ":" + std::to_string(address.port);
  url += address.path_and_query;
  return url;
}

// The proxy of one request is the one the system's resolver names for its address. curl follows
// a redirect on the connection settings it has; when the redirect's target is to go another way,
// the transfer stops there and the client starts a new one at that target (NextHop).
struct NextHop {
  CrackedAddress address;
  int redirects_used = 0;  // counting the one that leads to it
};

class CurlResponse final : public HttpResponse {
 public:
  // `started` is when the read began (its time limit counts from there), `redirects_used` how
  // many redirects led to this request's address.
  CurlResponse(const CurlApi& curl, const HttpClientOptions& options, Clock::time_point started, int redirects_used)
      : curl_(curl),
        connect_timeout_(options.connect_timeout),
        receive_timeout_(options.receive_timeout),
        read_timeout_(options.read_timeout),
        max_redirects_(options.max_redirects),
        trusted_test_certificate_pem_(options.trusted_test_certificate_pem),
        redirects_used_(redirects_used),
        started_(started) {}

  ~CurlResponse() override {
    if (added_) curl_.multi_remove_handle(multi_.get(), easy_.get());
  }
  CurlResponse(const CurlResponse&) = delete;
  CurlResponse& operator=(const CurlResponse&) = delete;

  bool Start(const CrackedAddress& address);
  // Runs the transfer until the final answer's headers (or its first body bytes) are in;
  // false when the transfer failed before that.
  bool WaitForFinalAnswer();

  std::optional<std::string> ContentLength() const override {
    if (!content_length_ || content_length_->size() >= kContentLengthRoom) return std::nullopt;
    return content_length_;
  }

  ReadResult Read(char* buffer, std::size_t capacity) override;
  std::string StatusLine() const override { return status_line_; }
  TransferFailure Failure() const { return failure_; }
  // Set when the transfer stopped at a redirect whose target goes another way.
  const std::optional<NextHop>& Next() const { return next_; }

 private:
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* self) noexcept;
  static int OnConnected(void* self, char*, char*, int, int) noexcept;
  static int OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) noexcept;

  bool HandleHeaderLine(std::string_view line);
  bool RedirectAllowed(const std::string& location) const;
  // The redirect's target as an absolute address, or nothing when it does not parse.
  std::optional<std::string> AbsoluteTarget(const std::string& location) const;
  // Whether the redirect to `location` leaves this transfer: for one on another route (next_),
  // or for good when the read's time ran out while the route was looked up.
  bool LeavesForAnotherRoute(const std::string& location);
  template <typename Done>
  void Pump(Done done);
  // Ends the transfer. The first cause found stands: curl's error after a refusal of ours is
  // only the echo of that refusal.
  void Fail(CURLcode code, TransferFailure failure) {
    finished_ = true;
    result_ = code;
    if (failure_ == TransferFailure::None) failure_ = failure;
  }
  void Fail(CURLcode code) {
    long os_error = 0;
    curl_.easy_getinfo(easy_.get(), CURLINFO_OS_ERRNO, &os_error);
    Fail(code, FailureOf(code, os_error));
  }

  const CurlApi& curl_;
  const std::chrono::milliseconds connect_timeout_;
  const std::chrono::milliseconds receive_timeout_;
  const std::chrono::milliseconds read_timeout_;
  const int max_redirects_;
  const std::string trusted_test_certificate_pem_;
  int redirects_used_;  // also those curl follows in this transfer
  ProxyRoute route_;
  std::optional<NextHop> next_;

  // Declared in this order so the request is cleaned up before its multi handle and before the
  // header list it points to.
  MultiHandle multi_;
  HeaderList request_headers_;
  EasyHandle easy_;
  bool added_ = false;

  // The answer whose headers are being read: a redirect or an authentication challenge is
  // followed by another one, and only the last one counts.
  std::optional<std::string> content_length_;
  std::optional<std::string> location_;
  std::string status_line_;
  bool final_headers_ = false;
  bool body_started_ = false;

  // The idle watchdog: armed once the first connection is up and never disarmed, fed by every
  // byte that arrives (ignored bodies of redirects and challenges too) and by every connection
  // that a follow-up request makes. The whole read also ends at started_ + read_timeout_.
  const Clock::time_point started_;
  bool connected_ = false;
  Clock::time_point last_activity_ = started_;
  curl_off_t bytes_seen_ = 0;

  bool finished_ = false;
  CURLcode result_ = CURLE_OK;
  TransferFailure failure_ = TransferFailure::None;

  // Where body bytes go: the caller's buffer during a Read, and what did not fit in it.
  char* target_ = nullptr;
  std::size_t target_capacity_ = 0;
  std::size_t target_filled_ = 0;
  std::string pending_;
  std::size_t pending_offset_ = 0;
  bool paused_ = false;
};

bool CurlResponse::Start(const CrackedAddress& address) {
  multi_.reset(curl_.multi_init());
  easy_.reset(curl_.easy_init());
  if (!multi_ || !easy_) return false;
  curl_slist* accept = curl_.slist_append(nullptr, "Accept: */*");
  if (!accept) return false;
  request_headers_.reset(accept);

  CURL* easy = easy_.get();
  const std::string url = UrlFor(address);
  const bool secure = address.scheme == Scheme::Https;
  bool ok = curl_.easy_setopt(easy, CURLOPT_URL, url.c_str()) == CURLE_OK;
  // The path was canonicalised already; curl must send it exactly as it is.
  ok = ok && curl_.easy_setopt(easy, CURLOPT_PATH_AS_IS, 1L) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
  // Redirects are followed to http and https only. Once on https, a redirect never leads back
  // to plain http: a start on https allows https alone, and OnHeader refuses an https-to-http
  // step that began on http.
  ok = ok && curl_.easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK;
  ok =
      ok && curl_.easy_setopt(easy, CURLOPT_MAXREDIRS, static_cast<long>(max_redirects_ - redirects_used_)) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https") == CURLE_OK;
  // HTTP/1.0, the fixed User-Agent and one "Accept: */*"; curl adds Host and nothing else (no
  // Accept-Encoding since CURLOPT_ACCEPT_ENCODING is unset, no cookies since the cookie engine
  // is off, no cache headers: there is no cache to bypass).
  ok = ok && curl_.easy_setopt(easy, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_0)) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_HTTPHEADER, request_headers_.get()) == CURLE_OK;
  // Do not relax these: the certificate chain and the host name are always verified, for the
  // first host and for every host a redirect leads to.
  ok = ok && curl_.easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
  if (!trusted_test_certificate_pem_.empty()) {
    curl_blob blob{const_cast<char*>(trusted_test_certificate_pem_.data()), trusted_test_certificate_pem_.size(),
                   CURL_BLOB_COPY};
    ok = ok && curl_.easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob) == CURLE_OK;
  }
  // The proxy is the one the embedded browser takes for this address: GIO's resolver decides
  // (the desktop's settings, else the environment variables, host exceptions included), and
  // libcurl's own reading of the environment is turned off either way, so the two never differ.
  // A redirect to an address that goes another way ends this transfer (HandleHeaderLine).
  route_ = ResolveSystemProxy(url, started_ + read_timeout_);
  const ProxyRoute& route = route_;
  switch (route.kind) {
    case ProxyRoute::Kind::Direct:
      ok = ok && curl_.easy_setopt(easy, CURLOPT_PROXY, "") == CURLE_OK;
      break;
    case ProxyRoute::Kind::Proxy:
      ok = ok && curl_.easy_setopt(easy, CURLOPT_PROXY, route.proxy.c_str()) == CURLE_OK;
      // An empty exception list: no_proxy in the environment must not overrule the resolver.
      ok = ok && curl_.easy_setopt(easy, CURLOPT_NOPROXY, "") == CURLE_OK;
      break;
    case ProxyRoute::Kind::Unresolved:
      failure_ = TransferFailure::ProxyUnresolved;
      return false;
    case ProxyRoute::Kind::TimedOut:
      failure_ = TransferFailure::ReadTimeLimit;
      return false;
  }
  ok = ok && curl_.easy_setopt(easy, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
  ok =
      ok && curl_.easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count())) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_BUFFERSIZE, kReceiveBufferSize) == CURLE_OK;
  if (!address.user_name.empty() || !address.password.empty()) {
    // The credentials answer the server's challenge (Basic or Digest) and, without
    // CURLOPT_UNRESTRICTED_AUTH, curl never offers them to another host after a redirect.
    ok = ok && curl_.easy_setopt(easy, CURLOPT_USERNAME, address.user_name.c_str()) == CURLE_OK;
    ok = ok && curl_.easy_setopt(easy, CURLOPT_PASSWORD, address.password.c_str()) == CURLE_OK;
    ok = ok && curl_.easy_setopt(easy, CURLOPT_HTTPAUTH, CURLAUTH_BASIC | CURLAUTH_DIGEST) == CURLE_OK;
  }
  ok = ok && curl_.easy_setopt(easy, CURLOPT_HEADERFUNCTION, &CurlResponse::OnHeader) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_HEADERDATA, this) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlResponse::OnBody) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_WRITEDATA, this) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_PREREQFUNCTION, &CurlResponse::OnConnected) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_PREREQDATA, this) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_XFERINFOFUNCTION, &CurlResponse::OnProgress) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_XFERINFODATA, this) == CURLE_OK;
  ok = ok && curl_.easy_setopt(easy, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
  if (!ok) return false;

  if (curl_.multi_add_handle(multi_.get(), easy) != CURLM_OK) return false;
  added_ = true;
  return true;
}

bool CurlResponse::WaitForFinalAnswer() {
  Pump([this] { return final_headers_ || body_started_; });
  if (final_headers_ || body_started_) return true;
  return finished_ && result_ == CURLE_OK;
}

ReadResult CurlResponse::Read(char* buffer, std::size_t capacity) {
  if (capacity == 0) return {ReadResult::Status::Failed, 0};
  if (pending_offset_ < pending_.size()) {
    std::size_t bytes = std::min(capacity, pending_.size() - pending_offset_);
    std::memcpy(buffer, pending_.data() + pending_offset_, bytes);
    pending_offset_ += bytes;
    if (pending_offset_ == pending_.size()) {
      pending_.clear();
      pending_offset_ = 0;
    }
    return {ReadResult::Status::Data, bytes};
  }
  if (!finished_) {
    target_ = buffer;
    target_capacity_ = capacity;
    target_filled_ = 0;
    if (paused_) {
      // Resuming hands over what curl held back, straight into the caller's buffer.
      paused_ = false;
      last_activity_ = Clock::now();
      if (curl_.easy_pause(easy_.get(), CURLPAUSE_CONT) != CURLE_OK) Fail(CURLE_RECV_ERROR);
    }
    Pump([this] { return target_filled_ > 0; });
    std::size_t bytes = target_filled_;
    target_ = nullptr;
    target_capacity_ = target_filled_ = 0;
    if (bytes > 0) return {ReadResult::Status::Data, bytes};
  }
  if (result_ == CURLE_OK) return {ReadResult::Status::End, 0};
  return {ReadResult::Status::Failed, 0, failure_};
}

template <typename Done>
void CurlResponse::Pump(Done done) {
  while (!finished_ && !done()) {
    int running = 0;
    if (curl_.multi_perform(multi_.get(), &running) != CURLM_OK) {
      Fail(CURLE_FAILED_INIT);
      return;
    }
    int queued = 0;
    while (CURLMsg* message = curl_.multi_info_read(multi_.get(), &queued)) {
      if (message->msg == CURLMSG_DONE && message->easy_handle == easy_.get()) Fail(message->data.result);
    }
    if (finished_ || done()) return;

    // curl bounds the first connection's set-up itself; from then on, a server that sends
    // nothing for receive_timeout ends the fetch, whether it stalls before the answer, after an
    // interim answer, a redirect or a challenge, or in the body. However the server behaves,
    // the read ends at its time limit.
    const Clock::time_point now = Clock::now();
    const auto used = std::chrono::duration_cast<std::chrono::milliseconds>(now - started_);
    if (used >= read_timeout_) {
      Fail(CURLE_OPERATION_TIMEDOUT, TransferFailure::ReadTimeLimit);
      return;
    }
    std::chrono::milliseconds wait = std::min(std::chrono::milliseconds{1000}, read_timeout_ - used);
    if (connected_) {
      auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - last_activity_);
      if (idle >= receive_timeout_) {
        Fail(CURLE_OPERATION_TIMEDOUT, TransferFailure::NoData);
        return;
      }
      wait = std::min(wait, receive_timeout_ - idle);
    }
    if (curl_.multi_poll(multi_.get(), nullptr, 0, static_cast<int>(std::max<long long>(1, wait.count())), nullptr) !=
        CURLM_OK) {
      Fail(CURLE_FAILED_INIT);
      return;
    }
  }
}

bool CurlResponse::RedirectAllowed(const std::string& location) const {
  char* current = nullptr;
  if (curl_.easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return false;
  UrlHandle url(curl_.url());
  if (!url || curl_.url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK) return false;
  // A target that this check cannot parse is refused, never left to curl: curl's following
  // mends some (a raw space becomes %20) and would go where no check has looked. A space or a
  // control byte has no place in an address, relative or not (curl's parser would take a
  // relative one and encode it, an absolute one not), so neither is taken anywhere.
  if (std::any_of(location.begin(), location.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte <= 0x20 || byte == 0x7f;
      })) {
    return false;
  }
  if (curl_.url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  if (!StartsWithIgnoringCase(current, "https:")) return true;
  char* scheme_text = nullptr;
  if (curl_.url_get(url.get(), CURLUPART_SCHEME, &scheme_text, 0) != CURLUE_OK) return false;
  CurlString scheme(scheme_text);
  return StartsWithIgnoringCase(scheme.get(), "https") && std::strlen(scheme.get()) == 5;
}

std::optional<std::string> CurlResponse::AbsoluteTarget(const std::string& location) const {
  char* current = nullptr;
  if (curl_.easy_getinfo(easy_.get(), CURLINFO_EFFECTIVE_URL, &current) != CURLE_OK || !current) return std::nullopt;
  UrlHandle url(curl_.url());
  if (!url || curl_.url_set(url.get(), CURLUPART_URL, current, 0) != CURLUE_OK) return std::nullopt;
  if (curl_.url_set(url.get(), CURLUPART_URL, location.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_.url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK) return std::nullopt;
  CurlString absolute(text);
  return std::string(absolute.get());
}

bool CurlResponse::LeavesForAnotherRoute(const std::string& location) {
  ++redirects_used_;
  const std::optional<std::string> target = AbsoluteTarget(location);
  if (!target) return false;  // curl refuses it as well
  const ProxyRoute next = ResolveSystemProxy(*target, started_ + read_timeout_);
  if (next.kind == ProxyRoute::Kind::TimedOut) {
    // The read's time is up while the resolver thinks: it ends here, with no next hop.
    failure_ = TransferFailure::ReadTimeLimit;
    return true;
  }
  if (next.kind == route_.kind && next.proxy == route_.proxy) return false;
  if (redirects_used_ > max_redirects_) return false;  // curl ends with too many redirects
  std::optional<CrackedAddress> address = CrackAddress(*target);
  if (!address) return false;  // not http or https: curl refuses it
  next_ = NextHop{std::move(*address), redirects_used_};
  return true;
}

bool CurlResponse::HandleHeaderLine(std::string_view line) {
  last_activity_ = Clock::now();
  if (StartsWithIgnoringCase(line, "HTTP/")) {
    content_length_.reset();
    location_.reset();
    status_line_ = std::string(line.substr(0, std::min<std::size_t>(line.size(), 1024)));
    while (!status_line_.empty() && (status_line_.back() == '\n' || status_line_.back() == '\r')) {
      status_line_.pop_back();
    }
    return true;
  }
  if (line == "\r\n" || line == "\n") {
    long code = 0;
    curl_.easy_getinfo(easy_.get(), CURLINFO_RESPONSE_CODE, &code);
    const bool redirect = code / 100 == 3 && location_.has_value();
    if (redirect && !RedirectAllowed(*location_)) {
      failure_ = TransferFailure::RedirectRefused;
      return false;
    }
    // Stops the transfer here; the client goes on at the target (Next()).
    if (redirect && LeavesForAnotherRoute(*location_)) return false;
    // After an interim answer, a redirect or a challenge curl may send another request; the
    // answer is final only when none of these can follow. Otherwise the first body bytes or the
    // end of the transfer tell. The watchdog stays on meanwhile: a server that falls silent
    // here must not hold the read for ever.
    const bool more_may_follow = code / 100 == 1 || redirect || code == 401 || code == 407;
    if (!more_may_follow) final_headers_ = true;
    return true;
  }
  if (StartsWithIgnoringCase(line, "Content-Length:")) {
    if (!content_length_) content_length_ = std::string(HeaderValue(line));
  } else if (StartsWithIgnoringCase(line, "Location:")) {
    if (!location_) {
      // Blanks at the end are the header's, not the address's: curl drops them too.
      std::string_view value = HeaderValue(line);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      location_ = std::string(value);
    }
  }
  return true;
}

std::size_t CurlResponse::OnHeader(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  const std::size_t total = size * count;
  try {
    return static_cast<CurlResponse*>(self)->HandleHeaderLine(std::string_view(data, total)) ? total : 0;
  } catch (...) {
    return 0;  // aborts the transfer
  }
}

std::size_t CurlResponse::OnBody(char* data, std::size_t size, std::size_t count, void* self) noexcept {
  auto& response = *static_cast<CurlResponse*>(self);
  const std::size_t total = size * count;
  response.body_started_ = true;
  response.last_activity_ = Clock::now();
  if (total == 0) return 0;
  std::size_t bytes = 0;
  if (response.target_ && response.target_filled_ < response.target_capacity_) {
    bytes = std::min(total, response.target_capacity_ - response.target_filled_);
    std::memcpy(response.target_ + response.target_filled_, data, bytes);
    response.target_filled_ += bytes;
  }
  if (bytes < total) {
    // What the caller's buffer cannot take waits here for the next Read, up to about one
    // receive buffer; beyond that the transfer pauses until the caller reads again, so memory
    // stays bounded however fast the server sends.
    if (response.pending_.size() - response.pending_offset_ >= kPendingLimit) {
      if (bytes == 0) {
        response.paused_ = true;
        return CURL_WRITEFUNC_PAUSE;
      }
    }
    try {
      response.pending_.append(data + bytes, total - bytes);
    } catch (...) {
      return 0;  // aborts the transfer
    }
  }
  return total;
}

int CurlResponse::OnProgress(void* self, curl_off_t, curl_off_t received, curl_off_t, curl_off_t sent) noexcept {
  // The counters of a body that curl reads and drops (a redirect's, a challenge's) move too;
  // they start again from zero with each request, so any change is news.
  auto& response = *static_cast<CurlResponse*>(self);
  const curl_off_t seen = received + sent;
  if (seen != response.bytes_seen_) {
    response.bytes_seen_ = seen;
    response.last_activity_ = Clock::now();
  }
  return 0;
}

int CurlResponse::OnConnected(void* self, char*, char*, int, int) noexcept {
  auto& response = *static_cast<CurlResponse*>(self);
  response.connected_ = true;
  response.last_activity_ = Clock::now();
  return CURL_PREREQFUNC_OK;
}

class CurlHttpClient final : public HttpClient {
 public:
  CurlHttpClient(const CurlApi& curl, const HttpClientOptions& options)
      : curl_(curl), global_(curl), options_(options) {}
  bool ok() const { return global_.ok(); }

  std::unique_ptr<HttpResponse> Send(const CrackedAddress& address, TransferFailure& failure) override {
    const Clock::time_point started = Clock::now();
    CrackedAddress hop = address;
    int redirects_used = 0;
    for (;;) {
      auto response = std::make_unique<CurlResponse>(curl_, options_, started, redirects_used);
      if (response->Start(hop) && response->WaitForFinalAnswer()) {
        failure = TransferFailure::None;
        return response;
      }
      if (!response->Next()) {
        failure = response->Failure() == TransferFailure::None ? TransferFailure::Other : response->Failure();
        return nullptr;
      }
      const NextHop& next = *response->Next();
      // The user name and password of the address answer its own host only, as curl keeps
      // them from every other host it is redirected to.
      const bool same_host = next.address.host == address.host && next.address.port == address.port &&
                             next.address.scheme == address.scheme;
      hop = next.address;
      if (!same_host) {
        hop.user_name.clear();
        hop.password.clear();
      } else if (hop.user_name.empty() && hop.password.empty()) {
        hop.user_name = address.user_name;
        hop.password = address.password;
      }
      redirects_used = next.redirects_used;
    }
  }

 private:
  const CurlApi& curl_;
  CurlGlobalReference global_;
  HttpClientOptions options_;
};

}  // namespace

std::unique_ptr<HttpClient> HttpClient::Open(const HttpClientOptions& options) {
  // A libcurl that cannot be loaded makes no client, and every read fails as an unreachable
  // site's would.
  const CurlApi* curl = SharedCurl();
  if (curl == nullptr) return nullptr;
  auto client = std::make_unique<CurlHttpClient>(*curl, options);
  if (!client->ok()) return nullptr;
  return client;
}

}  // namespace tavrel
