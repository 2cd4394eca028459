/*
 * Checks when announced changes reach their subscribers. Without a main-thread dispatcher the
 * delivery runs within AnnounceChange, or when WorkspaceMutex is released if the announcing thread
 * holds it. With one, announcements wait in a queue as a single work item. Subscriptions and the
 * dispatcher are global, so the cases remove what they install.
 */
#include "common/view_changes.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <thread>
#include <vector>

#include "common/program.h"

namespace zym {
namespace {

// The callback keeps a pointer to this object, so it must not be copied or moved, and the
// destructor has to unsubscribe before calls goes away.
struct Subscribed {
  std::vector<uint32_t> calls;
  int handle;
  explicit Subscribed(uint32_t topics)
      : handle(SubscribeChanges(topics, [this](uint32_t t) { calls.push_back(t); })) {}
  ~Subscribed() { UnsubscribeChanges(handle); }
};

TEST(ViewChanges, WithoutQueueDeliversAtOnceOrAtTheLockRelease) {
  Subscribed grid(kStatisticsGridChanged | kCursorsChanged), meters(kMeterObjectsChanged);
  AnnounceChange(kCursorsChanged);
  EXPECT_EQ(grid.calls, std::vector<uint32_t>{kCursorsChanged});
  EXPECT_TRUE(meters.calls.empty());
  {
    MutexLock lock(WorkspaceMutex);
    AnnounceChange(kStatisticsGridChanged);
    AnnounceChange(kCursorsChanged | kMeterObjectsChanged);
    // Nobody repaints under the lock.
    EXPECT_EQ(grid.calls.size(), 1u);
    EXPECT_TRUE(meters.calls.empty());
  }
  // One delivery for the burst, each subscriber sees only its own topics.
  EXPECT_EQ(grid.calls, (std::vector<uint32_t>{kCursorsChanged, kStatisticsGridChanged | kCursorsChanged}));
  EXPECT_EQ(meters.calls, std::vector<uint32_t>{kMeterObjectsChanged});
}

TEST(ViewChanges, WithQueueDeliversOnceFromTheQueueAndNotAfterUnsubscribing) {
  std::deque<std::function<void()>> queue;
  SetMainThreadDispatcher([&queue](std::function<void()> work) { queue.push_back(std::move(work)); });
  Subscribed areas(kAreasChanged);
  const uint64_t serial = ChangeSerial();
  AnnounceChange(kAreasChanged);
  std::thread worker([] { AnnounceChange(kAreasChanged); });
  worker.join();
  EXPECT_TRUE(areas.calls.empty());  // announced on the main thread too: still queued
  ASSERT_EQ(queue.size(), 1u);
  {
    MutexLock lock(WorkspaceMutex);
    queue.front()();  // a queued delivery never runs under the lock...
    queue.pop_front();
  }
  EXPECT_EQ(areas.calls, std::vector<uint32_t>{kAreasChanged});  // ...but right after it
  // Two announcements were merged into one delivery, so the serial rises by 1, not 2.
  EXPECT_EQ(ChangeSerial(), serial + 1);
  {
    Subscribed gone(kAreasChanged);
    AnnounceChange(kAreasChanged);
    // The work item is already queued here; running it must skip the subscriber that left.
    UnsubscribeChanges(gone.handle);
    while (!queue.empty()) {
      queue.front()();
      queue.pop_front();
    }
    EXPECT_TRUE(gone.calls.empty());
  }
  EXPECT_EQ(areas.calls.size(), 2u);
  // The dispatcher refers to the local queue and must not outlive it.
  SetMainThreadDispatcher(nullptr);
}

}  // namespace
}  // namespace zym
