// FetchRemoteText through the WinINet client, against the loopback servers that the Linux-side
// runner starts (their addresses arrive in the environment).

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "remote/remote_text.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

class WinInetFetch : public ::testing::Test {
 protected:
  void SetUp() override {
    site_ = Env("TAVREL_TEST_SITE");
    tls_site_ = Env("TAVREL_TEST_TLS_SITE");
    faults_ = Env("TAVREL_TEST_FAULTS");
    refused_ = Env("TAVREL_TEST_REFUSED");
    if (site_.empty() || faults_.empty()) GTEST_SKIP() << "run through wine_test_runner.py with-servers";
  }

  std::string site_, tls_site_, faults_, refused_;
};

TEST_F(WinInetFetch, SendsTheRequestByteForByte) {
  RemoteTextFetcher fetcher;
  const std::string request = fetcher.FetchRemoteText(faults_ + "/echo?x=1");
  const std::string host = faults_.substr(std::string("http://").size());
  SCOPED_TRACE(request);
  EXPECT_EQ(request.rfind("GET /echo?x=1 HTTP/1.0\r\n", 0), 0u);
  EXPECT_NE(request.find("\r\nUser-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\n"), std::string::npos);
  EXPECT_NE(request.find("\r\nHost: " + host + "\r\n"), std::string::npos);
  const auto accept = request.find("\r\nAccept: */*\r\n");
  ASSERT_NE(accept, std::string::npos);
  EXPECT_EQ(request.find("\r\nAccept: ", accept + 1), std::string::npos) << "one Accept header only";
  for (const char* absent : {"\r\nReferer:", "\r\nAccept-Language:", "\r\nAccept-Charset:", "\r\nContent-Length:"}) {
    EXPECT_EQ(request.find(absent), std::string::npos) << absent;
  }
  EXPECT_EQ(request.substr(request.size() - 4), "\r\n\r\n") << "no body";
}

TEST_F(WinInetFetch, SendsThePathCanonicalisedWithoutItsFragment) {
  RemoteTextFetcher fetcher;
  struct Case {
    std::string path;
    std::string request_line;
  };
  const Case cases[] = {
      {"/echo#fragment", "GET /echo HTTP/1.0\r\n"},
      {"/a/b/../../echo", "GET /echo HTTP/1.0\r\n"},
      {"/./echo?q=%41#x", "GET /echo?q=%41 HTTP/1.0\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fetcher.FetchRemoteText(faults_ + c.path).rfind(c.request_line, 0), 0u);
  }
}

TEST_F(WinInetFetch, TurnsEveryKindOfBodyIntoText) {
  RemoteTextFetcher fetcher;
  struct Case {
    const char* path;
    std::string text;
  };
  // clang-format off
  const Case cases[] = {
      {"/zero-middle.txt", "abc"},
      {"/zero-first.txt", ""},
      {"/bom-crlf.txt", "\xef\xbb\xbftitle\r\n"},
      {"/utf16.txt", "A"},
      {"/empty.txt", ""},
      {"/gbk.txt", "\xd3\xb0\xca\xd3"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fetcher.FetchRemoteText(site_ + c.path), c.text);
  }
  // An error page is a text like any other.
  EXPECT_NE(fetcher.FetchRemoteText(site_ + "/missing.txt").find("404"), std::string::npos);
  EXPECT_EQ(fetcher.FetchRemoteText(faults_ + "/not-found"), "<html><body>404 Not Found</body></html>");
  // Redirects are followed to the final answer.
  EXPECT_EQ(fetcher.FetchRemoteText(faults_ + "/redirect"), "final");
}

TEST_F(WinInetFetch, ReadsInChunksSizedFromContentLength) {
  std::vector<std::size_t> reads;
  HttpClientOptions options;
  options.read_observer = [&reads](std::size_t capacity) { reads.push_back(capacity); };
  RemoteTextFetcher fetcher(options);
  struct Case {
    std::string address;
    std::size_t first_read;
    std::size_t length;
  };
  const Case cases[] = {
      {site_ + "/hundred.txt", 101, 100},
      {faults_ + "/length?200000", 102400, 200000},
      {faults_ + "/no-length", 10240, 25000},
      {faults_ + "/long-length", 10240, 12},  // the value does not fit 32 bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    reads.clear();
    EXPECT_EQ(fetcher.FetchRemoteText(c.address).size(), c.length);
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.front(), c.first_read);
  }
  // Every byte of a body larger than one chunk arrives, in order.
  const std::string big = fetcher.FetchRemoteText(site_ + "/big.bin");
  ASSERT_EQ(big.size(), 200000u);
  for (std::size_t i = 0; i < big.size(); i += 997) {
    ASSERT_EQ(static_cast<unsigned char>(big[i]), (i * 7 + 3) % 251 + 1) << "byte " << i;
  }
}

