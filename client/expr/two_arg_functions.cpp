/*
 * Computes two-argument expression calls over sample spans, folds calls over two constants into
 * text, and filters spans by frequency. kEntries ties each name to a kernel and an optional fold;
 * the public lookups find the row by name, the live ones after refusing four names, and
 * kFileEntries wraps the same rows for the recorded evaluator. Many element-wise names use one
 * Element function for both kernel and fold, so the two forms follow the same rule. Kernels run
 * without a prior test of kinds and may leave samples unwritten, so what r held before the call
 * can show through.
 */
#include "client/expr/two_arg_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>
#include <vector>

#include "client/expr/expr_math.h"
#include "client/expr/expr_number.h"
#include "client/expr/fft.h"
#include "client/expr/file_evaluator.h"

namespace zym {

// Truncates toward zero, so -2.7 gives -2. The range is tested before the cast because converting
// a value that does not fit is undefined.
std::optional<int64_t> ExprInt64(long double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const long double t = std::trunc(x);
  // -2^63 is the one value at the lower end that fits.
  if (t >= 9223372036854775808.0L || t < -9223372036854775808.0L) return std::nullopt;
  return static_cast<int64_t>(t);
}

namespace {

// The shift width a count gives; -1 when the result is 0.
int ShiftWidth(int64_t count) {
  if (count < 0) return -1;
  // Only the low byte of a count matters: 256 gives width 0 and 257 gives 1, while 64 to 255 give
  // -1. A width of 64 or more must not reach the shift operators, where it is undefined.
  const int low = static_cast<int>(count & 0xFF);
  return low < 64 ? low : -1;
}

}  // namespace

int64_t ShiftLeft(int64_t v, int64_t count) {
  const int s = ShiftWidth(count);
  if (s < 0) return 0;
  return static_cast<int64_t>(static_cast<uint64_t>(v) << s);
}

// Shifts the magnitude and puts the sign back, which rounds toward zero: -5 by 1 gives -2, where
// an arithmetic shift would give -3.
int64_t ShiftRight(int64_t v, int64_t count) {
  const int s = ShiftWidth(count);
  if (s < 0) return 0;
  if (v >= 0) return v >> s;
  // The magnitude of -2^63 fits the unsigned form.
  const uint64_t m = (0u - static_cast<uint64_t>(v)) >> s;
  return -static_cast<int64_t>(m);
}

namespace {

// a^k by repeated squaring over the bits of |k| (64-bit exponents).
long double IntPower64(long double a, int64_t k) {
  // Negating in unsigned form gives the magnitude of even the lowest exponent. For k = -3 the bits
  // are 11, so a and a^2 are multiplied in, and the return takes the reciprocal of a^3.
  uint64_t bits = k < 0 ? 0u - static_cast<uint64_t>(k) : static_cast<uint64_t>(k);
  long double result = 1.0L;
  long double square = a;
  while (bits != 0) {
    if (bits & 1u) result *= square;
    bits >>= 1;
    if (bits != 0) square *= square;
  }
  return k < 0 ? 1.0L / result : result;
}

// One sample of an element-wise function: false leaves it unwritten.
using Element = bool (*)(float a, float b, long double& out);

// The exponent is truncated, so 2.9 counts as 2; a NaN, infinite or too large one leaves the
// sample unwritten.
bool IntPowerOf(float a, float b, long double& out) {
  const auto k = ExprInt64(b);
  if (!k) return false;
  out = IntPower64(a, *k);
  return true;
}

bool PowerOf(float a, float b, long double& out) {
  out = Power(a, b);
  return true;
}

bool ModOf(float a, float b, long double& out) {
  const auto x = ExprInt64(a), y = ExprInt64(b);
  // Both operands are already truncated, so a divisor of 0.5 counts as 0 and writes nothing. The
  // remainder takes the sign of a: -7.5 and 3.9 give -7 % 3 = -1.
  if (!x || !y || *y == 0) return false;
  // -2^63 mod -1 would trap; its remainder is 0.
  out = *y == -1 ? 0 : static_cast<long double>(*x % *y);
  return true;
}

bool LognOf(float a, float b, long double& out) {
  out = std::log2(static_cast<long double>(b)) / std::log2(static_cast<long double>(a));
  return true;
}

// A NaN on either side makes the comparison false and gives b, so the argument order matters then;
// MinOf does the same.
bool MaxOf(float a, float b, long double& out) {
  out = a > b ? a : b;
  return true;
}

bool MinOf(float a, float b, long double& out) {
  out = a < b ? a : b;
  return true;
}

bool ShlOf(float a, float b, long double& out) {
  const auto x = ExprInt64(a), c = ExprInt64(b);
  if (!x || !c) return false;
  out = static_cast<long double>(ShiftLeft(*x, *c));
  return true;
}

bool ShrOf(float a, float b, long double& out) {
  const auto x = ExprInt64(a), c = ExprInt64(b);
  if (!x || !c) return false;
  out = static_cast<long double>(ShiftRight(*x, *c));
  return true;
}

// The kinds are template parameters, so ElementKernel chooses among four loops once per call and
// no sample tests them. An array argument must hold at least r.size() samples, as its length is
// not checked here.
template <Element F, bool AConst, bool BConst>
void ElementLoop(const FunctionArg& a, const FunctionArg& b, std::span<float> r) {
  const float* pa = a.samples.data();
  const float* pb = b.samples.data();
  const float ca = a.value, cb = b.value;
  for (std::size_t t = 0; t < r.size(); ++t) {
    long double v;
    // When F returns false, v may be uninitialised and must not be read.
    if (F(AConst ? ca : pa[t], BConst ? cb : pb[t], v)) r[t] = static_cast<float>(v);
  }
}

bool IsConst(const FunctionArg& x) { return x.kind == ArgKind::Constant; }

template <Element F>
void ElementKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double) {
  if (IsConst(a)) {
    if (IsConst(b)) {
      ElementLoop<F, true, true>(a, b, r);
    } else {
      ElementLoop<F, true, false>(a, b, r);
    }
  } else if (IsConst(b)) {
    ElementLoop<F, false, true>(a, b, r);
  } else {
    ElementLoop<F, false, false>(a, b, r);
  }
}

// Sample t is a[t - s], s the delay b[t] in whole sample periods; a source
// index outside the array leaves it unwritten. Without a sample period no
// delay has a sample count, so nothing is written.
void SpanKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double w) {
  if (w == 0) return;
  const std::size_t n = r.size();
  for (std::size_t t = 0; t < n; ++t) {
    // The count truncates toward zero: with w = 10 a delay of 25 gives 2, so r[5] takes a[3], and
    // -25 makes it take a[7].
    const auto s = ExprInt64(static_cast<long double>(IsConst(b) ? b.value : b.samples[t]) / w);
    if (!s) continue;
    // A constant is the same at any shifted index, so it is written even where an array index
    // would fall outside.
    if (IsConst(a)) {
      r[t] = a.value;
      continue;
    }
    // j = t - s within 0 .. n-1, without overflow for any s.
    const int64_t ti = static_cast<int64_t>(t);
    // For a negative s, -(s + 1) is its size less one, which exists even for the lowest int64_t.
    // With n = 8 and t = 5, s = -2 gives 1 against 2 and reads a[7]; s = -3 gives 2 and is
    // skipped.
    if (*s > ti || (*s < 0 && -(*s + 1) >= static_cast<int64_t>(n) - 1 - ti)) continue;
    r[t] = a.samples[static_cast<std::size_t>(ti - *s)];
  }
}

void PhaseDiffKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double) {
  if (IsConst(a) || IsConst(b)) {
    std::fill(r.begin(), r.end(), 0.0f);
    return;
  }
  if (r.empty()) return;
  FFTPhaseDiffKernel(a.samples, b.samples, r, static_cast<std::ptrdiff_t>(r.size()));
}

}  // namespace

// Transforms the first L samples, zeroes lines and transforms back; samples from L on become 0. x
// must hold at least L samples, and when L is 0 r is left as it was.
void FrequencyFilter(std::span<const float> x, std::span<float> r, double w, float lo, float hi, bool band) {
  const std::size_t n = r.size();
  const std::size_t L = SpectrumLength(n);
  if (L == 0) return;
  // The work array of the thread, kept between calls: at a million lines
  // taking and clearing it anew costs a good part of a transform.
  thread_local std::vector<TFFTComplex> z;
  // The array only grows and may hold lines of an earlier call beyond L, so the loops and
  // transforms must keep to the first L entries.
  if (z.size() < L) z.resize(L);
  for (std::size_t t = 0; t < L; ++t) z[t] = TFFTComplex{x[t], 0.0};
  ForwardFFT(z.data(), z.data(), L);
  for (std::size_t t = 0; t < L; ++t) {
    const float f = LineFrequency(t, L, w);
    // The band form is a negated test, so a NaN limit drops every line there, while in the other
    // form it drops none.
    if (band ? !(f >= lo && f <= hi) : (f > lo && f < hi)) z[t] = TFFTComplex{};
  }
  InverseFFT(z.data(), z.data(), L);
  for (std::size_t t = 0; t < L; ++t) {
    // The size comes from the whole complex value and the sign from its real part: re = -3 and im
    // = 4 give -5.
    const float m = static_cast<float>(std::sqrt(z[t].re * z[t].re + z[t].im * z[t].im));
    r[t] = z[t].re < 0 ? -m : m;
  }
  std::fill(r.begin() + static_cast<std::ptrdiff_t>(L), r.end(), 0.0f);
}

