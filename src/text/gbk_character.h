#pragma once

// What one character of a narrow (GBK, code page 936) text is. The Windows program's system
// calls decide it there: IsDBCSLeadByteEx names the lead bytes 0x81-0xFE, and CharNextExA takes
// a lead byte together with whatever non-zero byte follows it, valid trail byte or not;
// MultiByteToWideChar and DrawTextA read such a pair as one (unknown) character too, so the
// "&" of "\x81&M" is part of that character and marks nothing. The mnemonic rules, the cutting
// of shown characters and of the title, and the conversion for the toolkit all step by this
// one rule, so what is underlined is what Alt selects, and a cut never splits what the
// converter reads as one character.

#include <cstddef>
#include <string_view>

namespace tavrel {

constexpr bool IsGbkLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

// Where the character that starts at byte `at` ends: two bytes for a lead byte with a non-zero
// byte after it, else one.
std::size_t GbkCharacterEnd(std::string_view narrow, std::size_t at);

}  // namespace tavrel
