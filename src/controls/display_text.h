#pragma once

// Narrow texts made ready for a Unicode toolkit. The window keeps the bytes it was given; these
// are only what gets drawn.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "text/mnemonic.h"
#include "text/shown_characters.h"

namespace tavrel {

// The narrow text as a C-string API would see it (up to its first zero byte), converted to
// UTF-8; bytes that are not GBK become U+FFFD.
std::string ToolkitText(std::string_view narrow);

// For texts that stay on one line (labels, the caption bar): each CR LF, CR or LF becomes one
// space, so words on either side stay apart and no line break is drawn.
std::string OnOneLine(std::string_view utf8);

// The caption bar shows at most this much of the window title (the window keeps all of it): a
// title of megabytes does not fit into one X request, and nobody reads more of it anyway.
inline constexpr std::size_t kShownTitleBytes = 4096;

// The part of a narrow window title that the caption bar shows: its first kShownTitleBytes at
// most, cut between whole GBK characters, so that its conversion is the start of the whole
// title's.
std::string_view ShownTitle(std::string_view narrow);

// The narrow text as a label (LineBreaks::AsSpaces) or a button (LineBreaks::Kept) draws it:
// UTF-8, marks removed and listed as underlines. `narrow` must begin and end between shown
// characters (ShownCharacterEnd); the result is then exactly that stretch of the whole text's
// picture.
MarkedText ShownPart(std::string_view narrow, LineBreaks breaks);

// Controls lay out at most this many shown characters of a text that shows only from its start
// (a left-aligned label, a button's caption), and a centred label a slice of about this many
// around its middle: far more than any control of this window can show, instead of megabytes.
inline constexpr std::size_t kLaidOutCharacters = 4096;

// The first `count` shown characters of a narrow text (all of it when it has fewer).
std::string_view LeadingShownCharacters(std::string_view narrow, LineBreaks breaks, std::size_t count);

// Where the shown characters of a narrow text start, every `step`-th one: marks[i] is the byte
// at which character i * step starts, and the last mark is the end of the text. One pass over
// the bytes and a small table, whatever the size of the text.
struct ShownCharacterIndex {
  std::size_t step = 1;
  std::size_t count = 0;  // shown characters in the text
  std::vector<std::size_t> marks;
};
ShownCharacterIndex IndexShownCharacters(std::string_view narrow, LineBreaks breaks, std::size_t step);

// The byte at which shown character `index` starts (`count` for the end of the text).
std::size_t ShownCharacterStart(std::string_view narrow, const ShownCharacterIndex& index, LineBreaks breaks,
                                std::size_t character);

// The narrow text up to its first zero byte, as every C-string API of the platform sees it.
std::string_view UpToZero(std::string_view narrow);

}  // namespace tavrel
