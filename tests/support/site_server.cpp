#include "site_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "test_certificate.h"

namespace tavrel::testsupport {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxRequestBodyBytes = 1024 * 1024;
// A client that sends nothing, or stops reading, is given up after this long, so the
// command never collects threads for ever; tests end the server long before.
constexpr Milliseconds kIdleLimit{60'000};

class FileDescriptor {
 public:
  FileDescriptor() = default;
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) {
      Reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int Get() const { return fd_; }
  void Reset() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_ = -1;
};

struct SslDeleter {
  void operator()(SSL* ssl) const { SSL_free(ssl); }
};

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

std::string Trim(std::string_view text) {
  std::size_t begin = text.find_first_not_of(" \t");
  if (begin == std::string_view::npos) return {};
  std::size_t end = text.find_last_not_of(" \t\r");
  return std::string(text.substr(begin, end - begin + 1));
}

bool IsLoopback(const std::string& address, in_addr* out) {
  std::string text = address == "localhost" ? "127.0.0.1" : address;
  in_addr parsed{};
  if (inet_pton(AF_INET, text.c_str(), &parsed) != 1) return false;
  if ((ntohl(parsed.s_addr) >> 24) != 127) return false;
  *out = parsed;
  return true;
}

std::string JsonString(std::string_view bytes) {
  // Each byte becomes one character U+0000..U+00FF, so a reader gets the exact bytes back by
  // encoding the string as Latin-1.
  std::string out = "\"";
  char escape[8];
  for (unsigned char c : bytes) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7f) {
          std::snprintf(escape, sizeof escape, "\\u%04x", c);
          out += escape;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string NotFoundPage() {
  return "<!DOCTYPE html>\n<html><head><title>404 Not Found</title></head>"
         "<body><h1>Not Found</h1><p>The requested address was not found on this server.</p></body></html>\n";
}

std::string PercentDecode(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
      out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

std::string_view ContentTypeFor(const std::filesystem::path& file) {
  // clang-format off
  static const std::pair<const char*, const char*> kTypes[] = {
      {".html", "text/html"},       {".htm", "text/html"},
      {".txt", "text/plain"},       {".css", "text/css"},
      {".js", "text/javascript"},   {".png", "image/png"},
      {".jpg", "image/jpeg"},       {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},        {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},     {".mp4", "video/mp4"},
      {".webm", "video/webm"},      {".m3u8", "application/vnd.apple.mpegurl"},
      {".ts", "video/mp2t"},        {".json", "application/json"},
  };
  // clang-format on
  std::string extension = Lower(file.extension().string());
  for (const auto& [ext, type] : kTypes) {
    if (extension == ext) return type;
  }
  return "application/octet-stream";
}

Answer Answer::Text(std::string body, std::string status_line) {
  Answer answer;
  answer.status_line = std::move(status_line);
  answer.body = std::move(body);
  return answer;
}

Answer Answer::Redirect(std::string location, int status) {
  Answer answer;
  answer.status_line = "HTTP/1.0 " + std::to_string(status) + " Moved";
  answer.headers.emplace_back("Location", std::move(location));
  answer.body = "<html><body>Moved</body></html>";
  return answer;
}

namespace {

// "BYTES:BYTES_PER_SECOND": a file of that many filler bytes, sent as an attachment at about
// that rate in 64 KiB pieces, with its length announced.
std::optional<Answer> AttachmentFault(std::string_view numbers) {
  const std::size_t colon = numbers.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  std::uint64_t bytes = 0;
  std::uint64_t rate = 0;
  try {
    bytes = std::stoull(std::string(numbers.substr(0, colon)));
    rate = std::stoull(std::string(numbers.substr(colon + 1)));
  } catch (...) {
    return std::nullopt;
  }
  if (bytes == 0 || rate == 0) return std::nullopt;
  Answer answer;
  answer.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", "attachment"}};
  answer.content_length = ContentLength::Given;
  answer.given_content_length = bytes;
  answer.endless = true;
  answer.cut_after = bytes;
  answer.piece_size = 64 * 1024;
  answer.piece_interval = Milliseconds{std::max<std::uint64_t>(1, answer.piece_size * 1000 / rate)};
  return answer;
}

// "identity", "chunked", "gzip" or "gzip-length" (with its Content-Length): a 1 MiB attachment
// whose connection closes halfway through its body. The gzip body is made of stored deflate
// blocks, so it needs no compressor; it ends before its trailer.
std::optional<Answer> CutFault(std::string_view framing) {
  std::string data(1 << 20, '\0');
  std::uint32_t x = 2463534242U;
  for (char& c : data) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xFF);
  }
  Answer answer;
  answer.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", "attachment"}};
  if (framing == "identity") {
    answer.body = std::move(data);
  } else if (framing == "chunked") {
    answer.status_line = "HTTP/1.1 200 OK";
    answer.headers.emplace_back("Transfer-Encoding", "chunked");
    answer.headers.emplace_back("Connection", "close");
    answer.content_length = ContentLength::Omitted;
    char size[16];
    for (std::size_t at = 0; at < data.size(); at += 32768) {
      std::snprintf(size, sizeof size, "%x\r\n", 32768U);
      answer.body += size + data.substr(at, 32768) + "\r\n";
    }
    answer.body += "0\r\n\r\n";
  } else if (framing == "gzip" || framing == "gzip-length") {
    answer.headers.emplace_back("Content-Encoding", "gzip");
    if (framing == "gzip") answer.content_length = ContentLength::Omitted;
    answer.body = std::string("\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\xff", 10);
    for (std::size_t at = 0; at < data.size(); at += 65535) {
      const std::size_t n = std::min<std::size_t>(65535, data.size() - at);
      const bool last = at + n == data.size();
      answer.body += static_cast<char>(last ? 1 : 0);
      answer.body += static_cast<char>(n & 0xFF);
      answer.body += static_cast<char>(n >> 8);
      answer.body += static_cast<char>(~n & 0xFF);
      answer.body += static_cast<char>((~n >> 8) & 0xFF);
      answer.body += data.substr(at, n);
    }
  } else {
    return std::nullopt;
  }
  answer.piece_size = 64 * 1024;
  answer.piece_interval = Milliseconds{20};
  answer.cut_after = answer.body.size() / 2;
  return answer;
}

}  // namespace

std::optional<Answer> Answer::Fault(std::string_view name) {
  auto then_silence = [](std::string status_line, std::vector<std::pair<std::string, std::string>> headers) {
    Answer answer = Answer::Text("Moved", std::move(status_line));
    answer.headers = std::move(headers);
    answer.headers.emplace_back("Connection", "keep-alive");
    answer.content_length = ContentLength::Given;
    answer.given_content_length = 100;
    answer.hold_open = true;
    return answer;
  };
  if (name == "continue-then-silence") {
    Answer answer = Answer::Text("", "HTTP/1.1 100 Continue");
    answer.content_length = ContentLength::Omitted;
    answer.hold_open = true;
    return answer;
  }
  if (name == "redirect-then-silence") return then_silence("HTTP/1.1 301 Moved Permanently", {{"Location", "/"}});
  if (name == "unauthorized-then-silence") {
    return then_silence("HTTP/1.1 401 Unauthorized", {{"WWW-Authenticate", "Basic realm=\"site\""}});
  }
  if (name == "proxy-auth-then-silence") {
    return then_silence("HTTP/1.1 407 Proxy Authentication Required",
                        {{"Proxy-Authenticate", "Basic realm=\"proxy\""}});
  }
  if (name.rfind("drip:", 0) == 0) {
    Answer answer = Answer::Text(std::string(100000, 'd'));
    answer.piece_size = 1;
    try {
      answer.piece_interval = Milliseconds{std::stol(std::string(name.substr(5)))};
    } catch (...) {
      return std::nullopt;
    }
    return answer;
  }
  if (name.rfind("redirect:", 0) == 0) return Answer::Redirect(std::string(name.substr(9)), 302);
  if (name == "no-content") {
    Answer answer = Answer::Text("", "HTTP/1.0 204 No Content");
    answer.content_length = ContentLength::Omitted;
    return answer;
  }
  if (name.rfind("attachment:", 0) == 0) return AttachmentFault(name.substr(11));
  if (name.rfind("cut:", 0) == 0) return CutFault(name.substr(4));
  if (name.rfind("refused:", 0) == 0) {
    // An error page sent as the attachment, as a server that guards its files sends it.
    const std::string status(name.substr(8));
    if (status.size() != 3 || status.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    Answer answer = Answer::Text("<html>refused</html>", "HTTP/1.0 " + status + " Refused");
    answer.headers = {{"Content-Type", "application/octet-stream"}, {"Content-Disposition", "attachment"}};
    return answer;
  }
  return std::nullopt;
}

Answer Answer::DelayedFile(Milliseconds delay) {
  Answer answer;
  answer.delay = delay;
  answer.from_root = true;
  return answer;
}

std::optional<std::string> RecordedRequest::Header(std::string_view name) const {
  std::string wanted = Lower(name);
  std::size_t line_start = raw.find('\n');
  while (line_start != std::string::npos) {
    ++line_start;
    std::size_t line_end = raw.find('\n', line_start);
    std::string_view line(raw.data() + line_start,
                          (line_end == std::string::npos ? raw.size() : line_end) - line_start);
    if (line.empty() || line == "\r") break;
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && Lower(Trim(line.substr(0, colon))) == wanted) {
      return Trim(line.substr(colon + 1));
    }
    line_start = line_end;
  }
  return std::nullopt;
}

std::vector<std::string> RecordedRequest::HeaderNames() const {
  std::vector<std::string> names;
  std::size_t line_start = raw.find('\n');
  while (line_start != std::string::npos) {
    ++line_start;
    std::size_t line_end = raw.find('\n', line_start);
    std::string_view line(raw.data() + line_start,
                          (line_end == std::string::npos ? raw.size() : line_end) - line_start);
    if (line.empty() || line == "\r") break;
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos) names.push_back(Trim(line.substr(0, colon)));
    line_start = line_end;
  }
  return names;
}

struct BoundListener {
  Listener spec;
  FileDescriptor fd;
  std::uint16_t port = 0;
  std::filesystem::path root;
};

struct Connection {
  std::thread thread;
  std::atomic<bool> done{false};
};

struct SiteServer::State {
  SiteServerOptions options;
  std::vector<BoundListener> listeners;
  std::unique_ptr<TestCertificate> certificate;
  FileDescriptor wake_read, wake_write;
  std::atomic<bool> stopping{false};
  std::thread acceptor;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::list<std::unique_ptr<Connection>> connections;  // only the acceptor thread touches it
  std::vector<RecordedRequest> requests;
  std::size_t first_index = 0;  // the index of requests[0]; ClearRequests moves it on
  std::size_t connection_count = 0;
  std::map<std::pair<std::string, std::string>, Handler> handlers;  // (host or "", target)
  std::FILE* log = nullptr;

