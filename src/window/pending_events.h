#pragma once

namespace tavrel {

// The window builder handles the events already queued, at most this many at a time: far more
// than ever waits at start-up. The bound keeps a busy queue (the engine posts work of its own)
// from holding the builder.
inline constexpr int kMostPendingEventsAtOnce = 1000;

}  // namespace tavrel
