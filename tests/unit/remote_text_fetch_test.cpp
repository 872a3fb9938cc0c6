// FetchRemoteText through the real libcurl client against the loopback site server.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "remote/remote_text.h"
#include "site_server.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using testsupport::Answer;
using testsupport::ContentLength;
using testsupport::Cut;
using testsupport::Listener;
using testsupport::RecordedRequest;
using testsupport::SiteServer;
using testsupport::SiteServerOptions;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kMain = 0, kSecond = 1, kSecure = 2, kProxy = 3;

void ClearProxyEnvironment() {
  for (const char* name :
       {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
    unsetenv(name);
  }
  // The desktop's own proxy settings are another test's (tests/e2e): here the proxy resolver
  // reads the environment alone. It is picked at the first read of the process, after this.
  unsetenv("XDG_CURRENT_DESKTOP");
}

SiteServerOptions FourHosts() {
  SiteServerOptions options;
  options.listeners = {Listener{"127.0.0.1", 0, {}, false}, Listener{"127.0.0.2", 0, {}, false},
                       Listener{"127.0.0.3", 0, {}, true}, Listener{"127.0.0.4", 0, {}, false}};
  return options;
}

class FetchTest : public ::testing::Test {
 protected:
  FetchTest() : server_(FourHosts()) {}

  void SetUp() override { ClearProxyEnvironment(); }
  void TearDown() override { ClearProxyEnvironment(); }

  // Generous time-outs for everything but the tests of time-outs, so a slow machine (or a
  // sanitizer build) never fails a test by accident.
  HttpClientOptions Options(std::chrono::milliseconds receive_timeout = 5000ms) {
    HttpClientOptions options;
    options.connect_timeout = 5000ms;
    options.receive_timeout = receive_timeout;
    options.read_observer = [this](std::size_t capacity) { read_capacities_.push_back(capacity); };
    return options;
  }

  std::string Url(const std::string& target, std::size_t listener = kMain) const {
    return server_.BaseUrl(listener) + target;
  }

  std::string Fetch(const std::string& address) {
    RemoteTextFetcher fetcher(Options());
    return fetcher.FetchRemoteText(address);
  }

  SiteServer server_;
  std::vector<std::size_t> read_capacities_;
};

TEST_F(FetchTest, SendsTheRequestByteForByte) {
  server_.SetAnswer("/eyy/biaoti.txt", Answer::Text("title"));
  server_.SetAnswer("/a?x=1&y=%41", Answer::Text("query"));
  EXPECT_EQ(Fetch(Url("/eyy/biaoti.txt")), "title");
  EXPECT_EQ(Fetch(Url("/a?x=1&y=%41#fragment")), "query");

  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_.Port(kMain)) + "\r\n";
  const std::string rest = "User-Agent: Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.0)\r\nAccept: */*\r\n\r\n";
  EXPECT_EQ(requests[0].raw, "GET /eyy/biaoti.txt HTTP/1.0\r\n" + host + rest);
  EXPECT_EQ(requests[1].raw, "GET /a?x=1&y=%41 HTTP/1.0\r\n" + host + rest);
}

struct BodyCase {
  const char* name;
  Answer answer;
  std::string text;
};

Answer WithStatus(std::string body, std::string status_line,
                  std::vector<std::pair<std::string, std::string>> headers = {}) {
  Answer answer = Answer::Text(std::move(body), std::move(status_line));
  answer.headers = std::move(headers);
  return answer;
}

Answer Shaped(std::string body, auto shape) {
  Answer answer = Answer::Text(std::move(body));
  shape(answer);
  return answer;
}

const std::string kThousand = [] {
  std::string text;
  for (int i = 0; i < 100; ++i) text += "0123456789";
  return text;
}();
const std::string kErrorPage = "<html><body><h1>404 Not Found</h1></body></html>\r\n";

