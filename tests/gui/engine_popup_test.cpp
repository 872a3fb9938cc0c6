// New windows that pages open: a window of its own for target="_blank" and clicked
// window.open, sharing the login, never a window nobody clicked for.

#include <memory>
#include <string>

#include "engine/core/popup_window_gtk.h"
#include "engine_fixture.h"
#include "site_server.h"

namespace tavrel {
namespace {

using namespace std::chrono_literals;
using enginetest::EngineWindow;
using enginetest::PumpUntil;
using enginetest::ToplevelsNamed;
using testsupport::Answer;
using testsupport::SiteServer;

Answer Html(const std::string& body) {
  Answer answer = Answer::Text(body);
  answer.headers = {{"Content-Type", "text/html; charset=utf-8"}};
  return answer;
}

// A link or a click handler over the whole page, so a click anywhere hits it.
constexpr char kWholePage[] = "style=\"display:block;position:fixed;left:0;top:0;width:100%;height:100%\"";

class PopupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<SiteServer>();
    base_ = server_->BaseUrl();
    server_->SetAnswer("/", Html(std::string("<html><head><title>main page</title><script>"
                                             "document.cookie = 'session=abc123; path=/';</script></head>"
                                             "<body><a id=l href=\"/popup.html\" target=\"_blank\" ") +
                                 kWholePage + ">open</a></body></html>"));
    server_->SetAnswer(
        "/clicked-open.html",
        Html(std::string("<html><head><title>opener</title><script>"
                         "var w = window.open('/unasked.html');"
                         "document.title = 'unasked window: ' + (w === null ? 'blocked' : 'opened');"
                         "</script></head><body><div ") +
             kWholePage +
             " onclick=\"window.open('/popup.html', 'w', 'width=420,height=330')\">x</div></body></html>"));
    server_->SetAnswer("/popup.html",
                       Html(std::string("<html><head><title>Popup page</title></head><body><a href=\"/third.html\" "
                                        "target=\"_blank\" ") +
                            kWholePage + ">again</a></body></html>"));
    server_->SetAnswer("/third.html", Html("<html><head><title>Third page</title></head><body>3</body></html>"));
    server_->SetAnswer("/unasked.html", Html("<html><head><title>unasked</title></head><body></body></html>"));
    window_ = std::make_unique<EngineWindow>();
    gtk_window_set_title(window_->window(), "main window title");
  }
  void TearDown() override {
    window_.reset();
    server_.reset();
  }

  static GtkWindow* OnlyPopup() {
    auto popups = ToplevelsNamed(kPopupWindowName);
    return popups.size() == 1 ? popups[0] : nullptr;
  }
  static bool WaitForPopupCount(std::size_t count) {
    return PumpUntil([&] {
      std::size_t shown = 0;
      for (GtkWindow* w : ToplevelsNamed(kPopupWindowName)) shown += gtk_widget_get_visible(GTK_WIDGET(w)) ? 1 : 0;
      return shown == count;
    });
  }
  std::size_t RequestsFor(const std::string& target) const {
    std::size_t n = 0;
    for (const auto& request : server_->Requests()) n += request.target == target ? 1 : 0;
    return n;
  }

  std::unique_ptr<SiteServer> server_;
  std::string base_;
  std::unique_ptr<EngineWindow> window_;
};

TEST_F(PopupTest, TargetBlankOpensAWindowOfItsOwnWithTheSameLogin) {
  ASSERT_TRUE(window_->LoadAndWait(base_ + "/"));
  window_->ClickAt(200, 150);
  ASSERT_TRUE(WaitForPopupCount(1));
  GtkWindow* popup = OnlyPopup();
  ASSERT_NE(popup, nullptr);
  WebKitWebView* view = enginetest::ViewIn(popup);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(view) == "Popup page"; }));
  ASSERT_TRUE(PumpUntil([&] { return g_strcmp0(gtk_window_get_title(popup), "Popup page") == 0; }));

  // A normal, resizable top-level window at the usual size, not the main window.
  EXPECT_NE(popup, window_->window());
  EXPECT_TRUE(gtk_window_get_resizable(popup));
  EXPECT_EQ(gtk_window_get_window_type(popup), GTK_WINDOW_TOPLEVEL);
  EXPECT_EQ(gtk_window_get_transient_for(popup), nullptr);
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(popup, &width, &height);
  EXPECT_EQ(width, 1000);
  EXPECT_EQ(height, 700);

  // The main window and its page stay as they were.
  EXPECT_STREQ(gtk_window_get_title(window_->window()), "main window title");
  EXPECT_EQ(enginetest::TitleOf(window_->view()), "main page");
  EXPECT_EQ(webkit_web_view_get_context(view), webkit_web_view_get_context(window_->view()));

  // The page's cookie went along with the new window's request: same session, same login.
  bool with_cookie = false;
  for (const auto& request : server_->Requests()) {
    if (request.target == "/popup.html")
      with_cookie = request.Header("Cookie").value_or("").find("session=abc123") != std::string::npos;
  }
  EXPECT_TRUE(with_cookie);

  // The new window's own links get the same behaviour.
  enginetest::ClickViewAt(view, 100, 100);
  ASSERT_TRUE(WaitForPopupCount(2));
}

