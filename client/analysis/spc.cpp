#include "client/analysis/spc.h"

#include <optional>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/convert.h"

namespace zym::analysis {

const std::array<float, 21> kSpcA2 = {0,     0,     1.880f, 1.023f, 0.729f, 0.577f, 0.483f,
                                      0.419f, 0.373f, 0.337f, 0.308f, 0.285f, 0.266f, 0.249f,
                                      0.235f, 0.223f, 0.212f, 0.203f, 0.194f, 0.187f, 0.180f};
const std::array<float, 21> kSpcD3 = {0,      0,      0,      0,      0,      0,      0,
                                      0.076f, 0.136f, 0.184f, 0.223f, 0.256f, 0.283f, 0.307f,
                                      0.328f, 0.347f, 0.363f, 0.378f, 0.391f, 0.403f, 0.415f};
const std::array<float, 21> kSpcD4 = {0,      0,      3.267f, 2.574f, 2.282f, 2.114f, 2.004f,
                                      1.924f, 1.864f, 1.816f, 1.777f, 1.744f, 1.717f, 1.693f,
                                      1.672f, 1.653f, 1.637f, 1.622f, 1.608f, 1.597f, 1.585f};
const std::array<float, 21> kSpcd2 = {0,      0,      1.128f, 1.693f, 2.059f, 2.326f, 2.534f,
                                      2.704f, 2.847f, 2.970f, 3.078f, 3.173f, 3.258f, 3.336f,
                                      3.407f, 3.472f, 3.532f, 3.588f, 3.640f, 3.689f, 3.735f};

PpmTableRows MakePpmTable() {
  PpmTableRows t{};
  static constexpr PpmRow kFirst[12] = {
      {0.06f, 800000}, {0.13f, 700000}, {0.16f, 600000}, {0.22f, 500000}, {0.28f, 400000}, {0.30f, 368200},
      {0.35f, 293800}, {0.38f, 250000}, {0.40f, 230200}, {0.43f, 200000}, {0.45f, 177000}, {0.48f, 150000}};
  for (int i = 0; i < 12; ++i) t[i] = kFirst[i];
  for (int k = 0; k < kPpmRows - 12; ++k) {
    const double cpk = (51.0 + k) / 100.0;
    // 2 (1 - Phi(3 Cpk)) = erfc(3 Cpk / sqrt 2)
    const double ppm = std::erfc(3.0 * cpk / std::sqrt(2.0)) * 1e6;
    const double scale = ppm >= 1 ? 100.0 : 10000.0;
    t[12 + k] = {static_cast<float>(cpk), static_cast<float>(std::round(ppm * scale) / scale)};
  }
  return t;
}

float EstimatedPpm(const PpmTableRows& table, float cpk) {
  for (int i = kPpmRows - 1; i >= 0; --i)
    if (table[i].cpk <= cpk) return table[i].ppm;
  return table[0].ppm;
}

std::string CapabilityGrade(float v) {
  std::string g = "D";
  if (v >= 0.67f) g = "C";
  if (v >= 1.00f) g = "B";
  if (v >= 1.33f) g = "A";
  if (v >= 1.67f) g = "A+";
  if (v >= 2.00f) g = "A++";
  return g;
}

namespace {

// Min and Max by one comparison: the first operand when `a < b` (or `a > b`)
// fails, so a NaN operand decides by its position.
template <typename T>
T MinOf(T a, T b) {
  return a < b ? a : b;
}
template <typename T>
T MaxOf(T a, T b) {
  return a > b ? a : b;
}

constexpr float kBig = 3.4e38f;

std::string Value3(double v) { return FormatValue(3, static_cast<float>(v), 1e10f); }

SpcMemo ErrorMemo() {
  SpcMemo m;
  m.labels.push_back(kSpcRawDataError);
  return m;
}

// What runs across the subgroups, added one subgroup after the other.
struct GroupTotals {
  double grand = 0, rSum = 0;
  float rMax = -kBig, rMin = kBig, sMax = -kBig, sMin = kBig;
  // Subgroup i is the next one: the result arrays grow by it (no pass
  // fills them with zeros first).
  void Add(SpcResults& r, int64_t, int n, double sum, float gMax, float gMin) {
    if (gMax > sMax) sMax = gMax;
    if (gMin < sMin) sMin = gMin;
    const double xb = sum / n;
    r.xBar.push_back(xb);
    grand += xb;
    const float R = gMax - gMin;
    r.r.push_back(R);
    if (R > rMax) rMax = R;
    if (R < rMin) rMin = R;
    rSum += R;
  }
};

using BinCounts = std::array<int64_t, kSpcMaxBins + 2>;  // [0] and [bins + 1] take what lies outside

// The bin l of x with start + l w <= x < start + (l + 1) w, as count index
// l + 1 held to [0, bins + 1]. The bin comes from one multiplication, then
// the edges beside it (edge[k] = start + (k - 1) w) settle a sample that the
// rounding put one bin off.
struct ExactBins {
  double start, w, inv, top;
  int bins;
  std::array<double, kSpcMaxBins + 3> edge{};
  ExactBins(double start_, double w_, int bins_) : start(start_), w(w_), inv(1.0 / w_), top(bins_ + 1.0), bins(bins_) {
    for (int k = 0; k < bins + 3; ++k) edge[static_cast<std::size_t>(k)] = start + (k - 1) * w;
  }
  std::size_t Index(double v) const {
    const double pos = (v - start) * inv;
    const bool in = pos > -1.0 && pos < top;
    int l = static_cast<int>(in ? pos + 1.0 : 0.5) - 1;  // floor for pos > -1
    const bool ge0 = edge[static_cast<std::size_t>(l + 1)] <= v;
    const bool ge1 = !(v < edge[static_cast<std::size_t>(l + 2)]);
    l += static_cast<int>(ge0) - 1 + static_cast<int>(ge0 && ge1);
    l = l < -1 ? -1 : l > bins ? bins : l;
    return static_cast<std::size_t>((l + 1) & -static_cast<int>(in));
  }
};

// Every sample counted by ExactBins; four tables take turns so that runs of
// samples in one bin do not wait for each other's counts.
void CountBins(const float* x, int64_t used, const ExactBins& exact, BinCounts& count) {
  uint32_t part[4][kSpcMaxBins + 2] = {};
  int64_t k = 0;
  for (; k + 4 <= used; k += 4) {
    ++part[0][exact.Index(x[k])];
    ++part[1][exact.Index(x[k + 1])];
    ++part[2][exact.Index(x[k + 2])];
    ++part[3][exact.Index(x[k + 3])];
  }
  for (; k < used; ++k) ++part[0][exact.Index(x[k])];
  for (int l = 0; l < exact.bins + 2; ++l)
    count[static_cast<std::size_t>(l)] = int64_t{part[0][l]} + part[1][l] + part[2][l] + part[3][l];
}

#if defined(__SSE2__)
// Four subgroups of n samples (n a multiple of 4) that lie one after the
// other, one lane each: sums as one value after the other, extremes as
// `x > max` and `x < min` (maxps and minps keep the old lane on a tie or NaN).
struct GroupLanes {
  __m128d sum01 = _mm_setzero_pd(), sum23 = _mm_setzero_pd();
  __m128 hi = _mm_set1_ps(-kBig), lo = _mm_set1_ps(kBig);
  // Samples j..j+3 of the four subgroups starting at p.
  void Take(const float* p, int n) {
    __m128 r0 = _mm_loadu_ps(p), r1 = _mm_loadu_ps(p + n), r2 = _mm_loadu_ps(p + 2 * n), r3 = _mm_loadu_ps(p + 3 * n);
    _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
    for (const __m128 c : {r0, r1, r2, r3}) {
      sum01 = _mm_add_pd(sum01, _mm_cvtps_pd(c));
      sum23 = _mm_add_pd(sum23, _mm_cvtps_pd(_mm_movehl_ps(c, c)));
      hi = _mm_max_ps(c, hi);
      lo = _mm_min_ps(c, lo);
    }
  }
  void Finish(GroupTotals& t, SpcResults& r, int64_t i, int n) const {
    double sums[4];
    float his[4], los[4];
    _mm_storeu_pd(sums, sum01);
    _mm_storeu_pd(sums + 2, sum23);
    _mm_storeu_ps(his, hi);
    _mm_storeu_ps(los, lo);
    for (int q = 0; q < 4; ++q) t.Add(r, i + q, n, sums[q], his[q], los[q]);
  }
};
#endif

// Adds (x - centre)^2 of x[0..n) into the four partial sums, in any order.
void AddSpread(const float* x, int n, double centre, double (&spread)[4]) {
  int j = 0;
#if defined(__SSE2__)
  const __m128d c = _mm_set1_pd(centre);
  __m128d a = _mm_setzero_pd(), b = _mm_setzero_pd(), e = _mm_setzero_pd(), f = _mm_setzero_pd();
  auto square = [&c](__m128d v) {
    const __m128d d = _mm_sub_pd(v, c);
    return _mm_mul_pd(d, d);
  };
  for (; j + 8 <= n; j += 8) {
    const __m128 v = _mm_loadu_ps(x + j), u = _mm_loadu_ps(x + j + 4);
    a = _mm_add_pd(a, square(_mm_cvtps_pd(v)));
    b = _mm_add_pd(b, square(_mm_cvtps_pd(_mm_movehl_ps(v, v))));
    e = _mm_add_pd(e, square(_mm_cvtps_pd(u)));
    f = _mm_add_pd(f, square(_mm_cvtps_pd(_mm_movehl_ps(u, u))));
  }
  double sums[4];
  _mm_storeu_pd(sums, _mm_add_pd(a, e));
  _mm_storeu_pd(sums + 2, _mm_add_pd(b, f));
  for (int q = 0; q < 4; ++q) spread[q] += sums[q];
#endif
  for (; j < n; ++j) spread[j & 3] += (x[j] - centre) * (x[j] - centre);
}

// The bins as the spread of the subgroup pass foretells them: sigma is not
// known before the pass that sums the squares, but a close guess lets that
// pass count the samples too. A sample within a hair (kHair of a bin) of a
// guessed edge is kept aside for the exact rule; once sigma is known, the
// guess holds when every true edge lies well within that hair of its guessed
// edge, and then each other sample sits in the bin it was counted in.
constexpr double kHair = 1e-4;

struct BinGuess {
  bool usable = false;
  double start = 0, inv = 0;
};

BinGuess GuessBins(double X, double spread, int64_t used, double centre, int bins) {
  BinGuess g;
  const double variance = spread / static_cast<double>(used) - (X - centre) * (X - centre);
  const double sigma = std::sqrt(variance);
  const double w = 6.0 * sigma / bins;
  if (!(w > 0) || !std::isfinite(w) || !std::isfinite(X)) return g;
  g.usable = true;
  g.start = X - 3.0 * sigma;
  g.inv = 1.0 / w;
  return g;
}

// True when every edge of `exact` that bounds a shown bin lies within half a
// hair of the guessed edge of the same number, with room for the rounding of
// both.
bool GuessHolds(const BinGuess& g, const ExactBins& exact) {
  const double w = 1.0 / g.inv;
  for (int l = 0; l <= exact.bins; ++l) {
    const double e = exact.edge[static_cast<std::size_t>(l + 1)];
    const double guessed = g.start + l * w;
    const double rounding = 16 * std::numeric_limits<double>::epsilon() *
                            (std::fabs(g.start) + std::fabs(e) + (exact.bins + 2) * w);
    if (!(std::fabs(e - guessed) + rounding < 0.5 * kHair * w)) return false;
  }
  return true;
}

// Samples kept aside beyond this share of the used ones make the guess not
// worth keeping (samples piled on a guessed edge): the bins are then counted
// in a pass of their own.
constexpr int64_t kAsideShare = 64;

// Sum of (x - X)^2 over x[0..used), one term after the other. With a usable
// guess it counts the samples into guessed bins on the side: the sum waits
// for each addition before the next, and the counting fills that time.
double SquaresAndGuessedBins(const float* x, int64_t used, double X, BinGuess& g, int bins, BinCounts& count,
                             std::vector<float>& aside) {
  double sq = 0;
  int64_t k = 0;
#if defined(__SSE2__)
  if (g.usable) {
    // Eight tables take turns: a run of samples in one bin would otherwise
    // wait for each count before the next.
    uint32_t part[8][kSpcMaxBins + 2] = {};
    // No call in the loop: the kept samples go to room made beforehand.
    aside.resize(static_cast<std::size_t>(used / kAsideShare + 16));
    float* const room = aside.data();
    const std::size_t roomEnd = aside.size() - 4;
    std::size_t kept = 0;
    const __m128d start = _mm_set1_pd(g.start), inv = _mm_set1_pd(g.inv), centre = _mm_set1_pd(X);
    // Positions are held to [-0.5, bins + 0.5]: beyond them lie only the
    // outside bins, and the halves keep them clear of the hair test.
    const __m128d low = _mm_set1_pd(-0.5), high = _mm_set1_pd(bins + 0.5), one = _mm_set1_pd(1.0);
    const __m128d hair = _mm_set1_pd(kHair), hairTop = _mm_set1_pd(1.0 - kHair);
    int turn = 0;
    for (; k + 4 <= used; k += 4, turn ^= 4) {
      const __m128 f = _mm_loadu_ps(x + k);
      const __m128d v01 = _mm_cvtps_pd(f), v23 = _mm_cvtps_pd(_mm_movehl_ps(f, f));
      const __m128d d01 = _mm_sub_pd(v01, centre), d23 = _mm_sub_pd(v23, centre);
      const __m128d s01 = _mm_mul_pd(d01, d01), s23 = _mm_mul_pd(d23, d23);
      sq += _mm_cvtsd_f64(s01);
      sq += _mm_cvtsd_f64(_mm_unpackhi_pd(s01, s01));
      sq += _mm_cvtsd_f64(s23);
      sq += _mm_cvtsd_f64(_mm_unpackhi_pd(s23, s23));
      const __m128d p01 = _mm_add_pd(_mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_sub_pd(v01, start), inv), low), high), one);
      const __m128d p23 = _mm_add_pd(_mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_sub_pd(v23, start), inv), low), high), one);
      const __m128i b01 = _mm_cvttpd_epi32(p01), b23 = _mm_cvttpd_epi32(p23);  // count indexes, [0.5, bins + 1.5]
      const __m128d f01 = _mm_sub_pd(p01, _mm_cvtepi32_pd(b01)), f23 = _mm_sub_pd(p23, _mm_cvtepi32_pd(b23));
      const int near = _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(f01, hair), _mm_cmpgt_pd(f01, hairTop))) |
                       _mm_movemask_pd(_mm_or_pd(_mm_cmplt_pd(f23, hair), _mm_cmpgt_pd(f23, hairTop))) << 2;
      alignas(16) int32_t b[4];
      _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_unpacklo_epi64(b01, b23));
      if (__builtin_expect(near == 0, 1)) {
        ++part[turn][b[0]];
        ++part[turn + 1][b[1]];
        ++part[turn + 2][b[2]];
        ++part[turn + 3][b[3]];
        continue;
      }
      for (int q = 0; q < 4; ++q) {
        if (near >> q & 1) room[kept++] = x[k + q];
        else ++part[turn + q][b[q]];
      }
      if (kept > roomEnd) {
        g.usable = false;
        k += 4;
        break;
      }
    }
    aside.resize(kept);
    if (g.usable) {
      for (int l = 0; l < bins + 2; ++l) {
        int64_t c = 0;
        for (const auto& t : part) c += t[l];
        count[static_cast<std::size_t>(l)] = c;
      }
    }
  }
