#include "client/trend/column_rule.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zym {

namespace {
constexpr int kFirstClamp = 100000;
constexpr int kEquidistantClamp = 10000;

// Smallest and largest value of v[0, n), NaN left out; false when all are NaN.
bool MinMaxSkippingNaN(const float* v, std::size_t n, float& mn, float& mx) {
  float lo = std::numeric_limits<float>::infinity(), hi = -lo;
  TakeExtremes(v, n, lo, hi);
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

// The samples of one column, read one by one.
class PlainColumn {
 public:
  explicit PlainColumn(std::span<const float> v) : v_(v) {}
  std::size_t size() const { return v_.size(); }
  float operator[](std::size_t k) const { return v_[k]; }
  std::size_t FirstNumber(std::size_t k, std::size_t n) const {
    while (k < n && std::isnan(v_[k])) ++k;
    return k;
  }
  // The last number before n; `floor` when there is none after it.
  std::size_t LastNumber(std::size_t n, std::size_t floor) const {
    std::size_t k = n - 1;
    while (k > floor && std::isnan(v_[k])) --k;
    return k;
  }
  bool MinMax(std::size_t k, std::size_t n, float& mn, float& mx) const {
    return MinMaxSkippingNaN(v_.data() + k, n - k, mn, mx);
  }
  std::size_t RowHit(std::size_t k, std::size_t n, float lo, float hi, const YMapping& m, int row, bool) const {
    return k + FirstRowHit(v_.data() + k, n - k, lo, hi, m, row);
  }
  const float* Data() const { return v_.data(); }
  std::size_t Base() const { return 0; }
  const SampleSummary* Summary() const { return nullptr; }

 private:
  std::span<const float> v_;
};

// The samples [from, to) of a summarised curve: whole blocks are answered by
// their extremes, only the loose ends and the one block that holds a sought
// row are read sample by sample.
class SummarisedColumn {
 public:
  static constexpr std::size_t B = SampleSummary::kBlock;
  SummarisedColumn(const float* all, std::size_t from, std::size_t to, const SampleSummary& s)
      : all_(all), base_(from), n_(to - from), s_(s) {}
  const float* Data() const { return all_; }
  std::size_t Base() const { return base_; }
  const SampleSummary* Summary() const { return &s_; }
  std::size_t size() const { return n_; }
  float operator[](std::size_t k) const { return all_[base_ + k]; }

  std::size_t FirstNumber(std::size_t k, std::size_t n) const {
    std::size_t p = base_ + k;
    const std::size_t end = base_ + n;
    const std::size_t head = std::min(end, RoundUp(p));
    for (; p < head; ++p)
      if (!std::isnan(all_[p])) return p - base_;
    for (; p + B <= end; p += B)
      if (!s_.Empty(p / B)) break;
    for (; p < end; ++p)
      if (!std::isnan(all_[p])) return p - base_;
    return n;
  }
  std::size_t LastNumber(std::size_t n, std::size_t floor) const {
    std::size_t p = base_ + n;  // one past the candidate
    const std::size_t low = base_ + floor + 1;
    const std::size_t tail = std::max(low, p / B * B);
    for (; p > tail; --p)
      if (!std::isnan(all_[p - 1])) return p - 1 - base_;
    for (; p >= low + B; p -= B)
      if (!s_.Empty(p / B - 1)) break;
    for (; p > low; --p)
      if (!std::isnan(all_[p - 1])) return p - 1 - base_;
    return floor;
  }
  bool MinMax(std::size_t k, std::size_t n, float& mn, float& mx) const {
    const float inf = std::numeric_limits<float>::infinity();
    float lo = inf, hi = -inf, a = 0, b = 0;
    const std::size_t start = base_ + k;
    const std::size_t end = base_ + n;
    const std::size_t head = std::min(end, RoundUp(start));
    std::size_t p = head;
    for (; p + B <= end; p += B) {
      const std::size_t blk = p / B;
      if (s_.Empty(blk)) continue;
      lo = std::min(lo, s_.lo[blk]);
      hi = std::max(hi, s_.hi[blk]);
    }
    // The loose samples at either end are part of a block: where that
    // block's extremes lie within those found, theirs do too.
    const auto within = [&](std::size_t blk) { return lo <= hi && (s_.Empty(blk) || (s_.lo[blk] >= lo && s_.hi[blk] <= hi)); };
    if (head > start && !within(start / B) && MinMaxSkippingNaN(all_ + start, head - start, a, b)) {
      lo = std::min(lo, a);
      hi = std::max(hi, b);
    }
    if (end > p && !within(p / B) && MinMaxSkippingNaN(all_ + p, end - p, a, b)) {
      lo = std::min(lo, a);
      hi = std::max(hi, b);
    }
    mn = lo;
    mx = hi;
    return lo <= hi;
  }
  // `row` is the smallest (minRow) or largest row of the samples from k on:
  // a block holds it exactly when its own smallest or largest row, that of
  // one of its extremes (the mapping is monotonic), is that row.
  std::size_t RowHit(std::size_t k, std::size_t n, float lo, float hi, const YMapping& m, int row, bool minRow) const {
    std::size_t p = base_ + k;
    const std::size_t end = base_ + n;
    const std::size_t head = std::min(end, RoundUp(p));
    if (head > p) {
      const std::size_t i = FirstRowHit(all_ + p, head - p, lo, hi, m, row);
      if (i < head - p) return p + i - base_;
    }
    p = head;
    for (; p + B <= end; p += B) {
      const std::size_t blk = p / B;
      // Outside the band no value of the block maps onto the row (NaN blocks too).
      if (!(s_.hi[blk] >= lo && s_.lo[blk] <= hi)) continue;
      const int ya = m.Y(s_.lo[blk]), yb = m.Y(s_.hi[blk]);
      if ((minRow ? std::min(ya, yb) : std::max(ya, yb)) != row) continue;
      const std::size_t i = FirstRowHit(all_ + p, B, lo, hi, m, row);
      if (i < B) return p + i - base_;
    }
    if (end > p) return p + FirstRowHit(all_ + p, end - p, lo, hi, m, row) - base_;
    return n;
  }

 private:
  static std::size_t RoundUp(std::size_t p) { return (p + B - 1) / B * B; }
  const float* all_;
  std::size_t base_, n_;
  const SampleSummary& s_;
};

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
  pending_.active = false;
  min_ = std::min(min_, y);
  max_ = std::max(max_, y);
}

// The widening samples p0 -> e1 -> ... -> ek cover every row between their
// extremes and the start, leaving out ek unless the path passed it before.
// p0 -> (the extreme opposite ek) -> ek covers the same rows with the same end.
void AnalogColumnRule::Flush() {
  pending_.active = false;  // what follows leaves from the end vertically (or resolved it first)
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
    if (pending_.active) ResolveEnd();  // the line to the last sample leaves from the end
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
  return AddColumnFrom(x, PlainColumn(v), m, lastIndex);
}

bool AnalogColumnRule::AddColumn(int x, std::span<const float> all, std::size_t from, std::size_t to,
                                 const SampleSummary& summary, const YMapping& m, bool lastIndex) {
  // Block extremes stand for their samples' rows only where the mapping is
  // monotonic over every value, infinities included.
  const bool monotonic = std::isfinite(m.min) && std::isfinite(m.scale) && m.scale != 0 && std::isfinite(m.h - m.e);
  if (!monotonic || summary.size != all.size() || to - from < 2 * SampleSummary::kBlock)
    return AddColumn(x, all.subspan(from, to - from), m, lastIndex);
  return AddColumnFrom(x, SummarisedColumn(all.data(), from, to, summary), m, lastIndex);
}

template <typename Source>
bool AnalogColumnRule::AddColumnFrom(int x, const Source& v, const YMapping& m, bool lastIndex) {
  std::size_t n = v.size();
  // The last index keeps its own order of lines: it goes through Add.
  float lastV = std::numeric_limits<float>::quiet_NaN();
  if (lastIndex && n > 0) {
    lastV = v[n - 1];
    --n;
  }
  const std::size_t first = v.FirstNumber(0, n);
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
    const std::size_t last = v.LastNumber(n, first);  // `first` at the latest
    if (from < n && v.MinMax(from, n, vmin, vmax)) {
      const int ya = m.Y(vmin), yb = m.Y(vmax);
      const int ymin = std::min(ya, yb), ymax = std::max(ya, yb);
      const int clamp = min_;  // the column's start clamp (min_ = clamp before any sample widened it)
      const bool wantMin = ymin < clamp, wantMax = ymax > -clamp;
      // Rows beyond the start clamp never widen that side: the first sample
      // of the extent then stands for the extreme on it.
      const std::size_t firstExt = v.FirstNumber(from, n);
      const int yFirst = m.Y(v[firstExt]);
      drawn_ = true;
      lo_ = wantMin ? ymin : yFirst;
      hi_ = wantMax ? ymax : yFirst;
      end_ = wantMin ? ymin : ymax;
      if (wantMin && wantMax && ymin != ymax) {
        pending_ = {true, v.Data(), v.Base(), from, n, v.Summary(), ymin, ymax, m};
        // Equidistant columns are joined by a vertical line from the end; a
        // time-stamped column's line leaves from it towards the next one.
        if (mode_ == ColumnMode::Stamped) ResolveEnd();
      }
      min_ = std::min(min_, ymin);
      max_ = std::max(max_, ymax);
    }
    prevX_ = x;
    prevY_ = m.Y(v[last]);
    lastValue_ = v[last];
  }
  if (lastIndex && v.size() > 0 && !std::isnan(lastV)) {
    Add(x, m.Y(lastV), true);
    lastValue_ = lastV;
    any = true;
  }
  return any;
}

