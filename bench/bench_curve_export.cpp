// The curve exports against their references, in the same run; each counter
// <what>_over_<reference> is our time over the reference's (lower is better):
// - ExportAllCurvesDat of 32 curves x 1 million samples, beside compress2 at
//   level 9 of the same bytes and a plain write of the result (goal: at
//   most 1.1);
// - ExportCurvesCsv of 20 curves x 1 million rows, beside std::to_chars of
//   the same values into one buffer and a plain write (goal: at most 4).
// Both sides flush their file to disk.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "bench/plain_write.h"
#include "bench/temp_folder.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_exports.h"

using namespace zym;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSamples = 1000000;
const TDateTime kStart = EncodeTDateTime(2024, 1, 2, 10, 0, 0, 0);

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

// `curves` analog curves of 10 ms in area 1.
void Workspace(int curves) {
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
  for (int c = 1; c <= curves; ++c) {
    GrowSignalArrays(c);
    TAreaCurve& k = AreaCurves[1][c];
    k.Port = 7;
    k.Channel = static_cast<int16_t>(c);
    k.SignalIndex = static_cast<int16_t>(c);
    k.CurveClass = kClassAnalog;
    k.Period = 10;
    k.Decimals = 2;
    k.ConnIndex = -1;
    k.Name = "signal " + std::to_string(c);
    Samples[c] = Shape(c);
    DisplaySignals[c].Count = kSamples;
    DisplaySignals[c].StartTime = kStart;
  }
  AreaCurveCount[1] = curves;
  AreasInUse = 1;
  DataStart = kStart;
  DataEnd = kStart + (kSamples - 1) * 10.0 / 86400000.0;
}


void BM_ExportAllCurvesDat(benchmark::State& state) {
  constexpr int kCurves = 32;
  Workspace(kCurves);
  bench::TempFolder folder("zym-bench-export-");
  std::vector<uint8_t> z(compressBound(kSamples * sizeof(float)));
  double ours = 0, reference = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (ExportAllCurvesDat(0, folder.path() + "/ours", false, 0, 0) != ExportResult::kWritten) state.SkipWithError("export");
    const auto t1 = Clock::now();
    const int fd = ::open((folder.path() + "/reference").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    for (int c = 1; c <= kCurves; ++c) {
      std::vector<float> copy;
      {
        MutexLock lock(WorkspaceMutex);
        copy = Samples[c];
      }
      uLongf size = z.size();
      compress2(z.data(), &size, reinterpret_cast<const Bytef*>(copy.data()), copy.size() * sizeof(float), 9);
      if (::write(fd, z.data(), size) != static_cast<ssize_t>(size)) state.SkipWithError("write");
    }
    ::fsync(fd);
    ::close(fd);
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["dat_over_deflate"] = ours / reference;  // goal: at most 1.1
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
}
BENCHMARK(BM_ExportAllCurvesDat)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ExportCurvesCsv(benchmark::State& state) {
  constexpr int kCurves = 20;
  Workspace(kCurves);
  bench::TempFolder folder("zym-bench-export-");
  TDateTime start = 0, end = 0;
  {
    MutexLock lock(WorkspaceMutex);
    start = DataStart;
    end = DataEnd;
  }
  double ours = 0, reference = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    if (ExportCurvesCsv(0, folder.path() + "/ours", false, start, end, 0, 0) != ExportResult::kWritten)
      state.SkipWithError("export");
    const auto t1 = Clock::now();
    std::vector<std::vector<float>> copies(kCurves + 1);
    {
      MutexLock lock(WorkspaceMutex);
      for (int c = 1; c <= kCurves; ++c) copies[c] = Samples[c];
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(kSamples) * kCurves * 12);
    char buf[32];
    for (int i = 0; i < kSamples; ++i) {
      for (int c = 1; c <= kCurves; ++c) {
        const auto r = std::to_chars(buf, buf + sizeof buf, copies[c][i]);
        out.append(buf, r.ptr);
        out += ',';
      }
      out += "\r\n";
    }
    bench::PlainWrite(folder.path() + "/reference", out.data(), out.size());
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["csv_over_tochars"] = ours / reference;  // goal: at most 4
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
}
BENCHMARK(BM_ExportCurvesCsv)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
