#pragma once

// A page process that has played films keeps, in the C library's allocator, the memory their
// threads freed: hundreds of MiB over an evening of films. glibc gives each new thread an arena
// of its own, up to eight per core, and every film starts threads of its own: what each film
// leaves in them (small blocks that outlive it, free blocks below the moving mmap threshold)
// keeps pages written in ever more arenas. So the page processes share a few arenas among all
// their threads, and once a page that played a film has been left, the program asks every page
// process to give its free memory back; the program's page module (page_extension/, loaded by
// the web context: engine/core/page_extension_gtk.h) does it there.

#include <webkit2/webkit2.h>

namespace tavrel {

// Asks for the memory back after each page of `view` that played a film.
void GiveBackMemoryAfterFilms(WebKitWebView* view);

// Limits the arenas of the engine's processes. glibc settles its limit for good once a process
// has made eight arenas, long before the engine loads the page module, so only the environment a
// page process starts with can set it. Tunables the user has set are kept as they are. Call once
// at start-up, before any thread or web view exists.
void PreparePageProcessMemoryEnvironment();

}  // namespace tavrel
