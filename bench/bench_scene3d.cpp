// The surface of a full area (32 curves of 10^6 samples each) beside one
// min/max pass over the same samples: the merge by time and the thinning
// should cost little more than reading the samples once.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "client/model/trend_tables.h"
#include "client/scene3d/area_scene.h"

namespace zym {
namespace {

constexpr int kSlots = 32;
constexpr int kSamples = 1000000;
constexpr TDateTime kT0 = 45000.0;

// Every other slot on a clock of its own (mixed: a period of 2 ms from half a
// millisecond on), or all slots on one clock.
void FillArea(bool mixed = false) {
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
  ViewStart = kT0;
  ViewEnd = kT0 + kSamples / 86400000.0;
  for (int c = 1; c <= kSlots; ++c) {
    const int si = c + 1;
    GrowSignalArrays(si);
    TAreaCurve& k = AreaCurves[1][c];
    k.Port = 0;
    k.Channel = 1;
    k.SignalIndex = static_cast<int16_t>(si);
    k.CurveClass = kClassAnalog;
    const bool own = mixed && c % 2 == 0;
    const int count = own ? kSamples / 2 : kSamples;
    k.Period = own ? 2 : 1;
    TDisplaySignal& d = DisplaySignals[si];
    d.Count = count;
    d.FirstVisible = 0;
    d.LastVisible = count - 1;
    d.StartTime = own ? kT0 + 0.5 / 86400000.0 : kT0;
    d.ShownMax = 1;
    d.ShownMin = -1;
    auto& v = Samples[si];
    v.resize(count);
    for (int i = 0; i < count; ++i) v[i] = static_cast<float>(std::sin(i * k.Period * 1e-4 + c));
  }
  AreaCurveCount[1] = kSlots;
  AreasInUse = 1;
  Mode3D = 8;
}

double MinMaxPass() {
  MutexLock lock(WorkspaceMutex);
  double sum = 0;
  for (int c = 1; c <= kSlots; ++c) {
    if (Samples[c + 1].empty()) continue;
    const auto& v = Samples[c + 1];
    float mn = v[0], mx = v[0];
    for (float x : v) {
      mn = x < mn ? x : mn;
      mx = x > mx ? x : mx;
    }
    sum += mx - mn;
  }
  return sum;
}

double BuildSurface() {
  MutexLock lock(WorkspaceMutex);
  Area3DState st;
  Scene3D scene;
  MaxMinCalc3D(1);
  Draw3DRealTimeNot(st, scene);
  return static_cast<double>(scene.vertices.size());
}

template <class F>
double Seconds(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(f());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

void BM_SurfaceOverMinMax(benchmark::State& state) {
  FillArea(state.range(0) != 0);
  double scene = 0, minmax = 0;
  for (auto _ : state) {
    scene += Seconds(BuildSurface);
    minmax += Seconds(MinMaxPass);
  }
  state.counters["scene_over_minmax"] = minmax > 0 ? scene / minmax : 0;
  state.counters["scene_ms"] = scene * 1000 / state.iterations();
  state.counters["minmax_ms"] = minmax * 1000 / state.iterations();
}
// Argument 0: every slot on the reference's clock; 1: every other slot on a
// clock of its own, matched sample by sample.
BENCHMARK(BM_SurfaceOverMinMax)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
}  // namespace zym
