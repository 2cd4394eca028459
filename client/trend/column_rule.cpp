#include "client/trend/column_rule.h"

#include <algorithm>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zym {

namespace {
constexpr int kFirstClamp = 100000;
constexpr int kEquidistantClamp = 10000;

// Smallest and largest value of v[0, n), NaN left out; false when all are NaN.
// minps/maxps keep their second operand when the first is NaN.
bool MinMaxSkippingNaN(const float* v, std::size_t n, float& mn, float& mx) {
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  std::size_t i = 0;
#if defined(__SSE2__)
  if (n >= 8) {
    __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
    for (; i + 4 <= n; i += 4) {
      const __m128 x = _mm_loadu_ps(v + i);
      vlo = _mm_min_ps(x, vlo);
      vhi = _mm_max_ps(x, vhi);
    }
    alignas(16) float a[4], b[4];
    _mm_store_ps(a, vlo);
    _mm_store_ps(b, vhi);
    for (int k = 0; k < 4; ++k) {
      lo = std::min(lo, a[k]);
      hi = std::max(hi, b[k]);
    }
  }
#endif
  for (; i < n; ++i) {
    const float x = v[i];
    if (x < lo) lo = x;
    if (x > hi) hi = x;
  }
  mn = lo;
  mx = hi;
  return lo <= hi;
}

// First index of v[0, n) whose value lies in [lo, hi] (NaN never does) and
// maps onto `row`; n when none.
std::size_t FirstRowHit(const float* v, std::size_t n, float lo, float hi, const YMapping& m, int row) {
  std::size_t i = 0;
#if defined(__SSE2__)
  const __m128 vlo = _mm_set1_ps(lo), vhi = _mm_set1_ps(hi);
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(v + i);
    const int mask = _mm_movemask_ps(_mm_and_ps(_mm_cmpge_ps(x, vlo), _mm_cmple_ps(x, vhi)));
    if (!mask) continue;
    for (int k = 0; k < 4; ++k)
      if ((mask >> k & 1) && m.Y(v[i + k]) == row) return i + k;
  }
#endif
  for (; i < n; ++i)
    if (v[i] >= lo && v[i] <= hi && m.Y(v[i]) == row) return i;
  return n;
}

float FloatBelow(double x) {
  if (!(x > -std::numeric_limits<float>::max())) return -std::numeric_limits<float>::infinity();
  return std::nextafter(static_cast<float>(x), -std::numeric_limits<float>::infinity());
}
float FloatAbove(double x) {
  if (!(x < std::numeric_limits<float>::max())) return std::numeric_limits<float>::infinity();
  return std::nextafter(static_cast<float>(x), std::numeric_limits<float>::infinity());
}

}  // namespace

void AnalogColumnRule::StartColumn(int x, int /*y*/, int clamp, bool /*includeFirst*/) {
  colX_ = x;
  min_ = clamp;
  max_ = -clamp;
  drawn_ = false;
}

void AnalogColumnRule::Extend(int y) {
  if (!(y < min_ || y > max_)) return;
  if (!drawn_) {
    lo_ = hi_ = y;
    drawn_ = true;
  } else {
    lo_ = std::min(lo_, y);
    hi_ = std::max(hi_, y);
  }
  end_ = y;
  min_ = std::min(min_, y);
  max_ = std::max(max_, y);
}

// The widening samples p0 -> e1 -> ... -> ek cover every row between their
// extremes and the start, leaving out ek unless the path passed it before.
// p0 -> (the extreme opposite ek) -> ek covers the same rows with the same end.
void AnalogColumnRule::Flush() {
  if (!drawn_) return;
  const int other = end_ == hi_ ? lo_ : hi_;
  if (other != end_) Emit(PathOpKind::LineTo, colX_, other);
  Emit(PathOpKind::LineTo, colX_, end_);
  drawn_ = false;
}

void AnalogColumnRule::Add(int x, int y, bool lastIndex) {
  if (!started_) {
    started_ = true;
    Emit(PathOpKind::MoveTo, x, y);
    StartColumn(x, y, kFirstClamp, true);
    Extend(y);
  } else if (lastIndex && mode_ == ColumnMode::Equidistant) {
    Flush();
    Emit(PathOpKind::LineTo, x, y);
    if (x == prevX_) {
      Extend(y);
      Flush();
    } else {
      Emit(PathOpKind::LineTo, prevX_, prevY_);
      Emit(PathOpKind::LineTo, x, y);
      StartColumn(x, y, kEquidistantClamp, false);
    }
  } else if (x == prevX_) {
    Extend(y);
  } else {
    Flush();
    if (mode_ == ColumnMode::Equidistant) {
      Emit(PathOpKind::LineTo, prevX_, prevY_);
      Emit(PathOpKind::LineTo, x, y);
      StartColumn(x, y, kEquidistantClamp, false);
    } else {
      Emit(PathOpKind::LineTo, x, y);
      StartColumn(x, y, kFirstClamp, false);
    }
  }
  prevX_ = x;
  prevY_ = y;
  if (points_) Emit(PathOpKind::Point, x, y);
}

