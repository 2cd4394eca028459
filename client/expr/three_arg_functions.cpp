/*
 * Computes three-argument expression calls sample by sample into a result span or, over three
 * constants, folds them into replacement text. kEntries ties each name to a kernel, a test of the
 * argument kinds and an optional fold, and the lookups by name reach it through IndexOf. The same
 * rows are expanded at compile time into kFileEntries for the recorded evaluator, where LengthAt
 * sizes the result. Kernels refuse no kinds themselves, so the accepts test has to pass before one
 * runs, as FindThreeArgKernel and ComputeAt both see to.
 */
#include "client/expr/three_arg_functions.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "client/expr/expr_number.h"
#include "client/expr/file_evaluator.h"
#include "client/expr/two_arg_functions.h"
#include "common/convert.h"

namespace zym {
namespace {

using K = ArgKind;
constexpr K R = K::Reference, T = K::Temporary, C = K::Constant;

bool IsConst(const FunctionArg& a) { return a.kind == ArgKind::Constant; }
bool IsArray(const FunctionArg& a) { return a.kind != ArgKind::Constant; }

// Sample t of an argument; an array read past its end gives 0.
float At(const FunctionArg& a, std::size_t t) {
  if (IsConst(a)) return a.value;
  return t < a.samples.size() ? a.samples[t] : 0.0f;
}

// The two constant bounds in ascending order.
std::pair<float, float> Bounds(const FunctionArg& b, const FunctionArg& c) {
  return b.value > c.value ? std::pair{c.value, b.value} : std::pair{b.value, c.value};
}

bool Kinds(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, K kx, K kb, K kc) {
  return x.kind == kx && b.kind == kb && c.kind == kc;
}

// "limit" and "hold" compute every listed triple with an array but those of
// "spana".
bool LimitHoldKinds(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c) {
  // A triple not listed, such as {T, T, C}, is refused. {R, T, C} is the row for which LengthAt
  // takes the longer array, so there the zeros that At supplies come into play.
  static constexpr K kTriples[][3] = {{R, C, C}, {T, C, C}, {R, R, C}, {R, C, R}, {R, R, R},
                                      {R, T, C}, {C, R, R}, {C, R, C}, {C, C, R}};
  return std::any_of(std::begin(kTriples), std::end(kTriples),
                     [&](const K* k) { return Kinds(x, b, c, k[0], k[1], k[2]); });
}

bool ArrayAndTwoConstants(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c) {
  return IsArray(x) && IsConst(b) && IsConst(c);
}

// EnsureRangeSingle in a form the loops below keep in line: above hi is hi,
// from lo up the value, anything else (NaN too) lo.
inline float Clamped(float v, float lo, float hi) { return v > hi ? hi : (v >= lo ? v : lo); }

void LimitKernel(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::span<float> r, double) {
  const std::size_t n = r.size();
  // The pointer loop has no end test on x, so x must cover all n samples. A shorter x goes through
  // At below, and the zeros it supplies are clamped too: with bounds 2 and 5 a missing sample
  // gives 2.
  if (ArrayAndTwoConstants(x, b, c) && x.samples.size() >= n) {
    const auto [lo, hi] = Bounds(b, c);
    const float* px = x.samples.data();
    float* pr = r.data();
    for (std::size_t t = 0; t < n; ++t) pr[t] = Clamped(px[t], lo, hi);
    return;
  }
  if (IsConst(b) && IsConst(c)) {
    const auto [lo, hi] = Bounds(b, c);
    for (std::size_t t = 0; t < n; ++t) r[t] = EnsureRangeSingle(At(x, t), lo, hi);
    return;
  }
  // At least one bound varies here, so nothing sorts them: b is passed as the low and c as the
  // high bound at each sample.
  for (std::size_t t = 0; t < n; ++t) r[t] = EnsureRangeSingle(At(x, t), At(b, t), At(c, t));
}

// Equal, or not comparable at all (a NaN), passes x.
bool HoldPasses(float tag, float c) { return !(tag < c) && !(tag > c); }

void HoldKernel(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::span<float> r, double) {
  if (IsConst(b) && IsConst(c)) {
    const auto [lo, hi] = Bounds(b, c);
    // Constants match at every sample or at none, so one test decides the whole span. HoldPasses
    // is symmetric, so sorting the two does not change it.
    const bool pass = HoldPasses(lo, hi);
    for (std::size_t t = 0; t < r.size(); ++t) r[t] = pass ? At(x, t) : 0.0f;
    return;
  }
  for (std::size_t t = 0; t < r.size(); ++t) r[t] = HoldPasses(At(b, t), At(c, t)) ? At(x, t) : 0.0f;
}

// Above the threshold (the lower constant) the other constant is subtracted.
void ConvertKernel(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::span<float> r, double) {
  const auto [a, d] = Bounds(b, c);
  for (std::size_t t = 0; t < r.size(); ++t) {
    const float v = At(x, t);
    // With constants 10 and 4, a is 4 and d is 10: a sample of 12 gives 2, 5 gives -5 and 3 stays
    // 3. A NaN compares false and passes through.
    r[t] = v > a ? static_cast<float>(static_cast<long double>(v) - d) : v;
  }
}

// The first argument above 0 gives its number, so a wins over b and b over c. With none above 0
// the sample is not written and keeps what r held.
void SnKernel(const FunctionArg& a, const FunctionArg& b, const FunctionArg& c, std::span<float> r, double) {
  for (std::size_t t = 0; t < r.size(); ++t) {
    if (At(a, t) > 0) {
      r[t] = 1;
    } else if (At(b, t) > 0) {
      r[t] = 2;
    } else if (At(c, t) > 0) {
      r[t] = 3;
    }
  }
}

// Both limits are excluded, so equal bounds contain nothing, and a NaN counts as outside.
bool Inside(float v, float lo, float hi) { return lo < v && v < hi; }

// Milliseconds spent inside the open band since the last sample outside it.
void TimerKernel(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::span<float> r, double w) {
  const auto [lo, hi] = Bounds(b, c);
  double acc = 0;
  for (std::size_t t = 0; t < r.size(); ++t) {
    // The sum is read back from r, so each step starts from the value already rounded to float. An
    // entry counts a full w except at sample 0: with w = 10, in, in, out, in gives 0, 10, 0, 10.
    acc = Inside(At(x, t), lo, hi) ? (t == 0 ? 0 : static_cast<double>(r[t - 1]) + w) : 0;
    r[t] = static_cast<float>(acc);
  }
}

// Entries into the open band since the first sample.
void CounterKernel(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::span<float> r, double) {
  const auto [lo, hi] = Bounds(b, c);
  if (r.empty()) return;
  r[0] = 0;
  double count = 0;
  for (std::size_t t = 1; t < r.size(); ++t) {
    // A signal that starts inside is not counted until it leaves and comes back: in, out, in, in
    // gives 0, 0, 1, 1.
    if (!Inside(At(x, t - 1), lo, hi) && Inside(At(x, t), lo, hi)) count += 1;
    r[t] = static_cast<float>(count);
  }
}

void BandpassKernel(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::span<float> r,
                    double w) {
  const auto [f1, f2] = Bounds(b, c);
  // The filter reads x.samples directly, so x has to be an array. Lines exactly at f1 or f2 are
  // kept, here and in the bandstop.
  FrequencyFilter(x.samples, r, w, f1, f2, true);
}

void BandstopKernel(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::span<float> r,
                    double w) {
  const auto [f1, f2] = Bounds(b, c);
  FrequencyFilter(x.samples, r, w, f1, f2, false);
}

// The value of b latched at the rising edges of a, written d samples later
// (d from e, 1000 .. 9000) and held until the next value written.
void SpanaKernel(const FunctionArg& a, const FunctionArg& b, const FunctionArg& e, std::span<float> r, double) {
  const std::size_t n = r.size();
  if (n == 0) return;
  // The last loop takes 0 to mean "not written", so the span must start out as zeros.
  std::fill(r.begin(), r.end(), 0.0f);
  float v = 0;
  for (std::size_t t = 0; t + 1 < n; ++t) {
    const float at = At(a, t), next = At(a, t + 1);
    // This covers a signal that is already high at the start; the next test takes a rise between t
    // and t + 1 and reads b after the step. A latched 0 looks like no latch, so later high samples
    // try again.
    if (v == 0 && at > 0.5f) v = At(b, t);
    if (!(at >= 0.5f) && next > 0.5f) v = At(b, t + 1);
    const long double p = 90.0L * static_cast<long double>(At(e, t));
    if (std::isnan(p)) continue;  // no delay to move by
    // Clamping before the cast keeps even an infinite product a valid index. For e = 20 the delay
    // is 1800; for e = 5 the product 450 is raised to 1000.
    const std::size_t d = static_cast<std::size_t>(std::clamp(std::trunc(p), 1000.0L, 9000.0L));
    // n - t cannot wrap, as t is below n. When two delays land on one slot the later t wins, and a
    // result of 1000 samples or fewer stays 0.
    if (d < n - t) r[t + d] = v;
  }
  for (std::size_t t = 1; t < n; ++t) {
    // Zeros are filled from the left, a written 0 included, so once the result is nonzero it does
    // not return to 0.
    if (r[t] == 0 && r[t - 1] != 0) r[t] = r[t - 1];
  }
}

bool SnKinds(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c) { return Kinds(x, b, c, R, R, R); }
bool SpanaKinds(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c) {
  return IsArray(x) && b.kind == R && c.kind == T;
}

// ---------------------------------------------------------------------------
// Folds over three constants

using FoldFn = bool (*)(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::string& out);

bool FoldLimit(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::string& out) {
  const auto [lo, hi] = Bounds(b, c);
  AppendExprNumber(EnsureRangeSingle(x.value, lo, hi), out);
  return true;
}

bool FoldHold(const FunctionArg& x, const FunctionArg& b, const FunctionArg& c, std::string& out) {
  if (HoldPasses(b.value, c.value)) {
    AppendExprNumber(x.value, out);
  } else {
    out = "0.0";
  }
  return true;
}

// The kernel is guarded by accepts, but fold runs without a test of kinds, so its caller must pass
// three constants.
struct Entry {
  std::string_view name;
  ThreeArgKernel kernel;
  bool (*accepts)(const FunctionArg&, const FunctionArg&, const FunctionArg&);
  FoldFn fold;  // nullptr: no folded form
};

constexpr Entry kEntries[] = {
    {"limit", LimitKernel, LimitHoldKinds, FoldLimit},
    {"hold", HoldKernel, LimitHoldKinds, FoldHold},
    {"convert", ConvertKernel, ArrayAndTwoConstants, nullptr},
    {"bandpass", BandpassKernel, ArrayAndTwoConstants, nullptr},
    {"bandstop", BandstopKernel, ArrayAndTwoConstants, nullptr},
    {"timer", TimerKernel, ArrayAndTwoConstants, nullptr},
    {"counter", CounterKernel, ArrayAndTwoConstants, nullptr},
    {"sn", SnKernel, SnKinds, nullptr},
    {"spana", SpanaKernel, SpanaKinds, nullptr},
};
constexpr std::size_t kEntryCount = std::size(kEntries);

// "limit" and "hold" over a signal and a temporary cover the longer of the
// two; every other call the shortest array.
template <std::size_t I>
std::size_t LengthAt(std::span<const FunctionArg> args) {
  std::size_t shortest = std::numeric_limits<std::size_t>::max();
  for (const FunctionArg& a : args) {
    if (IsArray(a)) shortest = std::min(shortest, a.samples.size());
  }
  // A signal of 5 samples and a temporary of 8 give 8, and the signal then reads as 0 for the last
  // three.
  if constexpr (kEntries[I].accepts == LimitHoldKinds) {
    if (Kinds(args[0], args[1], args[2], R, T, C)) return std::max(args[0].samples.size(), args[1].samples.size());
  }
  return shortest;
}

// "limit" and "hold" write every sample of the calls they compute; their
// result is not cleared beforehand, so a call they leave is cleared here.
template <std::size_t I>
constexpr bool kFills = kEntries[I].kernel == LimitKernel || kEntries[I].kernel == HoldKernel;

template <std::size_t I>
void ComputeAt(std::span<const FunctionArg> args, std::span<float> result, double w) {
  if (kEntries[I].accepts(args[0], args[1], args[2])) kEntries[I].kernel(args[0], args[1], args[2], result, w);
  else if constexpr (kFills<I>) std::fill(result.begin(), result.end(), 0.0f);
}

template <std::size_t I>
bool FoldAt(std::span<const FunctionArg> args, std::string& text) {
  text.clear();
  return kEntries[I].fold != nullptr && kEntries[I].fold(args[0], args[1], args[2], text);
}

template <std::size_t... I>
constexpr std::array<FileFunction, sizeof...(I)> FileEntries(std::index_sequence<I...>) {
  return {FileFunction{ComputeAt<I>, FoldAt<I>, nullptr, LengthAt<I>, kFills<I>}...};
}
constexpr std::array<FileFunction, kEntryCount> kFileEntries = FileEntries(std::make_index_sequence<kEntryCount>());

std::size_t IndexOf(std::string_view name) {
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    if (kEntries[i].name == name) return i;
  }
  return kEntryCount;
}

}  // namespace

