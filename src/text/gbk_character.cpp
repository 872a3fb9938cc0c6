#include "text/gbk_character.h"

namespace tavrel {

std::size_t GbkCharacterEnd(std::string_view narrow, std::size_t at) {
  if (at >= narrow.size()) return narrow.size();
  if (IsGbkLeadByte(static_cast<unsigned char>(narrow[at])) && at + 1 < narrow.size() && narrow[at + 1] != '\0') {
    return at + 2;
  }
  return at + 1;
}

}  // namespace tavrel
