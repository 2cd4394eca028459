#include "client/trend/quartiles.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zym {

namespace {

// A value's bits as a signed key whose order is the order of the numbers:
// a negative value keeps its sign bit and has the others flipped. Integer
// keys compare in one instruction and give every value, not-a-number ones
// included, a place in one total order.
inline int32_t ToKey(float v) {
  const int32_t b = std::bit_cast<int32_t>(v);
  return b ^ ((b >> 31) & 0x7FFFFFFF);
}
inline float FromKey(int32_t k) { return std::bit_cast<float>(k ^ ((k >> 31) & 0x7FFFFFFF)); }
inline int64_t ToKey(double v) {
  const int64_t b = std::bit_cast<int64_t>(v);
  return b ^ ((b >> 63) & 0x7FFFFFFFFFFFFFFF);
}
inline double FromKey(int64_t k) { return std::bit_cast<double>(k ^ ((k >> 63) & 0x7FFFFFFFFFFFFFFF)); }

// x[j] + g (x[j + 1] - x[j]) in double: no span of two 32-bit values
// overflows, and a fraction of 0 (or equal neighbours) takes x[j] alone, so
// an infinity at the place itself stays one.
double Between(double lower, double upper, double g) {
  if (g == 0 || lower == upper) return lower;
  return lower + g * (upper - lower);
}

// Quartile q (1..3) of n values: the index j of its lower order statistic
// and the fraction g towards the next.
struct Place {
  std::size_t j;
  double g;
  std::size_t ranks() const { return g > 0 ? 2 : 1; }
};
Place PlaceOf(std::size_t n, int q) {
  const std::size_t scaled = (n - 1) * static_cast<std::size_t>(q);
  return {scaled / 4, static_cast<double>(scaled % 4) / 4.0};
}

// The quartiles of keys by ordering them in place: the median's order
// statistic splits them, Q1 and Q3 are each found in their part, and an
// upper neighbour is the smallest key of the part above its place.
template <typename Key>
QuartileFigures OrderedQuartiles(std::vector<Key>& keys) {
  const std::size_t n = keys.size();
  if (n == 0) return {};
  Key* x = keys.data();
  const auto value = [](Key k) { return static_cast<double>(FromKey(k)); };
  const Place p1 = PlaceOf(n, 1), p2 = PlaceOf(n, 2), p3 = PlaceOf(n, 3);
  std::nth_element(x, x + p2.j, x + n);
  const Key m = x[p2.j];
  const auto smallest = [&](std::size_t from, std::size_t to) { return *std::min_element(x + from, x + to); };
  QuartileFigures f;
  f.median = Between(value(m), p2.g > 0 ? value(smallest(p2.j + 1, n)) : 0, p2.g);
  if (p1.j == p2.j) {
    f.q1 = Between(value(m), p1.g > 0 ? value(smallest(p2.j + 1, n)) : 0, p1.g);
  } else {
    std::nth_element(x, x + p1.j, x + p2.j);
    const Key upper = p1.j + 1 == p2.j ? m : smallest(p1.j + 1, p2.j);
    f.q1 = Between(value(x[p1.j]), p1.g > 0 ? value(upper) : 0, p1.g);
  }
  if (p3.j == p2.j) {
    f.q3 = Between(value(m), p3.g > 0 ? value(smallest(p2.j + 1, n)) : 0, p3.g);
  } else {
    std::nth_element(x + p2.j + 1, x + p3.j, x + n);
    f.q3 = Between(value(x[p3.j]), p3.g > 0 ? value(smallest(p3.j + 1, n)) : 0, p3.g);
  }
  return f;
}

QuartileFigures AllOrdered(std::span<const float> values, QuartileScratch& s) {
  s.keys.resize(values.size());
  for (std::size_t i = 0; i < values.size(); ++i) s.keys[i] = ToKey(values[i]);
  return OrderedQuartiles(s.keys);
}

// Below this many values ordering them all costs less than sampling.
constexpr std::size_t kSampledFrom = 16384;
constexpr std::size_t kSampleSize = 8192;
// Half the width of a bracket, in sample places: two and a half standard
// deviations (at most 45 places) of where a quartile's value falls in the
// sample. A bracket that misses (a few selections in a hundred) is counted
// once more four times as wide, and only if that misses too are all values
// ordered: the result never depends on the sample, only the work.
constexpr std::size_t kBracket = 112;

// One quartile's bracket [lo, hi] and what the pass finds about it. Where
// the sample shows an end of the bracket many times, the values hold many
// keys equal to it (a quantised or standing signal): those are counted, and
// only the keys strictly inside are kept. Elsewhere the keys at the ends are
// kept with those inside, which is less work a value.
struct Bracket {
  int32_t lo = 0, hi = 0;
  bool ties = false;
  std::size_t below = 0, atLo = 0, atHi = 0;  // atLo, atHi: with ties only; when lo = hi, atHi is atLo again
  std::size_t inside = 0;  // keys kept, at the start of the bracket's window
};

#if defined(__SSE2__)
// Writes the lanes of k that `mask` marks at `to` on, in order, and moves
// `to` past them. Without a branch for each lane (whose outcome a signal
// makes hard to foretell): every lane is written, and `to` moves only over
// those kept; so up to four places past the kept keys are written.
inline void KeepLanes(int mask, __m128i k, int32_t*& to) {
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), k);
  int32_t* o = to;
  o[0] = lanes[0];
  o += mask & 1;
  o[0] = lanes[1];
  o += (mask >> 1) & 1;
  o[0] = lanes[2];
  o += (mask >> 2) & 1;
  o[0] = lanes[3];
  o += (mask >> 3) & 1;
  to = o;
}
#endif

