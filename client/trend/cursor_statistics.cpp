#include "client/trend/cursor_statistics.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <complex>
#include <limits>
#include <mutex>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_span.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_values.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "client/trend/quartiles.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/time_labels.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/parallel_jobs.h"
#include "common/format.h"
#include "common/view_changes.h"

namespace zym {

GridRow GridCreationHeader() {
  return {"",          "SignalName", "X1",      "X2",     "X2-X1",  "Y1",       "Y2",       "Y2-Y1",
          "Ymax",      "Ymin",       "Ymax-Ymin", "Sum",  "Num",    "Average",  "Variance", "Std dev",
          "Skewness",  "Kurtosis",   "Q1",      "Median", "Q3",     ">=HH",     "HH~HI",    "Normal",
          "LO~LL",     "<=LL",       "Warning", "Alarm",  "p1",     "p2",       "Unit"};
}

StatisticsGridTable StatisticsGrid;
std::array<TGridRowCurve, kMaxGridRowCurves + 1> GridRowCurve{};

namespace {

constexpr double kNoMax = -3.4e38;
constexpr double kNoMin = 3.4e38;
constexpr double kMaxSpanSamples = 600000;

std::mutex g_hookMutex;
AreaStatisticsHook g_spectrumStatistics;
GridFollowers g_followers;
SpcFormView* g_spcForm GUARDED_BY(WorkspaceMutex) = nullptr;

int CurveCountOf(int a) REQUIRES(WorkspaceMutex) { return std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea); }

void ResetCurveStatistics(TAreaCurve& k) {
  k.StatMax = kNoMax;
  k.StatMin = kNoMin;
  k.StatSum = k.StatMean = k.StatVariance = k.StatStdDev = k.StatKurtosis = k.StatSkewness = 0;
  k.StatQ1 = k.StatMedian = k.StatQ3 = 0;
  k.StatCount = k.CountAboveHH = k.CountHHHI = k.CountBelowLL = k.CountLOLL = 0;
}

// Pass 1 and pass 2 over counted samples, with the class counters on the
// loaded samples (which differ from the values for the derived kinds).
struct Accumulator {
  double max = kNoMax, min = kNoMin, sum = 0;
  int32_t count = 0;
  int64_t first = -1, last = -1;
  int32_t hh = 0, hhhi = 0, ll = 0, lol = 0;
  float HH = 0, HI = 0, LO = 0, LL = 0;

  explicit Accumulator(const TAreaCurve& k) : HH(k.HH), HI(k.HI), LO(k.LO), LL(k.LL) {}

  void Add(int64_t i, double v, float raw) {
    if (v > max) max = v;
    if (v < min) min = v;
    sum += v;
    ++count;
    if (first < 0) first = i;
    last = i;
    hh += raw >= HH;
    hhhi += (raw >= HI) & (raw < HH);
    ll += raw <= LL;
    lol += (raw <= LO) & (raw > LL);
  }
  void Store(TAreaCurve& k) const {
    k.StatMax = max;
    k.StatMin = min;
    k.StatSum = sum;
    k.StatCount = count;
    k.StatMean = count > 0 ? sum / count : 0;
    k.CountAboveHH = hh;
    k.CountHHHI = hhhi;
    k.CountBelowLL = ll;
    k.CountLOLL = lol;
  }
};

struct Moments {
  double m2 = 0, m3 = 0, m4 = 0;
  void Add(double d) {
    const double d2 = d * d;
    m2 += d2;
    m3 += d2 * d;
    m4 += d2 * d2;
  }
  void Store(TAreaCurve& k) const {
    k.StatVariance = m2;
    k.StatSkewness = m3;
    k.StatKurtosis = m4;
  }
};

// The values of a selection gathered on this thread, and what finding the
// quartiles of a range works in: each thread keeps its own, sized for the
// longest selection it met.
QuartileSet<float>& ThreadQuartiles() {
  thread_local QuartileSet<float> set;
  set.Clear();
  return set;
}
QuartileScratch& ThreadQuartileScratch() {
  thread_local QuartileScratch scratch;
  return scratch;
}

// Q1, median and Q3 of the counted values (their order in time plays no part).
void StoreQuartiles(TAreaCurve& k, const QuartileFigures& q) {
  k.StatQ1 = q.q1;
  k.StatMedian = q.median;
  k.StatQ3 = q.q3;
}

#if defined(__SSE2__)
// Folds the extreme of one vector lane into the extreme of its parity lane,
// as the scalar lanes take a sample: only a strictly larger (smaller) value
// replaces. Zeros of both signs make the result depend on which came first:
// `mixedZeros` then asks for the extremes in sample order.
void FoldExtreme(double& into, float lane, bool larger, bool& mixedZeros) {
  const double x = lane;
  if (x == 0 && into == 0 && std::signbit(x) != std::signbit(into)) mixedZeros = true;
  if (larger ? x > into : x < into) into = x;
}

int32_t LaneTotal(__m128i counts) {
  alignas(16) int32_t c[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c), counts);
  return c[0] + c[1] + c[2] + c[3];
}

struct WideLimits {
  __m128 HH, HI, LO, LL;
  explicit WideLimits(const Accumulator& a)
      : HH(_mm_set1_ps(a.HH)), HI(_mm_set1_ps(a.HI)), LO(_mm_set1_ps(a.LO)), LL(_mm_set1_ps(a.LL)) {}
};

// The first pass four samples a step: the two lanes' sums side by side in one
// register (the even lane low), extremes and class counts four wide; these do
// not depend on the order of the samples, zeros' signs apart (see
// FoldExtreme). With ordered limits (HI <= HH, LL <= LO, none NaN) a band's
// counter counts every sample beyond its inner limit (HI, LO): the band is
// that count less the count beyond the outer limit (HH, LL), two comparisons
// a step fewer.
struct WideFirstPass {
  __m128d sum = _mm_setzero_pd();
  __m128 hi = _mm_set1_ps(-std::numeric_limits<float>::infinity());
  __m128 lo = _mm_set1_ps(std::numeric_limits<float>::infinity());
  __m128i hh = _mm_setzero_si128(), hhhi = hh, ll = hh, lol = hh;

  // The four values at v, their loaded samples at r.
  template <bool kOrdered, bool kSameArrays>
  void Step(const float* v, const float* r, const WideLimits& w) {
    const auto count = [](__m128i& c, __m128 mask) { c = _mm_sub_epi32(c, _mm_castps_si128(mask)); };
    const __m128 x = _mm_loadu_ps(v);
    sum = _mm_add_pd(sum, _mm_cvtps_pd(x));
    sum = _mm_add_pd(sum, _mm_cvtps_pd(_mm_movehl_ps(x, x)));
    hi = _mm_max_ps(x, hi);  // x > hi ? x : hi
    lo = _mm_min_ps(x, lo);  // x < lo ? x : lo
    const __m128 q = kSameArrays ? x : _mm_loadu_ps(r);
    count(hh, _mm_cmpge_ps(q, w.HH));
    count(ll, _mm_cmple_ps(q, w.LL));
    if constexpr (kOrdered) {
      count(hhhi, _mm_cmpge_ps(q, w.HI));
      count(lol, _mm_cmple_ps(q, w.LO));
    } else {
      count(hhhi, _mm_and_ps(_mm_cmpge_ps(q, w.HI), _mm_cmplt_ps(q, w.HH)));
      count(lol, _mm_and_ps(_mm_cmple_ps(q, w.LO), _mm_cmpgt_ps(q, w.LL)));
    }
  }
};

// The second pass four samples a step: m2, m3 and m4 of the two lanes side
// by side, the even lane low.
struct WideSecondPass {
  __m128d m2 = _mm_setzero_pd(), m3 = m2, m4 = m2;

  void Step(const float* v, __m128d mean) {
    const auto add = [&](__m128d x) {
      const __m128d d = _mm_sub_pd(x, mean);
      const __m128d d2 = _mm_mul_pd(d, d);
      m2 = _mm_add_pd(m2, d2);
      m3 = _mm_add_pd(m3, _mm_mul_pd(d2, d));
      m4 = _mm_add_pd(m4, _mm_mul_pd(d2, d2));
    };
    const __m128 x = _mm_loadu_ps(v);
    add(_mm_cvtps_pd(x));
    add(_mm_cvtps_pd(_mm_movehl_ps(x, x)));
  }
};
#endif

// Both passes over the contiguous sample range [f, l]: the hot path of the
// time areas, kept free of branches so that it runs at the speed of its sums.
// The sums keep two lanes (the samples at even and at odd distance from f),
// each added in sample order, whatever the width of the loop that adds them
// or what runs beside it: the printed figures stay those of one order of
// additions. The wide part of each pass can be stepped from outside (see
// StepTogether).
struct RangeFigures {
  TAreaCurve* k;
  std::span<const float> values, raw;
  int64_t f, l;
  Accumulator acc;
  double mean = 0;
  int64_t first = 0, second = 0;  // the next sample of each pass
  bool wide = false;              // long enough for four samples a step
#if defined(__SSE2__)
  bool ordered = false, sameArrays = false;
  WideFirstPass firstPass;
  WideSecondPass secondPass;
  __m128d wideMean = _mm_setzero_pd();
#endif

  RangeFigures(TAreaCurve& curve, std::span<const float> v, std::span<const float> r, int64_t from, int64_t to)
      : k(&curve), values(v), raw(r), acc(curve) {
    f = std::max<int64_t>(from, 0);
    l = std::min<int64_t>(to, static_cast<int64_t>(std::min(values.size(), raw.size())) - 1);
    first = second = f;
#if defined(__SSE2__)
    wide = l - f >= 7;
    ordered = acc.HI <= acc.HH && acc.LL <= acc.LO;
    sameArrays = values.data() == raw.data();
#endif
  }

#if defined(__SSE2__)
  template <bool kOrdered, bool kSameArrays>
  void FirstPassSteps() {
    WideFirstPass w = firstPass;  // in registers while it runs
    const WideLimits limits(acc);
    const float* v = values.data();
    const float* r = raw.data();
    int64_t j = first;
    for (; j + 3 <= l; j += 4) w.Step<kOrdered, kSameArrays>(v + j, r + j, limits);
    firstPass = w;
    first = j;
  }
#endif

