#pragma once

#include <string_view>

#include "window/control_id.h"

namespace tavrel {

// What the start-up population and the button actions ask of the main window. Each front end's
// main window implements it. Texts are narrow (GBK) bytes taken exactly as passed; the window
// keeps its own copies. None of these fails.
class WindowOperations {
 public:
  virtual ~WindowOperations() = default;
  virtual void SetWindowTitle(std::string_view text) = 0;
  virtual void SetButtonCaption(ControlId button, std::string_view text) = 0;
  virtual void SetLabelText(ControlId label, std::string_view text) = 0;
  // Starts the embedded browser's navigation and returns without waiting for the page.
  virtual void SetBrowserUrl(std::string_view address) = 0;
};

}  // namespace tavrel