// The pen ends on the extreme reached last (the minimum row on a tie).
void AnalogColumnRule::ResolveEnd() {
  const PendingEnd& p = pending_;
  const YMapping& m = p.m;
  // Values that cannot map onto a row extreme are passed over without
  // computing their row; the bounds keep 0.25 pixel of margin.
  const bool inner = p.ymin > -kPixelLimit + 2 && p.ymax < kPixelLimit - 2 && std::isfinite(m.scale) && m.scale != 0;
  const float inf = std::numeric_limits<float>::infinity();
  float minLo = -inf, minHi = inf, maxLo = -inf, maxHi = inf;
  if (inner) {
    const double a = m.ValueAtUnrounded(p.ymin + m.shift + 0.75);
    const double b = m.ValueAtUnrounded(p.ymax + m.shift - 0.75);
    if (m.scale > 0) {
      minLo = FloatBelow(a);  // rows fall as values rise
      maxHi = FloatAbove(b);
    } else {
      minHi = FloatAbove(a);
      maxLo = FloatBelow(b);
    }
  }
  std::size_t iMin = 0, iMax = 0;
  if (p.summary) {
    const SummarisedColumn v(p.all, p.base, p.base + p.n, *p.summary);
    iMin = v.RowHit(p.from, p.n, minLo, minHi, m, p.ymin, true);
    iMax = v.RowHit(p.from, p.n, maxLo, maxHi, m, p.ymax, false);
  } else {
    const PlainColumn v(std::span<const float>(p.all + p.base, p.n));
    iMin = v.RowHit(p.from, p.n, minLo, minHi, m, p.ymin, true);
    iMax = v.RowHit(p.from, p.n, maxLo, maxHi, m, p.ymax, false);
  }
  end_ = iMin >= iMax ? p.ymin : p.ymax;
  pending_.active = false;
}

