// The one-argument functions through the evaluator over recorded samples,
// their folds over constants, and the kernels the live evaluator calls.
#include "client/expr/one_arg_functions.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "client/expr/expression.h"
#include "client/expr/file_evaluator.h"
#include "common/convert.h"
#include "common/records.h"

namespace zym {
namespace {

// Runs the one-argument functions over small signals and compares the samples with fixed expected
// values. Call wraps a function name into an expression over the single signal, evaluates it into
// a memory sink and hands back the samples, while FoldText takes the path for a constant argument;
// ExpectSamples judges the sample results. The live tests at the end bypass the evaluator and work
// on the kernels and lookups directly. Two pieces of state outlive a call: the random generator,
// seeded before a fixed sequence is expected, and the published connection configuration, which
// the spectral test swaps and puts back.
constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kPi = 3.14159265f;

class OneSignalSource : public FileSampleSource {
 public:
  // Backs the span that Samples returns, so it must not be resized or destroyed while an
  // evaluation still reads from it.
  std::vector<float> samples;
  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    // A reference other than [1:1] gets an empty span instead of a failure.
    if (port != 1 || channel != 1) return {};
    return samples;
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override { return port == 1 ? 1 : 0; }
  bool PortBeyondConnections(int32_t) override { return false; }
  bool FindTextSignal(int32_t, int32_t, uint16_t, TextSignal&) override { return false; }
  std::string_view TextSample(uint32_t, std::size_t) override { return {}; }
};

// fn([1:1]) over the given samples with the sample interval w.
std::vector<float> Call(std::string_view fn, std::vector<float> x, double w = 10) {
  OneSignalSource source;
  source.samples = std::move(x);
  FileEvalInputs in{source, 0, w, nullptr};
  MemoryResultSink sink;
  EvaluateFileExpression(std::string(fn) + "([1:1])", in, sink);
  // An EXPECT, because the fatal ASSERT macros return without a value and do not compile in a
  // function that returns a vector.
  EXPECT_TRUE(sink.samplesWritten) << fn;
  return sink.samples;
}

std::string FoldText(std::string_view fn, std::string_view arg, double w = 10) {
  std::string out;
  if (!FoldOneArgFunction(fn, StrToFloatSafe(arg), arg, w, out)) return "<none>";
  return out;
}


// A tolerance of 0 asks for equality. NaN needs its own branch because it never equals itself, and
// infinities are compared exactly because the difference of two equal infinities is NaN, which no
// tolerance accepts. Equality does not tell -0 from 0.
void ExpectSamples(std::string_view what, const std::vector<float>& got, const std::vector<float>& want,
                   float tol = 0) {
  // Fatal, because the loop indexes got by the length of want.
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

// The rows pin the edge rules. Halves round to the even neighbour (2.5 to 2, 3.5 to 4), a
// reciprocal of a tiny value gives 0 instead of a huge number (0.00005 gives 0, 0.0002 gives
// 5000), and poles such as csc(0) give plus infinity. exp(100) is about 2.7e43, beyond the float
// range, and so becomes infinity. arccot(-1) is -pi/4, not 3*pi/4.
TEST(OneArgFunctions, ElementWiseEdges) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* fn;
    std::vector<float> x;
    std::vector<float> r;
    // 0 demands the exact float; the rows that go through pi or a root allow for rounding.
    float tol;
  } cases[] = {
      {"reciprocal", {0, 0.00005f, 0.0002f, -4}, {0, 0, 5000, -0.25f}, 0},
      {"sqrt", {-4, 9}, {nan, 3}, 0},
      {"ln", {-1, 0}, {nan, -kInf}, 0},
      {"log10", {0, 1000}, {-kInf, 3}, 0},
      {"log2", {8}, {3}, 0},
      {"exp", {100, 0}, {kInf, 1}, 0},
      {"round", {2.5f, 3.5f, -2.5f, 2.5001f, -0.4f}, {2, 4, -2, 3, 0}, 0},
      {"trunc", {-2.7f, 1E20f, -1E20f, kInf, nan}, {-2, 1E20f, -1E20f, kInf, nan}, 0},
      {"round", {1E20f, -kInf}, {1E20f, -kInf}, 0},
      {"sign", {-0.001f, 0.0f, -0.0f, 7}, {-1, 0, 0, 1}, 0},
      {"cbrt", {-8, 0, 27}, {-2, 0, 3}, 1e-6f},
      {"sin", {1E20f, 0}, {0.6565767f, 0}, 1e-6f},
      {"cos", {1E20f, 0}, {0.7542593f, 1}, 1e-6f},
      {"csc", {0}, {kInf}, 0},
      {"cot", {0}, {kInf}, 0},
      {"arccot", {0, -1}, {kPi / 2, -kPi / 4}, 1e-6f},
      {"arcsec", {0, 1}, {kInf, 0}, 1e-6f},
      {"arccsc", {0, 1}, {kInf, kPi / 2}, 1e-6f},
      {"arcsin", {1, 1.5f}, {kPi / 2, nan}, 1e-6f},
      {"arccos", {-1}, {kPi}, 1e-6f},
      {"arctan", {1}, {kPi / 4}, 1e-6f},
      {"degtograd", {90}, {100}, 1e-5f},
      {"cycletodeg", {0.25f}, {90}, 1e-5f},
      {"radtocycle", {kPi}, {0.5f}, 1e-6f},
      {"radtodeg", {kPi}, {180}, 1e-4f},
      {"radtograd", {kPi}, {200}, 1e-4f},
      {"degtorad", {180}, {kPi}, 1e-6f},
      {"degtocycle", {90}, {0.25f}, 1e-6f},
      {"gradtorad", {200}, {kPi}, 1e-6f},
      {"gradtodeg", {100}, {90}, 1e-5f},
      {"gradtocycle", {100}, {0.25f}, 1e-6f},
      {"cycletorad", {0.5f}, {kPi}, 1e-6f},
      {"cycletograd", {0.5f}, {200}, 1e-4f},
      {"abs", {-3, 2}, {3, 2}, 0},
      {"sqr", {-3}, {9}, 0},
      {"cube", {-2}, {-8}, 0},
      {"sec", {0}, {1}, 0},
      {"tan", {0}, {0}, 0},
      {"a2v", {5, 6}, {0, 0}, 0},
  };
  for (const auto& c : cases) ExpectSamples(c.fn, Call(c.fn, c.x), c.r, c.tol);
}

// abs takes the magnitude in single precision: every value, the signed
// zeros, the infinities and the NaNs (a signalling one comes back quiet)
// must come out bit for bit as through the wider type.
TEST(OneArgFunctions, AbsBitForBit) {
  const uint32_t patterns[] = {0x00000000u, 0x80000000u, 0x3F800000u, 0xBF800000u, 0x00000001u, 0x80000001u,
                               0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0xFF800000u, 0x7FC00000u, 0xFFC00001u,
                               0x7F800001u, 0xFFA00005u};
  std::vector<float> x;
  // bit_cast keeps the pattern as it is, so signed zeros and NaN payloads reach the function
  // unchanged.
  for (uint32_t p : patterns) x.push_back(std::bit_cast<float>(p));
  const std::vector<float> r = Call("abs", x);
  ASSERT_EQ(r.size(), x.size());
  for (std::size_t t = 0; t < x.size(); ++t) {
    // volatile forces the widening to happen at run time; a compiler that folded it away could
    // also drop the quieting of a signalling NaN.
    volatile long double wide = x[t];
    const float want = static_cast<float>(std::fabs(wide));
    // Compared as integers, since float equality would accept -0 for 0 and reject a NaN that
    // matches bit for bit.
    EXPECT_EQ(std::bit_cast<uint32_t>(r[t]), std::bit_cast<uint32_t>(want)) << std::hex << patterns[t];
  }
}

TEST(OneArgFunctions, Random) {
  // The expected sequence below holds only directly after this seed; another draw in between would
  // shift it.
  SeedRandom(12345);
  ExpectSamples("random(10)", Call("random", std::vector<float>(6, 10.0f)), {3, 2, 0, 5, 6, 3});
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Ranges with no whole number to draw from: 0.9 and -0.5 truncate to 0, while NaN, 1E19 and
  // minus infinity have no 64-bit integer value. Each gives 0.
  const std::vector<float> zeroRange = {0, 0.9f, -0.5f, nan, 1E19f, -kInf};
  ExpectSamples("random of an empty range", Call("random", zeroRange), std::vector<float>(6, 0.0f));
  std::vector<float> wide(2000, 10.0f);
  // A range of 10 yields whole numbers from 0 to 9; the range itself is excluded.
  for (float v : Call("random", wide)) ASSERT_TRUE(v >= 0 && v <= 9 && v == std::trunc(v)) << v;
  // A fold draws once.
  SeedRandom(12345);
  // With the seed repeated, the fold takes the first value of the sequence above, 3, and the
  // direct draw then gets the second, 2. A fold that drew twice would leave 0 for it.
  EXPECT_EQ(FoldText("random", "10"), "3.000000000");
  EXPECT_EQ(RandomDraw(10), 2);
}

// Computed folds print nine decimals, while "0.0" is the fixed text of calls that have no value
// for a constant. integral(2) is 2 times the default interval of 10. The digits of trunc(1E20) are
// those of the float nearest to 1E20, so the fold works on the single-precision value.
TEST(OneArgFunctions, Folds) {
  const struct {
    const char* fn;
    const char* arg;
    const char* text;
  } cases[] = {
      {"sqr", "3", "9.000000000"},
      {"abs", "-2", "2.000000000"},
      {"sign", "-2", "-1.000000000"},
      {"round", "2.5", "2.000000000"},
      {"trunc", "-2.7", "-2.000000000"},
      {"trunc", "1E20", "100000002004087734272.000000000"},
      {"sqrt", "2", "1.414213562"},
      {"reciprocal", "0.00001", "0.0"},
      {"reciprocal", "4", "0.250000000"},
      {"integral", "2", "20.000000000"},
      {"thrill", "5", "5"},
      {"thrillai", "5", "5"},
      {"on", "5", "0.0"},
      {"delay", "5", "0.0"},
      {"fftampl", "5", "0.0"},
      {"fftamplmax", "5", "0.0"},
      {"fftphase", "5", "0.0"},
      {"fftfrequency", "5", "0.0"},
      {"ln", "0", "-INF"},
      {"dif", "5", "<none>"},
      {"risingedgeinterval", "5", "<none>"},
      {"maxpeak", "5", "<none>"},
      {"a2v", "5", "<none>"},
  };
  for (const auto& c : cases) EXPECT_EQ(FoldText(c.fn, c.arg), c.text) << c.fn << "(" << c.arg << ")";
}

TEST(OneArgFunctions, FoldsInsideExpressions) {
  OneSignalSource source;
  source.samples = {1, 2, 3};
  FileEvalInputs in{source, 0, 10, nullptr};
  const struct {
    const char* text;
    float k;  // the result is k times [1:1]
  } cases[] = {
      {"[1:1]*sqr(3)", 9},
      {"[1:1]*integral(2)", 20},
      {"[1:1]*reciprocal(0.00001)", 0},
      {"[1:1]*abs(-2)", 2},
      {"[1:1]*sign(-2)", -1},
      {"sign(-2)^2*[1:1]", 1},  // a call folded to a negative number is one operand
      {"[1:1]*-sign(-2)", 1},
      {"[1:1]*-abs(-2)", -2},
  };
  for (const auto& c : cases) {
    // A fresh sink for each case, so that samples left by an earlier expression cannot satisfy a
    // later one.
    MemoryResultSink sink;
    EvaluateFileExpression(c.text, in, sink);
    // The signal is 1, 2, 3, so the factor shows in each sample: integral(2) folds to 20 and gives
    // 20, 40, 60. For sign(-2)^2 the folded -1 is squared as a whole and gives 1; read as -(1^2)
    // it would give -1.
    ExpectSamples(c.text, sink.samples, {c.k, 2 * c.k, 3 * c.k}, 1e-5f);
  }
  // No folded form: the call leaves an empty text and the result untouched.
  MemoryResultSink sink;
  EvaluateFileExpression("[1:1]*dif(5)", in, sink);
  EXPECT_FALSE(sink.samplesWritten);
}

// The name check, the recorded-sample lookup and the kernel lookup must agree on these names. A
// function added to only one of them would be recognised but not computed, or the reverse.
TEST(OneArgFunctions, EveryEntryIsAOneArgumentName) {
  for (const char* name : {"abs", "random", "trunc", "round", "cycletograd", "integral", "dif", "risingedgeinterval",
                           "maxpeak", "thrill", "thrillai", "on", "delay", "fftamplmax", "fftampl", "fftphase",
                           "fftfrequency", "a2v"}) {
    EXPECT_TRUE(IsOneArgFunction(name)) << name;
    EXPECT_NE(FindOneArgFileFunction(name), nullptr) << name;
    EXPECT_NE(FindOneArgKernel(name), nullptr) << name;
  }
  // Names outside the one-argument set must give null: "max", for example, takes two arguments.
  EXPECT_EQ(FindOneArgFileFunction("max"), nullptr);
  EXPECT_EQ(FindOneArgFileFunction("ai2str"), nullptr);
}

std::vector<float> Steps(std::size_t n, std::initializer_list<std::pair<std::size_t, float>> from) {
  // Piecewise constant: each (start, value) holds until the next start.
  std::vector<float> x(n, 0.0f);
  // Each fill runs to the end of the vector and the next pair overwrites its tail, so the starts
  // must ascend and stay within n. {{400, 1}, {430, 0}} leaves ones at 400 to 429, a run of 30.
  for (auto [start, v] : from) std::fill(x.begin() + static_cast<std::ptrdiff_t>(start), x.end(), v);
  return x;
}

TEST(OneArgFunctions, NeighbourFunctions) {
  ExpectSamples("integral", Call("integral", {1, 1, 1, 1}, 10), {0, 10, 20, 30});
  // A forward difference divided by the interval: (2-0)/2 = 1 and (6-2)/2 = 2. The last sample has
  // no successor and stays 0.
  ExpectSamples("dif", Call("dif", {0, 2, 6}, 2), {1, 2, 0});
  ExpectSamples("dif of one sample", Call("dif", {5}, 2), {0});
  // The rising edges lie at samples 2 and 7, and an interval is stored one sample before its edge.
  // The first counts from the start of the signal, giving 10 at sample 1, and is held until the
  // second, 5 samples or 50 at sample 6.
  ExpectSamples("risingedgeinterval", Call("risingedgeinterval", {0, 0, 1, 1, 0, 0, 0, 1}, 10),
                {0, 10, 10, 10, 10, 10, 50, 0});
  ExpectSamples("maxpeak", Call("maxpeak", {1, 3, 2, 1, 2, 3, 1}), {0, 3, 2, 2, 2, 3, 0});
  ExpectSamples("maxpeak of one sample", Call("maxpeak", {4}), {0});
}

// The pairs of rows sit on both sides of a limit: "thrill" drops a TRUE run of 29 samples but
// keeps 30, and fills a gap of 299 but keeps 300. The 250 zeros before a late start count as a gap
// too. "delay" moves a step from sample 10 to 311.
TEST(OneArgFunctions, SwitchingCleanUps) {
  const struct {
    const char* what;
    const char* fn;
    std::vector<float> x;
    std::vector<float> r;
  } cases[] = {
      {"lone TRUE sample", "thrill", Steps(1000, {{500, 1}, {501, 0}}), std::vector<float>(1000, 0)},
      {"TRUE run of 29", "thrill", Steps(1000, {{400, 1}, {429, 0}}), std::vector<float>(1000, 0)},
      {"TRUE run of 30", "thrill", Steps(1000, {{400, 1}, {430, 0}}), Steps(1000, {{400, 1}, {430, 0}})},
      {"gap of 299", "thrill", Steps(1200, {{0, 1}, {400, 0}, {699, 1}}), std::vector<float>(1200, 1)},
      {"gap of 300", "thrill", Steps(1200, {{0, 1}, {400, 0}, {700, 1}}), Steps(1200, {{0, 1}, {400, 0}, {700, 1}})},
      {"late start", "thrill", Steps(600, {{250, 1}}), std::vector<float>(600, 1)},
      {"quick changes", "thrillai",
       Steps(300, {{0, 5}, {200, 6}, {201, 5}, {202, 6}, {203, 5}, {204, 6}, {205, 5}, {206, 6}, {207, 5}, {208, 6},
                   {209, 5}, {210, 6}}),
       Steps(300, {{0, 5}, {211, 6}})},
      {"delay of a step", "delay", Steps(510, {{10, 1}}), Steps(510, {{311, 1}})},
      {"step at the start", "delay", {0, 1, 1, 1}, {0, 1, 1, 1}},
      // The step at 305 lies after the last replaced sample (7), so it is held too.
      {"two steps", "delay", Steps(500, {{5, 1}, {8, 0}, {306, 1}}), std::vector<float>(500, 0)},
  };
  for (const auto& c : cases) ExpectSamples(c.what, Call(c.fn, c.x), c.r);

  std::vector<float> changing(300), lateChange(300), quietStart(300);
  for (std::size_t i = 0; i < 300; ++i) {
    // Clamping the ramp sets the last change: this signal still rises at 199, the next one stops
    // rising at 198.
    changing[i] = static_cast<float>(std::min<std::size_t>(i, 199));
    lateChange[i] = static_cast<float>(std::min<std::size_t>(i, 198));
    quietStart[i] = i < 150 ? 0.0f : static_cast<float>(i);
  }
  ExpectSamples("on, last change at 199", Call("on", changing), std::vector<float>(300, 1));
  // One more unchanged sample decides: 100 follow the change at 199 and the result stays on, 101
  // follow the change at 198 and it goes off from the change itself.
  ExpectSamples("on, last change at 198", Call("on", lateChange), Steps(300, {{0, 1}, {198, 0}}));
  ExpectSamples("on, quiet start", Call("on", quietStart), Steps(300, {{151, 1}}));
}

TEST(OneArgFunctions, SpectralCalls) {
  // The snapshot is kept for the restore at the end, and the edit goes into a copy, so the
  // published object is never altered in place.
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  ConnectionConfig config = *before;
  config.BasePeriod = 10.0;
  PublishConnectionConfig(config);
  // Ten samples give a transform of 8, the largest power of two that fits. At 10 ms the rate is
  // 100 Hz, so lines are 12.5 Hz apart, rise to 50 and mirror back; the two samples beyond the
  // transform read 0.
  ExpectSamples("fftfrequency", Call("fftfrequency", std::vector<float>(10, 1.0f)),
                {0, 12.5f, 25, 37.5f, 50, 37.5f, 25, 12.5f, 0, 0});
  ExpectSamples("fftampl", Call("fftampl", {0, 1, 0, 0, 7, 7}), {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f}, 1e-6f);
  // Only the first four samples enter the transform, so the two sevens have no effect. A single 1
  // at sample 1 turns the phase by -90 degrees per line: 0, 270, 180, 90.
  ExpectSamples("fftphase", Call("fftphase", {0, 1, 0, 0, 7, 7}), {0, 270, 180, 90, 0, 0}, 1e-4f);
  ExpectSamples("fftamplmax", Call("fftamplmax", {5, -5}), {0, 0});
  // Reached even when a size check in ExpectSamples fails, because a fatal assertion returns only
  // from that helper.
  PublishConnectionConfig(*before);
}

TEST(OneArgFunctions, LiveIntegral) {
  // Carries the running sum and the newest stamp already summed from one window to the next, so
  // the calls below depend on their order.
  LiveIntegralState state;
  const std::vector<float> ones(4, 1.0f);
  std::vector<float> r(4, -1.0f);
  LiveIntegralKernel(ones, std::vector<TDateTime>{1, 2, 3, 4}, r, 10, state);
  ExpectSamples("first window", r, {10, 20, 30, 40});
  EXPECT_EQ(state.time, 4);
  // Two samples seen before, two new.
  std::fill(r.begin(), r.end(), -1.0f);
  // Stamps 3 and 4 are not newer than the stored time 4, so they are not added again. The sum of
  // 40 belongs to stamp 4, stamp 3 is one step back at 30, and the new stamps go on to 50 and 60.
  LiveIntegralKernel(ones, std::vector<TDateTime>{3, 4, 5, 6}, r, 10, state);
  ExpectSamples("second window", r, {30, 40, 50, 60});
  // Nothing new: nothing written, the sum stays.
  std::fill(r.begin(), r.end(), -1.0f);
  LiveIntegralKernel(ones, std::vector<TDateTime>{3, 4, 5, 6}, r, 10, state);
  // The -1 filled in beforehand survives, which shows that the kernel did not touch the result.
  ExpectSamples("no new sample", r, {-1, -1, -1, -1});
  EXPECT_EQ(state.sum, 60);
  EXPECT_EQ(state.time, 6);
  // An empty window leaves the state alone.
  LiveIntegralKernel({}, {}, {}, 10, state);
  EXPECT_EQ(state.time, 6);
}

TEST(OneArgFunctions, LiveFormsLeaveOutTheSwitchingCleanUps) {
  std::string text;
  for (const char* name : {"thrill", "thrillai", "on", "delay"}) {
    EXPECT_EQ(FindLiveOneArgKernel(name), nullptr) << name;
    EXPECT_FALSE(FoldLiveOneArgFunction(name, 5, "5", 10, text)) << name;
  }
  // The lookup gives the same stateless kernel as for recorded samples; the sum that continues
  // across windows belongs to LiveIntegralKernel.
  EXPECT_EQ(FindLiveOneArgKernel("integral"), FindOneArgKernel("integral"));
  ASSERT_TRUE(FoldLiveOneArgFunction("integral", 2, "2", 10, text));
  EXPECT_EQ(text, "20.000000000");
  ASSERT_TRUE(FoldLiveOneArgFunction("fftampl", 2, "2", 10, text));
  EXPECT_EQ(text, "0.0");
}

TEST(OneArgFunctions, LiveWindowFromAnAlignedStart) {
  // The live evaluator hands the kernels the window from the signal's aligned
  // start; the edge count starts again at the window's first sample.
  const std::vector<float> stored = {1, 0, 0, 1, 1, 0, 1, 0};
  const std::span<const float> window = std::span<const float>(stored).subspan(2);
  std::vector<float> r(5, 0.0f);
  // The window is 0, 1, 1, 0, 1, 0 with edges at its samples 1 and 4. The second edge is stored at
  // sample 3 as 3 periods, 30; counting from the stored start would give other numbers.
  FindOneArgKernel("risingedgeinterval")(window, r, 10);
  ExpectSamples("risingedgeinterval", r, {0, 0, 0, 30, 0});
  std::vector<float> c(3, 0.0f);
  // The three leading -8 lie before the window; a kernel that reached back to them would start
  // with -2 instead of 3.
  const std::vector<float> before = {-8, -8, -8, 27, 0, -8};
  FindOneArgKernel("cbrt")(std::span<const float>(before).subspan(3), c, 10);
  ExpectSamples("cbrt", c, {3, 0, -2}, 1e-6f);
}

}  // namespace
}  // namespace zym