#endif
  for (; k < used; ++k) {
    const double d = x[k] - X;
    sq += d * d;
    if (g.usable) aside.push_back(x[k]);
  }
  return sq;
}
}  // namespace

SpcMemo SPCCalc(SpcResults& r, const SpcInputs& in, const PpmTableRows& ppm) {
  const int64_t size = static_cast<int64_t>(in.samples.size());
  int64_t last = in.last;
  r.sampleCount = static_cast<int32_t>(std::clamp<int64_t>(last - in.first + 1, INT32_MIN, INT32_MAX));
  if (!in.signalValid) return ErrorMemo();
  // The cursor range is cut to the samples there are; a start outside them
  // leaves nothing to evaluate.
  if (in.first < 0 || in.first >= size) return ErrorMemo();
  if (last > size - 1) last = size - 1;
  const int64_t N = last - in.first + 1;
  r.sampleCount = static_cast<int32_t>(N);

  int16_t n = 20;
  int64_t g = N / 20;
  for (int16_t k = 5; k <= 20; ++k) {
    if (N / k <= in.chartWidth) {
      n = k;
      g = N / k;
      break;
    }
  }
  r.n = n;
  r.g = static_cast<int32_t>(g);
  if (g < 1) return ErrorMemo();

  const float* S = in.samples.data() + in.first;
  r.xBar.clear();
  r.xBar.reserve(static_cast<std::size_t>(g));
  r.r.clear();
  r.r.reserve(static_cast<std::size_t>(g));
  GroupTotals t;
  // The spread about the first subgroup's mean, summed in any order: it only
  // foretells sigma (GuessBins).
  double centre = 0;
  for (int j = 0; j < n; ++j) centre += S[j];
  centre /= n;
  double spread[4] = {0, 0, 0, 0};
  int64_t i = 0;
#if defined(__SSE2__)
  // Subgroups of a multiple of four samples, eight at a time: one lane per
  // subgroup, the samples of each taken in their order.
  if (n % 4 == 0) {
    for (; i + 8 <= g; i += 8) {
      const float* p = S + n * i;
      GroupLanes a, b;
      for (int j = 0; j < n; j += 4) {
        a.Take(p + j, n);
        b.Take(p + 4 * n + j, n);
      }
      a.Finish(t, r, i, n);
      b.Finish(t, r, i + 4, n);
      AddSpread(p, 8 * n, centre, spread);
    }
  }
#endif
  // Four subgroups side by side: their sums and extremes are independent, so
  // the processor works on all four at once; each keeps its own order.
  for (; i + 4 <= g; i += 4) {
    const float* p = S + n * i;
    double sum[4] = {0, 0, 0, 0};
    float hi[4] = {-kBig, -kBig, -kBig, -kBig}, lo[4] = {kBig, kBig, kBig, kBig};
    for (int j = 0; j < n; ++j) {
      for (int q = 0; q < 4; ++q) {
        const float x = p[q * n + j];
        sum[q] += x;
        hi[q] = x > hi[q] ? x : hi[q];
        lo[q] = x < lo[q] ? x : lo[q];
      }
    }
    for (int q = 0; q < 4; ++q) t.Add(r, i + q, n, sum[q], hi[q], lo[q]);
    AddSpread(p, 4 * n, centre, spread);
  }
  for (; i < g; ++i) {
    const float* grp = S + n * i;
    double sum = 0;
    float hi = -kBig, lo = kBig;
    for (int j = 0; j < n; ++j) {
      const float x = grp[j];
      sum += x;
      hi = x > hi ? x : hi;
      lo = x < lo ? x : lo;
    }
    t.Add(r, i, n, sum, hi, lo);
    AddSpread(grp, n, centre, spread);
  }
  const double grand = t.grand, rSum = t.rSum;
  const float rMax = t.rMax, rMin = t.rMin, sMax = t.sMax, sMin = t.sMin;
  r.rMax = rMax;
  r.rMin = rMin;
  r.sampleMax = sMax;
  r.sampleMin = sMin;
  r.rBar = rSum / static_cast<double>(g);
  r.SL = StrToFloatSafe(in.target);
  r.USL = StrToFloatSafe(in.upper);
  r.LSL = StrToFloatSafe(in.lower);
  r.T = r.USL - r.LSL;
  const double X = grand / static_cast<double>(g);
  r.grandMean = X;
  r.CLx = static_cast<float>(X);
  r.UCLx = static_cast<float>(X + kSpcA2[n] * r.rBar);
  r.LCLx = static_cast<float>(X - kSpcA2[n] * r.rBar);
  r.CLr = static_cast<float>(r.rBar);
  r.UCLr = static_cast<float>(kSpcD4[n] * r.rBar);
  r.LCLr = static_cast<float>(kSpcD3[n] * r.rBar);
  r.rTop = MaxOf(r.rMax, r.UCLr);
  r.rBottom = MinOf(r.rMin, r.LCLr);

  const int64_t used = n * g;
  const uint8_t bins = g <= 300 ? 12 : 18;
  BinGuess guess = GuessBins(X, spread[0] + spread[1] + spread[2] + spread[3], used, centre, bins);
  BinCounts count{};
  std::vector<float> aside;
  const double sq = SquaresAndGuessedBins(S, used, X, guess, bins, count, aside);
  r.sigma = std::sqrt(sq / static_cast<double>(used));

  const double sigma = r.sigma, rBar = r.rBar, d2 = kSpcd2[n];
  r.Ca = static_cast<float>((X - r.SL) / (r.T / 2.0));
  r.Cp = static_cast<float>(r.T / (6.0 * rBar / d2));
  r.Pp = static_cast<float>((static_cast<double>(r.USL) - r.LSL) / (6.0 * sigma));
  r.Cpk = static_cast<float>(MinOf((r.USL - X) / (3.0 * rBar / d2), (X - r.LSL) / (3.0 * rBar / d2)));
  if (r.Cpk < 0) r.Cpk = 0;
  r.Ppk = static_cast<float>(MinOf((r.USL - X) / (3.0 * sigma), (X - r.LSL) / (3.0 * sigma)));
  if (r.Ppk < 0) r.Ppk = 0;
  r.cpkGrade = CapabilityGrade(r.Cpk);
  r.ppkGrade = CapabilityGrade(r.Ppk);
  r.xTop = MaxOf(r.UCLx, r.USL);
  r.xBottom = MinOf(r.LCLx, r.LSL);

  // Histogram over [X - 3 sigma, X + 3 sigma).
  r.binCount = bins;
  const double w = 6.0 * sigma / bins;
  r.binWidth = w;
  if (w > 0 && std::isfinite(w)) {
    const ExactBins exact(X - 3.0 * sigma, w, bins);
    if (guess.usable && GuessHolds(guess, exact)) {
      for (float v : aside) ++count[exact.Index(v)];
    } else {
      CountBins(S, used, exact, count);
    }
  } else {
    count.fill(0);
  }
  r.bins.fill(0.0f);
  float largest = 0;
  for (int l = 0; l < bins; ++l) {
    r.bins[l] = static_cast<float>(static_cast<double>(count[l + 1]) / static_cast<double>(used));
    if (r.bins[l] > largest) largest = r.bins[l];
  }
  for (int l = 0; l < bins; ++l) r.bins[l] = 100.0f * r.bins[l] / largest;
  r.ppm = EstimatedPpm(ppm, r.Cpk);

  SpcMemo m;
  auto line = [&m](const char* label, std::string value) {
    m.labels.emplace_back(label);
    m.values.push_back(std::move(value));
  };
  line("样本量(Sample Size) = ", std::to_string(used));
  line("组容(每组数据个数) = ", std::to_string(n) + " pcs");
  line("组数 = ", std::to_string(g));
  line("目标值(SL) = ", Value3(r.SL));
  line("目标值上限(USL) = ", Value3(r.USL));
  line("目标值下限(LSL) = ", Value3(r.LSL));
  line("目标值公差(T) = ", Value3(r.T));
  line("最大值(MAX) = ", Value3(r.sampleMax));
  line("最小值(MIN) = ", Value3(r.sampleMin));
  line("跨距(R) = ", Value3(r.rMax));
  line("平均值(AVE) = ", Value3(X));
  line("平均跨距(R-bar) = ", Value3(rBar));
  line("标准差(R-bar/d2) = ", Value3(rBar / d2));
  line("标准差(STD- σ) = ", Value3(sigma));
  line("控制上限(UCLx) = ", Value3(r.UCLx));
  line("控制中心(CLx) = ", Value3(r.CLx));
  line("控制下限(LCLx) = ", Value3(r.LCLx));
  line("全距控制上限(UCLr) = ", Value3(r.UCLr));
  line("全距控制中心(CLr) = ", Value3(r.CLr));
  line("过程偏移度(Ca) = ", Value3(100.0 * r.Ca) + "%");
  line("短期过程能力(Cp) = ", Value3(r.Cp));
  line("短期綜合指数(Cpk) = ", Value3(r.Cpk));
  line("Cpk等級 = ", r.cpkGrade);
  line("长期过程能力(Pp) = ", Value3(r.Pp));
  line("长期綜合指数(Ppk) = ", Value3(r.Ppk));
  line("Ppk等級 = ", r.ppkGrade);
  line("估计不良率(ppm) = ", FormatValue(4, r.ppm, 1e10f));
  return m;
}

