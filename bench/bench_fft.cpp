// ForwardFFT beside FFTW on the same input, at a power of two, a length of
// radix-10 passes and a prime length. FFTW's plan is made outside the timing;
// our per-length tables are built by a first call outside the timing too.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "client/expr/fft.h"

namespace {

using zym::TFFTComplex;

std::vector<TFFTComplex> Input(std::size_t n) {
  std::vector<TFFTComplex> x(n);
  uint32_t seed = 7;
  for (auto& v : x) {
    seed = seed * 1664525u + 1013904223u;
    v.re = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
    seed = seed * 1664525u + 1013904223u;
    v.im = static_cast<double>(seed >> 8) / 16777216.0 - 0.5;
  }
  return x;
}

void BM_ForwardFFT(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<TFFTComplex> x = Input(n);
  std::vector<TFFTComplex> y(n);

  fftw_complex* fin = fftw_alloc_complex(n);
  fftw_complex* fout = fftw_alloc_complex(n);
  const fftw_plan plan = fftw_plan_dft_1d(static_cast<int>(n), fin, fout, FFTW_FORWARD, FFTW_ESTIMATE);
  std::memcpy(fin, x.data(), n * sizeof(fftw_complex));
  zym::ForwardFFT(x.data(), y.data(), n);

  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    zym::ForwardFFT(x.data(), y.data(), n);
    benchmark::DoNotOptimize(y.data());
    auto t1 = std::chrono::steady_clock::now();
    fftw_execute(plan);
    benchmark::DoNotOptimize(fout);
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    theirs += std::chrono::duration<double>(t2 - t1).count();
  }
  // Same result to rounding, or the comparison means nothing.
  double err = 0;
  for (std::size_t k = 0; k < n; ++k) {
    err = std::max(err, std::abs(y[k].re - fout[k][0]) + std::abs(y[k].im - fout[k][1]));
  }
  if (err > 1e-6) state.SkipWithError("results differ from FFTW");
  state.counters["fft_over_fftw"] = theirs > 0 ? ours / theirs : 0;
  state.counters["ours_us"] = benchmark::Counter(ours * 1e6 / static_cast<double>(state.iterations()));
  state.counters["fftw_us"] = benchmark::Counter(theirs * 1e6 / static_cast<double>(state.iterations()));
  fftw_destroy_plan(plan);
  fftw_free(fin);
  fftw_free(fout);
}
BENCHMARK(BM_ForwardFFT)->Arg(65536)->Arg(1000)->Arg(1021)->Unit(benchmark::kMicrosecond);

}  // namespace
