/*
 * Keeps a ring of numbered frame bodies between one writing receiver and one reading tick, without
 * a lock. Body n lives in slot n % depth_, so a new body replaces the one depth_ numbers older.
 * The receiver fills the slot after the newest and then raises published_; the tick announces its
 * body in reading_ and then checks published_ again. EndRead must follow a successful read, or the
 * receiver ends up waiting at that slot.
 */
#include "gatherd/frame_bodies.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <thread>

namespace zym::gatherd {

namespace {

constexpr std::size_t kKeptBytes = 256 * 1024;
constexpr int kMinDepth = 4, kMaxDepth = 128;
// A tick that keeps meeting a receiver overtaking it takes the body it wrote
// last instead of trying on.
constexpr int kReadTries = 4;

}  // namespace

int FrameBodies::DepthFor(std::size_t size) {
  // For example, 8192 bytes give 32 bodies; 100000 bytes would fit twice and are raised to 4.
  const std::size_t fit = kKeptBytes / std::max<std::size_t>(size, 1);
  return static_cast<int>(std::clamp<std::size_t>(fit, kMinDepth, kMaxDepth));
}

void FrameBodies::Resize(std::size_t size, int depth) {
  size_ = size;
  // At least two, so that the spare body is never the newest one.
  depth_ = std::max(depth > 0 ? depth : DepthFor(size), 2);
  entries_ = std::make_unique<Entry[]>(static_cast<std::size_t>(depth_));
  for (int k = 0; k < depth_; ++k) {
    entries_[static_cast<std::size_t>(k)].bytes = std::make_unique<uint8_t[]>(std::max<std::size_t>(size, 1));
    // Minus infinity lets body 0 count as arrived at any time asked for.
    entries_[static_cast<std::size_t>(k)].arrival.store(-std::numeric_limits<double>::infinity());
    entries_[static_cast<std::size_t>(k)].handedOver.store(-std::numeric_limits<double>::infinity());
    entries_[static_cast<std::size_t>(k)].values.store(false);
  }
  published_.store(0);
  reading_.store(-1);
  writing_ = 1;
}

std::span<uint8_t> FrameBodies::BeginWrite() {
  const int64_t published = published_.load();
  writing_ = published + 1;
  // The tick may be copying the body this one replaces: wait for that copy.
  for (;;) {
    const int64_t r = reading_.load();
    // With depth 4 and body 8 to write, a tick holding body 4 blocks slot 0, while one holding 5
    // does not.
    if (r < 0 || r % depth_ != writing_ % depth_) break;
    std::this_thread::yield();
  }
  // Starts from the newest contents, so a receiver that writes only part of the frame keeps the
  // rest.
  if (size_) std::memcpy(Body(writing_), Body(published), size_);
  return {Body(writing_), size_};
}

void FrameBodies::Publish(double arrival) { Publish(arrival, arrival, true); }

void FrameBodies::Publish(double arrival, double handedOver) { Publish(arrival, handedOver, true); }

void FrameBodies::PublishWithoutValues(double arrival) { Publish(arrival, arrival, false); }

void FrameBodies::Publish(double arrival, double handedOver, bool values) {
  Entry& e = entries_[static_cast<std::size_t>(writing_ % depth_)];
  e.arrival.store(arrival, std::memory_order_relaxed);
  e.handedOver.store(handedOver, std::memory_order_relaxed);
  e.values.store(values, std::memory_order_relaxed);
  // Stored last: a tick that sees the new number also sees the bytes and times written before it.
  published_.store(writing_);
}

FrameBodies::HandedLate FrameBodies::HandedOverLate(int64_t after, int64_t upTo, double time,
                                                    double lateDays) const {
  HandedLate late;
  // Body upTo - depth_ + 1 shares its slot with the next write, so the scan starts one later:
  // depth 4 and upTo 9 give 7.
  for (int64_t n = std::max<int64_t>(after + 1, upTo - depth_ + 2); n <= upTo; ++n) {
    const Entry& e = entries_[static_cast<std::size_t>(n % depth_)];
    const double arrival = e.arrival.load(std::memory_order_relaxed);
    const double handedOver = e.handedOver.load(std::memory_order_relaxed);
    // Overwritten meanwhile by a newer body: not this one's times.
    if (published_.load() + 1 >= n + depth_) continue;
    // Body 0 drops out here: its two infinite times differ by NaN, which fails the comparison.
    if (!(arrival <= time && handedOver - arrival > lateDays)) continue;
    late.from = late.any ? std::min(late.from, arrival) : arrival;
    late.to = late.any ? std::max(late.to, handedOver) : handedOver;
    late.any = true;
  }
  return late;
}

FrameBodies::Held FrameBodies::BeginReadAt(double time, int64_t since) {
  for (int tries = 0; tries < kReadTries; ++tries) {
    const int64_t newest = published_.load();
    // The oldest body kept that the receiver cannot be rewriting now.
    const int64_t oldest = std::max<int64_t>({newest - depth_ + 2, since, 0});
    int64_t found = -1;
    for (int64_t n = newest; n >= oldest; --n)
      if (entries_[static_cast<std::size_t>(n % depth_)].arrival.load(std::memory_order_relaxed) <= time) {
        found = n;
        break;
      }
    if (found < 0) return {nullptr, -1, 0, newest};
    // Announced before the check below: either the receiver sees the claim and waits, or this side
    // sees that it was overtaken.
    reading_.store(found);
    // Still kept when the receiver has not begun to write over it.
    if (published_.load() + 1 < found + depth_) {
      const Entry& e = entries_[static_cast<std::size_t>(found % depth_)];
      const double arrival = e.arrival.load(std::memory_order_relaxed);
      // The arrival is read again because the slot may have been refilled between the search and
      // the claim.
      if (arrival <= time) return {Body(found), found, arrival, newest, e.values.load(std::memory_order_relaxed)};
    }
    // Drops the claim before retrying, so that the receiver is not held up by a body nobody
    // copies.
    reading_.store(-1);
  }
  return {nullptr, -1, 0, published_.load()};
}

const uint8_t* FrameBodies::BeginRead() {
  int64_t p = published_.load();
  for (;;) {
    reading_.store(p);
    const int64_t again = published_.load();
    if (again + 1 < p + depth_) break;
    p = again;  // overtaken meanwhile: the receiver may be writing over it
  }
  return Body(p);
}

void FrameBodies::EndRead() { reading_.store(-1); }

}  // namespace zym::gatherd
