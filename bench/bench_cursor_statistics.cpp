// The cursor statistics over 32 curves of 600,000 samples between the
// cursors, beside a hand-written two-pass mean and variance loop over the
// same samples. The counter stats_over_loop is our time over the loop's
// (goal: at most 2; the statistics also keep max, min, the alarm classes,
// quartiles and the third and fourth moments).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"

namespace zym {
namespace {

constexpr int kCurves = 32;
constexpr int kSamples = 600000;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

void Prepare() REQUIRES(WorkspaceMutex) {
  ResetTrendWorkspace();
  ResetCursorState();
  TPanelLayout& L = PanelLayout;
  L = TPanelLayout{};
  L.PanelMargin = 0;
  L.ButtonStripWidth = 0;
  L.ScaleMargin = 0;
  L.PlotWidth = 1000;
  L.AreaBitmapWidth = 100000;
  PlotWidth = 1000;
  StatTime = 1e12;
  for (int c = 1; c <= kCurves; ++c) {
    const int si = c;
    GrowSignalArrays(si);
    TAreaCurve& k = AreaCurves[1][c];
    k.Port = 0;
    k.Channel = static_cast<int16_t>(c);
    k.SignalIndex = static_cast<int16_t>(si);
    k.CurveClass = kClassAnalog;
    k.Period = 1;
    k.HH = 0.9f;
    k.HI = 0.5f;
    k.LO = -0.5f;
    k.LL = -0.9f;
    TDisplaySignal& d = DisplaySignals[si];
    d.StartTime = 1000;
    d.Count = kSamples + 2000;
    d.FirstVisible = 0;
    d.LastVisible = d.Count - 1;
    d.MsPerPixel = d.Count / 1000.0;
    std::vector<float>& s = Samples[si];
    s.resize(d.Count);
    for (int i = 0; i < d.Count; ++i) s[i] = std::sin(i * 0.001f * c);
  }
  // The view shows every sample: a plain area's window follows it.
  GraphAreas[1].OwnStart = ViewStart = 1000;
  GraphAreas[1].OwnEnd = ViewEnd = 1000 + (kSamples + 2000) / 86400000.0;
  // Cursors at plot x 1 and 1 + kSamples / MsPerPixel: 600,000 samples between them.
  const double msPerPixel = (kSamples + 2000) / 1000.0;
  CursorX1 = 0;
  CursorX2 = static_cast<int32_t>(std::lround(kSamples / msPerPixel));
  CursorsOn = true;
  PlaybackStopped = -1;
  MonitoringOn = 0;
}

double TwoPassLoop() REQUIRES(WorkspaceMutex) {
  double total = 0;
  for (int c = 1; c <= kCurves; ++c) {
    const std::vector<float>& s = Samples[c];
    double sum = 0;
    for (int i = 0; i < kSamples; ++i) sum += s[i];
    const double mean = sum / kSamples;
    double var = 0;
    for (int i = 0; i < kSamples; ++i) {
      const double d = s[i] - mean;
      var += d * d;
    }
    total += var / kSamples;
  }
  return total;
}

void BM_CursorStatistics(benchmark::State& state) {
  MutexLock lock(WorkspaceMutex);
  Prepare();
  double ours = 0, reference = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    CursorStatistics();
    benchmark::DoNotOptimize(AreaCurves[1][1].StatVariance);
    ours += Seconds(std::chrono::steady_clock::now() - t0);
    t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(TwoPassLoop());
    reference += Seconds(std::chrono::steady_clock::now() - t0);
  }
  state.counters["samples_counted"] = AreaCurves[1][1].StatCount;
  state.counters["stats_over_loop"] = reference > 0 ? ours / reference : 0;
  ResetTrendWorkspace();
}
BENCHMARK(BM_CursorStatistics)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zym