TEST_F(WinInetFetch, KeepsWhatArrivedBeforeTheConnectionBroke) {
  RemoteTextFetcher fetcher;
  EXPECT_EQ(fetcher.FetchRemoteText(faults_ + "/cut"), std::string(300, 'C'));
  const std::string reset = fetcher.FetchRemoteText(faults_ + "/reset");
  EXPECT_LE(reset.size(), 300u);
  EXPECT_EQ(reset, std::string(reset.size(), 'R'));
}

TEST_F(WinInetFetch, FailuresGiveTheEmptyText) {
  RemoteTextFetcher fetcher;
  // Nothing is sent, and no client is made, for an address that does not parse.
  for (const char* address : {"", "site.test/eyy/11.txt", "ftp://127.0.0.1/x", "http://"}) {
    SCOPED_TRACE(address);
    EXPECT_EQ(fetcher.FetchRemoteText(address), "");
  }
  EXPECT_FALSE(fetcher.HasSharedClient());

  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetcher.FetchRemoteText(refused_ + "/eyy/11.txt"), "");
  EXPECT_LT(std::chrono::steady_clock::now() - started, 10s) << "a refused connection fails at once";
  EXPECT_TRUE(fetcher.HasSharedClient());

  // The test server's certificate is its own: the TLS handshake must fail, never be waved through.
  ASSERT_FALSE(tls_site_.empty());
  EXPECT_EQ(fetcher.FetchRemoteText(tls_site_ + "/gbk.txt"), "");
  // The same client goes on working after failures.
  EXPECT_EQ(fetcher.FetchRemoteText(site_ + "/gbk.txt"), "\xd3\xb0\xca\xd3");
}

TEST_F(WinInetFetch, ASilentServerEndsTheFetchAtTheReceiveTimeout) {
  HttpClientOptions options;
  options.receive_timeout = 1500ms;
  RemoteTextFetcher fetcher(options);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetcher.FetchRemoteText(site_ + "/silent.txt"), "");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 30s);
}

// Every read ends by its limits, whatever the server does: WinINet's wait without data after
// any kind of answer, and the read's time limit (waits cut to the time left, and to nothing once
// it is up) for a server that keeps sending a little.
TEST_F(WinInetFetch, EveryKindOfAnswerEndsWithinTheLimits) {
  constexpr auto kReceiveTimeout = 1000ms;
  constexpr auto kReadTimeout = 3000ms;
  struct Case {
    const char* path;
    std::chrono::milliseconds ends_after;
  };
  const Case cases[] = {
      {"/continue", kReceiveTimeout},
      {"/redirect-silence", kReceiveTimeout},
      {"/unauthorized-silence", kReceiveTimeout},
      {"/proxy-auth-silence", kReceiveTimeout},
      {"/drip", kReadTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    HttpClientOptions options;
    options.receive_timeout = kReceiveTimeout;
    options.read_timeout = kReadTimeout;
    RemoteTextFetcher fetcher(options);
    const auto started = std::chrono::steady_clock::now();
    const std::string text = fetcher.FetchRemoteText(site_ + c.path);
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("%s: %zu bytes in %lld ms\n", c.path, text.size(), static_cast<long long>(took.count()));
    EXPECT_LT(took, c.ends_after + 5s);
    if (std::string(c.path) == "/drip") {
      EXPECT_GE(took, kReadTimeout - 100ms);
      EXPECT_EQ(text, std::string(text.size(), 'd'));
      EXPECT_LT(text.size(), 1000u);
    }
  }
}

// A wait inside WinINet whose own time-out is longer (here the wait for the answer's head) ends
// at the read's time limit all the same.
TEST_F(WinInetFetch, NoWaitOutlastsTheReadsTimeLimit) {
  HttpClientOptions options;
  options.receive_timeout = 20s;
  options.read_timeout = 1500ms;
  RemoteTextFetcher fetcher(options);
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetcher.FetchRemoteText(site_ + "/silent.txt"), "");
  const auto took = std::chrono::steady_clock::now() - started;
  EXPECT_GE(took, 1400ms);
  EXPECT_LT(took, 10s);
}

