#pragma once

// What the keyboard rules read of the window's labels and buttons at a key press, gathered in
// the order the rules need: stacking order, topmost first, the browser left out. A front end
// answers for one control at a time from its native handles.

#include <functional>
#include <optional>
#include <vector>

#include "window/keyboard_rules.h"

namespace tavrel {

// The state of one label or button as the window holds it now; nothing when the window has no
// such control (not made yet, or gone).
using ControlStateOf = std::function<std::optional<ControlState>(ControlId control)>;

std::vector<ControlState> GatherControlStates(const ControlStateOf& state_of);

}  // namespace tavrel
