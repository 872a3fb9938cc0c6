#pragma once

// Stepping through a narrow (GBK) text by whole characters, without converting it, so that a
// control can pick the part of a huge text it can show and convert only that part.

#include <cstddef>
#include <string_view>

#include "text/gbk_character.h"

namespace tavrel {

// The start of a narrow text, at most `max_bytes` long, never ending inside a character.
std::string_view GbkLeadingPart(std::string_view narrow, std::size_t max_bytes);

// How a control treats line breaks: a button keeps them (each starts a new line), a label and
// the caption bar show each CR LF, CR or LF as one space.
enum class LineBreaks { Kept, AsSpaces };

// Where the character that a label or button shows, starting at byte `at`, ends in the narrow
// text: one GBK character (GbkCharacterEnd); "&&" (shown as one "&"); "&" together with the character it marks
// (shown underlined); with LineBreaks::AsSpaces a CR LF (shown as one space). A lone "&" at the
// very end shows nothing and ends the text. Cutting a text only at these ends gives parts whose
// pictures, put side by side, are the picture of the whole text.
std::size_t ShownCharacterEnd(std::string_view narrow, std::size_t at, LineBreaks breaks);

}  // namespace tavrel
