#pragma once

#include <array>
#include <cstddef>

namespace tavrel {

// The thirteen controls of the main window. Code knows a control by this identity; its name
// ("按钮3") is written once, in the layout table, for accessibility, tests and messages.
enum class ControlId {
  Button1,
  Button2,
  Button3,
  Button4,
  Button5,
  Button6,
  Button7,
  Button8,
  Label1,
  Label2,
  Label3,
  Label4,
  Browser,
};
inline constexpr int kControlCount = 13;

// One value for each control, found by its identity rather than by a search.
template <typename T>
class PerControl {
 public:
  T& operator[](ControlId id) { return values_[static_cast<std::size_t>(id)]; }
  const T& operator[](ControlId id) const { return values_[static_cast<std::size_t>(id)]; }

 private:
  std::array<T, kControlCount> values_{};
};

}  // namespace tavrel
