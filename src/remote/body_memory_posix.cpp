#include <sys/mman.h>

#include <cstdint>

#include "remote/body_memory.h"

namespace tavrel {

void AdviseLargeBodyBuffer(void* data, std::size_t size) noexcept {
  // Only whole huge pages inside the buffer can take the advice.
  constexpr std::uintptr_t kHugePage = 2 * 1024 * 1024;
  auto begin = (reinterpret_cast<std::uintptr_t>(data) + kHugePage - 1) & ~(kHugePage - 1);
  auto end = (reinterpret_cast<std::uintptr_t>(data) + size) & ~(kHugePage - 1);
  if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace tavrel
