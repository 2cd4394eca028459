// Short jobs shared out to one thread per core: the calling thread and a
// small set of workers kept for the life of the program, so that work of a
// few milliseconds (one picture's curves) pays no thread start. A worker is
// started when a batch first needs it.
#pragma once

#include <cstddef>
#include <functional>

namespace zym {

// Calls job(0) .. job(count - 1), each once, on the calling thread and the
// workers; returns when every call has returned. Calls may run in any order
// and side by side: each must touch only what is its own or read-only. A
// call made from inside a job, or while another thread runs jobs, runs its
// jobs on the calling thread alone.
void RunParallel(std::size_t count, const std::function<void(std::size_t)>& job);

// How many threads RunParallel uses at most (the calling one included): the
// limit set below, else one per core this process may run on.
unsigned ParallelThreads();

// Leaves cores to others: at most `threads` threads (the caller included)
// run a batch from now on; 0 (the start value) takes one per usable core,
// and a limit above that count is lowered to it.
void SetParallelThreads(unsigned threads);

}  // namespace zym
