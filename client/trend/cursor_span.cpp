#include "client/trend/cursor_span.h"

#include <algorithm>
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

}  // namespace

TDateTime AreaTimeAt(const TGraphArea& g, int x) {
  const int pw = PlotWidth == 1 ? 2 : PlotWidth;
  return InterpolateLinear(x, 1, pw, g.OwnStart, g.OwnEnd);
}

SampleRun StampedRun(std::span<const TDateTime> stamps, TDateTime from, TDateTime to) {
  if (!(from < to)) return {};
  const auto begin = stamps.begin();
  const int64_t first = std::lower_bound(begin, stamps.end(), from) - begin;
  const int64_t end = std::lower_bound(begin, stamps.end(), to) - begin;
  return {first, end - 1};
}

int32_t StampedIndexAt(std::span<const TDateTime> stamps, TDateTime t) {
  const int64_t n = static_cast<int64_t>(stamps.size());
  if (n < 2) return -1;
  const int64_t j = (std::upper_bound(stamps.begin(), stamps.end(), t) - stamps.begin()) - 1;
  if (j < 0 || j + 1 >= n || j > INT32_MAX) return -1;
  return static_cast<int32_t>(j);
}

EvenClockView AreaEvenClockView(int a, int c) {
  if (a < 1 || a > kMaxAreas) return {};
  const TGraphArea& g = GraphAreas[a];
  const int pw = PlotWidth;
  // An empty window spans a plot of the time base.
  double span = (g.OwnEnd - g.OwnStart) * kMsPerDay;
  if (!(span >= 1e-5)) span = pw * TimeBase;
  const int32_t first = SampleIndexAtTime(a, c, g.OwnStart), last = SampleIndexAtTime(a, c, g.OwnEnd);
  return {first, first == last ? span : span / (pw - 1 != 0 ? pw - 1 : 1)};
}

SampleRun EquidistantRun(const EvenClockView& v, double period, int64_t count, int xlo, int xhi) {
  if (!(period > 0) || count < 2) return {};
  const int64_t fv = v.firstVisible;
  const double lo = xlo * v.msPerPixel, hi = xhi * v.msPerPixel;
  // Sample i - 1 for i in 1..count - 1; both ends of its step move right with i.
  const int64_t f = FirstHolding(1, count - 1, [&](int64_t i) { return lo < (i - fv) * period; });
  const int64_t l = FirstHolding(1, count - 1, [&](int64_t i) { return !((i - 1 - fv) * period < hi); }) - 1;
  if (f > l) return {};
  return {f - 1, l - 1};
}

int32_t EquidistantIndexAt(const EvenClockView& v, double period, int64_t count, int x) {
  if (!(period > 0) || count < 2) return -1;
  const int64_t fv = v.firstVisible;
  const double at = x * v.msPerPixel;
  const int64_t i = FirstHolding(1, count - 1, [&](int64_t j) { return at < (j - fv) * period; });
  if (i > count - 1 || i - 1 > INT32_MAX) return -1;
  return static_cast<int32_t>(i - 1);
}

SampleRun CursorSampleRun(int a, int c, int64_t count, int x1, int x2) {
  if (a < 1 || a > kMaxAreas || c < 1 || c > kCurvesPerArea || count < 1) return {};
  const TAreaCurve& k = AreaCurves[a][c];
  const int si = k.SignalIndex;
  if (!IsValidSignalIndex(si) || !(k.Period > 0)) return {};
  if (!TimeStampedMode)
    return EquidistantRun(AreaEvenClockView(a, c), k.Period, count, std::min(x1, x2), std::max(x1, x2));
  const std::vector<TDateTime>* st = CurveStamps(k);
  if (!st) return {};
  const std::span<const TDateTime> stamps(st->data(), std::min<std::size_t>(st->size(), static_cast<std::size_t>(count)));
  const TGraphArea& g = GraphAreas[a];
  const TDateTime t1 = AreaTimeAt(g, x1), t2 = AreaTimeAt(g, x2);
  // The sample before the earlier cursor still reaches it within one period.
  return StampedRun(stamps, std::min(t1, t2) - k.Period / kMsPerDay, std::max(t1, t2));
}

}  // namespace zym
