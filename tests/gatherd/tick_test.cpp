// The timing values and the sampling tick, driven by a clock the test sets.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <new>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "common/convert.h"
#include "common/datetime.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/sampling_tick.h"
#include "gatherd/stall_log.h"
#include "gatherd/timing.h"

namespace zym::gatherd {
namespace {

struct TimingCase {
  double basePeriod;
  int32_t framesPerMap;
  int32_t s, ticks100, ticks10;
  double tickMs;
};

TEST(TickTiming, Table) {
  const TimingCase cases[] = {
      {1, 2000, 1, 100, 10, 1},        {0.05, 40000, 20, 2000, 200, 1}, {3, 700, 1, 35, 3, 3},
      {0.01, 200000, 50, 5000, 500, 1}, {2.5, 800, 1, 40, 4, 2.5},       {0.38, 5300, 2, 530, 26, 0.76},
      {0.3, 6700, 4, 1340, 36, 1.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.basePeriod << " ms, " << c.framesPerMap);
    const TickTiming t = ComputeTickTiming(c.basePeriod, c.framesPerMap);
    EXPECT_EQ(t.SamplesPerTick, c.s);
    EXPECT_EQ(t.Ticks100, c.ticks100);
    EXPECT_EQ(t.Ticks10, c.ticks10);
    EXPECT_NEAR(t.TickPeriod, c.tickMs, 1e-9);
    EXPECT_EQ(t.TickNanos, static_cast<int64_t>(c.tickMs * 1e6 + 0.5));
    // What makes the writes stay inside the ring and land on the steps.
    EXPECT_EQ(c.framesPerMap % t.SamplesPerTick, 0);
    EXPECT_EQ(c.framesPerMap % t.Ticks100, 0);
    EXPECT_EQ(t.Ticks10 % t.SamplesPerTick, 0);
  }
}

TEST(TickTiming, OddInputsStayUsable) {
  for (double bp : {0.0, -1.0, std::nan("")}) {
    const TickTiming t = ComputeTickTiming(bp, 100);
    EXPECT_EQ(t.BasePeriod, kMinBasePeriod);
    EXPECT_EQ(100 % t.SamplesPerTick, 0);
    EXPECT_GT(t.TickNanos, 0);
  }
  // A ring shorter than 100 ms: once a cycle.
  EXPECT_EQ(ComputeTickTiming(1, 50).Ticks100, 50);
}

constexpr double kStart = 45000.5;  // a day in 2023, at noon

class FakeClock : public TickClock {
 public:
  double Now() override { return now; }
  double now = kStart;
};

constexpr double kMsDay = 86400000.0;

double TimeOf(const uint8_t* slot) {
  double t;
  std::memcpy(&t, slot + 6, 8);
  return t;
}
int32_t PortOf(const uint8_t* slot) {
  int32_t p;
  std::memcpy(&p, slot + 2, 4);
  return p;
}

// Rings in plain memory, one per connection, and the two maps.
struct TickBench {
  TickBench(double basePeriod, int32_t frames, std::vector<TickConnection> list, int32_t cardLen = 0)
      : timing(ComputeTickTiming(basePeriod, frames)), frames(frames) {
    for (auto& c : list) {
      rings.emplace_back(static_cast<std::size_t>(c.ValueFrameLen) * frames, 0xAA);
      c.Ring = RingSlots(rings.back().data(), c.ValueFrameLen, frames, true);
      marks.emplace_back(static_cast<std::size_t>(frames) * kSlotMarkSize, 0);
      c.Marks = SlotMarks(marks.back().data(), frames, true);
      c.CardReadLen = cardLen;
    }
    conns = list;
  }
  SamplingTick Make(CardReadFn read = nullptr, bool withMaps = true) {
    return SamplingTick(timing, frames, conns, IndexWords(index, sizeof index, true), withMaps,
                        RingSlots(commX.data(), 22, frames, true), withMaps, alive, clock, read);
  }
  int32_t Word(int w) const {
    int32_t v;
    std::memcpy(&v, index + 4 * w, 4);
    return v;
  }
  const uint8_t* Slot(std::size_t ring, int32_t k) const {
    return rings[ring].data() + static_cast<std::size_t>(k) * conns[ring].ValueFrameLen;
  }
  // The mark beside slot k, as a reader takes it: the frame there carries
  // no value the source sent.
  bool NoValue(std::size_t ring, int32_t k) {
    return SlotMarks(marks[ring].data(), frames, false).NoValue(k, TimeOf(Slot(ring, k)));
  }
  uint64_t MarkWord(std::size_t ring, int32_t k) const {
    uint64_t w;
    std::memcpy(&w, marks[ring].data() + static_cast<std::size_t>(k) * kSlotMarkSize, 8);
    return w;
  }