// Room a window needs past its kept keys for a piece: the piece and the
// places KeepLanes writes beyond.
constexpr std::size_t kWindowSlack = 4;

// A pass over every value of a piece for one bracket. One bracket a pass
// keeps its counts in registers (nothing in the loop calls out, which would
// put them in memory); the piece comes again from the cache.
template <bool kTies>
void CountBracket(std::span<const float> values, Bracket& b, int32_t* window) {
  std::size_t i = 0;
  const std::size_t n = values.size();
  int32_t* out = window + b.inside;
#if defined(__SSE2__)
  const __m128i low7f = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i lo = _mm_set1_epi32(b.lo), hi = _mm_set1_epi32(b.hi);
  // Lane counts stay far below 2^31: they are added up every 2^28 steps.
  constexpr std::size_t kRound = std::size_t{1} << 30;
  while (i + 4 <= n) {
    __m128i below = _mm_setzero_si128(), atLo = below, atHi = below;
    const std::size_t end = i + std::min((n - i) & ~std::size_t{3}, kRound);
    for (; i < end; i += 4) {
      const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i));
      const __m128i k = _mm_xor_si128(bits, _mm_and_si128(_mm_srai_epi32(bits, 31), low7f));
      const __m128i lt = _mm_cmplt_epi32(k, lo);
      below = _mm_sub_epi32(below, lt);
      int mask;
      if constexpr (kTies) {
        atLo = _mm_sub_epi32(atLo, _mm_cmpeq_epi32(k, lo));
        atHi = _mm_sub_epi32(atHi, _mm_cmpeq_epi32(k, hi));
        mask = _mm_movemask_ps(_mm_castsi128_ps(_mm_and_si128(_mm_cmpgt_epi32(k, lo), _mm_cmplt_epi32(k, hi))));
      } else {
        mask = ~_mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(lt, _mm_cmpgt_epi32(k, hi)))) & 15;
      }
      if (mask) KeepLanes(mask, k, out);
    }
    alignas(16) int32_t c[3][4];
    _mm_store_si128(reinterpret_cast<__m128i*>(c[0]), below);
    _mm_store_si128(reinterpret_cast<__m128i*>(c[1]), atLo);
    _mm_store_si128(reinterpret_cast<__m128i*>(c[2]), atHi);
    for (int l = 0; l < 4; ++l) {
      b.below += static_cast<uint32_t>(c[0][l]);
      b.atLo += static_cast<uint32_t>(c[1][l]);
      b.atHi += static_cast<uint32_t>(c[2][l]);
    }
  }
#endif
  for (; i < n; ++i) {
    const int32_t k = ToKey(values[i]);
    b.below += k < b.lo;
    if constexpr (kTies) {
      b.atLo += k == b.lo;
      b.atHi += k == b.hi;
      if (k > b.lo && k < b.hi) *out++ = k;
    } else if (k >= b.lo && k <= b.hi) {
      *out++ = k;
    }
  }
  b.inside = static_cast<std::size_t>(out - window);
}

