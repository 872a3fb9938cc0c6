#pragma once

// Where the keyboard focus goes when the main window is activated. Each front end tells it
// which control had the focus as the window lost activation and asks it which control to
// focus when activation comes back; what "the focus" is in native terms stays the front end's.

#include <optional>

#include "window/control_id.h"

namespace tavrel {

class ActivationFocus {
 public:
  // The window lost activation with the focus on `focused` (or deeper inside it), or on no
  // control. Only a control that can take the focus is remembered.
  void WindowDeactivated(std::optional<ControlId> focused);

  // The control that takes the focus as the window is activated: the one remembered at the
  // last deactivation, else, and at the first activation, the first tab stop (按钮1).
  ControlId ControlToFocus() const;

  std::optional<ControlId> remembered() const { return remembered_; }

 private:
  std::optional<ControlId> remembered_;
};

}  // namespace tavrel
