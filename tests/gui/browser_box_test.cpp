// The embedded browser inside the real window: the home page requested at creation, addresses
// handed over as they are, the buttons' targets, text zoom, where the engine keeps its data,
// a login cookie that survives a restart, Esc ending a page's fullscreen, and closing while a
// page still loads.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "window/layout.h"
#include "window_fixture.h"

namespace tavrel::guitest {
namespace {

using testsupport::Answer;

Answer Html(std::string body) {
  Answer answer = Answer::Text(std::move(body));
  answer.headers = {{"Content-Type", "text/html"}};
  return answer;
}

std::size_t CountRequests(const testsupport::SiteServer& server, const std::string& target,
                          const std::string& host = "127.0.0.1") {
  std::size_t count = 0;
  for (const auto& request : server.Requests()) {
    if (request.target == target && request.local_host == host) ++count;
  }
  return count;
}

bool WaitForRequest(const testsupport::SiteServer& server, const std::string& target, std::size_t count = 1,
                    const std::string& host = "127.0.0.1") {
  return PumpUntil([&] { return CountRequests(server, target, host) >= count; }, 20s);
}

TEST(BrowserBoxTest, ZoomMappingIsClampedToFiveTextSizes) {
  EXPECT_DOUBLE_EQ(BrowserBoxGtk::ZoomForFontSize(2), 1.0);
  EXPECT_DOUBLE_EQ(BrowserBoxGtk::ZoomForFontSize(0), 0.7);
  EXPECT_DOUBLE_EQ(BrowserBoxGtk::ZoomForFontSize(4), 1.3);
  EXPECT_DOUBLE_EQ(BrowserBoxGtk::ZoomForFontSize(-3), 0.7);
  EXPECT_DOUBLE_EQ(BrowserBoxGtk::ZoomForFontSize(99), 1.3);
}

TEST(BrowserBoxTest, HomePageAndButtonTargetsReachTheServerAsHandedOver) {
  auto server = StartSite();
  const std::string page = server->BaseUrl(0) + "/page1.html";
  server->SetAnswer("/eyy/wangzhi1.txt", Answer::Text(page + "\r\n"));
  server->SetAnswer("/page1.html", Html("<title>One</title>"));
  server->SetAnswer("/mima.html", Html("<title>Second</title>"), "127.0.0.2");
  server->SetAnswer("/wangzhi.txt", Answer::Text("http://127.0.0.1/more\r\n"));
  RunningWindow running(AddressesOf(*server));
  MainWindowInspector window = running.window();

  EXPECT_TRUE(WaitForRequest(*server, "/")) << "the home page is requested while the window is built";
  WebKitSettings* settings = webkit_web_view_get_settings(window.browser()->view());
  EXPECT_TRUE(webkit_settings_get_zoom_text_only(settings));
  EXPECT_DOUBLE_EQ(webkit_web_view_get_zoom_level(window.browser()->view()), 1.0);

  ClickWidget(window.ControlWidget(ControlId::Button1));
  EXPECT_EQ(window.browser()->url(), page + "\r\n") << "the address is kept byte for byte";
  EXPECT_TRUE(WaitForRequest(*server, "/page1.html"));
  ClickWidget(window.ControlWidget(ControlId::Button1));
  EXPECT_TRUE(WaitForRequest(*server, "/page1.html", 2)) << "the same address again loads again";
  EXPECT_EQ(CountRequests(*server, "/eyy/wangzhi1.txt"), 2U);

  ClickWidget(window.ControlWidget(ControlId::Button8));
  EXPECT_TRUE(WaitForRequest(*server, "/mima.html", 1, "127.0.0.2"));

  ClickWidget(window.ControlWidget(ControlId::Button6));
  ClickWidget(window.ControlWidget(ControlId::Button7));
  EXPECT_EQ(running.opened, (std::vector<std::string>{"http://127.0.0.1/more\r\n", server->BaseUrl(0) + "/forum/"}));
  EXPECT_STREQ(gtk_window_get_title(window.window()), "测试影视");
}

TEST(BrowserBoxTest, EngineDataLivesUnderTheUsersDirectoriesAndALoginSurvivesARestart) {
  auto server = StartSite();
  server->SetAnswer("/login", [] {
    Answer answer = Html("<title>in</title>");
    answer.headers.emplace_back("Set-Cookie", "session=abc123; Max-Age=3600; Path=/");
    return answer;
  }());
  server->SetAnswer("/check", Html("<title>check</title>"));
  {
    RunningWindow first(AddressesOf(*server));
    WebKitWebContext* context = webkit_web_view_get_context(first.window().browser()->view());
    EXPECT_EQ(webkit_web_context_get_sandbox_enabled(context), ChooseWebEngineSettings().sandbox);
    first.window().SetBrowserUrl(server->BaseUrl(0) + "/login");
    ASSERT_TRUE(PumpUntil(
        [&] {
          const char* title = webkit_web_view_get_title(first.window().browser()->view());
          return title != nullptr && std::string(title) == "in";
        },
        20s));
    PumpFor(300ms);  // the cookie store writes behind
  }
  const std::filesystem::path data = std::filesystem::path(g_get_user_data_dir()) / "tavrel";
  EXPECT_TRUE(std::filesystem::exists(data / "cookies.sqlite"));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(g_get_user_cache_dir()) / "tavrel"));

