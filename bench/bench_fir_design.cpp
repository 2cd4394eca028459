// The FIR designer's tap-count search in its worst case, a design that
// cannot be realized (the stop edge dragged onto the pass edge), so every one
// of the 5 x 6 x 49 = 1,470 candidates is computed over W = 472 points.
// Reference: the same responses in dB summed in a plain loop over a cosine
// table and taps computed beforehand. The counter fir_over_table is our time
// divided by the reference's; the goal is at most 2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "client/analysis/fir_design.h"

using namespace zym::analysis;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kW = 472;

void BM_FirWorstCase(benchmark::State& state) {
  FirDesignState s;
  PlaceFirstShowPoints(s);
  const float stop = static_cast<float>(XToFreq(s, s.points[3].x));

  // The reference's inputs: every candidate's taps and the cosine table.
  std::vector<std::vector<float>> taps;
  for (int t = 0; t < 30; ++t)
    for (int n = 3; n <= kFirMaxTaps; n += 2) {
      std::vector<float> ideal(n), window(n), h(n);
      IdealImpulseResponse(kFirLowPass, 500, n, 50, 0, ideal.data());
      ApplyWindow(s.windowType, n, ideal.data(), window.data(), h.data());
      taps.push_back(h);
    }
  const CosineTable table(kW, (kFirMaxTaps - 1) / 2);
  std::vector<float> mag(kW);

  double ours = 0, reference = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const int n = FindFirTapCount(s, kFirLowPass, 500, kW, 50, 0, 50, -3, stop, -30);
    benchmark::DoNotOptimize(n);
    const auto t1 = Clock::now();
    for (const auto& h : taps) {
      const int c = (static_cast<int>(h.size()) - 1) / 2;
      for (int i = 0; i < kW; ++i) {
        const double* cs = table.Row(i);
        double a = h[c];
        for (int k = 1; k <= c; ++k) a += 2.0 * h[c - k] * cs[k];
        mag[i] = static_cast<float>(20.0 * std::log10(std::fabs(a)));
      }
      benchmark::DoNotOptimize(mag.data());
    }
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
    if (n != 0) state.SkipWithError("the worst case was realized");
  }
  state.counters["fir_over_table"] = ours / reference;
}
BENCHMARK(BM_FirWorstCase)->Unit(benchmark::kMillisecond);

}  // namespace
