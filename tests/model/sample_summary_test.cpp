// The block extremes long curves are drawn by, and the extremes of a range
// taken through them: the smallest and largest value that is a number, a NaN
// never counts, infinities do.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <vector>

#include "client/model/sample_summary.h"

namespace zym {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// The extremes of v[from, to) as the definition reads; false when no value
// there is a number.
bool Extremes(const std::vector<float>& v, std::size_t from, std::size_t to, float& lo, float& hi) {
  bool any = false;
  for (std::size_t i = from; i < to; ++i) {
    if (std::isnan(v[i])) continue;
    if (!any || v[i] < lo) lo = v[i];
    if (!any || v[i] > hi) hi = v[i];
    any = true;
  }
  return any;
}

// A noisy wave with NaN runs, a lone spike up and one down, and infinities
// where `infinities` says.
std::vector<float> Wave(std::size_t n, bool infinities) {
  std::vector<float> v(n);
  uint32_t x = 7;
  for (std::size_t i = 0; i < n; ++i) {
    x = x * 1664525u + 1013904223u;
    v[i] = std::sin(static_cast<float>(i) / 9.0f) * 50.0f + static_cast<float>(x >> 16) / 65536.0f;
  }
  for (std::size_t i = 3; i < n; i += 41) v[i] = kNaN;
  for (std::size_t i = 20; i < n && i < 60; ++i) v[i] = kNaN;
  if (n > 77) v[77] = 1000.0f;
  if (n > 200) v[200] = -1000.0f;
  if (infinities && n > 150) {
    v[150] = kInf;
    v[n - 1] = -kInf;
  }
  return v;
}

TEST(SampleSummary, BlockExtremesAndRangesAtEveryLength) {
  constexpr std::size_t B = SampleSummary::kBlock;
  for (std::size_t n : {std::size_t{1}, std::size_t{15}, std::size_t{16}, std::size_t{17}, B - 1, B, B + 1,
                        std::size_t{300}, std::size_t{1000}, 40 * B + 3}) {
    for (bool infinities : {false, true}) {
      SCOPED_TRACE(::testing::Message() << n << " samples" << (infinities ? ", infinities" : ""));
      const std::vector<float> v = Wave(n, infinities);
      const SampleSummary s = SampleSummary::Of(v);
      ASSERT_EQ(s.size, n);
      ASSERT_EQ(s.lo.size(), (n + B - 1) / B);
      for (std::size_t b = 0; b < s.lo.size(); ++b) {
        float lo = 0, hi = 0;
        if (Extremes(v, b * B, std::min(n, (b + 1) * B), lo, hi)) {
          EXPECT_EQ(s.lo[b], lo) << "block " << b;
          EXPECT_EQ(s.hi[b], hi) << "block " << b;
        } else {
          EXPECT_GT(s.lo[b], s.hi[b]) << "block " << b << " holds no number";
        }
      }
      // Built piece by piece as a stream writes it, the same.
      SampleSummary pieces;
      for (std::size_t k = 1; k <= 7; ++k) pieces.Extend(std::span<const float>(v.data(), n * k / 7), k == 7);
      EXPECT_EQ(pieces.size, s.size);
      EXPECT_EQ(pieces.lo, s.lo);
      EXPECT_EQ(pieces.hi, s.hi);
      // Ranges that start and end inside blocks and on their edges.
      for (std::size_t from : {std::size_t{0}, std::size_t{5}, B - 1, B, B + 7}) {
        for (std::size_t to : {from + 1, from + 17, from + B, from + 3 * B + 9, n}) {
          if (from >= n || to <= from || to > n) continue;
          float lo = 0, hi = 0, mn = 0, mx = 0;
          const bool any = Extremes(v, from, to, lo, hi);
          EXPECT_EQ(MinMaxOf(v, from, to, s, mn, mx), any) << from << " to " << to;
          if (!any) continue;
          EXPECT_EQ(mn, lo) << from << " to " << to;
          EXPECT_EQ(mx, hi) << from << " to " << to;
        }
      }
    }
  }
}

// Every short length (the wide steps, the four-at-a-time steps and the
// single samples at the end), with the smallest and the largest value and a
// NaN put at every place in turn, on top of extremes already found.
TEST(SampleSummary, ExtremesOfEveryShortLengthWhereverTheyStand) {
  for (std::size_t n = 0; n <= 40; ++n) {
    for (std::size_t at = 0; at < std::max<std::size_t>(n, 1); ++at) {
      std::vector<float> v(n);
      for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<float>((i * 7) % 11) - 5.0f;
      std::vector<float> low = v, high = v, gap = v;
      if (n > 0) {
        low[at] = -99.0f;
        high[at] = 99.0f;
        gap[at] = kNaN;
      }
      for (const std::vector<float>* w : {&low, &high, &gap}) {
        SCOPED_TRACE(::testing::Message() << n << " samples, " << at);
        float wantLo = 0, wantHi = 0;
        const bool any = Extremes(*w, 0, n, wantLo, wantHi);
        float lo = kInf, hi = -kInf;
        TakeExtremes(w->data(), n, lo, hi);
        if (any) {
          EXPECT_EQ(lo, wantLo);
          EXPECT_EQ(hi, wantHi);
        } else {
          EXPECT_EQ(lo, kInf);
          EXPECT_EQ(hi, -kInf);
        }
        // Extremes found before stay where the samples do not pass them.
        float before = -50.0f, after = 50.0f;
        TakeExtremes(w->data(), n, before, after);
        EXPECT_EQ(before, any ? std::min(wantLo, -50.0f) : -50.0f);
        EXPECT_EQ(after, any ? std::max(wantHi, 50.0f) : 50.0f);
      }
    }
  }
}

}  // namespace
}  // namespace zym
