// Loads that end without a page and without a failure from the engine: a port the engine
// refuses, a server that takes the connection and never answers the TLS handshake, and one
// that takes the request and never answers it. The main browser of the real program shows our
// error page for each, naming the address and the reason, with the link to try again; a site
// that is merely slow, step after step, still gets its page.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "engine/pages/load_watchdog_gtk.h"
#include "engine/pages/page_load_gtk.h"
#include "engine_fixture.h"
#include "gtk/engine_signals_gtk.h"
#include "main_browser_fixture.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::PumpUntil;
using enginetest::RunScript;
using enginetest::TitleOf;
using guitest::kErrorPageTitle;
using testsupport::Answer;
using testsupport::SiteServer;

// A loopback server that accepts every connection and never sends or reads a byte, until it
// goes. An https client waits in its TLS handshake, an http client for its answer.
class SilentServer {
 public:
  SilentServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(listen_fd_, 16) != 0 || getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        pipe2(wake_, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "the silent server could not start";
      return;
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { Accept(); });
  }
  ~SilentServer() {
    if (wake_[1] >= 0) (void)!write(wake_[1], "x", 1);
    if (acceptor_.joinable()) acceptor_.join();
    for (const int fd : accepted_) close(fd);
    for (const int fd : {listen_fd_, wake_[0], wake_[1]}) {
      if (fd >= 0) close(fd);
    }
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::uint16_t port() const { return port_; }
  std::size_t connections() const { return count_.load(); }

 private:
  void Accept() {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    while (poll(fds, 2, -1) >= 0 && (fds[1].revents & POLLIN) == 0) {
      if ((fds[0].revents & POLLIN) == 0) continue;
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      accepted_.push_back(fd);
      ++count_;
    }
  }

  int listen_fd_ = -1;
  int wake_[2] = {-1, -1};
  std::uint16_t port_ = 0;
  std::vector<int> accepted_;  // only the acceptor thread touches it until it has been joined
  std::atomic<std::size_t> count_{0};
  std::thread acceptor_;
};

struct NoPageCase {
  const char* name;
  // Starts what the address needs and gives the address; `held` keeps it alive.
  std::function<std::string(std::shared_ptr<void>& held)> start;
  const char* reason;  // a part of the reason the page must give
  std::chrono::seconds within;
};

// Names the case in test listings instead of its bytes.
void PrintTo(const NoPageCase& c, std::ostream* out) { *out << c.name; }

std::string SilentTls(std::shared_ptr<void>& held) {
  auto server = std::make_shared<SilentServer>();
  held = server;
  return "https://127.0.0.1:" + std::to_string(server->port()) + "/film.html";
}

std::string SilentHttp(std::shared_ptr<void>& held) {
  auto server = std::make_shared<SiteServer>();
  Answer never;
  never.silent = true;
  server->SetAnswer("/film.html", never);
  held = server;
  return server->BaseUrl() + "/film.html";
}

const NoPageCase kNoPageCases[] = {
    // Port 1 is one of the ports browsers refuse; the engine makes an empty page of it.
    {"ARefusedPort", [](std::shared_ptr<void>&) { return std::string("http://127.0.0.1:1/film.html"); }, "端口", 15s},
    // The engine ends the load after about 10 s when the load took over the connection that the
    // engine opened ahead of it, with a cancellation, tried once more; when the load opened a
    // connection of its own, the handshake waits until the watchdog's minute is up. The same
    // words either way, within the minute.
    {"AServerThatNeverAnswersTheTlsHandshake", SilentTls, "服务器没有响应",
     std::chrono::duration_cast<std::chrono::seconds>(kPageAnswerLimit) + 20s},
    {"AServerThatNeverAnswersTheRequest", SilentHttp, "服务器没有响应",
     std::chrono::duration_cast<std::chrono::seconds>(kPageAnswerLimit) + 20s},
};

class MainBrowserNoPage : public guitest::MainBrowserTest, public ::testing::WithParamInterface<NoPageCase> {};

