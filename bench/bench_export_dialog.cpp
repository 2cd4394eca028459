// The binary export of chosen signals against its reference, in the same run:
// DataExportBinary of 100 signals x 1 million samples from one version-86
// file, beside what it cannot avoid doing: inflate each block of the source,
// compress2 at level 9 of the same samples, and a plain write of the result.
// Counter export_over_plain = our time over the reference's (goal: at most
// 1.3). Both sides flush their file to disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bench/temp_folder.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/signal_export.h"
#include "client/model/trend_tables.h"
#include "common/records.h"
#include "samples/data_file_writer.h"

using namespace zym;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSignals = 100;
constexpr int kSamples = 1000000;

// A process value: a slow wave with some measurement noise, two decimals.
std::vector<float> Shape(int s) {
  std::vector<float> v(kSamples);
  uint32_t x = 12345u + static_cast<uint32_t>(s);
  for (int i = 0; i < kSamples; ++i) {
    x = x * 1664525u + 1013904223u;
    const double wave = 400 * std::sin(i * 6.283185307 / (20000 + 3170 * s)) + 50 * s;
    v[i] = static_cast<float>(std::round((wave + (x >> 24) / 64.0) * 100) / 100);
  }
  return v;
}

// The source: one connection (port 3) of kSignals analog channels; the
// compressed blocks are kept for the reference.
std::string SourceFile(const std::string& folder, std::vector<sample::Bytes>& blocks) {
  sample::RecordBytes h = sample::Header66(86, sample::Day(2024, 1, 2, 10), 1, 10, kSamples, 2);
  h.Raw(sample::Connection358(3, kSignals, 10, 1, "bench"));
  for (int s = 1; s <= kSignals; ++s) h.Raw(sample::Channel1321("signal " + std::to_string(s)));
  sample::CompressedFile f(86, h.b);
  for (int s = 1; s <= kSignals; ++s) {
    blocks.push_back(sample::Deflate(sample::FloatBytes(Shape(s)), 6));
    f.Entry(3, 5, static_cast<uint16_t>(s), f.Put(blocks.back()), -1000, 6000);
  }
  const std::string path = folder + "/source.dat";
  sample::WriteBytes(path, f.Finish());
  return path;
}

void BM_ExportChosenSignalsBinary(benchmark::State& state) {
  bench::TempFolder folder("zym-bench-export-dialog-");
  std::vector<sample::Bytes> blocks;
  const std::string source = SourceFile(folder.path(), blocks);
  if (!OpenDataFiles(0, source, false, false)) {
    state.SkipWithError("open");
    return;
  }
  std::vector<ExportSignal> chosen;
  for (int s = 1; s <= kSignals; ++s) chosen.push_back({3, static_cast<int16_t>(s), kClassAnalog});
  std::vector<uint8_t> raw(static_cast<std::size_t>(kSamples) * sizeof(float));
  std::vector<uint8_t> z(compressBound(static_cast<uLong>(raw.size())));
  double ours = 0, reference = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (DataExportBinary(0, chosen, folder.path() + "/ours", 1, false) != SignalExportResult::kWritten)
      state.SkipWithError("export");
    const auto t1 = Clock::now();
    const int fd = ::open((folder.path() + "/reference").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (const sample::Bytes& block : blocks) {
      uLongf rawSize = static_cast<uLongf>(raw.size());
      uncompress(raw.data(), &rawSize, block.data(), static_cast<uLong>(block.size()));
      uLongf size = static_cast<uLongf>(z.size());
      compress2(z.data(), &size, raw.data(), rawSize, 9);
      if (::write(fd, z.data(), size) != static_cast<ssize_t>(size)) state.SkipWithError("write");
    }
    ::fsync(fd);
    ::close(fd);
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["export_over_plain"] = ours / reference;  // goal: at most 1.3
  CloseDataFiles();
}
BENCHMARK(BM_ExportChosenSignalsBinary)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
