#pragma once

#include "actions/site_services.h"
#include "app/window_operations.h"
#include "remote/site_addresses.h"

namespace tavrel {

// The handler of the main window's Created event: seven reads in the table's order, each text
// applied at once, the empty text too.
void PopulateWindowFromSite(WindowOperations& window, const SiteAddresses& sites, const SiteServices& services);

}  // namespace tavrel
