#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "actions/site_services.h"
#include "remote/site_addresses.h"
#include "window/control_id.h"
#include "window/window_operations.h"

namespace tavrel {

// A button's action in two halves, so that the read between them can run off the UI thread:
// the address of the site file that a click reads first (nothing for a button that reads
// nothing: 按钮7, 按钮8, and every control that is no button with an action) ...
std::optional<std::string> ButtonReadAddress(ControlId button, const SiteAddresses& sites);

// ... and what the click does with it: `read_text` is that file's text (ignored by a button
// that reads nothing). A control without an action does nothing.
void FinishButtonAction(ControlId button, std::string_view read_text, WindowOperations& window,
                        const SiteAddresses& sites, const SiteServices& services);

// The operators' line for a click whose read was walked away from (the window closed).
void ReportAbandonedAction(ControlId button);

}  // namespace tavrel
