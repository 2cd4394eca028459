/*
 * Supplies the one-argument functions of expressions in two forms: kernels that compute a whole
 * sample array, and folds that turn a call on a constant into text. A table built at compile time
 * holds a row per name, element functions first, and the lookups search it; the recorded
 * evaluator's table is derived from it in the same order, so one index serves both. Kernels read
 * as many samples as the result holds, and several leave samples unwritten, so these need a zeroed
 * result. Two states outlast a call: the random seed, shared by all threads, and the live
 * integral's state, which the caller keeps.
 */
#include "client/expr/one_arg_functions.h"

#include <algorithm>
#include <bit>
#include <array>
#include <utility>
#include <atomic>
#include <cmath>
#include <ctime>
#include <limits>

#include "client/expr/expr_number.h"
#include "client/expr/fft.h"
#include "client/expr/file_evaluator.h"

namespace zym {

// ---------------------------------------------------------------------------
// Generator, rounding

namespace {

// Starts at 0, so without seeding the draws repeat the same sequence in each run.
std::atomic<uint32_t> randomSeed{0};

// Magnitudes from here on must not be cast to int64_t, as the result would be undefined; the
// callers below test for it first.
constexpr long double kTwoTo63 = 9223372036854775808.0L;

}  // namespace

void SeedRandom(uint32_t seed) { randomSeed.store(seed, std::memory_order_relaxed); }

void SeedRandomFromClock() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const uint64_t ns = static_cast<uint64_t>(ts.tv_sec) * 1000000000u + static_cast<uint64_t>(ts.tv_nsec);
  // The cast keeps the low 32 bits, the part of the nanosecond count that changes fastest.
  SeedRandom(static_cast<uint32_t>(ns));
}

// Advances the shared generator one step and scales the new state to the range 0 to n - 1 by
// taking the high half of a 64-bit product. With n = 10 and a new state of 0x80000000 the result
// is 5; n = 0 gives 0. For n above 2^31 the result can come out negative through the signed return
// type.
int32_t RandomDraw(uint32_t n) {
  uint32_t seed = randomSeed.load(std::memory_order_relaxed);
  uint32_t next;
  // A failed exchange reloads the seed, so the step is computed again from the value another
  // thread stored, and no two callers use up the same step.
  do {
    next = seed * 134775813u + 1u;
  } while (!randomSeed.compare_exchange_weak(seed, next, std::memory_order_relaxed));
  return static_cast<int32_t>(static_cast<uint32_t>((static_cast<uint64_t>(n) * next) >> 32));
}

// Drops the fraction and keeps the low 32 bits: 3.9 gives 3, and -1 gives 0xFFFFFFFF. NaN and
// values too large for the cast give 0, for which RandomDraw yields 0.
uint32_t RandomRange(long double x) {
  if (std::isnan(x) || std::fabs(x) >= kTwoTo63) return 0;
  return static_cast<uint32_t>(static_cast<uint64_t>(static_cast<int64_t>(std::trunc(x))));
}

// Going through int64_t turns a negative zero into plain 0, so -0.5 gives 0 and not -0. NaN,
// infinities and huge values skip the cast and keep their value.
long double TruncValue(long double x) {
  if (std::isnan(x) || std::fabs(x) >= kTwoTo63) return std::trunc(x);
  return static_cast<long double>(static_cast<int64_t>(std::trunc(x)));
}

// In the default rounding mode 2.5 gives 2 and 3.5 gives 4. As in TruncValue, the integer route
// removes the sign of a zero result, so -0.4 gives 0.
long double RoundValue(long double x) {
  if (std::isnan(x) || std::fabs(x) >= kTwoTo63) return std::nearbyint(x);
  // Below 2^63 the nearest integer (halves to even) fits the 64-bit route.
  return static_cast<long double>(static_cast<int64_t>(std::nearbyint(x)));
}

