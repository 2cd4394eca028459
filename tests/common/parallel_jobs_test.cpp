#include "common/parallel_jobs.h"

#include <gtest/gtest.h>

#include <atomic>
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

}  // namespace
}  // namespace zym
