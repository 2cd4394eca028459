// The online transfer: the new frames of 100 REAL signals over 1000 ring
// slots copied into the staging buffer, beside memcpy of the same values and
// stamps out of the same ring slots in the same run. The counter
// transfer_over_memcpy is our time divided by memcpy's (goal: within 3).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "client/online/online_link.h"
#include "common/frame_layout.h"
#include "common/records.h"
#include "common/shared_maps.h"
#include "platform/shared_memory.h"

using namespace zym;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSignals = 100;
constexpr int32_t kSlots = 1000;

// Publishes one connection, fills its ring with frames of known content, and prepares the same
// signals twice: as list entries for CopyOnlineFrames and as byte offsets for the memcpy loop.
struct TransferFixture {
  TransferFixture() {
    // The process id in the prefix keeps two runs at the same time apart. It is set before the
    // maps are opened.
    setenv("ZYM_SHM_PREFIX", ("zymbench" + std::to_string(getpid()) + "_").c_str(), 1);
    TConnection c;
    c.Port = 7;
    c.Kind = 1;
    c.TBase = 1;  // 2000 frames per ring
    c.CH = kSignals;
    c.Vars.resize(kSignals + 1);
    for (int k = 1; k <= kSignals; ++k) c.Vars[k].Type = "REAL";
    ConnectionConfig config;
    config.Connections.push_back(c);
    config.ConnectionCount = 1;
    ComputeFrameLayout(config);
    this->config = PublishConnectionConfig(std::move(config));
    // The ring with its marks, as gatherd makes it: each frame's mark is read.
    ok = OpenConnectionMap(*this->config, 1, MapRole::Writer, nullptr, WriterMarks::Made);
    ring = HoldRingMap(1);
    // Slots 0 to kSlots are written below, 1001 in all, so the ring needs more than kSlots frames.
    // On failure list and offsets stay empty, and the benchmark checks ok before using them.
    ok = ok && ring && this->config->FramesPerMap > kSlots;
    if (!ok) return;
    const RingSlots slots = ring->Slots();
    for (int32_t k = 0; k <= kSlots; ++k) {
      const auto s = slots.Write(k);
      std::memset(s.data(), 0, s.size());
      s[0] = 0xFE;
      s[1] = 0xFD;
      const int32_t port = 7;
      // Times are in days and a day has 86400000 ms, so slot k is k ms past day 45000 and the
      // times rise from slot to slot.
      const double t = 45000.0 + k / 86400000.0;
      std::memcpy(s.data() + 2, &port, 4);
      std::memcpy(s.data() + 6, &t, 8);
      for (int v = 0; v < kSignals; ++v) {
        const float x = static_cast<float>(k + v);
        std::memcpy(s.data() + VarFrameOffset(*this->config, 1, v + 1), &x, 4);
      }
      // The mark gets the same time as the stamp at byte 6 of the frame.
      ring->Marks().Set(k, t, false);
    }
    for (int v = 1; v <= kSignals; ++v) {
      list.push_back({1, 7, static_cast<int16_t>(v), 5});
      // Signal v, counted from 1, has its offset at index v - 1, as the reference loop expects.
      offsets.push_back(VarFrameOffset(*this->config, 1, v));
    }
    SizeConnectionStateArraysNow();
  }
  // Releases this hold before closing the maps, then removes both shared memory names of port 7.
  // It also runs after a failed setup, because the constructor returns normally.
  ~TransferFixture() {
    ring.reset();
    CloseAllMaps();
    platform::RemoveSharedMemory(RingMapName(7));
    platform::RemoveSharedMemory(RingMarksName(7));
  }
  bool ok = false;
  ConnectionConfigPtr config;
  SharedMapHold ring;
  std::vector<OnlineTransferEntry> list;
  std::vector<int32_t> offsets;
};

void BM_OnlineTransfer(benchmark::State& state) {
  TransferFixture f;
  if (!f.ok) {
    state.SkipWithError("shared memory unavailable");
    return;
  }
  const TransferRange range = ComputeTransferRange(0, kSlots, 1 << 16, f.config->FramesPerMap);
  StagingBuffer staging;
  // A value takes 12 bytes, 4 for the float and 8 for its time. The reference loop moves out on by
  // 12 each time, so this size must cover kSignals x range.n of them.
  std::vector<uint8_t> plain(static_cast<size_t>(kSignals) * kSlots * 12 + 64);
  double ours = 0, reference = 0, frames = 0;
  for (auto _ : state) {
    // Done before t0, so the reset is not timed.
    ResetLastFrameTimes();  // every frame is new again
    const auto t0 = Clock::now();
    CopyOnlineFrames(*f.config, f.list, range, staging);
    benchmark::DoNotOptimize(staging.Data());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    const RingSlots slots = f.ring->Slots();
    uint8_t* out = plain.data();
    // Output is grouped by signal, so the loop walks the whole range of slots once per signal.
    for (int v = 0; v < kSignals; ++v) {
      const int32_t offset = f.offsets[static_cast<size_t>(v)];
      for (int32_t k = range.first; k <= range.last; ++k) {
        const auto s = slots.Read(k);
        std::memcpy(out, s.data() + offset, 4);
        std::memcpy(out + 4, s.data() + 6, 8);
        out += 12;
      }
    }
    benchmark::DoNotOptimize(plain.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    // Counts one frame per signal and slot: 100 signals over 1000 slots make 100000.
    frames += static_cast<double>(kSignals) * range.n;
  }
  state.counters["frames_per_s"] = frames / ours;
  state.counters["memcpy_frames_per_s"] = frames / reference;
  state.counters["transfer_over_memcpy"] = ours / reference;
}

}  // namespace

BENCHMARK(BM_OnlineTransfer);
