// How long a drawing thread waits for the workspace while another thread
// loads channels of an opened data file. The loads decode with the workspace
// free and only splice under the lock, so the longest wait should be about
// one splice: the reference is that splice done by hand (appending one
// channel's samples behind a slot that already holds as many).
// draw_wait_over_splice: the longest wait seen over the longest reference
// splice, in the same run.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/trend_tables.h"
#include "tests/datafiles/data_file_fixtures.h"
#include "tests/datafiles/sample_fixture.h"

using namespace zym;
using namespace zym::fixture;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChannels = 8;
constexpr int kSamples = 1000000;

struct LoadSet {
  LoadSet() {
    zym::testing::Bytes head = zym::testing::Header66(86, 45000, 1, 1, kSamples, 2);
    head.Raw(zym::testing::Connection358(7, kChannels, 1, 1, ""));
    for (int c = 1; c <= kChannels; ++c) head.Raw(zym::testing::Channel1321("s" + std::to_string(c)));
    CompressedFile f(86, head.b);
    for (int c = 1; c <= kChannels; ++c) {
      std::vector<float> v(kSamples);
      for (int i = 0; i < kSamples; ++i) v[i] = static_cast<float>((i * 7 + c * 13) % 1000) / 10;
      f.Entry(7, 5, static_cast<uint16_t>(c), f.Stream(FloatBytes(v)), 0, 100);
    }
    const Bytes bytes = f.Finish();
    char tmpl[] = "/tmp/zym-bench-workspace-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    dir = made ? made : "";
    path = dir + "/load.dat";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ok = !dir.empty() && OpenDataFiles(0, path, false, false);
    MutexLock lock(WorkspaceMutex);
    GrowSignalArrays(kChannels);
  }
  ~LoadSet() {
    CloseDataFiles();
    std::remove(path.c_str());
    ::rmdir(dir.c_str());
  }
  std::string dir, path;
  bool ok = false;
};

void BM_DrawingBesideLoads(benchmark::State& state) {
  static const LoadSet set;
  if (!set.ok) {
    state.SkipWithError("the generated file did not open");
    return;
  }
  double longestWait = 0, longestSplice = 0;
  for (auto _ : state) {
    std::atomic<bool> stop{false};
    // Each channel is read twice in a row, so the second splice appends
    // behind a full slot: the costliest splice there is.
    std::thread loader([&] {
      for (int c = 1; c <= kChannels; ++c) {
        {
          MutexLock lock(WorkspaceMutex);
          DisplaySignals[c].Count = 0;
          Samples[c].clear();
        }
        for (int k = 0; k < 2; ++k)
          sReadCompressed(0, 0, 7, static_cast<int16_t>(c), kClassAnalog, 0, 0, 1, 1,
                          static_cast<int16_t>(c), 0);
      }
      stop = true;
    });
    while (!stop) {
      const auto t0 = Clock::now();
      {
        MutexLock lock(WorkspaceMutex);
        longestWait = std::max(longestWait, std::chrono::duration<double>(Clock::now() - t0).count());
        benchmark::DoNotOptimize(DisplaySignals[1].Count);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    loader.join();

    // The reference: the same splice by hand.
    std::vector<float> slot(kSamples, 1.0f), decoded(kSamples, 2.0f);
    slot.reserve(2 * kSamples);
    const auto t0 = Clock::now();
    {
      MutexLock lock(WorkspaceMutex);
      slot.insert(slot.end(), decoded.begin(), decoded.end());
    }
    longestSplice = std::max(longestSplice, std::chrono::duration<double>(Clock::now() - t0).count());
    benchmark::DoNotOptimize(slot.data());
  }
  state.counters["longest_wait_ms"] = longestWait * 1e3;
  state.counters["splice_ms"] = longestSplice * 1e3;
  state.counters["draw_wait_over_splice"] = longestSplice > 0 ? longestWait / longestSplice : 0;
}
BENCHMARK(BM_DrawingBesideLoads)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace
