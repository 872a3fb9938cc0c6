#pragma once

#include "remote/http_client.h"
#include "remote/site_addresses.h"

namespace tavrel::win32 {

// The whole program on its one UI thread: OLE, the main window aimed at `sites`, the event
// loop. Returns the process exit status: 0 after the window has closed, -1 when it could not
// be built. `http` is the reads' time-outs; tests shorten them.
int RunTavrelProgram(const SiteAddresses& sites, const HttpClientOptions& http = {});

}  // namespace tavrel::win32
