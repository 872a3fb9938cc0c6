#pragma once

#include <pango/pango.h>

#include "text/mnemonic.h"

namespace tavrel {

// Pango attributes underlining the characters that "&" marks (byte ranges of marked.shown).
// The caller owns the list (pango_attr_list_unref).
inline PangoAttrList* UnderlinesFor(const MarkedText& marked) {
  PangoAttrList* list = pango_attr_list_new();
  for (const auto& [start, length] : marked.underlined) {
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    underline->start_index = static_cast<guint>(start);
    underline->end_index = static_cast<guint>(start + length);
    pango_attr_list_insert(list, underline);
  }
  return list;
}

}  // namespace tavrel
