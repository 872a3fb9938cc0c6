#include "window/layout.h"

#include <algorithm>
#include <array>
#include <vector>

namespace tavrel {
namespace {

using enum ControlType;
using enum ControlId;
using enum TextAlignment;

// clang-format off
// id       name              type        left  top  width height built-in text (GBK)                          tab    align   created
const ControlLayout kLayout[] = {
    {Label4,  "标签4",         Label,        5, 432,   80,  16, "\xb0\xe6\xb1\xbe\xba\xc5\xa3\xba" "2.0",         false, Left,   12},  // 版本号：2.0
    {Button8, "按钮8",         Button,       4, 462,   80,  40, "\xc4\xd0\xc8\xcb\xc7\xf8",                       true,  Left,   11},  // 男人区
    {Label3,  "标签3",         Label,        2, 384,  704,  48, "",                                             false, Centre, 10},
    {Button7, "按钮7",         Button,     616, 434,   88,  29, "Ilvaro\xd7\xa8\xb0\xe6",                         true,  Left,    9},  // Ilvaro专版
    {Label2,  "标签2",         Label,      275, 432,  192,  24, "\xc3\xbf\xcd\xed" "12\xb5\xe3\xc8\xed\xbc\xfe\xb0\xb4\xc5\xa5+"
                                                                "\xcd\xf8\xd5\xbe\xcd\xac\xb2\xbd\xb8\xfc\xd0\xc2", false, Left, 8},  // 每晚12点软件按钮+网站同步更新
    {Browser, "超文本浏览框1", BrowserBox, -21,  -1,  749, 385, "",                                             true,  Left,    7},
    {Button6, "按钮6",         Button,     621, 476,   80,  28, "\xb2\xe9\xbf\xb4\xb8\xfc\xb6\xe0\xd7\xca\xd4\xb4", true,  Left,    6},  // 查看更多资源
    {Button5, "按钮5",         Button,     508, 464,   95,  32, "Tavrel\xd3\xb0\xca\xd3",                         true,  Left,    5},  // Tavrel影视
    {Label1,  "标签1",         Label,       89, 467,   62,  24, "\xbd\xf1\xcc\xec\xb8\xfc\xd0\xc2\xa3\xba",       false, Left,    4},  // 今天更新：
    {Button4, "按钮4",         Button,     418, 464,   81,  32, "Tavrel\xd3\xb0\xca\xd3",                         true,  Left,    3},
    {Button3, "按钮3",         Button,     330, 464,   81,  32, "Tavrel\xd3\xb0\xca\xd3",                         true,  Left,    2},
    {Button2, "按钮2",         Button,     243, 464,   80,  32, "Tavrel\xd3\xb0\xca\xd3",                         true,  Left,    1},
    {Button1, "按钮1",         Button,     155, 465,   80,  32, "Tavrel\xd3\xb0\xca\xd3",                         true,  Left,    0},
};
// clang-format on

static_assert(std::size(kLayout) == kControlCount);

std::array<const ControlLayout*, std::size_t{kControlCount}> BuildCreationOrder() {
  std::array<const ControlLayout*, std::size_t{kControlCount}> order{};
  for (const ControlLayout& control : kLayout) order[static_cast<std::size_t>(control.creation_index)] = &control;
  return order;
}

std::vector<const ControlLayout*> BuildTabOrder() {
  std::vector<const ControlLayout*> order;
  for (const ControlLayout* control : BuildCreationOrder()) {
    if (control->tab_stop) order.push_back(control);
  }
  return order;
}

}  // namespace

std::span<const ControlLayout> MainWindowLayout() { return kLayout; }

std::span<const ControlLayout* const> ControlsInCreationOrder() {
  static const auto order = BuildCreationOrder();
  return order;
}

std::span<const ControlLayout* const> TabOrder() {
  static const auto order = BuildTabOrder();
  return order;
}

const ControlLayout& LayoutOf(ControlId id) {
  static const auto rows = [] {
    std::array<const ControlLayout*, std::size_t{kControlCount}> by_id{};
    for (const ControlLayout& control : kLayout) by_id[static_cast<std::size_t>(control.id)] = &control;
    return by_id;
  }();
  return *rows[static_cast<std::size_t>(id)];
}

ScreenPoint CentredWindowPosition(int screen_width, int screen_height) {
  // C++ integer division truncates toward zero, which is the rule wanted here.
  return {(screen_width - kWindowOuterWidth) / 2, (screen_height - kWindowOuterHeight) / 2};
}

}  // namespace tavrel