TEST_F(FetchTest, TurnsEveryKindOfBodyIntoText) {
  // clang-format off
  const BodyCase cases[] = {
      {"plain", Answer::Text("hello"), "hello"},
      {"zero byte inside", Answer::Text("abc\0def"s), "abc"},
      {"zero byte first", Answer::Text("\0abc"s), ""},
      {"BOM and CR LF kept", Answer::Text("\xEF\xBB\xBFtitle  \r\n"), "\xEF\xBB\xBFtitle  \r\n"},
      {"GBK bytes kept", Answer::Text("\xB0\xB4\xC5\xA5\r\n"), "\xB0\xB4\xC5\xA5\r\n"},
      {"UTF-16 with BOM", Answer::Text("\xFF\xFEt\0i\0"s), "\xFF\xFEt"},
      {"UTF-16 without BOM", Answer::Text("t\0i\0"s), "t"},
      {"empty 200", Answer::Text(""), ""},
      {"404 page", WithStatus(kErrorPage, "HTTP/1.0 404 Not Found", {{"Content-Type", "text/html"}}), kErrorPage},
      {"500 page", WithStatus("oops", "HTTP/1.1 500 Internal Server Error"), "oops"},
      {"no Content-Length", Shaped(kThousand, [](Answer& a) { a.content_length = ContentLength::Omitted; }),
       kThousand},
      {"Content-Length too small",
       Shaped(kThousand, [](Answer& a) { a.content_length = ContentLength::Given; a.given_content_length = 10; }),
       kThousand.substr(0, 10)},
      {"Content-Length too large",
       Shaped(kThousand, [](Answer& a) { a.content_length = ContentLength::Given; a.given_content_length = 5000; }),
       kThousand},
      {"closed mid-body", Shaped(kThousand, [](Answer& a) { a.cut_after = 400; }), kThousand.substr(0, 400)},
      {"reset mid-body", Shaped(kThousand, [](Answer& a) { a.cut_after = 400; a.cut = Cut::Reset; }),
       kThousand.substr(0, 400)},
      {"chunked HTTP/1.1 answer",
       Shaped("3\r\nabc\r\n4\r\ndefg\r\n0\r\n\r\n",
              [](Answer& a) {
                a.status_line = "HTTP/1.1 200 OK";
                a.headers = {{"Transfer-Encoding", "chunked"}};
                a.content_length = ContentLength::Omitted;
              }),
       "abcdefg"},
      {"in small pieces", Shaped(kThousand, [](Answer& a) { a.piece_size = 7; a.piece_interval = 1ms; }), kThousand},
  };
  // clang-format on
  for (const BodyCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetAnswer("/case", c.answer);
    EXPECT_EQ(Fetch(Url("/case")), c.text);
  }
}

struct ReadSizeCase {
  const char* name;
  ContentLength mode;
  std::string given;  // a raw header value, for ContentLength::Given as a header of our own
  std::size_t body_size;
  std::size_t chunk_size;
};

TEST_F(FetchTest, AsksEachReadForTheChunkSizeOfContentLength) {
  const ReadSizeCase cases[] = {
      {"Content-Length 100", ContentLength::Right, "", 100, 101},
      {"Content-Length 200000", ContentLength::Right, "", 200000, 102400},
      {"no Content-Length", ContentLength::Omitted, "", 50000, 10240},
      // 31 characters fit the 32-byte buffer with the terminating zero; 32 do not.
      {"31 characters", ContentLength::Given, std::string(28, '0') + "100", 100, 101},
      {"32 characters", ContentLength::Given, std::string(29, '0') + "100", 100, 10240},
  };
  for (const ReadSizeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer = Answer::Text(std::string(c.body_size, 'b'));
    answer.content_length = c.mode;
    if (c.mode == ContentLength::Given) {
      answer.content_length = ContentLength::Omitted;
      answer.headers = {{"Content-Length", c.given}};
    }
    server_.SetAnswer("/sized", answer);
    read_capacities_.clear();
    EXPECT_EQ(Fetch(Url("/sized")).size(), c.body_size);
    ASSERT_FALSE(read_capacities_.empty());
    for (std::size_t capacity : read_capacities_) EXPECT_EQ(capacity, c.chunk_size);
  }
}

TEST_F(FetchTest, RequestsThePathAsCanonicalised) {
  server_.SetAnswer("/eyy/11.txt", Answer::Text("caption"));
  EXPECT_EQ(Fetch(Url("/eyy/11.txt#section")), "caption");
  EXPECT_EQ(Fetch(Url("/a/b/../../eyy/./11.txt")), "caption");
  EXPECT_EQ(Fetch(Url("/../eyy/11.txt")), "caption");
  for (const RecordedRequest& request : server_.Requests()) EXPECT_EQ(request.target, "/eyy/11.txt");
  // The named port is the one connected to: a second host on another port is not asked.
  EXPECT_EQ(server_.Requests().size(), 3u);
}

