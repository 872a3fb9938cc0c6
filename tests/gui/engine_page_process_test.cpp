// The page process ends (a crash, the out-of-memory killer, a kill): the program stays up, the
// page comes back once, our error page shows when it ends again soon, and the next click works.
// The engine's processes are really killed (SIGKILL), in the main browser and in a pop-up; the
// network process ending is survived too.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "engine/pages/page_process_gtk.h"
#include "engine/core/popup_window_gtk.h"
#include "engine_fixture.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::KillEngineProcesses;
using enginetest::RunScript;
using enginetest::TitleOf;
using enginetest::WaitForTitle;
using testsupport::Answer;

constexpr char kWebProcess[] = "WebKitWebProcess";
constexpr char kNetworkProcess[] = "WebKitNetworkProcess";
constexpr char kErrorTitle[] = "无法打开网页";

Answer Html(const std::string& body) {
  Answer answer = Answer::Text(body);
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  return answer;
}

std::size_t RequestsFor(const testsupport::SiteServer& server, const std::string& target) {
  std::size_t n = 0;
  for (const auto& request : server.Requests()) n += request.target == target ? 1 : 0;
  return n;
}

TEST(PageProcessEnds, WhenToLoadAgainAndWhenToStop) {
  using A = AfterPageProcessEnd;
  struct Case {
    std::chrono::steady_clock::duration since;
    A last;
    A expected;
  };
  const Case cases[] = {
      {std::chrono::steady_clock::duration::max(), A::LoadAgain, A::LoadAgain},  // the first end
      {30s, A::LoadAgain, A::LoadAgain},
      {10s, A::ShowErrorPage, A::LoadAgain},
      {9s, A::LoadAgain, A::ShowErrorPage},
      {100ms, A::LoadAgain, A::ShowErrorPage},
      {2s, A::ShowErrorPage, A::LeaveAlone},  // even the error page's process ends: stop there
      {2s, A::LeaveAlone, A::LeaveAlone},
      {11s, A::LeaveAlone, A::LoadAgain},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DecideAfterPageProcessEnd(c.since, c.last), c.expected)
        << std::chrono::duration_cast<std::chrono::milliseconds>(c.since).count() << " ms";
  }
}

TEST(PageProcessEnds, TheMainBrowserLoadsThePageAgainThenShowsOurErrorPageAndTheNextClickWorks) {
  auto server = guitest::StartSite();
  const std::string page = server->BaseUrl(0) + "/page.html";
  server->SetAnswer("/page.html", Html("<title>page</title><p>the page</p>"));
  server->SetAnswer("/next.html", Html("<title>next</title>"));
  server->SetAnswer("/eyy/wangzhi1.txt", Answer::Text(server->BaseUrl(0) + "/next.html"));
  guitest::RunningWindow running(guitest::AddressesOf(*server));
  MainWindowInspector window = running.window();
  WebKitWebView* view = window.browser()->view();
  window.SetBrowserUrl(page);
  ASSERT_TRUE(WaitForTitle(view, "page"));

  ASSERT_GE(KillEngineProcesses(kWebProcess), 1U);
  EXPECT_TRUE(enginetest::PumpUntil([&] { return RequestsFor(*server, "/page.html") == 2; }, 30s))
      << "the page is loaded again";
  EXPECT_TRUE(WaitForTitle(view, "page"));
  EXPECT_FALSE(window.closed());

  ASSERT_GE(KillEngineProcesses(kWebProcess), 1U);
  ASSERT_TRUE(WaitForTitle(view, kErrorTitle)) << "ended again at once: our error page";
  EXPECT_EQ(webkit_web_view_get_uri(view), page);
  const auto reason = RunScript(view, "document.getElementById('reason').textContent");
  ASSERT_TRUE(reason);
  EXPECT_NE(reason->find(page), std::string::npos) << *reason;
  EXPECT_NE(reason->find("意外结束"), std::string::npos) << *reason;
  EXPECT_EQ(RunScript(view, "document.getElementById('reload').href"), page);
  enginetest::PumpFor(500ms);
  EXPECT_EQ(RequestsFor(*server, "/page.html"), 2U) << "not loaded a third time";

  guitest::ClickWidget(window.ControlWidget(ControlId::Button1));
  EXPECT_TRUE(WaitForTitle(view, "next")) << "the next click works as before";
  EXPECT_FALSE(window.closed());
}

TEST(PageProcessEnds, APopupLoadsItsPageAgain) {
  testsupport::SiteServer server;
  server.SetAnswer("/", Html("<title>main page</title><a href='/popup.html' target='_blank' "
                             "style='position:fixed;inset:0;display:block'>open</a>"));
  server.SetAnswer("/popup.html", Html("<title>Popup page</title><p>pop-up</p>"));
  enginetest::EngineWindow window;
  ASSERT_TRUE(window.LoadAndWait(server.BaseUrl() + "/"));
  enginetest::PumpFor(200ms);
  WebKitWebView* popup = enginetest::OpenPopupWithTitle(window, "Popup page");
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(WaitForTitle(popup, "Popup page"));

  ASSERT_GE(KillEngineProcesses(kWebProcess), 1U);
  EXPECT_TRUE(enginetest::PumpUntil([&] { return RequestsFor(server, "/popup.html") >= 2; }, 30s));
  EXPECT_TRUE(WaitForTitle(popup, "Popup page"));
  EXPECT_EQ(enginetest::ToplevelsNamed(kPopupWindowName).size(), 1U) << "the pop-up stays";
  EXPECT_TRUE(WaitForTitle(window.view(), "main page"));

  ASSERT_GE(KillEngineProcesses(kWebProcess), 1U);
  EXPECT_TRUE(WaitForTitle(popup, kErrorTitle));
}

TEST(PageProcessEnds, TheNetworkProcessEndingIsSurvived) {
  auto server = guitest::StartSite();
  server->SetAnswer("/page.html", Html("<title>page</title>"));
  server->SetAnswer("/next.html", Html("<title>next</title>"));
  server->SetAnswer("/eyy/wangzhi1.txt", Answer::Text(server->BaseUrl(0) + "/next.html"));
  guitest::RunningWindow running(guitest::AddressesOf(*server));
  MainWindowInspector window = running.window();
  WebKitWebView* view = window.browser()->view();
  window.SetBrowserUrl(server->BaseUrl(0) + "/page.html");
  ASSERT_TRUE(WaitForTitle(view, "page"));

  ASSERT_GE(KillEngineProcesses(kNetworkProcess), 1U);
  guitest::ClickWidget(window.ControlWidget(ControlId::Button1));
  EXPECT_TRUE(WaitForTitle(view, "next")) << TitleOf(view) << ": "
                                          << RunScript(view, "document.body.innerText").value_or("?");
  EXPECT_FALSE(window.closed());
}

}  // namespace
}  // namespace tavrel
