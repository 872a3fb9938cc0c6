#pragma once

// Narrow texts made ready for a Unicode toolkit. The window keeps the bytes it was given; these
// are only what gets drawn.

#include <string>
#include <string_view>

namespace tavrel {

// The narrow text as a C-string API would see it (up to its first zero byte), converted to
// UTF-8; bytes that are not GBK become U+FFFD.
std::string ToolkitText(std::string_view narrow);

// For texts that stay on one line (labels, the caption bar): each CR LF, CR or LF becomes one
// space, so words on either side stay apart and no line break is drawn.
std::string OnOneLine(std::string_view utf8);

// The start of a UTF-8 text, at most `max_bytes` long, cut between two characters. Controls that
// show only the start of a text (a caption from its first line on, a left-aligned label) lay
// out this much of it, which is far more than their size can show, instead of a megabyte.
std::string_view LeadingPart(std::string_view utf8, std::size_t max_bytes);

// How much of a text a control lays out when it shows only the text's start.
inline constexpr std::size_t kLaidOutTextBytes = 16 * 1024;

}  // namespace tavrel
