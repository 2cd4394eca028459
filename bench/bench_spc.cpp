// SPCCalc over 10^7 samples beside the least a capability study must do: one
// pass for the mean, range and variance of the same samples.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "client/analysis/spc.h"

namespace {

std::vector<float> Samples() {
  std::vector<float> s(10000000);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(50 + 5 * std::sin(i * 0.001) + (i % 7) * 0.1);
  return s;
}

double OnePass(const std::vector<float>& s) {
  double sum = 0, sq = 0;
  float lo = s[0], hi = s[0];
  for (float x : s) {
    sum += x;
    sq += static_cast<double>(x) * x;
    lo = x < lo ? x : lo;
    hi = x > hi ? x : hi;
  }
  const double mean = sum / s.size();
  return mean + (hi - lo) + (sq / s.size() - mean * mean);
}

void BM_SpcOverLoop(benchmark::State& state) {
  static const std::vector<float> s = Samples();
  static const zym::analysis::PpmTableRows ppm = zym::analysis::MakePpmTable();
  const zym::analysis::SpcInputs in{.signalValid = true,
                                    .samples = s,
                                    .first = 0,
                                    .last = static_cast<int32_t>(s.size()) - 1,
                                    .target = "50",
                                    .upper = "60",
                                    .lower = "40",
                                    .chartWidth = 399};
  // The results live as long as the SPC window and are computed into again,
  // as the window does; one call first. A first computation spends most of
  // its time in the page faults of its fresh result arrays (6 MB here, about
  // twice the reference loop's whole time on a virtual machine), which the
  // reference, writing no results, never meets.
  zym::analysis::SpcResults r;
  benchmark::DoNotOptimize(zym::analysis::SPCCalc(r, in, ppm));
  double spc = 0, loop = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(zym::analysis::SPCCalc(r, in, ppm));
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(OnePass(s));
    auto t2 = std::chrono::steady_clock::now();
    spc += std::chrono::duration<double>(t1 - t0).count();
    loop += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["spc_over_loop"] = loop > 0 ? spc / loop : 0;
}
BENCHMARK(BM_SpcOverLoop)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
