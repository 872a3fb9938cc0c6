// The engine inside the real main window: whatever text the site's address files hold reaches
// the engine without a crash or a message of ours, the page's title never becomes the window's,
// and fullscreen video takes the whole screen and gives everything back afterwards.

#include <string>
#include <vector>

#include "engine/core/engine_schemes_gtk.h"
#include "engine/core/popup_window_gtk.h"
#include "engine/downloads/download_notice_gtk.h"
#include "engine_fixture.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using guitest::RunningWindow;
using testsupport::Answer;

Answer Html(const std::string& body) {
  Answer answer = Answer::Text(body);
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  return answer;
}

std::size_t RequestsFor(const testsupport::SiteServer& server, const std::string& target) {
  std::size_t n = 0;
  for (const auto& request : server.Requests()) n += request.target == target ? 1 : 0;
  return n;
}

bool NoWindowOfOurs() {
  return enginetest::ToplevelsNamed(kPopupWindowName).empty() &&
         enginetest::ToplevelsNamed(kOpenElsewhereDialogName).empty() &&
         enginetest::ToplevelsNamed(kDownloadNoticeName).empty();
}

TEST(EngineInMainWindow, AnyAddressTextReachesTheEngineWithoutACrashOrAMessage) {
  auto server = guitest::StartSite();
  server->SetAnswer("/after.html", Html("<html><head><title>after</title></head><body>after</body></html>"));
  RunningWindow running(guitest::AddressesOf(*server));
  ASSERT_NE(running.session->window(), nullptr);
  const std::string base = server->BaseUrl(0);
  const std::vector<std::string> texts = {
      "",
      "\r\n",
      "   ",
      base + "/after.html\r\n",
      "\xEF\xBB\xBF" + base + "/after.html",
      " " + base + "/after.html ",
      "<html><head><title>404 Not Found</title></head><body><h1>Not Found</h1></body></html>\r\n",
      "\xb5\xe7\xd3\xb0\xb4\xf3\xc8\xab",  // GBK text, not an address
      "\x81\xff\xfe",                      // not even valid GBK
      "file:///etc/passwd",
      "mailto:someone@example.com",
      "magnet:?xt=urn:btih:0123456789abcdef",
      "about:blank",
      "http://",
      "http://127.0.0.1:1/",
      std::string(100000, 'a'),
  };
  for (const std::string& text : texts) {
    running.window().SetBrowserUrl(text);
    enginetest::PumpFor(150ms);
    EXPECT_EQ(running.window().browser()->url(), text);
    EXPECT_TRUE(NoWindowOfOurs()) << "after " << text.substr(0, 60);
    EXPECT_FALSE(running.window().closed());
  }
  // The engine still works: a real address loads.
  const std::size_t before = RequestsFor(*server, "/after.html");
  running.window().SetBrowserUrl(base + "/after.html");
  ASSERT_TRUE(enginetest::PumpUntil([&] { return RequestsFor(*server, "/after.html") > before; }));
  ASSERT_TRUE(
      enginetest::PumpUntil([&] { return enginetest::TitleOf(running.window().browser()->view()) == "after"; }));
}

TEST(EngineInMainWindow, APageTitleNeverBecomesTheWindowTitle) {
  auto server = guitest::StartSite();
  server->SetAnswer("/titled.html", Html("<html><head><title>A page's own title</title></head><body>"
                                         "<script>setTimeout(() => { document.title = 'changed by script'; }, 50);"
                                         "</script></body></html>"));
  RunningWindow running(guitest::AddressesOf(*server));
  ASSERT_NE(running.session->window(), nullptr);
  const std::string window_title = gtk_window_get_title(running.window().window());
  running.window().SetBrowserUrl(server->BaseUrl(0) + "/titled.html");
  WebKitWebView* view = running.window().browser()->view();
  ASSERT_TRUE(enginetest::PumpUntil([&] { return enginetest::TitleOf(view) == "changed by script"; }));
  EXPECT_EQ(gtk_window_get_title(running.window().window()), window_title);
}

TEST(EngineInMainWindow, FullscreenVideoTakesTheScreenAndGivesEverythingBack) {
  auto server = guitest::StartSite();
  server->SetAnswer("/video.html",
                    Html("<html><head><title>video</title></head><body style='margin:0'>"
                         "<div id=d style='position:fixed;left:0;top:0;width:100%;height:100%;background:#123' "
                         "onclick='d.requestFullscreen()'></div><script>"
                         "document.onfullscreenchange = () => {"
                         "  document.title = document.fullscreenElement ? 'in fullscreen' : 'out of fullscreen'; };"
                         "</script></body></html>"));
  RunningWindow running(guitest::AddressesOf(*server));
  ASSERT_NE(running.session->window(), nullptr);
  MainWindowInspector window = running.window();
  WebKitWebView* view = window.browser()->view();
  window.SetBrowserUrl(server->BaseUrl(0) + "/video.html");
  ASSERT_TRUE(enginetest::PumpUntil([&] { return enginetest::TitleOf(view) == "video"; }));
  enginetest::PumpFor(100ms);

  const GdkRectangle host_before = guitest::AllocationOf(window.browser()->host());
  int x_before = 0;
  int y_before = 0;
  gtk_window_get_position(window.window(), &x_before, &y_before);
  GtkWidget* button = window.Button(ControlId::Button1)->widget();

  enginetest::ClickViewAt(view, 300, 150);
  ASSERT_TRUE(enginetest::PumpUntil([&] { return enginetest::TitleOf(view) == "in fullscreen"; }));
  EXPECT_TRUE(window.fullscreen());
  // The X server's screen is 1024 x 768 (the window tests' Xvfb), one monitor.
  GdkRectangle screen{};
  gdk_monitor_get_geometry(gdk_display_get_monitor(gtk_widget_get_display(GTK_WIDGET(window.window())), 0), &screen);
  ASSERT_TRUE(enginetest::PumpUntil(
      [&] {
        const GdkRectangle host = guitest::AllocationOf(window.browser()->host());
        return host.width == screen.width && host.height == screen.height;
      },
      5s))
      << "the page did not get the whole screen";
  EXPECT_FALSE(gtk_widget_get_visible(button));

  webkit_web_view_evaluate_javascript(view, "document.exitFullscreen()", -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
  ASSERT_TRUE(enginetest::PumpUntil([&] { return enginetest::TitleOf(view) == "out of fullscreen"; }));
  EXPECT_FALSE(window.fullscreen());
  ASSERT_TRUE(enginetest::PumpUntil(
      [&] {
        const GdkRectangle host = guitest::AllocationOf(window.browser()->host());
        return host.x == host_before.x && host.y == host_before.y && host.width == host_before.width &&
               host.height == host_before.height;
      },
      5s));
  EXPECT_TRUE(gtk_widget_get_visible(button));
  int x_after = 0;
  int y_after = 0;
  gtk_window_get_position(window.window(), &x_after, &y_after);
  EXPECT_EQ(x_after, x_before);
  EXPECT_EQ(y_after, y_before);
}

}  // namespace
}  // namespace tavrel
