#pragma once

// A page process gives the memory of each film back once the film has gone. Film after film,
// the engine's media threads (GStreamer's demuxers, decoders and queues, the Media Source
// buffers) allocate and free large blocks through the C library's allocator from one arena
// per thread, and with its default, moving threshold the allocator serves each large block from
// an arena after the first such block has been freed, then keeps what is freed in its arenas
// instead of returning it to the system: over thirty films the page process held some 200 MiB
// more than after the first, nearly all of it free (a malloc_trim in the process gave it back).
// With a fixed threshold, blocks of 256 KiB and more are mapped for themselves and returned to
// the system when freed. That costs a 1080p HLS film about a sixth more CPU, as such blocks come
// and go all the time while it plays, each now mapped afresh; an MP4 film's cost stays the same.
// Thresholds of 512 KiB and more keep nearly as much as the moving one.

namespace tavrel {

// Puts the allocator's fixed threshold into the environment of the engine's processes (glibc's
// tunable, read when a process starts). A GLIBC_TUNABLES the user has set is kept. Call once
// at start-up, before any web view exists.
void PreparePageProcessMemory();

}  // namespace tavrel
