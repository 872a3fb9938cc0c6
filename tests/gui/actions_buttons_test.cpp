// The eight buttons end to end, in the real window, against a loopback site on three hosts
// (127.0.0.1 the site, 127.0.0.2 its second host, 127.0.0.3 the forum) and the fake default
// browser: the reads each click makes, the engine's own request for the page that follows,
// and what reaches the desktop.

#include <gtk/gtk.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/program_gtk.h"
#include "engine/core/popup_window_gtk.h"
#include "engine_fixture.h"
#include "window_fixture.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::FakeDesktop;
using enginetest::PumpUntil;
using testsupport::Answer;
using testsupport::Listener;
using testsupport::RecordedRequest;
using testsupport::SiteServer;
using testsupport::SiteServerOptions;

Answer Html(const std::string& title) {
  Answer answer = Answer::Text("<html><head><title>" + title + "</title></head><body>" + title + "</body></html>");
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}, {"Cache-Control", "no-store"}};
  return answer;
}

class ButtonActionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop_ = FakeDesktop::Get();
    ASSERT_NE(desktop_, nullptr);
    desktop_->Clear();

    SiteServerOptions options;
    options.listeners.clear();
    for (const char* host : {"127.0.0.1", "127.0.0.2", "127.0.0.3"}) {
      Listener listener;
      listener.address = host;
      options.listeners.push_back(listener);
    }
    server_ = std::make_unique<SiteServer>(options);
    site_ = server_->BaseUrl(0);
    sites_ = SiteAddresses{server_->BaseUrl(0), server_->BaseUrl(1), server_->BaseUrl(2) + "/"};

    for (const char* path : {"/eyy/biaoti.txt", "/eyy/11.txt", "/eyy/22.txt", "/eyy/33.txt", "/eyy/44.txt",
                             "/eyy/55.txt", "/eyy/gonggao.txt"}) {
      server_->SetAnswer(path, Answer::Text("x"));
    }
    server_->SetAnswer("/", Html("home"));
    for (int n = 1; n <= 5; ++n) {
      const std::string page = "/page" + std::to_string(n) + ".html";
      server_->SetAnswer("/eyy/wangzhi" + std::to_string(n) + ".txt", Answer::Text(site_ + page));
      server_->SetAnswer(page, Html("page " + std::to_string(n)));
    }
    server_->SetAnswer("/mima.html", Html("men's zone"), "127.0.0.2");
    server_->SetAnswer("/wangzhi.txt", Answer::Text(server_->BaseUrl(2) + "/more.html\r\n"));

    // The real desktop "open": the fake default browser receives it.
    ProgramOptions program;
    program.http.connect_timeout = 5s;
    program.http.receive_timeout = 5s;
    session_ = std::make_unique<ProgramSession>(sites_, program);
    std::string error;
    ASSERT_TRUE(session_->Start(&error)) << error;
    ASSERT_TRUE(PumpUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window().window())); }));
    // The home page has come, so every later request is a click's.
    ASSERT_TRUE(PumpUntil([this] { return enginetest::TitleOf(View()) == "home"; }));
    server_->ClearRequests();
  }
  void TearDown() override {
    session_.reset();
    enginetest::PumpFor(20ms);
    server_.reset();
  }

  MainWindowInspector window() const { return MainWindowInspector(*session_->window()); }
  WebKitWebView* View() const { return window().browser()->view(); }
  GtkWidget* ButtonWidget(ControlId button) const { return window().Button(button)->widget(); }

  // Every request but the engine's own asking for a site icon, which may come at any time.
  std::vector<RecordedRequest> Requests() const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server_->Requests()) {
      if (request.target != "/favicon.ico") found.push_back(request);
    }
    return found;
  }
  std::vector<RecordedRequest> RequestsFor(const std::string& target) const {
    std::vector<RecordedRequest> found;
    for (const RecordedRequest& request : server_->Requests()) {
      if (request.target == target) found.push_back(request);
    }
    return found;
  }
  bool WaitForRequests(const std::string& target, std::size_t count) const {
    return PumpUntil([&] { return RequestsFor(target).size() >= count; });
  }

  // The centre of a widget on the screen, for clicks that xdotool makes while we are busy.
  std::pair<int, int> ScreenCentre(GtkWidget* widget) const {
    int x = 0;
    int y = 0;
    gtk_widget_translate_coordinates(widget, GTK_WIDGET(window().window()), 0, 0, &x, &y);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(GTK_WIDGET(window().window())), &origin_x, &origin_y);
    return {origin_x + x + gtk_widget_get_allocated_width(widget) / 2,
            origin_y + y + gtk_widget_get_allocated_height(widget) / 2};
  }

  FakeDesktop* desktop_ = nullptr;
  std::unique_ptr<SiteServer> server_;
  std::string site_;
  SiteAddresses sites_;
  std::unique_ptr<ProgramSession> session_;
};