  // The rest of the first pass; then the figures it gives, and the mean the
  // second pass needs.
  void FinishFirstPass() {
    if (f <= l) {
      const float HH = acc.HH, HI = acc.HI, LO = acc.LO, LL = acc.LL;
      double sum = 0, max = kNoMax, min = kNoMin;
      int32_t hh = 0, hhhi = 0, ll = 0, lol = 0;
      const float* v = values.data();
      const float* r = raw.data();
      const auto classes = [&](float q) {
        hh += q >= HH;
        hhhi += (q >= HI) & (q < HH);
        ll += q <= LL;
        lol += (q <= LO) & (q > LL);
      };
      // Two lanes (even and odd samples from f) for the sum and the extremes:
      // the additions and comparisons of one lane do not wait for the other's.
      double sum2 = 0, max2 = kNoMax, min2 = kNoMin;
      bool mixedZeros = false;
#if defined(__SSE2__)
      if (wide) {
        if (ordered) sameArrays ? FirstPassSteps<true, true>() : FirstPassSteps<true, false>();
        else sameArrays ? FirstPassSteps<false, true>() : FirstPassSteps<false, false>();
        alignas(16) double lanes[2];
        _mm_store_pd(lanes, firstPass.sum);
        sum = lanes[0];
        sum2 = lanes[1];
        alignas(16) float his[4], los[4];
        _mm_store_ps(his, firstPass.hi);
        _mm_store_ps(los, firstPass.lo);
        for (int lane = 0; lane < 4; ++lane) {
          FoldExtreme(lane % 2 ? max2 : max, his[lane], true, mixedZeros);
          FoldExtreme(lane % 2 ? min2 : min, los[lane], false, mixedZeros);
        }
        hh = LaneTotal(firstPass.hh);
        hhhi = LaneTotal(firstPass.hhhi) - (ordered ? hh : 0);
        ll = LaneTotal(firstPass.ll);
        lol = LaneTotal(firstPass.lol) - (ordered ? ll : 0);
      }
#endif
      int64_t j = first;
      for (; j + 1 <= l; j += 2) {
        const double x = v[j], y = v[j + 1];
        sum += x;
        sum2 += y;
        max = x > max ? x : max;
        max2 = y > max2 ? y : max2;
        min = x < min ? x : min;
        min2 = y < min2 ? y : min2;
        classes(r[j]);
        classes(r[j + 1]);
      }
      if (j <= l) {
        const double x = v[j];
        sum += x;
        max = x > max ? x : max;
        min = x < min ? x : min;
        classes(r[j]);
      }
      acc.sum = sum + sum2;
      // Equal extremes of the two lanes are the same number, but for zeros of
      // both signs: then the first sample holding it decides, as in one pass.
      const auto signsDiffer = [](double a, double b) { return a == 0 && b == 0 && std::signbit(a) != std::signbit(b); };
      if (mixedZeros || signsDiffer(max, max2) || signsDiffer(min, min2)) {
        max = kNoMax;
        min = kNoMin;
        for (int64_t i = f; i <= l; ++i) {
          const double x = v[i];
          max = x > max ? x : max;
          min = x < min ? x : min;
        }
      } else {
        max = max2 > max ? max2 : max;
        min = min2 < min ? min2 : min;
      }
      acc.max = max;
      acc.min = min;
      acc.count = static_cast<int32_t>(l - f + 1);
      acc.first = f;
      acc.last = l;
      acc.hh = hh;
      acc.hhhi = hhhi;
      acc.ll = ll;
      acc.lol = lol;
    }
    acc.Store(*k);
    if (f <= l)
      StoreQuartiles(*k, QuartilesOf(values.subspan(static_cast<std::size_t>(f), static_cast<std::size_t>(l - f + 1)),
                                     ThreadQuartileScratch()));
    mean = k->StatMean;
#if defined(__SSE2__)
    wideMean = _mm_set1_pd(mean);
#endif
  }

  // The second pass once the first is finished: the central moments' sums.
  void FinishSecondPass() {
    if (acc.count <= 0) return;
    // Two lanes per sum: the additions of one lane do not wait for the other's.
    Moments m, n;
#if defined(__SSE2__)
    if (wide) {
      WideSecondPass w = secondPass;
      const float* v = values.data();
      int64_t j = second;
      for (; j + 3 <= l; j += 4) w.Step(v + j, wideMean);
      second = j;
      alignas(16) double lanes[2];
      _mm_store_pd(lanes, w.m2);
      m.m2 = lanes[0];
      n.m2 = lanes[1];
      _mm_store_pd(lanes, w.m3);
      m.m3 = lanes[0];
      n.m3 = lanes[1];
      _mm_store_pd(lanes, w.m4);
      m.m4 = lanes[0];
      n.m4 = lanes[1];
    }
#endif
    int64_t j = second;
    for (; j + 1 <= l; j += 2) {
      m.Add(values[j] - mean);
      n.Add(values[j + 1] - mean);
    }
    if (j <= l) m.Add(values[j] - mean);
    m.m2 += n.m2;
    m.m3 += n.m3;
    m.m4 += n.m4;
    m.Store(*k);
  }
};

#if defined(__SSE2__)
// The second pass of `done` (its first pass finished) and the first pass of
// `next` side by side in one loop while both have four samples left: each
// pass waits on its own chains of additions, beside each other they overlap.
template <bool kOrdered, bool kSameArrays>
void StepTogether(RangeFigures& done, RangeFigures& next) {
  WideSecondPass a = done.secondPass;
  WideFirstPass b = next.firstPass;
  const WideLimits limits(next.acc);
  const __m128d mean = done.wideMean;
  const float* va = done.values.data();
  const float* vb = next.values.data();
  const float* rb = next.raw.data();
  int64_t ja = done.second, jb = next.first;
  const int64_t la = done.l, lb = next.l;
  for (; ja + 3 <= la && jb + 3 <= lb; ja += 4, jb += 4) {
    a.Step(va + ja, mean);
    b.Step<kOrdered, kSameArrays>(vb + jb, rb + jb, limits);
  }
  done.secondPass = a;
  next.firstPass = b;
  done.second = ja;
  next.first = jb;
}
#endif

void StepTogetherWhereWide(RangeFigures& done, RangeFigures& next) {
#if defined(__SSE2__)
  if (!done.wide || !next.wide || done.acc.count <= 0) return;
  if (next.ordered) next.sameArrays ? StepTogether<true, true>(done, next) : StepTogether<true, false>(done, next);
  else next.sameArrays ? StepTogether<false, true>(done, next) : StepTogether<false, false>(done, next);
#endif
}

void RangeStatistics(TAreaCurve& k, std::span<const float> values, std::span<const float> raw, int64_t f,
                     int64_t l) {
  RangeFigures r(k, values, raw, f, l);
  r.FinishFirstPass();
  r.FinishSecondPass();
}

