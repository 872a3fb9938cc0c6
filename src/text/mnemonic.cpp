#include "text/mnemonic.h"

#include <cctype>

#include "text/gbk_character.h"

namespace tavrel {
namespace {

std::size_t Utf8CharLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

std::size_t GbkCharLength(std::string_view text, std::size_t at) { return GbkCharacterEnd(text, at) - at; }

char FoldCase(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

}  // namespace

MarkedText ParseAmpersandMarks(std::string_view utf8) {
  MarkedText result;
  result.shown.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    if (utf8[i] != '&') {
      std::size_t n = std::min(Utf8CharLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
      result.shown.append(utf8.substr(i, n));
      i += n;
      continue;
    }
    ++i;  // the mark itself is never shown
    if (i == utf8.size()) break;
    if (utf8[i] == '&') {
      result.shown += '&';
      ++i;
      continue;
    }
    std::size_t n = std::min(Utf8CharLength(static_cast<unsigned char>(utf8[i])), utf8.size() - i);
    result.underlined.emplace_back(result.shown.size(), n);
    result.shown.append(utf8.substr(i, n));
    i += n;
  }
  return result;
}

bool MarksMnemonic(std::string_view narrow, char key) {
  std::size_t i = 0;
  while (i < narrow.size()) {
    if (narrow[i] != '&') {
      i += GbkCharLength(narrow, i);
      continue;
    }
    ++i;
    if (i == narrow.size()) return false;
    if (narrow[i] == '&') {
      ++i;
      continue;
    }
    if (GbkCharLength(narrow, i) == 1 && FoldCase(narrow[i]) == FoldCase(key)) return true;
    i += GbkCharLength(narrow, i);
  }
  return false;
}

}  // namespace tavrel
