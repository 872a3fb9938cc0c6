#include "app/program_gtk.h"
#include "engine/core/engine_behaviours_gtk.h"
#include "remote/site_addresses.h"

int main() {
  // The engine reads its environment when its processes start; set it while this is still the
  // only thread.
  tavrel::PrepareEngineProcessEnvironment();
  return tavrel::RunProgram(tavrel::BuiltInSiteAddresses());
}