  TickTiming timing;
  int32_t frames;
  std::vector<TickConnection> conns;
  std::vector<std::vector<uint8_t>> rings;  // moving a ring keeps its bytes in place
  std::vector<std::vector<uint8_t>> marks;  // beside each ring
  uint8_t index[200] = {};
  std::vector<uint8_t> commX = std::vector<uint8_t>(22 * 40000, 0);
  AliveCounters alive;
  FakeClock clock;
};

TickConnection Plain(int16_t i, int32_t port, int32_t len, FrameBodies* value) {
  TickConnection c;
  c.Index = i;
  c.Port = port;
  c.ValueFrameLen = len;
  c.Value = value;
  return c;
}

TEST(SamplingTick, SlotsHeadsAndWrap) {
  FrameBodies body(30 + 1600);
  {
    auto w = body.BeginWrite();
    for (int b = 0; b < 16; ++b) w[b] = static_cast<uint8_t>(b + 1);
    body.Publish(kStart);
  }
  FrameBodies zero(30 + 1600);  // a served kind without receiver: kind 7
  std::vector<TickConnection> list = {Plain(1, 501, 30, &body), Plain(2, 502, 30, &zero)};
  TickBench b(1, 2000, list);
  SamplingTick tick = b.Make();
  const double start = b.clock.now;
  for (int n = 0; n < 2000; ++n) {
    tick.Run();
    b.clock.now += 1 / kMsDay;
  }
  EXPECT_EQ(tick.WriteIndex(), 0);  // after slot 1999
  for (int32_t k : {0, 1, 1999}) {
    const uint8_t* s = b.Slot(0, k);
    EXPECT_EQ(s[0], 0xFE);
    EXPECT_EQ(s[1], 0xFD);
    EXPECT_EQ(PortOf(s), 501);
    // The first sample carries the time its tick was due. Days in an f64
    // hold about a microsecond; slots are a millisecond apart.
    EXPECT_NEAR((TimeOf(s) - start) * kMsDay, k, 0.01);
    EXPECT_EQ(s[14], 1);
    EXPECT_EQ(s[29], 16);
    const uint8_t* z = b.Slot(1, k);
    EXPECT_EQ(PortOf(z), 502);
    for (int j = 14; j < 30; ++j) EXPECT_EQ(z[j], 0) << j;
  }
  tick.Run();
  EXPECT_EQ(PortOf(b.Slot(0, 0)), 501);
  EXPECT_EQ(tick.WriteIndex(), 1);
}

TEST(SamplingTick, GapResetsClockNotIndex) {
  FrameBodies body(1614);
  TickBench b(1, 2000, {Plain(1, 7, 14, &body)});
  SamplingTick tick = b.Make();
  for (int n = 0; n < 5; ++n) {
    tick.Run();
    b.clock.now += 1 / kMsDay;
  }
  b.clock.now += 2.0 / 86400;  // the process stalled for 2 s
  tick.Run(2000, 0);
  EXPECT_EQ(tick.WriteIndex(), 6);
  EXPECT_NEAR((TimeOf(b.Slot(0, 5)) - b.clock.now) * kMsDay, 0, 1e-3);
  TickClockReport::Realignment r;
  ASSERT_TRUE(tick.report().Take(r));
  EXPECT_NEAR(r.shiftMs, 2000, 1e-3);
  EXPECT_EQ(r.skippedTicks, 2000);
  EXPECT_FALSE(tick.report().Take(r));
}

// Ticks on a steady clock, some late: each late one writes the ticks it
// missed, every sample a base period after the one before and stamped with
// the time its tick was due, holding the newest value that had come by its
// stamp (each wake finds a new one that came a quarter of a millisecond
// before it); a system clock set while they run moves the stamps once, by
// what it was set, and says so, at the second tick that finds it set (a
// clock read late once moves nothing).
TEST(SamplingTick, LateTicksAreCaughtUpAndASetClockIsFollowed) {
  struct Wake {
    int64_t missed;
    double lateMs;   // after the newest due tick
    double setMs;    // the system clock set by this much just before
  };
  struct Case {
    const char* what;
    double basePeriod;
    std::vector<Wake> wakes;
    int32_t samples;              // written in all
    std::vector<double> shiftsMs;  // reported, in order
    int64_t caughtUp;
  };
  const Case cases[] = {
      {"on time", 10, {{0, 0, 0}, {0, 0.3, 0}, {0, 9.9, 0}, {0, 0, 0}}, 4, {}, 0},
      {"three late", 10, {{0, 0, 0}, {3, 4.0, 0}, {0, 0, 0}}, 6, {}, 3},
      {"late by most of a second", 10, {{0, 0, 0}, {99, 0, 0}, {0, 0, 0}}, 102, {}, 99},
      {"set ahead by 50 ms", 10, {{0, 0, 0}, {0, 0, 50}, {0, 0, 0}, {0, 0, 0}}, 4, {50}, 0},
      {"set back by 35 ms", 10, {{0, 0, 0}, {0, 0, 0}, {0, 0, -35}, {0, 0, 0}}, 4, {-35}, 0},
      {"set by less than two periods", 10, {{0, 0, 0}, {0, 0, 15}, {0, 0, 0}}, 3, {}, 0},
      {"read 30 ms late once", 10, {{0, 0, 0}, {0, 0, 30}, {0, 0, -30}, {0, 0, 0}}, 4, {}, 0},
      {"1 ms, late and set", 1, {{0, 0, 0}, {5, 0.5, 0}, {0, 0, 3}, {0, 0, 0}, {2, 0, 0}}, 12, {3}, 7},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameBodies body(1614);
    TickBench b(c.basePeriod, 2000, {Plain(1, 7, 15, &body)});
    SamplingTick tick = b.Make();
    // The time each written slot's tick was due on the clock the stamps
    // follow: the system clock as it was set when they last aligned with it.
    std::vector<double> due;
    std::vector<uint8_t> held;  // the value each slot holds
    std::vector<std::pair<double, uint8_t>> came;  // each value and when it came
    const auto newestBy = [&](double t) {
      uint8_t v = 0;
      for (const auto& [at, value] : came)
        if (at <= t) v = value;
      return v;
    };
    double steady = 0;  // ms since the first tick was due
    double set = 0;     // what the system clock was set by in all
    double grid = 0;    // what it had been set by when the stamps aligned
    bool offBefore = false;  // the wake before found the clock off the stamps
    for (std::size_t w = 0; w < c.wakes.size(); ++w) {
      const Wake& wake = c.wakes[w];
      if (w > 0) steady += c.basePeriod * static_cast<double>(1 + wake.missed);
      set += wake.setMs;
      b.clock.now = 45000.5 + (steady + set + wake.lateMs) / kMsDay;
      // Each wake finds a new value: 10, 20, 30...
      const uint8_t value = static_cast<uint8_t>(10 * (w + 1));
      const double at = b.clock.now - 0.25 / kMsDay;
      body.BeginWrite()[0] = value;
      body.Publish(at);
      came.emplace_back(at, value);
      const bool off = std::fabs(set - grid) > 2 * c.basePeriod;
      const bool again = off && offBefore;
      offBefore = off && !again;
      if (again) {
        grid = set;  // one tick, at the time the clock now says
        due.push_back(45000.5 + (steady + grid) / kMsDay);
        held.push_back(newestBy(due.back()));
      } else {
        for (int64_t k = wake.missed; k >= 0; --k) {
          due.push_back(45000.5 + (steady - static_cast<double>(k) * c.basePeriod + grid) / kMsDay);
          held.push_back(newestBy(due.back()));
        }
      }
      tick.Run(wake.missed, static_cast<int64_t>(wake.lateMs * 1e6));
    }
    ASSERT_EQ(tick.WriteIndex(), c.samples);
    ASSERT_EQ(static_cast<int32_t>(due.size()), c.samples);
    for (int32_t k = 0; k < c.samples; ++k) {
      EXPECT_NEAR((TimeOf(b.Slot(0, k)) - due[static_cast<std::size_t>(k)]) * kMsDay, 0, 1e-3) << "slot " << k;
      EXPECT_EQ(b.Slot(0, k)[14], held[static_cast<std::size_t>(k)]) << "slot " << k;
      EXPECT_EQ(PortOf(b.Slot(0, k)), 7) << "slot " << k;
    }
    std::vector<double> shifts;
    TickClockReport::Realignment r;
    while (tick.report().Take(r)) {
      shifts.push_back(r.shiftMs);
      EXPECT_EQ(r.skippedTicks, 0);
    }
    ASSERT_EQ(shifts.size(), c.shiftsMs.size());
    for (std::size_t k = 0; k < shifts.size(); ++k) EXPECT_NEAR(shifts[k], c.shiftsMs[k], 1e-3);
    EXPECT_EQ(tick.report().CaughtUp(), c.caughtUp);
    EXPECT_EQ(tick.report().Realignments(), static_cast<int64_t>(c.shiftsMs.size()));
  }
}

// A writer that runs late, by waking late or by being held up between its
// wake and its write, while a source's values keep coming every 7 ms: each
// tick is written from the newest value that had come by its stamp, never
// a later one, and a writer held up for more than a few periods is reported
// as one stall from the first tick it held up, with its size.
TEST(SamplingTick, ALateWriterWritesEachTickFromWhatHadComeByItsStamp) {
  struct Wake {
    int64_t missed;  // deadlines passed before the wake
    double lateMs;   // the wake after the newest due tick
    double heldMs;   // held up after the wake, before the clock read and the write
  };
  struct Case {
    const char* what;
    std::vector<Wake> wakes;
    std::vector<std::pair<double, double>> stalls;  // from (ms after the first tick), size in ms
  };
  const std::vector<Wake> onTime(5, Wake{0, 0.1, 0});
  const auto with = [&](std::vector<Wake> middle) {
    std::vector<Wake> w = onTime;
    w.insert(w.end(), middle.begin(), middle.end());
    w.insert(w.end(), onTime.begin(), onTime.end());
    return w;
  };
  const Case cases[] = {
      {"on time", with({}), {}},
      {"woke 42 ms late", with({{4, 2, 0}}), {}},
      {"woke 253 ms late", with({{25, 3, 0}}), {{50, 253}}},
      {"held up 250 ms after its wake", with({{0, 0.1, 250}, {24, 0.4, 0}}), {{50, 250.4}}},
      {"held up twice", with({{0, 0.1, 120}, {11, 0.1, 0}, {0, 0.1, 0}, {0, 0.1, 90}, {9, 0.2, 0}}),
       {{50, 120.1}, {190, 100.2}}},
  };
  constexpr double kPeriod = 10, kEvery = 7, kFirst = 2;  // values at 2, 9, 16... ms
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameBodies body(1614);
    TickBench b(kPeriod, 2000, {Plain(1, 7, 18, &body)});
    SamplingTick tick = b.Make();
    int32_t published = 0;  // values 1, 2, 3... as they came
    const auto cameAt = [&](int32_t n) { return kFirst + kEvery * (n - 1); };
    double steady = 0;  // ms: when the newest tick of this wake was due
    for (std::size_t w = 0; w < c.wakes.size(); ++w) {
      const Wake& wake = c.wakes[w];
      if (w > 0) steady += kPeriod * static_cast<double>(1 + wake.missed);
      const double now = steady + wake.lateMs + wake.heldMs;
      // Everything that came until the write is there when it writes.
      for (; cameAt(published + 1) <= now; ++published) {
        body.BeginWrite()[0] = static_cast<uint8_t>(published + 1);
        body.Publish(kStart + cameAt(published + 1) / kMsDay);
      }
      b.clock.now = kStart + now / kMsDay;
      tick.Run(wake.missed, static_cast<int64_t>(wake.lateMs * 1e6));
    }
    ASSERT_GE(tick.WriteIndex(), 10);
    for (int32_t k = 0; k < tick.WriteIndex(); ++k) {
      const double stampMs = (TimeOf(b.Slot(0, k)) - kStart) * kMsDay;
      EXPECT_NEAR(stampMs, k * kPeriod, 1e-3) << "slot " << k;
      // The newest value that had come by the stamp: an ideal sampler's.
      int32_t ideal = 0;
      while (cameAt(ideal + 1) <= stampMs + 1e-6) ++ideal;
      EXPECT_EQ(b.Slot(0, k)[14], ideal) << "slot " << k;
    }
    std::vector<std::pair<double, double>> stalls;
    TickClockReport::Stall st;
    while (tick.report().TakeStall(st)) stalls.emplace_back((st.at - kStart) * kMsDay, st.sizeMs);
    ASSERT_EQ(stalls.size(), c.stalls.size());
    for (std::size_t k = 0; k < stalls.size(); ++k) {
      EXPECT_NEAR(stalls[k].first, c.stalls[k].first, 1e-3) << k;
      EXPECT_NEAR(stalls[k].second, c.stalls[k].second, 1e-3) << k;
    }
    EXPECT_EQ(tick.report().Stalls(), static_cast<int64_t>(c.stalls.size()));
  }
}

// A receiver that hands its frames over late, while the tick writes on time
// or late itself: each tick holds the newest value that had both arrived by
// its stamp and been handed over when it was written, and a frame handed
// over more than a few periods after it arrived, after ticks were written
// without it, is a stall of the receivers, from its arrival to its
// hand-over. Values arrive every 7 ms; a hold keeps those that arrive in
// [from, to) and hands them over from `to` on, one every `stepMs`.
TEST(SamplingTick, AFrameHandedOverLateIsAStallOfTheReceivers) {
  struct Hold {
    double from, to, stepMs;
  };
  struct Wake {
    int64_t missed;
    double lateMs;
  };
  struct Stall {
    double from, sizeMs;
    TickClockReport::Side side;
  };
  using S = TickClockReport::Side;
  struct Case {
    const char* what;
    std::vector<Hold> holds;
    std::vector<Wake> wakes;  // after 5 on time; 30 on time follow
    std::vector<Stall> stalls;
  };
  const Case cases[] = {
      {"handed over at once", {}, {}, {}},
      {"held 40 ms: within the limit", {{50, 90, 0}}, {}, {}},
      // Values at 51..114 came more than 50 ms before 170.
      {"held 120 ms", {{50, 170, 0}}, {}, {{51, 119, S::Receivers}}},
      {"held twice", {{50, 170, 0}, {250, 330, 0}}, {}, {{51, 119, S::Receivers}, {254, 76, S::Receivers}}},
      // Handed over at 170, 173, ..., one tick after another finding more.
      {"held, then handed over one by one", {{50, 170, 3}}, {}, {{51, 170 + 16 * 3 - 51, S::Receivers}}},
      // The tick writes 50..170 only at 170.1, after the hand-over: no
      // sample went without a value that had come, only the tick is late.
      {"the tick held up as long", {{50, 170, 0}}, {{12, 0.1}}, {{50, 120.1, S::Tick}}},
      // Ticks 50..110 wait for the tick; 120..160 are written without the
      // values held until 170.
      {"the tick held up less long", {{50, 170, 0}}, {{6, 0.1}}, {{50, 60.1, S::Tick}, {51, 119, S::Receivers}}},
  };
  constexpr double kPeriod = 10, kEvery = 7, kFirst = 2;
  const auto cameAt = [&](int32_t n) { return kFirst + kEvery * (n - 1); };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // When each value is handed over: in the order they came.
    std::vector<double> handed(1, 0);
    for (int32_t n = 1; n < 200; ++n) {
      double at = cameAt(n);
      for (const Hold& h : c.holds)
        if (at >= h.from && at < h.to) {
          int32_t before = 0;  // held values that came before it
          for (int32_t m = 1; m < n; ++m) before += cameAt(m) >= h.from;
          at = h.to + before * h.stepMs;
        }
      handed.push_back(std::max(at, handed.back()));
    }
    const auto handedAt = [&](int32_t n) { return handed[static_cast<std::size_t>(n)]; };
    std::vector<Wake> wakes(5, Wake{0, 0.1});
    wakes.insert(wakes.end(), c.wakes.begin(), c.wakes.end());
    wakes.insert(wakes.end(), 30, Wake{0, 0.1});
    FrameBodies body(1614);
    TickBench b(kPeriod, 2000, {Plain(1, 7, 18, &body)});
    SamplingTick tick = b.Make();
    int32_t published = 0;
    std::vector<double> writtenAt;  // per slot
    double steady = 0;
    for (std::size_t w = 0; w < wakes.size(); ++w) {
      if (w > 0) steady += kPeriod * static_cast<double>(1 + wakes[w].missed);
      const double now = steady + wakes[w].lateMs;
      for (; handedAt(published + 1) <= now; ++published) {
        body.BeginWrite()[0] = static_cast<uint8_t>(published + 1);
        body.Publish(kStart + cameAt(published + 1) / kMsDay, kStart + handedAt(published + 1) / kMsDay);
      }
      b.clock.now = kStart + now / kMsDay;
      tick.Run(wakes[w].missed, static_cast<int64_t>(wakes[w].lateMs * 1e6));
      writtenAt.resize(static_cast<std::size_t>(tick.WriteIndex()), now);
    }
    for (int32_t k = 0; k < tick.WriteIndex(); ++k) {
      const double stampMs = (TimeOf(b.Slot(0, k)) - kStart) * kMsDay;
      int32_t expect = 0;  // the newest there when written that had come by the stamp
      for (int32_t n = 1; cameAt(n) <= stampMs + 1e-6; ++n)
        if (handedAt(n) <= writtenAt[static_cast<std::size_t>(k)]) expect = n;
      EXPECT_EQ(b.Slot(0, k)[14], expect) << "slot " << k;
    }
    std::vector<Stall> stalls;
    TickClockReport::Stall st;
    while (tick.report().TakeStall(st)) stalls.push_back({(st.at - kStart) * kMsDay, st.sizeMs, st.side});
    std::sort(stalls.begin(), stalls.end(), [](const Stall& x, const Stall& y) { return x.from < y.from; });
    std::vector<Stall> want = c.stalls;
    std::sort(want.begin(), want.end(), [](const Stall& x, const Stall& y) { return x.from < y.from; });
    ASSERT_EQ(stalls.size(), want.size());
    for (std::size_t k = 0; k < stalls.size(); ++k) {
      EXPECT_NEAR(stalls[k].from, want[k].from, 1e-3) << k;
      EXPECT_NEAR(stalls[k].sizeMs, want[k].sizeMs, 1e-3) << k;
      EXPECT_EQ(stalls[k].side, want[k].side) << k;
    }
    int64_t receivers = 0;
    for (const Stall& x : want) receivers += x.side == S::Receivers;
    EXPECT_EQ(tick.report().ReceiverStalls(), receivers);
    EXPECT_EQ(tick.report().Stalls(), static_cast<int64_t>(want.size())) << "counted in the status window";
  }
}

