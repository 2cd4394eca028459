/*
 * Collects announced topics in one bit mask and hands them to the subscribers in a single
 * delivery. With a dispatcher, the first announcement posts the delivery and later ones only add
 * bits; without one, it runs at once or waits for the announcing thread to release the workspace
 * lock.
 */
#include "common/view_changes.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "common/program.h"

namespace zym {
namespace {

std::atomic<uint32_t> g_pending{0};
std::atomic<bool> g_queued{false};
std::atomic<uint64_t> g_serial{0};
// Announced under the workspace lock on a thread without a dispatcher.
thread_local bool t_heldUnderLock = false;

struct Subscription {
  int handle;
  uint32_t topics;
  std::shared_ptr<ChangeSubscriber> call;
};
std::mutex g_subscribersMutex;
std::vector<Subscription> g_subscribers;
int g_nextHandle = 1;

void QueuedDelivery() {
  // Cleared before the topics are taken: an announcement arriving during the delivery then posts
  // another one and is not left waiting.
  g_queued.store(false, std::memory_order_release);
  if (WorkspaceMutex.HeldByMe()) {
    // Cannot happen from the event queue; keep the topics for the release.
    t_heldUnderLock = true;
    return;
  }
  DeliverAnnouncedChanges();
}

}  // namespace

void AnnounceChange(uint32_t topics) {
  if (topics == 0) return;
  g_pending.fetch_or(topics, std::memory_order_acq_rel);
  if (HasMainThreadDispatcher()) {
    if (!g_queued.exchange(true, std::memory_order_acq_rel)) PostToMainThread(QueuedDelivery);
    return;
  }
  if (WorkspaceMutex.HeldByMe()) {
    t_heldUnderLock = true;
    return;
  }
  DeliverAnnouncedChanges();
}

void DeliverAnnouncedChanges() {
  const uint32_t topics = g_pending.exchange(0, std::memory_order_acq_rel);
  if (topics == 0) return;
  g_serial.fetch_add(1, std::memory_order_acq_rel);
  std::vector<Subscription> now;
  {
    std::lock_guard lock(g_subscribersMutex);
    // Subscribers are called from a copy, outside the mutex, so they may subscribe or unsubscribe
    // themselves. One removed meanwhile can still get this call.
    now = g_subscribers;
  }
  for (const Subscription& s : now)
    if (s.topics & topics) (*s.call)(s.topics & topics);
}

void DeliverChangesHeldUnderLock() {
  if (!t_heldUnderLock || WorkspaceMutex.HeldByMe()) return;
  // Cleared first, because a subscriber that takes and releases the workspace lock comes back
  // here.
  t_heldUnderLock = false;
  DeliverAnnouncedChanges();
}

int SubscribeChanges(uint32_t topics, ChangeSubscriber subscriber) {
  std::lock_guard lock(g_subscribersMutex);
  const int handle = g_nextHandle++;
  g_subscribers.push_back({handle, topics, std::make_shared<ChangeSubscriber>(std::move(subscriber))});
  return handle;
}

void UnsubscribeChanges(int handle) {
  std::lock_guard lock(g_subscribersMutex);
  std::erase_if(g_subscribers, [handle](const Subscription& s) { return s.handle == handle; });
}

uint64_t ChangeSerial() { return g_serial.load(std::memory_order_acquire); }

}  // namespace zym
