// The program as tavrel.exe runs it, but aimed at the addresses on its command line
// (SITE SECOND_SITE FORUM_PAGE), so the end-to-end test can point it at its own server.

#include <windows.h>

#include <string>
#include <vector>

#include "app/program_win32.h"
#include "remote/site_addresses.h"

namespace {

std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  for (int i = 1; i < __argc; ++i) arguments.emplace_back(__argv[i]);
  return arguments;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::vector<std::string> arguments = Arguments();
  if (arguments.size() != 3) return 2;
  return tavrel::win32::RunTavrelProgram(tavrel::SiteAddresses{arguments[0], arguments[1], arguments[2]});
}
