// Our own error page for a page that could not be loaded: a refused connection and a
// certificate the engine does not trust, in the main browser and in a pop-up. It names the
// address and the reason, stays inside the part of the browser the window shows, and its link
// loads the address again. A site's own 404 page is shown as the site sent it, and the texts
// from outside stay text.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "base/owned.h"
#include "engine/core/popup_window_gtk.h"
#include "engine/pages/error_page_gtk.h"
#include "engine/pages/failed_load_gtk.h"
#include "engine_fixture.h"
#include "main_browser_fixture.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::RunScript;
using enginetest::TitleOf;
using enginetest::WaitForTitle;
using guitest::kErrorPageTitle;
using testsupport::Answer;
using testsupport::Listener;
using testsupport::SiteServer;
using testsupport::SiteServerOptions;

Answer Html(const std::string& body) {
  Answer answer = Answer::Text(body);
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  return answer;
}

// A loopback port that nothing listens on (it was free a moment ago).
std::uint16_t UnusedPort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::string Text(WebKitWebView* view, const std::string& id) {
  return RunScript(view, "(document.getElementById('" + id + "') || {textContent: '<none>'}).textContent")
      .value_or("<no answer>");
}

// The error page's text and link lie inside what the main window shows of the browser: the
// browser starts 21 pixels left of the window and ends beyond its right edge.
void ExpectInsideTheShownPart(WebKitWebView* view) {
  const auto box =
      RunScript(view,
                "(() => { let l = 1e9, r = -1e9;"
                "  for (const e of document.querySelectorAll('h1, p, a')) {"
                "    const b = e.getBoundingClientRect(); l = Math.min(l, b.left); r = Math.max(r, b.right); }"
                "  return Math.floor(l) + ' ' + Math.ceil(r); })()");
  ASSERT_TRUE(box);
  const int left = std::stoi(*box);
  const int right = std::stoi(box->substr(box->find(' ') + 1));
  EXPECT_GE(left, 21 + 8) << *box;
  EXPECT_LE(right, 715 - 8) << *box;
}

// A real click on the page's reload link.
void ClickReloadLink(WebKitWebView* view) {
  const auto centre =
      RunScript(view,
                "(() => { const b = document.getElementById('reload').getBoundingClientRect();"
                "  return Math.round(b.left + b.width / 2) + ' ' + Math.round(b.top + b.height / 2); })()");
  ASSERT_TRUE(centre);
  const int x = std::stoi(*centre);
  const int y = std::stoi(centre->substr(centre->find(' ') + 1));
  enginetest::ClickViewAt(view, x, y);
}

class MainBrowserErrorPage : public guitest::MainBrowserTest {};

TEST_F(MainBrowserErrorPage, ARefusedConnectionShowsOurPageAndItsLinkLoadsTheAddressAgain) {
  const std::uint16_t port = UnusedPort();
  const std::string address = "http://127.0.0.1:" + std::to_string(port) + "/film.html";
  running_->window().SetBrowserUrl(address);
  ASSERT_TRUE(WaitForTitle(view_, kErrorPageTitle));
  EXPECT_EQ(webkit_web_view_get_uri(view_), address) << "the view still names the address that failed";
  const std::string reason = Text(view_, "reason");
  EXPECT_NE(reason.find(address), std::string::npos) << reason;
  EXPECT_NE(reason.find("拒绝"), std::string::npos) << reason;
  EXPECT_EQ(RunScript(view_, "document.documentElement.lang"), "zh-CN");
  ExpectInsideTheShownPart(view_);

  // The server is up now: the link brings the page.
  SiteServerOptions options;
  options.listeners = {Listener{"127.0.0.1", port, {}, false}};
  SiteServer late(options);
  late.SetAnswer("/film.html", Html("<title>film</title>"));
  ClickReloadLink(view_);
  EXPECT_TRUE(WaitForTitle(view_, "film"));
  EXPECT_FALSE(running_->window().closed());
}

