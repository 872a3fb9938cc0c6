// Real key presses and clicks through the X server (XTest): the window's own tab order, Esc,
// Alt with a marked letter, Enter and Space on buttons, double clicks, and the focus coming
// back when the window is activated again.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "window/layout.h"
#include "window_fixture.h"

namespace tavrel::guitest {
namespace {

// The real window without the start-up reads: its buttons report clicks to a list.
class KeyboardTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = StartSite().release(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override {
    std::string error;
    // Built as the program builds it, by the session's first step.
    built_ = std::make_unique<MainWindowGtk>(AddressesOf(*server_),
                                             [this](ControlId button) { clicks_.emplace_back(NameOf(button)); });
    ASSERT_TRUE(built_->Build(&error)) << error;
    window().Show();
    ASSERT_TRUE(PumpUntil([this] { return gtk_widget_get_mapped(GTK_WIDGET(window().window())); }));
    FocusWindowForKeys(window().window());
  }
  void TearDown() override {
    built_.reset();
    PumpFor(20ms);
  }

  void Focus(ControlId control) {
    window().FocusControl(control);
    ASSERT_EQ(window().FocusedControl(), control) << NameOf(control);
  }
  std::string FocusedName() const {
    const std::optional<ControlId> control = window().FocusedControl();
    return control ? std::string(NameOf(*control)) : std::string("(none)");
  }
  void Keys(const std::vector<std::string>& keys) { SendKeys(window().window(), keys); }

  static testsupport::SiteServer* server_;
  MainWindowInspector window() const { return MainWindowInspector(*built_); }

  std::unique_ptr<MainWindowGtk> built_;
  std::vector<std::string> clicks_;
};

testsupport::SiteServer* KeyboardTest::server_ = nullptr;

TEST_F(KeyboardTest, FocusStartsOnTheFirstButton) { EXPECT_EQ(FocusedName(), "按钮1"); }

TEST_F(KeyboardTest, TabWalksTheCreationOrderThroughTheBrowserAndShiftTabWalksBack) {
  // Tab order: 按钮1..按钮6, the browser, 按钮7, 按钮8. Tab into the browser puts the focus on
  // the control, so the next Tab goes on.
  const std::vector<std::string> forward = {"按钮2",         "按钮3", "按钮4", "按钮5", "按钮6",
                                            "超文本浏览框1", "按钮7", "按钮8", "按钮1"};
  Focus(ControlId::Button1);
  for (const std::string& expected : forward) {
    Keys({"Tab"});
    EXPECT_EQ(FocusedName(), expected);
  }
  const std::vector<std::string> backward = {"按钮8", "按钮7", "超文本浏览框1", "按钮6", "按钮5"};
  for (const std::string& expected : backward) {
    Keys({"shift+Tab"});
    EXPECT_EQ(FocusedName(), expected);
  }
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(KeyboardTest, TabIsKeptInsideThePageOnceClickedIntoAndLeavesItAgainFromTheControl) {
  ASSERT_TRUE(PumpUntil([this] { return !webkit_web_view_is_loading(window().browser()->view()); }));
  ClickWidget(window().ControlWidget(ControlId::Browser));
  ASSERT_EQ(window().CurrentFocus().place, FocusPlace::DeeperInside);
  Keys({"Tab"});
  EXPECT_EQ(window().CurrentFocus().place, FocusPlace::DeeperInside);
  Keys({"shift+Tab"});
  EXPECT_EQ(window().CurrentFocus().place, FocusPlace::DeeperInside);
  EXPECT_EQ(FocusedName(), "超文本浏览框1");
  // Coming back by Tab, the focus is on the control again, and Tab goes on.
  Focus(ControlId::Button6);
  Keys({"Tab"});
  EXPECT_EQ(window().CurrentFocus().place, FocusPlace::OnControl);
  Keys({"Tab"});
  EXPECT_EQ(FocusedName(), "按钮7");
}

TEST_F(KeyboardTest, EnterDoesNotClickSpaceClicksOnceOnRelease) {
  Focus(ControlId::Button3);
  Keys({"Return", "KP_Enter"});
  EXPECT_TRUE(clicks_.empty());
  EXPECT_EQ(FocusedName(), "按钮3") << "Enter does not move the focus either";

  FocusWindowForKeys(window().window());
  RunCommand({"xdotool", "keydown", "space"});
  PumpFor(300ms);  // longer than GTK's own activation time-out
  EXPECT_TRUE(clicks_.empty()) << "no click while Space is still down";
  RunCommand({"xdotool", "keyup", "space"});
  ASSERT_TRUE(PumpUntil([this] { return !clicks_.empty(); }));
  PumpFor(50ms);
  EXPECT_EQ(clicks_, std::vector<std::string>{"按钮3"});
}

TEST_F(KeyboardTest, AltWithAMarkedLetterClicksTheFirstMatchInStackingOrder) {
  window().SetButtonCaption(ControlId::Button3, Gbk("动&Q漫"));
  window().SetButtonCaption(ControlId::Button2, Gbk("也是&q"));  // lower in the stacking order than 按钮3
  Focus(ControlId::Button5);
  Keys({"alt+q"});
  EXPECT_EQ(clicks_, std::vector<std::string>{"按钮3"});
  Keys({"alt+shift+q", "ctrl+alt+q", "q", "alt+z"});
  EXPECT_EQ(clicks_, std::vector<std::string>{"按钮3"}) << "Shift, Ctrl, no Alt or no match: no click";

  // A label whose mark matches passes the focus to 按钮1; it stacks above every site button.
  window().SetLabelText(ControlId::Label3, Gbk("公告&Q"));
  Keys({"alt+q"});
  EXPECT_EQ(clicks_, std::vector<std::string>{"按钮3"});
  EXPECT_EQ(FocusedName(), "按钮1");

  window().SetButtonCaption(ControlId::Button4, "&7");
  Keys({"alt+7", "alt+KP_7"});
  EXPECT_EQ(clicks_, (std::vector<std::string>{"按钮3", "按钮4", "按钮4"})) << "keypad digits count as digits";
}

TEST_F(KeyboardTest, EscClosesFromInsideThePage) {
  Focus(ControlId::Browser);
  Keys({"Escape"});
  EXPECT_TRUE(PumpUntil([this] { return window().closed(); }));
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(KeyboardTest, MouseClicksReportOncePerClickAndNotWhenReleasedOffTheButton) {
  ClickWidget(window().ControlWidget(ControlId::Button4));
  EXPECT_EQ(clicks_, std::vector<std::string>{"按钮4"});
  EXPECT_EQ(FocusedName(), "按钮4") << "pressing a button gives it the focus";
  clicks_.clear();
  ClickWidget(window().ControlWidget(ControlId::Button4), /*repeat=*/2);
  EXPECT_EQ(clicks_, (std::vector<std::string>{"按钮4", "按钮4"})) << "a double click is two clicks";
  clicks_.clear();
  PressMoveOffRelease(window().ControlWidget(ControlId::Button5));
  EXPECT_TRUE(clicks_.empty());
}

TEST_F(KeyboardTest, FocusComesBackWhenTheWindowIsActivatedAgain) {
  Focus(ControlId::Button5);
  // Another window takes the focus, then ours gets it back, as a window manager would do it.
  GtkWidget* other = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_move(GTK_WINDOW(other), 0, 0);
  gtk_widget_show_all(other);
  const std::string display = GuiEnvironment::Get()->display();
  ASSERT_TRUE(PumpUntil([&] { return XGeometryOf(display, XidOf(GTK_WINDOW(other))).viewable; }));
  FocusWindowForKeys(GTK_WINDOW(other));
  ASSERT_TRUE(PumpUntil([this] { return !gtk_window_is_active(window().window()); }));
  FocusWindowForKeys(window().window());
  ASSERT_TRUE(PumpUntil([this] { return gtk_window_is_active(window().window()) != FALSE; }));
  EXPECT_EQ(FocusedName(), "按钮5");
  gtk_widget_destroy(other);
}

}  // namespace
}  // namespace tavrel::guitest
