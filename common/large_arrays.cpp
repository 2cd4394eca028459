#include "common/large_arrays.h"

#include <malloc.h>
#include <sys/mman.h>

#include <cstdint>

namespace zym {

void SetUpAllocatorForLoads() {
  // Fixed limits: the allocator no longer moves them as blocks are freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
}

void MapForWriting(void* p, std::size_t n) {
  constexpr uintptr_t kPage = 4096;
  const uintptr_t from = reinterpret_cast<uintptr_t>(p) / kPage * kPage;
  const uintptr_t to = (reinterpret_cast<uintptr_t>(p) + n + kPage - 1) / kPage * kPage;
  if (n > 0 && to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE);
}

}  // namespace zym
