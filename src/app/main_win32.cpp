// The Windows program: no command line and no configuration; the addresses are the build's.

#include <windows.h>

#include "app/program_win32.h"
#include "remote/site_addresses.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  return tavrel::win32::RunTavrelProgram(tavrel::BuiltInSiteAddresses());
}
