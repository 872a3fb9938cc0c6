#pragma once

namespace tavrel {

// The thirteen controls of the main window. Code knows a control by this identity; its name
// ("按钮3") is written once, in the layout table, for accessibility, tests and messages.
enum class ControlId {
  Button1, Button2, Button3, Button4, Button5, Button6, Button7, Button8,
  Label1, Label2, Label3, Label4,
  Browser,
};
inline constexpr int kControlCount = 13;

}  // namespace tavrel