namespace {

// ---------------------------------------------------------------------------
// Element-wise functions, at extended precision

constexpr long double kPi = 3.141592653589793238462643383279502884L;
constexpr long double kHalfPi = 1.570796326794896619231321691639751442L;
constexpr long double kTwoPi = 6.283185307179586476925286766559005768L;
constexpr long double kDegToRad = 0.017453292519943295769236907684886127L;   // pi/180
constexpr long double kRadToDeg = 57.29577951308232087679815481410517033L;   // 180/pi
constexpr long double kGradToRad = 0.015707963267948966192313216916397514L;  // pi/200
constexpr long double kRadToGrad = 63.66197723675813430755350534900574481L;  // 200/pi
constexpr long double kOneThird = 1.0L / 3.0L;
// At or below this magnitude arccot, arcsec and arccsc treat the argument as zero and return a
// fixed value instead of dividing by it.
constexpr long double kTiny = 1E-16L;
constexpr long double kInf = std::numeric_limits<long double>::infinity();

// Works on the logarithm of the magnitude and puts the sign back, because log has no real value
// below zero: -8 gives about -2.
long double CubeRoot(long double x) {
  if (x == 0) return 0;
  if (x < 0) return -std::exp(std::log(-x) * kOneThird);
  return std::exp(std::log(x) * kOneThird);
}

// Both zeros give 0. A NaN is not equal to 0, so it gives 1 or -1 by its sign bit.
long double Sign(long double x) {
  if (x == 0) return 0;
  return std::signbit(x) ? -1 : 1;
}

// Outside -1 to 1 the square root is NaN, and so is the result; the same holds for ArcCos.
long double ArcSin(long double x) { return std::atan2(x, std::sqrt(1 - x * x)); }
long double ArcCos(long double x) { return std::atan2(std::sqrt(1 - x * x), x); }

using Element = long double (*)(long double);

struct ElementEntry {
  std::string_view name;
  Element f;
};

// sin and cos reduce their argument in full, so that large arguments give
// their mathematical value.
constexpr ElementEntry kElements[] = {
    {"abs", [](long double x) { return std::fabs(x); }},
    {"sqr", [](long double x) { return x * x; }},
    {"sqrt", [](long double x) { return std::sqrt(x); }},
    {"cube", [](long double x) { return x * x * x; }},
    {"cbrt", CubeRoot},
    {"reciprocal", [](long double x) { return 1 / x; }},
    {"sign", Sign},
    {"exp", [](long double x) { return std::exp(x); }},
    {"trunc", TruncValue},
    {"round", RoundValue},
    {"ln", [](long double x) { return std::log(x); }},
    {"log2", [](long double x) { return std::log2(x); }},
    {"log10", [](long double x) { return std::log10(x); }},
    {"sin", [](long double x) { return std::sin(x); }},
    {"cos", [](long double x) { return std::cos(x); }},
    {"sec", [](long double x) { return 1 / std::cos(x); }},
    {"csc", [](long double x) { return 1 / std::sin(x); }},
    {"tan", [](long double x) { return std::tan(x); }},
    {"cot", [](long double x) { return 1 / std::tan(x); }},
    {"arctan", [](long double x) { return std::atan(x); }},
    {"arccot", [](long double x) { return std::fabs(x) <= kTiny ? kHalfPi : std::atan(1 / x); }},
    {"arcsin", ArcSin},
    {"arccos", ArcCos},
    {"arcsec", [](long double x) { return std::fabs(x) <= kTiny ? kInf : ArcCos(1 / x); }},
    {"arccsc", [](long double x) { return std::fabs(x) <= kTiny ? kInf : ArcSin(1 / x); }},
    {"radtodeg", [](long double x) { return x * kRadToDeg; }},
    {"radtograd", [](long double x) { return x * kRadToGrad; }},
    {"radtocycle", [](long double x) { return x / kTwoPi; }},
    {"degtorad", [](long double x) { return x * kDegToRad; }},
    {"degtograd", [](long double x) { return x * kDegToRad * kRadToGrad; }},
    {"degtocycle", [](long double x) { return x * kDegToRad / kTwoPi; }},
    {"gradtorad", [](long double x) { return x * kGradToRad; }},
    {"gradtodeg", [](long double x) { return x * kGradToRad * kRadToDeg; }},
    {"gradtocycle", [](long double x) { return x * kGradToRad / kTwoPi; }},
    {"cycletorad", [](long double x) { return x * kTwoPi; }},
    {"cycletodeg", [](long double x) { return x * kTwoPi * kRadToDeg; }},
    {"cycletograd", [](long double x) { return x * kTwoPi * kRadToGrad; }},
    {"random", [](long double x) { return static_cast<long double>(RandomDraw(RandomRange(x))); }},
};
static_assert(kPi > 3);

// |x| <= 0.0001 leaves the sample of "reciprocal" unwritten.
bool ReciprocalSkips(long double x) { return std::fabs(x) <= 0.0001L; }

// One instance per table row, so the function is known at compile time. The loop length comes from
// r; x must hold at least as many samples.
template <std::size_t I>
void ElementKernel(std::span<const float> x, std::span<float> r, double) {
  if constexpr (kElements[I].name == "abs") {
    // The magnitude is exact in single precision; a NaN comes back quiet, as
    // from the wider type.
    for (std::size_t t = 0; t < r.size(); ++t) {
      // Clearing the top bit drops the sign: -2.5 is 0xC0200000 and becomes 0x40200000.
      uint32_t bits = std::bit_cast<uint32_t>(x[t]) & 0x7FFFFFFFu;
      if (bits > 0x7F800000u) bits |= 0x00400000u;
      r[t] = std::bit_cast<float>(bits);
    }
  } else {
    constexpr Element f = kElements[I].f;
    // Each sample is computed in long double and rounded to float once, at the store.
    for (std::size_t t = 0; t < r.size(); ++t) r[t] = static_cast<float>(f(x[t]));
  }
}

void ReciprocalKernel(std::span<const float> x, std::span<float> r, double) {
  for (std::size_t t = 0; t < r.size(); ++t) {
    const long double v = x[t];
    if (!ReciprocalSkips(v)) r[t] = static_cast<float>(1 / v);
  }
}

// ---------------------------------------------------------------------------
// Functions over neighbouring samples

void IntegralKernel(std::span<const float> x, std::span<float> r, double w) {
  double acc = 0;
  for (std::size_t t = 0; t < r.size(); ++t) {
    // Stored before the current sample is added, so the first result is 0 and the last input never
    // counts: 1, 2, 3 with w = 2 gives 0, 2, 6.
    r[t] = static_cast<float>(acc);
    acc += w * x[t];
  }
}

// Forward difference per unit of w. The last sample has no successor and is left unwritten: 1, 3,
// 6 with w = 2 gives 1, 1.5 and the old content.
void DifKernel(std::span<const float> x, std::span<float> r, double w) {
  for (std::size_t t = 0; t + 1 < r.size(); ++t) {
    r[t] = static_cast<float>((static_cast<double>(x[t + 1]) - x[t]) / w);
  }
}

// Holds the latest distance between rising edges, an edge being placed on the low sample before
// it. The first edge is measured from sample 0: 0, 1, 0, 0, 1 with w = 2 writes 6 at sample 3. The
// last sample is not written, nor is the first unless an edge lies there, so r must start zeroed.
void RisingEdgeIntervalKernel(std::span<const float> x, std::span<float> r, double w) {
  std::size_t e = 0;
  for (std::size_t t = 0; t + 1 < r.size(); ++t) {
    if (t > 0) r[t] = r[t - 1];
    if (x[t] < 1 && x[t + 1] >= 1) {
      r[t] = static_cast<float>(static_cast<double>(t - e) * w);
      e = t;
    }
  }
}

// Holds the last sample that was followed by a smaller one. On a falling stretch that is each
// sample in turn: 1, 3, 2, 4, 4 gives 0, 3, 3, 3, 0 in a zeroed result, while 5, 4, 3 gives 5, 4,
// 0.
void MaxPeakKernel(std::span<const float> x, std::span<float> r, double) {
  for (std::size_t t = 0; t + 1 < r.size(); ++t) {
    if (t > 0) r[t] = r[t - 1];
    if (x[t] > x[t + 1]) r[t] = x[t];
  }
}

// The end index `to` is included, so it must be below r.size().
void Fill(std::span<float> r, std::size_t from, std::size_t to, float v) {
  std::fill(r.begin() + static_cast<std::ptrdiff_t>(from), r.begin() + static_cast<std::ptrdiff_t>(to) + 1, v);
}

// Cleans a two-level signal in two passes over the copy in r, the second seeing what the first
// cleared. Levels are judged against 0.5, and a sample of exactly 0.5 makes no edge.
void ThrillKernel(std::span<const float> x, std::span<float> r, double) {
  const std::size_t L = r.size();
  std::copy_n(x.begin(), L, r.begin());
  // Short TRUE runs are cleared with the FALSE sample that ends them.
  std::size_t u = 0, d = 0;
  for (std::size_t i = 1; i < L; ++i) {
    if (r[i] < 0.5f && r[i - 1] > 0.5f) d = i;
    if (r[i] > 0.5f && r[i - 1] < 0.5f) u = i;
    // A run that rises at 10 and falls at 15 has length 5 and is cleared from 10 to 15. A run
    // still open at the end has no falling edge and stays.
    if (d > u && d - u < 30) {
      Fill(r, u, d, 0.0f);
      // Equal indices keep the test false until the next edge.
      u = d = 0;
    }
  }
  // Then short FALSE gaps are filled with the TRUE sample that ends them.
  u = d = 0;
  for (std::size_t i = 1; i < L; ++i) {
    if (r[i] < 0.5f && r[i - 1] > 0.5f) d = i;
    if (r[i] > 0.5f && r[i - 1] < 0.5f) u = i;
    // Since d starts at 0, a signal that begins FALSE and first rises before sample 300 is filled
    // from its start.
    if (u > d && u - d < 300) {
      Fill(r, d, u, 1.0f);
      u = d = 0;
    }
  }
}

// Replaces stretches of constant value shorter than 100 samples by the value held before them.
// With 5 up to sample 199, 7 for 200 to 249 and 5 again, the change at 250 writes 5 over 200 to
// 250. Changes are sought in x, so the fills in r do not disturb the search; the last stretch
// stays as copied.
void ThrillAiKernel(std::span<const float> x, std::span<float> r, double) {
  const std::size_t L = r.size();
  if (L == 0) return;
  r[0] = x[0];
  float held = x[0];
  std::size_t c = 0;
  for (std::size_t i = 1; i < L; ++i) {
    r[i] = x[i];
    if (x[i] != x[i - 1]) {
      if (i - c < 100) {
        Fill(r, c, i, held);
      } else {
        // The stretch that just ended was long enough, so its value becomes the one that covers
        // later short stretches.
        held = x[i - 1];
      }
      c = i;
    }
  }
}

// Gives 1 while the signal keeps changing and 0 over stretches that stay constant for more than
// 100 samples. The fill takes in the sample that ends the stretch: constant up to 149 with a
// change at 150 clears 0 to 150.
void OnKernel(std::span<const float> x, std::span<float> r, double) {
  const std::size_t L = r.size();
  if (L == 0) return;
  std::fill(r.begin(), r.end(), 1.0f);
  std::size_t c = 0;
  float v = x[0];
  for (std::size_t i = 1; i < L; ++i) {
    if (x[i] != v) {
      if (i - c > 100) Fill(r, c, i, 0.0f);
      c = i;
      v = x[i];
    }
  }
  // The last stretch has no change to end it and is judged here. A wholly constant signal thus
  // needs 102 samples to become 0; with 101 it stays 1.
  if ((L - 1) - c > 100) Fill(r, c, L - 1, 0.0f);
}

// Holds back a rise to exactly 1 by writing the value before it over the ones among the next 301
// samples; other values in that window stay. A rise at 10 from 0 is replaced up to 310, and 1
// appears from 311.
void DelayKernel(std::span<const float> x, std::span<float> r, double) {
  const std::size_t L = r.size();
  std::copy_n(x.begin(), L, r.begin());
  std::size_t q = 0;  // the last sample replaced
  for (std::size_t t = 0; t + 1 < L; ++t) {
    // Without the test against q, the step from the last replaced sample to the next 1 would count
    // as a new rise and the delay would run on to the end.
    if (t > q && r[t + 1] == 1.0f && r[t] != 1.0f) {
      const float v = r[t];
      for (std::size_t k = t + 1; k <= t + 301 && k < L; ++k) {
        if (r[k] == 1.0f) {
          r[k] = v;
          q = k;
        }
      }
    }
  }
}

void WritesNothing(std::span<const float>, std::span<float>, double) {}

// Adapts a kernel with a signed length to the common signature; an empty result returns first, so
// K is not called with length 0.
template <void (*K)(std::span<const float>, std::span<float>, std::ptrdiff_t)>
void SpectralKernel(std::span<const float> x, std::span<float> r, double) {
  if (r.empty()) return;
  K(x, r, static_cast<std::ptrdiff_t>(r.size()));
}

void AmplMax(std::span<const float> x, std::span<float> r, std::ptrdiff_t n) { FFTAmplMaxKernel(x, r, n); }
void Frequency(std::span<const float> x, std::span<float> r, std::ptrdiff_t n) { FFTFrequencyKernel(x, r, n); }

// ---------------------------------------------------------------------------
// The table

enum class FoldKind : uint8_t { None, Element, Reciprocal, Integral, ArgumentText, Zero };

// `f` is called only for FoldKind::Element; rows of other kinds may leave it null.
struct Entry {
  std::string_view name;
  OneArgKernel kernel;
  FoldKind fold;
  Element f;
};

template <std::size_t... I>
constexpr std::array<Entry, sizeof...(I)> ElementEntries(std::index_sequence<I...>) {
  // "reciprocal" gets its own kernel and fold, so that the array and the constant form both apply
  // the limit for small arguments.
  return {Entry{kElements[I].name, kElements[I].name == "reciprocal" ? ReciprocalKernel : ElementKernel<I>,
                kElements[I].name == "reciprocal" ? FoldKind::Reciprocal : FoldKind::Element, kElements[I].f}...};
}

constexpr Entry kOthers[] = {
    {"integral", IntegralKernel, FoldKind::Integral, nullptr},
    {"dif", DifKernel, FoldKind::None, nullptr},
    {"risingedgeinterval", RisingEdgeIntervalKernel, FoldKind::None, nullptr},
    {"maxpeak", MaxPeakKernel, FoldKind::None, nullptr},
    {"thrill", ThrillKernel, FoldKind::ArgumentText, nullptr},
    {"thrillai", ThrillAiKernel, FoldKind::ArgumentText, nullptr},
    {"on", OnKernel, FoldKind::Zero, nullptr},
    {"delay", DelayKernel, FoldKind::Zero, nullptr},
    {"fftamplmax", SpectralKernel<AmplMax>, FoldKind::Zero, nullptr},
    {"fftampl", SpectralKernel<FFTAmplKernel>, FoldKind::Zero, nullptr},
    {"fftphase", SpectralKernel<FFTPhaseKernel>, FoldKind::Zero, nullptr},
    {"fftfrequency", SpectralKernel<Frequency>, FoldKind::Zero, nullptr},
    // Accepted as a name; nothing computes it, so its temporary stays 0.
    {"a2v", WritesNothing, FoldKind::None, nullptr},
};

// Also the boundary in the joined table: an index below it belongs to an element function, which
// IsElementOneArgFunction relies on.
constexpr std::size_t kElementCount = std::size(kElements);
constexpr std::size_t kEntryCount = kElementCount + std::size(kOthers);

constexpr std::array<Entry, kEntryCount> MakeEntries() {
  const auto elements = ElementEntries(std::make_index_sequence<kElementCount>());
  std::array<Entry, kEntryCount> all{};
  for (std::size_t i = 0; i < kElementCount; ++i) all[i] = elements[i];
  for (std::size_t i = 0; i < std::size(kOthers); ++i) all[kElementCount + i] = kOthers[i];
  return all;
}
constexpr std::array<Entry, kEntryCount> kEntries = MakeEntries();

// Returns false, with `out` empty, when the function has no folded form. `out` is cleared before
// `text` is read, so `text` must not view the storage of `out`.
bool Fold(const Entry& e, float c, std::string_view text, double w, std::string& out) {
  out.clear();
  switch (e.fold) {
    case FoldKind::None: return false;
    case FoldKind::Element: AppendExprNumber(e.f(c), out); return true;
    case FoldKind::Reciprocal:
      if (ReciprocalSkips(c)) {
        out = "0.0";
      } else {
        AppendExprNumber(1 / static_cast<long double>(c), out);
      }
      return true;
    case FoldKind::Integral:
      // A constant counts as one sample period: 3 with w = 2 gives 6, whereas the array kernel
      // begins at 0.
      AppendExprNumber(static_cast<long double>(c) * static_cast<long double>(w), out);
      return true;
    case FoldKind::ArgumentText: out.assign(text); return true;
    case FoldKind::Zero: out = "0.0"; return true;
  }
  return false;
}

// The recorded evaluator's entries: one argument, its samples or its value.
template <std::size_t I>
void ComputeAt(std::span<const FunctionArg> args, std::span<float> result, double w) {
  // Relies on compute being called with an array argument; a constant's empty samples would be
  // read out of range.
  kEntries[I].kernel(args[0].samples, result, w);
}

// Binds the row at compile time, which yields the plain function pointer that foldOverTime needs;
// w is passed on for "integral".
template <std::size_t I>
bool FoldAt(std::span<const FunctionArg> args, double w, std::string& text) {
  return Fold(kEntries[I], args[0].value, args[0].text, w, text);
}

template <std::size_t... I>
constexpr std::array<FileFunction, sizeof...(I)> FileEntries(std::index_sequence<I...>) {
  // The element functions but "reciprocal" write every sample.
  return {FileFunction{ComputeAt<I>, nullptr, kEntries[I].fold == FoldKind::None ? nullptr : FoldAt<I>, nullptr,
                       kEntries[I].fold == FoldKind::Element}...};
}
constexpr std::array<FileFunction, kEntryCount> kFileEntries = FileEntries(std::make_index_sequence<kEntryCount>());

std::size_t IndexOf(std::string_view name) {
  for (std::size_t i = 0; i < kEntryCount; ++i) {
    if (kEntries[i].name == name) return i;
  }
  return kEntryCount;
}

}  // namespace