  void AcceptLoop();
  void Serve(FileDescriptor fd, std::size_t listener_index);
  // Sleeps for `duration`, or less when the server stops; false when it stopped.
  bool Sleep(Milliseconds duration) const;
};

namespace {

// Non-blocking socket I/O, plain or TLS, that gives up when the server stops.
class Stream {
 public:
  Stream(int fd, SSL* ssl, int wake_fd, const std::atomic<bool>& stopping)
      : fd_(fd), ssl_(ssl), wake_fd_(wake_fd), stopping_(stopping) {}

  // Waits for the socket; false on stop, error or after `limit`.
  bool Wait(short events, Milliseconds limit = kIdleLimit) const {
    pollfd fds[2] = {{fd_, events, 0}, {wake_fd_, POLLIN, 0}};
    int result;
    do {
      result = ::poll(fds, 2, static_cast<int>(limit.count()));
    } while (result < 0 && errno == EINTR);
    if (result <= 0 || stopping_.load()) return false;
    return (fds[0].revents & (events | POLLHUP | POLLERR)) != 0;
  }

  bool Handshake() {
    if (!ssl_) return true;
    for (;;) {
      int result = SSL_accept(ssl_);
      if (result == 1) return true;
      if (!WaitForSsl(result, Milliseconds{10'000})) return false;
    }
  }

  // >0: bytes read; 0: the peer closed; -1: error, stop or idle limit.
  long Read(char* buffer, std::size_t size, Milliseconds limit = kIdleLimit) {
    for (;;) {
      if (stopping_.load()) return -1;
      if (ssl_) {
        int result = SSL_read(ssl_, buffer, static_cast<int>(std::min<std::size_t>(size, 1 << 30)));
        if (result > 0) return result;
        int error = SSL_get_error(ssl_, result);
        if (error == SSL_ERROR_ZERO_RETURN) return 0;
        if (error == SSL_ERROR_SYSCALL && ERR_peek_error() == 0) return 0;
        if (!WaitForSsl(result, limit)) return -1;
      } else {
        ssize_t result = ::recv(fd_, buffer, size, 0);
        if (result >= 0) return static_cast<long>(result);
        if (errno == EINTR) continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
        if (!Wait(POLLIN, limit)) return -1;
      }
    }
  }

  bool WriteAll(std::string_view data) {
    while (!data.empty()) {
      if (stopping_.load()) return false;
      if (ssl_) {
        int result = SSL_write(ssl_, data.data(), static_cast<int>(std::min<std::size_t>(data.size(), 1 << 20)));
        if (result > 0) {
          data.remove_prefix(static_cast<std::size_t>(result));
          continue;
        }
        if (!WaitForSsl(result, kIdleLimit)) return false;
      } else {
        ssize_t result = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
        if (result > 0) {
          data.remove_prefix(static_cast<std::size_t>(result));
          continue;
        }
        if (result < 0 && errno == EINTR) continue;
        if (result < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return false;
        if (!Wait(POLLOUT)) return false;
      }
    }
    return true;
  }

  void CloseTls() {
    if (ssl_) SSL_shutdown(ssl_);
  }

 private:
  bool WaitForSsl(int result, Milliseconds limit) const {
    int error = SSL_get_error(ssl_, result);
    if (error == SSL_ERROR_WANT_READ) return Wait(POLLIN, limit);
    if (error == SSL_ERROR_WANT_WRITE) return Wait(POLLOUT, limit);
    return false;
  }

  int fd_;
  SSL* ssl_;
  int wake_fd_;
  const std::atomic<bool>& stopping_;
};

struct ParsedHead {
  std::string method, target, version;
};

ParsedHead ParseRequestLine(const std::string& raw) {
  ParsedHead head;
  std::string line = raw.substr(0, raw.find('\n'));
  if (!line.empty() && line.back() == '\r') line.pop_back();
  std::size_t first = line.find(' ');
  if (first == std::string::npos) return head;
  std::size_t second = line.find(' ', first + 1);
  head.method = line.substr(0, first);
  head.target = line.substr(first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
  if (second != std::string::npos) head.version = line.substr(second + 1);
  return head;
}

std::string HeadOf(const Answer& answer) {
  std::string head = answer.status_line + "\r\n";
  for (const auto& [name, value] : answer.headers) head += name + ": " + value + "\r\n";
  if (answer.content_length == ContentLength::Right) {
    head += "Content-Length: " + std::to_string(answer.body.size()) + "\r\n";
  } else if (answer.content_length == ContentLength::Given) {
    head += "Content-Length: " + std::to_string(answer.given_content_length) + "\r\n";
  }
  head += "\r\n";
  return head;
}

// Sends a reset instead of a FIN: waits (briefly) until what was written has left, so the
// peer gets the bytes before the reset, then closes with a zero linger time.
void ResetConnection(int fd) {
  for (int i = 0; i < 200; ++i) {
    int unsent = 0;
    if (ioctl(fd, SIOCOUTQ, &unsent) != 0 || unsent == 0) break;
    std::this_thread::sleep_for(Milliseconds{5});
  }
  std::this_thread::sleep_for(Milliseconds{20});
  linger option{1, 0};
  setsockopt(fd, SOL_SOCKET, SO_LINGER, &option, sizeof option);
}

void BlockSigpipe() {
  // OpenSSL writes with write(2), which raises SIGPIPE on a closed peer; blocked in this
  // thread, the write fails with EPIPE instead.
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

struct ByteRange {
  std::uint64_t first, last;  // inclusive
};

// A single "bytes=a-b" range; nothing for no or several ranges; first > last when it cannot be
// satisfied.
std::optional<ByteRange> ParseRange(const std::optional<std::string>& header, std::uint64_t size) {
  if (!header || header->rfind("bytes=", 0) != 0 || header->find(',') != std::string::npos) return std::nullopt;
  std::string spec = header->substr(6);
  std::size_t dash = spec.find('-');
  if (dash == std::string::npos) return std::nullopt;
  std::string from = Trim(spec.substr(0, dash)), to = Trim(spec.substr(dash + 1));
  auto number = [](const std::string& text) -> std::optional<std::uint64_t> {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 18)
      return std::nullopt;
    return std::stoull(text);
  };
  if (from.empty()) {
    auto suffix = number(to);
    if (!suffix) return std::nullopt;
    if (*suffix == 0 || size == 0) return ByteRange{1, 0};
    std::uint64_t length = std::min(*suffix, size);
    return ByteRange{size - length, size - 1};
  }
  auto first = number(from);
  if (!first) return std::nullopt;
  std::uint64_t last = size == 0 ? 0 : size - 1;
  if (!to.empty()) {
    auto given = number(to);
    if (!given || *given < *first) return std::nullopt;
    last = std::min(*given, last);
  }
  if (*first >= size) return ByteRange{1, 0};
  return ByteRange{*first, last};
}

// Finds the file for a target under root, or nothing. Refuses ".." segments, and any file whose
// real path (symbolic links resolved) lies outside the root.
std::optional<std::filesystem::path> ResolveFile(const std::filesystem::path& root, const std::string& target) {
  if (root.empty() || target.empty() || target[0] != '/') return std::nullopt;
  std::string path = PercentDecode(target.substr(0, target.find_first_of("?#")));
  if (path.find('\0') != std::string::npos || path.find('\\') != std::string::npos) return std::nullopt;
  std::filesystem::path relative;
  std::size_t start = 1;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string segment = path.substr(start, end - start);
    if (segment == "..") return std::nullopt;
    if (!segment.empty() && segment != ".") relative /= segment;
    start = end + 1;
  }
  std::error_code error;
  std::filesystem::path real_root = std::filesystem::canonical(root, error);
  if (error) return std::nullopt;
  std::filesystem::path candidate = real_root / relative;
  if (std::filesystem::is_directory(candidate, error)) candidate /= "index.html";
  std::filesystem::path real = std::filesystem::canonical(candidate, error);
  if (error || !std::filesystem::is_regular_file(real, error)) return std::nullopt;
  std::string real_text = real.string(), root_text = real_root.string();
  if (root_text.back() != '/') root_text += '/';
  if (real_text.rfind(root_text, 0) != 0) return std::nullopt;
  return real;
}

void ServeFile(Stream& stream, const std::filesystem::path& root, const RecordedRequest& request) {
  std::optional<std::filesystem::path> file = ResolveFile(root, request.target);
  FileDescriptor fd(file ? ::open(file->c_str(), O_RDONLY | O_CLOEXEC) : -1);
  struct stat info {};
  if (fd.Get() < 0 || fstat(fd.Get(), &info) != 0) {
    std::string body = NotFoundPage();
    stream.WriteAll(
        "HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n" + (request.method == "HEAD" ? std::string() : body));
    return;
  }
  std::uint64_t size = static_cast<std::uint64_t>(info.st_size);
  std::uint64_t first = 0, last = size == 0 ? 0 : size - 1;
  std::string status = "HTTP/1.0 200 OK";
  std::string extra;
  if (std::optional<ByteRange> range = ParseRange(request.Header("Range"), size)) {
    if (range->first > range->last) {
      stream.WriteAll("HTTP/1.0 416 Range Not Satisfiable\r\nContent-Range: bytes */" + std::to_string(size) +
                      "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      return;
    }
    first = range->first;
    last = range->last;
    status = "HTTP/1.0 206 Partial Content";
    extra = "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + std::to_string(size) +
            "\r\n";
  }
  std::uint64_t length = size == 0 ? 0 : last - first + 1;
  std::string head = status + "\r\nContent-Type: " + std::string(ContentTypeFor(*file)) +
                     "\r\nContent-Length: " + std::to_string(length) + "\r\n" + extra +
                     "Accept-Ranges: bytes\r\nConnection: close\r\n\r\n";
  if (!stream.WriteAll(head) || request.method == "HEAD") return;
  std::vector<char> buffer(64 * 1024);
  std::uint64_t offset = first, remaining = length;
  while (remaining > 0) {
    ssize_t got =
        ::pread(fd.Get(), buffer.data(), std::min<std::uint64_t>(buffer.size(), remaining), static_cast<off_t>(offset));
    if (got <= 0) return;
    if (!stream.WriteAll(std::string_view(buffer.data(), static_cast<std::size_t>(got)))) return;
    offset += static_cast<std::uint64_t>(got);
    remaining -= static_cast<std::uint64_t>(got);
  }
}

// The pause mid-body: stall_for, or less once stall_until says so. False when the server stops.
bool StallAt(const Answer& answer, const std::function<bool(Milliseconds)>& sleep) {
  if (!answer.stall_until) return sleep(answer.stall_for);
  const auto end = std::chrono::steady_clock::now() + answer.stall_for;
  while (!answer.stall_until()) {
    const auto left = std::chrono::duration_cast<Milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) return true;
    if (!sleep(std::min(left, Milliseconds{5}))) return false;
  }
  return true;
}

// Sends a scripted answer; true when the connection is to be reset rather than closed.
bool SendAnswer(Stream& stream, const Answer& answer, int fd, const std::function<bool(Milliseconds)>& sleep) {
  if (answer.delay.count() > 0 && !sleep(answer.delay)) return false;
  if (answer.silent) {
    char sink[512];
    while (stream.Read(sink, sizeof sink, Milliseconds{3'600'000}) > 0) {
    }
    return false;
  }
  if (!stream.WriteAll(HeadOf(answer))) return false;

  const std::uint64_t kEndless = ~std::uint64_t{0};
  std::uint64_t end = answer.endless ? kEndless : answer.body.size();
  if (answer.cut_after) end = std::min<std::uint64_t>(end, *answer.cut_after);
  std::string filler(64 * 1024, 'x');
  std::uint64_t position = 0;
  bool stalled = false;
  while (position < end) {
    if (answer.stall_after && !stalled && position == *answer.stall_after) {
      stalled = true;
      if (!StallAt(answer, sleep)) return false;
    }
    std::uint64_t piece_end = answer.piece_size > 0 ? position + answer.piece_size : end;
    if (answer.stall_after && !stalled && position < *answer.stall_after) {
      piece_end = std::min<std::uint64_t>(piece_end, *answer.stall_after);
    }
    piece_end = std::min(piece_end, end);
    // Within the body the bytes are the body's; past it, filler, written in big slices.
    while (position < piece_end) {
      std::string_view slice;
      if (position < answer.body.size()) {
        slice =
            std::string_view(answer.body)
                .substr(static_cast<std::size_t>(position), static_cast<std::size_t>(std::min<std::uint64_t>(
                                                                piece_end - position, answer.body.size() - position)));
      } else {
        slice = std::string_view(filler).substr(
            0, static_cast<std::size_t>(std::min<std::uint64_t>(piece_end - position, filler.size())));
      }
      if (!stream.WriteAll(slice)) return false;
      position += slice.size();
    }
    if (position >= end) break;
    bool stall_next = answer.stall_after && !stalled && position == *answer.stall_after;
    if (!stall_next && answer.piece_interval.count() > 0 && !sleep(answer.piece_interval)) return false;
  }
  if (answer.cut_after && answer.cut == Cut::Reset) {
    ResetConnection(fd);
    return true;
  }
  if (answer.hold_open) {
    char sink[512];
    while (stream.Read(sink, sizeof sink, Milliseconds{3'600'000}) > 0) {
    }
  }
  return false;
}

}  // namespace

bool SiteServer::State::Sleep(Milliseconds duration) const {
  pollfd fd{wake_read.Get(), POLLIN, 0};
  auto deadline = Clock::now() + duration;
  while (!stopping.load()) {
    auto left = std::chrono::duration_cast<Milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return true;
    ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1'000'000)));
  }
  return false;
}

void SiteServer::State::AcceptLoop() {
  BlockSigpipe();
  std::vector<pollfd> fds;
  for (const BoundListener& listener : listeners) fds.push_back({listener.fd.Get(), POLLIN, 0});
  fds.push_back({wake_read.Get(), POLLIN, 0});
  while (!stopping.load()) {
    int result = ::poll(fds.data(), fds.size(), -1);
    if (result < 0 && errno != EINTR) break;
    if (stopping.load()) break;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
      if ((fds[i].revents & POLLIN) == 0) continue;
      int client = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (client < 0) continue;
      {
        std::lock_guard lock(mutex);
        ++connection_count;
      }
      changed.notify_all();
      // Joins the threads of finished connections so a long run does not gather them.
      for (auto it = connections.begin(); it != connections.end();) {
        if ((*it)->done.load()) {
          (*it)->thread.join();
          it = connections.erase(it);
        } else {
          ++it;
        }
      }
      auto connection = std::make_unique<Connection>();
      Connection* raw = connection.get();
      connection->thread = std::thread([this, client, i, raw] {
        BlockSigpipe();
        try {
          Serve(FileDescriptor(client), i);
        } catch (...) {
          // A test server must outlive any one bad connection.
        }
        raw->done.store(true);
      });
      connections.push_back(std::move(connection));
    }
  }
  for (auto& connection : connections) connection->thread.join();
  connections.clear();
}

void SiteServer::State::Serve(FileDescriptor fd, std::size_t listener_index) {
  const BoundListener& listener = listeners[listener_index];
  int one = 1;
  setsockopt(fd.Get(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

  std::unique_ptr<SSL, SslDeleter> ssl;
  if (listener.spec.tls) {
    ssl.reset(SSL_new(certificate->Context()));
    if (!ssl) return;
    SSL_set_fd(ssl.get(), fd.Get());
  }
  Stream stream(fd.Get(), ssl.get(), wake_read.Get(), stopping);
  if (!stream.Handshake()) return;

  std::string raw;
  std::size_t head_end = std::string::npos;
  std::size_t separator = 4;
  char buffer[16 * 1024];
  while (head_end == std::string::npos) {
    long got = stream.Read(buffer, sizeof buffer);
    if (got <= 0) return;
    raw.append(buffer, static_cast<std::size_t>(got));
    head_end = raw.find("\r\n\r\n");
    if (head_end == std::string::npos && (head_end = raw.find("\n\n")) != std::string::npos) separator = 2;
    if (head_end == std::string::npos && raw.size() > kMaxHeadBytes) {
      stream.WriteAll("HTTP/1.0 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n\r\n");
      return;
    }
  }
  if (head_end + separator > kMaxHeadBytes) {
    stream.WriteAll("HTTP/1.0 431 Request Header Fields Too Large\r\nContent-Length: 0\r\n\r\n");
    return;
  }

  RecordedRequest request;
  request.raw = raw;
  ParsedHead parsed = ParseRequestLine(raw);
  request.method = parsed.method;
  request.target = parsed.target;
  request.version = parsed.version;
  if (auto length = request.Header("Content-Length")) {
    std::size_t wanted = 0;
    try {
      wanted = std::min<std::size_t>(std::stoull(*length), kMaxRequestBodyBytes);
    } catch (...) {
    }
    std::size_t have = raw.size() - (head_end + separator);
    while (have < wanted) {
      long got = stream.Read(buffer, std::min(sizeof buffer, wanted - have));
      if (got <= 0) break;
      request.raw.append(buffer, static_cast<std::size_t>(got));
      have += static_cast<std::size_t>(got);
    }
  }

  sockaddr_in local{};
  socklen_t local_size = sizeof local;
  getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&local), &local_size);
  char host[INET_ADDRSTRLEN] = "";
  inet_ntop(AF_INET, &local.sin_addr, host, sizeof host);
  request.local_host = host;
  request.local_address = request.local_host + ":" + std::to_string(ntohs(local.sin_port));
  request.arrival = Clock::now();

  Handler handler;
  std::size_t index;
  {
    std::lock_guard lock(mutex);
    index = request.index = first_index + requests.size();
    requests.push_back(request);
    if (log) {
      double ms = std::chrono::duration<double, std::milli>(request.arrival.time_since_epoch()).count();
      std::fprintf(
          log, "{\"index\":%zu,\"t_ms\":%.3f,\"local\":%s,\"method\":%s,\"target\":%s,\"version\":%s,\"raw\":%s}\n",
          index, ms, JsonString(request.local_address).c_str(), JsonString(request.method).c_str(),
          JsonString(request.target).c_str(), JsonString(request.version).c_str(), JsonString(request.raw).c_str());
      std::fflush(log);
    }
    auto found = handlers.find({request.local_host, request.target});
    if (found == handlers.end()) found = handlers.find({std::string(), request.target});
    if (found != handlers.end()) handler = found->second;
  }
  changed.notify_all();

  bool reset = false;
  if (parsed.method.empty() || parsed.target.empty()) {
    stream.WriteAll("HTTP/1.0 400 Bad Request\r\nContent-Length: 0\r\n\r\n");
  } else if (handler) {
    Answer answer = handler(request);
    if (answer.from_root) {
      if (Sleep(answer.delay)) ServeFile(stream, listener.root, request);
    } else {
      reset = SendAnswer(stream, answer, fd.Get(), [this](Milliseconds d) { return Sleep(d); });
    }
  } else {
    ServeFile(stream, listener.root, request);
  }
  if (!reset) stream.CloseTls();

  {
    std::lock_guard lock(mutex);
    if (index >= first_index && index - first_index < requests.size()) {
      requests[index - first_index].answered = Clock::now();
    }
  }
  changed.notify_all();
}

SiteServer::SiteServer(SiteServerOptions options) : state_(std::make_unique<State>()) {
  State& state = *state_;
  state.options = std::move(options);
  if (state.options.listeners.empty()) throw std::invalid_argument("site server: no listener");

  std::vector<std::string> tls_addresses;
  std::vector<in_addr> addresses;
  for (const Listener& listener : state.options.listeners) {
    in_addr address{};
    if (!IsLoopback(listener.address, &address)) {
      throw std::invalid_argument("site server: not a loopback address: " + listener.address);
    }
    addresses.push_back(address);
    if (listener.tls) {
      char text[INET_ADDRSTRLEN];
      inet_ntop(AF_INET, &address, text, sizeof text);
      tls_addresses.emplace_back(text);
    }
  }
  if (!tls_addresses.empty()) state.certificate = std::make_unique<TestCertificate>(tls_addresses);

  // Listeners that ask for port 0 share the first ephemeral port; should that port be taken on
  // another loopback address, try again with a new one.
  for (int attempt = 0; attempt < 20 && state.listeners.empty(); ++attempt) {
    std::uint16_t shared_port = 0;
    std::vector<BoundListener> bound;
    bool failed = false;
    for (std::size_t i = 0; i < addresses.size() && !failed; ++i) {
      const Listener& spec = state.options.listeners[i];
      FileDescriptor fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
      int one = 1;
      setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_in address{};
      address.sin_family = AF_INET;
      address.sin_addr = addresses[i];
      address.sin_port = htons(spec.port != 0 ? spec.port : shared_port);
      if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (spec.port == 0 && shared_port != 0 && errno == EADDRINUSE) {
          failed = true;
          continue;
        }
        throw std::runtime_error("site server: cannot bind " + spec.address + ":" + std::to_string(spec.port) + ": " +
                                 std::strerror(errno));
      }
      if (::listen(fd.Get(), 64) != 0) throw std::runtime_error("site server: listen failed");
      socklen_t size = sizeof address;
      getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &size);
      BoundListener entry;
      entry.spec = spec;
      entry.port = ntohs(address.sin_port);
      if (spec.port == 0 && shared_port == 0) shared_port = entry.port;
      entry.fd = std::move(fd);
      entry.root = spec.root.empty() ? state.options.root : spec.root;
      bound.push_back(std::move(entry));
    }
    if (!failed) state.listeners = std::move(bound);
  }
  if (state.listeners.empty()) throw std::runtime_error("site server: no shared port could be bound");

  int pipe_fds[2];
  if (::pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("site server: pipe failed");
  state.wake_read = FileDescriptor(pipe_fds[0]);
  state.wake_write = FileDescriptor(pipe_fds[1]);

  if (!state.options.log_path.empty()) {
    state.log = std::fopen(state.options.log_path.c_str(), "ae");
    if (!state.log) throw std::runtime_error("site server: cannot open log " + state.options.log_path.string());
  }
  state.acceptor = std::thread([&state] { state.AcceptLoop(); });
}

