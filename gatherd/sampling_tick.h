// The sampling tick: at every tick one sample per served connection, stamped
// by a sampling clock that runs in steps of the base period, written into
// the rings at the write index they share; then the index is published in
// the IndexMap and the time stamp ring CommXFileMap is written. A tick that
// comes late writes the ticks it missed too, each at its own time, so that
// the ring holds one sample per base period and each stamp is the time its
// tick was due. Each tick holds the values that had arrived by its stamp,
// never one that came after it.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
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
  // A moment of CLOCK_REALTIME (a kernel's receive time) on this clock. A
  // clock that cannot tell says now, which is never before the moment.
  virtual double FromRealtime(int64_t seconds, int64_t nanos) {
    (void)seconds;
    (void)nanos;
    return Now();
  }
};

// Local time from CLOCK_REALTIME plus the UTC offset. The offset is found
// by the C library under its own lock, so it is refreshed off the tick
// (RefreshOffset, once a second by the service loop) and read atomically.
class LocalClock final : public TickClock {
 public:
  LocalClock() { RefreshOffset(); }
  double Now() override;
  double FromRealtime(int64_t seconds, int64_t nanos) override;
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
  // Beside the ring: which frames carry no value the source sent.
  SlotMarks Marks;
  FrameBodies* Value = nullptr;
  FrameBodies* Raw = nullptr;
};

// FE FD, port, time: the 14-byte head of every frame.
void WriteFrameHead(uint8_t* slot, int32_t port, double time);

// A queue of records from the tick to one reader that never makes the tick
// wait: a record that finds it full is only counted.
template <class T, int N>
class TickQueue {
 public:
  // False when the queue was full.
  bool Add(const T& r) {
    const int64_t head = head_.load(std::memory_order_relaxed);
    if (head - tail_.load(std::memory_order_acquire) >= N) {
      unlisted_.fetch_add(1, std::memory_order_relaxed);
      return false;
    }
    queue_[head % N] = r;
    head_.store(head + 1, std::memory_order_release);
    return true;
  }
  bool Take(T& r) {
    const int64_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    r = queue_[tail % N];
    tail_.store(tail + 1, std::memory_order_release);
    return true;
  }
  // Records that found the queue full since the last call.
  int64_t TakeUnlisted() { return unlisted_.exchange(0, std::memory_order_relaxed); }

 private:
  T queue_[N];
  std::atomic<int64_t> head_{0}, tail_{0};  // written by the tick, by the reader
  std::atomic<int64_t> unlisted_{0};
};

// What the sampling clock did, for the log and the status window. The tick
// writes it and never waits; the service loop reads it.
class TickClockReport {
 public:
  // A re-alignment: the clock was set by shiftMs (new minus old stamp) at
  // local time `at`; skippedTicks ticks of a stall were not filled.
  struct Realignment {
    double at = 0;
    double shiftMs = 0;
    int64_t skippedTicks = 0;
  };
  // A stall of the tick: the ticks due from `at` (the stamp of the first)
  // were written only sizeMs after it. A stall of the receivers: a frame
  // that arrived at `at` was handed to the tick only sizeMs later, after
  // ticks it should have been in were written.
  enum class Side { Tick, Receivers };
  struct Stall {
    double at = 0;
    double sizeMs = 0;
    Side side = Side::Tick;
  };
  static constexpr int kQueued = 32;
  static constexpr int kStallsQueued = 64;

  // Tick side.
  void Add(const Realignment& r) {
    realignments_.fetch_add(1, std::memory_order_relaxed);
    realigned_.Add(r);
  }
  void AddStall(const Stall& s) {
    const bool tick = s.side == Side::Tick;
    (tick ? tickStalls_ : receiverStalls_).fetch_add(1, std::memory_order_relaxed);
    if (!stallQueue_.Add(s)) (tick ? tickUnqueued_ : receiverUnqueued_).fetch_add(1, std::memory_order_relaxed);
  }
  void AddCaughtUp(int64_t ticks) { caughtUp_.fetch_add(ticks, std::memory_order_relaxed); }
  // Reader side (one reader): the next record not yet taken.
  bool Take(Realignment& r) { return realigned_.Take(r); }
  bool TakeStall(Stall& s) { return stallQueue_.Take(s); }
  // Records that found their queue full since the last call.
  int64_t TakeUnlisted() { return realigned_.TakeUnlisted(); }
  // Stalls of one side that found the queue full since the last call.
  int64_t TakeUnlistedStalls(Side side) {
    return (side == Side::Tick ? tickUnqueued_ : receiverUnqueued_).exchange(0, std::memory_order_relaxed);
  }
  int64_t CaughtUp() const { return caughtUp_.load(std::memory_order_relaxed); }
  int64_t Realignments() const { return realignments_.load(std::memory_order_relaxed); }
  // Stalls of both sides since the start, and of each.
  int64_t Stalls() const { return TickStalls() + ReceiverStalls(); }
  int64_t TickStalls() const { return tickStalls_.load(std::memory_order_relaxed); }
  int64_t ReceiverStalls() const { return receiverStalls_.load(std::memory_order_relaxed); }

