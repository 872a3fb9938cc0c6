#pragma once

// Ampersand marks in label texts and button captions, as the Windows controls read them:
// "&" before a character underlines it and is not shown; "&&" shows one "&".

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavrel {

struct MarkedText {
  std::string shown;  // the text without its marks, UTF-8
  // Byte ranges of `shown` (start, length) of the characters drawn underlined.
  std::vector<std::pair<std::size_t, std::size_t>> underlined;
};

// Works on UTF-8 (the toolkit's side of the text).
MarkedText ParseAmpersandMarks(std::string_view utf8);

// Works on the narrow bytes: whether the text marks `key` (an ASCII letter, either case, or a
// digit) with an ampersand. A GBK character (GbkCharacterEnd) is stepped over whole, so its
// second byte is never read as a mark or a letter.
bool MarksMnemonic(std::string_view narrow, char key);

}  // namespace tavrel
