// The whole answer path of the libcurl client, from the bytes a server sends to the text a
// fetch gives back: status lines, interim answers, redirects, challenges, lengths, chunked
// bodies, early ends. Each input is the complete answer of a loopback server to every request.
//
// Built twice. http_answer_fuzzer's server closes each connection after the answer, so every
// input ends quickly and many run. http_held_answer_fuzzer's server holds the connection open
// after the answer and sends nothing more, as a stalled or hostile server does: there only the
// client's own time-outs can end a fetch, and an input that makes it wait for ever shows as a
// libFuzzer time-out.
//
// Every connection the client makes lands on that server: the process's http_proxy and
// https_proxy name it, so a redirect to any host is answered by the same bytes instead of
// leaving the machine.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "loopback_answer_server.h"
#include "remote/remote_text.h"

#ifndef TAVREL_FUZZ_HOLD_OPEN
#define TAVREL_FUZZ_HOLD_OPEN 0
#endif

namespace {

using Server = tavrel::fuzz::LoopbackAnswerServer;
constexpr bool kHoldOpen = TAVREL_FUZZ_HOLD_OPEN != 0;

Server* server = nullptr;
tavrel::RemoteTextFetcher* fetcher = nullptr;
std::string address;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The environment changes before any thread exists.
  for (const char* name : {"no_proxy", "NO_PROXY", "all_proxy", "ALL_PROXY", "HTTPS_PROXY"}) unsetenv(name);
  // The client asks the system's proxy resolver, which reads the environment only on a desktop
  // without proxy settings of its own.
  unsetenv("XDG_CURRENT_DESKTOP");
  // Leaked on purpose: both live until the process ends, and the server thread with them.
  server = new Server(kHoldOpen ? Server::AfterAnswer::HoldOpen : Server::AfterAnswer::Close);
  const std::string proxy = "http://127.0.0.1:" + std::to_string(server->port());
  setenv("http_proxy", proxy.c_str(), 1);
  setenv("https_proxy", proxy.c_str(), 1);

  tavrel::HttpClientOptions options;
  options.connect_timeout = std::chrono::milliseconds(1000);
  // Held connections cost this much per input that does not end by itself, so it is short there.
  options.receive_timeout = std::chrono::milliseconds(kHoldOpen ? 100 : 1000);
  options.read_timeout = std::chrono::milliseconds(2000);  // the per-read limit is fuzzed too
  options.max_redirects = 3;
  // Whatever the stated length, each read asks for a sane amount.
  options.read_observer = [](std::size_t capacity) { FUZZ_CHECK(capacity >= 1 && capacity <= 102400); };
  fetcher = new tavrel::RemoteTextFetcher(options);
  address = "http://127.0.0.1:" + std::to_string(server->port()) + "/eyy/biaoti.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  server->SetAnswer(answer);
  const std::string text = fetcher->FetchRemoteText(address);
  // The text is some of the answer's bytes (curl decodes no content encoding here), ends at the
  // first zero byte, and the one shared client stays.
  FUZZ_CHECK(text.size() <= size);
  FUZZ_CHECK(text.find('\0') == std::string::npos);
  FUZZ_CHECK(fetcher->HasSharedClient());
  return 0;
}
