#include "window/control_states.h"

#include "window/layout.h"

namespace tavrel {

std::vector<ControlState> GatherControlStates(const ControlStateOf& state_of) {
  std::vector<ControlState> states;
  for (const ControlLayout& layout : MainWindowLayout()) {
    if (layout.type == ControlType::BrowserBox) continue;
    std::optional<ControlState> state = state_of(layout.id);
    if (!state) continue;
    state->control = layout.id;
    states.push_back(std::move(*state));
  }
  return states;
}

}  // namespace tavrel
