/*
 * Runs a TickThread with real sleeps to check how it handles a stalled callback, Stop and refused
 * Start calls.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "platform/tick_thread.h"

namespace zym::platform {
namespace {

TEST(TickThread, LateWakeSkipsMissedDeadlines) {
  TickThread t;
  std::vector<TickWake> wakes;
  wakes.reserve(64);
  std::atomic<int> calls{0};
  ASSERT_TRUE(t.Start(1000000, [&](const TickWake& w) {
    // The push comes before the increment, so a count of 8 means eight stored wakes; later calls
    // leave the vector alone.
    if (calls.load() < 8) wakes.push_back(w);
    // fetch_add returns the old value, so the third call stalls: wakes[2] precedes the sleep and
    // wakes[3] follows it.
    if (calls.fetch_add(1) == 2) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }));
  while (calls.load() < 8) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  t.Stop();
  const int after = calls.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(calls.load(), after);  // nothing after Stop
  ASSERT_GE(wakes.size(), 4u);
  // The wake after the stall counts the deadlines it skipped instead of
  // calling once for each of them.
  EXPECT_GE(wakes[3].missed, 1);
  EXPECT_GE(t.missed(), wakes[3].missed);
  for (std::size_t k = 1; k < wakes.size(); ++k) {
    EXPECT_GT(wakes[k].deadline, wakes[k - 1].deadline);
    EXPECT_GE(wakes[k].woke, wakes[k].deadline);
  }
}

TEST(TickThread, RefusesBadPeriodAndSecondStart) {
  TickThread t;
  EXPECT_FALSE(t.Start(0, [](const TickWake&) {}));
  ASSERT_TRUE(t.Start(1000000, [](const TickWake&) {}));
  // The first Start is still in force, so a valid period is refused too.
  EXPECT_FALSE(t.Start(1000000, [](const TickWake&) {}));
  t.Stop();
  EXPECT_FALSE(t.running());
}

}  // namespace
}  // namespace zym::platform