namespace {

// ---------------------------------------------------------------------------
// Comparison and logic

template <bool (*P)(float, float)>
bool Truth(float a, float b, long double& out) {
  out = P(a, b) ? 1 : 0;
  return true;
}

bool Lt(float a, float b) { return a < b; }
bool Le(float a, float b) { return a <= b; }
bool Gt(float a, float b) { return a > b; }
bool Ge(float a, float b) { return a >= b; }
bool Eq(float a, float b) { return a == b; }
bool Ne(float a, float b) { return a != b; }
// True means above 0 here, so negative numbers and NaN count as false.
bool And(float a, float b) { return a > 0 && b > 0; }
bool Or(float a, float b) { return a > 0 || b > 0; }

bool RifOf(float a, float b, long double& out) {
  out = a > 0 ? b : 0.0f;
  return true;
}

// There is no end test, so an array must be at least as long as the result.
float At(const FunctionArg& x, std::size_t t) { return IsConst(x) ? x.value : x.samples[t]; }

// The pass number latched at each reversal of the speed; a step of the pass
// number from exactly 0 to exactly 1 starts again at 1.
void PassNoCalcKernel(const FunctionArg& p, const FunctionArg& v, std::span<float> r, double) {
  const std::size_t n = r.size();
  if (n == 0) return;
  if (IsConst(p)) {
    std::fill(r.begin(), r.end(), p.value);
    return;
  }
  // A constant speed has no reversal to latch at, so the pass number is copied sample by sample
  // instead of being held at its first value.
  if (IsConst(v)) {
    std::copy_n(p.samples.begin(), n, r.begin());
    return;
  }
  float s = p.samples[0];
  for (std::size_t t = 0; t + 1 < n; ++t) {
    const float v0 = v.samples[t], v1 = v.samples[t + 1];
    // Leaving standstill counts as a reversal, reaching it does not: speeds 2, 0, -1 latch once,
    // at the step from 0 to -1. The value taken is the one before the step.
    if ((v0 <= 0 && v1 > 0) || (v0 >= 0 && v1 < 0)) s = p.samples[t];
    // This comes after the latch so that the restart at 1 wins when both fall in the same step.
    if (p.samples[t] == 0 && p.samples[t + 1] == 1) s = 1;
    r[t] = s;
  }
  r[n - 1] = s;
}

// Set and reset act on a jump within one step; a reset in the same step wins.
void RsaKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double) {
  const std::size_t n = r.size();
  if (n == 0) return;
  float s = 0;
  r[0] = 0;
  for (std::size_t t = 0; t + 1 < n; ++t) {
    // The rise must happen within one step: 0, 0.2, 1 sets nothing. The reset below is the fall of
    // b, not its rise.
    if (At(a, t) <= 0 && At(a, t + 1) > 0.5f) s = 1;
    if (At(b, t) > 0.5f && At(b, t + 1) <= 0) s = 0;
    r[t + 1] = s;
  }
}

bool ArrayAndConstant(const FunctionArg& a, const FunctionArg& b) { return !IsConst(a) && IsConst(b); }

void DifaKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double w) {
  if (!ArrayAndConstant(a, b)) return;
  const auto h = ExprInt64(b.value);
  const std::size_t n = r.size();
  // (n - 1) / 2 is the largest reach that leaves a sample to write: n = 5 allows 2 and writes r[2]
  // alone. n == 0 is tested first because n - 1 would wrap.
  if (!h || *h < 1 || n == 0 || static_cast<uint64_t>(*h) > (n - 1) / 2) return;
  const std::size_t hs = static_cast<std::size_t>(*h);
  const long double d = 2.0L * static_cast<long double>(hs) * w;
  // With a reach of 2 and w = 10, r[5] is (a[7] - a[3]) / 40. The first and last hs samples lack a
  // neighbour and stay unwritten.
  for (std::size_t t = hs; t + hs < n; ++t) {
    r[t] = static_cast<float>((static_cast<long double>(a.samples[t + hs]) - a.samples[t - hs]) / d);
  }
}

// The integer whose bit "bit" tests. A temporary moves a tenth (of one)
// away from zero before truncation, so that computed values just below a
// whole number count as it, on either side of 0; signals and constants round
// halves to even.
std::optional<int64_t> BitValue(float x, bool temporary) {
  const long double v = x;
  if (temporary) {
    const long double sign = v > 0 ? 1 : (v < 0 ? -1 : 0);
    // 2.95 becomes 3.05 and gives 3, 2.85 becomes 2.95 and gives 2, and -2.95 gives -3.
    return ExprInt64(v + 0.1L * sign);
  }
  if (!std::isfinite(v)) return std::nullopt;
  return ExprInt64(std::nearbyint(v));
}

// Truncation comes before the range test, so 31.9 is bit 31 and -0.5 is bit 0.
std::optional<int> BitNumber(float k) {
  const auto i = ExprInt64(k);
  if (!i || *i < 0 || *i > 31) return std::nullopt;
  return static_cast<int>(*i);
}

void BitKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double) {
  if (!IsConst(b)) return;
  const auto k = BitNumber(b.value);
  if (!k) return;
  const bool temporary = a.kind == ArgKind::Temporary;
  for (std::size_t t = 0; t < r.size(); ++t) {
    const auto v = BitValue(At(a, t), temporary);
    // The unsigned cast exposes the two's complement bits of a negative value, so -1 has every bit
    // set.
    if (v) r[t] = (static_cast<uint64_t>(*v) >> *k) & 1u ? 1.0f : 0.0f;
  }
}

// Each sample is stored as a float before it feeds the next.
void FilterKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double w) {
  if (!ArrayAndConstant(a, b)) return;
  const std::size_t n = r.size();
  // A recorded signal of one sample has no lag to compute.
  if (n == 0 || (n == 1 && a.kind == ArgKind::Reference)) return;
  // Each output moves by the fraction k of its distance to the input. With w = 10 and b = 40, k is
  // 0.25, and inputs 0, 8, 8 give 0, 2, 3.5.
  const long double k = static_cast<long double>(w) / static_cast<long double>(b.value);
  r[0] = a.samples[0];
  for (std::size_t t = 1; t < n; ++t) {
    const long double prev = r[t - 1];
    r[t] = static_cast<float>(prev + k * (static_cast<long double>(a.samples[t]) - prev));
  }
}

void LowpassKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double w) {
  if (!ArrayAndConstant(a, b)) return;
  const float f = b.value;
  // The low end is left open by an infinite limit; a line exactly at f is kept, as in the
  // highpass.
  FrequencyFilter(a.samples, r, w, -std::numeric_limits<float>::infinity(), f, true);
}

void HighpassKernel(const FunctionArg& a, const FunctionArg& b, std::span<float> r, double w) {
  if (!ArrayAndConstant(a, b)) return;
  const float f = b.value;
  FrequencyFilter(a.samples, r, w, f, std::numeric_limits<float>::infinity(), true);
}

// ---------------------------------------------------------------------------
// Folds over two constants

using FoldFn = bool (*)(const FunctionArg& a, const FunctionArg& b, double w, std::string& out);

// Where the kernel would leave a sample unwritten the text becomes 0.0, and the call still counts
// as folded.
template <Element F>
bool FoldElement(const FunctionArg& a, const FunctionArg& b, double, std::string& out) {
  long double v;
  if (!F(a.value, b.value, v)) {
    out = "0.0";
  } else {
    AppendExprNumber(v, out);
  }
  return true;
}

