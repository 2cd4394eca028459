// The body of one connection's newest frame, shared by its receiver and the
// sampling tick without letting the tick copy half of a reception: the
// receiver works in a spare body and publishes it whole; the tick copies the
// published one. The tick never waits; a receiver that would write the body
// the tick is copying waits for that copy (a few microseconds).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zym::gatherd {

class FrameBodies {
 public:
  explicit FrameBodies(std::size_t size = 0) { Resize(size); }
  FrameBodies(const FrameBodies&) = delete;
  FrameBodies& operator=(const FrameBodies&) = delete;

  // Both bodies zero-filled. Only before the tick and receivers start.
  void Resize(std::size_t size);
  std::size_t size() const { return size_; }

  // Receiver side (one receiver per connection). BeginWrite returns the spare
  // body brought up to date from the published one; Publish makes it the
  // published one.
  std::span<uint8_t> BeginWrite();
  void Publish();

  // Tick side: the published body, held against the receiver until EndRead.
  const uint8_t* BeginRead();
  void EndRead();

 private:
  std::vector<uint8_t> bodies_[2];
  std::size_t size_ = 0;
  // Sequentially consistent on purpose: the receiver's check of `reading_`
  // and the tick's re-check of `published_` must not both miss each other.
  std::atomic<int> published_{0};
  std::atomic<int> reading_{-1};
  int writing_ = 1;  // receiver's own
};

}  // namespace zym::gatherd
