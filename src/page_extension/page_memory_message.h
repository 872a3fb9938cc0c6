#pragma once

// The message the program sends its page processes (page_memory_extension.cpp) when a page that
// played a film has been left.

namespace tavrel {

inline constexpr char kGiveBackFreeMemory[] = "tavrel-give-back-free-memory";

}  // namespace tavrel