bool FoldShr(const FunctionArg& a, const FunctionArg& b, double, std::string& out) {
  const auto x = ExprInt64(a.value), c = ExprInt64(b.value);
  if (!x || !c) {
    out = "0.0";
  } else if (*x < 0) {
    // The shifted magnitude behind a minus, as the text has always read.
    out = "-";
    // For -8 shifted by 1, ShiftRight gives -4, so 4 is appended after the minus.
    AppendExprNumber(-static_cast<long double>(ShiftRight(*x, *c)), out);
  } else {
    AppendExprNumber(static_cast<long double>(ShiftRight(*x, *c)), out);
  }
  return true;
}

// A shift does not change a constant, so the delay is ignored. Without a sample period the text is
// 0.0, where SpanKernel writes nothing.
bool FoldSpan(const FunctionArg& a, const FunctionArg&, double w, std::string& out) {
  if (w == 0) {
    out = "0.0";
  } else {
    AppendExprNumber(a.value, out);
  }
  return true;
}

bool FoldZero(const FunctionArg&, const FunctionArg&, double, std::string& out) {
  out = "0.0";
  return true;
}

template <bool (*P)(float, float)>
bool FoldTruth(const FunctionArg& a, const FunctionArg& b, double, std::string& out) {
  out = P(a.value, b.value) ? "1" : "0";
  return true;
}

bool FoldRif(const FunctionArg& a, const FunctionArg& b, double, std::string& out) {
  if (a.value > 0) {
    // The text of b is reused as given instead of being formatted again from its value.
    out.assign(b.text);
  } else {
    out = "0";
  }
  return true;
}

bool FoldFirstText(const FunctionArg& a, const FunctionArg&, double, std::string& out) {
  out.assign(a.text);
  return true;
}

bool FoldRsa(const FunctionArg&, const FunctionArg&, double, std::string& out) {
  out = "0";
  return true;
}

// A constant is not a temporary, so BitValue rounds halves to even here. A bit number outside 0 to
// 31 returns false, and the call stays unfolded.
bool FoldBit(const FunctionArg& a, const FunctionArg& b, double, std::string& out) {
  const auto k = BitNumber(b.value);
  if (!k) return false;
  const auto v = BitValue(a.value, false);
  if (!v) {
    out = "0.0";
  } else {
    out = (static_cast<uint64_t>(*v) >> *k) & 1u ? "1" : "0";
  }
  return true;
}

struct Entry {
  std::string_view name;
  TwoArgKernel kernel;
  FoldFn fold;  // nullptr: no folded form
};

// kFileEntries is built in this order, so one index from IndexOf serves both tables.
constexpr Entry kEntries[] = {
    {"intpower", ElementKernel<IntPowerOf>, FoldElement<IntPowerOf>},
    {"power", ElementKernel<PowerOf>, FoldElement<PowerOf>},
    {"mod", ElementKernel<ModOf>, FoldElement<ModOf>},
    {"logn", ElementKernel<LognOf>, FoldElement<LognOf>},
    {"max", ElementKernel<MaxOf>, FoldElement<MaxOf>},
    {"min", ElementKernel<MinOf>, FoldElement<MinOf>},
    {"shl", ElementKernel<ShlOf>, FoldElement<ShlOf>},
    {"shr", ElementKernel<ShrOf>, FoldShr},
    {"span", SpanKernel, FoldSpan},
    {"fftphasediff", PhaseDiffKernel, FoldZero},
    {"lt", ElementKernel<Truth<Lt>>, FoldTruth<Lt>},
    {"le", ElementKernel<Truth<Le>>, FoldTruth<Le>},
    {"gt", ElementKernel<Truth<Gt>>, FoldTruth<Gt>},
    {"ge", ElementKernel<Truth<Ge>>, FoldTruth<Ge>},
    {"eq", ElementKernel<Truth<Eq>>, FoldTruth<Eq>},
    {"ne", ElementKernel<Truth<Ne>>, FoldTruth<Ne>},
    {"and", ElementKernel<Truth<And>>, FoldTruth<And>},
    {"or", ElementKernel<Truth<Or>>, FoldTruth<Or>},
    {"rif", ElementKernel<RifOf>, FoldRif},
    {"passnocalc", PassNoCalcKernel, FoldFirstText},
    {"rsa", RsaKernel, FoldRsa},
    {"difa", DifaKernel, nullptr},
    {"bit", BitKernel, FoldBit},
    {"filter", FilterKernel, nullptr},
    {"lowpass", LowpassKernel, nullptr},
    {"highpass", HighpassKernel, nullptr},
};
constexpr std::size_t kEntryCount = std::size(kEntries);

