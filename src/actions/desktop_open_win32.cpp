#include <windows.h>
// shellapi.h uses the types that windows.h declares.
#include <shellapi.h>

#include <string>

#include "actions/desktop_open.h"

namespace tavrel {
namespace {

// The desktop puts the address into the default browser's command line. A browser registered
// as "...exe" "%1" gets it inside quotes, where a quote of the address would end the argument;
// one registered with an unquoted %1 splits it at every space, tab or line end. Either way the
// rest of the text would reach the browser as arguments of its own (options, other files).
// So no byte that can end or split an argument reaches the command line: the address goes as
// the browser would read it anyway (a web address drops control bytes and spaces at either end,
// and tabs and line ends anywhere, so a file that ends in CR LF still opens its page), and every
// other byte up to 0x20, 0x7F and the quote go as %XX, which a browser reads as that byte.
// Bytes above 0x7F (GBK text) pass as they came.
bool IsControlOrSpace(unsigned char byte) { return byte <= 0x20; }
bool IsTabOrLineEnd(unsigned char byte) { return byte == '\t' || byte == '\n' || byte == '\r'; }
bool SplitsAnArgument(unsigned char byte) { return byte <= 0x20 || byte == 0x7F || byte == '"'; }

std::string ForTheCommandLine(std::string_view address) {
  while (!address.empty() && IsControlOrSpace(static_cast<unsigned char>(address.front()))) address.remove_prefix(1);
  while (!address.empty() && IsControlOrSpace(static_cast<unsigned char>(address.back()))) address.remove_suffix(1);
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string result;
  result.reserve(address.size());
  for (char c : address) {
    const auto byte = static_cast<unsigned char>(c);
    if (IsTabOrLineEnd(byte)) continue;
    if (SplitsAnArgument(byte)) {
      result += '%';
      result += kHexDigits[byte >> 4];
      result += kHexDigits[byte & 0x0F];
    } else {
      result += c;
    }
  }
  return result;
}

}  // namespace

void AskDesktopToOpen(std::string_view address) {
  const std::string file = ForTheCommandLine(address);
  HWND owner = FindWindowExA(nullptr, nullptr, nullptr, "Microsoft Internet Explorer");
  // The outcome is the desktop's to show; the window goes on either way.
  ShellExecuteA(owner, "open", file.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

}  // namespace tavrel
