#include <windows.h>
#include <shellapi.h>

#include <string>

#include "actions/desktop_open.h"

namespace tavrel {
namespace {

// The desktop puts the address into the default browser's command line, inside quotes
// ("...exe" "%1"). A quote in an address from the site would end that argument and let the
// rest of the text become options of the browser, so it goes as %22, which every browser reads
// as the same address. Every other byte is passed on as it came.
std::string WithQuotesEscaped(std::string_view address) {
  std::string result;
  result.reserve(address.size());
  for (char c : address) {
    if (c == '"') {
      result += "%22";
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

void AskDesktopToOpen(std::string_view address) {
  const std::string file = WithQuotesEscaped(address);
  HWND owner = FindWindowExA(nullptr, nullptr, nullptr, "Microsoft Internet Explorer");
  // The outcome is the desktop's to show; the window goes on either way.
  ShellExecuteA(owner, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tavrel
