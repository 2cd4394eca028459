// The sampling tick on its real thread at 1 ms with 64 served connections of
// 1 KB, against a bare clock_nanosleep loop on the same deadlines in the same
// run: wake lateness (p50, p99, max), tick duration, missed deadlines, and
// whether SCHED_FIFO was granted. ZYM_BENCH_SECONDS shortens the 10 s phases.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

#include "gatherd/frame_bodies.h"
#include "gatherd/sampling_tick.h"
#include "gatherd/timing.h"
#include "platform/tick_thread.h"

namespace {

using namespace zym;
using namespace zym::gatherd;

// Runs the tick on a TickThread for one phase, then a plain thread that only sleeps to its
// deadlines for an equally long phase, and reports both as counters of one row. The tick works on
// memory owned by vectors local to the benchmark, so these must outlive the thread. The callback
// fills the lateness and duration vectors; the benchmark thread reads them after Stop. Times stay
// in nanoseconds until Percentile turns them into microseconds.
constexpr int kConnections = 64;
constexpr int32_t kFrameLen = 1024;
constexpr int kPriority = 80;

double Seconds() {
  // atof gives 0 for text that is no number, so an empty, malformed, zero or negative setting
  // falls back to 10 s.
  const char* s = std::getenv("ZYM_BENCH_SECONDS");
  const double v = s ? std::atof(s) : 10.0;
  return v > 0 ? v : 10.0;
}

// Takes a copy, so the sort leaves the caller's samples in the order of their wakes.
double Percentile(std::vector<int64_t> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // The rank is cut down, not interpolated: of 10,000 samples, p = 0.99 gives 9899.01 and picks
  // index 9899; p = 1.0 picks the maximum.
  return static_cast<double>(v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))]) / 1000.0;
}

struct Phase {
  std::vector<int64_t> late, duration;
  int64_t missed = 0;
};

void BM_GatherdTick(benchmark::State& state) {
  const double seconds = Seconds();
  // One entry per millisecond and 16 to spare: 10 s give room for 10,016 wakes.
  const auto wakes = static_cast<std::size_t>(seconds * 1000) + 16;
  const TickTiming timing = ComputeTickTiming(1, 2000);
  // When the outer vectors grow, the inner ones are moved and keep their buffers, so the data()
  // pointers handed out below stay good.
  std::vector<std::vector<uint8_t>> rings, marks;  // each ring with its marks, as gatherd keeps them
  // Held by pointer because c.Value keeps a raw address that must survive the growth of this
  // vector.
  std::vector<std::unique_ptr<FrameBodies>> bodies;
  std::vector<TickConnection> list;
  for (int i = 1; i <= kConnections; ++i) {
    rings.emplace_back(static_cast<std::size_t>(kFrameLen) * 2000, 0);
    bodies.push_back(std::make_unique<FrameBodies>(kFrameLen + 1600));
    TickConnection c;
    c.Index = static_cast<int16_t>(i);
    c.Port = i;
    c.ValueFrameLen = kFrameLen;
    c.Ring = RingSlots(rings.back().data(), kFrameLen, 2000, true);
    marks.emplace_back(static_cast<std::size_t>(kSlotMarkSize) * 2000, 0);
    c.Marks = SlotMarks(marks.back().data(), 2000, true);
    c.Value = bodies.back().get();
    list.push_back(c);
  }
  std::vector<uint8_t> index(200), commX(22 * 2000);
  AliveCounters alive;
  LocalClock clock;
  SamplingTick tick(timing, 2000, list, IndexWords(index.data(), 200, true), true,
                    RingSlots(commX.data(), 22, 2000, true), true, alive, clock, nullptr);

  Phase real, bare;
  bool fifo = false;
  for (auto _ : state) {
    real = Phase{};
    // Reserved up front so that no push_back inside the callback has to allocate and disturb the
    // timing.
    real.late.reserve(wakes);
    real.duration.reserve(wakes);
    platform::TickThread thread;
    std::atomic<std::size_t> count{0};
    thread.Start(
        timing.TickNanos,
        [&](const platform::TickWake& w) {
          tick.Run();
          // Read before the results are stored, so the bookkeeping is not part of the tick's
          // duration.
          const int64_t end = platform::MonotonicNanos();
          // Wakes beyond the reservation are dropped rather than letting the vector reallocate.
          if (real.late.size() < wakes) {
            real.late.push_back(w.woke - w.deadline);
            real.duration.push_back(end - w.woke);
          }
          count.fetch_add(1, std::memory_order_relaxed);
        },
        kPriority);
    fifo = thread.fifoGranted();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    thread.Stop();
    real.missed = thread.missed();

    // The reference: the same deadlines, nothing done at each.
    bare = Phase{};
    bare.late.reserve(wakes);
    // Started only after the tick thread was told to stop, so the two phases do not compete for a
    // core.
    std::thread reference([&] {
      sched_param param{};
      param.sched_priority = kPriority;
      ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
      const int64_t period = timing.TickNanos;
      int64_t deadline = platform::MonotonicNanos() + period;
      const int64_t end = deadline + static_cast<int64_t>(seconds * 1e9);
      while (deadline < end) {
        // An absolute deadline, split into seconds and the remaining nanoseconds; a late wake does
        // not shift the deadlines after it.
        const timespec ts{static_cast<time_t>(deadline / 1000000000), static_cast<long>(deadline % 1000000000)};
        ::clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        const int64_t now = platform::MonotonicNanos();
        const int64_t late = now - deadline;
        // Whole periods overslept: with a 1 ms period, a wake 2.3 ms late counts 2 missed, and the
        // next deadline lies 3 periods on, ahead of the clock again.
        const int64_t missed = late >= period ? late / period : 0;
        bare.missed += missed;
        if (bare.late.size() < wakes) bare.late.push_back(late);
        deadline += period * (missed + 1);
      }
    });
    reference.join();
  }
  const double tickP99 = Percentile(real.late, 0.99);
  const double bareP99 = Percentile(bare.late, 0.99);
  state.counters["tick_p50_us"] = Percentile(real.late, 0.5);
  state.counters["tick_p99_us"] = tickP99;
  state.counters["tick_max_us"] = Percentile(real.late, 1.0);
  state.counters["tick_duration_p50_us"] = Percentile(real.duration, 0.5);
  state.counters["tick_duration_p99_us"] = Percentile(real.duration, 0.99);
  state.counters["tick_missed"] = static_cast<double>(real.missed);
  state.counters["bare_p50_us"] = Percentile(bare.late, 0.5);
  state.counters["bare_p99_us"] = bareP99;
  state.counters["bare_max_us"] = Percentile(bare.late, 1.0);
  state.counters["bare_missed"] = static_cast<double>(bare.missed);
  state.counters["sched_fifo"] = fifo ? 1 : 0;
  state.counters["tick_p99_over_bare_p99"] = bareP99 > 0 ? tickP99 / bareP99 : 0;
}
// A single iteration already holds both phases, about 20 s by default; a further one would discard
// the first one's samples.
BENCHMARK(BM_GatherdTick)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
