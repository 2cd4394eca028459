// The least-squares engine's normal equations against their floor: a loop
// that accumulates the same outer products (upper triangle and right-hand
// side, points in ascending order) from basis rows computed beforehand.
// N = 10^6 points with 25 powers and with 50 Legendre terms. The x values
// repeat every 4096 points so that the reference's rows stay in cache: the
// reference is then as fast as it can be, and the counter datafit_over_outer
// (our time divided by the reference's) is a fair upper bound.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "client/analysis/data_fit.h"

using namespace zym::analysis;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int kPoints = 1000000;
constexpr int kDistinct = 4096;

void BM_DataFitNormalEquations(benchmark::State& state) {
  const uint8_t code = static_cast<uint8_t>(state.range(0));
  const int m = static_cast<int>(state.range(1));
  TArray1d x(kPoints), y(kPoints);
  for (int k = 0; k < kPoints; ++k) {
    const int d = k % kDistinct;
    x[k] = -1.0 + 2.0 * d / (kDistinct - 1);
    y[k] = std::sin(3 * x[k]) + 0.001 * (k % 7);
  }
  TDataFit fit;
  fit.SetTermCount(m);
  fit.SetBasis(code);
  fit.SetX(x);
  fit.SetY(y);

  // The reference's rows: the basis values of the (normalised) x the engine holds.
  std::vector<double> rows(static_cast<std::size_t>(kDistinct) * m);
  for (int d = 0; d < kDistinct; ++d) BasisValues(code, fit.X()[d], m, rows.data() + static_cast<std::size_t>(d) * m);
  std::vector<double> upper(static_cast<std::size_t>(m) * m), rhs(m);

  double ours = 0, reference = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    TMatrx2d A;
    TArray1d b;
    fit.BuildNormalEquations(A, b);
    benchmark::DoNotOptimize(A.data());
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    std::fill(upper.begin(), upper.end(), 0.0);
    std::fill(rhs.begin(), rhs.end(), 0.0);
    for (int k = 0; k < kPoints; ++k) {
      const double* r = rows.data() + static_cast<std::size_t>(k % kDistinct) * m;
      const double yk = y[k];
      for (int i = 0; i < m; ++i) {
        const double ri = r[i];
        double* row = upper.data() + static_cast<std::size_t>(i) * m;
        for (int j = i; j < m; ++j) row[j] += ri * r[j];
        rhs[i] += ri * yk;
      }
    }
    benchmark::DoNotOptimize(upper.data());
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    reference += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["points"] = kPoints;
  state.counters["terms"] = m;
  state.counters["datafit_over_outer"] = ours / reference;
}

}  // namespace

BENCHMARK(BM_DataFitNormalEquations)->Args({0, 25})->Args({2, 50})->Unit(benchmark::kMillisecond)->Iterations(3);
