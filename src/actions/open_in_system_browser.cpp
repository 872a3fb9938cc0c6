#include "actions/open_in_system_browser.h"

#include <cctype>

#include "actions/desktop_open.h"

namespace tavrel {
namespace {

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  }
  return true;
}

}  // namespace

bool PassesSchemeTest(std::string_view address) {
  return StartsWithIgnoringCase(address, "http://") || StartsWithIgnoringCase(address, "https://");
}

void OpenInSystemBrowser(std::string_view address) {
  if (!PassesSchemeTest(address)) return;
  AskDesktopToOpen(address);
}

}  // namespace tavrel