// The pass of three brackets without ties over a piece at once: their
// counts fit the registers together, so each value is loaded once.
void CountThreeBrackets(std::span<const float> values, Bracket (&b)[3], int32_t* const (&windows)[3]) {
  std::size_t i = 0;
  const std::size_t n = values.size();
  int32_t* out[3] = {windows[0] + b[0].inside, windows[1] + b[1].inside, windows[2] + b[2].inside};
#if defined(__SSE2__)
  const __m128i low7f = _mm_set1_epi32(0x7FFFFFFF);
  const __m128i lo0 = _mm_set1_epi32(b[0].lo), hi0 = _mm_set1_epi32(b[0].hi);
  const __m128i lo1 = _mm_set1_epi32(b[1].lo), hi1 = _mm_set1_epi32(b[1].hi);
  const __m128i lo2 = _mm_set1_epi32(b[2].lo), hi2 = _mm_set1_epi32(b[2].hi);
  // A piece is far shorter than 2^31 steps: lane counts cannot overflow.
  __m128i below0 = _mm_setzero_si128(), below1 = below0, below2 = below0;
  for (; i + 4 <= n; i += 4) {
    const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values.data() + i));
    const __m128i k = _mm_xor_si128(bits, _mm_and_si128(_mm_srai_epi32(bits, 31), low7f));
    const __m128i lt0 = _mm_cmplt_epi32(k, lo0), lt1 = _mm_cmplt_epi32(k, lo1), lt2 = _mm_cmplt_epi32(k, lo2);
    below0 = _mm_sub_epi32(below0, lt0);
    below1 = _mm_sub_epi32(below1, lt1);
    below2 = _mm_sub_epi32(below2, lt2);
    const int out0 = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(lt0, _mm_cmpgt_epi32(k, hi0))));
    const int out1 = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(lt1, _mm_cmpgt_epi32(k, hi1))));
    const int out2 = _mm_movemask_ps(_mm_castsi128_ps(_mm_or_si128(lt2, _mm_cmpgt_epi32(k, hi2))));
    if ((out0 & out1 & out2) != 15) {
      KeepLanes(~out0 & 15, k, out[0]);
      KeepLanes(~out1 & 15, k, out[1]);
      KeepLanes(~out2 & 15, k, out[2]);
    }
  }
  alignas(16) int32_t c[3][4];
  _mm_store_si128(reinterpret_cast<__m128i*>(c[0]), below0);
  _mm_store_si128(reinterpret_cast<__m128i*>(c[1]), below1);
  _mm_store_si128(reinterpret_cast<__m128i*>(c[2]), below2);
  for (int q = 0; q < 3; ++q)
    for (int l = 0; l < 4; ++l) b[q].below += static_cast<uint32_t>(c[q][l]);
#endif
  for (; i < n; ++i) {
    const int32_t k = ToKey(values[i]);
    for (int q = 0; q < 3; ++q) {
      b[q].below += k < b[q].lo;
      if (k >= b[q].lo && k <= b[q].hi) *out[q]++ = k;
    }
  }
  for (int q = 0; q < 3; ++q) b[q].inside = static_cast<std::size_t>(out[q] - windows[q]);
}

// The keys of ranks r and r + 1 (0-based, of all values; the second only
// when `both`) from what the pass found about the bracket; false when one
// lies outside it. The keys inside are put in place for rank r, after
// which the next is the smallest of those above it.
bool RanksInBracket(std::size_t r, bool both, const Bracket& b, std::span<int32_t> inside, int32_t& first,
                    int32_t& second) {
  const auto at = [&](std::size_t rank, int32_t& key, bool next) {
    if (rank < b.below) return false;
    std::size_t i = rank - b.below;
    if (i < b.atLo) {
      key = b.lo;
      return true;
    }
    i -= b.atLo;
    if (i < inside.size()) {
      const auto place = inside.begin() + static_cast<std::ptrdiff_t>(i);
      if (next) {
        key = *std::min_element(place, inside.end());
      } else {
        std::nth_element(inside.begin(), place, inside.end());
        key = *place;
      }
      return true;
    }
    i -= inside.size();
    if (i < b.atHi) {
      key = b.hi;
      return true;
    }
    return false;
  };
  return at(r, first, false) && (!both || at(r + 1, second, true));
}

// Values are counted in pieces that stay in the first-level cache while the
// three brackets go over them.
constexpr std::size_t kPiece = 8192;

}  // namespace

