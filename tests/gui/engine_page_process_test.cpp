// The page process ends (a crash, the out-of-memory killer, a kill): the program stays up, the
// page comes back once, our error page shows when it ends again soon, and the next click works.
// The engine's processes are really killed (SIGKILL), in the main browser and in a pop-up; the
// network process ending is survived too.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "engine/core/popup_window_gtk.h"
#include "engine/pages/page_process_gtk.h"
#include "engine_fixture.h"
#include "gtk/engine_signals_gtk.h"
#include "main_browser_fixture.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::KillEngineProcesses;
using enginetest::RunScript;
using enginetest::TitleOf;
using enginetest::WaitForTitle;
using guitest::kErrorPageTitle;
using testsupport::Answer;

constexpr char kWebProcess[] = "WebKitWebProcess";
constexpr char kNetworkProcess[] = "WebKitNetworkProcess";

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

// What one view does about a series of ends: the page again, then our page naming why, then
// nothing; an end the program itself caused (the window closing) counts for nothing, and a
// view that shows no address yet has nothing to load again.
TEST(PageProcessEnds, WhatTheViewLoadsAfterEachEnd) {
  using Kind = OwnLoad::Kind;
  struct Step {
    std::chrono::milliseconds at;
    WebKitWebProcessTerminationReason reason;
    const char* address;
    std::optional<Kind> expected;
    const char* shown_reason = "";  // a part of our page's reason
  };
  constexpr char kPage[] = "http://127.0.0.1:9/page.html";
  const Step steps[] = {
      {0ms, WEBKIT_WEB_PROCESS_TERMINATED_BY_API, kPage, std::nullopt},
      {1s, WEBKIT_WEB_PROCESS_CRASHED, kPage, Kind::Again},
      {2s, WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT, kPage, Kind::ErrorPage, "内存过多"},
      {3s, WEBKIT_WEB_PROCESS_CRASHED, kPage, std::nullopt},
      {20s, WEBKIT_WEB_PROCESS_CRASHED, "", std::nullopt},
      {21s, WEBKIT_WEB_PROCESS_CRASHED, kPage, Kind::ErrorPage, "意外结束"},
      {40s, WEBKIT_WEB_PROCESS_CRASHED, kPage, Kind::Again},
  };
  PageProcessRecovery recovery;
  const auto start = PageProcessRecovery::Clock::now();
  for (const Step& step : steps) {
    SCOPED_TRACE(std::to_string(step.at.count()) + " ms");
    const std::optional<OwnLoad> load = recovery.Ended(step.reason, step.address, start + step.at);
    ASSERT_EQ(load.has_value(), step.expected.has_value());
    if (!load) continue;
    EXPECT_EQ(load->kind, *step.expected);
    EXPECT_EQ(load->address, step.address);
    EXPECT_NE(load->reason.find(step.shown_reason), std::string::npos) << load->reason;
  }
}

// The user's address comes while the page process has just ended, in the very moment the page
// is being loaded again: the address waits until the engine has taken up that load (two
// navigations handed to a page process that is not running yet lose one), then wins over it.
TEST(PageProcessEnds, AnAddressSetAsThePageComesAgainWaitsForThatLoadAndWins) {
  auto server = guitest::StartSite();
  const std::string page = server->BaseUrl(0) + "/page.html";
  const std::string next = server->BaseUrl(0) + "/next.html";
  server->SetAnswer("/page.html", Html("<title>page</title>"));
  server->SetAnswer("/next.html", Html("<title>next</title>"));
  guitest::RunningWindow running(guitest::AddressesOf(*server));
  MainWindowInspector window = running.window();
  WebKitWebView* view = window.browser()->view();
  window.SetBrowserUrl(page);
  ASSERT_TRUE(WaitForTitle(view, "page"));

  struct Moment {
    MainWindowInspector* window;
    std::string next;
    int ends = 0;
  } moment{&window, next};
  // Connected after the program's own handler: the page is on its way again when it runs.
  const SignalConnection gone = Connect(
      view, engine_signals::kWebProcessTerminated,
      [](WebKitWebView*, WebKitWebProcessTerminationReason, Moment* m) {
        if (m->ends++ == 0) m->window->SetBrowserUrl(m->next);
      },
      &moment);
  ASSERT_GE(KillEngineProcesses(kWebProcess), 1U);
  ASSERT_TRUE(enginetest::PumpUntil([&] { return moment.ends > 0; }, 20s));
  EXPECT_TRUE(WaitForTitle(view, "next"));
  EXPECT_EQ(webkit_web_view_get_uri(view), next);
  enginetest::PumpFor(500ms);
  EXPECT_EQ(TitleOf(view), "next") << "nothing of the program's own comes after it";
  EXPECT_FALSE(window.closed());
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
  ASSERT_TRUE(WaitForTitle(view, kErrorPageTitle)) << "ended again at once: our error page";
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
  EXPECT_TRUE(WaitForTitle(popup, kErrorPageTitle));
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
  EXPECT_TRUE(WaitForTitle(view, "next"))
      << TitleOf(view) << ": " << RunScript(view, "document.body.innerText").value_or("?");
  EXPECT_FALSE(window.closed());
}

}  // namespace
}  // namespace tavrel
