#include "remote/body_memory.h"

namespace tavrel {

// Windows commits large allocations without a hint of this kind worth giving here.
void AdviseLargeBodyBuffer(void*, std::size_t) noexcept {}

}  // namespace tavrel
