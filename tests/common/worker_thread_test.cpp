#include "common/worker_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <utility>
#include <vector>

namespace zym {
namespace {

struct StackSeen {
  std::size_t size = 0;
};

StackSeen OwnStack() {
  pthread_attr_t attr;
  StackSeen seen;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return seen;
  pthread_attr_getstacksize(&attr, &seen.size);
  pthread_attr_destroy(&attr);
  return seen;
}

// A load's eleven reading threads (the preload's five and the load's six)
// run on stacks of the size asked: together they stay within what the
// system keeps for the next threads (40 MB), so the end of a load hands no
// stack back.
TEST(WorkerThread, ReadersRunOnStacksOfTheSizeAsked) {
  constexpr int kThreads = 11;
  std::vector<StackSeen> seen(kThreads);
  {
    std::vector<WorkerThread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(kReaderStackBytes, [&seen, i] { seen[i] = OwnStack(); });
  }
  for (const StackSeen& s : seen) {
    EXPECT_GE(s.size, kReaderStackBytes);
    EXPECT_LT(s.size, kReaderStackBytes + (std::size_t{1} << 20));
  }
  EXPECT_LE(kThreads * kReaderStackBytes, std::size_t{40} << 20);
}

// Join waits for the body; a moved thread is joined once, by its new owner,
// and the one destroyed unjoined is waited for.
TEST(WorkerThread, JoinWaitsAndAMovedThreadIsJoinedByItsNewOwner) {
  std::atomic<int> done{0};
  std::atomic<bool> go{false};
  WorkerThread a(kReaderStackBytes, [&] {
    while (!go.load()) {
    }
    done.fetch_add(1);
  });
  WorkerThread b = std::move(a);
  EXPECT_FALSE(a.Joinable());
  EXPECT_TRUE(b.Joinable());
  go.store(true);
  b.Join();
  EXPECT_EQ(done.load(), 1);
  EXPECT_FALSE(b.Joinable());
  {
    WorkerThread c(kReaderStackBytes, [&] { done.fetch_add(1); });
  }
  EXPECT_EQ(done.load(), 2);
}

}  // namespace
}  // namespace zym
