// The window tests' entry. Run with "--tavrel-run-program SITE SECOND FORUM", it is the real
// program instead, aimed at those addresses: tests start it as a child process on a display of
// their choosing to see it end, and with what status.

#include <gtest/gtest.h>

#include <cstring>

#include "app/program_gtk.h"
#include "engine/core/engine_behaviours_gtk.h"
#include "gui_environment.h"
#include "test_home.h"

int main(int argc, char** argv) {
  // Changing the environment races with any thread that reads it: do it while there is one.
  tavrel::PrepareEngineProcessEnvironment();
  if (argc == 5 && std::strcmp(argv[1], "--tavrel-run-program") == 0) {
    return tavrel::RunProgram(tavrel::SiteAddresses{argv[2], argv[3], argv[4]});
  }
  return tavrel::guitest::RunInOwnHome(argv, [&argc, argv] {
    ::testing::InitGoogleTest(&argc, argv);
    tavrel::guitest::GuiEnvironment::Install();
    return RUN_ALL_TESTS();
  });
}