// ---- Chart geometry ----

SpcGeometry MakeSpcGeometry(int32_t left, int32_t outerWidth, int32_t clientHeight) {
  SpcGeometry g;
  g.L = left;
  g.W = outerWidth - left;
  g.BX = clientHeight - 130;
  g.HX = clientHeight - 150;
  g.LR = left;
  g.BR = clientHeight - 10;
  g.HR = 100;
  return g;
}

namespace {

class OpList {
 public:
  explicit OpList(std::vector<SpcDrawOp>& ops) : ops_(ops) {}
  void Fill(double l, double t, double r, double b, uint32_t c) {
    if (!Finite(l, t) || !Finite(r, b)) return;
    ops_.push_back({SpcDrawOp::kFill, Round(l), Round(t), Round(r), Round(b), c, {}});
  }
  void Pen(uint32_t c) { ops_.push_back({SpcDrawOp::kSolidPen, 0, 0, 0, 0, c, {}}); }
  void Dotted() { ops_.push_back({SpcDrawOp::kDottedPen, 0, 0, 0, 0, kSpcDotted, {}}); }
  void TextColor(uint32_t c) { ops_.push_back({SpcDrawOp::kTextColor, 0, 0, 0, 0, c, {}}); }
  void MoveTo(double x, double y) {
    valid_ = Finite(x, y);
    if (valid_) ops_.push_back({SpcDrawOp::kMoveTo, Round(x), Round(y), 0, 0, 0, {}});
  }
  void LineTo(double x, double y) {
    if (!Finite(x, y)) {
      valid_ = false;
      return;
    }
    ops_.push_back({valid_ ? SpcDrawOp::kLineTo : SpcDrawOp::kMoveTo, Round(x), Round(y), 0, 0, 0, {}});
    valid_ = true;
  }
  void Text(double x, double y, std::string text) {
    if (!Finite(x, y)) return;
    ops_.push_back({SpcDrawOp::kText, Round(x), Round(y), 0, 0, 0, std::move(text)});
  }
  // A label above the line at height `line`.
  void TextAbove(double x, double line, std::string text) {
    if (!Finite(x, line - 13)) return;
    ops_.push_back({SpcDrawOp::kText, Round(x), Round(line - 13), 0, 0, 0, std::move(text), true});
  }

