#pragma once

// A small scriptable web server for tests: it listens on loopback addresses only, serves a
// directory or scripted answers, records every request as it arrived, and stops when its owner
// destroys it. Each connection carries one request and is closed after the answer (HTTP/1.0),
// which HTTP/1.1 clients such as libcurl and WebKit accept.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrel::testsupport {

using Milliseconds = std::chrono::milliseconds;

// One address to listen on. Only 127.0.0.0/8 is accepted ("localhost" means 127.0.0.1).
struct Listener {
  std::string address = "127.0.0.1";
  // 0 asks for an ephemeral port. Every listener that asks for 0 gets the same port, the one
  // the first of them was given, so 127.0.0.1 and 127.0.0.2 can stand for two hosts of one site.
  std::uint16_t port = 0;
  // The directory served on this address; empty: the server's common root (or none).
  std::filesystem::path root;
  // TLS with a self-signed certificate made when the server starts. Clients that verify
  // certificates must refuse it unless they trust CertificatePem().
  bool tls = false;
};

struct SiteServerOptions {
  std::vector<Listener> listeners{Listener{}};
  std::filesystem::path root;      // common root for listeners without one; empty: no files
  std::filesystem::path log_path;  // JSON Lines log of requests (see README.md); empty: none
};

// How the body length is announced.
enum class ContentLength { Right, Omitted, Given };
// How a cut connection ends.
enum class Cut { Close, Reset };

// A scripted answer. The fields act in this order: delay, status line and headers, then the
// body, in pieces when piece_size is set, pausing at stall_after, ending at cut_after, and
// going on with filler bytes for ever when endless is set.
struct Answer {
  std::string status_line = "HTTP/1.0 200 OK";
  std::vector<std::pair<std::string, std::string>> headers;  // sent as given, in order
  std::string body;
  ContentLength content_length = ContentLength::Right;
  std::uint64_t given_content_length = 0;  // the value sent for ContentLength::Given

  Milliseconds delay{0};  // wait before sending anything
  bool silent = false;    // never answer; hold the connection until the peer or server ends it

  std::size_t piece_size = 0;      // 0: the body at once; else pieces of this many bytes
  Milliseconds piece_interval{0};  // pause between pieces (a trickle)

  std::optional<std::size_t> stall_after;  // after this many body bytes, pause for stall_for
  Milliseconds stall_for{0};
  // Ends that pause early once it returns true (asked every few milliseconds, on the server's
  // thread): a test holds the rest of the body until what it watches for has happened, however
  // slow the client is to get there.
  std::function<bool()> stall_until;

  std::optional<std::size_t> cut_after;  // after this many body bytes, end the connection
  Cut cut = Cut::Close;                  // a clean close (FIN) or a TCP reset (SO_LINGER 0)

  bool endless = false;  // after the body, send 'x' bytes until the client goes away

  // After what is scripted, send nothing more and keep the connection open until the client
  // goes away (or the server stops): an interim answer, a keep-alive redirect or a challenge
  // that is never followed by anything.
  bool hold_open = false;

  // After the delay, serve the target from the listener's root as if it had no script (the
  // other fields are then unused).
  bool from_root = false;

  static Answer Text(std::string body, std::string status_line = "HTTP/1.0 200 OK");
  static Answer Redirect(std::string location, int status = 302);
  static Answer DelayedFile(Milliseconds delay);
  // A fault by name, as the command's --fault takes it; nothing for an unknown name:
  //   continue-then-silence      "HTTP/1.1 100 Continue", then nothing
  //   redirect-then-silence      a keep-alive 301 to "/" with Content-Length 100, 5 bytes of
  //                              its body, then nothing
  //   unauthorized-then-silence  the same with a 401 and a Basic challenge
  //   proxy-auth-then-silence    the same with a 407 and a Basic proxy challenge
  //   drip:MS                    200 with Content-Length 100000, one byte every MS ms
  //   redirect:LOCATION          302 to LOCATION exactly as given (a raw space included)
  //   no-content                 204 No Content
  //   attachment:BYTES:RATE      an attachment of BYTES filler bytes at about RATE bytes a second
  //   cut:FRAMING                a 1 MiB attachment whose connection closes halfway; FRAMING is
  //                              identity, chunked, gzip or gzip-length (gzip with its length)
  //   refused:STATUS             an attachment answered with that status (three digits) and an
  //                              error page as its body
  static std::optional<Answer> Fault(std::string_view name);
};

// One request as it arrived.
struct RecordedRequest {
  std::size_t index = 0;                          // counts from the server's start: 0 for the first request
  std::chrono::steady_clock::time_point arrival;  // when its head was complete
  std::optional<std::chrono::steady_clock::time_point> answered;  // when its answer ended
  std::string local_address;  // "127.0.0.2:18480", the address the request came in on
  std::string local_host;     // "127.0.0.2"
  std::string method;         // "GET"
  std::string target;         // path with query, as sent
  std::string version;        // "HTTP/1.0"
  std::string raw;            // every byte of the head (and body, if any) as received

  // The value of the first header of that name (case-insensitive), or nothing.
  std::optional<std::string> Header(std::string_view name) const;
  // Header names in the order they were sent.
  std::vector<std::string> HeaderNames() const;
};

using Handler = std::function<Answer(const RecordedRequest&)>;

class SiteServer {
 public:
  // Binds every listener and starts serving; throws std::runtime_error (or
  // std::invalid_argument for a non-loopback address) when it cannot.
  explicit SiteServer(SiteServerOptions options = {});
  // Stops accepting, ends every connection (sleeping ones included) and joins all threads.
  ~SiteServer();
  SiteServer(const SiteServer&) = delete;
  SiteServer& operator=(const SiteServer&) = delete;

  // The bound port and the base address ("http://127.0.0.1:PORT", "https://..." with TLS) of
  // the listener at that index.
  std::uint16_t Port(std::size_t listener = 0) const;
  std::string BaseUrl(std::size_t listener = 0) const;
  // The PEM of the self-signed certificate (all TLS listeners share it).
  std::string CertificatePem() const;

  // Scripted answers by exact request target (path with query). With `only_on_host`, only for
  // requests that arrive on that local address; those win over answers for every host.
  // A target without a script is served from the listener's root, else answered 404.
  void SetAnswer(std::string target, Answer answer, std::string only_on_host = {});
  void SetHandler(std::string target, Handler handler, std::string only_on_host = {});
  void ClearAnswers();

  std::vector<RecordedRequest> Requests() const;
  std::size_t RequestCount() const;
  // Connections accepted, including those that never completed a request.
  std::size_t ConnectionCount() const;
  // Waits until at least `count` requests have arrived (or, for the second form, their
  // answers have ended); false on the deadline.
  bool WaitForRequests(std::size_t count, Milliseconds deadline) const;
  bool WaitForAnswered(std::size_t count, Milliseconds deadline) const;
  void ClearRequests();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Content type for a file name's extension ("text/plain; charset=..." is not guessed: texts
// are sent as "text/plain", the bytes as they lie).
std::string_view ContentTypeFor(const std::filesystem::path& file);

}  // namespace tavrel::testsupport
