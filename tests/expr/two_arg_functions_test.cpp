// The two- and three-argument functions through the evaluator over recorded
// samples, their folds over constants, and their kernels.
#include "client/expr/two_arg_functions.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "client/expr/file_evaluator.h"
#include "client/expr/three_arg_functions.h"
#include "common/convert.h"

namespace zym {
namespace {

// Evaluates functions of two and three arguments over short signals and checks the samples, the
// folded texts and the live kernels. Eval and Eval3 place vectors behind the signal references and
// run a whole expression, while Reduced stops after the reduction and returns its text. Whether an
// argument is a signal, a temporary or a constant decides which branch computes a call, so many
// expressions multiply by 1 to turn a signal into a temporary. The live tests skip the parser:
// they build arguments with Const and Array, look a kernel up and write into a vector of their
// own.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
// A sample the function leaves unwritten stays 0 in a fresh temporary.
constexpr float kUnwritten = 0;

// Signals [1:1] = x and [1:2] = y.
class TwoSignalSource : public FileSampleSource {
 public:
  // A vector left empty makes its reference an empty signal, which suits the expressions that use
  // only one of the two.
  std::vector<float> x, y;
  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    if (port != 1) return {};
    if (channel == 1) return x;
    if (channel == 2) return y;
    return {};
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override { return port == 1 ? 1 : 0; }
  bool PortBeyondConnections(int32_t) override { return false; }
  bool FindTextSignal(int32_t, int32_t, uint16_t, TextSignal&) override { return false; }
  std::string_view TextSample(uint32_t, std::size_t) override { return {}; }
};

// The signals are taken by value and moved into the source, which lives until the evaluation has
// filled the sink. The default interval is 10, so a delay of 30 in an expression means three
// samples.
std::vector<float> Eval(const std::string& expr, std::vector<float> x, std::vector<float> y = {}, double w = 10) {
  TwoSignalSource source;
  source.x = std::move(x);
  source.y = std::move(y);
  FileEvalInputs in{source, 0, w, nullptr};
  MemoryResultSink sink;
  EvaluateFileExpression(expr, in, sink);
  EXPECT_TRUE(sink.samplesWritten) << expr;
  return sink.samples;
}

// The text a call reduces to (a fold over constants).
std::string Reduced(const std::string& expr, double w = 10) {
  // Both signals stay empty: the calls given here have only constant arguments and read no
  // samples.
  TwoSignalSource source;
  FileEvalInputs in{source, 0, w, nullptr};
  EvalContext ctx;
  return ReduceFileFunctions(expr, in, ctx);
}

// With a tolerance the comparison still treats NaN and infinity exactly, so a wrong sign on an
// infinity fails.
void ExpectSamples(std::string_view what, const std::vector<float>& got, const std::vector<float>& want,
                   float tol = 0) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (std::size_t t = 0; t < want.size(); ++t) {
    if (std::isnan(want[t])) {
      EXPECT_TRUE(std::isnan(got[t])) << what << " sample " << t;
    } else if (tol == 0 || std::isinf(want[t])) {
      EXPECT_EQ(got[t], want[t]) << what << " sample " << t;
    } else {
      EXPECT_NEAR(got[t], want[t], tol) << what << " sample " << t;
    }
  }
}

// Each case is fn([1:1],[1:2]) over sample pairs (a[t], b[t]).
TEST(TwoArgFunctions, NumericEdges) {
  // The integer functions truncate their operands first: intpower(2, 2.9) is 2^2 = 4 and mod(7.9,
  // 3.9) is 7 mod 3 = 1. A divisor of 0.5 therefore becomes 0, and the sample stays unwritten, as
  // it does for values outside 64 bits. mod takes the sign of the dividend. Shift counts use their
  // low 8 bits, so 256 shifts by nothing and -1 counts as 255, which gives 0. shr rounds toward
  // zero: -13 gives -6, not -7.
  const struct {
    const char* fn;
    std::vector<float> a, b, r;
    float tol;
  } cases[] = {
      {"intpower", {2, 2, 0, 0, 3}, {2.9f, -2.9f, 0, -1, kNan}, {4, 0.25f, 1, kInf, kUnwritten}, 0},
      {"power", {2, -8, -8, 0, 0, 0}, {2.9f, 3, 0.5f, 0, 2, -0.5f}, {7.464264f, -512, kNan, 1, 0, kInf}, 1e-5f},
      {"mod", {7, -7, 7, 7.9f, 5, -5, 1E30f}, {3, 3, -3, 3.9f, 0.5f, 0, 3}, {1, -1, 1, 1, kUnwritten, kUnwritten, kUnwritten}, 0},
      {"logn", {2, 1, 2}, {8, 5, -1}, {3, kInf, kNan}, 0},
      {"max", {3, 2, -0.0f}, {-1, 2, 0.0f}, {3, 2, 0.0f}, 0},
      {"min", {3, 2}, {-1, 2}, {-1, 2}, 0},
      {"shl", {13, -1, 1, 1, 1, 1, 1, 1}, {1, 1, 40, 63, 64, -1, -256, 256}, {26, -2, 1099511627776.0f, -9.223372e18f, 0, 0, 0, 1}, 0},
      {"shr", {13, -13, -1, -0.5f, 1000, 1E19f}, {1, 1, 1, 1, 70, 1}, {6, -6, 0, 0, 0, kUnwritten}, 0},
  };
  for (const auto& c : cases) {
    ExpectSamples(c.fn, Eval(std::string(c.fn) + "([1:1],[1:2])", c.a, c.b), c.r, c.tol);
  }
}

TEST(TwoArgFunctions, ArgumentOrderAndConstants) {
  // A constant on either side keeps its place.
  ExpectSamples("mod(x,3)", Eval("mod([1:1],3)", {1, 2, 3, 4}), {1, 2, 0, 1});
  // The constant stays the dividend: 7 mod 1, 2, 3 and 4 is 0, 1, 1, 3.
  ExpectSamples("mod(7,x)", Eval("mod(7,[1:1])", {1, 2, 3, 4}), {0, 1, 1, 3});
  // The third sample separates the two orders: 2^3 is 8 here, 3^2 is 9 in the next call.
  ExpectSamples("intpower(2,x)", Eval("intpower(2,[1:1])", {1, 2, 3}), {2, 4, 8});
  ExpectSamples("intpower(x,2)", Eval("intpower([1:1],2)", {1, 2, 3}), {1, 4, 9});
  ExpectSamples("logn(2,x*1)", Eval("logn(2,[1:1]*1)", {8, 16}), {3, 4});
  ExpectSamples("shl(1,x)", Eval("shl(1,[1:1])", {0, 3}), {1, 8});
}

// Both orders are tried, so neither the first nor the second argument alone may set the length;
// 100 and 80 samples give 80 either way.
TEST(TwoArgFunctions, ShortestArrayGivesTheLength) {
  const std::vector<float> a(100, 2.0f), b(80, 3.0f);
  for (const char* fn : {"intpower", "power", "mod", "logn", "max", "min", "shl", "shr", "span", "fftphasediff"}) {
    EXPECT_EQ(Eval(std::string(fn) + "([1:1],[1:2])", a, b).size(), 80u) << fn;
    EXPECT_EQ(Eval(std::string(fn) + "([1:2],[1:1])", a, b).size(), 80u) << fn;
  }
}

TEST(TwoArgFunctions, Span) {
  const std::vector<float> x = {1, 2, 3, 4, 5, 6};
  // w = 10: 30 ms is 3 samples, 29 ms is 2, -20 ms is -2.
  ExpectSamples("3w", Eval("span([1:1],30)", x), {0, 0, 0, 1, 2, 3});
  // The delay is truncated to whole periods, not rounded: 29 / 10 is 2 samples.
  ExpectSamples("2.9w", Eval("span([1:1],29)", x), {0, 0, 1, 2, 3, 4});
  // A negative delay reads ahead, and the last two samples have nothing left to read and stay 0.
  ExpectSamples("-2w", Eval("span([1:1],0-20)", x), {3, 4, 5, 6, 0, 0});
  ExpectSamples("below one period", Eval("span([1:1],9)", x), x);
  ExpectSamples("constant signal", Eval("span(5,[1:1])", x), std::vector<float>(6, 5.0f));
  // Each sample uses its own delay: sample 2 goes back one to 2, sample 3 would go back four,
  // before the start, and reads 0, sample 4 looks one ahead to 6, and 1E30 has no usable sample
  // count.
  ExpectSamples("delay per sample", Eval("span([1:1],[1:2])", x, {0, 10, 10, 40, -10, 1E30f}),
                {1, 1, 2, 0, 6, 0});
  ExpectSamples("span([1:1],10)", Eval("span([1:1],10)", {1, 2, 3, 4}), {0, 1, 2, 3});
  // Without a sample period no delay has a sample count.
  ExpectSamples("w = 0", Eval("span([1:1],10)", x, {}, 0), std::vector<float>(6, 0.0f));
  EXPECT_EQ(Reduced("span(5,100)"), "5.000000000");
  // The period matters even for a constant: without one the fold gives the "0.0" of a call with no
  // value.
  EXPECT_EQ(Reduced("span(5,100)", 0), "0.0");
}

TEST(TwoArgFunctions, PhaseDifference) {
  std::vector<float> a(64), b(64);
  for (std::size_t t = 0; t < 64; ++t) {
    // Four whole cycles fit into 64 samples, so each signal falls on a single spectral line and
    // the phase is not blurred by leakage.
    a[t] = static_cast<float>(std::cos(2 * M_PI * 4 * t / 64.0));
    b[t] = static_cast<float>(std::sin(2 * M_PI * 4 * t / 64.0));
  }
  const auto ab = Eval("fftphasediff([1:1],[1:2])", a, b);
  const auto ba = Eval("fftphasediff([1:2],[1:1])", a, b);
  ASSERT_EQ(ab.size(), 64u);
  EXPECT_NEAR(ab[0], 90, 1e-3);
  // Swapping the arguments gives the same 90 degrees, so the result carries no sign for which
  // signal leads.
  ExpectSamples("order", ba, ab);
  // The one angle found for the whole signal is written to every sample.
  for (float v : ab) EXPECT_EQ(v, ab[0]);
  ExpectSamples("constant", Eval("fftphasediff([1:1],3)", a), std::vector<float>(64, 0.0f));
  EXPECT_EQ(Reduced("fftphasediff(1,2)"), "0.0");
}

// Two kinds of zero appear: "0.000000000" is a computed result, as for shl(1,64), while "0.0"
// stands for a call without a value, such as a division by 0 or an operand outside 64 bits.
// mod(7,0.5) belongs to the second kind because its divisor truncates to 0.
TEST(TwoArgFunctions, Folds) {
  const struct {
    const char* expr;
    const char* text;
  } cases[] = {
      {"mod(7,3)", "1.000000000"},
      {"mod(7,0)", "0.0"},
      {"mod(7,0.5)", "0.0"},
      {"intpower(2,3)", "8.000000000"},
      {"intpower(2,2.9)", "4.000000000"},
      {"power(2,0.5)", "1.414213562"},
      {"logn(2,8)", "3.000000000"},
      {"max(3,0-1)", "3.000000000"},
      {"min(3,0-1)", "-1.000000000"},
      {"shl(13,1)", "26.000000000"},
      {"shl(1,64)", "0.000000000"},
      {"shr(0-13,1)", "-6.000000000"},
      {"shr(13,1)", "6.000000000"},
      {"shr(1e30,1)", "0.0"},
  };
  for (const auto& c : cases) EXPECT_EQ(Reduced(c.expr), c.text) << c.expr;
}

TEST(TwoArgFunctions, IntegerForms) {
  EXPECT_EQ(ExprInt64(-2.9L), -2);
  // The range is closed below and open above: -2^63 fits a 64-bit integer, 2^63 does not.
  EXPECT_EQ(ExprInt64(-9223372036854775808.0L), INT64_MIN);
  EXPECT_FALSE(ExprInt64(9223372036854775808.0L));
  EXPECT_FALSE(ExprInt64(std::numeric_limits<long double>::quiet_NaN()));
  EXPECT_FALSE(ExprInt64(-std::numeric_limits<long double>::infinity()));
  // The shift divides by a power of two and truncates toward zero, so the smallest integer shifted
  // by 63 is exactly -1; from 64 on the result is 0.
  EXPECT_EQ(ShiftRight(INT64_MIN, 63), -1);
  EXPECT_EQ(ShiftRight(INT64_MIN, 64), 0);
  EXPECT_EQ(ShiftLeft(3, 256 + 2), 12);  // only the low 8 bits count
  // 200 survives the cut to 8 bits but exceeds the 64 bits of the value, so everything is shifted
  // out.
  EXPECT_EQ(ShiftLeft(3, 200), 0);
}

TEST(ComparisonFunctions, ElementWise) {
  const struct {
    const char* expr;
    std::vector<float> x, y, r;
  } cases[] = {
      {"lt([1:1],[1:2])", {1, 2, 3}, {2, 2, 2}, {1, 0, 0}},
      {"le([1:1],[1:2])", {1, 2, 3}, {2, 2, 2}, {1, 1, 0}},
      {"gt([1:1],[1:2])", {1, 2, 3}, {2, 2, 2}, {0, 0, 1}},
      {"ge([1:1],[1:2])", {1, 2, 3}, {2, 2, 2}, {0, 1, 1}},
      {"ne([1:1],[1:2])", {1, 2, kNan}, {2, 2, kNan}, {1, 0, 1}},
      // Exact: only the float nearest to 0.1 equals the constant 0.1.
      {"eq([1:1],0.1)", {0.1f, 0.1000001f, static_cast<float>(0.1)}, {}, {1, 0, 1}},
      {"and([1:1],[1:2])", {1, 0, 1, -1}, {1, 1, 0, 1}, {1, 0, 0, 0}},
      {"and([1:1],0)", {1, 2}, {}, {0, 0}},
      {"and([1:1])", {1, 2}, {}, {0, 0}},
      {"or([1:1],0.5)", {-1, 0}, {}, {1, 1}},
      {"or([1:1],[1:2])", {0, 1, 0}, {0, 0, 2}, {0, 1, 1}},
      {"rif([1:1],[1:2])", {0, 1, -1, 0.5f}, {5, 6, 7, 8}, {0, 6, 0, 8}},
      {"rif(gt([1:1],2),[1:2])", {1, 2, 3, 4}, {2, 0.00005f, -1, 8, 9}, {0, 0, -1, 8}},
      {"rif(1,[1:2])", {}, {3, 4}, {3, 4}},
  };
  for (const auto& c : cases) ExpectSamples(c.expr, Eval(c.expr, c.x, c.y), c.r);
}

// In the first case the speed goes from 0 to -1 at sample 2 and the result shows the earlier pass
// number 6 there. From -1 to 1 at sample 4 it shows 8 in the same way; between the reversals the
// pass number goes straight through.
TEST(LatchFunctions, PassNoCalc) {
  // Speed: positive to exactly 0 does not latch, 0 to negative latches the
  // pass number before the step; a pass number stepping 0 -> 1 shows 1 at
  // the sample before the step.
  ExpectSamples("reversals", Eval("passnocalc([1:1],[1:2])", {5, 6, 7, 8, 9}, {1, 0, -1, -1, 1}),
                {5, 6, 6, 8, 8});
  ExpectSamples("0 to 1", Eval("passnocalc([1:1],[1:2])", {3, 0, 1, 2}, {1, 1, 1, 1}), {3, 1, 1, 1});
  // With a constant speed the pass number is handed on as it is, without the early 1 of the case
  // above.
  ExpectSamples("constant speed", Eval("passnocalc([1:1],5)", {3, 0, 1, 2}), {3, 0, 1, 2});
  ExpectSamples("constant pass", Eval("passnocalc(4,[1:1])", {3, -1, 1}), {4, 4, 4});
}

// The set input acts on a step: a rise from 0 to 1 turns the result on and it stays on.
TEST(LatchFunctions, SetReset) {
  std::vector<float> set(8, 0.0f), reset(8, 0.0f);
  for (std::size_t t = 5; t < 8; ++t) set[t] = 1;
  ExpectSamples("set", Eval("rsa([1:1],[1:2])", set, reset), {0, 0, 0, 0, 0, 1, 1, 1});
  // The reset is TRUE only at sample 4, just before the set input rises at 5, and that is enough
  // to keep the whole result at 0.
  reset[4] = 1;
  ExpectSamples("reset wins", Eval("rsa([1:1],[1:2])", set, reset), std::vector<float>(8, 0.0f));
  // Steps of 0.3 and 0.5 are too small to count as a rise, although the level reaches 0.8.
  ExpectSamples("slow rise", Eval("rsa([1:1],0)", {0, 0.3f, 0.8f, 0.8f}), {0, 0, 0, 0});
  // A constant set input has no rise, so the result stays 0 even with no reset.
  ExpectSamples("constant set", Eval("rsa(1,[1:1])", {0, 0, 0}), {0, 0, 0});
}

// The distance is truncated to whole samples, and only samples with a neighbour that far on both
// sides are computed. In the first case these are samples 2 and 3: (16-0)/40 = 0.4 and (25-1)/40 =
// 0.6.
TEST(TwoArgFunctions, Difa) {
  const std::vector<float> x = {0, 1, 4, 9, 16, 25};
  // h = 2 from 2.9: (x[t+2] - x[t-2]) / (2 * 2 * 10).
  ExpectSamples("h 2", Eval("difa([1:1],2.9)", x), {0, 0, 0.4f, 0.6f, 0, 0}, 1e-6f);
  ExpectSamples("h 0", Eval("difa([1:1],0)", x), std::vector<float>(6, 0.0f));
  // A distance of 3 needs at least 7 samples; the signal has 6.
  ExpectSamples("too short", Eval("difa([1:1],3)", x), std::vector<float>(6, 0.0f));
  ExpectSamples("array second", Eval("difa([1:1],[1:2])", x, {1, 1, 1, 1, 1, 1}), std::vector<float>(6, 0.0f));
}

TEST(TwoArgFunctions, Bit) {
  ExpectSamples("bit 1", Eval("bit([1:1],1)", {1, 2, 3, 4}), {0, 1, 1, 0});
  // A temporary moves a tenth away from zero before truncation.
  ExpectSamples("negated temporary", Eval("bit([1:1]*(0-1),0)", {1, 2, 3, 4}), {1, 0, 1, 0});
  // With the tenth added, 2.95 becomes 3.05 and truncates to the odd 3, while 2.5 becomes 2.6 and
  // truncates to the even 2.
  ExpectSamples("temporary rounding", Eval("bit([1:1]*1,0)", {-3, 2.95f, -2.95f, 2.5f}), {1, 1, 1, 0});
  // A signal is rounded instead, halves to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4,
  // both with bit 0 clear. NaN gives 0.
  ExpectSamples("signal rounds to even", Eval("bit([1:1],0)", {2.5f, 3.5f, kNan}), {0, 0, 0});
  ExpectSamples("signal 3.5 is 4", Eval("bit([1:1],2)", {2.5f, 3.5f}), {0, 1});
  // Bit numbers outside 0 to 31 give zeros and are not wrapped around.
  ExpectSamples("k 32", Eval("bit([1:1],32)", {1, 1}), {0, 0});
  ExpectSamples("k -1", Eval("bit([1:1],0-1)", {1, 1}), {0, 0});
  // In two's complement -1 has every bit set, including the sign bit 31.
  ExpectSamples("bit 31 of a negative", Eval("bit([1:1],31)", {-1, 1}), {1, 0});
  EXPECT_EQ(Reduced("bit(5,0)"), "1");
  EXPECT_EQ(Reduced("bit(5,1)"), "0");
  EXPECT_EQ(Reduced("bit(5,32)"), "");
}

// Starts at the first sample, then moves by w/T of the distance to the input. With T = 20 and w =
// 10 that is half: 1, 1+(5-1)/2 = 3, 3+(-2-3)/2 = 0.5, 0.5+(7-0.5)/2 = 3.75. With T equal to w the
// output follows the input exactly.
TEST(TwoArgFunctions, FirstOrderLag) {
  const std::vector<float> x = {1, 5, -2, 7};
  ExpectSamples("T = w", Eval("filter([1:1],10)", x), x);
  ExpectSamples("T = 2w", Eval("filter([1:1],20)", x), {1, 3, 0.5f, 3.75f});
  ExpectSamples("temporary of one sample", Eval("filter([1:1]*1,20)", {4}), {4});
}

// These folds print plain texts without the nine decimals of the numeric functions; "rif" and
// "passnocalc" hand on the text of their argument.
TEST(TwoArgFunctions, TwoConstantFolds) {
  const struct {
    const char* expr;
    const char* text;
  } cases[] = {
      {"lt(1,2)", "1"}, {"ge(1,2)", "0"},      {"eq(0.1,0.1)", "1"},   {"and(1,0)", "0"},
      {"or(1,0)", "1"}, {"rif(0,5)", "0"},     {"rif(1,5)", "5"},      {"passnocalc(3,7)", "3"},
      {"rsa(1,0)", "0"}, {"difa(1,2)", ""},    {"filter(1,2)", ""},    {"lowpass(1,2)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Reduced(c.expr), c.text) << c.expr;
}

// Two cosines on lines 3 and 40 of a 512-line spectrum, w = 1 ms: line i is
// at i * 1000 / 512 Hz.
std::vector<float> Cosine(std::size_t n, double line, std::size_t L = 512) {
  std::vector<float> v(n);
  // The period depends on L, not on n, so a signal longer than the transform still falls exactly
  // on a line within its first L samples.
  for (std::size_t t = 0; t < n; ++t) v[t] = static_cast<float>(std::cos(2 * M_PI * line * t / L));
  return v;
}

TEST(SpectralFilters, KeepTheirBand) {
  const auto a = Cosine(512, 3), b = Cosine(512, 40);
  std::vector<float> x(512);
  // Both cosines lie exactly on lines of the transform, so a filter can return one of them without
  // a remainder of the other.
  for (std::size_t t = 0; t < 512; ++t) x[t] = a[t] + b[t];
  // The cut at 40 Hz lies between line 3 (5.9 Hz) and line 40 (78 Hz).
  ExpectSamples("lowpass", Eval("lowpass([1:1],40)", x, {}, 1), a, 1e-4f);
  ExpectSamples("highpass", Eval("highpass([1:1],40)", x, {}, 1), b, 1e-4f);
  // A cut at 0 or below removes nothing, and the signal comes back unchanged.
  ExpectSamples("highpass 0", Eval("highpass([1:1],0)", x, {}, 1), x, 1e-4f);
  ExpectSamples("highpass -1", Eval("highpass([1:1],0-1)", x, {}, 1), x, 1e-4f);
  // f = 0 keeps line 0 alone: every sample the mean.
  std::vector<float> ramp(8);
  // 0 to 7 has the mean 28 / 8 = 3.5, and eight samples fill a whole transform.
  for (std::size_t t = 0; t < 8; ++t) ramp[t] = static_cast<float>(t);
  ExpectSamples("lowpass 0", Eval("lowpass([1:1],0)", ramp, {}, 1), std::vector<float>(8, 3.5f), 1e-5f);
}

TEST(SpectralFilters, SamplesBeyondTheTransformAreZero) {
  // Of 1000 samples only the first 512, the largest power of two that fits, are transformed.
  const auto x = Cosine(1000, 3);
  for (const char* fn : {"lowpass([1:1],40)", "highpass([1:1],0)"}) {
    const auto r = Eval(fn, x, {}, 1);
    ASSERT_EQ(r.size(), 1000u);
    for (std::size_t t = 512; t < 1000; ++t) ASSERT_EQ(r[t], 0.0f) << fn << " " << t;
    // The cosine starts at 1 and lies in the band of both filters, so this shows that the
    // transformed part is not zero as well.
    EXPECT_NEAR(r[0], 1, 1e-4) << fn;
  }
}

TEST(ThreeArgFunctions, Edges) {
  // "limit" tests the upper bound first: with bounds 3 and 0, 5 is cut to 0, while -1 is not above
  // 0 and is raised to 3. "hold" passes the first argument where the other two agree, and a NaN
  // counts as agreeing. "convert" with 10 and 5 takes 5 as threshold and subtracts 10, so 7 gives
  // -3. "timer" adds one period per sample strictly between the bounds and drops to 0 outside or
  // on them. "counter" counts entries into the band, not a start inside it.
  const struct {
    const char* expr;
    std::vector<float> x, y, r;
  } cases[] = {
      {"limit([1:1],0,10)", {-5, 5, 15, kNan}, {}, {0, 5, 10, 0}},
      // The two constant bounds go in ascending order for every first kind.
      {"limit([1:1],10,0)", {-5, 5, 15}, {}, {0, 5, 10}},
      {"limit([1:1]*1,10,0)", {-5, 5, 15}, {}, {0, 5, 10}},
      {"limit([1:2],0,5)", {}, {2, 0.00005f, -1, 8, 9}, {2, 0.00005f, 0, 5, 5}},
      {"limit([1:2],5,0)", {}, {2, 0.00005f, -1, 8, 9}, {2, 0.00005f, 0, 5, 5}},
      {"limit([1:2]*1,5,0)", {}, {2, 0.00005f, -1, 8, 9}, {2, 0.00005f, 0, 5, 5}},
      // Bounds that are arrays keep their order: lo above hi lets hi win.
      {"limit([1:1],[1:2],0)", {-1, 5}, {3, 3}, {3, 0}},
      {"limit(4,[1:1],[1:2])", {0, 5}, {10, 8}, {4, 5}},
      // A signal shorter than the temporary reads 0 past its end.
      {"limit([1:1],[1:2]*1,3)", {1, 2, 3, 4}, {2, 0.00005f, -1, 8, 9}, {2, 2, 3, 3, 9}},
      {"hold([1:1],2,2)", {1, 2}, {}, {1, 2}},
      {"hold([1:1],2,3)", {1, 2}, {}, {0, 0}},
      {"hold([1:1],[1:2],1)", {5, 6, 7, 8}, {0, 1, 1, 2}, {0, 6, 7, 0}},
      {"hold([1:1],[1:2],8)", {1, 2, 3, 4}, {2, 0.00005f, -1, 8, 9}, {0, 0, 0, 4}},
      {"hold([1:1],[1:2],1)", {5, 6}, {kNan, 2}, {5, 0}},
      {"convert([1:1],10,5)", {12, 7, 3}, {}, {2, -3, 3}},
      {"convert([1:1]*1,10,5)", {12, 7, 3}, {}, {2, -3, 3}},
      {"convert([1:1],[1:2],5)", {12, 7}, {1, 1}, {0, 0}},  // not computed for these kinds
      {"timer([1:1],0,10)", {5, 5, 5, 20, 5, 0, 10}, {}, {0, 10, 20, 0, 10, 0, 0}},
      {"timer([1:1],10,0)", {5, 5, 5, 20, 5}, {}, {0, 10, 20, 0, 10}},
      {"counter([1:1],0,10)", {5, 20, 5, 5, 20, 5}, {}, {0, 0, 1, 1, 1, 2}},
  };
  for (const auto& c : cases) ExpectSamples(c.expr, Eval(c.expr, c.x, c.y), c.r);
}

// Three signals for "sn": [1:1], [1:2] and [1:3].
class ThreeSignalSource : public TwoSignalSource {
 public:
  std::vector<float> z;
  // Adds the third channel and leaves the other references to the base class.
  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t row) override {
    if (port == 1 && channel == 3) return z;
    return TwoSignalSource::Samples(port, channel, row);
  }
};

// Does not check that samples were written, unlike Eval, because one combination below has no
// branch and must come back empty.
std::vector<float> Eval3(const std::string& expr, std::vector<float> x, std::vector<float> y, std::vector<float> z) {
  ThreeSignalSource source;
  source.x = std::move(x);
  source.y = std::move(y);
  source.z = std::move(z);
  FileEvalInputs in{source, 0, 10, nullptr};
  MemoryResultSink sink;
  EvaluateFileExpression(expr, in, sink);
  return sink.samples;
}

// The result is the position, from 1, of the first argument above 0: at sample 1 the first is 0
// and the second is 1, which gives 2. With none positive the sample is left unwritten.
TEST(ThreeArgFunctions, FirstPositiveCondition) {
  ExpectSamples("sn", Eval3("sn([1:1],[1:2],[1:3])", {1, 0, 0, 0}, {1, 1, 0, 0}, {1, 1, 1, 0}), {1, 2, 3, kUnwritten});
  // Only three signals compute it.
  ExpectSamples("sn temp", Eval3("sn([1:1],[1:2],1)", {1, 0}, {1, 1}, {}), {0, 0});
}

TEST(ThreeArgFunctions, LatchedValueMovedLater) {
  const std::size_t n = 1300;
  std::vector<float> a(n, 0.0f), b(n, 0.0f);
  for (std::size_t t = 100; t < n; ++t) a[t] = 1;
  // The value is present only at the sample where the first signal rises, so a 7 seen later must
  // have been latched there.
  b[100] = 7;
  const auto delays = [&](float e) {
    std::vector<float> z(n, e);
    // The third argument is multiplied by 1 because this mix, two signals and a temporary, is the
    // one that computes.
    return Eval3("spana([1:1],[1:2],[1:3]*1)", a, b, z);
  };
  const auto r = delays(12);
  ASSERT_EQ(r.size(), n);
  EXPECT_EQ(r[1178], 0);
  // 90 * 12 = 1080 samples, and the value appears at 100 + 1080 - 1 = 1179. The lower limit of
  // 1000 gives 1099 in the same way.
  for (std::size_t t = 1179; t < n; ++t) ASSERT_EQ(r[t], 7) << t;
  // 90 * 5 = 450 is raised to 1000; 90 * 200 lowered to 9000.
  const auto early = delays(5);
  EXPECT_EQ(early[1098], 0);
  EXPECT_EQ(early[1099], 7);
  // Moved by 9000 samples, the value lies beyond the 1300 held here, so nothing but zeros is left.
  for (float v : delays(200)) ASSERT_EQ(v, 0);
  // Long enough for the upper limit to show: 100 + 9000 - 1 = 9099.
  std::vector<float> a2(10000, 0.0f), b2(10000, 0.0f), z2(10000, 200.0f);
  for (std::size_t t = 100; t < a2.size(); ++t) a2[t] = 1;
  b2[100] = 7;
  const auto far = Eval3("spana([1:1],[1:2],[1:3]*1)", a2, b2, z2);
  EXPECT_EQ(far[9098], 0);
  EXPECT_EQ(far[9099], 7);
  // Three signals make a triple of "limit", "hold" and "sn": a temporary of
  // zeros; three temporaries have no branch at all.
  ExpectSamples("three signals", Eval3("spana([1:1],[1:2],[1:3])", a, b, std::vector<float>(n, 12.0f)),
                std::vector<float>(n, 0.0f));
  EXPECT_EQ(Eval3("spana([1:1]*1,[1:2]*1,[1:3]*1)", a, b, std::vector<float>(n, 12.0f)).size(), 0u);
}

TEST(ThreeArgFunctions, BandFilters) {
  const auto a = Cosine(512, 3), b = Cosine(512, 40);
  std::vector<float> x(512);
  for (std::size_t t = 0; t < 512; ++t) x[t] = a[t] + b[t];
  ExpectSamples("bandpass", Eval("bandpass([1:1],0,40)", x, {}, 1), a, 1e-4f);
  // The two cut frequencies are put in ascending order, here with a temporary as first argument.
  ExpectSamples("bandpass reversed", Eval("bandpass([1:1]*1,40,0)", x, {}, 1), a, 1e-4f);
  ExpectSamples("bandstop", Eval("bandstop([1:1],0,40)", x, {}, 1), b, 1e-4f);
  // Equal cuts enclose no line, so nothing is removed.
  ExpectSamples("bandstop f f", Eval("bandstop([1:1],40,40)", x, {}, 1), x, 1e-4f);
  // At 1 ms the highest line is at 500 Hz, so a band up to 1000 takes in the whole spectrum.
  ExpectSamples("bandpass all", Eval("bandpass([1:1],0,1000)", x, {}, 1), x, 1e-4f);
  // A stop band that removes nothing still goes through the transform, so the samples past 512 are
  // lost.
  const auto r = Eval("bandstop([1:1],40,40)", Cosine(1000, 3), {}, 1);
  ASSERT_EQ(r.size(), 1000u);
  for (std::size_t t = 512; t < 1000; ++t) ASSERT_EQ(r[t], 0.0f) << t;
}

// Constant bounds are sorted in the fold too: limit(5,10,0) keeps 5. "convert" and "timer" have no
// folded form.
TEST(ThreeArgFunctions, Folds) {
  const struct {
    const char* expr;
    const char* text;
  } cases[] = {
      {"limit(5,0,3)", "3.000000000"}, {"limit(5,10,0)", "5.000000000"}, {"hold(4,2,2)", "4.000000000"},
      {"hold(4,2,3)", "0.0"},          {"convert(5,1,2)", ""},           {"timer(5,1,2)", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(Reduced(c.expr), c.text) << c.expr;
}

FunctionArg Const(float v) {
  FunctionArg a;
  a.kind = ArgKind::Constant;
  a.value = v;
  return a;
}

// The kind is Reference unless the caller asks for Temporary; it matters because the kernel
// lookups choose by it.
FunctionArg Array(const std::vector<float>& v, ArgKind kind = ArgKind::Reference) {
  FunctionArg a;
  a.kind = kind;
  a.samples = v;
  return a;
}

TEST(LiveForms, SpanReachesBeforeTheWindow) {
  const std::vector<float> stored = {1, 2, 3, 4, 5, 6};
  std::vector<float> r(3, 0.0f);
  // The window starts at stored sample 3; a delay of 2 periods reads 2, 3, 4.
  LiveSpanKernel(stored, 3, Const(20), r, 10);
  EXPECT_EQ(r, (std::vector<float>{2, 3, 4}));
  // Cleared before each call, since places the kernel does not write would otherwise keep the
  // samples of the previous one.
  r.assign(3, 0.0f);
  LiveSpanKernel(stored, 1, Const(30), r, 10);  // before the first stored sample
  // The window starts at sample 1 and looks back 3: positions -2 and -1 do not exist and read 0,
  // position 0 gives 1.
  EXPECT_EQ(r, (std::vector<float>{0, 0, 1}));
  r.assign(3, 0.0f);
  LiveSpanKernel(stored, 3, Const(-10), r, 10);  // never past the window's end
  EXPECT_EQ(r, (std::vector<float>{5, 6, 0}));
  // Over a temporary the window is all there is.
  r.assign(3, 0.0f);
  const std::vector<float> temp = {7, 8, 9};
  FindLiveTwoArgKernel("span")(Array(temp, ArgKind::Temporary), Const(20), r, 10);
  EXPECT_EQ(r, (std::vector<float>{0, 0, 7}));
}

// A constant divisor beyond 32 bits is taken whole over recorded and live
// samples and in a fold: 4e9 mod 3e9 is 1e9 (its low 32 bits, -1294967296,
// would give 115098112).
TEST(LiveForms, AConstantDivisorBeyond32BitsIsTakenWhole) {
  const std::vector<float> x = {4e9f, 7e9f, -4e9f, 5};
  // These values and their remainders are exact as floats, so equality can be demanded; the
  // remainder of -4e9 keeps its minus sign.
  const std::vector<float> want = {1e9f, 1e9f, -1e9f, 5};
  ExpectSamples("recorded", Eval("mod([1:1],3000000000)", x), want);
  std::vector<float> r(x.size(), 0.0f);
  FindLiveTwoArgKernel("mod")(Array(x), Const(3e9f), r, 10);
  ExpectSamples("live", r, want);
  EXPECT_EQ(Reduced("mod(4000000000,3000000000)"), "1000000000.000000000");
  std::string folded;
  ASSERT_TRUE(FoldLiveTwoArgFunction("mod", Const(4e9f), Const(3e9f), 10, folded));
  EXPECT_EQ(folded, "1000000000.000000000");
}

TEST(LiveForms, NamesTheLiveEvaluatorLeavesOut) {
  for (const char* name : {"rsa", "filter", "lowpass", "highpass"}) {
    EXPECT_EQ(FindLiveTwoArgKernel(name), nullptr) << name;
    std::string out;
    EXPECT_FALSE(FoldLiveTwoArgFunction(name, Const(1), Const(0), 10, out)) << name;
  }
  // Shows that the lookup does find functions, so the null results above are not those of an empty
  // table.
  EXPECT_NE(FindLiveTwoArgKernel("mod"), nullptr);
  const std::vector<float> x = {1, 2};
  for (const char* name : {"timer", "counter", "bandpass", "bandstop", "sn", "spana"}) {
    EXPECT_EQ(FindLiveThreeArgKernel(name, Array(x), Const(0), Const(1)), nullptr) << name;
  }
  // "limit" is known to the live evaluator, but not for this mix of kinds: a kernel is found for a
  // name together with its three arguments.
  EXPECT_EQ(FindLiveThreeArgKernel("limit", Array(x), Array(x), Array(x, ArgKind::Temporary)), nullptr);
  EXPECT_EQ(FindLiveThreeArgKernel("limit", Array(x, ArgKind::Temporary), Array(x), Array(x, ArgKind::Temporary)),
            nullptr);
  // (signal, temporary, constant): a temporary shorter than the window reads 0.
  const std::vector<float> tag = {0};
  // Filled with -1 so that a place the kernel skips cannot pass for a computed one.
  std::vector<float> r(2, -1.0f);
  FindLiveThreeArgKernel("hold", Array(x), Array(tag, ArgKind::Temporary), Const(0))(
      Array(x), Array(tag, ArgKind::Temporary), Const(0), r, 10);
  // The second tag sample lies past the end of the temporary and reads 0, which equals the
  // constant 0, so both samples pass.
  EXPECT_EQ(r, (std::vector<float>{1, 2}));
  std::string out;
  // The bounds 10 and 0 are sorted here as well, and 5 lies between them.
  EXPECT_TRUE(FoldLiveThreeArgFunction("limit", Const(5), Const(10), Const(0), out));
  EXPECT_EQ(out, "5.000000000");
  EXPECT_FALSE(FoldLiveThreeArgFunction("timer", Const(5), Const(10), Const(0), out));
}

}  // namespace
}  // namespace zym