// WinINet follows redirects itself and parses their targets with its own parser: a raw space
// never reaches the wire (it is sent encoded, as a target it can parse).
TEST_F(WinInetFetch, RedirectsGoOnlyWhereTheClientCanParse) {
  RemoteTextFetcher fetcher;
  EXPECT_EQ(fetcher.FetchRemoteText(site_ + "/fine-redirect"), "\xd3\xb0\xca\xd3");
  const std::string spaced = fetcher.FetchRemoteText(site_ + "/space-redirect");
  std::printf("a redirect to a target with a raw space gave %zu bytes\n", spaced.size());
  const std::string log = Env("TAVREL_TEST_SITE_LOG");
  ASSERT_FALSE(log.empty());
  std::FILE* file = std::fopen(log.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  std::string requests;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;) requests.append(buffer, got);
  std::fclose(file);
  EXPECT_EQ(requests.find("GET /gbk.txt?a b"), std::string::npos);
}

// The diagnostic channel on Windows: the program's own fetch in a process of its own, whose
// stderr (a file here) gets one line per read with TAVREL_DEBUG=1, and nothing without it.
std::string RunProbe(const std::string& debug_value, const std::string& arguments) {
  char module[MAX_PATH] = {};
  GetModuleFileNameA(nullptr, module, sizeof module);
  std::string probe = module;
  probe = probe.substr(0, probe.find_last_of("\\/") + 1) + "tavrel_win32_fetch_probe.exe";
  _putenv_s("TAVREL_DEBUG", debug_value.c_str());
  const std::string command = "\"\"" + probe + "\" " + arguments + " 2>&1 >NUL\"";
  std::string output;
  if (std::FILE* pipe = _popen(command.c_str(), "rb")) {
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, got);
    _pclose(pipe);
  }
  _putenv_s("TAVREL_DEBUG", "");
  return output;
}

TEST_F(WinInetFetch, WritesOneDiagnosticLinePerReadOnlyWhenAskedTo) {
  const std::string host = site_.substr(std::string("http://").size());
  const std::string arguments = "--receive-ms 1000 --read-ms 1500 http://user:hunter2@" + host + "/gbk.txt " + site_ +
                                "/silent.txt " + site_ + "/drip " + refused_ + "/x";
  const std::string lines = RunProbe("1", arguments);
  SCOPED_TRACE(lines);
  EXPECT_NE(lines.find("tavrel: read http://user:***@" + host + "/gbk.txt: 4 bytes in "), std::string::npos);
  EXPECT_NE(lines.find(", status \"HTTP/1.0 200 OK\"\n"), std::string::npos);
  EXPECT_NE(lines.find("tavrel: read " + site_ + "/silent.txt: failed (time-out: no data for 1000 ms) after "),
            std::string::npos);
  EXPECT_NE(lines.find("tavrel: read " + site_ + "/drip: failed (time-out: the read took its limit of 1500 ms), "),
            std::string::npos);
  EXPECT_NE(lines.find("tavrel: read " + refused_ + "/x: failed (could not connect: refused or unreachable) after "),
            std::string::npos);
  EXPECT_EQ(lines.find("hunter2"), std::string::npos);
  EXPECT_EQ(RunProbe("", arguments), "");
}

}  // namespace
}  // namespace tavrel

namespace tavrel {
namespace {

// How long the program's default time-outs hold the window on a silent server (about a
// minute; Wine's WinINet alone would wait for ever). Too long for the suite: run it with
// --gtest_also_run_disabled_tests to measure.
TEST_F(WinInetFetch, DISABLED_ASilentServerEndsTheFetchAtTheDefaultTimeout) {
  RemoteTextFetcher fetcher;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(fetcher.FetchRemoteText(site_ + "/silent.txt"), "");
  const auto took = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  EXPECT_LT(took, 120s);
  std::printf("a silent server held the fetch for %lld s\n", static_cast<long long>(took.count()));
}

}  // namespace
}  // namespace tavrel
