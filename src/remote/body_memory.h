#pragma once

#include <cstddef>

namespace tavrel {

// Tells the system that a large, not yet touched body buffer will be filled from end to end, so
// it can back it with large pages: filling 64 MiB then costs a few hundred page faults instead
// of some sixteen thousand. Only a hint; a platform without such a hint does nothing.
void AdviseLargeBodyBuffer(void* data, std::size_t size) noexcept;

}  // namespace tavrel