QuartileFigures QuartilesOf(std::span<const float> values, QuartileScratch& s) {
  const std::size_t n = values.size();
  if (n == 0) return {};
  if (n < kSampledFrom) return AllOrdered(values, s);
  // A sample at places drawn from a fixed sequence, so that no period of
  // the signal lines up with it.
  s.sample.resize(kSampleSize);
  uint64_t r = 0x9E3779B97F4A7C15ull;
  for (std::size_t i = 0; i < kSampleSize; ++i) {
    r = r * 6364136223846793005ull + 1442695040888963407ull;
    s.sample[i] = ToKey(values[static_cast<std::size_t>(((r >> 32) * n) >> 32)]);
  }
  const Place places[3] = {PlaceOf(n, 1), PlaceOf(n, 2), PlaceOf(n, 3)};
  // Quartile q's bracket reaches `reach` sample places beyond where its
  // ranks fall in the sample; one that reaches an end of the sample takes
  // the end of the keys. The sample is not sorted: only the key at each
  // end's place is found.
  const auto at = [&](std::size_t place) {
    const auto it = s.sample.begin() + static_cast<std::ptrdiff_t>(place);
    std::nth_element(s.sample.begin(), it, s.sample.end());
    return *it;
  };
  const auto bracket = [&](int q, std::size_t reach) {
    const Place& p = places[q];
    const std::size_t from = p.j * kSampleSize / n, to = (p.j + p.ranks()) * kSampleSize / n + 1;
    Bracket b;
    b.lo = from > reach ? at(from - reach) : std::numeric_limits<int32_t>::min();
    b.hi = to + reach < kSampleSize - 1 ? at(to + reach) : std::numeric_limits<int32_t>::max();
    const auto seen = [&](int32_t key) { return std::count(s.sample.begin(), s.sample.end(), key); };
    // A key that many values share (one in 512 of the sample or more) is
    // counted rather than kept; a few equal keys are kept like others.
    constexpr std::ptrdiff_t kShared = kSampleSize / 512;
    b.ties = b.lo == b.hi || seen(b.lo) >= kShared || seen(b.hi) >= kShared;
    return b;
  };
  // Room for a whole piece inside a bracket; a window grows as keys are
  // kept and stays for the next selections.
  const auto roomFor = [&](int q, const Bracket& b, std::size_t piece) {
    std::vector<int32_t>& w = s.window[q];
    const std::size_t room = b.inside + piece + kWindowSlack;
    if (w.size() < room) w.resize(std::max(2 * w.size(), room));
    return w.data();
  };
  const auto countOne = [&](int q, Bracket& b) {
    for (std::size_t at = 0; at < n; at += kPiece) {
      const std::span<const float> piece = values.subspan(at, std::min(kPiece, n - at));
      int32_t* window = roomFor(q, b, piece.size());
      if (b.ties) CountBracket<true>(piece, b, window);
      else CountBracket<false>(piece, b, window);
    }
    if (b.lo == b.hi) b.atHi = 0;  // the keys at lo, counted twice
  };
  Bracket b[3] = {bracket(0, kBracket), bracket(1, kBracket), bracket(2, kBracket)};
  const bool ties = b[0].ties || b[1].ties || b[2].ties;
  for (std::size_t at = 0; at < n; at += kPiece) {
    const std::span<const float> piece = values.subspan(at, std::min(kPiece, n - at));
    int32_t* const windows[3] = {roomFor(0, b[0], piece.size()), roomFor(1, b[1], piece.size()),
                                 roomFor(2, b[2], piece.size())};
    if (!ties) {
      CountThreeBrackets(piece, b, windows);
      continue;
    }
    for (int q = 0; q < 3; ++q) {
      if (b[q].ties) CountBracket<true>(piece, b[q], windows[q]);
      else CountBracket<false>(piece, b[q], windows[q]);
    }
  }
  for (Bracket& one : b)
    if (one.lo == one.hi) one.atHi = 0;  // the keys at lo, counted twice
  double figures[3];
  for (int q = 0; q < 3; ++q) {
    const Place& p = places[q];
    int32_t lower = 0, upper = 0;
    const auto found = [&] {
      return RanksInBracket(p.j, p.g > 0, b[q], std::span<int32_t>(s.window[q].data(), b[q].inside), lower, upper);
    };
    if (!found()) {
      // The sample missed: once more over a bracket four times as wide,
      // then the ordering of all values.
      b[q] = bracket(q, 4 * kBracket);
      countOne(q, b[q]);
      if (!found()) return AllOrdered(values, s);
    }
    figures[q] = Between(FromKey(lower), p.g > 0 ? FromKey(upper) : 0.0f, p.g);
  }
  return {figures[0], figures[1], figures[2]};
}

template <>
QuartileFigures QuartileSet<float>::Figures() {
  return QuartilesOf(values_, scratch_);
}

template <>
QuartileFigures QuartileSet<double>::Figures() {
  std::vector<int64_t> keys(values_.size());
  for (std::size_t i = 0; i < values_.size(); ++i) keys[i] = ToKey(values_[i]);
  return OrderedQuartiles(keys);
}

}  // namespace zym
