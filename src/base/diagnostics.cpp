#include "base/diagnostics.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace tavrel {
namespace {

void AppendEscaped(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += "\\x";
  out += kHex[byte >> 4];
  out += kHex[byte & 0xf];
}

// C0 and DEL, and C1 as a raw byte (0x80..0x9F outside any UTF-8 sequence) or as its UTF-8
// form (C2 80..C2 9F): terminals act on each of them (0x9B and U+009B open a control sequence as
// ESC [ does), so none may reach one from a text the site or a page chose.
bool IsControlByte(unsigned char byte) { return byte < 0x20 || (byte >= 0x7f && byte <= 0x9f); }

bool IsContinuation(unsigned char byte) { return (byte & 0xc0) == 0x80; }

// The length of the well-formed UTF-8 sequence of two to four bytes at the start of `rest`, or 0.
std::size_t Utf8SequenceLength(std::string_view rest) {
  const auto first = static_cast<unsigned char>(rest[0]);
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (first >= 0xc2 && first <= 0xdf) {
    length = 2;
  } else if (first >= 0xe0 && first <= 0xef) {
    length = 3;
    if (first == 0xe0) low = 0xa0;   // no overlong forms
    if (first == 0xed) high = 0x9f;  // no surrogates
  } else if (first >= 0xf0 && first <= 0xf4) {
    length = 4;
    if (first == 0xf0) low = 0x90;
    if (first == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (rest.size() < length) return 0;
  const auto second = static_cast<unsigned char>(rest[1]);
  if (second < low || second > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if (!IsContinuation(static_cast<unsigned char>(rest[k]))) return 0;
  }
  return length;
}

// Appends `text` with every control character escaped byte by byte (\xNN); `quote` also escapes
// quotes and backslashes. A UTF-8 character is never split: it is copied whole or not at all.
// Stops once `out` has reached `budget` bytes; returns how many bytes of `text` it consumed.
std::size_t AppendEscapedText(std::string& out, std::string_view text, bool quote, std::size_t budget) {
  std::size_t i = 0;
  while (i < text.size() && out.size() < budget) {
    const std::string_view rest = text.substr(i);
    const auto byte = static_cast<unsigned char>(rest[0]);
    if (const std::size_t length = Utf8SequenceLength(rest); length != 0) {
      const bool c1 = byte == 0xc2 && static_cast<unsigned char>(rest[1]) <= 0x9f;
      for (std::size_t k = 0; k < length; ++k) {
        if (c1) {
          AppendEscaped(out, static_cast<unsigned char>(rest[k]));
        } else {
          out += rest[k];
        }
      }
      i += length;
      continue;
    }
    if (IsControlByte(byte)) {
      AppendEscaped(out, byte);
    } else {
      if (quote && (byte == '"' || byte == '\\')) out += '\\';
      out += static_cast<char>(byte);
    }
    ++i;
  }
  return i;
}

}  // namespace

bool DiagnosticsValueEnables(const char* value) {
  return value != nullptr && value[0] != '\0' && std::string_view(value) != "0";
}

bool DiagnosticsEnabled() {
  // Read once: the answer must not change while threads ask, and getenv is not safe against
  // a concurrent setenv.
  static const bool enabled = DiagnosticsValueEnables(std::getenv("TAVREL_DEBUG"));
  return enabled;
}

std::string FormatDiagnosticLine(std::string_view line) {
  std::string out = "tavrel: ";
  out.reserve(out.size() + std::min(line.size(), kMaxDiagnosticLine) + 8);
  if (AppendEscapedText(out, line, false, kMaxDiagnosticLine) < line.size()) out += "...";
  out += '\n';
  return out;
}

void WriteDiagnosticLine(std::string_view line) {
  if (DiagnosticsEnabled()) WriteOperatorLine(line);
}

void WriteOperatorLine(std::string_view line) {
  const std::string out = FormatDiagnosticLine(line);
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  WriteDiagnosticSink(out);
}

namespace {

bool IsAsciiAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsSchemeByte(char c) { return IsAsciiAlpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }

// Browsers drop tabs and line ends anywhere in an address before they parse it.
bool IsDroppedByte(char c) { return c == '\t' || c == '\n' || c == '\r'; }

// The schemes whose authority a browser finds after any run of '/' and '\', two or none.
bool IsSpecialScheme(std::string scheme) {
  for (char& c : scheme) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c);
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp";
}

}  // namespace

std::string RedactAddress(std::string_view address) {
  // Read the address as a browser does, for the user information is a password wherever the
  // browser would send it: "http:u:p@host/", "http:\\u:p@host/" and "http:/u:p@host/" all
  // log in as u with p.
  std::size_t i = 0;
  while (i < address.size() && static_cast<unsigned char>(address[i]) <= 0x20) ++i;
  std::string scheme;
  for (; i < address.size() && address[i] != ':'; ++i) {
    if (IsDroppedByte(address[i])) continue;
    if (!IsSchemeByte(address[i]) || (scheme.empty() && !IsAsciiAlpha(address[i]))) return std::string(address);
    scheme += address[i];
  }
  if (i == address.size() || scheme.empty()) return std::string(address);
  ++i;  // ':'
  const bool special = IsSpecialScheme(scheme);
  std::size_t slashes = 0;
  for (; i < address.size(); ++i) {
    const char c = address[i];
    if (IsDroppedByte(c)) continue;
    if (c == '/' || (special && c == '\\')) {
      ++slashes;
      continue;
    }
    break;
  }
  // Other schemes have an authority only after exactly "//".
  if (!special && slashes != 2) return std::string(address);
  const std::size_t authority = i;
  std::size_t authority_end = address.find_first_of(special ? "/\\?#" : "/?#", authority);
  if (authority_end == std::string_view::npos) authority_end = address.size();
  // The user information ends at the last "@" of the authority, as address parsers read it.
  const std::size_t at = address.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(address);
  const std::size_t colon = address.substr(0, at).find(':', authority);
  if (colon == std::string_view::npos) return std::string(address);
  std::string out(address.substr(0, colon + 1));
  out += "***";
  out += address.substr(at);
  return out;
}

std::string QuoteForDiagnostics(std::string_view text, std::size_t limit) {
  std::string out = "\"";
  const std::size_t shown = std::min(text.size(), limit);
  AppendEscapedText(out, text.substr(0, shown), true, std::string::npos);
  out += '"';
  if (shown < text.size()) out += " (and " + std::to_string(text.size() - shown) + " bytes more)";
  return out;
}

}  // namespace tavrel