TEST_F(FetchTest, AddressesThatDoNotParseSendNothingAndMakeNoClient) {
  const std::string port = std::to_string(server_.Port(kMain));
  const std::string addresses[] = {
      "",
      "127.0.0.1:" + port + "/eyy/11.txt",
      "//127.0.0.1:" + port + "/eyy/11.txt",
      "ftp://127.0.0.1:" + port + "/eyy/11.txt",
      "file:///etc/hostname",
      "javascript:alert(1)",
      "http://" + std::string(300, 'h') + "/",
      "http://127.0.0.1:" + port + "/" + std::string(3000, 'p'),
      "http://" + std::string(200, 'u') + ":pw@127.0.0.1:" + port + "/",
  };
  RemoteTextFetcher fetcher(Options());
  for (const std::string& address : addresses) {
    SCOPED_TRACE(address.substr(0, 60));
    EXPECT_EQ(fetcher.FetchRemoteText(address), "");
    EXPECT_FALSE(fetcher.HasSharedClient());
  }
  EXPECT_EQ(server_.ConnectionCount(), 0u);
}

TEST_F(FetchTest, TwoFetchesShareOneClientAndEachMakesItsOwnConnection) {
  server_.SetAnswer("/eyy/11.txt", Answer::Text("one"));
  server_.SetAnswer("/eyy/22.txt", Answer::Text("two"));
  RemoteTextFetcher fetcher(Options());
  EXPECT_FALSE(fetcher.HasSharedClient());
  EXPECT_EQ(fetcher.FetchRemoteText(""), "");
  EXPECT_FALSE(fetcher.HasSharedClient());
  EXPECT_EQ(fetcher.FetchRemoteText(Url("/eyy/11.txt")), "one");
  EXPECT_TRUE(fetcher.HasSharedClient());
  EXPECT_EQ(fetcher.FetchRemoteText(Url("/eyy/22.txt")), "two");
  EXPECT_TRUE(fetcher.HasSharedClient());
  EXPECT_EQ(server_.ConnectionCount(), 2u);
  ASSERT_EQ(server_.Requests().size(), 2u);
  // The second request began only after the first answer had ended.
  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_TRUE(requests[0].answered.has_value());
  EXPECT_GE(requests[1].arrival, *requests[0].answered);
}

TEST_F(FetchTest, FollowsRedirectsWithinLimits) {
  server_.SetAnswer("/eyy/wangzhi1.txt", Answer::Text("http://example.invalid/page\r\n"));
  server_.SetAnswer("/relative", Answer::Redirect("/eyy/wangzhi1.txt", 302));
  server_.SetAnswer("/other-host", Answer::Redirect(Url("/eyy/wangzhi1.txt", kSecond), 301));
  server_.SetAnswer("/seven", Answer::Redirect(Url("/eyy/wangzhi1.txt"), 307));
  server_.SetAnswer("/loop", Answer::Redirect("/loop"));
  server_.SetAnswer("/to-ftp", Answer::Redirect("ftp://127.0.0.1/x"));
  server_.SetAnswer("/to-file", Answer::Redirect("file:///etc/hostname"));

  EXPECT_EQ(Fetch(Url("/relative")), "http://example.invalid/page\r\n");
  EXPECT_EQ(Fetch(Url("/other-host")), "http://example.invalid/page\r\n");
  EXPECT_EQ(Fetch(Url("/seven")), "http://example.invalid/page\r\n");
  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[3].local_host, "127.0.0.2");
  for (const RecordedRequest& request : requests) {
    EXPECT_EQ(request.version, "HTTP/1.0");
    EXPECT_EQ(request.Header("User-Agent"), kUserAgent);
    EXPECT_FALSE(request.Header("Referer").has_value());
  }

  server_.ClearRequests();
  EXPECT_EQ(Fetch(Url("/loop")), "");
  EXPECT_EQ(server_.RequestCount(), 11u);  // the first request and ten redirects
  EXPECT_EQ(Fetch(Url("/to-ftp")), "");
  EXPECT_EQ(Fetch(Url("/to-file")), "");
}

