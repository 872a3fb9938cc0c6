// The main window as the X server and GTK have it: outer size, place, decorations, icon, and
// every control at exactly its layout rectangle, in stacking and tab order.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/downloads/download_view_gtk.h"
#include "window/layout.h"
#include "window_fixture.h"

namespace tavrel::guitest {
namespace {

class WindowLayoutTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = StartSite().release();
    window_ = new RunningWindow(AddressesOf(*server_));
  }
  static void TearDownTestSuite() {
    delete window_;
    delete server_;
  }
  MainWindowInspector window() { return window_->window(); }

  static testsupport::SiteServer* server_;
  static RunningWindow* window_;
};

testsupport::SiteServer* WindowLayoutTest::server_ = nullptr;
RunningWindow* WindowLayoutTest::window_ = nullptr;

TEST_F(WindowLayoutTest, OuterSizeIsExactly715By540CentredOnTheScreen) {
  const XGeometry geometry = XGeometryOf(GuiEnvironment::Get()->display(), XidOf(window().window()));
  EXPECT_TRUE(geometry.viewable);
  EXPECT_EQ(geometry.width, 715);
  EXPECT_EQ(geometry.height, 540);
  // (1024 - 715) / 2 and (768 - 540) / 2 on the default test screen.
  EXPECT_EQ(geometry.x, 154);
  EXPECT_EQ(geometry.y, 114);

  GdkRectangle frame;
  gdk_window_get_frame_extents(gtk_widget_get_window(GTK_WIDGET(window().window())), &frame);
  EXPECT_EQ(frame.width, 715);
  EXPECT_EQ(frame.height, 540);
}

TEST_F(WindowLayoutTest, ClientAreaLiesBelowTheCaptionBarAndHoldsTheLowestControl) {
  const GdkRectangle bar = AllocationOf(window().header_bar());
  const GdkRectangle area = AllocationOf(GTK_WIDGET(window().area()));
  EXPECT_EQ(bar.y, 0);
  EXPECT_EQ(area.y, bar.y + bar.height);
  EXPECT_EQ(area.x, 0);
  EXPECT_EQ(area.width, 715);
  EXPECT_EQ(area.y + area.height, 540);
  EXPECT_GE(area.height, 504) << "按钮6 ends at y = 504 of the client area";
}

TEST_F(WindowLayoutTest, EveryControlGetsExactlyItsLayoutRectangle) {
  for (const ControlLayout& control : MainWindowLayout()) {
    GtkWidget* widget = window().ControlWidget(control.id);
    ASSERT_NE(widget, nullptr) << control.name;
    EXPECT_TRUE(gtk_widget_get_visible(widget)) << control.name;
    EXPECT_TRUE(gtk_widget_get_sensitive(widget)) << control.name;
    const GdkRectangle got = AllocationOf(widget);
    EXPECT_EQ(got.x, control.left) << control.name;
    EXPECT_EQ(got.y, control.top) << control.name;
    EXPECT_EQ(got.width, control.width) << control.name;
    EXPECT_EQ(got.height, control.height) << control.name;
  }
  // The page inside the browser fills the host, negative place included.
  GtkWidget* view = GTK_WIDGET(window().browser()->view());
  const GdkRectangle page = AllocationOf(view);
  EXPECT_EQ(page.width, 749);
  EXPECT_EQ(page.height, 385);
  int x = 0;
  int y = 0;
  ASSERT_TRUE(gtk_widget_translate_coordinates(view, GTK_WIDGET(window().area()), 0, 0, &x, &y));
  EXPECT_EQ(x, -21);
  EXPECT_EQ(y, -1);
}

TEST_F(WindowLayoutTest, ChildrenAreStackedInTheLayoutOrderTopmostFirst) {
  std::vector<GtkWidget*> children = LayoutAreaChildren(window().area());
  // Above every control lies the downloads view, hidden while nothing is downloaded.
  ASSERT_FALSE(children.empty());
  EXPECT_STREQ(gtk_widget_get_name(children.front()), kDownloadsViewName);
  EXPECT_FALSE(gtk_widget_get_visible(children.front()));
  children.erase(children.begin());
  ASSERT_EQ(children.size(), MainWindowLayout().size());
  for (std::size_t i = 0; i < children.size(); ++i) {
    EXPECT_EQ(children[i], window().ControlWidget(MainWindowLayout()[i].id)) << MainWindowLayout()[i].name;
  }
}

TEST_F(WindowLayoutTest, CaptionBarHasOnlyTheCloseBoxAndTheWindowIsFixed) {
  GtkWindow* gtk_window = window().window();
  EXPECT_FALSE(gtk_window_get_resizable(gtk_window));
  EXPECT_EQ(gtk_window_get_transient_for(gtk_window), nullptr);
  EXPECT_FALSE(gtk_window_get_skip_taskbar_hint(gtk_window));
  EXPECT_TRUE(gtk_window_get_deletable(gtk_window));
  EXPECT_EQ(gtk_window_get_titlebar(gtk_window), window().header_bar());
  EXPECT_STREQ(gtk_header_bar_get_decoration_layout(GTK_HEADER_BAR(window().header_bar())), ":close");
  EXPECT_TRUE(gtk_header_bar_get_show_close_button(GTK_HEADER_BAR(window().header_bar())));

  GList* icons = gtk_window_get_icon_list(gtk_window);
  std::vector<int> sizes;
  for (GList* item = icons; item != nullptr; item = item->next)
    sizes.push_back(gdk_pixbuf_get_width(GDK_PIXBUF(item->data)));
  g_list_free(icons);
  EXPECT_EQ(sizes, (std::vector<int>{16, 32, 128}));
}

TEST_F(WindowLayoutTest, LabelsNeverTakeTheFocusAndAClickOnOneChangesNothing) {
  for (const ControlLayout& control : MainWindowLayout()) {
    if (control.type != ControlType::Label) continue;
    EXPECT_FALSE(gtk_widget_get_can_focus(window().ControlWidget(control.id))) << control.name;
  }
  gtk_widget_grab_focus(window().ControlWidget(ControlId::Button4));
  ClickWidget(window().ControlWidget(ControlId::Label1));
  ClickWidget(window().ControlWidget(ControlId::Label2));
  EXPECT_EQ(window().FocusedControl(), ControlId::Button4);
}

TEST_F(WindowLayoutTest, PageTitleLeavesTheWindowTitleAlone) {
  ASSERT_TRUE(PumpUntil(
      [this] {
        const char* title = webkit_web_view_get_title(window().browser()->view());
        return title != nullptr && std::string(title) == "Home";
      },
      20s));
  EXPECT_STREQ(gtk_window_get_title(window().window()), "测试影视");
}

}  // namespace
}  // namespace tavrel::guitest
