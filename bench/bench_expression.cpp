// "[1:1]*2+[1:2]/3-[1:3]" and "limit(abs([1:1]-[1:2]),0,10)" over 10 million
// recorded samples: the evaluator against a hand-written loop that computes
// the same result with its range. "lowpass" over 2^20 samples against an
// FFTW forward-inverse pair plus the magnitude loop.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <complex>
#include <cstring>
#include <cmath>
#include <limits>
#include <vector>

#include <fftw3.h>

#include "client/expr/file_evaluator.h"

namespace {

using namespace zym;

// Times the file expression evaluator and, in the same iteration, a loop or FFTW pass that
// computes the same result, then reports the ratio of the two times. The sample sources hand the
// evaluator vectors held in memory, so no data file is read. Each benchmark evaluates once before
// its timed loop, so that buffers have grown, and compares the two results afterwards. A
// disagreement ends the benchmark with an error instead of a ratio.
constexpr std::size_t kSamples = 10'000'000;

// Three signals of different shape: a is a sine within -100..100, b a sawtooth from -500 to 499, c
// steps from 0 to 1.5 by 0.25. Each t stays below 2^24, so its cast to float is exact.
struct Inputs {
  std::vector<float> a, b, c;
  Inputs() : a(kSamples), b(kSamples), c(kSamples) {
    for (std::size_t t = 0; t < kSamples; ++t) {
      a[t] = std::sin(static_cast<float>(t) * 0.001f) * 100.0f;
      b[t] = static_cast<float>(t % 1000) - 500.0f;
      c[t] = static_cast<float>(t % 7) * 0.25f;
    }
  }
};

const Inputs& TheInputs() {
  // Built on the first call and shared afterwards, about 120 MB in all. The evaluator and the
  // loops read the very same arrays, so neither side gains from another memory placement.
  static const Inputs inputs;
  return inputs;
}

class BenchSource final : public FileSampleSource {
 public:
  // Answers port 1, channels 1 to 3, with a view into the shared inputs, without a copy. Any other
  // port or channel gives an empty span.
  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    const Inputs& in = TheInputs();
    if (port != 1) return {};
    return channel == 1 ? std::span<const float>(in.a)
           : channel == 2 ? std::span<const float>(in.b)
           : channel == 3 ? std::span<const float>(in.c)
                          : std::span<const float>();
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override { return port == 1 ? 1 : 0; }
  bool PortBeyondConnections(int32_t) override { return false; }
  bool FindTextSignal(int32_t, int32_t, uint16_t, TextSignal&) override { return false; }
  std::string_view TextSample(uint32_t, std::size_t) override { return {}; }
};

// The same result by hand: one pass over the three inputs, with the range.
void HandLoop(const Inputs& in, std::vector<float>& out, double& fullMax, double& fullMin) {
  // Starting from the infinities lets the first sample set both ends. At t = 0 the inputs are 0,
  // -500 and 0, so v is about -166.67 and becomes maximum and minimum at once.
  float mx = -std::numeric_limits<float>::infinity();
  float mn = std::numeric_limits<float>::infinity();
  const float* a = in.a.data();
  const float* b = in.b.data();
  const float* c = in.c.data();
  float* o = out.data();
  for (std::size_t t = 0; t < kSamples; ++t) {
    const float v = a[t] * 2.0f + b[t] / 3.0f - c[t];
    o[t] = v;
    mx = v > mx ? v : mx;
    mn = v < mn ? v : mn;
  }
  // The range is kept in float during the pass and widened only here, which loses nothing and
  // allows the exact comparison with the evaluator's range.
  fullMax = mx;
  fullMin = mn;
}

// An expression and the hand-written loop that computes the same, both in
// every iteration so that they meet the same machine state; the reported time
// is the evaluator's, `ratio` names the counter of evaluator time / loop time.
using HandLoopFn = void (*)(const Inputs&, std::vector<float>&, double&, double&);
void EvaluatorBesideLoop(benchmark::State& state, const char* expression, HandLoopFn loop,
                         const char* ratio) {
  // Fetched before any clock is read, since the first call fills 30 million floats.
  const Inputs& inputs = TheInputs();
  BenchSource source;
  EvalContext ctx;
  MemoryResultSink sink;
  const FileEvalInputs in{source, 0, 1.0};
  std::vector<float> out(kSamples);
  double fullMax = 0, fullMin = 0;
  // Grow the temporaries and the result once, as a second evaluation finds them.
  EvaluateFileExpression(expression, in, sink, ctx);
  double evalSeconds = 0, loopSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    EvaluateFileExpression(expression, in, sink, ctx);
    benchmark::DoNotOptimize(sink.samples.data());
    // Makes the compiler treat the results as read by someone else, so the writes have to be
    // finished before the second clock reading and cannot be dropped or moved past it.
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    loop(inputs, out, fullMax, fullMin);
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(fullMax);
    benchmark::DoNotOptimize(fullMin);
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    const double e = std::chrono::duration<double>(t1 - t0).count();
    evalSeconds += e;
    loopSeconds += std::chrono::duration<double>(t2 - t1).count();
    // Only the evaluator's share goes to the library as the iteration's time. The loop's share
    // appears in the counters alone.
    state.SetIterationTime(e);
  }
  // Compares the last iteration's output exactly, sample by sample and without a tolerance. A
  // change in the order or precision of the arithmetic on either side can therefore fail here,
  // even when the difference is one rounding step.
  if (sink.samples != out || sink.fullMax != fullMax || sink.fullMin != fullMin) {
    state.SkipWithError("the evaluator and the loop disagree");
    return;
  }
  const double n = static_cast<double>(kSamples) * static_cast<double>(state.iterations());
  state.counters["eval_samples_per_s"] = n / evalSeconds;
  state.counters["loop_samples_per_s"] = n / loopSeconds;
  state.counters[ratio] = evalSeconds / loopSeconds;
}

