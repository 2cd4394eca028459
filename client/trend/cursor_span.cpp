#include "client/trend/cursor_span.h"

#include <algorithm>
#include <array>
#include <bit>
#include <memory>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"

namespace zym {

namespace {

// The first i in [from, to] for which `holds` is true, `holds` being false
// up to some index and true from there; to + 1 when it never holds.
template <class Pred>
int64_t FirstHolding(int64_t from, int64_t to, Pred holds) {
  int64_t lo = from, hi = to + 1;
  while (lo < hi) {
    const int64_t mid = lo + (hi - lo) / 2;
    if (holds(mid)) hi = mid;
    else lo = mid + 1;
  }
  return lo;
}

// Where each stretch of the stamps over which they run forward begins (0
// first): a stamp below the one before it, or one that is no number, begins
// a new stretch. Each stretch is in order, so it can be searched.
using Stretches = std::shared_ptr<const std::vector<int64_t>>;

Stretches FindStretches(std::span<const TDateTime> s) {
  auto starts = std::make_shared<std::vector<int64_t>>(1, 0);
  const int64_t n = static_cast<int64_t>(s.size());
  for (int64_t i = 1; i < n; ++i)
    if (!(s[i - 1] <= s[i])) starts->push_back(i);
  return starts;
}

// A look over every stamp costs as much as the statistics of a long span:
// the stretches of the arrays met last are kept, known by where the array
// lies, its length and a few of its stamps (an array is changed by adding
// samples or by loading anew, either of which changes one of these).
struct StretchKey {
  const TDateTime* data = nullptr;
  std::size_t size = 0;
  std::array<uint64_t, 3> probes{};
  bool operator==(const StretchKey&) const = default;
};

StretchKey KeyOf(std::span<const TDateTime> s) {
  StretchKey k{s.data(), s.size(), {}};
  if (!s.empty()) {
    k.probes[0] = std::bit_cast<uint64_t>(s.front());
    k.probes[1] = std::bit_cast<uint64_t>(s[s.size() / 2]);
    k.probes[2] = std::bit_cast<uint64_t>(s.back());
  }
  return k;
}

Stretches StretchesOf(std::span<const TDateTime> s) {
  constexpr std::size_t kKept = 8;
  thread_local std::array<std::pair<StretchKey, Stretches>, kKept> kept{};
  thread_local std::size_t next = 0;
  if (s.size() < 2) return std::make_shared<const std::vector<int64_t>>(1, 0);
  const StretchKey key = KeyOf(s);
  for (const auto& [k, v] : kept)
    if (v && k == key) return v;
  Stretches found = FindStretches(s);
  kept[next] = {key, found};
  next = (next + 1) % kKept;
  return found;
}

// Calls f(first, last) for each stretch of the stamps, in index order.
template <class F>
void ForEachStretch(std::span<const TDateTime> s, F f) {
  if (s.empty()) return;
  const Stretches starts = StretchesOf(s);
  const int64_t n = static_cast<int64_t>(s.size());
  for (std::size_t k = 0; k < starts->size(); ++k) {
    const int64_t first = (*starts)[k];
    const int64_t last = k + 1 < starts->size() ? (*starts)[k + 1] - 1 : n - 1;
    f(first, last);
  }
}

}  // namespace

int64_t SampleRuns::size() const {
  int64_t n = 0;
  for (const SampleRun& r : runs) n += r.size();
  return n;
}

bool SampleRuns::holds(int64_t i) const {
  const auto it = std::upper_bound(runs.begin(), runs.end(), i,
                                   [](int64_t v, const SampleRun& r) { return v < r.first; });
  return it != runs.begin() && std::prev(it)->holds(i);
}

int64_t SampleRuns::at(int64_t n) const {
  if (n < 0) return -1;
  for (const SampleRun& r : runs) {
    if (n < r.size()) return r.first + n;
    n -= r.size();
  }
  return -1;
}

TDateTime AreaTimeAt(const TGraphArea& g, int x) {
  const int pw = PlotWidth == 1 ? 2 : PlotWidth;
  return InterpolateLinear(x, 1, pw, g.OwnStart, g.OwnEnd);
}

SampleRuns StampedRuns(std::span<const TDateTime> stamps, TDateTime from, TDateTime to) {
  SampleRuns out;
  if (!(from < to)) return out;
  ForEachStretch(stamps, [&](int64_t f, int64_t l) {
    const auto begin = stamps.begin() + f, end = stamps.begin() + l + 1;
    const int64_t first = std::lower_bound(begin, end, from) - stamps.begin();
    const int64_t last = (std::lower_bound(begin, end, to) - stamps.begin()) - 1;
    if (first <= last) out.runs.push_back({first, last});
  });
  return out;
}

int32_t StampedIndexAt(std::span<const TDateTime> stamps, TDateTime t) {
  int64_t best = -1;
  ForEachStretch(stamps, [&](int64_t f, int64_t l) {
    const int64_t j = (std::upper_bound(stamps.begin() + f, stamps.begin() + l + 1, t) - stamps.begin()) - 1;
    if (j < f || !(stamps[j] <= t)) return;
    // The later of equal stamps: the one recorded last.
    if (best < 0 || stamps[j] >= stamps[best]) best = j;
  });
  return best > INT32_MAX ? -1 : static_cast<int32_t>(best);
}

bool StampedSpan(std::span<const TDateTime> stamps, TDateTime& earliest, TDateTime& latest) {
  bool any = false;
  ForEachStretch(stamps, [&](int64_t f, int64_t l) {
    // A stamp that is no number stands alone in its stretch.
    if (!(stamps[f] == stamps[f])) return;
    earliest = any ? std::min(earliest, stamps[f]) : stamps[f];
    latest = any ? std::max(latest, stamps[l]) : stamps[l];
    any = true;
  });
  return any;
}

namespace {

// The time of sample j on an even clock, as the exports and the readers
// count it.
TDateTime EvenTime(TDateTime start, double period, int64_t j) {
  return start + static_cast<double>(j) * period / kMsPerDay;
}

// The clock's times and the cursors' are both worked out, each with its own
// rounding: within a microsecond of each other they are the same time.
constexpr double kSameTime = 1e-3 / kMsPerDay;

}  // namespace

SampleRun EquidistantRun(TDateTime start, double period, int64_t count, TDateTime from, TDateTime to) {
  // Cursors at one time still stand on the sample whose step holds it.
  if (!(period > 0) || count < 1 || !(from <= to)) return {};
  // The times rise with j: the first sample whose step ends after `from`,
  // the last that begins before `to`.
  const int64_t f =
      FirstHolding(0, count - 1, [&](int64_t j) { return EvenTime(start, period, j + 1) > from + kSameTime; });
  const int64_t l =
      FirstHolding(0, count - 1, [&](int64_t j) { return EvenTime(start, period, j) >= to - kSameTime; }) - 1;
  if (f > l) return {};
  return {f, l};
}

int32_t EquidistantIndexAt(TDateTime start, double period, int64_t count, TDateTime t) {
  if (!(period > 0) || count < 1 || !(t == t)) return -1;
  const int64_t j =
      FirstHolding(0, count - 1, [&](int64_t i) { return EvenTime(start, period, i) > t + kSameTime; }) - 1;
  if (j > INT32_MAX) return -1;
  return static_cast<int32_t>(j);
}

SampleRuns CursorSampleRuns(int a, int c, int64_t count, int x1, int x2) {
  if (a < 1 || a > kMaxAreas || c < 1 || c > kCurvesPerArea || count < 1) return {};
  const TAreaCurve& k = AreaCurves[a][c];
  const int si = k.SignalIndex;
  if (!IsValidSignalIndex(si) || !(k.Period > 0)) return {};
  const TGraphArea& g = GraphAreas[a];
  const TDateTime t1 = AreaTimeAt(g, x1), t2 = AreaTimeAt(g, x2);
  if (!TimeStampedMode) {
    const SampleRun run =
        EquidistantRun(DisplaySignals[si].StartTime, k.Period, count, std::min(t1, t2), std::max(t1, t2));
    SampleRuns out;
    if (!run.empty()) out.runs.push_back(run);
    return out;
  }
  const std::vector<TDateTime>* st = CurveStamps(k);
  if (!st) return {};
  const std::span<const TDateTime> stamps(st->data(), std::min<std::size_t>(st->size(), static_cast<std::size_t>(count)));
  // The sample before the earlier cursor still reaches it within one period.
  return StampedRuns(stamps, std::min(t1, t2) - k.Period / kMsPerDay, std::max(t1, t2));
}

}  // namespace zym