  RunningWindow second(AddressesOf(*server));
  second.window().SetBrowserUrl(server->BaseUrl(0) + "/check");
  ASSERT_TRUE(WaitForRequest(*server, "/check"));
  std::optional<std::string> cookie;
  for (const auto& request : server->Requests()) {
    if (request.target == "/check") cookie = request.Header("Cookie");
  }
  ASSERT_TRUE(cookie.has_value());
  EXPECT_NE(cookie->find("session=abc123"), std::string::npos) << *cookie;
}

TEST(BrowserBoxTest, EscEndsAPagesFullscreenInsteadOfClosingTheWindow) {
  auto server = StartSite();
  server->SetAnswer("/full.html",
                    Html("<title>ready</title><body style='margin:0'>"
                         "<div id=d style='position:fixed;inset:0;background:#335'"
                         " onclick=\"this.requestFullscreen().then(()=>document.title='full')\"></div></body>"));
  RunningWindow running(AddressesOf(*server));
  MainWindowInspector window = running.window();
  window.SetBrowserUrl(server->BaseUrl(0) + "/full.html");
  WebKitWebView* view = window.browser()->view();
  auto title_is = [view](const char* wanted) {
    return [view, wanted] {
      const char* title = webkit_web_view_get_title(view);
      return title != nullptr && std::string(title) == wanted;
    };
  };
  ASSERT_TRUE(PumpUntil(title_is("ready"), 20s));
  PumpFor(200ms);
  // A real click is the user gesture a page needs; on a busy machine the first may come before
  // the page can take it, so try a few.
  for (int attempt = 0; attempt < 3 && !window.fullscreen(); ++attempt) {
    ClickWidget(GTK_WIDGET(view));
    PumpUntil([&] { return window.fullscreen(); }, 10s);
  }
  ASSERT_TRUE(window.fullscreen()) << "the page went fullscreen";
  EXPECT_FALSE(gtk_widget_get_visible(window.ControlWidget(ControlId::Button1)));

  SendKeys(window.window(), {"Escape"});
  EXPECT_TRUE(PumpUntil([&] { return !window.fullscreen(); }, 10s));
  EXPECT_FALSE(window.closed());
  PumpFor(200ms);
  const GdkRectangle host = AllocationOf(window.ControlWidget(ControlId::Browser));
  EXPECT_EQ(host.x, -21);
  EXPECT_EQ(host.y, -1);
  EXPECT_EQ(host.width, 749);
  EXPECT_EQ(host.height, 385);
  EXPECT_TRUE(gtk_widget_get_visible(window.ControlWidget(ControlId::Button1)));
  const XGeometry geometry = XGeometryOf(GuiEnvironment::Get()->display(), XidOf(window.window()));
  EXPECT_EQ(geometry.width, 715);
  EXPECT_EQ(geometry.height, 540);
  EXPECT_EQ(geometry.x, 154);
  EXPECT_EQ(geometry.y, 114);

  SendKeys(window.window(), {"Escape"});
  EXPECT_TRUE(PumpUntil([&] { return window.closed(); })) << "out of fullscreen, Esc closes again";
}

TEST(BrowserBoxTest, AddressesSetWhileThePageProcessStartsAreNotLost) {
  // Right after the window is built the engine's page process may still be starting, with the
  // home page on its way; an address set then must still load, and the last one set wins.
  auto server = StartSite();
  server->SetAnswer("/first.html", Html("<title>first</title>"));
  server->SetAnswer("/last.html", Html("<title>last</title>"));
  for (int window_number = 0; window_number < 3; ++window_number) {
    RunningWindow running(AddressesOf(*server));
    running.window().SetBrowserUrl(server->BaseUrl(0) + "/first.html");
    running.window().SetBrowserUrl(server->BaseUrl(0) + "/last.html");
    EXPECT_EQ(running.window().browser()->url(), server->BaseUrl(0) + "/last.html");
    WebKitWebView* view = running.window().browser()->view();
    ASSERT_TRUE(PumpUntil(
        [&] {
          const char* title = webkit_web_view_get_title(view);
          return title != nullptr && std::string(title) == "last";
        },
        20s))
        << "window " << window_number;
  }
}

TEST(BrowserBoxTest, ClosingWhileAPageLoadsEndsQuietly) {
  auto server = StartSite();
  Answer slow = Html("<title>late</title>");
  slow.silent = true;
  server->SetAnswer("/slow.html", slow);
  RunningWindow running(AddressesOf(*server));
  running.window().SetBrowserUrl(server->BaseUrl(0) + "/slow.html");
  ASSERT_TRUE(WaitForRequest(*server, "/slow.html"));
  running.window().RequestClose();
  EXPECT_TRUE(PumpUntil([&] { return running.window().closed(); }));
  PumpFor(200ms);
  EXPECT_TRUE(ViewableNamedToplevels(GuiEnvironment::Get()->display()).empty()) << "no message, no window left";
}

}  // namespace
}  // namespace tavrel::guitest
