// The sampling tick: at every tick one sample per served connection, stamped
// by a sampling clock that runs in steps of the base period, written into
// the rings at the write index they share; then the index is published in
// the IndexMap and the time stamp ring CommXFileMap is written.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

#include "common/shared_maps.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/timing.h"

namespace zym::gatherd {

// Liveness per connection index 1..100, set by receivers (and the tick for
// reflective memory), lowered by the supervision.
struct AliveCounters {
  std::array<std::atomic<int32_t>, 101> value{};
  // Set by an S7 link at the end of each read cycle: the PLC answered, but
  // refused every item, so the link lives while no value is read.
  std::array<std::atomic<bool>, 101> itemsRefused{};
  // Set by the start-up for a connection it cannot serve.
  std::array<std::atomic<bool>, 101> unserved{};
};

// The current local date-time (days since 1899-12-30). Injected so that
// tests can drive the sampling clock.
class TickClock {
 public:
  virtual ~TickClock() = default;
  virtual double Now() = 0;
};

// Local time from CLOCK_REALTIME plus the UTC offset. The offset is found
// by the C library under its own lock, so it is refreshed off the tick
// (RefreshOffset, once a second by the service loop) and read atomically.
class LocalClock final : public TickClock {
 public:
  LocalClock() { RefreshOffset(); }
  double Now() override;
  void RefreshOffset();

 private:
  std::atomic<int64_t> offsetSeconds_{0};
};

// A card read of the bridge: board offset, buffer, length; 1 on success.
using CardReadFn = int (*)(int offset, void* buffer, int length);

enum class TickMode { Plain, Card, HighRate };

struct TickConnection {
  int16_t Index = 0;
  int32_t Port = 0;
  TickMode Mode = TickMode::Plain;
  int32_t ValueFrameLen = 0;   // slot length, head included
  int32_t CardReadLen = 0;     // Card: bytes read behind the head
  RingSlots Ring;
  FrameBodies* Value = nullptr;
  FrameBodies* Raw = nullptr;
};

// FE FD, port, time: the 14-byte head of every frame.
void WriteFrameHead(uint8_t* slot, int32_t port, double time);

class SamplingTick {
 public:
  SamplingTick(const TickTiming& timing, int32_t framesPerMap, std::vector<TickConnection> connections,
               IndexWords index, bool hasIndex, RingSlots commX, bool hasCommX, AliveCounters& alive,
               TickClock& clock, CardReadFn cardRead);

  // One tick, steps 1 to 8. Allocates nothing and takes no lock.
  void Run();

  int32_t WriteIndex() const { return writeIndex_; }
  double SamplingClock() const { return samplingClock_; }
  double RunningPeriod() const { return runningPeriod_; }

 private:
  void WriteConnection(const TickConnection& c, double t);

  TickTiming timing_;
  int32_t framesPerMap_;
  std::vector<TickConnection> connections_;
  IndexWords index_;
  bool hasIndex_;
  RingSlots commX_;
  bool hasCommX_;
  AliveCounters& alive_;
  TickClock& clock_;
  CardReadFn cardRead_;

  double samplingClock_ = 0;
  double runningPeriod_;
  double lastTickTime_ = 0;
  int32_t trimCounter_ = 0;
  int32_t writeIndex_ = 0;
};

}  // namespace zym::gatherd
