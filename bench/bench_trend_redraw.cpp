// A full redraw of the trend panel: 32 time-trend areas of 4 curves with one
// million samples each, over the whole span and with the picture caches
// bypassed, beside one plain minimum/maximum pass over the same samples.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "client/trend/ui/trend_panel.h"

namespace {

using namespace zym;

constexpr int kCurves = 4;
constexpr int kSamples = 1000000;
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
// One sample per millisecond, so a curve of 1000000 samples spans 1000 seconds.
constexpr double kPeriodMs = 1.0;

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_trend_redraw";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Fills the global workspace with 128 signals of a million floats each, about 512 MB, which is why
// the benchmarks share one instance through Fixture().
struct RedrawFixture {
  std::unique_ptr<QScrollArea> scroll;
  TPanelA* panel = nullptr;
  TDateTime end = 0;

  RedrawFixture() {
    scroll = std::make_unique<QScrollArea>();
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->resize(1920, 1080);
    panel = new TPanelA;
    scroll->setWidget(panel);
    panel->SetParentFrame(scroll.get());
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetAllCacheKeys();
    InitColourSchemes();
    InitDrawingResources();
    ColumnCount = 1;
    // The fixed seed gives the same noise sequence in each run, so timings compare like with like.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 0.05f);
    // TDateTime counts days, so the span in milliseconds is divided by 86400000: 1000000 ms is
    // about 0.01157 days.
    end = kStart + kSamples * kPeriodMs / 86400000.0;
    for (int a = 1; a <= kMaxAreas; ++a) {
      for (int c = 1; c <= kCurves; ++c) {
        // Numbers the signals from 1 without gaps: area 1 holds 1 to 4, area 2 holds 5 to 8, and
        // area 32 ends at 128. MinMax() relies on this when it walks the slots in order.
        const int s = (a - 1) * kCurves + c;
        TAreaCurve& k = AreaCurves[a][c];
        k.Port = 0;
        k.Channel = static_cast<int16_t>(s);
        k.SignalIndex = static_cast<int16_t>(s);
        k.AxisNo = static_cast<int16_t>(c);
        k.CurveClass = kClassAnalog;
        k.Period = kPeriodMs;
        // Grow first, then take the references d and v below: growing may move the elements, so no
        // reference is kept from one pass to the next.
        GrowSignalArrays(s);
        TDisplaySignal& d = DisplaySignals[s];
        d.Color = CurveColor(c);
        d.Pen = CreateSolidPen(d.Color, 1);
        d.Brush = CreateSolidBrush(d.Color);
        d.StartTime = kStart;
        d.Count = kSamples;
        // The sine stays within -1..1 and the noise has a deviation of 0.05, so this range leaves
        // ten deviations of room at either end.
        d.ShownMin = -1.5;
        d.ShownMax = 1.5;
        std::vector<float>& v = Samples[s];
        v.resize(kSamples);
        // Radians per sample: area 1 curve 1 turns through 11 radians over the whole span, area 32
        // curve 4 through 72.
        const double f = (c + a * 0.1) * 1e-5;
        for (int i = 0; i < kSamples; ++i) v[i] = static_cast<float>(std::sin(f * i)) + noise(rng);
      }
    }
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = end;
    panel->InitGraphics();
    panel->LayoutAreas();
  }

  // Holds the workspace lock for the whole pass, as MinMax() does, so both timings include taking
  // it once.
  void Redraw() {
    MutexLock lock(WorkspaceMutex);
    ResetAllCacheKeys();  // every area is drawn
    for (int a = 1; a <= AreasInUse; ++a) panel->DrawTrendArea(a, kStart, end);
  }

  static float MinMax() {
    MutexLock lock(WorkspaceMutex);
    float total = 0;
    for (int s = 1; s <= kMaxAreas * kCurves; ++s) {
      const std::vector<float>& v = Samples[s];
      // Reading v[0] needs a filled slot, which the constructor guarantees for each signal up to
      // kMaxAreas * kCurves.
      float mn = v[0], mx = v[0];
      for (float x : v) {
        mn = std::min(mn, x);
        mx = std::max(mx, x);
      }
      // Adding up the ranges gives a result that depends on every sample, so the caller can keep
      // the pass from being optimised away.
      total += mx - mn;
    }
    return total;
  }
};

// Built on first use and never freed, so the costly fill happens once and outside the timed loops.
RedrawFixture& Fixture() {
  App();
  static RedrawFixture* f = new RedrawFixture;
  return *f;
}

void BM_Redraw(benchmark::State& state) {
  RedrawFixture& f = Fixture();
  for (auto _ : state) f.Redraw();
  // One pass covers 32 * 4 * 1000000 = 128000000 samples. The widening to int64_t matters because
  // 17 passes already exceed a 32-bit int.
  state.SetItemsProcessed(state.iterations() * int64_t{kMaxAreas} * kCurves * kSamples);
}
BENCHMARK(BM_Redraw)->Unit(benchmark::kMillisecond);

void BM_MinMax(benchmark::State& state) {
  // Called only for its effect: MinMax() is static and reads the global Samples that the fixture
  // fills.
  Fixture();
  for (auto _ : state) benchmark::DoNotOptimize(RedrawFixture::MinMax());
  state.SetItemsProcessed(state.iterations() * int64_t{kMaxAreas} * kCurves * kSamples);
}
BENCHMARK(BM_MinMax)->Unit(benchmark::kMillisecond);

// Both in one run over the same samples: redraw_over_minmax (goal <= 3).
void BM_RedrawOverMinMax(benchmark::State& state) {
  RedrawFixture& f = Fixture();
  double redrawNs = 0, minmaxNs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    f.Redraw();
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(RedrawFixture::MinMax());
    const auto t2 = std::chrono::steady_clock::now();
    redrawNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    minmaxNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  // Both sums cover the same iterations, so 600 ms of redrawing against 300 ms of scanning gives
  // 2, within the goal.
  state.counters["redraw_over_minmax"] = minmaxNs > 0 ? redrawNs / minmaxNs : 0;
}
BENCHMARK(BM_RedrawOverMinMax)->Unit(benchmark::kMillisecond);

}  // namespace
