#pragma once

// Remote and built-in texts are bytes in the narrow code page, GBK (code page 936). They stay
// bytes everywhere in the program and are converted only where a toolkit wants Unicode.
// One implementation per platform: code_page_iconv.cpp and code_page_win32.cpp.

#include <string>
#include <string_view>

namespace tavrel {

// Bytes that are not valid GBK become U+FFFD each; the rest of the text is kept.
std::string NarrowToUtf8(std::string_view narrow);
std::u16string NarrowToUtf16(std::string_view narrow);

// For tests and the demo site: UTF-8 to GBK; characters GBK lacks become "?".
std::string Utf8ToNarrow(std::string_view utf8);

}  // namespace tavrel
