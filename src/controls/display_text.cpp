#include "controls/display_text.h"

#include "text/code_page.h"

namespace tavrel {

std::string ToolkitText(std::string_view narrow) {
  const std::size_t zero = narrow.find('\0');
  if (zero != std::string_view::npos) narrow = narrow.substr(0, zero);
  return NarrowToUtf8(narrow);
}

std::string OnOneLine(std::string_view utf8) {
  std::string result;
  result.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const char c = utf8[i];
    if (c == '\r') {
      if (i + 1 < utf8.size() && utf8[i + 1] == '\n') ++i;
      result += ' ';
    } else if (c == '\n') {
      result += ' ';
    } else {
      result += c;
    }
  }
  return result;
}

std::string_view LeadingPart(std::string_view utf8, std::size_t max_bytes) {
  if (utf8.size() <= max_bytes) return utf8;
  std::size_t end = max_bytes;
  // Step back over continuation bytes (10xxxxxx) to the start of the character that was cut.
  while (end > 0 && (static_cast<unsigned char>(utf8[end]) & 0xC0) == 0x80) --end;
  return utf8.substr(0, end);
}

}  // namespace tavrel