TEST_F(FetchTest, AnswersAnAuthenticationChallengeAndKeepsTheCredentialsAtHome) {
  // "user:secret" in Base64.
  const std::string kCredentials = "Basic dXNlcjpzZWNyZXQ=";
  auto challenge = [](const std::string& granted, const std::string& credentials) {
    return [granted, credentials](const RecordedRequest& request) {
      if (request.Header("Authorization") == credentials) return Answer::Text(granted);
      Answer answer = Answer::Text("denied", "HTTP/1.0 401 Unauthorized");
      answer.headers = {{"WWW-Authenticate", "Basic realm=\"site\""}};
      return answer;
    };
  };
  server_.SetHandler("/secret", challenge("granted", kCredentials));
  server_.SetHandler("/secret-then-away", [&](const RecordedRequest& request) {
    if (request.Header("Authorization") == kCredentials) return Answer::Redirect(Url("/landing", kSecond));
    return challenge("", kCredentials)(request);
  });
  server_.SetHandler("/landing", challenge("landed", kCredentials), "127.0.0.2");
  server_.SetAnswer("/away", Answer::Redirect(Url("/landing", kSecond)));

  const std::string port = std::to_string(server_.Port(kMain));
  EXPECT_EQ(Fetch("http://user:secret@127.0.0.1:" + port + "/secret"), "granted");
  EXPECT_EQ(Fetch("http://user:wrong@127.0.0.1:" + port + "/secret"), "denied");
  EXPECT_EQ(Fetch("http://127.0.0.1:" + port + "/secret"), "denied");
  // Another host challenges after a redirect: it gets no credentials, and its refusal is the text.
  EXPECT_EQ(Fetch("http://user:secret@127.0.0.1:" + port + "/away"), "denied");
  EXPECT_EQ(Fetch("http://user:secret@127.0.0.1:" + port + "/secret-then-away"), "denied");

  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_GE(requests.size(), 2u);
  // The credentials are offered only after the challenge.
  EXPECT_FALSE(requests[0].Header("Authorization").has_value());
  EXPECT_EQ(requests[1].Header("Authorization"), kCredentials);
  std::size_t on_second_host = 0;
  for (const RecordedRequest& request : requests) {
    if (request.local_host != "127.0.0.2") continue;
    ++on_second_host;
    EXPECT_FALSE(request.Header("Authorization").has_value()) << request.raw;
  }
  EXPECT_GE(on_second_host, 2u);
}

TEST_F(FetchTest, RefusesAnUntrustedCertificate) {
  server_.SetAnswer("/eyy/11.txt", Answer::Text("secret caption"));
  EXPECT_EQ(Fetch(Url("/eyy/11.txt", kSecure)), "");
  EXPECT_GE(server_.ConnectionCount(), 1u);
  EXPECT_EQ(server_.RequestCount(), 0u);

  // The same server is fine for a client that trusts its certificate.
  HttpClientOptions trusting = Options();
  trusting.trusted_test_certificate_pem = server_.CertificatePem();
  RemoteTextFetcher trusting_fetcher(trusting);
  EXPECT_EQ(trusting_fetcher.FetchRemoteText(Url("/eyy/11.txt", kSecure)), "secret caption");
}

TEST_F(FetchTest, StaysOnHttpsOnceThere) {
  HttpClientOptions options = Options();
  options.trusted_test_certificate_pem = server_.CertificatePem();
  RemoteTextFetcher fetcher(options);
  server_.SetAnswer("/eyy/11.txt", Answer::Text("caption"));
  server_.SetAnswer("/down", Answer::Redirect(Url("/eyy/11.txt", kMain)), "127.0.0.3");
  server_.SetAnswer("/across", Answer::Redirect("/eyy/11.txt"), "127.0.0.3");
  server_.SetAnswer("/up", Answer::Redirect(Url("/down", kSecure)), "127.0.0.1");
  server_.SetAnswer("/up-and-stay", Answer::Redirect(Url("/across", kSecure)), "127.0.0.1");
  // curl itself would follow this one, mending the space, though no check could parse it.
  server_.SetAnswer("/down-with-space", Answer::Redirect(Url("/eyy/11.txt?a b", kMain)), "127.0.0.3");
  server_.SetAnswer("/up-then-down-with-space", Answer::Redirect(Url("/down-with-space", kSecure)), "127.0.0.1");

  EXPECT_EQ(fetcher.FetchRemoteText(Url("/eyy/11.txt", kSecure)), "caption");
  EXPECT_EQ(fetcher.FetchRemoteText(Url("/across", kSecure)), "caption");
  EXPECT_EQ(fetcher.FetchRemoteText(Url("/up-and-stay", kMain)), "caption");
  server_.ClearRequests();
  EXPECT_EQ(fetcher.FetchRemoteText(Url("/down", kSecure)), "");
  EXPECT_EQ(fetcher.FetchRemoteText(Url("/up", kMain)), "");
  EXPECT_EQ(fetcher.FetchRemoteText(Url("/down-with-space", kSecure)), "");
  EXPECT_EQ(fetcher.FetchRemoteText(Url("/up-then-down-with-space", kMain)), "");
  for (const RecordedRequest& request : server_.Requests()) {
    EXPECT_EQ(request.target.find("/eyy/11.txt"), std::string::npos) << request.target;
  }
}

