// The program exactly as main_gtk.cpp starts it, aimed at the end-to-end tests' site server on
// ports of its own, so the tests never meet a demo running on the default ports.
#include "app/program_gtk.h"
#include "engine/core/engine_behaviours_gtk.h"
#include "remote/site_addresses.h"

int main() {
  tavrel::PrepareEngineProcessEnvironment();
  return tavrel::RunProgram(
      tavrel::SiteAddresses{TAVREL_E2E_SITE_BASE, TAVREL_E2E_SECOND_SITE_BASE, TAVREL_E2E_FORUM_PAGE_URL});
}