TEST_F(PopupTest, ClickedWindowOpenGetsAWindowAndScriptsAloneGetNone) {
  ASSERT_TRUE(window_->LoadAndWait(base_ + "/clicked-open.html"));
  // The page's own script, run without a click, meets the pop-up blocker: window.open gives
  // null and nothing is fetched. (Scripts that tests inject count as user gestures.)
  EXPECT_TRUE(window_->WaitForTitle("unasked window: blocked")) << enginetest::TitleOf(window_->view());

  window_->ClickAt(200, 150);
  ASSERT_TRUE(WaitForPopupCount(1));
  GtkWindow* popup = OnlyPopup();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(enginetest::ViewIn(popup)) == "Popup page"; }));
  EXPECT_EQ(RequestsFor("/unasked.html"), 0U);

  // The size the page asked for, within bounds.
  int width = 0;
  int height = 0;
  gtk_window_get_default_size(popup, &width, &height);
  EXPECT_EQ(width, 420);
  EXPECT_EQ(height, 330);
}

TEST_F(PopupTest, WindowCloseAndTheCloseBoxEndTheWindowAndItsView) {
  ASSERT_TRUE(window_->LoadAndWait(base_ + "/"));
  for (const bool by_script : {true, false}) {
    SCOPED_TRACE(by_script ? "window.close()" : "close box");
    window_->ClickAt(200, 150);
    ASSERT_TRUE(WaitForPopupCount(1));
    GtkWindow* popup = OnlyPopup();
    WebKitWebView* view = enginetest::ViewIn(popup);
    ASSERT_TRUE(PumpUntil([&] { return enginetest::TitleOf(view) == "Popup page"; }));

    bool view_finalized = false;
    const GWeakNotify notify = +[](gpointer data, GObject*) { *static_cast<bool*>(data) = true; };
    g_object_weak_ref(G_OBJECT(view), notify, &view_finalized);
    if (by_script) {
      webkit_web_view_evaluate_javascript(view, "window.close()", -1, nullptr, nullptr, nullptr, nullptr, nullptr);
    } else {
      gtk_window_close(popup);
    }
    ASSERT_TRUE(PumpUntil([] { return ToplevelsNamed(kPopupWindowName).empty(); }));
    EXPECT_TRUE(PumpUntil([&] { return view_finalized; }, 10s)) << "the pop-up's view was never freed";
    if (!view_finalized) g_object_weak_unref(G_OBJECT(view), notify, &view_finalized);
    EXPECT_EQ(enginetest::TitleOf(window_->view()), "main page");
  }
}

// The page's handlers act on its window; a view that outlives its window (taken out of it
// first, and held) acts on it no more.
TEST_F(PopupTest, AViewThatOutlivesItsWindowNoLongerActsOnIt) {
  ASSERT_TRUE(window_->LoadAndWait(base_ + "/"));
  window_->ClickAt(200, 150);
  ASSERT_TRUE(WaitForPopupCount(1));
  GtkWindow* popup = OnlyPopup();
  WebKitWebView* view = enginetest::ViewIn(popup);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return g_strcmp0(gtk_window_get_title(popup), "Popup page") == 0; }));

  // Both held, so that a handler left behind would show instead of reaching freed memory.
  g_object_ref(view);
  g_object_ref(popup);
  gtk_container_remove(GTK_CONTAINER(popup), GTK_WIDGET(view));
  gtk_widget_destroy(GTK_WIDGET(popup));
  ASSERT_EQ(enginetest::RunScript(view, "document.title = 'Later page'; document.title"), "Later page");
  EXPECT_TRUE(PumpUntil([&] { return enginetest::TitleOf(view) == "Later page"; }));
  EXPECT_STREQ(gtk_window_get_title(popup), "Popup page");
  g_object_unref(popup);
  g_object_unref(view);
}

}  // namespace
}  // namespace tavrel