// Stalls still going on when the tick stops are reported then: here the
// tick's last wake is held up 60 ms, and finds a value that came at 5 ms
// handed over only at 150 ms.
TEST(SamplingTick, StallsGoingOnAtTheEndAreReported) {
  FrameBodies body(1614);
  TickBench b(10, 2000, {Plain(1, 7, 18, &body)});
  SamplingTick tick = b.Make();
  for (int k = 0; k < 10; ++k) {
    b.clock.now = kStart + (10.0 * k + 0.1) / kMsDay;
    tick.Run(0, 100000);
  }
  body.BeginWrite()[0] = 1;
  body.Publish(kStart + 5 / kMsDay, kStart + 150 / kMsDay);
  b.clock.now = kStart + 160.1 / kMsDay;
  tick.Run(0, 100000);
  TickClockReport::Stall st;
  EXPECT_FALSE(tick.report().TakeStall(st));
  tick.EndStalls();
  std::vector<TickClockReport::Stall> stalls;
  while (tick.report().TakeStall(st)) stalls.push_back(st);
  ASSERT_EQ(stalls.size(), 2u);
  std::sort(stalls.begin(), stalls.end(), [](const auto& x, const auto& y) { return x.at < y.at; });
  EXPECT_EQ(stalls[0].side, TickClockReport::Side::Receivers);
  EXPECT_NEAR((stalls[0].at - kStart) * kMsDay, 5, 1e-3);
  EXPECT_NEAR(stalls[0].sizeMs, 145, 1e-3);
  EXPECT_EQ(stalls[1].side, TickClockReport::Side::Tick);
  EXPECT_NEAR((stalls[1].at - kStart) * kMsDay, 100, 1e-3);
  EXPECT_NEAR(stalls[1].sizeMs, 60.1, 1e-3);
}

