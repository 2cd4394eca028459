// Ring frames written and read through the shared maps, and the block
// scrambler, each beside memcpy of the same bytes in the same run. The
// counters <what>_over_memcpy are our time divided by memcpy's (lower is
// better, 1 = as fast as memcpy).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/frame_layout.h"
#include "common/records.h"
#include "common/scramble.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"

using namespace zym;
using Clock = std::chrono::steady_clock;

namespace {

// One served connection of `signals` REAL values, its ring mapped for writing.
struct RingFixture {
  // The prefix holds the process id, so runs side by side differ in it, and it is set before any
  // map is made. A failure does not throw: it leaves ok false, which callers must test before they
  // touch ring or index.
  explicit RingFixture(int signals) {
    setenv("ZYM_SHM_PREFIX", ("zymbench" + std::to_string(getpid()) + "_").c_str(), 1);
    TConnection c;
    c.Port = 7;
    c.Kind = 1;
    c.TBase = 1;  // 2000 frames per ring
    c.CH = static_cast<int16_t>(signals);
    // Channels count from 1, so element 0 stays unused and the vector needs one more than the
    // signals.
    c.Vars.resize(signals + 1);
    for (int k = 1; k <= signals; ++k) c.Vars[k].Type = "REAL";
    ConnectionConfig config;
    config.Connections.push_back(c);
    config.ConnectionCount = 1;
    // The frame lengths must be in the configuration before it is published, because publishing
    // moves it away. From then on they are read from the published copy.
    ComputeFrameLayout(config);
    const ConnectionConfigPtr published = PublishConnectionConfig(std::move(config));
    // The ring map is opened only if the index map could be made. The 1 is the connection's place
    // in the configuration, not its port 7.
    ok = CreateIndexMap(MapRole::Writer) && OpenConnectionMap(1, MapRole::Writer);
    ring = HoldRingMap(1);
    index = HoldIndexMap();
    ok = ok && ring && index;
    frameLen = published->Connections[1].ValueFrameLen;
    frames = published->FramesPerMap;
    frame.assign(frameLen, 0x42);
    // Holds as many bytes as the frames of the ring, so the reference walks through the same
    // amount of memory instead of copying to one cached spot. The cast comes before the product to
    // multiply in size_t.
    plainRing.assign(static_cast<size_t>(frameLen) * frames, 0);
  }
  // The holds are given up before the maps are closed, and the names are removed last. The 7 must
  // match the port set in the constructor. This also runs for a fixture whose ok is false.
  ~RingFixture() {
    ring.reset();
    index.reset();
    CloseAllMaps();
    platform::RemoveSharedMemory(kIndexMapName);
    platform::RemoveSharedMemory(RingMapName(7));
  }
  bool ok = false;
  // A writer's tick and a reader's catch-up hold the views for their batch.
  SharedMapHold ring, index;
  int32_t frameLen = 0, frames = 0;
  std::vector<uint8_t> frame, plainRing;
};

// Both times must cover the same amount. For example 4000 frames in 2 s against 1 s give 2000 and
// 4000 frames per second and a ratio of 2. The counters are plain numbers, since the division by
// time is done here.
void Report(benchmark::State& state, const char* what, const char* unit, double amount, double ours,
            double reference) {
  state.counters[std::string(unit) + "_per_s"] = amount / ours;
  state.counters[std::string("memcpy_") + unit + "_per_s"] = amount / reference;
  state.counters[std::string(what) + "_over_memcpy"] = ours / reference;
}

void BM_RingWriteFrames(benchmark::State& state) {
  RingFixture f(static_cast<int>(state.range(0)));
  if (!f.ok) {
    state.SkipWithError("shared memory unavailable");
    return;
  }
  double ours = 0, reference = 0, count = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The views are fetched once for each batch, inside the timed part, so their cost is spread
    // over all the frames of the ring.
    const RingSlots slots = f.ring->Slots();
    const IndexWords words = f.index->Words();
    for (int32_t k = 0; k < f.frames; ++k) {
      const auto slot = slots.Write(k);
      std::memcpy(slot.data(), f.frame.data(), slot.size());
      // The index word follows the copy, so it names frame k only after the bytes of k are
      // written. Word 0 goes with connection 1.
      words.Store(0, k);
    }
    // Makes the compiler treat the written memory as read by others; without it the copies, whose
    // result nobody uses, could be left out.
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    for (int32_t k = 0; k < f.frames; ++k)
      std::memcpy(f.plainRing.data() + static_cast<size_t>(k) * f.frameLen, f.frame.data(), f.frameLen);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    count += f.frames;
  }
  Report(state, "ring_write", "frames", count, ours, reference);
  state.counters["frame_bytes"] = f.frameLen;
}

