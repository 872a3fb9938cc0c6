#include "text/shown_characters.h"

namespace tavrel {
namespace {

std::size_t PlainCharacterEnd(std::string_view narrow, std::size_t at, LineBreaks breaks) {
  if (breaks == LineBreaks::AsSpaces && narrow[at] == '\r' && at + 1 < narrow.size() && narrow[at + 1] == '\n') {
    return at + 2;
  }
  return GbkCharacterEnd(narrow, at);
}

}  // namespace

std::string_view GbkLeadingPart(std::string_view narrow, std::size_t max_bytes) {
  if (narrow.size() <= max_bytes) return narrow;
  std::size_t end = 0;
  for (;;) {
    const std::size_t next = GbkCharacterEnd(narrow, end);
    if (next > max_bytes) break;
    end = next;
  }
  return narrow.substr(0, end);
}

std::size_t ShownCharacterEnd(std::string_view narrow, std::size_t at, LineBreaks breaks) {
  if (at >= narrow.size()) return narrow.size();
  if (narrow[at] != '&') return PlainCharacterEnd(narrow, at, breaks);
  if (at + 1 == narrow.size()) return narrow.size();
  if (narrow[at + 1] == '&') return at + 2;
  return PlainCharacterEnd(narrow, at + 1, breaks);
}

}  // namespace tavrel