TEST_F(ButtonActionsTest, EachSiteButtonReadsItsFileAndTheEngineFetchesThePage) {
  const ControlId buttons[] = {ControlId::Button1, ControlId::Button2, ControlId::Button3, ControlId::Button4,
                               ControlId::Button5};
  for (int n = 1; n <= 5; ++n) {
    const ControlId button = buttons[n - 1];
    const std::string file = "/eyy/wangzhi" + std::to_string(n) + ".txt";
    const std::string page = "/page" + std::to_string(n) + ".html";
    SCOPED_TRACE(NameOf(button));
    server_->ClearRequests();
    guitest::ClickWidget(ButtonWidget(button));
    ASSERT_TRUE(WaitForRequests(page, 1));
    ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(View()) == "page " + std::to_string(n); }));
    const auto reads = RequestsFor(file);
    const auto loads = RequestsFor(page);
    ASSERT_EQ(reads.size(), 1U);
    ASSERT_EQ(loads.size(), 1U);
    EXPECT_LT(reads[0].index, loads[0].index);
    EXPECT_EQ(reads[0].version, "HTTP/1.0");  // the program's own read, not the engine's
    EXPECT_EQ(loads[0].local_host, "127.0.0.1");
  }
  EXPECT_TRUE(desktop_->Calls().empty());
}

TEST_F(ButtonActionsTest, Button8ShowsTheSecondHostsPageWithoutAnyRead) {
  guitest::ClickWidget(ButtonWidget(ControlId::Button8));
  ASSERT_TRUE(WaitForRequests("/mima.html", 1));
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(View()) == "men's zone"; }));
  const auto requests = Requests();
  ASSERT_EQ(requests.size(), 1U) << requests.back().target;
  EXPECT_EQ(requests[0].local_host, "127.0.0.2");
  EXPECT_EQ(window().browser()->url(), sites_.SecondSiteBase + "/mima.html");
}

TEST_F(ButtonActionsTest, Button7OpensTheForumInTheDefaultBrowserWithoutAnyRequest) {
  guitest::ClickWidget(ButtonWidget(ControlId::Button7));
  ASSERT_TRUE(desktop_->WaitForCalls(1));
  EXPECT_EQ(desktop_->Calls()[0], std::vector<std::string>{sites_.ForumPageUrl});
  EXPECT_TRUE(Requests().empty());
  EXPECT_EQ(enginetest::TitleOf(View()), "home");
}

TEST_F(ButtonActionsTest, Button6OpensTheSitesAddressWithItsLineEndEachClick) {
  guitest::ClickWidget(ButtonWidget(ControlId::Button6), 2);
  ASSERT_TRUE(desktop_->WaitForCalls(2));
  const std::string expected = server_->BaseUrl(2) + "/more.html\r\n";
  EXPECT_EQ(desktop_->Calls(), (std::vector<std::vector<std::string>>{{expected}, {expected}}));
  EXPECT_EQ(RequestsFor("/wangzhi.txt").size(), 2U);
  // Neither the embedded browser nor the forum host saw anything of it.
  EXPECT_EQ(enginetest::TitleOf(View()), "home");
  for (const RecordedRequest& request : Requests()) EXPECT_EQ(request.target, "/wangzhi.txt");
}

TEST_F(ButtonActionsTest, ADoubleClickRunsTheActionTwice) {
  guitest::ClickWidget(ButtonWidget(ControlId::Button2), 2);
  ASSERT_TRUE(WaitForRequests("/page2.html", 2));
  EXPECT_EQ(RequestsFor("/eyy/wangzhi2.txt").size(), 2U);
}

