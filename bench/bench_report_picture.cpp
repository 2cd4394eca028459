// A report picture (1050 x 336) of one area of 4 curves with one million
// visible samples each, beside one plain minimum/maximum pass over the same
// samples.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <random>
#include <vector>

#include "client/canvas/canvas.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/reports/ui/report_picture.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"

namespace {

using namespace zym;

constexpr int kCurves = 4;
constexpr int kSamples = 1000000;
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);

// Qt reads QT_QPA_PLATFORM while the application object is built, so it is set first, and only
// when the caller has not chosen a platform. QApplication keeps references to argc and argv, hence
// the statics. The object is never deleted, so no Qt teardown runs at exit.
QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_report_picture";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct PictureFixture {
  TDateTime end = 0;
  PictureFixture() {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetCursorState();
    InitColourSchemes();
    InitDrawingResources();
    PanelLayout.ButtonStripWidth = 16;
    PanelLayout.ScaleMargin = 60;
    GraphAreas[1].Height = 323;
    // The fixed seed gives the same noise on each run, so timings compare over equal samples.
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 0.05f);
    // A TDateTime counts days, so dividing by the 86400000 ms of a day puts the samples 1 ms
    // apart: one million of them last 1000 s, from 08:00:00 to 08:16:40.
    end = kStart + kSamples / 86400000.0;
    for (int c = 1; c <= kCurves; ++c) {
      TAreaCurve& k = AreaCurves[1][c];
      k.Port = 0;
      k.Channel = static_cast<int16_t>(c);
      k.SignalIndex = static_cast<int16_t>(c);
      k.AxisNo = static_cast<int16_t>(c);
      k.CurveClass = kClassAnalog;
      k.Period = 1.0;
      // Comes before the references d and v are taken: growing the arrays may move their elements,
      // so neither reference is kept across passes of the loop.
      GrowSignalArrays(c);
      TDisplaySignal& d = DisplaySignals[c];
      d.Color = CurveColor(c);
      d.Pen = CreateSolidPen(d.Color, 1);
      d.Brush = CreateSolidBrush(d.Color);
      d.StartTime = kStart;
      d.Count = kSamples;
      d.ShownMin = -1.5;
      d.ShownMax = 1.5;
      std::vector<float>& v = Samples[c];
      v.resize(kSamples);
      // Over a million samples curve 1 runs through 10 radians, about 1.6 waves, and curve 4
      // through 40, about 6.4. With the noise at a deviation of 0.05 the values stay well inside
      // the shown range of -1.5 to 1.5.
      const double f = c * 1e-5;
      for (int i = 0; i < kSamples; ++i) v[i] = static_cast<float>(std::sin(f * i)) + noise(rng);
    }
    AreaCurveCount[1] = kCurves;
    AreasInUse = 1;
    // The view equals the whole data range, which makes every sample visible to the picture.
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = end;
    PlaybackStopped = 0;  // no hourglass
  }
  static void Picture() {
    MutexLock lock(WorkspaceMutex);
    benchmark::DoNotOptimize(ReportAreaPicture(1, 1050, 336, 323, false));
  }
  // Starts from v[0], so each curve needs at least one sample. The spans are summed and returned
  // to give the caller a value that depends on every pass; otherwise the compiler could drop the
  // loops.
  static float MinMax() {
    MutexLock lock(WorkspaceMutex);
    float total = 0;
    for (int s = 1; s <= kCurves; ++s) {
      const std::vector<float>& v = Samples[s];
      float mn = v[0], mx = v[0];
      for (float x : v) {
        mn = std::min(mn, x);
        mx = std::max(mx, x);
      }
      total += mx - mn;
    }
    return total;
  }
};

// The application must exist before the drawing resources are made. The fixture is built once, on
// the first call, and shared by both benchmarks; they call this ahead of their loops to keep the
// filling out of the time.
PictureFixture& Fixture() {
  App();
  static PictureFixture* f = new PictureFixture;
  return *f;
}

void BM_ReportPicture(benchmark::State& state) {
  Fixture();
  for (auto _ : state) PictureFixture::Picture();
  state.SetItemsProcessed(state.iterations() * int64_t{kCurves} * kSamples);
}
BENCHMARK(BM_ReportPicture)->Unit(benchmark::kMillisecond);

// Both in one run over the same samples: picture_over_minmax (goal <= 3).
void BM_PictureOverMinMax(benchmark::State& state) {
  Fixture();
  double pictureNs = 0, minmaxNs = 0;
  // Picture and reference alternate within each iteration, so a change in machine speed touches
  // both sums about equally.
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    PictureFixture::Picture();
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(PictureFixture::MinMax());
    const auto t2 = std::chrono::steady_clock::now();
    pictureNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
    minmaxNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
  }
  state.counters["picture_over_minmax"] = minmaxNs > 0 ? pictureNs / minmaxNs : 0;
}
BENCHMARK(BM_PictureOverMinMax)->Unit(benchmark::kMillisecond);

}  // namespace