TEST_P(MainBrowserNoPage, ShowsOurPageWithTheAddressTheReasonAndTheLink) {
  const NoPageCase& c = GetParam();
  std::shared_ptr<void> held;
  const std::string address = c.start(held);
  // The home page first, so a blank view cannot pass for the error page's predecessor.
  ASSERT_TRUE(PumpUntil([&] { return !webkit_web_view_is_loading(view_); }, 20s));
  const auto started = std::chrono::steady_clock::now();
  running_->window().SetBrowserUrl(address);
  const bool shown = PumpUntil([&] { return TitleOf(view_) == kErrorPageTitle; }, c.within);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const char* uri = webkit_web_view_get_uri(view_);
  ASSERT_TRUE(shown) << "after " << seconds << " s the view shows \"" << TitleOf(view_) << "\" at " << (uri ? uri : "");
  EXPECT_EQ(uri, address) << "the view still names the address that failed";
  const std::string reason = RunScript(view_, "document.getElementById('reason').textContent").value_or("<no answer>");
  EXPECT_NE(reason.find(address), std::string::npos) << reason;
  EXPECT_NE(reason.find(c.reason), std::string::npos) << reason;
  EXPECT_EQ(RunScript(view_, "document.getElementById('reload').href"), address);
  // Our page stays: nothing replaces it with white once it is there.
  enginetest::PumpFor(1500ms);
  EXPECT_EQ(TitleOf(view_), kErrorPageTitle);
  EXPECT_FALSE(running_->window().closed());
}

INSTANTIATE_TEST_SUITE_P(Loads, MainBrowserNoPage, ::testing::ValuesIn(kNoPageCases),
                         [](const ::testing::TestParamInfo<NoPageCase>& param) {
                           return std::string(param.param.name);
                         });

// With the wait shortened to 2 s: every step of this site takes 1.2 s (three redirects, then
// the page's first piece), and the rest of the page comes in pieces over 4 s, more than 8 s in
// all, and the page shows; a step slower than the wait gets our page. (The engine shows a page
// once its first 512 bytes are in, hence the size of a piece.)
TEST(LoadWatchdog, ASiteThatAnswersEachStepInTimeGetsItsPageHoweverLongItTakesInAll) {
  SiteServer server;
  const char* hops[][2] = {{"/", "/a"}, {"/a", "/b"}, {"/b", "/page"}, {"/late", "/page"}};
  for (const auto& hop : hops) {
    Answer redirect = Answer::Redirect(hop[1]);
    redirect.delay = std::string(hop[0]) == "/late" ? 2500ms : 1200ms;
    server.SetAnswer(hop[0], redirect);
  }
  Answer page = Answer::Text("<title>slow</title>" + std::string(3000, ' ') + "<p id=end>end</p>");
  page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  page.delay = 1200ms;
  page.piece_size = 600;
  page.piece_interval = 800ms;
  server.SetAnswer("/page", page);

  enginetest::EngineWindow window;
  PageLoadGtk::Of(window.view())->SetAnswerLimit(2s);
  webkit_web_view_load_uri(window.view(), (server.BaseUrl() + "/").c_str());
  bool error_page_seen = false;
  EXPECT_TRUE(PumpUntil(
      [&] {
        error_page_seen = error_page_seen || TitleOf(window.view()) == kErrorPageTitle;
        return !webkit_web_view_is_loading(window.view());
      },
      30s));
  EXPECT_FALSE(error_page_seen);
  EXPECT_EQ(TitleOf(window.view()), "slow");
  EXPECT_EQ(RunScript(window.view(), "document.getElementById('end').textContent"), "end");

  const std::string late = server.BaseUrl() + "/late";
  webkit_web_view_load_uri(window.view(), late.c_str());
  ASSERT_TRUE(enginetest::WaitForTitle(window.view(), kErrorPageTitle));
  EXPECT_NE(
      RunScript(window.view(), "document.getElementById('reason').textContent").value_or("").find("服务器没有响应"),
      std::string::npos);
  EXPECT_EQ(webkit_web_view_get_uri(window.view()), late);
}

// The wait counts from the request, not from the engine's own try again: with the wait at 14 s,
// a server that never answers the handshake gets our page at 14 s, whether the engine gave up on
// the first connection after about 10 s (and the address was loaded again) or not at all.
TEST(LoadWatchdog, TheWaitRunsOnAcrossTheEnginesTryAgain) {
  SilentServer server;
  enginetest::EngineWindow window;
  constexpr auto kWait = 14s;
  PageLoadGtk::Of(window.view())->SetAnswerLimit(kWait);
  const std::string address = "https://127.0.0.1:" + std::to_string(server.port()) + "/film.html";
  const auto started = std::chrono::steady_clock::now();
  webkit_web_view_load_uri(window.view(), address.c_str());
  ASSERT_TRUE(PumpUntil([&] { return TitleOf(window.view()) == kErrorPageTitle; }, 40s));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, kWait);
  // The engine's second try would end at about 20 s.
  EXPECT_LT(waited, kWait + 4s) << std::chrono::duration<double>(waited).count() << " s";
  EXPECT_NE(
      RunScript(window.view(), "document.getElementById('reason').textContent").value_or("").find("服务器没有响应"),
      std::string::npos);
  EXPECT_EQ(webkit_web_view_get_uri(window.view()), address);
}

