// A spectrum area of 4 curves of 2^20 samples: the transform of the area
// (window, forward transforms, type 2's prefix sums) and its drawing, beside
// the forward transforms alone on the same samples in the same run.
#include <benchmark/benchmark.h>

#include <QApplication>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <random>
#include <vector>

#include "client/expr/fft.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/spectrum.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/ui/trend_spectrum_area.h"

namespace {

using namespace zym;

constexpr int kCurves = 4;
constexpr int kPoints = 1 << 20;
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kPeriodMs = 0.05;  // 2^19 periods stay inside the 60-s spectrum limit

QApplication& App() {
  static int argc = 1;
  static char name[] = "bench_spectrum_area";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

struct SpectrumFixture {
  std::unique_ptr<TPanelA> panel;
  std::vector<std::vector<TFFTComplex>> input;
  std::vector<TFFTComplex> output;

  SpectrumFixture() {
    panel = std::make_unique<TPanelA>();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetAllCacheKeys();
    InitColourSchemes();
    InitDrawingResources();
    panel->InitGraphics();
    TPanelLayout& L = PanelLayout;
    L = TPanelLayout{};
    L.ButtonStripWidth = 16;
    L.ScaleMargin = 60;
    L.PlotWidth = 1200;
    L.AreaBitmapWidth = 1276;
    L.AreaPlotX[1] = 77;
    L.AreaBottom[1] = 301;
    L.AxesInArea[1] = kCurves;
    PlotWidth = 1200;
    GraphAreas[1].Height = 300;
    std::mt19937 rng(7);
    std::normal_distribution<float> noise(0, 0.05f);
    for (int c = 1; c <= kCurves; ++c) {
      TAreaCurve& k = AreaCurves[1][c];
      k.Port = 0;
      k.Channel = static_cast<int16_t>(c);
      k.SignalIndex = static_cast<int16_t>(c);
      k.AxisNo = static_cast<int16_t>(c);
      k.CurveClass = kClassAnalog;
      k.Period = kPeriodMs;
      GrowSignalArrays(c);
      TDisplaySignal& d = DisplaySignals[c];
      d.Color = CurveColor(c);
      d.Pen = CreateSolidPen(d.Color, 1);
      d.Brush = CreateSolidBrush(d.Color);
      d.StartTime = kStart;
      d.Count = kPoints;
      std::vector<float>& v = Samples[c];
      v.resize(kPoints);
      std::vector<TFFTComplex> x(kPoints);
      for (int i = 0; i < kPoints; ++i) {
        v[i] = static_cast<float>(std::sin(2 * 3.141592653589793 * (50.0 * c) * i * kPeriodMs / 1000.0)) + noise(rng);
        x[i] = TFFTComplex{v[i], 0.0};
      }
      input.push_back(std::move(x));
    }
    output.resize(kPoints);
    AreaCurveCount[1] = kCurves;
    AreasInUse = 1;
    GraphAreas[1].FFTAmplitude = 1;
    GraphAreas[1].FFTType = 2;  // average fluctuation frequency: a sum over the lines below
    // The window takes 2 x 2^19 samples from the start: N = 2^20.
    DataStart = ViewStart = kStart;
    DataEnd = kStart + kPoints * kPeriodMs / 86400000.0;
    ViewEnd = kStart + (kPoints / 2) * kPeriodMs / 86400000.0;
  }

  // The area's spectrum and its picture.
  void SpectrumArea() {
    {
      MutexLock lock(WorkspaceMutex);
      SpectrumRecompute = true;
      GraphAreas[1].AutoScale = 1;
    }
    ComputeAreaSpectrum(1);
    MutexLock lock(WorkspaceMutex);
    DrawSpectrumArea(*panel, 1, 0, MaxSpectrumFreq);
  }

  // The forward transforms alone.
  void Transforms() {
    for (const auto& x : input) {
      ForwardFFT(x.data(), output.data(), x.size());
      benchmark::DoNotOptimize(output.data());
    }
  }
};

SpectrumFixture& Fixture() {
  App();
  static SpectrumFixture* f = new SpectrumFixture;
  return *f;
}

// Both in one run over the same samples: spectrum_over_fft (goal <= 2).
void BM_SpectrumOverFFT(benchmark::State& state) {
  SpectrumFixture& f = Fixture();
  // Warm both: the transform tables of this length and the grown spectrum arrays.
  f.SpectrumArea();
  f.Transforms();
  {
    MutexLock lock(WorkspaceMutex);
    if (DisplaySignals[1].SpecCount != kPoints) state.SkipWithError("the window is not 2^20 points");
  }
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    f.SpectrumArea();
    const auto t1 = std::chrono::steady_clock::now();
    f.Transforms();
    const auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["spectrum_over_fft"] = theirs > 0 ? ours / theirs : 0;
  state.counters["spectrum_ms"] = ours * 1e3 / static_cast<double>(state.iterations());
  state.counters["fft_ms"] = theirs * 1e3 / static_cast<double>(state.iterations());
}
BENCHMARK(BM_SpectrumOverFFT)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