TEST_F(FetchTest, RefusesARedirectItCannotParse) {
  server_.SetAnswer("/eyy/11.txt?a%20b", Answer::Text("caption"));
  server_.SetAnswer("/space", Answer::Redirect("/eyy/11.txt?a b"));
  server_.SetAnswer("/absolute-space", Answer::Redirect(Url("/eyy/11.txt?a b")));
  server_.SetAnswer("/control", Answer::Redirect("/eyy/11.txt?a\x01b"));
  server_.SetAnswer("/fine", Answer::Redirect("/eyy/11.txt?a%20b"));
  server_.SetAnswer("/trailing-blanks", Answer::Redirect("/eyy/11.txt?a%20b \t"));
  EXPECT_EQ(Fetch(Url("/trailing-blanks")), "caption");
  server_.ClearRequests();
  EXPECT_EQ(Fetch(Url("/space")), "");
  EXPECT_EQ(Fetch(Url("/absolute-space")), "");
  EXPECT_EQ(Fetch(Url("/control")), "");
  EXPECT_EQ(Fetch(Url("/fine")), "caption");
  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 5u);
  EXPECT_EQ(requests[4].target, "/eyy/11.txt?a%20b");
}

// The environment's proxy, as the system's proxy resolver reads it for the engine too: the
// proxy with the credentials written in its address, its exceptions, and direct without it.
TEST_F(FetchTest, TakesTheProxyFromTheEnvironment) {
  const std::string direct = Url("/eyy/11.txt");
  server_.SetAnswer("/eyy/11.txt", Answer::Text("direct"));
  server_.SetAnswer(direct, Answer::Text("through the proxy"), "127.0.0.4");
  const std::string proxy = server_.BaseUrl(kProxy);

  EXPECT_EQ(Fetch(direct), "direct");
  setenv("http_proxy", proxy.c_str(), 1);
  EXPECT_EQ(Fetch(direct), "through the proxy");
  setenv("http_proxy", ("http://proxy%20user:p%40ss@" + proxy.substr(7)).c_str(), 1);
  EXPECT_EQ(Fetch(direct), "through the proxy");
  setenv("no_proxy", "127.0.0.1", 1);
  EXPECT_EQ(Fetch(direct), "direct");

  std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].local_host, "127.0.0.1");
  EXPECT_EQ(requests[1].local_host, "127.0.0.4");
  EXPECT_EQ(requests[1].target, direct);
  EXPECT_EQ(requests[1].Header("User-Agent"), kUserAgent);
  EXPECT_FALSE(requests[1].Header("Proxy-Authorization").has_value());
  EXPECT_EQ(requests[2].local_host, "127.0.0.4");
  // base64 of "proxy user:p@ss"
  EXPECT_EQ(requests[2].Header("Proxy-Authorization"), "Basic cHJveHkgdXNlcjpwQHNz");
  EXPECT_EQ(requests[3].local_host, "127.0.0.1");
}

