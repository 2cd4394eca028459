// How the program's memory is handed out while several threads read long
// arrays (curves of a million samples and more) side by side.
#pragma once

#include <cstddef>

namespace zym {

// Sets the allocator up for loads; called at the program's start, before the
// first window. Each change of the process's address space (a new mapping,
// a heap grown by a step) stops every other thread that is mapping the
// pages it is about to fill, so a load should make as few as it can:
// - every allocation of a megabyte or more is a mapping of its own, given
//   back whole when freed. The allocator would otherwise raise that limit
//   once the first large block (a window's picture) is freed, and the
//   curves' arrays would grow its heaps a step at a time;
// - a heap that must grow grows by a few megabytes at once, so that the
//   small blocks each curve keeps (its summary) and those a stream uses for
//   a moment do not grow it once per curve.
void SetUpAllocatorForLoads();

// Maps the pages that [p, p + n) touches and that are not mapped yet, in one
// call, before they are first written: far cheaper than taking a page fault
// for each of them as the writes reach it, and each fault of a thread stops
// for a moment every other thread that is mapping pages. The pages at both
// ends count too, though the range covers them only in part. Pages already
// mapped stay as they are, and so does what they hold; where the system
// cannot, the writes fault the pages in as they would anyway.
void MapForWriting(void* p, std::size_t n);

}  // namespace zym