void AnalogColumnRule::Finish() {
  if (pending_.active) ResolveEnd();
  Flush();
}

ColumnPath WalkEquidistantColumns(const ColumnWalk& w) {
  ColumnPath path;
  const std::span<const float> values = w.values;
  const int64_t length = static_cast<int64_t>(values.size());
  const auto xOf = [&](int64_t i) {
    return TruncPixel((static_cast<double>(i) - w.fv) * w.period / w.msPerPixel) + w.plotLeft;
  };
  AnalogColumnRule rule(ColumnMode::Equidistant, path.ops, false);
  const int64_t lo = std::max<int32_t>(w.fv, 0);
  const int64_t hi = std::min<int64_t>(w.lv, length - 1);
  // Many samples per column: their block extremes draw the same pixels.
  std::shared_ptr<const SampleSummary> summary;  // read until the rule finishes
  if (hi - lo >= static_cast<int64_t>(2 * SampleSummary::kBlock) * std::max(w.plotWidth, 1))
    summary = SummaryOf(w.table, w.signal, values);
  // With a summary a column reads its own samples only about its ends, a
  // block or so far apart from the next column's: cold memory each time.
  // The block about the boundary a few columns ahead is asked for now, so
  // that it has come into the cache by the time its column is walked.
  constexpr int64_t kColumnsAhead = 4;
  constexpr auto kBlock = static_cast<int64_t>(SampleSummary::kBlock);
  constexpr int64_t kLine = 64 / sizeof(float);
  int64_t i = lo;
  while (i <= hi) {
    const int x = xOf(i);
    const double col = x - w.plotLeft;
    int64_t j = w.fv + static_cast<int64_t>(std::ceil((col + 1) * w.msPerPixel / w.period));
    j = std::clamp<int64_t>(j, i + 1, hi + 1);
    while (j - 1 > i && xOf(j - 1) > x) --j;
    while (j <= hi && xOf(j) <= x) ++j;
    const auto from = static_cast<std::size_t>(i), to = static_cast<std::size_t>(j);
    if (summary) {
      const int64_t ahead = j + kColumnsAhead * (j - i);
      if (ahead <= hi) {
        const float* block = values.data() + ahead / kBlock * kBlock;
        for (int64_t k = 0; k < kBlock; k += kLine) __builtin_prefetch(block + k);
      }
    }
    if (summary ? rule.AddColumn(x, values, from, to, *summary, w.ym, j - 1 == w.lv)
                : rule.AddColumn(x, values.subspan(from, to - from), w.ym, j - 1 == w.lv))
      path.any = true;
    i = j;
  }
  rule.Finish();
  path.lastValue = rule.LastValue();
  return path;
}

}  // namespace zym