// One curve's contiguous range, computed apart from the others.
struct RangeJob {
  TAreaCurve* curve;
  std::span<const float> values, raw;
  int64_t first, last;
};

// Takes the jobs from `next` on until none is left, the second pass of each
// curve beside the first pass of the next one this thread takes.
void WorkThrough(std::vector<RangeJob>& jobs, std::atomic<std::size_t>& next) {
  std::optional<RangeFigures> done;
  for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < jobs.size();) {
    RangeFigures current(*jobs[i].curve, jobs[i].values, jobs[i].raw, jobs[i].first, jobs[i].last);
    if (done) {
      StepTogetherWhereWide(*done, current);
      done->FinishSecondPass();
    }
    current.FinishFirstPass();
    done = current;
  }
  if (done) done->FinishSecondPass();
}

// Runs the jobs on every core, each curve on one thread from start to end:
// its sums add in the same order as on one thread, so the results are the
// same to the last bit. The caller's lock stays held while the workers read.
void RunRangeJobs(std::vector<RangeJob>& jobs) {
  const auto length = [](const RangeJob& j) { return std::max<int64_t>(j.last - j.first + 1, 0); };
  int64_t total = 0;
  for (const RangeJob& j : jobs) total += length(j);
  const unsigned threads = std::min<std::size_t>(ParallelThreads(), jobs.size());
  std::atomic<std::size_t> next{0};
  // Below this a thread costs more than it saves.
  constexpr int64_t kParallelSamples = 200000;
  if (threads < 2 || total < kParallelSamples) {
    WorkThrough(jobs, next);
    return;
  }
  // Longest first, so that no thread is left with a long curve at the end.
  std::stable_sort(jobs.begin(), jobs.end(), [&](const RangeJob& a, const RangeJob& b) { return length(a) > length(b); });
  // The program's kept workers: a thread started afresh on every cursor
  // move costs more here than the figures of a million samples.
  RunParallel(threads, [&](std::size_t) { WorkThrough(jobs, next); });
}

template <typename Counts>
void SelectedStatistics(TAreaCurve& k, std::span<const float> values, std::span<const float> raw, int64_t from,
                        int64_t to, Counts counts) {
  Accumulator acc(k);
  QuartileSet<float>& set = ThreadQuartiles();
  const int64_t n = static_cast<int64_t>(std::min(values.size(), raw.size()));
  from = std::max<int64_t>(from, 0);
  to = std::min<int64_t>(to, n - 1);
  for (int64_t i = from; i <= to; ++i)
    if (counts(i)) {
      acc.Add(i, values[i], raw[i]);
      set.Add(values[i]);
    }
  acc.Store(k);
  if (acc.count <= 0) return;
  StoreQuartiles(k, set.Figures());
  const double mean = k.StatMean;
  Moments m;
  for (int64_t i = from; i <= to; ++i)
    if (counts(i)) m.Add(values[i] - mean);
  m.Store(k);
}

// The samples of several runs (a clock that was set back puts samples of
// two stretches of the recording between the same cursors): both passes in
// index order.
void RunsStatistics(TAreaCurve& k, std::span<const float> values, std::span<const float> raw, const SampleRuns& runs) {
  const int64_t n = static_cast<int64_t>(std::min(values.size(), raw.size()));
  SampleRuns held;
  for (const SampleRun& r : runs.runs) {
    const SampleRun c{std::max<int64_t>(r.first, 0), std::min<int64_t>(r.last, n - 1)};
    if (!c.empty()) held.runs.push_back(c);
  }
  Accumulator acc(k);
  QuartileSet<float>& set = ThreadQuartiles();
  for (const SampleRun& r : held.runs) {
    for (int64_t i = r.first; i <= r.last; ++i) acc.Add(i, values[i], raw[i]);
    set.Add(values.subspan(static_cast<std::size_t>(r.first), static_cast<std::size_t>(r.last - r.first + 1)));
  }
  acc.Store(k);
  if (acc.count <= 0) return;
  StoreQuartiles(k, set.Figures());
  const double mean = k.StatMean;
  Moments m;
  for (const SampleRun& r : held.runs)
    for (int64_t i = r.first; i <= r.last; ++i) m.Add(values[i] - mean);
  m.Store(k);
}

bool SkipsCurve(const TAreaCurve& k) REQUIRES(WorkspaceMutex) {
  return k.CurveClass == kClassText || LoadedCount(k.SignalIndex) < 2 || !(k.Period > 0);
}

void SetTimeTexts(int a, TDateTime t1, TDateTime t2) REQUIRES(WorkspaceMutex) {
  CursorTime1 = t1;
  CursorTime2 = t2;
  AreaX1Text[a] = TimeLabelText(t1);
  AreaX2Text[a] = TimeLabelText(t2);
  AreaSpanText[a] = DurationText(std::max(t1, t2), std::min(t1, t2));
}

void ZeroEmpty(TAreaCurve& k) {
  if (k.StatCount > 0) return;
  k.StatMax = 0;
  k.StatMin = 0;
}

}  // namespace

bool StatisticsEnabled(bool dynamicSwitch) {
  if (!CursorsOn) return false;
  return MonitoringOn.load() == 0 || PlaybackStopped.load() != 0 || dynamicSwitch;
}

void SetSpectrumAreaStatistics(AreaStatisticsHook hook) {
  std::lock_guard lock(g_hookMutex);
  g_spectrumStatistics = std::move(hook);
}

void SetGridFollowers(GridFollowers followers) {
  std::lock_guard lock(g_hookMutex);
  g_followers = std::move(followers);
}

void ClearCurveStatistics(TAreaCurve& k) {
  ResetCurveStatistics(k);
  ZeroEmpty(k);
  k.CursorIndex[0] = k.CursorIndex[1] = k.CursorIndex[2] = 0;
}

