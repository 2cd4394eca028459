#include "common/worker_thread.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <utility>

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

// The stack asked for is the one a thread gets: one larger than the usual
// 8 MB shows it is not the default. (A smaller one may come from the stacks
// the C library keeps, up to four times the size asked.) A load's eleven
// reading threads, the preload's five and the load's six, stay within what
// the library keeps for the next threads (40 MB), so the end of a load
// hands no stack back.
TEST(WorkerThread, AThreadRunsOnTheStackSizeAskedAndALoadsReadersStayKept) {
  constexpr std::size_t kLarge = std::size_t{16} << 20;
  StackSeen seen;
  WorkerThread(kLarge, [&seen] { seen = OwnStack(); }).Join();
  EXPECT_GE(seen.size, kLarge);
  EXPECT_LE(11 * kReaderStackBytes, std::size_t{40} << 20);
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
