// "([1:1]*2+[1:2])/([1:3]-1)" over a live window of 3000 ms at 0.02 ms
// (n = 150,000, three stamped inputs, the result spliced behind its earlier
// samples) against the evaluator over recorded samples computing the same
// expression over the same window samples.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "client/expr/file_evaluator.h"
#include "client/expr/online_evaluator.h"
#include "client/model/trend_tables.h"
#include "common/datetime.h"
#include "common/records.h"

namespace {

using namespace zym;

// Evaluates one expression with EvaluateOnlineExpression over the workspace's stamped curves and
// with EvaluateFileExpression over copies of the same samples, and reports the ratio of their
// times. An untimed live run comes first; its sample count and the starts in inputs then decide
// which stretch is copied into WindowSource. After the timed loop the tail of the live result
// curve must equal the recorded result, otherwise the row is an error. The workspace tables are
// touched here only under WorkspaceMutex.
constexpr char kExpression[] = "([1:1]*2+[1:2])/([1:3]-1)";
constexpr double kPeriodMs = 0.02;
constexpr std::size_t kWindow = 150'000;
// 10,000 samples more than the window, 200 ms at this period, so the window does not cover the
// whole curve.
constexpr std::size_t kStored = kWindow + 10'000;
constexpr TDateTime kT0 = 45000.0;
constexpr int kResult = 10;

// Depends on k and t alone, so a second call gives the very samples stored in the workspace.
std::vector<float> Input(int k) {
  std::vector<float> v(kStored);
  for (std::size_t t = 0; t < kStored; ++t)
    v[t] = std::sin(static_cast<float>(t) * 0.001f * static_cast<float>(k)) * 100.0f + static_cast<float>(k) * 3.0f;
  return v;
}

// The window samples of the three inputs for the recorded evaluator.
class WindowSource final : public FileSampleSource {
 public:
  // Samples hands out views into these vectors, so they must not be resized while an evaluation
  // runs.
  std::vector<float> in[3];
  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    // Channels count from 1 and the array from 0; any other port or channel yields an empty span.
    if (port != 1 || channel < 1 || channel > 3) return {};
    return in[channel - 1];
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override { return port == 1 ? 1 : 0; }
  bool PortBeyondConnections(int32_t) override { return false; }
  bool FindTextSignal(int32_t, int32_t, uint16_t, TextSignal&) override { return false; }
  std::string_view TextSample(uint32_t, std::size_t) override { return {}; }
};

void BM_LiveBesideRecorded(benchmark::State& state) {
  ConnectionConfig config;
  TConnection conn{};
  conn.Port = 1;
  config.Connections.push_back(conn);
  config.ConnectionCount = 1;
  PublishConnectionConfig(std::move(config));

  std::vector<TDateTime> stamps(kStored);
  // Stamps are in days, hence the division: sample 50 lies 50 * 0.02 = 1 ms after kT0.
  for (std::size_t t = 0; t < kStored; ++t)
    stamps[t] = kT0 + static_cast<double>(t) * kPeriodMs / MSecsPerDay;
  const TDateTime newest = stamps.back();
  TOnlineExpr inputs;
  WindowSource source;
  {
    // The block releases the lock before the live evaluator is called.
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    for (int k = 1; k <= 3; ++k) {
      GrowSignalArrays(k);
      Samples[k] = Input(k);
      Stamps[k] = stamps;
      DisplaySignals[k].Count = static_cast<int32_t>(kStored);
      inputs.Add(1, 1, static_cast<int16_t>(k), kClassAnalog, static_cast<int16_t>(k));
    }
  }
  EvalContext liveCtx, fileCtx;
  MemoryResultSink sink;
  const FileEvalInputs fileIn{source, 0, kPeriodMs};
  // The first evaluation fills the curve; later ones splice behind it.
  const auto first = EvaluateOnlineExpression(kExpression, kResult, 300'000, kPeriodMs, inputs, newest, liveCtx);
  // One sample short of the window still passes: 149,999 goes on, 149,998 stops the run.
  if (!first.spliced || first.n < kWindow - 1) {
    state.SkipWithError("the live evaluation did not splice its window");
    return;
  }
  const std::size_t n = first.n;
  for (int k = 0; k < 3; ++k) {
    const std::vector<float> all = Input(k + 1);
    // Each input has its own start. If it were 10,000 with n = 150,000, samples 10,000 to 159,999
    // would be copied.
    const auto start = static_cast<std::ptrdiff_t>(inputs.Start[static_cast<std::size_t>(k)]);
    source.in[k].assign(all.begin() + start, all.begin() + start + static_cast<std::ptrdiff_t>(n));
  }
  // Run once untimed, so the first timed pass finds the sink and the context already used, as on
  // the live side.
  EvaluateFileExpression(kExpression, fileIn, sink, fileCtx);

  double liveSeconds = 0, fileSeconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const auto r = EvaluateOnlineExpression(kExpression, kResult, 300'000, kPeriodMs, inputs, newest, liveCtx);
    benchmark::DoNotOptimize(r);
    benchmark::ClobberMemory();
    const auto t1 = std::chrono::steady_clock::now();
    EvaluateFileExpression(kExpression, fileIn, sink, fileCtx);
    benchmark::DoNotOptimize(sink.samples.data());
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    const double e = std::chrono::duration<double>(t1 - t0).count();
    liveSeconds += e;
    fileSeconds += std::chrono::duration<double>(t2 - t1).count();
    // Only the live part counts as iteration time, so the minimum time is measured on it and the
    // run itself lasts longer.
    state.SetIterationTime(e);
  }
  {
    MutexLock lock(WorkspaceMutex);
    const std::vector<float>& live = Samples[kResult];
    // The size is tested first, since stepping back n from the end of a shorter curve would be
    // invalid. The floats are compared exactly, so a NaN on both sides also counts as a
    // difference.
    if (live.size() < n || !std::equal(sink.samples.begin(), sink.samples.end(), live.end() - static_cast<std::ptrdiff_t>(n))) {
      state.SkipWithError("the live and the recorded evaluator disagree");
      return;
    }
  }
  state.counters["window_samples"] = static_cast<double>(n);
  // Above 1 the live evaluation is the slower one.
  state.counters["live_over_recorded"] = liveSeconds / fileSeconds;
}

BENCHMARK(BM_LiveBesideRecorded)->Unit(benchmark::kMillisecond)->UseManualTime()->MinTime(1.0);

}  // namespace