void FinishStatistics(TAreaCurve& k) {
  const int32_t n = k.StatCount;
  if (n < 1) {
    k.StatSkewness = k.StatKurtosis = k.StatStdDev = k.StatVariance = 0;
    return;
  }
  // 0 / 0 stays not-a-number: the grid shows it as an empty cell.
  const double m2 = k.StatVariance / n;
  k.StatSkewness = (k.StatSkewness / n) / std::pow(m2, 1.5);
  k.StatKurtosis = (k.StatKurtosis / n) / (m2 * m2);
  k.StatStdDev = std::sqrt(m2);
  k.StatVariance = m2;
}

namespace {

// The time area's statistics; the contiguous ranges go to `jobs`.
void TimeAreaStatisticsInto(int a, std::vector<RangeJob>& jobs) REQUIRES(WorkspaceMutex) {
  if (a < 1 || a > kMaxAreas) return;
  const TGraphArea& g = GraphAreas[a];
  const TDateTime t1 = AreaTimeAt(g, CursorPlotX1);
  const TDateTime t2 = AreaTimeAt(g, CursorPlotX2);
  SetTimeTexts(a, t1, t2);
  if (!StatisticsEnabled(DynamicStatOn)) return;
  const double spanMs = std::fabs(t2 - t1) * kMsPerDay;
  const double firstPeriod = AreaCurves[a][1].Period;
  const bool allowed = spanMs <= StatTime || (firstPeriod > 0 && spanMs / firstPeriod <= kMaxSpanSamples);
  for (int c = 1; c <= CurveCountOf(a); ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    if (SkipsCurve(k)) continue;
    ResetCurveStatistics(k);
    if (!allowed) {
      StatisticsSkipped[a][c] = true;
      continue;
    }
    const int si = k.SignalIndex;
    const int32_t n = LoadedCount(si);
    const std::span<const float> values = CurveValues(g, si, n);
    const std::span<const float> raw = RawSamples(si, n);
    const SampleRuns runs = CursorSampleRuns(a, c, n, CursorPlotX1, CursorPlotX2);
    if (runs.empty()) continue;
    if (runs.runs.size() > 1) {
      RunsStatistics(k, values, raw, runs);
      continue;
    }
    jobs.push_back({&k, values, raw, runs.first(), runs.last()});
  }
}

}  // namespace

void TimeAreaStatistics(int a) {
  std::vector<RangeJob> jobs;
  TimeAreaStatisticsInto(a, jobs);
  RunRangeJobs(jobs);
}

void XYAreaStatistics(int a) {
  if (a < 1 || a > kMaxAreas) return;
  const TGraphArea& g = GraphAreas[a];
  const TAreaCurve& k1 = AreaCurves[a][1];
  if (!IsValidSignalIndex(k1.SignalIndex)) return;
  const TDisplaySignal& d1 = DisplaySignals[k1.SignalIndex];
  const int pw = PlotWidth;
  const double x1 = InterpolateLinear(CursorPlotX1, 1, pw, d1.ShownMin, d1.ShownMax);
  const double x2 = InterpolateLinear(CursorPlotX2, 1, pw, d1.ShownMin, d1.ShownMax);
  CursorTime1 = x1;
  CursorTime2 = x2;
  const std::string unit = k1.Unit.str();
  const auto text = [&](double v) { return (Format("%10.3f ", v) + unit).substr(0, 19); };
  AreaX1Text[a] = text(x1);
  AreaX2Text[a] = text(x2);
  AreaSpanText[a] = text(x2 - x1);
  if (!StatisticsEnabled(DynamicStatOn)) return;
  const double Xlo = std::min(x1, x2), Xhi = std::max(x1, x2);
  const int xlo = std::min(CursorPlotX1, CursorPlotX2), xhi = std::max(CursorPlotX1, CursorPlotX2);
  const int32_t n1 = LoadedCount(k1.SignalIndex);
  const std::span<const float> X = RawSamples(k1.SignalIndex, n1);
  const auto crossing = [&](int64_t i) {
    if (i < 0 || static_cast<std::size_t>(i) + 1 >= X.size()) return false;
    return (X[i] <= Xlo && Xlo < X[i + 1]) || (Xlo < X[i] && X[i] < Xhi);
  };
  for (int c = 1; c <= CurveCountOf(a); ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    if (SkipsCurve(k)) continue;
    ResetCurveStatistics(k);
    const int si = k.SignalIndex;
    const int32_t n = LoadedCount(si);
    const std::span<const float> values = CurveValues(g, si, n);
    const std::span<const float> raw = RawSamples(si, n);
    const TDisplaySignal& d = DisplaySignals[si];
    if (TimeStampedMode) {
      SelectedStatistics(k, values, raw, 0, n - 1, crossing);
    } else if (k.Port == k1.Port && k.FileRow == k1.FileRow) {
      if ((d.LastVisible - d.FirstVisible) * k.Period * (xhi - xlo) / std::max(pw, 1) < StatTime)
        SelectedStatistics(k, values, raw, std::max(int32_t{d.FirstVisible}, 1), std::min(int32_t{d.LastVisible}, n - 2), crossing);
      else
        StatisticsSkipped[a][c] = true;
    } else {
      int64_t iHi = -1, iLo = -1;
      const int32_t lo = std::max(int32_t{d1.FirstVisible}, 0);
      const int32_t hi = std::min(int32_t{d1.LastVisible}, static_cast<int32_t>(X.size()) - 2);
      for (int32_t i = lo; i <= hi && iHi < 0; ++i)
        if (X[i] <= Xhi && Xhi < X[i + 1]) iHi = i;
      for (int32_t i = lo; i <= (iHi < 0 ? hi : iHi); ++i)
        if (X[i] <= Xlo && Xlo < X[i + 1]) iLo = i;
      if (iHi >= 0 && iLo >= 0) {
        const TDateTime start1 = d1.StartTime;
        const double p1 = k1.Period;
        const int32_t jLo = SampleIndexAtTime(a, c, iLo * p1 / kMsPerDay + start1);
        const int32_t jHi = SampleIndexAtTime(a, c, iHi * p1 / kMsPerDay + start1);
        if (jHi >= jLo && (jHi - jLo) * k.Period < StatTime) RangeStatistics(k, values, raw, jLo, jHi);
        else if (jHi >= jLo) StatisticsSkipped[a][c] = true;
      }
    }
    ZeroEmpty(k);
  }
}

