#include "common/parallel_jobs.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace zym {
namespace {

// Every job runs once per batch, whoever calls: one caller, two callers at
// once (one of them runs its batch alone) and a batch started from inside a
// job; batches of every size, many times over.
TEST(ParallelJobs, ThreadsRunEveryJobOnceFromOneOrTwoCallersAndFromInsideAJob) {
  const auto batch = [](std::size_t n) {
    std::vector<std::atomic<int>> runs(n);
    RunParallel(n, [&](std::size_t i) { runs[i].fetch_add(1); });
    for (std::size_t i = 0; i < n; ++i)
      if (runs[i].load() != 1) return false;
    return true;
  };
  for (int round = 0; round < 300; ++round) {
    const std::size_t n = static_cast<std::size_t>(round % 23);
    ASSERT_TRUE(batch(n)) << n;
    bool other = false;
    std::thread second([&] { other = batch(n + 5); });
    ASSERT_TRUE(batch(n + 3)) << n;
    second.join();
    ASSERT_TRUE(other) << n;
    std::vector<std::atomic<int>> inner(4 * 7);
    RunParallel(4, [&](std::size_t i) {
      RunParallel(7, [&](std::size_t j) { inner[i * 7 + j].fetch_add(1); });
    });
    for (const std::atomic<int>& r : inner) ASSERT_EQ(r.load(), 1);
  }
  EXPECT_GE(ParallelThreads(), 1u);
}

unsigned Cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  return sched_getaffinity(0, sizeof set, &set) == 0 ? std::max(1, CPU_COUNT(&set)) : 1u;
}

// A limit leaves cores to others: a batch of jobs long enough for every
// worker to join in runs on at most that many threads (the caller's
// included), each job once; lowering the limit after a higher one holds
// back the workers started before; 0 goes back to one per core.
TEST(ParallelJobs, ALimitCapsTheThreadsOfABatch) {
  const unsigned cores = Cores();
  for (unsigned limit : {3u, 1u, 2u, 0u}) {
    SCOPED_TRACE(limit);
    SetParallelThreads(limit);
    const unsigned expected = limit == 0 ? cores : std::min(limit, cores);
    EXPECT_EQ(ParallelThreads(), expected);
    std::mutex m;
    std::set<std::thread::id> threads;
    std::vector<std::atomic<int>> runs(64);
    RunParallel(runs.size(), [&](std::size_t i) {
      runs[i].fetch_add(1);
      {
        std::lock_guard lock(m);
        threads.insert(std::this_thread::get_id());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    });
    for (const std::atomic<int>& r : runs) EXPECT_EQ(r.load(), 1);
    EXPECT_GE(threads.size(), 1u);
    EXPECT_LE(threads.size(), expected);
  }
  SetParallelThreads(0);
}

}  // namespace
}  // namespace zym