// The log's line on stalls: every stall with its start and size, at most
// once a minute, the rest in the next line; a stall when the service closes
// is said at once; beyond the listed ones only counted.
TEST(StallLog, EachStallWithItsSizeAtMostOnceAMinute) {
  TickClockReport report;
  StallLog log;
  DateTimeParts p{2024, 2, 29, 13, 45, 30, 7};
  double t0 = 0;
  ASSERT_TRUE(TryEncodeDateTime(p, t0));
  const double s = 1.0 / 86400;
  EXPECT_EQ(log.Take(report, t0, false), "");
  report.AddStall({t0, 250.5});
  report.AddStall({t0 + 2 * s, 61.25});
  EXPECT_EQ(log.Take(report, t0 + 3 * s, false),
            "The sampling tick stalled 2 times since the last line (2 since the start), the longest listed 250.5 ms: "
            "the tick from 2024-02-29 13:45:30.007 for 250.5 ms; from 2024-02-29 13:45:32.007 for 61.2 ms.");
  report.AddStall({t0 + 10 * s, 75});
  EXPECT_EQ(log.Take(report, t0 + 11 * s, false), "") << "a minute has not passed";
  report.AddStall({t0 + 20 * s, 130});
  EXPECT_EQ(log.Take(report, t0 + 62 * s, false), "") << "a minute has not passed since the line";
  EXPECT_EQ(log.Take(report, t0 + 63 * s, false),
            "The sampling tick stalled 2 times since the last line (4 since the start), the longest listed 130.0 ms: "
            "the tick from 2024-02-29 13:45:40.007 for 75.0 ms; from 2024-02-29 13:45:50.007 for 130.0 ms.");
  EXPECT_EQ(log.Take(report, t0 + 200 * s, false), "") << "nothing new";
  report.AddStall({t0 + 201 * s, 55});
  EXPECT_NE(log.Take(report, t0 + 202 * s, true), "") << "closing";
  for (int k = 0; k < 70; ++k) report.AddStall({t0 + (300 + k) * s, 60});
  const std::string many = log.Take(report, t0 + 400 * s, false);
  EXPECT_EQ(many.find("The sampling tick stalled 70 times since the last line (75 since the start)"), 0u) << many;
  EXPECT_NE(many.find("; 6 more not listed."), std::string::npos) << many;
  EXPECT_NE(many.find("from 2024-02-29 13:50:30.007 for 60.0 ms"), std::string::npos) << many;
}

