/*
 * Advises the kernel to use huge pages for the whole 2 MB blocks of a memory range.
 */
#include <sys/mman.h>

#include <cstdint>

#include "platform/platform.h"

namespace calvorin::platform {

void prefer_huge_pages(const void* p, std::size_t n) {
  constexpr std::uintptr_t kHuge = std::uintptr_t{2} << 20;
  // The start rounds up and the end down, so neighbouring memory is not touched: 6 MB starting at
  // 3 MB gives 4 to 8 MB. A range holding no whole block makes no call.
  const auto begin = (reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1);
  const auto end = (reinterpret_cast<std::uintptr_t>(p) + n) & ~(kHuge - 1);
  if (end > begin) (void)madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
}

}  // namespace calvorin::platform