// Each address of a read is asked about, redirect targets too: a redirect from a host reached
// directly to one behind the proxy goes through the proxy, and back again goes direct.
TEST_F(FetchTest, EachRedirectGoesTheWayTheResolverNamesForItsTarget) {
  const std::string second = server_.BaseUrl(kSecond);
  server_.SetAnswer("/eyy/11.txt", Answer::Text("direct"));
  server_.SetAnswer("/to-second", Answer::Redirect(second + "/eyy/22.txt"));
  server_.SetAnswer(second + "/eyy/22.txt", Answer::Text("through the proxy"), "127.0.0.4");
  server_.SetAnswer(second + "/to-main", Answer::Redirect(Url("/eyy/11.txt")), "127.0.0.4");
  server_.SetAnswer(second + "/to-second-again", Answer::Redirect(second + "/eyy/22.txt"), "127.0.0.4");
  setenv("http_proxy", server_.BaseUrl(kProxy).c_str(), 1);
  setenv("no_proxy", "127.0.0.1", 1);

  struct Case {
    std::string address;
    std::string text;
    std::vector<std::string> hops;  // listener and target of each request
  };
  // clang-format off
  const Case cases[] = {
      {Url("/to-second"), "through the proxy", {"127.0.0.1 /to-second", "127.0.0.4 " + second + "/eyy/22.txt"}},
      {second + "/to-main", "direct", {"127.0.0.4 " + second + "/to-main", "127.0.0.1 /eyy/11.txt"}},
      {second + "/to-second-again", "through the proxy",
       {"127.0.0.4 " + second + "/to-second-again", "127.0.0.4 " + second + "/eyy/22.txt"}},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    server_.ClearRequests();
    EXPECT_EQ(Fetch(c.address), c.text);
    std::vector<std::string> hops;
    for (const RecordedRequest& request : server_.Requests()) hops.push_back(request.local_host + " " + request.target);
    EXPECT_EQ(hops, c.hops);
  }
}

// A read that changes its way at a redirect keeps the redirect limit and the user name and
// password rules of any other read.
TEST_F(FetchTest, RedirectsAcrossWaysKeepTheirLimitAndCredentialRules) {
  const std::string second = server_.BaseUrl(kSecond);
  setenv("http_proxy", server_.BaseUrl(kProxy).c_str(), 1);
  setenv("no_proxy", "127.0.0.1", 1);
  // Back and forth between the two ways, one hop more than the limit allows.
  for (int i = 0; i <= 10; ++i) {
    const std::string next = "/bounce" + std::to_string(i + 1);
    if (i % 2 == 0) {
      server_.SetAnswer("/bounce" + std::to_string(i), Answer::Redirect(second + next));
    } else {
      server_.SetAnswer(second + "/bounce" + std::to_string(i), Answer::Redirect(Url(next)), "127.0.0.4");
    }
  }
  server_.SetAnswer(second + "/bounce11", Answer::Text("too far"), "127.0.0.4");
  EXPECT_EQ(Fetch(Url("/bounce0")), "");
  EXPECT_EQ(server_.Requests().size(), 11u);

  server_.ClearRequests();
  server_.SetAnswer("/secret", Answer::Redirect(second + "/elsewhere"));
  server_.SetAnswer(second + "/elsewhere", Answer::Text("elsewhere"), "127.0.0.4");
  const std::string port = std::to_string(server_.Port(kMain));
  EXPECT_EQ(Fetch("http://user:hunter2@127.0.0.1:" + port + "/secret"), "elsewhere");
  const std::vector<RecordedRequest> requests = server_.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_FALSE(requests[1].Header("Authorization").has_value()) << "the password went to another host";
}

TEST_F(FetchTest, KeepsNoMoreThanTheCapOfAnEndlessBody) {
  Answer endless = Answer::Text("start");
  endless.content_length = ContentLength::Omitted;
  endless.endless = true;
  server_.SetAnswer("/endless", endless);
  std::string text = Fetch(Url("/endless"));
  ASSERT_EQ(text.size(), kMaxBodyBytes);
  EXPECT_EQ(text.substr(0, 6), "startx");
  EXPECT_EQ(text.find_first_not_of('x', 5), std::string::npos);
}

class TimeoutTest : public FetchTest {
 protected:
  static constexpr auto kReceiveTimeout = 300ms;

  // The text, and how long the fetch took.
  std::pair<std::string, std::chrono::milliseconds> TimedFetch(const std::string& address) {
    RemoteTextFetcher fetcher(Options(kReceiveTimeout));
    auto start = Clock::now();
    std::string text = fetcher.FetchRemoteText(address);
    return {text, std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start)};
  }
};

