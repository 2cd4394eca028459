#include "common/large_arrays.h"

#include <malloc.h>

namespace zym {

void SetUpAllocatorForLoads() {
  // Fixed limits: the allocator no longer moves them as blocks are freed.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
  mallopt(M_TOP_PAD, 4 << 20);
}

}  // namespace zym
