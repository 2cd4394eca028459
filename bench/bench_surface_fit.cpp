// The surface view's fit against its floor: FitSurface over 10^6 samples
// (default transforms) beside a loop that accumulates the 81 products and
// the right-hand side from basis vectors computed beforehand. The samples
// repeat every 4096 so that the reference's vectors stay in cache; the
// counter surface_over_outer is our time over the reference's.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cmath>
#include <vector>

#include "client/analysis/oil_film_fits.h"
#include "common/program.h"

using namespace zym::analysis;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kSamples = 1000000;
constexpr int kDistinct = 4096;

void BM_SurfaceFit(benchmark::State& state) {
  zym::SetMessageSink([](const zym::MessageBoxRequest&) {});
  SurfaceSamples s;
  s.XData.resize(kSamples);
  s.YData.resize(kSamples);
  s.ZData.resize(kSamples);
  for (int k = 0; k < kSamples; ++k) {
    const int d = k % kDistinct;
    s.XData[k] = 1.0f + 9.0f * static_cast<float>(d % 64) / 63;
    s.ZData[k] = 1.0f + 4.0f * static_cast<float>(d / 64) / 63;
    s.YData[k] = 0.1f + 0.02f * s.XData[k] + 0.03f * s.ZData[k] + 0.001f * static_cast<float>(k % 7);
  }
  s.FirstIndex = 0;
  s.LastIndex = kSamples - 1;

  std::vector<std::array<double, 9>> basis(kDistinct);
  for (int d = 0; d < kDistinct; ++d) {
    const double x = s.XData[d], z = s.ZData[d];
    basis[d] = {1, x, z, x * x, x * z, z * z, x * x * z, x * z * z, x * x * z * z};
  }
  std::array<double, 81> a{};
  std::array<double, 9> b{};

  double ours = 0, reference = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    NineTerms coef{};
    FitSurface(s, s.FirstIndex, s.LastIndex, SurfaceTransforms{}, coef, nullptr);
    benchmark::DoNotOptimize(coef.data());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    a.fill(0);
    b.fill(0);
    for (int k = 0; k < kSamples; ++k) {
      const std::array<double, 9>& phi = basis[k % kDistinct];
      const double y = s.YData[k];
      for (int i = 0; i < 9; ++i) {
        for (int j = 0; j < 9; ++j) a[i * 9 + j] += phi[i] * phi[j];
        b[i] += phi[i] * y;
      }
    }
    benchmark::DoNotOptimize(a.data());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["surface_over_outer"] = ours / reference;
  zym::SetMessageSink(nullptr);
}
BENCHMARK(BM_SurfaceFit)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
