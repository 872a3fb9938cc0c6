#pragma once

#include <string_view>

#include "actions/site_services.h"
#include "app/window_operations.h"
#include "remote/site_addresses.h"

namespace tavrel {

// Runs the action of the button that reported Clicked ("按钮1" .. "按钮8"); a name without an
// action does nothing. Reads block until they end, as the window expects.
void RunButtonAction(std::string_view button, WindowOperations& window, const SiteAddresses& sites,
                     const SiteServices& services);

}  // namespace tavrel