 private:
  TickQueue<Realignment, kQueued> realigned_;
  TickQueue<Stall, kStallsQueued> stallQueue_;
  std::atomic<int64_t> caughtUp_{0}, realignments_{0}, tickStalls_{0}, receiverStalls_{0};
  std::atomic<int64_t> tickUnqueued_{0}, receiverUnqueued_{0};
};

class SamplingTick {
 public:
  SamplingTick(const TickTiming& timing, int32_t framesPerMap, std::vector<TickConnection> connections,
               IndexWords index, bool hasIndex, RingSlots commX, bool hasCommX, AliveCounters& alive,
               TickClock& clock, CardReadFn cardRead);

  // The ticks due at one wake of the tick thread. `missed`: deadlines that
  // passed before it, each caught up with a tick of its own; `lateNanos`:
  // how long after the newest of them it woke. Each tick is written from the
  // bodies that had arrived by its stamp, however late it is written.
  // Allocates nothing and takes no lock.
  void Run(int64_t missed = 0, int64_t lateNanos = 0);
  // Reports the stalls still going on when the tick ends. Only once the
  // tick thread has stopped.
  void EndStalls();

  int32_t WriteIndex() const { return writeIndex_; }
  // The stamp of the newest written sample.
  double SamplingClock() const { return samplingClock_; }
  double RunningPeriod() const { return runningPeriod_; }
  TickClockReport& report() { return report_; }

  // A stall longer than this is not filled: the clock starts again at the
  // time of the tick that ends it.
  static constexpr double kCatchUpLimitMs = 1000;
  // A tick written more than this many tick periods after it was due is a
  // stall, reported with its size; so is a frame handed to the tick more
  // than this long after it arrived, when ticks were written without it.
  static constexpr double kStallPeriods = 5;

 private:
  // What the tick keeps per connection: the number of the body it wrote
  // last, and for a card the card's reads, each stamped when it was made.
  struct Kept {
    int64_t valueSince = 0;
    int64_t rawSince = 0;
    int64_t cardSince = 0;
    std::unique_ptr<FrameBodies> card;
    // The last frame written carries no value the source sent: the zeros of
    // the start, before the connection's first frame (or a failed card read).
    bool noValue = true;
    // The newest body published when the last tick looked, and its stamp:
    // a body published after it that had arrived by then came too late.
    int64_t looked = -1;
    double lookedAt = 0;
    // A stall of the receiver goes on while each look finds frames handed
    // over late again: reported once, whole.
    bool receiving = false;
    double receivingFrom = 0, receivingTo = 0;
  };

  // Samples since the last alignment of the clock: the stamp of sample n is
  // the alignment time plus n base periods, counted, not summed, so that no
  // rounding adds up over a long run.
  double StampOf(int64_t n) const;
  // Sets the clock so that the tick due at `due` takes `due` for its newest
  // sample.
  void Align(double due);
  void ReadCards();
  // One tick's samples from `t` on.
  void WriteTick(double t);
  void WriteConnection(const TickConnection& c, Kept& kept, double t);
  void WriteHighRate(const TickConnection& c, Kept& kept, double t);
  // Each of this tick's slots a copy of the previous tick's newest frame
  // under its own time: nothing newer had arrived by then.
  void HoldConnection(const TickConnection& c, const Kept& kept, double t);
  // After the tick stamped `t` looked at `source` (newest: the newest body
  // it saw): the bodies handed over since the tick before looked, that had
  // arrived by that tick's stamp, each late by more than the stall limit.
  void CheckHandOvers(const FrameBodies& source, Kept& kept, int64_t newest, double t);

  TickTiming timing_;
  int32_t framesPerMap_;
  std::vector<TickConnection> connections_;
  std::vector<Kept> kept_;
  IndexWords index_;
  bool hasIndex_;
  RingSlots commX_;
  bool hasCommX_;
  AliveCounters& alive_;
  TickClock& clock_;
  CardReadFn cardRead_;

  double samplingClock_ = 0;
  double runningPeriod_;
  bool aligned_ = false;
  double alignedAt_ = 0;    // stamp of sample 0
  int64_t nextSample_ = 0;  // since the alignment
  bool offSeen_ = false;    // the previous tick found the clock off by offSeenMs_
  double offSeenMs_ = 0;
  int32_t writeIndex_ = 0;
  int32_t lastIndex_ = 0;  // write index of the last tick written
  bool written_ = false;
  // A stall goes on while each wake finds the ticks late again: reported
  // once, whole, at the first wake that writes on time.
  bool stalling_ = false;
  double stallFrom_ = 0, stallTo_ = 0;
  TickClockReport report_;
};

}  // namespace zym::gatherd