TEST_F(ButtonActionsTest, ClicksDuringASlowReadAreHandledAfterItInOrder) {
  Answer slow = Answer::Text(site_ + "/page3.html");
  slow.delay = 1500ms;
  server_->SetAnswer("/eyy/wangzhi3.txt", slow);

  // The addresses the embedded browser was sent to, in order. While the second read blocks the
  // window, the engine cannot ask us about the first page, so its request may never leave; that
  // the navigation started is what the view's address shows.
  std::vector<std::string> addresses;
  const gulong watch =
      g_signal_connect(View(), "notify::uri", G_CALLBACK(+[](WebKitWebView* view, GParamSpec*, gpointer data) {
                         const char* uri = webkit_web_view_get_uri(view);
                         static_cast<std::vector<std::string>*>(data)->emplace_back(uri ? uri : "");
                       }),
                       &addresses);

  // One xdotool run clicks 按钮3, then 按钮5 while the window is still blocked in the first read.
  const auto [x3, y3] = ScreenCentre(ButtonWidget(ControlId::Button3));
  const auto [x5, y5] = ScreenCentre(ButtonWidget(ControlId::Button5));
  guitest::ChildProcess clicks({"xdotool", "mousemove", std::to_string(x3), std::to_string(y3), "click", "1", "sleep",
                                "0.5", "mousemove", std::to_string(x5), std::to_string(y5), "click", "1"});
  ASSERT_TRUE(clicks.Wait(20s, /*pump=*/true).has_value());

  ASSERT_TRUE(WaitForRequests("/page5.html", 1));
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(View()) == "page 5"; }));
  const auto read3 = RequestsFor("/eyy/wangzhi3.txt");
  const auto read5 = RequestsFor("/eyy/wangzhi5.txt");
  ASSERT_EQ(read3.size(), 1U);
  ASSERT_EQ(read5.size(), 1U);
  ASSERT_TRUE(read3[0].answered.has_value());
  g_signal_handler_disconnect(View(), watch);
  // The second read began only after the first had ended, and both navigations started, in order.
  // The first answer's only byte-carrying write comes after its delay, so the program cannot
  // have had its end before then; the server stamps `answered` only after that write returns,
  // by which time a client that acts at once may already have sent the next request.
  EXPECT_GE(read5[0].arrival, read3[0].arrival + slow.delay);
  const auto page3 = std::find(addresses.begin(), addresses.end(), site_ + "/page3.html");
  const auto page5 = std::find(addresses.begin(), addresses.end(), site_ + "/page5.html");
  EXPECT_NE(page3, addresses.end());
  EXPECT_LT(page3, page5);
}

TEST_F(ButtonActionsTest, AnUnreadableAddressFileGivesTheBrowserTheEmptyText) {
  Answer broken = Answer::Text(std::string(1000, 'a'));
  broken.cut_after = 0;  // the head arrives, then the connection is reset before any body byte
  broken.cut = testsupport::Cut::Reset;
  server_->SetAnswer("/eyy/wangzhi4.txt", broken);
  guitest::ClickWidget(ButtonWidget(ControlId::Button4));
  ASSERT_TRUE(WaitForRequests("/eyy/wangzhi4.txt", 1));
  ASSERT_TRUE(PumpUntil([&] { return window().browser()->url().empty(); }));
  EXPECT_FALSE(window().closed());

  // The window goes on working.
  guitest::ClickWidget(ButtonWidget(ControlId::Button1));
  ASSERT_TRUE(WaitForRequests("/page1.html", 1));
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(View()) == "page 1"; }));

  // The same with the wangzhi file of 按钮6: nothing reaches the desktop.
  server_->SetAnswer("/wangzhi.txt", broken);
  guitest::ClickWidget(ButtonWidget(ControlId::Button6));
  ASSERT_TRUE(WaitForRequests("/wangzhi.txt", 1));
  guitest::ClickWidget(ButtonWidget(ControlId::Button7));
  ASSERT_TRUE(desktop_->WaitForCalls(1));
  EXPECT_EQ(desktop_->Calls(), (std::vector<std::vector<std::string>>{{sites_.ForumPageUrl}}));
}

TEST_F(ButtonActionsTest, AScriptAddressFromTheSiteNeverRunsInThePageShown) {
  // The page holds a cookie; a script address would send it to whoever serves the address file.
  Answer cookie_page = Html("with cookie");
  cookie_page.headers.emplace_back("Set-Cookie", "login=secret; Path=/");
  server_->SetAnswer("/page1.html", cookie_page);
  guitest::ClickWidget(ButtonWidget(ControlId::Button1));
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(View()) == "with cookie"; }));

  for (const char* text : {"javascript:void(new Image().src='/pwned?'+document.cookie)",
                           " JavaScript:void(new Image().src='/pwned?'+document.cookie)",
                           "data:text/html,<title>data</title>", "file:///etc/hostname"}) {
    SCOPED_TRACE(text);
    server_->SetAnswer("/eyy/wangzhi2.txt", Answer::Text(text));
    server_->ClearRequests();
    guitest::ClickWidget(ButtonWidget(ControlId::Button2));
    ASSERT_TRUE(WaitForRequests("/eyy/wangzhi2.txt", 1));
    enginetest::PumpFor(500ms);
    EXPECT_EQ(enginetest::TitleOf(View()), "with cookie");
    EXPECT_EQ(window().browser()->url(), site_ + "/page1.html");
    for (const RecordedRequest& request : Requests()) EXPECT_EQ(request.target, "/eyy/wangzhi2.txt");
  }
  // The next click with a web address works as before.
  guitest::ClickWidget(ButtonWidget(ControlId::Button3));
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(View()) == "page 3"; }));
}