TEST_F(MainBrowserErrorPage, AnUntrustedCertificateShowsOurPageAndItsLinkTriesAgain) {
  SiteServerOptions options;
  options.listeners = {Listener{"127.0.0.1", 0, {}, true}};
  SiteServer tls(options);
  tls.SetAnswer("/", Html("<title>should never show</title>"));
  const std::string address = tls.BaseUrl() + "/";
  running_->window().SetBrowserUrl(address);
  ASSERT_TRUE(WaitForTitle(view_, kErrorPageTitle));
  const std::string reason = Text(view_, "reason");
  EXPECT_NE(reason.find(address), std::string::npos) << reason;
  EXPECT_NE(reason.find("证书"), std::string::npos) << reason;
  ExpectInsideTheShownPart(view_);
  EXPECT_EQ(tls.RequestCount(), 0U) << "nothing was sent over the refused connection";

  const std::size_t connections = tls.ConnectionCount();
  ClickReloadLink(view_);
  EXPECT_TRUE(enginetest::PumpUntil([&] { return tls.ConnectionCount() > connections; }, 20s)) << "tried again";
  enginetest::PumpFor(500ms);
  EXPECT_TRUE(WaitForTitle(view_, kErrorPageTitle));
  EXPECT_EQ(tls.RequestCount(), 0U);
}

TEST_F(MainBrowserErrorPage, ASitesOwnErrorPageIsShownAsSent) {
  Answer missing = Html("<title>site 404</title><p id=reason>the site's words</p>");
  missing.status_line = "HTTP/1.0 404 Not Found";
  site_->SetAnswer("/missing.html", missing);
  running_->window().SetBrowserUrl(site_->BaseUrl(0) + "/missing.html");
  ASSERT_TRUE(WaitForTitle(view_, "site 404"));
  enginetest::PumpFor(300ms);
  EXPECT_EQ(TitleOf(view_), "site 404");
  EXPECT_EQ(Text(view_, "reason"), "the site's words");
}

TEST(PopupErrorPage, APopupThatCannotLoadShowsOurPage) {
  const std::string address = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/popup.html";
  SiteServer server;
  server.SetAnswer("/", Html("<title>main page</title><a href='" + address +
                             "' target='_blank' style='position:fixed;inset:0;display:block'>open</a>"));
  enginetest::EngineWindow window;
  ASSERT_TRUE(window.LoadAndWait(server.BaseUrl() + "/"));
  enginetest::PumpFor(200ms);
  WebKitWebView* popup = enginetest::OpenPopupWithTitle(window, kErrorPageTitle);
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(WaitForTitle(popup, kErrorPageTitle));
  EXPECT_NE(Text(popup, "reason").find(address), std::string::npos);
  EXPECT_EQ(TitleOf(window.view()), "main page") << "the opener keeps its page";
}

TEST(ErrorPageText, TextsFromOutsideStayText) {
  struct Case {
    std::string address;
    std::string reason;
    std::string shown;  // a part of the line as the user must see it
  };
  const Case cases[] = {
      {"http://x/\"><script>document.title='run'</script>", "<img src=x onerror=\"document.title='run'\">",
       "<script>document.title='run'</script>：<img src=x"},
      {"http://x/'onmouseover='document.title=1", "&lt;b&gt; & <b>bold</b>", "&lt;b&gt; & <b>bold</b>"},
      {"http://x/line\r\nbreak\x01", "bad \xff\xfe utf8", "http://x/line  break"},
  };
  enginetest::EngineWindow window;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    LoadErrorPage(window.view(), c.address, c.reason);
    ASSERT_TRUE(WaitForTitle(window.view(), kErrorPageTitle));
    EXPECT_EQ(RunScript(window.view(), "document.querySelectorAll('script, img, b, [onmouseover]').length"), "0");
    const std::string reason = Text(window.view(), "reason");
    EXPECT_NE(reason.find(c.shown), std::string::npos) << "shown as the characters they are: " << reason;
    EXPECT_EQ(reason.find('\r'), std::string::npos);
    EXPECT_TRUE(g_utf8_validate(reason.c_str(), -1, nullptr));
  }
  // Only web addresses get a link; an address of any length gives a page of bounded size.
  EXPECT_EQ(ErrorPageHtml("javascript:alert(1)", "x").find("href"), std::string::npos);
  EXPECT_EQ(ErrorPageHtml("data:text/html,hi", "x").find("href"), std::string::npos);
  const std::string huge(8 * 1024 * 1024, 'a');
  EXPECT_LT(ErrorPageHtml("http://x/" + huge, huge).size(), 10'000U);
}

