#pragma once

#include <gtk/gtk.h>

#include <string_view>

#include "controls/display_text.h"
#include "gtk/gobject_ref_gtk.h"
#include "window/layout.h"

namespace tavrel {

// The part of a label's text that is laid out, and where it sits in the line of the whole text,
// so that drawing it gives the picture the whole text would give. A label shows one line cut at
// its edges: a left-aligned one only the start of its text, a centred one only the middle, so a
// text of megabytes needs only a few thousand of its characters laid out.
struct LabelLayout {
  GObjectRef<PangoLayout> layout;
  // Size in pixels of the whole text's line, as a layout of all of it would measure it.
  int line_width = 0;
  int line_height = 0;
  // Where the laid-out part starts, in pixels from the top left corner of the whole line.
  double x = 0;
  double y = 0;
};

// Characters per step of the label's index (IndexShownCharacters).
inline constexpr std::size_t kLabelIndexStep = 1024;

// `narrow` is the label's text up to its first zero byte and `index` its index with
// kLabelIndexStep; `width` is the label's width in pixels.
LabelLayout LayOutLabelText(GtkWidget* widget, std::string_view narrow, const ShownCharacterIndex& index,
                            TextAlignment alignment, int width);

}  // namespace tavrel