// Stalls of one side that overlap or touch are listed as one, whatever
// order they were reported in; the two sides are listed apart, each with
// its own count.
TEST(StallLog, OverlappingStallsOfASideListedAsOne) {
  using S = TickClockReport::Side;
  DateTimeParts p{2024, 2, 29, 13, 45, 30, 7};
  double t0 = 0;
  ASSERT_TRUE(TryEncodeDateTime(p, t0));
  struct Case {
    const char* what;
    std::vector<TickClockReport::Stall> stalls;  // at: ms after t0
    const char* line;
  };
  const Case cases[] = {
      {"apart", {{0, 100}, {101, 20}},
       "The sampling tick stalled 2 times since the last line (2 since the start), the longest listed 100.0 ms: "
       "the tick from 2024-02-29 13:45:30.007 for 100.0 ms; from 2024-02-29 13:45:30.108 for 20.0 ms."},
      {"touching", {{0, 100}, {100, 20}},
       "The sampling tick stalled 2 times since the last line (2 since the start), the longest listed 120.0 ms "
       "(stalls that overlap as one): the tick from 2024-02-29 13:45:30.007 for 120.0 ms."},
      {"one inside another", {{0, 100}, {30, 20}},
       "The sampling tick stalled 2 times since the last line (2 since the start), the longest listed 100.0 ms "
       "(stalls that overlap as one): the tick from 2024-02-29 13:45:30.007 for 100.0 ms."},
      // The last bridges the first two, reported after them.
      {"bridged later", {{0, 60, S::Receivers}, {200, 60, S::Receivers}, {300, 10, S::Receivers},
                         {50, 160, S::Receivers}},
       "The sampling tick's receivers stalled 4 times since the last line (4 since the start), the longest listed "
       "260.0 ms (stalls that overlap as one): the receivers from 2024-02-29 13:45:30.007 for 260.0 ms; "
       "from 2024-02-29 13:45:30.307 for 10.0 ms."},
      {"both sides over the same time", {{0, 100, S::Tick}, {20, 150, S::Receivers}, {90, 30, S::Tick}},
       "The sampling tick stalled 2 times since the last line (2 since the start), its receivers 1 times since the "
       "last line (1 since the start), the longest listed 150.0 ms (stalls that overlap as one): "
       "the tick from 2024-02-29 13:45:30.007 for 120.0 ms; the receivers from 2024-02-29 13:45:30.027 for 150.0 ms."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TickClockReport report;
    StallLog log;
    for (TickClockReport::Stall st : c.stalls) {
      st.at = t0 + st.at / kMsDay;
      report.AddStall(st);
    }
    EXPECT_EQ(log.Take(report, t0 + 1.0 / 86400, false), c.line);
  }
}

// A minute of many stalls, more than a line lists: the earliest are listed,
// the others given with the time they all lie between, and the line stays
// a few KB.
TEST(StallLog, BeyondTheListedTheRestLieBetweenTwoTimes) {
  DateTimeParts p{2024, 2, 29, 13, 45, 30, 7};
  double t0 = 0;
  ASSERT_TRUE(TryEncodeDateTime(p, t0));
  TickClockReport report;
  StallLog log;
  EXPECT_EQ(log.Take(report, t0, false), "");
  report.AddStall({t0, 1});
  ASSERT_NE(log.Take(report, t0, false), "");
  // 150 stalls of 60 ms, 300 ms apart, taken from the tick every second.
  const int count = 150;
  for (int k = 0; k < count; ++k) {
    report.AddStall({t0 + (1000 + 300.0 * k) / kMsDay, 60, k % 3 ? TickClockReport::Side::Tick
                                                                  : TickClockReport::Side::Receivers});
    if (k % 3 == 2) {
      EXPECT_EQ(log.Take(report, t0 + (1000 + 300.0 * k) / kMsDay, false), "");
    }
  }
  const std::string line = log.Take(report, t0 + 61.0 / 86400, false);
  EXPECT_EQ(line.find("The sampling tick stalled 100 times since the last line (101 since the start), its receivers "
                      "50 times since the last line (50 since the start), the longest listed 60.0 ms:"),
            0u)
      << line;
  std::size_t listed = 0;
  for (std::size_t at = line.find(" from "); at != std::string::npos; at = line.find(" from ", at + 1)) ++listed;
  EXPECT_EQ(listed, StallLog::kListed);
  // The first not listed began at 1000 + 300 x kListed ms, the last ended
  // at 1000 + 300 x 149 + 60 ms (the end given to the next millisecond).
  const int first = 1000 + 300 * static_cast<int>(StallLog::kListed);
  const int last = 1000 + 300 * (count - 1) + 60 + 1;
  EXPECT_NE(line.find("; " + std::to_string(count - static_cast<int>(StallLog::kListed)) +
                      " more not listed, between " + LogDateTime(t0 + first / kMsDay) + " and " +
                      LogDateTime(t0 + last / kMsDay) + "."),
            std::string::npos)
      << line;
  EXPECT_LT(line.size(), 6000u);
}

// Beside each frame, whether it carries a value the source sent: every
// frame stamped before the connection's first frame arrived (the zeros of
// the start, each slot of a tick of several samples, the ticks a late wake
// catches up, and the frame a tick holds when a receiver overtook it) is
// marked with its own stamp; every later one is not, also while the source
// is silent and the frame holds its last value.
TEST(SamplingTick, FramesBeforeTheFirstFrameAreMarkedWithTheirStamps) {
  struct Wake {
    int64_t missed;
    double lateMs;
  };
  struct Case {
    const char* what;
    double basePeriod;
    std::vector<double> arrivalsMs;  // after the first tick was due
    std::vector<Wake> wakes;
    int depth = 0;  // bodies kept; 0: the default
  };
  const std::vector<Wake> nine(9, Wake{0, 0.2});
  const Case cases[] = {
      {"first frame at 35 ms", 10, {35}, nine},
      {"first frame at a tick's stamp", 10, {20, 23.5}, std::vector<Wake>(9, Wake{0, 0})},
      {"silent after its first frame", 10, {12.25}, nine},
      {"no frame at all", 10, {}, nine},
      {"a late wake catches up across it", 10, {25.5, 31}, {{0, 0.1}, {6, 3.5}, {0, 0.1}, {0, 0.1}}},
      {"a receiver that overtook a late tick", 10, {12, 13, 14, 15, 16, 17},
       {{0, 0.1}, {2, 0.5}, {0, 0.1}, {0, 0.1}, {0, 0.1}, {0, 0.1}, {0, 0.1}}, 4},
      {"twenty samples a tick", 0.05, {2.6}, nine},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FrameBodies body(1614, c.depth);
    TickBench b(c.basePeriod, 40000, {Plain(1, 7, 18, &body)});
    SamplingTick tick = b.Make();
    const double period = b.timing.TickPeriod;
    std::size_t published = 0;
    double steady = 0;  // ms: when the newest tick of this wake was due
    for (std::size_t w = 0; w < c.wakes.size(); ++w) {
      if (w > 0) steady += period * static_cast<double>(1 + c.wakes[w].missed);
      const double now = steady + c.wakes[w].lateMs;
      // What came up to the wake, each body its own number.
      for (; published < c.arrivalsMs.size() && c.arrivalsMs[published] <= now; ++published) {
        body.BeginWrite()[0] = static_cast<uint8_t>(published + 1);
        body.Publish(kStart + c.arrivalsMs[published] / kMsDay);
      }
      b.clock.now = kStart + now / kMsDay;
      tick.Run(c.wakes[w].missed, static_cast<int64_t>(c.wakes[w].lateMs * 1e6));
    }
    // The first frame's arrival as it was published: a frame stamped at it
    // or later holds it.
    const double first = c.arrivalsMs.empty() ? INFINITY : kStart + c.arrivalsMs.front() / kMsDay;
    int before = 0, after = 0;
    ASSERT_GT(tick.WriteIndex(), 8);
    for (int32_t k = 0; k < tick.WriteIndex(); ++k) {
      const double stampMs = (TimeOf(b.Slot(0, k)) - kStart) * kMsDay;
      const bool beforeFirst = TimeOf(b.Slot(0, k)) < first;
      (beforeFirst ? before : after) += 1;
      EXPECT_EQ(b.NoValue(0, k), beforeFirst) << "slot " << k << " stamped " << stampMs << " ms";
      if (beforeFirst) {
        EXPECT_EQ(b.Slot(0, k)[14], 0) << "slot " << k;
      } else {
        EXPECT_EQ(b.MarkWord(0, k), 0u) << "slot " << k;
        EXPECT_NE(b.Slot(0, k)[14], 0) << "slot " << k;
      }
    }
    // Every case has frames on both sides of its first frame, but the one
    // without any.
    EXPECT_GT(before, 0);
    EXPECT_EQ(after > 0, !c.arrivalsMs.empty());
  }
}

TEST(SamplingTick, HighRateFramesAndCommXPerSample) {
  FrameBodies raw(1614);
  {
    auto w = raw.BeginWrite();
    for (int ch = 0; ch < 8; ++ch)
      for (int k = 0; k < 20; ++k) {
        const float v = static_cast<float>(ch * 100 + k);
        std::memcpy(&w[ch * 80 + k * 4], &v, 4);
      }
    const float slow = 7.5f;
    std::memcpy(&w[640 + 12], &slow, 4);
    w[672] = 0x12;
    w[673] = 0x34;
    raw.Publish(kStart);
  }
  FrameBodies value(1614);
  TickConnection hr = Plain(1, 55, 80, nullptr);
  hr.Mode = TickMode::HighRate;
  hr.Raw = &raw;
  TickConnection shortHr = hr;  // a slot below 80 bytes takes what fits
  shortHr.Index = 2;
  shortHr.ValueFrameLen = 40;
  TickBench b(0.05, 40000, {hr, shortHr, Plain(3, 9, 20, &value)});
  SamplingTick tick = b.Make();
  tick.Run();
  tick.Run();
  ASSERT_EQ(tick.WriteIndex(), 40);
  const double t0 = TimeOf(b.Slot(0, 20));
  for (int k = 0; k < 20; ++k) {
    const uint8_t* s = b.Slot(0, 20 + k);
    EXPECT_NEAR((TimeOf(s) - t0) * kMsDay, 0.05 * k, 1e-3);
    for (int ch = 0; ch < 8; ++ch) {
      float v;
      std::memcpy(&v, s + 14 + ch * 4, 4);
      EXPECT_EQ(v, static_cast<float>(ch * 100 + k));
    }
    float slow;
    std::memcpy(&slow, s + 46 + 12, 4);
    EXPECT_EQ(slow, 7.5f);
    EXPECT_EQ(s[78], 0x12);
    EXPECT_EQ(s[79], 0x34);
    const uint8_t* c = b.commX.data() + (20 + k) * 22;
    EXPECT_EQ(c[0], 0xFE);
    EXPECT_EQ(c[5], 0x7F);
    EXPECT_EQ(TimeOf(c + 8), TimeOf(s));  // f64 at 14
    const S7DateTime bcd = DateTimeToS7(TimeOf(s));
    EXPECT_EQ(std::memcmp(c + 6, bcd.data(), 8), 0);
    // The short ring: every slot kept to its 40 bytes.
    EXPECT_EQ(TimeOf(b.Slot(1, 20 + k)), TimeOf(s));
    EXPECT_EQ(b.Slot(1, 20 + k)[39], s[39]);
    // An ordinary ring: every slot the tick passes holds its frame and time.
    EXPECT_EQ(TimeOf(b.Slot(2, 20 + k)), t0);
    EXPECT_EQ(PortOf(b.Slot(2, 20 + k)), 9);
  }
  EXPECT_EQ(b.Slot(1, 40)[0], 0xAA);  // not past the clipped slot into the next
}

TEST(SamplingTick, CommXSlotBcd) {
  FrameBodies body(1614);
  TickBench b(1, 2000, {Plain(1, 7, 14, &body)});
  DateTimeParts p{2024, 2, 29, 13, 45, 30, 7};
  ASSERT_TRUE(TryEncodeDateTime(p, b.clock.now));
  SamplingTick tick = b.Make();
  tick.Run();
  const uint8_t* c = b.commX.data();
  // 2024-02-29 13:45:30.007 (the first tick's time), a Thursday (5).
  const uint8_t expect[8] = {0x24, 0x02, 0x29, 0x13, 0x45, 0x30, 0x00, 0x75};
  EXPECT_EQ(std::memcmp(c + 6, expect, 8), 0);
}

TEST(SamplingTick, IndexWordsOnlyOnLanding) {
  FrameBodies body(1614);
  TickBench b(0.3, 6700, {Plain(1, 7, 14, &body)});  // S 4, Ticks100 1340, Ticks10 36
  SamplingTick tick = b.Make();
  std::memset(b.index, 0xFF, sizeof b.index);
  int written0 = 0, written2 = 0;
  int32_t last0 = -1, last2 = -1;
  for (int n = 0; n < 6700 / 4 * 2; ++n) {
    const int32_t w = tick.WriteIndex();
    tick.Run();
    b.clock.now += 1.2 / kMsDay;
    if (b.Word(0) != last0) {
      ++written0;
      last0 = b.Word(0);
      EXPECT_EQ((w + 4) % 1340, 0);
      EXPECT_EQ(last0, w);
      EXPECT_EQ(b.Word(1), 4 * 65536 + 36);
    }
    if (b.Word(2) != last2) {
      ++written2;
      last2 = b.Word(2);
      EXPECT_EQ((w + 4) % 36, 0);
    }
  }
  EXPECT_EQ(written0, 10);  // 5 per cycle, the same values in cycle 2
  EXPECT_GT(written2, 300);
  EXPECT_EQ(b.Word(3), -1);  // beyond offset 11 nothing is written
}

TEST(SamplingTick, WithoutMapsTheRingsStillAdvance) {
  FrameBodies body(1614);
  TickBench b(1, 2000, {Plain(1, 7, 14, &body)});
  SamplingTick tick = b.Make(nullptr, false);
  for (int n = 0; n < 100; ++n) tick.Run();
  EXPECT_EQ(b.Word(0), 0);
  EXPECT_EQ(b.commX[0], 0);
  EXPECT_EQ(tick.WriteIndex(), 100);
  EXPECT_EQ(b.Slot(0, 99)[0], 0xFE);
}

// A card of 4 KB for the card reads.
uint8_t g_card[4096];
bool g_cardFails = false;
int FakeCardRead(int offset, void* buffer, int length) {
  if (g_cardFails || offset < 0 || length < 0 || offset + length > static_cast<int>(sizeof g_card)) return -1;
  std::memcpy(buffer, g_card + offset, static_cast<std::size_t>(length));
  return 1;
}

TEST(SamplingTick, CardReadsAtPortAndZerosOnFailure) {
  for (int k = 0; k < 4096; ++k) g_card[k] = static_cast<uint8_t>(k * 7);
  TickConnection card = Plain(3, 100, 30, nullptr);
  card.Mode = TickMode::Card;
  TickBench b(0.5, 2000, {card}, 16);  // S 2: the frame repeats in slot 1
  SamplingTick tick = b.Make(FakeCardRead);
  g_cardFails = false;
  // Each wake reads the card once, after its tick was due: what it read
  // shows from the next tick on.
  const auto wake = [&] {
    tick.Run();
    b.clock.now += 1 / kMsDay;
  };
  wake();
  EXPECT_EQ(b.alive.value[3].load(), 10);
  for (int j = 14; j < 30; ++j) EXPECT_EQ(b.Slot(0, 0)[j], 0) << "read after the first tick was due: " << j;
  wake();
  for (int k : {2, 3}) {
    const uint8_t* s = b.Slot(0, k);
    EXPECT_EQ(PortOf(s), 100);
    EXPECT_EQ(std::memcmp(s + 14, g_card + 100, 16), 0);
  }
  b.alive.value[3] = 0;
  g_cardFails = true;
  for (int n = 0; n < 1000; ++n) wake();  // back to slot 2
  EXPECT_EQ(tick.WriteIndex(), 4);
  EXPECT_EQ(b.alive.value[3].load(), 10);
  for (int j = 14; j < 30; ++j) EXPECT_EQ(b.Slot(0, 2)[j], 0) << j;
  g_cardFails = false;
}

// A card read that failed leaves zeros that were never on the card: marked,
// as the zeros before the first read are; a read that worked is not. A
// high-rate connection whose raw body never came gets marked frames, every
// one of its tick's samples.
TEST(SamplingTick, FailedCardReadsAndEmptyHighRateFramesAreMarked) {
  for (int k = 0; k < 4096; ++k) g_card[k] = static_cast<uint8_t>(k * 7 + 1);
  TickConnection card = Plain(3, 100, 30, nullptr);
  card.Mode = TickMode::Card;
  FrameBodies raw(1614);  // nothing ever published into it
  TickConnection hr = Plain(4, 55, 80, nullptr);
  hr.Mode = TickMode::HighRate;
  hr.Raw = &raw;
  TickBench b(0.05, 40000, {card, hr}, 16);  // S 20
  SamplingTick tick = b.Make(FakeCardRead);
  // Reads that work, fail, work; each shows from the tick after its wake.
  const bool fails[] = {false, false, true, true, false, false};
  for (bool f : fails) {
    g_cardFails = f;
    tick.Run();
    b.clock.now += 1 / kMsDay;
  }
  g_cardFails = false;
  ASSERT_EQ(tick.WriteIndex(), 6 * 20);
  // The tick of wake w holds the read of wake w - 1 (none for the first).
  const bool noValue[] = {true, false, false, true, true, false};
  for (int w = 0; w < 6; ++w) {
    for (int k = 0; k < 20; ++k) {
      const int32_t slot = w * 20 + k;
      EXPECT_EQ(b.NoValue(0, slot), noValue[w]) << "card, wake " << w << ", slot " << slot;
      EXPECT_EQ(b.Slot(0, slot)[14] == 0, noValue[w]) << "card, wake " << w << ", slot " << slot;
      EXPECT_TRUE(b.NoValue(1, slot)) << "high rate, slot " << slot;
    }
  }
}

TEST(FrameBodiesThreads, TickNeverCopiesHalfAReception) {
  FrameBodies bodies(4096);
  std::atomic<bool> stop{false};
  std::thread receiver([&] {
    for (uint8_t n = 1; !stop.load(); ++n) {
      auto w = bodies.BeginWrite();
      std::memset(w.data(), n, w.size());
      bodies.Publish(0);
    }
  });
  std::vector<uint8_t> copy(4096);
  int torn = 0;
  for (int n = 0; n < 20000; ++n) {
    const uint8_t* p = bodies.BeginRead();
    std::memcpy(copy.data(), p, copy.size());
    bodies.EndRead();
    for (std::size_t k = 1; k < copy.size(); ++k)
      if (copy[k] != copy[0]) {
        ++torn;
        break;
      }
  }
  stop = true;
  receiver.join();
  EXPECT_EQ(torn, 0);
}

// A reader in another process that follows IndexMap word 2 finds the frame
// it names already written, never an older one. The ring is only as deep as
// the reader's lead allows: a reader that falls a whole ring behind reads a
// slot while it is overwritten, which no ring protects against. So the reader
// tells the writer which frame it read last, and the writer stays within half
// a ring of it; what is checked is the order of frame and index, not whether
// the reader keeps up with a writer that runs flat out.
TEST(SamplingTick, ReaderProcessSeesFrameNoLaterThanIndex) {
  constexpr int32_t kFrames = 200, kLen = 22;
  constexpr int64_t kTicks = 400000, kLead = kFrames / 2, kReaderDone = INT64_MAX;
  const std::size_t ringBytes = kFrames * kLen, mapBytes = ringBytes + 200 + 64;
  auto* shared = static_cast<uint8_t*>(
      ::mmap(nullptr, mapBytes, PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0));
  ASSERT_NE(shared, MAP_FAILED);
  uint8_t* index = shared + ringBytes;
  std::memset(index, 0xFF, 200);
  static_assert(std::atomic<int64_t>::is_always_lock_free);
  auto* readerAt = new (shared + ringBytes + 200) std::atomic<int64_t>(-1);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    IndexWords words(index, 200, false);
    int64_t lastCount = -1;
    int bad = 0;
    for (;;) {
      const int32_t w = *words.Load(2);
      if (w < 0) continue;
      int64_t count;
      std::memcpy(&count, shared + w * kLen + 14, 8);
      if (count == lastCount) continue;
      // The named slot holds the frame of this cycle, never an older one.
      if (count < lastCount || count % kFrames != w) ++bad;
      lastCount = count;
      readerAt->store(count, std::memory_order_release);
      if (count >= kTicks - 1) break;
    }
    readerAt->store(kReaderDone, std::memory_order_release);
    ::_exit(bad == 0 ? 0 : 1);
  }
  FrameBodies body(1614);
  TickConnection c = Plain(1, 1, kLen, &body);
  c.Ring = RingSlots(shared, kLen, kFrames, true);
  TickTiming timing = ComputeTickTiming(1, kFrames);
  timing.Ticks10 = 1;
  std::vector<uint8_t> commX(kFrames * 22);
  AliveCounters alive;
  FakeClock clock;
  SamplingTick tick(timing, kFrames, {c}, IndexWords(index, 200, true), true,
                    RingSlots(commX.data(), 22, kFrames, true), true, alive, clock, nullptr);
  int status = 0;
  bool childEnded = false;
  for (int64_t n = 0; n < kTicks && !childEnded; ++n) {
    // Frame n goes into the slot of frame n - kFrames: wait until the reader
    // is at most half a ring behind (or has ended, which the result says).
    for (int spins = 0; n - readerAt->load(std::memory_order_acquire) > kLead; ++spins) {
      if (spins % 1024 == 1023 && ::waitpid(child, &status, WNOHANG) == child) {
        childEnded = true;
        break;
      }
      std::this_thread::yield();
    }
    if (childEnded) break;
    auto w = body.BeginWrite();
    std::memcpy(w.data(), &n, 8);
    body.Publish(clock.now);
    tick.Run();
  }
  if (!childEnded) {
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(readerAt->load(), kReaderDone);
  ::munmap(shared, mapBytes);
}

}  // namespace
}  // namespace zym::gatherd
