#pragma once

#include <span>
#include <string_view>

#include "window/control_id.h"

namespace tavrel {

enum class ControlType { Label, Button, BrowserBox };
enum class TextAlignment { Left, Centre };

struct ControlLayout {
  ControlId id;
  const char* name;  // the control's name within the main window, e.g. "按钮3"
  ControlType type;
  int left, top, width, height;  // client coordinates; negative values are meant
  const char* builtin_text;      // narrow (GBK) bytes; for the browser box, empty (its address is SiteBase)
  bool tab_stop;
  TextAlignment alignment;  // labels only
  int creation_index;       // 0 for 按钮1 (created first) .. 12 for 标签4; also the tab order
};

// The main window's settings.
inline constexpr int kWindowOuterWidth = 715;
inline constexpr int kWindowOuterHeight = 540;
// "Tavrel影视软件2.0" in GBK.
inline constexpr char kBuiltInWindowTitle[] =
    "Tavrel\xd3\xb0\xca\xd3\xc8\xed\xbc\xfe"
    "2.0";

// The thirteen controls in stacking order, topmost first.
std::span<const ControlLayout> MainWindowLayout();

// The controls in creation order (按钮1 first, 标签4 last).
std::span<const ControlLayout* const> ControlsInCreationOrder();

// The tab stops in tab order: 按钮1..按钮6, 超文本浏览框1, 按钮7, 按钮8.
std::span<const ControlLayout* const> TabOrder();

// The layout row of a control.
const ControlLayout& LayoutOf(ControlId id);
inline const char* NameOf(ControlId id) { return LayoutOf(id).name; }

struct ScreenPoint {
  int x, y;
};

// Centred on the full screen, each division truncated toward zero (so -37 on a 640-wide screen).
ScreenPoint CentredWindowPosition(int screen_width, int screen_height);

}  // namespace tavrel
