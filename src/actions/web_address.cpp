#include "actions/web_address.h"

#include <string>

namespace tavrel {
namespace {

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsSchemeCharacter(char c) {
  return IsAsciiLetter(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
}
bool IsIgnoredInside(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

bool IsWebAddressForBrowser(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && static_cast<unsigned char>(text[at]) <= 0x20) ++at;
  // The scheme, lower-cased, up to its colon. It is kept short: "https" is the longest we take.
  std::string scheme;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (IsIgnoredInside(c)) continue;
    if (c == ':') break;
    if (scheme.empty() ? !IsAsciiLetter(c) : !IsSchemeCharacter(c)) return false;
    if (scheme.size() == 5) return false;
    scheme += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  }
  if (at == text.size()) return false;  // no colon: no scheme at all
  return scheme == "http" || scheme == "https";
}

}  // namespace tavrel