// "random" is excluded although it sits among the element rows, as its result depends on the
// generator's state and not on the sample alone. "reciprocal" does count, even though its kernel
// can leave samples unwritten.
bool IsElementOneArgFunction(std::string_view name) {
  const std::size_t i = IndexOf(name);
  return i < kElementCount && name != "random";
}

OneArgKernel FindOneArgKernel(std::string_view name) {
  const std::size_t i = IndexOf(name);
  return i < kEntryCount ? kEntries[i].kernel : nullptr;
}

// An unknown name leaves `out` as it was, while a known name without a folded form empties it.
bool FoldOneArgFunction(std::string_view name, float c, std::string_view text, double w, std::string& out) {
  const std::size_t i = IndexOf(name);
  return i < kEntryCount && Fold(kEntries[i], c, text, w, out);
}

namespace {

// These names exist for recorded samples only: the live lookups answer as if they were unknown.
bool LiveLeavesOut(std::string_view name) {
  return name == "thrill" || name == "thrillai" || name == "on" || name == "delay";
}

}  // namespace

OneArgKernel FindLiveOneArgKernel(std::string_view name) {
  return LiveLeavesOut(name) ? nullptr : FindOneArgKernel(name);
}

bool FoldLiveOneArgFunction(std::string_view name, float c, std::string_view text, double w, std::string& out) {
  return !LiveLeavesOut(name) && FoldOneArgFunction(name, c, text, w, out);
}