void FilterAreaStatistics(int a) {
  if (a < 1 || a > kMaxAreas) return;
  const int pw = PlotWidth;
  const TDateTime t1 = InterpolateLinear(CursorPlotX1, 1, pw, ViewStart, ViewEnd);
  const TDateTime t2 = InterpolateLinear(CursorPlotX2, 1, pw, ViewStart, ViewEnd);
  SetTimeTexts(a, t1, t2);
  if (!StatisticsEnabled(DynamicStatOn)) return;
  const TDateTime tlo = std::min(t1, t2), thi = std::max(t1, t2);
  for (int c = 1; c <= CurveCountOf(a); ++c) {
    TAreaCurve& k = AreaCurves[a][c];
    ResetCurveStatistics(k);
    const int si = k.SignalIndex;
    if (!IsValidSignalIndex(si) || static_cast<std::size_t>(si) >= FFTData.size() ||
        static_cast<std::size_t>(si) >= FFTStamps.size()) {
      ZeroEmpty(k);
      continue;
    }
    const auto& data = FFTData[si];
    const auto& times = FFTStamps[si];
    // The arrays keep the lines of a longer spectrum before: only the points
    // of the present one count.
    const int32_t points = DisplaySignals[si].SpecCount;  // a packed field: copied
    const int64_t n = std::min<int64_t>(static_cast<int64_t>(std::min(data.size(), times.size())), std::max(points, 0));
    const TDateTime low = tlo - k.Period / kMsPerDay;
    const auto counts = [&](int64_t i) { return low <= times[i] && times[i] < thi; };
    const auto signedMagnitude = [&](int64_t i) {
      const double m = std::abs(data[i]);
      return data[i].real() < 0 ? -m : m;
    };
    Accumulator acc(k);
    QuartileSet<double> set;
    for (int64_t i = 0; i < n; ++i) {
      if (!counts(i)) continue;
      const double v = signedMagnitude(i);
      acc.Add(i, v, static_cast<float>(v));
      set.Add(v);
    }
    acc.Store(k);
    if (acc.count > 0) {
      // The quartiles and moments of the values counted, the signed
      // magnitudes, in double: squares of magnitudes beyond 1e19 overflow a
      // 32-bit float, and tiny ones vanish in it.
      StoreQuartiles(k, set.Figures());
      Moments m;
      for (int64_t i = 0; i < n; ++i)
        if (counts(i)) m.Add(signedMagnitude(i) - k.StatMean);
      m.Store(k);
    }
    ZeroEmpty(k);
  }
}

void CursorStatistics() {
  if (!CursorsOn || OnlineRefreshBusy.load()) return;
  CursorPlotX1 = PlotX(CursorX1, PanelLayout);
  CursorPlotX2 = PlotX(CursorX2, PanelLayout);
  AreasInUse = UsedAreaCount();
  RecountAreaCurves();
  FollowViewInAreaWindows();
  // A curve the pass skips (a text curve, too few samples, an area it cannot
  // compute) shows what a curve without samples shows, rather than keeping
  // sums that the end of the pass would turn into moments a second time.
  const bool computed = StatisticsEnabled(DynamicStatOn);
  const int used = std::clamp<int>(AreasInUse, 0, kMaxAreas);
  if (computed) {
    StatisticsSkipped = {};
    for (int a = 1; a <= used; ++a)
      for (int c = 1; c <= CurveCountOf(a); ++c) {
        ResetCurveStatistics(AreaCurves[a][c]);
        ZeroEmpty(AreaCurves[a][c]);
      }
  }
  OnlineWaitFlags[kWaitCursorStatistics].store(true);
  AreaStatisticsHook spectrum;
  {
    std::lock_guard lock(g_hookMutex);
    spectrum = g_spectrumStatistics;
  }
  // The time areas' curves are computed together, on every core.
  std::vector<RangeJob> jobs;
  for (int a = 1; a <= used; ++a) {
    const TGraphArea& g = GraphAreas[a];
    if (IsXYKind(g)) XYAreaStatistics(a);
    else if (IsFFTKind(g)) {
      if (spectrum) spectrum(a);
    } else if (IsFilterKind(g)) FilterAreaStatistics(a);
    else TimeAreaStatisticsInto(a, jobs);
  }
  RunRangeJobs(jobs);
  OnlineWaitFlags[kWaitCursorStatistics].store(false);
  // The sums become moments whenever this pass computed them: also while a
  // recording plays (monitoring off), else the grid would show raw sums.
  if (computed)
    for (int a = 1; a <= used; ++a)
      for (int c = 1; c <= CurveCountOf(a); ++c) FinishStatistics(AreaCurves[a][c]);
}

// ---- The grid table ----

