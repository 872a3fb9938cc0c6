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

bool IsControl(unsigned char byte) { return byte < 0x20 || byte == 0x7f; }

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

void WriteDiagnosticLine(std::string_view line) {
  if (DiagnosticsEnabled()) WriteOperatorLine(line);
}

void WriteOperatorLine(std::string_view line) {
  std::string out = "tavrel: ";
  out.reserve(out.size() + std::min(line.size(), kMaxDiagnosticLine) + 8);
  for (unsigned char byte : line) {
    if (out.size() >= kMaxDiagnosticLine) {
      out += "...";
      break;
    }
    if (IsControl(byte)) {
      AppendEscaped(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '\n';
  static std::mutex mutex;
  std::lock_guard lock(mutex);
  WriteDiagnosticSink(out);
}

std::string RedactAddress(std::string_view address) {
  const std::size_t scheme_end = address.find("://");
  if (scheme_end == std::string_view::npos) return std::string(address);
  const std::size_t authority = scheme_end + 3;
  std::size_t authority_end = address.find_first_of("/?#", authority);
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
  for (unsigned char byte : text.substr(0, shown)) {
    if (byte == '"' || byte == '\\') {
      out += '\\';
      out += static_cast<char>(byte);
    } else if (IsControl(byte)) {
      AppendEscaped(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  out += '"';
  if (shown < text.size()) out += " (and " + std::to_string(text.size() - shown) + " bytes more)";
  return out;
}

}  // namespace tavrel