// The pointer refers to a constant table and stays valid for the whole run.
const FileFunction* FindOneArgFileFunction(std::string_view name) {
  const std::size_t i = IndexOf(name);
  return i < kEntryCount ? &kFileEntries[i] : nullptr;
}

// Continues an integral over a window that may overlap the one before. Samples later than
// state.time are added to the running sum, and the older ones are then recomputed backwards. Times
// must ascend. Unlike IntegralKernel, each result includes its own sample. An empty or too short
// input changes neither r nor the state.
void LiveIntegralKernel(std::span<const float> x, std::span<const TDateTime> times, std::span<float> r,
                        double w, LiveIntegralState& state) {
  const std::size_t n = r.size();
  if (n == 0 || x.size() < n || times.size() < n) return;
  std::size_t first = n;  // the first new sample
  float g = 0;
  for (std::size_t t = 0; t < n; ++t) {
    if (!(times[t] > state.time)) continue;
    if (first == n) {
      first = t;
      // The sum before any new sample is the integral at the sample just before `first`, where the
      // backward pass starts.
      g = static_cast<float>(state.sum);
    }
    r[t] = static_cast<float>(state.sum + w * x[t]);
    // Takes the value rounded to float, so the next sum continues from exactly what was written.
    state.sum = r[t];
  }
  state.time = times[n - 1];
  // Without new samples r is left as it came in.
  if (first == n) return;
  // The samples integrated before get their sums back from the first new one.
  for (std::size_t t = first; t-- > 0;) {
    // With a sum of 10 at sample 2, w = 1 and samples 1, 2, 3, this writes 10, then 10 - 3 = 7,
    // then 7 - 2 = 5 at sample 0.
    r[t] = g;
    g = static_cast<float>(r[t] - w * x[t]);
  }
}

}  // namespace zym
