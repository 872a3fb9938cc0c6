#pragma once

#include <pango/pango.h>

#include "base/owned.h"
#include "text/mnemonic.h"

namespace tavrel {

using PangoAttrListOwned = Owned<PangoAttrList, pango_attr_list_unref>;

// Pango attributes underlining the characters that "&" marks (byte ranges of marked.shown).
inline PangoAttrListOwned UnderlinesFor(const MarkedText& marked) {
  PangoAttrListOwned list(pango_attr_list_new());
  for (const auto& [start, length] : marked.underlined) {
    PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
    underline->start_index = static_cast<guint>(start);
    underline->end_index = static_cast<guint>(start + length);
    pango_attr_list_insert(list.get(), underline);
  }
  return list;
}

}  // namespace tavrel