TEST_F(ButtonActionsTest, APopUpOfThePageWorksWhileAReadRuns) {
  constexpr char kWholePage[] = "style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\"";
  auto page = [](const std::string& title, const std::string& body) {
    Answer answer = Html(title);
    answer.body = "<html><head><title>" + title + "</title></head><body>" + body + "</body></html>";
    return answer;
  };
  server_->SetAnswer("/page1.html", page("opener", "<a href=\"/popup.html\" target=\"_blank\" " +
                                                       std::string(kWholePage) + ">open</a>"));
  server_->SetAnswer("/popup.html",
                     page("popup", "<a href=\"/popup-next.html\" " + std::string(kWholePage) + ">next</a>"));
  server_->SetAnswer("/popup-next.html", Html("popup next"));
  guitest::ClickWidget(ButtonWidget(ControlId::Button1));
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(View()) == "opener"; }));
  guitest::ClickWidget(window().ControlWidget(ControlId::Browser));
  GtkWindow* popup = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    const auto popups = enginetest::ToplevelsNamed(kPopupWindowName);
    popup = popups.size() == 1 ? popups[0] : nullptr;
    return popup != nullptr && gtk_widget_get_mapped(GTK_WIDGET(popup));
  }));
  ASSERT_TRUE(WaitForRequests("/popup.html", 1));
  // Out of the way of the main window's buttons, which the pointer clicks next.
  gtk_window_move(popup, 0, 700);

  Answer slow = Answer::Text(site_ + "/page3.html");
  slow.delay = 4000ms;
  server_->SetAnswer("/eyy/wangzhi3.txt", slow);
  // A second and a half after the click, a click into the pop-up's page: the timer fires in the
  // event loop that runs while the read does.
  WebKitWebView* popup_view = enginetest::ViewIn(popup);
  ASSERT_NE(popup_view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(popup_view) == "popup"; })) << enginetest::TitleOf(popup_view);
  g_timeout_add(
      1500,
      +[](gpointer view) {
        enginetest::ClickViewAt(static_cast<WebKitWebView*>(view), 100, 100);
        return G_SOURCE_REMOVE;
      },
      popup_view);
  const auto [x3, y3] = ScreenCentre(ButtonWidget(ControlId::Button3));
  guitest::ChildProcess clicks({"xdotool", "mousemove", std::to_string(x3), std::to_string(y3), "click", "1"});
  ASSERT_TRUE(clicks.Wait(20s, /*pump=*/true).has_value());
  ASSERT_TRUE(WaitForRequests("/popup-next.html", 1));
  ASSERT_TRUE(WaitForRequests("/page3.html", 1));
  const auto read = RequestsFor("/eyy/wangzhi3.txt");
  const auto next = RequestsFor("/popup-next.html");
  ASSERT_EQ(read.size(), 1U);
  EXPECT_GT(next[0].arrival, read[0].arrival);
  EXPECT_LT(next[0].arrival, read[0].arrival + slow.delay) << "the pop-up waited for the main window's read";
}

TEST_F(ButtonActionsTest, KeysPressedDuringAReadReachTheWindowAfterItInOrder) {
  Answer slow = Answer::Text(site_ + "/page3.html");
  slow.delay = 1500ms;
  server_->SetAnswer("/eyy/wangzhi3.txt", slow);
  guitest::FocusWindowForKeys(window().window());
  // Halfway through the read: where the focus is and how much input waits.
  struct Seen {
    MainWindowInspector window;
    std::optional<ControlId> focus;
    std::size_t held = 0;
  } seen{window(), std::nullopt, 0};
  g_timeout_add(
      1200,
      +[](gpointer data) {
        auto* state = static_cast<Seen*>(data);
        state->focus = state->window.FocusedControl();
        state->held = state->window.held_input_count();
        return G_SOURCE_REMOVE;
      },
      &seen);
  const auto [x3, y3] = ScreenCentre(ButtonWidget(ControlId::Button3));
  guitest::ChildProcess input({"xdotool", "mousemove", std::to_string(x3), std::to_string(y3), "click", "1", "sleep",
                               "0.3", "key", "Tab", "key", "Tab", "key", "shift+Tab", "key", "Tab"});
  ASSERT_TRUE(input.Wait(20s, /*pump=*/true).has_value());
  ASSERT_TRUE(WaitForRequests("/page3.html", 1));
  EXPECT_EQ(seen.focus, ControlId::Button3) << "no key moved the focus during the read";
  EXPECT_GT(seen.held, 0U);
  // 按钮3, Tab, Tab, Shift+Tab, Tab: 按钮5.
  ASSERT_TRUE(PumpUntil([&] { return window().FocusedControl() == ControlId::Button5; }))
      << (window().FocusedControl() ? NameOf(*window().FocusedControl()) : "(none)");
  EXPECT_EQ(window().held_input_count(), 0U);
}

}  // namespace
}  // namespace tavrel