// Clearing first means that false comes with an empty text, whether the fold is missing or
// declines.
bool Fold(const Entry& e, const FunctionArg& a, const FunctionArg& b, double w, std::string& out) {
  out.clear();
  return e.fold != nullptr && e.fold(a, b, w, out);
}

template <std::size_t I>
void ComputeAt(std::span<const FunctionArg> args, std::span<float> result, double w) {
  kEntries[I].kernel(args[0], args[1], result, w);
}

template <std::size_t I>
bool FoldAt(std::span<const FunctionArg> args, double w, std::string& text) {
  return Fold(kEntries[I], args[0], args[1], w, text);
}

template <std::size_t... I>
constexpr std::array<FileFunction, sizeof...(I)> FileEntries(std::index_sequence<I...>) {
  return {FileFunction{ComputeAt<I>, nullptr, FoldAt<I>}...};
}
constexpr std::array<FileFunction, kEntryCount> kFileEntries = FileEntries(std::make_index_sequence<kEntryCount>());

std::size_t IndexOf(std::string_view name) {
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    if (kEntries[i].name == name) return i;
  }
  return kEntryCount;
}

}  // namespace

TwoArgKernel FindTwoArgKernel(std::string_view name) {
  const std::size_t i = IndexOf(name);
  return i < kEntryCount ? kEntries[i].kernel : nullptr;
}

bool FoldTwoArgFunction(std::string_view name, const FunctionArg& a, const FunctionArg& b, double w,
                        std::string& out) {
  const std::size_t i = IndexOf(name);
  return i < kEntryCount && Fold(kEntries[i], a, b, w, out);
}

namespace {

// This is a list of refused names: a row added to kEntries becomes live unless it is named here.
bool LiveLeavesOut(std::string_view name) {
  return name == "rsa" || name == "filter" || name == "lowpass" || name == "highpass";
}

}  // namespace

TwoArgKernel FindLiveTwoArgKernel(std::string_view name) {
  return LiveLeavesOut(name) ? nullptr : FindTwoArgKernel(name);
}

bool FoldLiveTwoArgFunction(std::string_view name, const FunctionArg& a, const FunctionArg& b, double w,
                            std::string& out) {
  // A refused or unknown name does not reach Fold, so the text has to be emptied here.
  out.clear();
  return !LiveLeavesOut(name) && FoldTwoArgFunction(name, a, b, w, out);
}

// Shifts as SpanKernel does, but r[0] stands for stored[start], so a delay can reach samples
// before the window: with start = 100, a delay of 3 periods makes r[0] take stored[97].
void LiveSpanKernel(std::span<const float> stored, std::size_t start, const FunctionArg& b, std::span<float> r,
                    double w) {
  if (w == 0 || start > stored.size()) return;
  const std::size_t n = r.size();
  // The last source index a sample may read: the window's last sample.
  const std::size_t end = std::min(stored.size(), start + n);
  for (std::size_t t = 0; t < n; ++t) {
    const auto s = ExprInt64(static_cast<long double>(IsConst(b) ? b.value : b.samples[t]) / w);
    if (!s) continue;
    const int64_t pos = static_cast<int64_t>(start + t);
    // j = pos - s within 0 .. end-1, without overflow for any s.
    if (*s > pos || (*s < 0 && -(*s + 1) >= static_cast<int64_t>(end) - 1 - pos)) continue;
    const int64_t j = pos - *s;
    // When fewer samples are stored than the window spans, pos itself can lie past the end: with
    // 103 stored, start = 100 and t = 4, a shift of 0 is skipped and a shift of 2 reads
    // stored[102].
    if (j >= static_cast<int64_t>(end)) continue;
    r[t] = stored[static_cast<std::size_t>(j)];
  }
}

const FileFunction* FindTwoArgFileFunction(std::string_view name) {
  const std::size_t i = IndexOf(name);
  return i < kEntryCount ? &kFileEntries[i] : nullptr;
}

}  // namespace zym