// What a failed load becomes, step by step against a clock: the engine's own faults are tried
// again in a short series (five at most, within 5 s, not again right after the page came), a
// site's failure and a refused certificate show our page at once, and a load that was only
// replaced or turned into a download is left to the engine.
TEST(FailedLoads, TheEnginesFaultsAreTriedAgainInAShortSeriesAndTheSitesShowOurPage) {
  using Kind = FailureAnswer::Kind;
  enum class What { EngineFault, NetworkProcessGone, Refused, Replaced, ToADownload, Certificate, PageShown };
  struct Step {
    std::chrono::milliseconds at;
    What what;
    const char* address;
    Kind expected;            // for a page shown: not asked
    const char* reason = "";  // a part of the reason our page must give
  };
  struct Scenario {
    const char* name;
    std::vector<Step> steps;
  };
  constexpr char kA[] = "http://127.0.0.1:9/a.html";
  constexpr char kB[] = "http://127.0.0.1:9/b.html";
  const Scenario scenarios[] = {
      {"five faults in a row are tried again, the sixth shows our page",
       {{0ms, What::EngineFault, kA, Kind::TryAgain},
        {100ms, What::EngineFault, kA, Kind::TryAgain},
        {200ms, What::NetworkProcessGone, kA, Kind::TryAgain},
        {300ms, What::EngineFault, kA, Kind::TryAgain},
        {400ms, What::EngineFault, kA, Kind::TryAgain},
        {500ms, What::EngineFault, kA, Kind::ShowErrorPage, "服务器没有响应"}}},
      {"a series lasts 5 s",
       {{0ms, What::EngineFault, kA, Kind::TryAgain}, {5000ms, What::EngineFault, kA, Kind::ShowErrorPage}}},
      {"another address starts a series of its own",
       {{0ms, What::EngineFault, kA, Kind::TryAgain},
        {100ms, What::EngineFault, kA, Kind::TryAgain},
        {200ms, What::EngineFault, kA, Kind::TryAgain},
        {300ms, What::EngineFault, kA, Kind::TryAgain},
        {400ms, What::EngineFault, kA, Kind::TryAgain},
        {500ms, What::EngineFault, kB, Kind::TryAgain}}},
      {"right after the page came, a fault is not tried again; 10 s later it is",
       {{0ms, What::EngineFault, kA, Kind::TryAgain},
        {300ms, What::PageShown, kA, Kind::NotAFailure},
        {1000ms, What::EngineFault, kA, Kind::ShowErrorPage},
        {11000ms, What::EngineFault, kA, Kind::TryAgain}}},
      {"a fault without an address cannot be tried again", {{0ms, What::EngineFault, "", Kind::ShowErrorPage}}},
      {"a site's failure and a refused certificate show our page at once",
       {{0ms, What::Refused, kA, Kind::ShowErrorPage, "服务器拒绝了连接"},
        {100ms, What::Certificate, kA, Kind::ShowErrorPage, "证书不受信任"}}},
      {"a load replaced or turned into a download did not fail, and leaves the series alone",
       {{0ms, What::EngineFault, kA, Kind::TryAgain},
        {100ms, What::Replaced, kA, Kind::NotAFailure},
        {200ms, What::ToADownload, kA, Kind::NotAFailure},
        {300ms, What::EngineFault, kA, Kind::TryAgain}}},
  };
  using ErrorOwned = Owned<GError, g_error_free>;
  auto error_for = [](What what) -> ErrorOwned {
    switch (what) {
      case What::EngineFault:
        return ErrorOwned(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CANCELLED, "cancelled"));
      case What::NetworkProcessGone:
        return ErrorOwned(g_error_new_literal(g_quark_from_static_string("WebKitErrorDomain"), 300, "internal"));
      case What::Refused:
        return ErrorOwned(g_error_new_literal(G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, "refused"));
      case What::Replaced:
        return ErrorOwned(g_error_new_literal(WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, "replaced"));
      case What::ToADownload:
        return ErrorOwned(g_error_new_literal(WEBKIT_POLICY_ERROR,
                                              WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, "download"));
      case What::Certificate:
      case What::PageShown:
        break;
    }
    return ErrorOwned(nullptr);
  };
  const auto start = FailedLoads::Clock::now();
  for (const Scenario& scenario : scenarios) {
    SCOPED_TRACE(scenario.name);
    FailedLoads loads;
    for (const Step& step : scenario.steps) {
      SCOPED_TRACE(std::to_string(step.at.count()) + " ms");
      if (step.what == What::PageShown) {
        loads.PageShown();
        continue;
      }
      const ErrorOwned error = error_for(step.what);
      LoadFailure failure{step.address, error.get(), std::nullopt};
      if (step.what == What::Certificate) failure.certificate = G_TLS_CERTIFICATE_UNKNOWN_CA;
      const FailureAnswer answer = loads.Answer(failure, start + step.at);
      EXPECT_EQ(answer.kind, step.expected);
      EXPECT_NE(answer.reason.find(step.reason), std::string::npos) << answer.reason;
    }
  }
}

}  // namespace
}  // namespace tavrel
