#pragma once

// Addresses the engine does not show itself. Web schemes stay with the engine; local ones
// (files, help pages, shares) never open from a page; any other scheme (mailto:, magnet:,
// tel:, ...) may go to the desktop's handler once the user has agreed to it.

#include <gtk/gtk.h>

#include <string>
#include <string_view>

namespace tavrel {

enum class SchemeKind {
  Engine,    // http, https, about, data, blob, javascript, and addresses without a scheme
  Local,     // file and the desktop's local or share schemes: never opened
  External,  // everything else: the desktop's handler, after the user agrees
};

SchemeKind ClassifyAddress(std::string_view address);

// The widget name of the question, so tests can find it among the toplevels.
inline constexpr char kOpenElsewhereDialogName[] = "tavrel-open-elsewhere";

// Asks, without blocking, whether `address` may go to the desktop's handler for its scheme,
// naming the address and the handler, and hands it over only on "打开". Does nothing when no
// handler exists, or while the same window is already asking.
void AskToOpenElsewhere(GtkWindow* parent, const std::string& address);

}  // namespace tavrel
