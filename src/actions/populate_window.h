#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "actions/catalogue.h"
#include "remote/site_addresses.h"
#include "window/window_operations.h"

namespace tavrel {

// The rows of the configuration catalogue that the main window's Created event reads: the
// title, the five site-button captions and the notice, in the order they are read and applied.
std::span<const ConfigFile* const> PopulationSteps();

// The addresses of those files, in the same order.
std::vector<std::string> PopulationAddresses(const SiteAddresses& sites);

// Applies one step's text to its target, whatever it holds, the empty text included.
void ApplyPopulationText(const ConfigFile& step, std::string_view text, WindowOperations& window);

}  // namespace tavrel
