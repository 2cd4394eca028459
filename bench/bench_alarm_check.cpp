// The alarm check of 1,000,000 drawn samples of 100 signals that stay inside
// their limits, each curve's samples handed over together as the renderer
// does, beside a loop doing the same four limit comparisons on the same
// samples. The counter check_over_loop is our time over the loop's (goal: at
// most 3; the check also finds the signal of the curve slot, keeps its last
// value and time and follows configuration changes).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "client/alarms/alarm_engine.h"
#include "client/model/trend_tables.h"

namespace zym {
namespace {

constexpr int kSignals = 100;
constexpr int kSamples = 1000000;

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Data {
  std::vector<float> values;
  std::vector<TDateTime> times;
  std::vector<TVar> limits;
};

Data Prepare() REQUIRES(WorkspaceMutex) {
  ConnectionConfig config;
  TConnection c;
  c.Port = 3;
  c.CH = kSignals;
  c.Vars.resize(kSignals + 1);
  for (int s = 1; s <= kSignals; ++s) {
    TVar& v = c.Vars[static_cast<std::size_t>(s)];
    v.ALM = 1;
    v.HH = 0.95f;
    v.HI = 0.9f;
    v.LO = -0.9f;
    v.LL = -0.95f;
  }
  config.Connections.push_back(c);
  config.ConnectionCount = 1;
  const ConnectionConfigPtr published = PublishConnectionConfig(config);
  ResetAlarmEngine();
  SizeLastValues(*published);
  AlarmEnabled = 1;
  for (int s = 1; s <= kSignals; ++s) {
    AreaCurves[1][static_cast<std::size_t>(s)].Port = 3;
    AreaCurves[1][static_cast<std::size_t>(s)].Channel = static_cast<int16_t>(s);
  }
  Data d;
  d.values.resize(kSamples);
  d.times.resize(kSamples);
  for (int i = 0; i < kSamples; ++i) {
    d.values[static_cast<std::size_t>(i)] = 0.8f * std::sin(i * 0.01f);
    d.times[static_cast<std::size_t>(i)] = 45000 + i / 86400000.0;
  }
  d.limits = c.Vars;
  return d;
}

void BM_AlarmCheck(benchmark::State& state) {
  MutexLock lock(WorkspaceMutex);
  Data d = Prepare();
  std::vector<float> last(kSignals + 1, 0.0f);
  std::vector<TDateTime> stamps(kSamples / kSignals);
  double ours = 0, reference = 0;
  int64_t events = 0;
  TDateTime base = 0;
  for (auto _ : state) {
    base += 1;  // every round is later than the one before
    auto t0 = std::chrono::steady_clock::now();
    // Each signal draws its own run of samples, as the renderer draws curve
    // by curve, and hands the curve's drawn samples over together.
    for (int s = 1; s <= kSignals; ++s) {
      const std::size_t from = static_cast<std::size_t>(s - 1) * (kSamples / kSignals), n = kSamples / kSignals;
      for (std::size_t i = 0; i < n; ++i) stamps[i] = base + d.times[from + i];
      AlarmCheckRun(1, s, kAlarmLogName, nullptr, std::span<const TDateTime>(stamps.data(), n),
                    std::span<const float>(d.values.data() + from, n));
    }
    ours += Seconds(std::chrono::steady_clock::now() - t0);
    t0 = std::chrono::steady_clock::now();
    for (int s = 1; s <= kSignals; ++s) {
      const TVar& v = d.limits[static_cast<std::size_t>(s)];
      const float hh = v.HH, hi = v.HI, lo = v.LO, ll = v.LL;
      float old = last[static_cast<std::size_t>(s)];
      for (int i = (s - 1) * (kSamples / kSignals), e = s * (kSamples / kSignals); i < e; ++i) {
        const float nv = d.values[static_cast<std::size_t>(i)];
        events += (!(old >= hh) && nv >= hh) + (!(old >= hi) && nv >= hi) + (old > ll && !(nv > ll)) +
                  (old > lo && !(nv > lo));
        old = nv;
      }
      last[static_cast<std::size_t>(s)] = old;
    }
    benchmark::DoNotOptimize(events);
    reference += Seconds(std::chrono::steady_clock::now() - t0);
  }
  state.counters["check_over_loop"] = reference > 0 ? ours / reference : 0;
  state.counters["events"] = static_cast<double>(AlarmSoundHH + AlarmSoundHI + AlarmSoundLO + AlarmSoundLL);
  for (int s = 1; s <= kSignals; ++s) AreaCurves[1][static_cast<std::size_t>(s)] = {};
  ResetAlarmEngine();
}
BENCHMARK(BM_AlarmCheck)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zym
