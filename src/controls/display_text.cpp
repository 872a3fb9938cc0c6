#include "controls/display_text.h"

#include "text/code_page.h"

namespace tavrel {

std::string_view UpToZero(std::string_view narrow) {
  const std::size_t zero = narrow.find('\0');
  return zero == std::string_view::npos ? narrow : narrow.substr(0, zero);
}

std::string ToolkitText(std::string_view narrow) { return NarrowToUtf8(UpToZero(narrow)); }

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

std::string_view ShownTitle(std::string_view narrow) { return GbkLeadingPart(narrow, kShownTitleBytes); }

MarkedText ShownPart(std::string_view narrow, LineBreaks breaks) {
  const std::string utf8 = NarrowToUtf8(narrow);
  return ParseAmpersandMarks(breaks == LineBreaks::AsSpaces ? OnOneLine(utf8) : utf8);
}

std::string_view LeadingShownCharacters(std::string_view narrow, LineBreaks breaks, std::size_t count) {
  std::size_t at = 0;
  for (; count > 0 && at < narrow.size(); --count) at = ShownCharacterEnd(narrow, at, breaks);
  return narrow.substr(0, at);
}

ShownCharacterIndex IndexShownCharacters(std::string_view narrow, LineBreaks breaks, std::size_t step) {
  ShownCharacterIndex index;
  index.step = step == 0 ? 1 : step;
  std::size_t at = 0;
  while (at < narrow.size()) {
    if (index.count % index.step == 0) index.marks.push_back(at);
    at = ShownCharacterEnd(narrow, at, breaks);
    ++index.count;
  }
  index.marks.push_back(narrow.size());
  return index;
}

std::size_t ShownCharacterStart(std::string_view narrow, const ShownCharacterIndex& index, LineBreaks breaks,
                                std::size_t character) {
  if (character >= index.count) return narrow.size();
  std::size_t at = index.marks[character / index.step];
  for (std::size_t n = character % index.step; n > 0; --n) at = ShownCharacterEnd(narrow, at, breaks);
  return at;
}

}  // namespace tavrel