void BM_RingReadFrames(benchmark::State& state) {
  RingFixture f(static_cast<int>(state.range(0)));
  if (!f.ok) {
    state.SkipWithError("shared memory unavailable");
    return;
  }
  // The word names the newest slot and the read loop includes it: with 2000 frames it is 1999, and
  // slots 0 to 1999 are read, as many as the reference copies.
  StoreIndexWord(0, f.frames - 1);
  std::vector<uint8_t> out(f.frameLen);
  double ours = 0, reference = 0, count = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const RingSlots slots = f.ring->Slots();
    const int32_t newest = f.index->LoadWord(0).value_or(0);
    for (int32_t k = 0; k <= newest; ++k) {
      const auto slot = slots.Read(k);
      std::memcpy(out.data(), slot.data(), slot.size());
      // Each copy overwrites the one before in the same buffer, so every single one has to be
      // marked as used to keep it from being dropped.
      benchmark::DoNotOptimize(out.data());
    }
    const auto t1 = Clock::now();
    for (int32_t k = 0; k < f.frames; ++k) {
      std::memcpy(out.data(), f.plainRing.data() + static_cast<size_t>(k) * f.frameLen, f.frameLen);
      benchmark::DoNotOptimize(out.data());
    }
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    count += f.frames;
  }
  Report(state, "ring_read", "frames", count, ours, reference);
  state.counters["frame_bytes"] = f.frameLen;
}

// The same reads, each slot through ReadRingSlot with a hold of its own (a
// lock and a reference count per slot): the price of not holding the view.
void BM_RingReadFramesEachHeld(benchmark::State& state) {
  RingFixture f(static_cast<int>(state.range(0)));
  if (!f.ok) {
    state.SkipWithError("shared memory unavailable");
    return;
  }
  StoreIndexWord(0, f.frames - 1);
  std::vector<uint8_t> out(f.frameLen);
  double ours = 0, reference = 0, count = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const int32_t newest = LoadIndexWord(0).value_or(0);
    for (int32_t k = 0; k <= newest; ++k) {
      // The fixture's own holds stay alive during this loop, so the maps are not unmapped between
      // slots; what is added to the plain read is the call for each slot.
      const auto slot = ReadRingSlot(1, k);
      std::memcpy(out.data(), slot.data(), slot.size());
      benchmark::DoNotOptimize(out.data());
    }
    const auto t1 = Clock::now();
    for (int32_t k = 0; k < f.frames; ++k) {
      std::memcpy(out.data(), f.plainRing.data() + static_cast<size_t>(k) * f.frameLen, f.frameLen);
      benchmark::DoNotOptimize(out.data());
    }
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    count += f.frames;
  }
  Report(state, "ring_read_each_held", "frames", count, ours, reference);
  state.counters["frame_bytes"] = f.frameLen;
}

// The buffer is scrambled in place, so each iteration works on the output of the last one, while
// the reference copies between two separate buffers of the same size.
void BM_ScrambleBuffer(benchmark::State& state) {
  const size_t n = static_cast<size_t>(state.range(0));
  std::vector<uint8_t> buffer(n, 0x33), source(n, 0x44), target(n);
  double ours = 0, reference = 0, bytes = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    // The length is passed as int32_t, so an argument added below must stay under 2 GiB; the
    // largest now is 1 MiB.
    ScrambleBuffer(buffer.data(), static_cast<int32_t>(n));
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    std::memcpy(target.data(), source.data(), n);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    bytes += static_cast<double>(n);
  }
  Report(state, "scramble", "bytes", bytes, ours, reference);
}

}  // namespace

// The argument is the number of REAL signals, four bytes each: 64 and 1024 bytes of values in a
// frame, with the exact frame length reported as frame_bytes. A fixed cost for each slot weighs
// more in the small frame.
BENCHMARK(BM_RingWriteFrames)->Arg(16)->Arg(256);
BENCHMARK(BM_RingReadFrames)->Arg(16)->Arg(256);
BENCHMARK(BM_RingReadFramesEachHeld)->Arg(16);
BENCHMARK(BM_ScrambleBuffer)->Arg(4096)->Arg(1 << 20);