  static bool Finite(double x, double y) {
    return std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1e9 && std::fabs(y) < 1e9;
  }
  static int32_t Round(double v) { return static_cast<int32_t>(std::nearbyint(v)); }

 private:
  std::vector<SpcDrawOp>& ops_;
  bool valid_ = false;
};

std::string Value2(double v) { return FormatValue(2, static_cast<float>(v), 1e10f); }

}  // namespace

std::vector<SpcDrawOp> SpcChartOps(const SpcResults& r, const SpcGeometry& geo, int32_t clientWidth,
                                   int32_t clientHeight) {
  std::vector<SpcDrawOp> ops;
  OpList o(ops);
  const double L = geo.L, W = geo.W, BX = geo.BX, HX = geo.HX, BR = geo.BR, HR = geo.HR;
  const double g = r.g;
  auto xAt = [&](double i) { return std::nearbyint(i / g * W + L); };
  auto s = [&](double v) { return (v - r.xBottom) / (static_cast<double>(r.xTop) - r.xBottom) * HX; };
  auto y = [&](double v) { return std::nearbyint(BX - s(v)); };
  auto yR = [&](double v) {
    return std::nearbyint(BR - (v - r.rBottom) / (static_cast<double>(r.rTop) - r.rBottom) * HR);
  };
  auto limit = [&](double yy) {
    o.MoveTo(xAt(0), yy);
    o.LineTo(xAt(g - 1), yy);
  };

  o.Fill(0, 0, clientWidth, clientHeight, kSpcSilver);
  // The bars point left from the X chart's edge; at sigma 0 there are none.
  if (r.sigma > 0) {
    const double lo = r.grandMean - 3.0 * r.sigma;
    for (int l = 0; l < r.binCount && l < kSpcMaxBins; ++l) {
      const double top = BX - std::nearbyint(s(lo + (l + 1) * r.binWidth));
      const double bottom = BX - std::nearbyint(s(lo + l * r.binWidth));
      o.Fill(L - std::nearbyint(r.bins[l]), top, L, bottom, kSpcBar);
    }
  }
  o.Pen(kSpcRed);
  limit(y(r.UCLx));
  limit(y(r.LCLx));
  o.Pen(kSpcGreen);
  limit(y(r.CLx));
  o.Pen(kSpcBlack);
  limit(y(r.USL));
  limit(y(r.LSL));
  limit(y(r.SL));
  o.Pen(kSpcBlue);
  for (int32_t i = 0; i < r.g && i < static_cast<int32_t>(r.xBar.size()); ++i) {
    if (i == 0)
      o.MoveTo(xAt(i), y(r.xBar[i]));
    else
      o.LineTo(xAt(i), y(r.xBar[i]));
  }
  o.TextColor(kSpcRed);
  o.TextAbove(L + 60, y(r.UCLx), "UCLx: " + Value2(r.UCLx));
  o.Text(L + 60, y(r.LCLx), "LCLx: " + Value2(r.LCLx));
  o.TextColor(kSpcGreen);
  o.TextAbove(L + 150, y(r.CLx), " CLx: " + Value2(r.CLx));
  o.TextColor(kSpcBlack);
  o.TextAbove(L + W - 100, y(r.USL), "USL: " + Value2(r.USL));
  o.TextAbove(L + W - 100, y(r.LSL), "LSL: " + Value2(r.LSL));
  o.TextAbove(L + W - 100, y(r.SL), " SL: " + Value2(r.SL));

  o.TextColor(kSpcBlue);
  if (r.sigma > 0) {
    for (int j = -30; j <= 30; ++j) {
      const double z = j / 10.0;
      const double v = r.CLx + z * r.sigma;
      const double d = 100.0 * std::pow(2.71828, -z * z / 2.0);
      const double px = std::nearbyint(L - d), py = y(v);
      o.Pen(kSpcBlue);
      if (j == -30) o.MoveTo(px, py);
      o.LineTo(px, py);
      if (j % 10 == 0) {
        o.Dotted();
        o.TextAbove(L + 2, py, Value2(r.CLx + z * r.sigma));
        o.LineTo(std::nearbyint(L + W - W / g), py);
        o.MoveTo(px, py);
      }
    }
  }
  o.MoveTo(L, y(r.xBottom));
  o.Pen(kSpcBlack);
  o.LineTo(L, y(r.xTop));

  o.Pen(kSpcRed);
  limit(yR(r.UCLr));
  limit(yR(r.LCLr));
  o.Pen(kSpcGreen);
  limit(yR(r.CLr));
  o.Pen(kSpcBlue);
  for (int32_t i = 0; i < r.g && i < static_cast<int32_t>(r.r.size()); ++i) {
    if (i == 0)
      o.MoveTo(xAt(i), yR(r.r[i]));
    else
      o.LineTo(xAt(i), yR(r.r[i]));
  }
  o.TextColor(kSpcRed);
  o.TextAbove(L + 60, yR(r.UCLr), "UCLr: " + Value2(r.UCLr));
  o.TextAbove(L + 60, yR(r.LCLr), "LCLr: " + Value2(r.LCLr));
  o.TextColor(kSpcGreen);
  o.TextAbove(L + 150, yR(r.CLr), " CLr: " + Value2(r.CLr));
  return ops;
}

