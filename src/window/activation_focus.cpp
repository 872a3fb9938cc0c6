#include "window/activation_focus.h"

#include "window/layout.h"

namespace tavrel {

void ActivationFocus::WindowDeactivated(std::optional<ControlId> focused) {
  if (focused && !LayoutOf(*focused).tab_stop) focused.reset();
  remembered_ = focused;
}

ControlId ActivationFocus::ControlToFocus() const { return remembered_.value_or(TabOrder().front()->id); }

}  // namespace tavrel
