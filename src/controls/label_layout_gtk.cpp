#include "controls/label_layout_gtk.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "controls/mnemonic_underlines_gtk.h"

namespace tavrel {
namespace {

// Characters laid out ahead of a cut, so that the first characters after it are shaped with the
// neighbours they have in the whole text (kerning, the font that spaces and punctuation take).
constexpr std::size_t kContextCharacters = 16;
// Up to this many characters, a centred text is measured piece by piece, all of it, and its
// middle is found to the pixel. Beyond, the middle is estimated from the slice's own width per
// character: exact for text of even width, close for any other. Measuring costs about 2 us a
// character, so this keeps a redraw within a fraction of a second.
constexpr std::size_t kMeasuredCharacters = 64 * 1024;
// Most index steps that a centred slice spans: the slice covers the label with room to spare,
// unless its characters are nearly all of no width, and then little shows anyway.
constexpr std::size_t kMaxSliceSteps = 8;
constexpr std::int64_t kSliceMarginPixels = 32;

std::int64_t CeilPixels(std::int64_t units) { return (units + PANGO_SCALE - 1) / PANGO_SCALE; }

// `lead`, `before`, `body` and `after`, each cut between shown characters, laid out as one
// line. The neighbours give the body's first and last characters the shaping they have in the
// whole text; the lead, the start of the whole text, gives the line the ascent it has there
// (Pango's line extents depend on the line's first run).
struct Piece {
  GObjectRef<PangoLayout> layout;
  int body_start = 0;  // UTF-8 indexes in the layout's text
  int body_end = 0;
  bool body_ends_line = false;
};

Piece LayOutPiece(GtkWidget* widget, std::string_view lead, std::string_view before, std::string_view body,
                  std::string_view after) {
  MarkedText text;
  const auto append = [&text](std::string_view narrow) {
    const MarkedText part = ShownPart(narrow, LineBreaks::AsSpaces);
    for (const auto& [start, length] : part.underlined) text.underlined.emplace_back(start + text.shown.size(), length);
    text.shown += part.shown;
    return static_cast<int>(text.shown.size());
  };
  Piece piece{GObjectRef<PangoLayout>::Adopt(gtk_widget_create_pango_layout(widget, nullptr))};
  append(lead);
  piece.body_start = append(before);
  piece.body_end = append(body);
  piece.body_ends_line = append(after) == piece.body_end;
  PangoLayout* layout = piece.layout.get();
  pango_layout_set_single_paragraph_mode(layout, TRUE);
  pango_layout_set_text(layout, text.shown.data(), static_cast<int>(text.shown.size()));
  pango_layout_set_attributes(layout, UnderlinesFor(text).get());
  return piece;
}

// A piece's measures in Pango units: where its body starts in the layout and how wide it is,
// and the line's ascent and descent.
struct Extent {
  std::int64_t body_x = 0;
  std::int64_t body_width = 0;
  std::int64_t ascent = 0;
  std::int64_t descent = 0;
};

std::int64_t XOf(PangoLayout* layout, int index) {
  PangoRectangle position;
  pango_layout_index_to_pos(layout, index, &position);
  return position.x;
}

Extent Measure(const Piece& piece) {
  PangoLayout* layout = piece.layout.get();
  PangoRectangle logical;
  pango_layout_get_extents(layout, nullptr, &logical);
  Extent extent;
  extent.body_x = piece.body_start > 0 ? XOf(layout, piece.body_start) : 0;
  const std::int64_t body_end_x = piece.body_ends_line ? logical.width : XOf(layout, piece.body_end);
  extent.body_width = body_end_x - extent.body_x;
  extent.ascent = pango_layout_get_baseline(layout);
  extent.descent = logical.height - extent.ascent;
  return extent;
}

// `slice` drawn so that the start of its body lands at `body_x` of a line `line_width` wide
// whose ascent and descent are as given (all in Pango units).
LabelLayout Placed(Piece slice, std::int64_t body_x, std::int64_t line_width, std::int64_t ascent,
                   std::int64_t descent) {
  const Extent extent = Measure(slice);
  LabelLayout result;
  result.layout = std::move(slice.layout);
  // As pango_layout_get_pixel_size rounds a layout of the whole line.
  result.line_width = static_cast<int>(CeilPixels(line_width));
  result.line_height = static_cast<int>(CeilPixels(ascent + descent));
  result.x = static_cast<double>(body_x - extent.body_x) / PANGO_SCALE;
  result.y = static_cast<double>(ascent - extent.ascent) / PANGO_SCALE;
  return result;
}

LabelLayout Whole(GtkWidget* widget, std::string_view narrow) {
  Piece piece = LayOutPiece(widget, {}, {}, narrow, {});
  const Extent extent = Measure(piece);
  return Placed(std::move(piece), 0, extent.body_width, extent.ascent, extent.descent);
}

std::string_view Between(std::string_view narrow, std::size_t begin, std::size_t end) {
  return narrow.substr(begin, end - begin);
}

std::size_t ContextStart(std::string_view narrow, const ShownCharacterIndex& index, std::size_t character) {
  const std::size_t first = character > kContextCharacters ? character - kContextCharacters : 0;
  return ShownCharacterStart(narrow, index, LineBreaks::AsSpaces, first);
}

std::size_t ContextEnd(std::string_view narrow, const ShownCharacterIndex& index, std::size_t character) {
  return ShownCharacterStart(narrow, index, LineBreaks::AsSpaces, character + kContextCharacters);
}

// Measures every step of the text with its context, then lays out the steps that cover the
// label around the line's middle.
LabelLayout MeasuredMiddle(GtkWidget* widget, std::string_view narrow, const ShownCharacterIndex& index, int width) {
  const std::vector<std::size_t>& marks = index.marks;
  const std::size_t steps = marks.size() - 1;
  std::vector<std::int64_t> step_x(steps + 1, 0);
  std::int64_t ascent = 0;
  std::int64_t descent = 0;
  const std::size_t lead_end = ShownCharacterStart(narrow, index, LineBreaks::AsSpaces, kContextCharacters);
  for (std::size_t i = 0; i < steps; ++i) {
    const std::size_t before = ContextStart(narrow, index, i * index.step);
    const std::string_view lead = narrow.substr(0, std::min(lead_end, before));
    const std::size_t after = ContextEnd(narrow, index, (i + 1) * index.step);
    const Extent extent =
        Measure(LayOutPiece(widget, lead, Between(narrow, lead.size(), marks[i]),
                            Between(narrow, marks[i], marks[i + 1]), Between(narrow, marks[i + 1], after)));
    step_x[i + 1] = step_x[i] + extent.body_width;
    ascent = std::max(ascent, extent.ascent);
    descent = std::max(descent, extent.descent);
  }
  const std::int64_t line_width = step_x[steps];
  const std::int64_t half = (static_cast<std::int64_t>(width) / 2 + kSliceMarginPixels) * PANGO_SCALE;
  const std::int64_t left = line_width / 2 - half;
  const std::int64_t right = line_width / 2 + half;
  std::size_t first = 0;
  while (first + 1 < steps && step_x[first + 1] <= left) ++first;
  std::size_t last = first;
  while (last + 1 < steps && step_x[last + 1] < right) ++last;
  if (last - first + 1 > kMaxSliceSteps) {
    const std::size_t middle = (first + last) / 2;
    first = middle - kMaxSliceSteps / 2;
    last = first + kMaxSliceSteps - 1;
  }
  const std::size_t context = ContextStart(narrow, index, first * index.step);
  Piece slice = LayOutPiece(widget, {}, Between(narrow, context, marks[first]),
                            Between(narrow, marks[first], marks[last + 1]), {});
  return Placed(std::move(slice), step_x[first], line_width, ascent, descent);
}

// Lays out kLaidOutCharacters around the middle character and takes the whole line to be as wide
// per character as that slice.
LabelLayout EstimatedMiddle(GtkWidget* widget, std::string_view narrow, const ShownCharacterIndex& index) {
  const std::size_t count = index.count;
  const std::size_t first = count / 2 - kLaidOutCharacters / 2;
  const std::size_t last = first + kLaidOutCharacters;
  const std::size_t begin = ShownCharacterStart(narrow, index, LineBreaks::AsSpaces, first);
  const std::size_t end = ShownCharacterStart(narrow, index, LineBreaks::AsSpaces, last);
  const std::size_t context = ContextStart(narrow, index, first);
  Piece slice = LayOutPiece(widget, {}, Between(narrow, context, begin), Between(narrow, begin, end), {});
  const Extent extent = Measure(slice);
  const auto per = static_cast<std::int64_t>(kLaidOutCharacters);
  const std::int64_t line_width = extent.body_width * static_cast<std::int64_t>(count) / per;
  const std::int64_t body_x = extent.body_width * static_cast<std::int64_t>(first) / per;
  return Placed(std::move(slice), body_x, line_width, extent.ascent, extent.descent);
}

}  // namespace

LabelLayout LayOutLabelText(GtkWidget* widget, std::string_view narrow, const ShownCharacterIndex& index,
                            TextAlignment alignment, int width) {
  if (alignment == TextAlignment::Left || index.count <= kLaidOutCharacters) {
    const std::size_t shown = std::min(index.count, kLaidOutCharacters);
    return Whole(widget, narrow.substr(0, ShownCharacterStart(narrow, index, LineBreaks::AsSpaces, shown)));
  }
  if (index.count <= kMeasuredCharacters) return MeasuredMiddle(widget, narrow, index, width);
  return EstimatedMiddle(widget, narrow, index);
}

}  // namespace tavrel
