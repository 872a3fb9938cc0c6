#pragma once

// A page process that has played films keeps, in the C library's allocator, the memory their
// threads freed: hundreds of MiB over an evening of films. Once a page that played a film has
// been left, the program asks every page process to give its free memory back; the program's
// page module (page_extension/, loaded by the web context: engine/core/page_extension_gtk.h)
// does it there.

#include <webkit2/webkit2.h>

namespace tavrel {

// Asks for the memory back after each page of `view` that played a film.
void GiveBackMemoryAfterFilms(WebKitWebView* view);

}  // namespace tavrel
