// The program as tavrel.exe runs it, but aimed at the addresses on its command line
// (SITE SECOND_SITE FORUM_PAGE [READ_LIMIT_MS]), so the end-to-end tests can point it at their
// own server and hold a read at a time limit they can wait for.

#include <windows.h>

#include <chrono>
#include <cstdlib>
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
  if (arguments.size() != 3 && arguments.size() != 4) return 2;
  tavrel::HttpClientOptions http;
  if (arguments.size() == 4) {
    const long limit = std::strtol(arguments[3].c_str(), nullptr, 10);
    if (limit <= 0) return 2;
    http.read_timeout = std::chrono::milliseconds{limit};
  }
  return tavrel::win32::RunTavrelProgram(tavrel::SiteAddresses{arguments[0], arguments[1], arguments[2]}, http);
}
