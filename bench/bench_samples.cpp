// The sample readers against their references, in the same run; each
// counter <what>_over_<reference> is our time over the reference's (lower is
// better):
// - every channel of a compressed (version 86) file of 200 channels x 1
//   million samples, read into display slots, beside plain zlib inflate of
//   the same streams into one buffer per channel, as fresh or as warm as the
//   slots are;
// - the change-block reader, beside memcpy of the samples it decodes.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>

#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/trend_tables.h"
#include "bench/temp_folder.h"
#include "tests/datafiles/data_file_fixtures.h"
#include "tests/datafiles/sample_fixture.h"

using namespace zym;
using namespace zym::fixture;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kChannels = 200;
constexpr int kSamples = 1000000;
// Distinct signals; the channels take them in turn (compressing 200 streams
// at level 9 would only make the set-up slow).
constexpr int kShapes = 8;

// A process value: a slow wave with some measurement noise, one decimal.
std::vector<float> Shape(int s) {
  std::vector<float> v(kSamples);
  uint32_t x = 12345u + s;
  for (int i = 0; i < kSamples; ++i) {
    x = x * 1664525u + 1013904223u;
    const double wave = 400 * std::sin(i * 6.283185307 / (20000 + 3170 * s)) + 50 * s;
    v[i] = static_cast<float>(std::round((wave + (x >> 24) / 64.0) * 10) / 10);
  }
  return v;
}

// The file lives in the temporary folder while the program runs and is
// opened as a data file, so the reads go the whole way: the opened-file
// table, the channel lookup, the file and the display slots.
struct CompressedSet {
  CompressedSet() {
    ProgramDir = folder.path();  // log lines of the readers, if any
    zym::testing::Bytes head = zym::testing::Header66(86, 45000, 1, 1, kSamples, 2);
    head.Raw(zym::testing::Connection358(7, kChannels, 1, 1, ""));
    for (int c = 1; c <= kChannels; ++c) head.Raw(zym::testing::Channel1321("s" + std::to_string(c)));
    CompressedFile f(86, head.b);
    for (int s = 0; s < kShapes; ++s) streams.push_back(Deflate(FloatBytes(Shape(s))));
    for (int c = 1; c <= kChannels; ++c)
      f.Entry(7, 5, static_cast<uint16_t>(c), f.Put(streams[c % kShapes]), -1000, 1000);
    const Bytes bytes = f.Finish();
    path = folder.path() + "/samples.dat";
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    ok = OpenDataFiles(0, path, false, true);
    MutexLock lock(WorkspaceMutex);
    GrowSignalArrays(kChannels);
  }
  ~CompressedSet() { CloseDataFiles(); }
  zym::bench::TempFolder folder{"zym-bench-samples-"};  // removed with the set
  std::vector<Bytes> streams;
  std::string path;
  bool ok = false;
};

// Argument 0: the slots keep their memory between loads (the curve loading
// empties them); 1: every load starts from freed slots, so the time includes
// the system's first touch of 800 MB. The reference inflates into one buffer
// per channel that is kept (0) or allocated anew for every load (1), so both
// sides write memory of the same freshness.
void BM_CompressedChannels(benchmark::State& state) {
  static const CompressedSet set;
  if (!set.ok) {
    state.SkipWithError("the generated file did not open");
    return;
  }
  const bool fresh = state.range(0) != 0;
  std::vector<std::unique_ptr<float[]>> plain(kChannels + 1);
  auto inflateAll = [&] {
    for (int c = 1; c <= kChannels; ++c) {
      // Not zeroed: the first touch happens while inflating, as in the slots.
      if (!plain[c]) plain[c].reset(new float[kSamples]);
      const Bytes& z = set.streams[c % kShapes];
      uLongf size = kSamples * sizeof(float);
      uncompress(reinterpret_cast<Bytef*>(plain[c].get()), &size, z.data(), z.size());
      benchmark::DoNotOptimize(plain[c].get());
    }
  };
  auto readAll = [&](int64_t& samples) {
    for (int c = 1; c <= kChannels; ++c) {
      sReadCompressed(0, 0, 7, static_cast<int16_t>(c), kClassAnalog, 0, 0, 1, 1,
                      static_cast<int16_t>(c), 0);
      samples += DisplaySignals[c].Count;
    }
  };
  auto empty = [&] {
    for (int c = 1; c <= kChannels; ++c) {
      fresh ? std::vector<float>().swap(Samples[c]) : Samples[c].clear();
      DisplaySignals[c].Count = 0;
    }
  };
  double ours = 0, reference = 0;
  int64_t samples = 0;
  if (!fresh) {  // one load first, as after opening a file
    readAll(samples);
    samples = 0;
    inflateAll();
  }
  for (auto _ : state) {
    empty();
    const auto t0 = Clock::now();
    readAll(samples);
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    inflateAll();
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    if (fresh)
      for (auto& p : plain) p.reset();
  }
  empty();
  state.counters["samples_per_s"] = samples / ours;
  state.counters["inflate_samples_per_s"] = samples / reference;
  state.counters["read_over_inflate"] = ours / reference;  // goal: at most 1.3
}
BENCHMARK(BM_CompressedChannels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(4);

// One float channel of 4000 full blocks, repeat counts 1 to 4.
struct ChangeBlockSet {
  ChangeBlockSet() {
    ChangeBlockFile f;
    std::vector<uint32_t> offsets;
    uint32_t x = 99;
    for (int b = 0; b < 4000; ++b) {
      std::vector<Bytes> items;
      for (int i = 0; i < 3000; ++i) {
        x = x * 1664525u + 1013904223u;
        items.push_back(FloatItem(static_cast<uint8_t>(1 + (x >> 30)), float(x >> 20) / 7));
      }
      offsets.push_back(f.Block(items));
    }
    // Entries hold at most 65535 offsets; one entry suffices here.
    f.Entry(17, 7, 5, 1, offsets);
    file = f.Finish();
  }
  Bytes file;
};

void BM_ChangeBlockChannel(benchmark::State& state) {
  static const ChangeBlockSet set;
  const MemoryByteSource src(set.file);
  SampleArray decoded;
  TextArray texts;
  std::vector<float> copy;
  auto read = [&] {
    ChangeBlockRequest r;
    r.port = 7;
    r.entryChannel = 1;
    SlotState slot;
    decoded.clear();
    ReadChangeBlockSamples(src, r, slot, decoded, texts);
    return slot.count;
  };
  read();  // the arrays reach their size once
  copy.resize(decoded.size());
  double ours = 0, reference = 0;
  int64_t samples = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    samples += read();
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    std::memcpy(copy.data(), decoded.data(), copy.size() * sizeof(float));
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["samples_per_s"] = samples / ours;
  state.counters["memcpy_samples_per_s"] = samples / reference;
  state.counters["read_over_memcpy"] = ours / reference;  // goal: at most 4
}
BENCHMARK(BM_ChangeBlockChannel)->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
