#include "window/layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "text/code_page.h"

namespace tavrel {
namespace {

struct ExpectedControl {
  const char* name;
  ControlType type;
  int left, top, width, height;
  const char* text_utf8;
  bool tab_stop;
};

// The layout as the window must show it, topmost first; built-in texts written here in UTF-8
// so that a wrong GBK escape in the table shows up as a mismatch.
const ExpectedControl kExpected[] = {
    {"标签4", ControlType::Label, 5, 432, 80, 16, "版本号：2.0", false},
    {"按钮8", ControlType::Button, 4, 462, 80, 40, "男人区", true},
    {"标签3", ControlType::Label, 2, 384, 704, 48, "", false},
    {"按钮7", ControlType::Button, 616, 434, 88, 29, "Ilvaro专版", true},
    {"标签2", ControlType::Label, 275, 432, 192, 24, "每晚12点软件按钮+网站同步更新", false},
    {"超文本浏览框1", ControlType::BrowserBox, -21, -1, 749, 385, "", true},
    {"按钮6", ControlType::Button, 621, 476, 80, 28, "查看更多资源", true},
    {"按钮5", ControlType::Button, 508, 464, 95, 32, "Tavrel影视", true},
    {"标签1", ControlType::Label, 89, 467, 62, 24, "今天更新：", false},
    {"按钮4", ControlType::Button, 418, 464, 81, 32, "Tavrel影视", true},
    {"按钮3", ControlType::Button, 330, 464, 81, 32, "Tavrel影视", true},
    {"按钮2", ControlType::Button, 243, 464, 80, 32, "Tavrel影视", true},
    {"按钮1", ControlType::Button, 155, 465, 80, 32, "Tavrel影视", true},
};

TEST(Layout, EveryControlInStackingOrderWithItsRectangleAndText) {
  auto layout = MainWindowLayout();
  ASSERT_EQ(layout.size(), std::size(kExpected));
  for (std::size_t i = 0; i < layout.size(); ++i) {
    SCOPED_TRACE(kExpected[i].name);
    EXPECT_STREQ(layout[i].name, kExpected[i].name);
    EXPECT_EQ(layout[i].type, kExpected[i].type);
    EXPECT_EQ(layout[i].left, kExpected[i].left);
    EXPECT_EQ(layout[i].top, kExpected[i].top);
    EXPECT_EQ(layout[i].width, kExpected[i].width);
    EXPECT_EQ(layout[i].height, kExpected[i].height);
    EXPECT_EQ(NarrowToUtf8(layout[i].builtin_text), kExpected[i].text_utf8);
    EXPECT_EQ(layout[i].tab_stop, kExpected[i].tab_stop);
  }
}

TEST(Layout, CreationOrderIsTheReverseOfStacking) {
  auto layout = MainWindowLayout();
  auto created = ControlsInCreationOrder();
  ASSERT_EQ(created.size(), layout.size());
  for (std::size_t i = 0; i < created.size(); ++i) {
    EXPECT_EQ(created[i], &layout[layout.size() - 1 - i]) << i;
  }
}

TEST(Layout, TabOrderFollowsCreationAndSkipsLabels) {
  std::vector<std::string> names;
  for (const ControlLayout* control : TabOrder()) names.emplace_back(control->name);
  EXPECT_EQ(names, (std::vector<std::string>{"按钮1", "按钮2", "按钮3", "按钮4", "按钮5", "按钮6", "超文本浏览框1",
                                             "按钮7", "按钮8"}));
}

TEST(Layout, OnlyTheNoticeLabelIsCentred) {
  for (const ControlLayout& control : MainWindowLayout()) {
    if (control.type != ControlType::Label) continue;
    EXPECT_EQ(control.alignment == TextAlignment::Centre, std::string(control.name) == "标签3") << control.name;
  }
}

TEST(Layout, LowestEdgeFitsTheClientArea) {
  int lowest = 0;
  for (const ControlLayout& control : MainWindowLayout()) lowest = std::max(lowest, control.top + control.height);
  EXPECT_EQ(lowest, 504);
}

TEST(Layout, EachIdentityHasItsOwnRow) {
  std::set<ControlId> seen;
  for (const ControlLayout& control : MainWindowLayout()) {
    EXPECT_EQ(&LayoutOf(control.id), &control) << control.name;
    EXPECT_TRUE(seen.insert(control.id).second) << control.name;
  }
  EXPECT_EQ(seen.size(), std::size_t{kControlCount});
  EXPECT_STREQ(NameOf(ControlId::Button3), "按钮3");
  EXPECT_EQ(LayoutOf(ControlId::Button3).left, 330);
  EXPECT_STREQ(NameOf(ControlId::Browser), "超文本浏览框1");
  EXPECT_STREQ(NameOf(ControlId::Label3), "标签3");
}

TEST(Layout, BuiltInTitle) { EXPECT_EQ(NarrowToUtf8(kBuiltInWindowTitle), "Tavrel影视软件2.0"); }

struct CentringCase {
  int screen_width, screen_height, left, top;
};

TEST(Layout, CentredOnTheFullScreenTruncatingTowardZero) {
  // clang-format off
  const CentringCase cases[] = {
      {1024, 768, 154, 114},
      {1920, 1080, 602, 270},
      {640, 480, -37, -30},
      {715, 540, 0, 0},
      {716, 541, 0, 0},
  };
  // clang-format on
  for (const CentringCase& c : cases) {
    ScreenPoint p = CentredWindowPosition(c.screen_width, c.screen_height);
    EXPECT_EQ(p.x, c.left) << c.screen_width;
    EXPECT_EQ(p.y, c.top) << c.screen_height;
  }
}

}  // namespace
}  // namespace tavrel