namespace {
// The place before it is kept on the screen.
SpcRect SpcWindowPlaceAnywhere(const SpcRect& window, const SpcRect& mainWindow, const SpcRect& trend,
                       const SpcRect& screen, const std::vector<SpcPoint>& grips) {
  const int32_t w = window.width, h = window.height;
  const auto at = [&](int32_t x, int32_t y) { return SpcRect{x, y, w, h}; };
  // A window wider or taller than the screen is on it while that edge's start is.
  const auto fits = [](int32_t a, int32_t size, int32_t lo, int32_t hi) {
    return size <= hi - lo ? a >= lo && a + size <= hi : a >= lo && a < hi;
  };
  const auto onScreen = [&](const SpcRect& r) {
    return fits(r.left, r.width, screen.left, screen.right()) && fits(r.top, r.height, screen.top, screen.bottom());
  };
  // Grips under the window, a grip's reach around it included.
  constexpr int32_t kReach = 8;
  const auto covered = [&](const SpcRect& r) {
    int n = 0;
    for (const SpcPoint& g : grips)
      if (g.x + kReach >= r.left && g.x - kReach < r.right() && g.y + kReach >= r.top && g.y - kReach < r.bottom()) ++n;
    return n;
  };
  const auto free = [&](const SpcRect& r) { return onScreen(r) && covered(r) == 0; };
  if (free(window)) return window;
  const int32_t below = std::clamp(trend.bottom() - h, screen.top, std::max(screen.top, screen.bottom() - h));
  const SpcRect beside[] = {at(mainWindow.right(), below), at(mainWindow.left - w, below)};
  for (const SpcRect& r : beside)
    if (free(r)) return r;
  const SpcRect corners[] = {at(trend.right() - w, trend.bottom() - h), at(trend.left, trend.bottom() - h),
                             at(trend.right() - w, trend.top), at(trend.left, trend.top)};
  for (const SpcRect& r : corners)
    if (free(r)) return r;
  // Every corner covers a grip: the free place nearest the remembered one,
  // beside or between the grips (a cursor line is covered only between its
  // grips, which stay in reach).
  std::vector<int32_t> xs{trend.left, trend.right() - w}, ys{trend.top, trend.bottom() - h};
  for (const SpcPoint& g : grips) {
    xs.insert(xs.end(), {g.x + kReach + 1, g.x - kReach - w});
    ys.insert(ys.end(), {g.y + kReach + 1, g.y - kReach - h});
  }
  std::optional<SpcRect> nearest;
  int64_t nearestDistance = 0;
  for (int32_t x : xs)
    for (int32_t y : ys) {
      const SpcRect r = at(x, y);
      if (!free(r)) continue;
      const int64_t dx = x - window.left, dy = y - window.top, d = dx * dx + dy * dy;
      if (!nearest || d < nearestDistance) {
        nearest = r;
        nearestDistance = d;
      }
    }
  if (nearest) return *nearest;
  // No place leaves every grip free: of the same places (and the screen's
  // edges), each kept on the screen, the one covering the fewest grips;
  // among equals the first of the order above, then the nearest.
  const auto onto = [&](SpcRect r) {
    r.left = std::clamp(r.left, screen.left, std::max(screen.left, screen.right() - w));
    r.top = std::clamp(r.top, screen.top, std::max(screen.top, screen.bottom() - h));
    return r;
  };
  std::vector<SpcRect> places{window, beside[0], beside[1]};
  places.insert(places.end(), std::begin(corners), std::end(corners));
  xs.insert(xs.end(), {screen.left, screen.right() - w, window.left});
  ys.insert(ys.end(), {screen.top, screen.bottom() - h, window.top});
  const std::size_t ordered = places.size();
  for (int32_t x : xs)
    for (int32_t y : ys) places.push_back(at(x, y));
  SpcRect best = onto(places[0]);
  int fewest = covered(best);
  int64_t bestDistance = -1;
  for (std::size_t i = 1; i < places.size() && fewest > 0; ++i) {
    const SpcRect r = onto(places[i]);
    const int n = covered(r);
    const int64_t dx = r.left - window.left, dy = r.top - window.top, d = dx * dx + dy * dy;
    // The ordered places win ties by their order; the others by nearness.
    const bool nearer = i >= ordered && bestDistance >= 0 && d < bestDistance;
    if (n < fewest || (n == fewest && nearer)) {
      fewest = n;
      best = r;
      bestDistance = i >= ordered ? d : -1;
    }
  }
  return best;
}

}  // namespace

SpcRect SpcWindowPlace(const SpcRect& window, const SpcRect& mainWindow, const SpcRect& trend,
                       const SpcRect& screen, const std::vector<SpcPoint>& grips) {
  SpcRect r = SpcWindowPlaceAnywhere(window, mainWindow, trend, screen, grips);
  // Wholly on the screen; wider or taller than it, from its left or top edge.
  const auto keep = [](int32_t a, int32_t size, int32_t lo, int32_t hi) {
    return size > hi - lo ? lo : std::clamp(a, lo, hi - size);
  };
  r.left = keep(r.left, r.width, screen.left, screen.right());
  r.top = keep(r.top, r.height, screen.top, screen.bottom());
  return r;
}

}  // namespace zym::analysis