bool AnalogColumnRule::AddColumn(int x, std::span<const float> v, const YMapping& m, bool lastIndex) {
  std::size_t n = v.size();
  // The last index keeps its own order of lines: it goes through Add.
  float lastV = std::numeric_limits<float>::quiet_NaN();
  if (lastIndex && n > 0) {
    lastV = v[n - 1];
    --n;
  }
  std::size_t first = 0;
  while (first < n && std::isnan(v[first])) ++first;
  bool any = false;
  if (points_ || (started_ && x == prevX_)) {
    // Points are drawn per sample; a column continuing the previous one
    // (not made by the time mapping) takes the plain path too.
    for (std::size_t i = first; i < n; ++i) {
      if (std::isnan(v[i])) continue;
      Add(x, m.Y(v[i]), false);
      lastValue_ = v[i];
      any = true;
    }
  } else if (first < n) {
    any = true;
    const int y1 = m.Y(v[first]);
    std::size_t from = first;  // the samples that take part in the extent
    if (!started_) {
      started_ = true;
      Emit(PathOpKind::MoveTo, x, y1);
      StartColumn(x, y1, kFirstClamp, true);
    } else {
      Flush();
      if (mode_ == ColumnMode::Equidistant) {
        Emit(PathOpKind::LineTo, prevX_, prevY_);
        Emit(PathOpKind::LineTo, x, y1);
        StartColumn(x, y1, kEquidistantClamp, false);
      } else {
        Emit(PathOpKind::LineTo, x, y1);
        StartColumn(x, y1, kFirstClamp, false);
      }
      from = first + 1;
    }
    // The extremes of the values give the extremes of the rows (the mapping
    // is monotonic); the first sample reaching each row extreme decides which
    // of them the pen ends on.
    float vmin = 0, vmax = 0;
    std::size_t last = n - 1;
    while (std::isnan(v[last])) --last;  // stops at `first` at the latest
    if (from < n && MinMaxSkippingNaN(v.data() + from, n - from, vmin, vmax)) {
      const int ya = m.Y(vmin), yb = m.Y(vmax);
      const int ymin = std::min(ya, yb), ymax = std::max(ya, yb);
      const int clamp = min_;  // the column's start clamp (min_ = clamp before any sample widened it)
      const bool wantMin = ymin < clamp, wantMax = ymax > -clamp;
      // Values that cannot map onto a row extreme are passed over without
      // computing their row; the bounds keep 0.25 pixel of margin.
      const bool inner = ymin > -kPixelLimit + 2 && ymax < kPixelLimit - 2 && std::isfinite(m.scale) && m.scale != 0;
      const float inf = std::numeric_limits<float>::infinity();
      float minLo = -inf, minHi = inf, maxLo = -inf, maxHi = inf;
      if (inner) {
        const double a = m.ValueAtUnrounded(ymin + m.shift + 0.75);
        const double b = m.ValueAtUnrounded(ymax + m.shift - 0.75);
        if (m.scale > 0) {
          minLo = FloatBelow(a);  // rows fall as values rise
          maxHi = FloatAbove(b);
        } else {
          minHi = FloatAbove(a);
          maxLo = FloatBelow(b);
        }
      }
      const float* base = v.data() + from;
      const std::size_t count = n - from;
      const std::size_t iMin = wantMin ? FirstRowHit(base, count, minLo, minHi, m, ymin) : count;
      const std::size_t iMax = wantMax ? FirstRowHit(base, count, maxLo, maxHi, m, ymax) : count;
      // Rows beyond the start clamp never widen that side: the first sample
      // of the extent then stands for the extreme on it.
      std::size_t firstExt = from;
      while (std::isnan(v[firstExt])) ++firstExt;
      const int yFirst = m.Y(v[firstExt]);
      drawn_ = true;
      lo_ = wantMin ? ymin : yFirst;
      hi_ = wantMax ? ymax : yFirst;
      const bool endsOnMin = wantMin && (!wantMax || iMin > iMax || (iMin == iMax));
      end_ = endsOnMin ? ymin : ymax;
      min_ = std::min(min_, ymin);
      max_ = std::max(max_, ymax);
    }
    prevX_ = x;
    prevY_ = m.Y(v[last]);
    lastValue_ = v[last];
  }
  if (lastIndex && !v.empty() && !std::isnan(lastV)) {
    Add(x, m.Y(lastV), true);
    lastValue_ = lastV;
    any = true;
  }
  return any;
}

void AnalogColumnRule::Finish() { Flush(); }

}  // namespace zym
