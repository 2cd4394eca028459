// The bodies of one connection's newest frames, shared by its receiver and
// the sampling tick. Each published body carries the time it arrived, on the
// tick's clock, and the last few stay, so that a tick written late still
// finds the body that was newest at its own time: a sample never holds a
// value that came after its stamp, however late the tick runs.
//
// The receiver works in a spare body and publishes it whole; the tick copies
// a published one and never waits. A receiver that would write the body the
// tick is copying waits for that copy (a few microseconds).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace zym::gatherd {

class FrameBodies {
 public:
  // depth: how many published bodies stay; 0 chooses it from the size.
  explicit FrameBodies(std::size_t size = 0, int depth = 0) { Resize(size, depth); }
  FrameBodies(const FrameBodies&) = delete;
  FrameBodies& operator=(const FrameBodies&) = delete;

  // Every body zero-filled, as one body published before any time and
  // holding no values. Only before the tick and receivers start.
  void Resize(std::size_t size, int depth = 0);
  std::size_t size() const { return size_; }
  int depth() const { return depth_; }
  // Bodies kept for a body of `size` bytes: about 256 KB of them, 4 to 128.
  static int DepthFor(std::size_t size);

  // Receiver side (one receiver per connection). BeginWrite returns the spare
  // body brought up to date from the newest published one; Publish makes it
  // the newest, arrived at `arrival` (days, on the tick's clock) and handed
  // over at `handedOver` (the same when not told).
  std::span<uint8_t> BeginWrite();
  void Publish(double arrival);
  void Publish(double arrival, double handedOver);
  // Publishes a body that holds no values (a read that failed): its zeros
  // were never sent by the source.
  void PublishWithoutValues(double arrival);

  // Tick side. What BeginReadAt found: the body, its number (0 for the
  // zeros of the start, then one more per Publish), its arrival and whether
  // it holds values the source sent (not the zeros of the start).
  struct Held {
    const uint8_t* body = nullptr;
    int64_t number = -1;
    double arrival = 0;
    int64_t newest = 0;  // the newest published body when it looked
    bool values = false;
  };
  // The newest body that had arrived by `time` and is not older than body
  // number `since`; no body when none of those is kept any more. Held against
  // the receiver until EndRead.
  Held BeginReadAt(double time, int64_t since);
  // The newest body, whenever it came.
  const uint8_t* BeginRead();
  void EndRead();

  // The number of the newest published body.
  int64_t Newest() const { return published_.load(); }

  // Tick side: of the bodies numbered above `after` up to `upTo` (published
  // after a tick stamped `time` had looked, and still kept), those that had
  // arrived by `time` and were handed over more than `lateDays` after they
  // arrived: ticks were written without them, so the receiver held them up.
  // The earliest arrival and the latest hand-over among them.
  struct HandedLate {
    bool any = false;
    double from = 0;
    double to = 0;
  };
  HandedLate HandedOverLate(int64_t after, int64_t upTo, double time, double lateDays) const;

 private:
  struct Entry {
    std::unique_ptr<uint8_t[]> bytes;
    std::atomic<double> arrival{0};
    std::atomic<double> handedOver{0};
    std::atomic<bool> values{false};
  };
  void Publish(double arrival, double handedOver, bool values);
  uint8_t* Body(int64_t number) const { return entries_[static_cast<std::size_t>(number % depth_)].bytes.get(); }

  std::unique_ptr<Entry[]> entries_;
  std::size_t size_ = 0;
  int depth_ = 2;
  // Sequentially consistent on purpose: the receiver's check of `reading_`
  // and the tick's re-check of `published_` must not both miss each other.
  std::atomic<int64_t> published_{0};
  std::atomic<int64_t> reading_{-1};  // the number the tick copies, -1 none
  int64_t writing_ = 1;               // receiver's own
};

}  // namespace zym::gatherd