SiteServer::~SiteServer() {
  state_->stopping.store(true);
  char byte = 1;
  [[maybe_unused]] ssize_t ignored = ::write(state_->wake_write.Get(), &byte, 1);
  if (state_->acceptor.joinable()) state_->acceptor.join();
  if (state_->log) std::fclose(state_->log);
}

std::uint16_t SiteServer::Port(std::size_t listener) const { return state_->listeners.at(listener).port; }

std::string SiteServer::BaseUrl(std::size_t listener) const {
  const BoundListener& bound = state_->listeners.at(listener);
  in_addr address{};
  IsLoopback(bound.spec.address, &address);
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address, text, sizeof text);
  return std::string(bound.spec.tls ? "https://" : "http://") + text + ":" + std::to_string(bound.port);
}

std::string SiteServer::CertificatePem() const { return state_->certificate ? state_->certificate->Pem() : ""; }

void SiteServer::SetAnswer(std::string target, Answer answer, std::string only_on_host) {
  SetHandler(
      std::move(target), [answer = std::move(answer)](const RecordedRequest&) { return answer; },
      std::move(only_on_host));
}

void SiteServer::SetHandler(std::string target, Handler handler, std::string only_on_host) {
  std::lock_guard lock(state_->mutex);
  state_->handlers[{std::move(only_on_host), std::move(target)}] = std::move(handler);
}

void SiteServer::ClearAnswers() {
  std::lock_guard lock(state_->mutex);
  state_->handlers.clear();
}

std::vector<RecordedRequest> SiteServer::Requests() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

std::size_t SiteServer::RequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests.size();
}

std::size_t SiteServer::ConnectionCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->connection_count;
}

bool SiteServer::WaitForRequests(std::size_t count, Milliseconds deadline) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, deadline, [&] { return state_->requests.size() >= count; });
}

bool SiteServer::WaitForAnswered(std::size_t count, Milliseconds deadline) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, deadline, [&] {
    return std::count_if(state_->requests.begin(), state_->requests.end(), [](const RecordedRequest& r) {
             return r.answered.has_value();
           }) >= static_cast<std::ptrdiff_t>(count);
  });
}

void SiteServer::ClearRequests() {
  std::lock_guard lock(state_->mutex);
  state_->first_index += state_->requests.size();
  state_->requests.clear();
}

}  // namespace tavrel::testsupport