TEST_F(TimeoutTest, ARefusedConnectionFailsAtOnce) {
  // A port that was just free: bound, then closed without listening.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t size = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size);
  close(fd);
  auto [text, elapsed] = TimedFetch("http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/eyy/11.txt");
  EXPECT_EQ(text, "");
  EXPECT_LT(elapsed, 2000ms);
}

struct StallCase {
  const char* name;
  Answer answer;
  std::string text;
  bool ends_by_timeout;
};

TEST_F(TimeoutTest, AServerThatFallsSilentEndsTheFetchAfterTheReceiveTimeout) {
  Answer silent;
  silent.silent = true;
  Answer stalls_before_body = Answer::Text("late body");
  stalls_before_body.stall_after = 0;
  stalls_before_body.stall_for = 10s;
  Answer stalls_mid_body = Answer::Text("early and late");
  stalls_mid_body.stall_after = 5;
  stalls_mid_body.stall_for = 10s;
  Answer trickles = Answer::Text("a trickle of bytes, each piece well within the time-out");
  trickles.piece_size = 10;
  trickles.piece_interval = 100ms;
  Answer late_but_in_time = Answer::Text("just in time");
  late_but_in_time.delay = 150ms;

  const StallCase cases[] = {
      {"accepted, never answered", silent, "", true},
      {"headers, then silence", stalls_before_body, "", true},
      {"part of the body, then silence", stalls_mid_body, "early", true},
      {"a slow trickle", trickles, trickles.body, false},
      {"a late answer", late_but_in_time, "just in time", false},
  };
  for (const StallCase& c : cases) {
    SCOPED_TRACE(c.name);
    server_.SetAnswer("/stall", c.answer);
    auto [text, elapsed] = TimedFetch(Url("/stall"));
    EXPECT_EQ(text, c.text);
    if (c.ends_by_timeout) {
      EXPECT_GE(elapsed, kReceiveTimeout - 20ms);
      EXPECT_LT(elapsed, 3000ms);
    }
  }
}

// Every read ends by its limits, whatever the server does: after any kind of answer the wait
// without data stays bounded, and a server that keeps sending a little is cut at the read's
// time limit. What arrived by then is the text.
TEST_F(TimeoutTest, EveryKindOfAnswerEndsWithinTheLimits) {
  constexpr auto kReadTimeout = 1500ms;
  struct Case {
    const char* fault;
    bool with_credentials;
    std::string text;  // nullopt-like: "*" for "some of the drip"
    std::chrono::milliseconds at_least;
  };
  const Case cases[] = {
      {"continue-then-silence", false, "", kReceiveTimeout},
      {"redirect-then-silence", false, "", kReceiveTimeout},
      {"unauthorized-then-silence", false, "Moved", kReceiveTimeout},
      {"unauthorized-then-silence", true, "", kReceiveTimeout},
      {"proxy-auth-then-silence", false, "Moved", kReceiveTimeout},
      {"drip:50", false, "*", kReadTimeout},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.fault) + (c.with_credentials ? " (with credentials)" : ""));
    server_.SetAnswer("/fault", *Answer::Fault(c.fault));
    HttpClientOptions options = Options(kReceiveTimeout);
    options.read_timeout = kReadTimeout;
    RemoteTextFetcher fetcher(options);
    std::string address = Url("/fault");
    if (c.with_credentials) address.insert(std::string("http://").size(), "user:secret@");
    const auto start = Clock::now();
    const std::string text = fetcher.FetchRemoteText(address);
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    if (c.text == "*") {
      EXPECT_GE(text.size(), 3u);
      EXPECT_LT(text.size(), 100u);
      EXPECT_EQ(text, std::string(text.size(), 'd'));
    } else {
      EXPECT_EQ(text, c.text);
    }
    EXPECT_GE(elapsed, c.at_least - 20ms);
    EXPECT_LT(elapsed, c.at_least + 3000ms);
  }
}

// The program's own figures: a minute to connect, a minute without data, two minutes a read.
TEST(HttpClientOptionsTest, DefaultsBoundEveryRead) {
  const HttpClientOptions defaults;
  EXPECT_EQ(defaults.connect_timeout, 60s);
  EXPECT_EQ(defaults.receive_timeout, 60s);
  EXPECT_EQ(defaults.read_timeout, 120s);
}

}  // namespace
}  // namespace tavrel