ThreeArgKernel FindThreeArgKernel(std::string_view name, const FunctionArg& x, const FunctionArg& b,
                                  const FunctionArg& c) {
  const std::size_t i = IndexOf(name);
  if (i >= kEntryCount || !kEntries[i].accepts(x, b, c)) return nullptr;
  return kEntries[i].kernel;
}

bool FoldThreeArgFunction(std::string_view name, const FunctionArg& x, const FunctionArg& b,
                          const FunctionArg& c, std::string& out) {
  out.clear();
  const std::size_t i = IndexOf(name);
  return i < kEntryCount && kEntries[i].fold != nullptr && kEntries[i].fold(x, b, c, out);
}

namespace {

// This is a list of admitted names: a row added to kEntries stays out of the live lookups until it
// is named here.
bool LiveComputes(std::string_view name) { return name == "limit" || name == "convert" || name == "hold"; }

}  // namespace

ThreeArgKernel FindLiveThreeArgKernel(std::string_view name, const FunctionArg& x, const FunctionArg& b,
                                      const FunctionArg& c) {
  return LiveComputes(name) ? FindThreeArgKernel(name, x, b, c) : nullptr;
}

bool FoldLiveThreeArgFunction(std::string_view name, const FunctionArg& x, const FunctionArg& b,
                              const FunctionArg& c, std::string& out) {
  // A name refused by LiveComputes does not reach FoldThreeArgFunction, so the text has to be
  // emptied here.
  out.clear();
  return LiveComputes(name) && FoldThreeArgFunction(name, x, b, c, out);
}

const FileFunction* FindThreeArgFileFunction(std::string_view name) {
  const std::size_t i = IndexOf(name);
  return i < kEntryCount ? &kFileEntries[i] : nullptr;
}

}  // namespace zym