// The engine's network process ends while a server keeps the request unanswered: the load
// fails inside the engine, the address is loaded again, and the watchdog, which hears of the
// failure only after it was decided to load the address again, keeps counting from the user's
// request: our page comes when the wait of the first request is up, not a whole wait after the
// engine's fault.
TEST(LoadWatchdog, TheWaitRunsOnAcrossAnEndedNetworkProcess) {
  SiteServer server;
  Answer never;
  never.silent = true;
  server.SetAnswer("/film.html", never);
  enginetest::EngineWindow window;
  constexpr auto kWait = 8s;
  constexpr auto kEndAfter = 4s;
  PageLoadGtk::Of(window.view())->SetAnswerLimit(kWait);
  const std::string address = server.BaseUrl() + "/film.html";
  const auto started = std::chrono::steady_clock::now();
  webkit_web_view_load_uri(window.view(), address.c_str());
  ASSERT_TRUE(PumpUntil([&] { return server.RequestCount() >= 1; }, 20s));
  enginetest::PumpFor(
      std::chrono::duration_cast<std::chrono::milliseconds>(kEndAfter - (std::chrono::steady_clock::now() - started)));
  ASSERT_GE(enginetest::KillEngineProcesses("WebKitNetworkProcess"), 1U);
  ASSERT_TRUE(PumpUntil([&] { return TitleOf(window.view()) == kErrorPageTitle; }, 40s));
  const auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_GE(waited, kWait);
  // A wait started afresh by the second request would end at kWait + kEndAfter.
  EXPECT_LT(waited, kWait + kEndAfter / 2) << std::chrono::duration<double>(waited).count() << " s";
  EXPECT_GE(server.RequestCount(), 2U) << "the engine's fault was tried again";
  EXPECT_EQ(webkit_web_view_get_uri(window.view()), address);
}

// A site that asks who the user is has answered: however long the user takes over the
// engine's question (here longer than the shortened wait), the load is not cut off, and the
// page comes once the user has answered.
TEST(LoadWatchdog, ASiteAskingWhoTheUserIsWaitsForTheUser) {
  SiteServer server;
  server.SetHandler("/members.html", [](const testsupport::RecordedRequest& request) {
    if (request.Header("Authorization")) {
      Answer page = Answer::Text("<title>members</title>");
      page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
      return page;
    }
    Answer challenge = Answer::Text("", "HTTP/1.0 401 Unauthorized");
    challenge.headers = {{"WWW-Authenticate", "Basic realm=\"films\""}};
    return challenge;
  });
  enginetest::EngineWindow window;
  PageLoadGtk::Of(window.view())->SetAnswerLimit(1s);
  WebKitAuthenticationRequest* asked = nullptr;
  const SignalConnection ask = Connect(
      window.view(), engine_signals::kAuthenticate,
      [](WebKitWebView*, WebKitAuthenticationRequest* request, WebKitAuthenticationRequest** seen) -> gboolean {
        *seen = WEBKIT_AUTHENTICATION_REQUEST(g_object_ref(request));
        return TRUE;  // the user is still thinking
      },
      &asked);
  webkit_web_view_load_uri(window.view(), (server.BaseUrl() + "/members.html").c_str());
  ASSERT_TRUE(PumpUntil([&] { return asked != nullptr; }, 20s));
  enginetest::PumpFor(3s);
  EXPECT_NE(TitleOf(window.view()), kErrorPageTitle);

  WebKitCredential* credential = webkit_credential_new("user", "secret", WEBKIT_CREDENTIAL_PERSISTENCE_NONE);
  webkit_authentication_request_authenticate(asked, credential);
  webkit_credential_free(credential);
  g_object_unref(asked);
  EXPECT_TRUE(enginetest::WaitForTitle(window.view(), "members"));
}

}  // namespace
}  // namespace tavrel