bool WaitForOnlineRefresh() {
  for (int i = 0; OnlineRefreshBusy.load(); ++i) {
    if (i >= 67) return false;  // about 1 s
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  return true;
}

namespace {

// A figure as the record holds it (double): never through a 32-bit float.
std::string Value(const TAreaCurve& k, double v) { return FormatFigure(static_cast<int8_t>(k.Decimals), v, 1e12); }

std::string Percent(const TAreaCurve& k, double part) {
  return Value(k, 100.0 * part / k.StatCount) + "%";
}

void EmptyColumns(GridRow& row, int from, int to) {
  for (int c = std::max(from, 0); c <= std::min(to, kGridColumns - 1); ++c) row[c].clear();
}

bool HasSamples(const TAreaCurve& k) REQUIRES(WorkspaceMutex) {
  if (k.CurveClass != kClassText) return LoadedCount(k.SignalIndex) > 0;
  const int si = k.SignalIndex;
  return IsValidSignalIndex(si) && DisplaySignals[si].Count > 0 && static_cast<std::size_t>(si) < Texts.size() &&
         !Texts[static_cast<std::size_t>(si)].empty();
}

std::string SignalCaption(const TAreaCurve& k) {
  const std::string name = Trim(k.Name.str()), second = Trim(k.Note.str());
  std::string text = Format("[%d:%d]", k.Port, k.Channel);
  if (!name.empty() && !second.empty()) return text + k.Name.str() + " " + k.Note.str();
  if (!name.empty()) return text + k.Name.str();
  return text + k.Note.str();
}

// Whether a curve's samples are classed against its limits: only when its
// alarm checking is on (bit 0 of its alarm mode) or its area shows limits
// the user set, and at least one limit is set. Limits that were never set
// all read 0: classing against them would call every value from 0 up an
// alarm and 0 itself both ">=HH" and "<=LL".
bool ClassedAgainstLimits(const TGraphArea& g, const TAreaCurve& k) {
  const bool checked = (StrToIntSafe(k.Alarm.str()) & 1) != 0 || g.LimitsShown;
  const float hh = k.HH, hi = k.HI, lo = k.LO, ll = k.LL;  // packed fields: copied
  return checked && (hh != 0 || hi != 0 || lo != 0 || ll != 0);
}

// The value and index cells of a cursor: empty where no sample was found
// (the first curve of an X-Y area stands for the X value itself).
bool FoundAtCursor(const TGraphArea& g, const TAreaCurve& k, int s, int cursor) {
  const int32_t i = k.CursorIndex[cursor];  // a packed field: copied
  return i >= 0 || (IsXYKind(g) && s == 1);
}

std::string IndexText(const TAreaCurve& k, int cursor) {
  const int32_t i = k.CursorIndex[cursor];
  return i >= 0 ? std::to_string(i) : std::string();
}

void StatisticsColumns(GridRow& row, const TGraphArea& g, const TAreaCurve& k, bool skipped) {
  row[28] = IndexText(k, 1);
  row[29] = IndexText(k, 2);
  if (skipped) {
    // The span was too long to compute: not "no samples", which a 0 says.
    row[12] = CurrentLangStr().Label[kNotComputedText];
    EmptyColumns(row, 8, 11);
    EmptyColumns(row, 13, 27);
    return;
  }
  row[12] = std::to_string(k.StatCount);
  if (k.StatCount <= 0) {
    // Nothing counted: no figures, rather than the starting values of the
    // search for the extremes read as if they were values.
    EmptyColumns(row, 8, 11);
    EmptyColumns(row, 13, 27);
    return;
  }
  row[8] = Value(k, k.StatMax);
  row[9] = Value(k, k.StatMin);
  row[10] = Value(k, k.StatMax - k.StatMin);
  row[11] = Value(k, k.StatSum);
  row[13] = Value(k, k.StatMean);
  row[14] = Value(k, k.StatVariance);
  row[15] = Value(k, k.StatStdDev);
  row[16] = Value(k, k.StatSkewness);
  row[17] = Value(k, k.StatKurtosis);
  row[18] = Value(k, k.StatQ1);
  row[19] = Value(k, k.StatMedian);
  row[20] = Value(k, k.StatQ3);
  if (ClassedAgainstLimits(g, k)) {
    const double classes = static_cast<double>(k.CountAboveHH) + k.CountHHHI + k.CountLOLL + k.CountBelowLL;
    row[21] = Percent(k, k.CountAboveHH);
    row[22] = Percent(k, k.CountHHHI);
    row[23] = Percent(k, std::max(0.0, k.StatCount - classes));
    row[24] = Percent(k, k.CountLOLL);
    row[25] = Percent(k, k.CountBelowLL);
    row[26] = Percent(k, static_cast<double>(k.CountLOLL) + k.CountHHHI);
    row[27] = Percent(k, static_cast<double>(k.CountBelowLL) + k.CountAboveHH);
  } else {
    EmptyColumns(row, 21, 27);
  }
}

}  // namespace

void RefreshStatisticsGrid() {
  if (ShuttingDown.load() || !WaitForOnlineRefresh()) return;
  StatisticsGridTable& grid = StatisticsGrid;
  grid.filling = true;
  AreasInUse = UsedAreaCount();
  RecountAreaCurves();
  // The values at the cursors are read on windows of the present view.
  FollowViewInAreaWindows();
  if (grid.rows.size() < 2) grid.rows.resize(2);
  const int used = std::clamp<int>(AreasInUse, 0, kMaxAreas);
  if (used == 0) {
    grid.rows.resize(2);
    grid.rows[1] = {};
  }
  const bool S = StatisticsEnabled(DynamicStatOn);
  const bool V = StatisticsEnabled(DynamicGridRefreshOn);
  std::size_t r = 0;
  for (int q = 1; q <= used; ++q) {
    for (int s = 1; s <= CurveCountOf(q); ++s) {
      const TAreaCurve& k = AreaCurves[q][s];
      const bool text = k.CurveClass == kClassText;
      // The values at the cursor columns themselves: Y1 and p1 are the
      // sample a reading at x1 shows, and its index.
      if (text) {
        Cursor1Texts[q][s] = CurveTextAtCursor(q, s, 1, CursorPlotX1).substr(0, kTextLength);
        Cursor2Texts[q][s] = CurveTextAtCursor(q, s, 2, CursorPlotX2).substr(0, kTextLength);
      } else {
        Cursor1Values[q][s] = CurveValueAtCursor(q, s, CursorPlotX1, 1);
        Cursor2Values[q][s] = CurveValueAtCursor(q, s, CursorPlotX2, 2);
      }
      ++r;
      if (GridRebuild) grid.rows.resize(r + 1);
      else if (grid.rows.size() < r + 1) grid.rows.resize(r + 1);
      GridRow& row = grid.rows[r];
      if (GridRebuild) {
        // A rebuilt row may have shown another curve: none of its cells stay.
        row = GridRow{};
        row[0] = std::to_string(r);
        row[1] = SignalCaption(k);
        row[30] = k.Unit.str();
      }
      if (r <= static_cast<std::size_t>(kMaxGridRowCurves))
        GridRowCurve[r] = {static_cast<int16_t>(q), static_cast<int16_t>(s)};
      // A curve without samples (its signal is not in the open recording)
      // has no values: its row says nothing rather than zeros.
      if (!HasSamples(k)) {
        EmptyColumns(row, 2, kGridColumns - 2);
        continue;
      }
      if (!V) {
        if (grid.lastValues) EmptyColumns(row, 2, kGridColumns - 2);
        continue;
      }
      row[2] = AreaX1Text[q];
      row[3] = AreaX2Text[q];
      row[4] = AreaSpanText[q];
      if (text) {
        row[5] = Trim(Cursor1Texts[q][s]);
        row[6] = Trim(Cursor2Texts[q][s]);
        if (!S && grid.lastStatistics) EmptyColumns(row, 7, kGridColumns - 2);
      } else {
        const float y1 = Cursor1Values[q][s], y2 = Cursor2Values[q][s];
        const bool at1 = FoundAtCursor(GraphAreas[q], k, s, 1), at2 = FoundAtCursor(GraphAreas[q], k, s, 2);
        row[5] = at1 ? Value(k, y1) : std::string();
        row[6] = at2 ? Value(k, y2) : std::string();
        row[7] = at1 && at2 ? Value(k, static_cast<double>(y2) - y1) : std::string();
        if (S) StatisticsColumns(row, GraphAreas[q], k, StatisticsSkipped[q][s]);
        else if (grid.lastStatistics) EmptyColumns(row, 8, kGridColumns - 2);
      }
    }
  }
  GridRebuild = false;
  grid.lastStatistics = S;
  grid.lastValues = V;
  GridFollowers followers;
  {
    std::lock_guard lock(g_hookMutex);
    followers = g_followers;
  }
  const int rows = static_cast<int>(grid.rows.size());
  if (followers.updateCrownBars) followers.updateCrownBars(rows);
  if (followers.updateFlatnessBars) followers.updateFlatnessBars(rows);
  UpdateSPCForm();
  grid.filling = false;
  AnnounceChange(kStatisticsGridChanged);
}

bool GridBehindCursors() {
  return StatisticsGrid.lastStatistics != StatisticsEnabled(DynamicStatOn) ||
         StatisticsGrid.lastValues != StatisticsEnabled(DynamicGridRefreshOn);
}

void FollowCursorsInGrid() {
  if (!GridBehindCursors()) return;
  if (CursorsOn) CursorStatistics();
  RefreshStatisticsGrid();
}

// ---- The SPC form ----

void SetSpcForm(SpcFormView* form) { g_spcForm = form; }

void UpdateSPCForm() {
  SpcFormView* form = g_spcForm;
  if (!CursorsOn || !form || !form->Showing() || !(Cursor1Grabbed || Cursor2Grabbed)) return;
  const TAreaCurve* k = FindAreaCurve(CurrentArea, 1);
  if (!k) return;
  const int32_t i1 = k->CursorIndex[1], i2 = k->CursorIndex[2];
  // A cursor before the curve's first sample stands for its start.
  const int32_t first = std::max(std::min(i1, i2), 0), last = std::max(i1, i2);
  form->SetSignalIndex(k->SignalIndex);
  form->SetSampleRange(first, last);
  if (form->MeanAsTarget()) {
    // The average, maximum and minimum of the samples between the cursors
    // now, whether or not the grid's statistics follow the drag.
    const std::size_t si = static_cast<std::size_t>(k->SignalIndex);
    const std::span<const float> all =
        k->SignalIndex >= 0 && si < Samples.size() ? std::span<const float>(Samples[si]) : std::span<const float>();
    const int64_t f = std::max<int64_t>(first, 0);
    const int64_t l = std::min<int64_t>(last, static_cast<int64_t>(all.size()) - 1);
    if (f <= l) {
      double sum = 0, max = all[f], min = all[f];
      for (int64_t i = f; i <= l; ++i) {
        sum += all[i];
        max = std::max<double>(max, all[i]);
        min = std::min<double>(min, all[i]);
      }
      const double m = sum / static_cast<double>(l - f + 1);
      const double t = StrToFloatSafe(form->TargetText());
      if (std::fabs(m - t) > std::fabs(0.1 * m))
        form->SetLimitTexts(Format("%.3f", m), Format("%.3f", m + (max - m) * 1.5),
                            Format("%.3f", m - (m - min) * 1.5));
    }
  }
  const std::string name = k->Name.str(), unit = k->Unit.str();
  form->SetTitle(Trim(unit).empty() ? name : name + "[" + unit + "]");
  form->SPCCalc();
  form->Draw();
}

}  // namespace zym