void BM_EvaluatorVsHandLoop(benchmark::State& state) {
  EvaluatorBesideLoop(state, "[1:1]*2+[1:2]/3-[1:3]", HandLoop, "eval_over_loop");
}

// UseManualTime belongs to the SetIterationTime call in the shared routine; without it the
// reported time would include the hand-written loop. The two seconds of MinTime count evaluator
// time, so a run lasts longer than that.
BENCHMARK(BM_EvaluatorVsHandLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

// limit(abs(a - b), 0, 10) by hand, with the range.
void HandLimitLoop(const Inputs& in, std::vector<float>& out, double& fullMax, double& fullMin) {
  float mx = -std::numeric_limits<float>::infinity();
  float mn = std::numeric_limits<float>::infinity();
  const float* a = in.a.data();
  const float* b = in.b.data();
  float* o = out.data();
  for (std::size_t t = 0; t < kSamples; ++t) {
    float v = std::fabs(a[t] - b[t]);
    // Values above 10 become 10: at t = 0 the difference is 500 and gives 10. After fabs only a
    // NaN could fail v >= 0, and it would become 0.
    v = v > 10.0f ? 10.0f : (v >= 0.0f ? v : 0.0f);
    o[t] = v;
    mx = v > mx ? v : mx;
    mn = v < mn ? v : mn;
  }
  fullMax = mx;
  fullMin = mn;
}

void BM_LimitVsHandLoop(benchmark::State& state) {
  EvaluatorBesideLoop(state, "limit(abs([1:1]-[1:2]),0,10)", HandLimitLoop, "limit_over_loop");
}

BENCHMARK(BM_LimitVsHandLoop)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

constexpr std::size_t kFilterSamples = std::size_t{1} << 20;

// One channel with two tones. At 1 ms per sample, 0.01 rad per sample is about 1.6 Hz and 1.3 rad
// per sample about 207 Hz, so a 50 Hz low pass keeps the first and removes the second.
class FilterSource final : public FileSampleSource {
 public:
  std::vector<float> x;
  FilterSource() : x(kFilterSamples) {
    for (std::size_t t = 0; t < kFilterSamples; ++t) {
      x[t] = std::sin(static_cast<float>(t) * 0.01f) + 0.3f * std::sin(static_cast<float>(t) * 1.3f);
    }
  }
  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    return port == 1 && channel == 1 ? std::span<const float>(x) : std::span<const float>();
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override { return port == 1 ? 1 : 0; }
  bool PortBeyondConnections(int32_t) override { return false; }
  bool FindTextSignal(int32_t, int32_t, uint16_t, TextSignal&) override { return false; }
  std::string_view TextSample(uint32_t, std::size_t) override { return {}; }
};

// lowpass([1:1],50) at w = 1 ms against FFTW: forward, the lines above the
// cut cleared, inverse, signed magnitudes.
void BM_LowpassVsFFTW(benchmark::State& state) {
  FilterSource source;
  EvalContext ctx;
  MemoryResultSink sink;
  const FileEvalInputs in{source, 0, 1.0};
  const std::size_t n = kFilterSamples;
  fftw_complex* buf = fftw_alloc_complex(n);
  // Both plans work in place on buf. FFTW_ESTIMATE chooses a plan without measuring, so planning
  // is quick, and it stays outside the timing.
  const fftw_plan fwd = fftw_plan_dft_1d(static_cast<int>(n), buf, buf, FFTW_FORWARD, FFTW_ESTIMATE);
  const fftw_plan inv = fftw_plan_dft_1d(static_cast<int>(n), buf, buf, FFTW_BACKWARD, FFTW_ESTIMATE);
  std::vector<float> out(n);
  const std::size_t cut = 50 * n / 1000;  // line of 50 Hz
  EvaluateFileExpression("lowpass([1:1],50)", in, sink, ctx);
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    EvaluateFileExpression("lowpass([1:1],50)", in, sink, ctx);
    benchmark::DoNotOptimize(sink.samples.data());
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    // Refilled in every iteration because the in-place transforms overwrite buf. The fill counts
    // as part of the reference's time, as do the clearing and the magnitudes.
    for (std::size_t t = 0; t < n; ++t) {
      buf[t][0] = source.x[t];
      buf[t][1] = 0;
    }
    fftw_execute(fwd);
    // Clears only the middle of the spectrum. The upper end of the array holds the low negative
    // frequencies, and clearing up to n would take away half of the wanted signal.
    for (std::size_t t = cut + 1; t < n - cut - 1; ++t) buf[t][0] = buf[t][1] = 0;
    fftw_execute(inv);
    // FFTW does not normalize: a forward and an inverse transform together multiply the samples by
    // n.
    const double scale = 1.0 / static_cast<double>(n);
    for (std::size_t t = 0; t < n; ++t) {
      const double re = buf[t][0] * scale, im = buf[t][1] * scale;
      const float m = static_cast<float>(std::sqrt(re * re + im * im));
      // The magnitude alone would fold negative samples upwards, so it takes the sign of the real
      // part: re = -3 and im = 4 give -5.
      out[t] = re < 0 ? -m : m;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    const double e = std::chrono::duration<double>(t1 - t0).count();
    ours += e;
    theirs += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(e);
  }
  // Takes the largest difference over all samples of the last iteration. Two different transforms
  // round differently, so a tolerance of 0.001 replaces the exact comparison used for the loops.
  double worst = 0;
  for (std::size_t t = 0; t < n; ++t) worst = std::max(worst, std::fabs(static_cast<double>(sink.samples[t]) - out[t]));
  // Released before the check, so that the error return leaves no plan or buffer behind.
  fftw_destroy_plan(fwd);
  fftw_destroy_plan(inv);
  fftw_free(buf);
  if (worst > 1e-3) {
    state.SkipWithError("the filter and FFTW disagree");
    return;
  }
  state.counters["lowpass_over_fftw"] = theirs > 0 ? ours / theirs : 0;
}

BENCHMARK(BM_LowpassVsFFTW)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(2.0);

}  // namespace
