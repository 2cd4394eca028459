// The evaluator over recorded samples, over a small in-memory fixture.
#include "client/expr/file_evaluator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <thread>

// ThreadSanitizer brings its own operator new; under it allocations are not counted.
#if defined(__SANITIZE_THREAD__)
#define ZYM_COUNTS_ALLOCATIONS 0
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZYM_COUNTS_ALLOCATIONS 0
#endif
#endif
#ifndef ZYM_COUNTS_ALLOCATIONS
#define ZYM_COUNTS_ALLOCATIONS 1
#endif

namespace {
// Counts allocations of the current thread while switched on.
thread_local bool tlsCountAllocations = false;
thread_local std::size_t tlsAllocations = 0;
}  // namespace

#if ZYM_COUNTS_ALLOCATIONS
// g++ cannot see that this new and the deletes below pair up.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t n) {
  if (tlsCountAllocations) ++tlsAllocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace zym {
namespace {

// Signals [1:c] of a small recording, and text signals on port 2.
class FakeSource : public FileSampleSource {
 public:
  std::map<std::pair<int, int>, std::vector<float>> signals;
  std::map<std::pair<int, int>, std::vector<std::string>> texts;
  std::vector<int> ports = {1, 2};  // configured connections

  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    auto it = signals.find({port, channel});
    if (it == signals.end()) return {};
    return it->second;
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override {
    for (std::size_t i = 0; i < ports.size(); ++i) {
      if (ports[i] == port) return static_cast<int>(i + 1);
    }
    return 0;
  }
  bool PortBeyondConnections(int32_t) override { return ports.empty(); }
  bool FindTextSignal(int32_t port, int32_t channel, uint16_t, TextSignal& out) override {
    if (auto t = texts.find({port, channel}); t != texts.end()) {
      out.isText = true;
      out.count = static_cast<uint32_t>(t->second.size());
      out.values = {};
      out.key = static_cast<uint32_t>(port * 1000 + channel);
      return true;
    }
    if (auto s = signals.find({port, channel}); s != signals.end()) {
      out.isText = false;
      out.count = static_cast<uint32_t>(s->second.size());
      out.values = s->second;
      return true;
    }
    return false;
  }
  std::string_view TextSample(uint32_t key, std::size_t t) override {
    return texts.at({static_cast<int>(key / 1000), static_cast<int>(key % 1000)}).at(t);
  }
};

// Two functions standing in for the function library: "abs" of one argument
// and "max" of two, both with a folded form, and "limit" with none.
class TestFunctions : public FileFunctionTable {
 public:
  const FileFunction* Find(std::string_view name) const override {
    static const FileFunction abs{
        [](std::span<const FunctionArg> a, std::span<float> r, double) {
          for (std::size_t t = 0; t < r.size(); ++t) r[t] = std::fabs(a[0].samples[t]);
        },
        [](std::span<const FunctionArg> a, std::string& text) {
          text = std::to_string(std::fabs(a[0].value));
          return true;
        }};
    static const FileFunction max{
        [](std::span<const FunctionArg> a, std::span<float> r, double) {
          for (std::size_t t = 0; t < r.size(); ++t) {
            const float x = a[0].kind == ArgKind::Constant ? a[0].value : a[0].samples[t];
            const float y = a[1].kind == ArgKind::Constant ? a[1].value : a[1].samples[t];
            r[t] = x > y ? x : y;
          }
        },
        nullptr};
    static const FileFunction limit{[](std::span<const FunctionArg>, std::span<float> r, double) {
                                      for (float& v : r) v = 7;
                                    },
                                    nullptr};
    if (name == "abs") return &abs;
    if (name == "max") return &max;
    if (name == "limit") return &limit;
    return nullptr;
  }
};

class FileEvaluatorTest : public ::testing::Test {
 protected:
  FakeSource src;
  TestFunctions functions;
  EvalContext ctx;
  FileEvalInputs in{src, 0, 10.0, &functions};

  void SetUp() override {
    src.signals[{1, 1}] = {1, -2, 3, 4.5f, 10};
    src.signals[{1, 2}] = {2, 4, -8, 0.5f, 3};
    src.signals[{1, 3}] = {-1, 0, 1, 2, 3};
    src.signals[{1, 4}] = {6, 7, 8};
    src.signals[{1, 5}] = {2, 0.00005f, -0.0001f, 4, 0.00011f};
  }

  const std::vector<float>& Sig(int c) { return src.signals.at({1, c}); }

  // Evaluates into a fresh sink; the sink's samples or nullopt when untouched.
  std::optional<std::vector<float>> Eval(std::string_view text, MemoryResultSink* out = nullptr) {
    MemoryResultSink local;
    MemoryResultSink& sink = out ? *out : local;
    EvaluateFileExpression(text, in, sink, ctx);
    if (!sink.samplesWritten) return std::nullopt;
    return sink.samples;
  }
};

TEST_F(FileEvaluatorTest, SingleReferenceIsCopiedWithItsRange) {
  MemoryResultSink sink;
  auto r = Eval("[1:1]", &sink);
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, Sig(1));
  EXPECT_EQ(sink.fullMax, 10.0);
  EXPECT_EQ(sink.fullMin, -2.0);

  // A port without connection, a constant, or an unreduced text: untouched.
  EXPECT_FALSE(Eval("[9:1]"));
  EXPECT_FALSE(Eval("1+2"));
  EXPECT_FALSE(Eval("[1:1]^2^2"));
  // A signal nobody loaded has no samples.
  r = Eval("[2:9]*2");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->empty());
}

TEST_F(FileEvaluatorTest, RangeIgnoresNaNAndStartsAtTheSentinels) {
  src.signals[{1, 6}] = {NAN, -INFINITY, NAN};
  MemoryResultSink sink;
  ASSERT_TRUE(Eval("[1:6]", &sink));
  EXPECT_EQ(sink.fullMax, -3.4e38);
  EXPECT_EQ(sink.fullMin, -INFINITY);
}

// The range is taken one sample after the other: a range that ends at 0
// keeps the zero that came first, whichever sign it has, and NaN never counts.
TEST_F(FileEvaluatorTest, RangeOfZerosKeepsTheFirstZero) {
  struct Case {
    const char* what;
    std::vector<float> samples;
  } cases[] = {
      {"only zeros, minus first", {-0.0f, 0.0f, -0.0f, 0.0f, 0.0f, -0.0f, 0.0f, 0.0f, 0.0f, -0.0f, 0.0f}},
      {"plus zero before minus zeros and negatives",
       {-3, -2, -1, -4, 0.0f, -0.0f, -0.0f, -0.0f, -1, -0.0f, NAN, -2, -0.0f, -7, -1, -0.0f, -1}},
      {"minus zero in a later lane before plus zeros",
       {-1, -1, -0.0f, -1, 0.0f, -1, 0.0f, 0.0f, -1, 0.0f, -1, -1, NAN, 0.0f, -1, -1, -1, 0.0f}},
      {"minimum at zero after positives", {5, 3, NAN, 8, 9, 1, 2, 0.0f, 4, -0.0f, 6, 7, 0.0f, 1, 2, 3}},
  };
  for (const Case& c : cases) {
    float hi = -INFINITY, lo = INFINITY;
    for (float v : c.samples) {
      hi = v > hi ? v : hi;
      lo = v < lo ? v : lo;
    }
    src.signals[{1, 6}] = c.samples;
    MemoryResultSink sink;
    ASSERT_TRUE(Eval("[1:6]", &sink)) << c.what;
    EXPECT_EQ(sink.fullMax, hi) << c.what;
    EXPECT_EQ(std::signbit(sink.fullMax), std::signbit(hi)) << c.what;
    EXPECT_EQ(sink.fullMin, lo) << c.what;
    EXPECT_EQ(std::signbit(sink.fullMin), std::signbit(lo)) << c.what;
  }
}

TEST_F(FileEvaluatorTest, OperatorsPrecedenceAndOrder) {
  using F = float (*)(float, float, float);
  struct Case {
    const char* text;
    F expect;  // from samples a, b, c of [1:1], [1:2], [1:3]
  };
  const Case cases[] = {
      {"[1:1]+[1:2]*[1:3]", [](float a, float b, float c) { return a + b * c; }},
      {"[1:1]-[1:2]-[1:3]", [](float a, float b, float c) { return (a - b) - c; }},
      {"[1:1]/[1:2]*[1:3]", [](float a, float b, float c) { return (a / b) * c; }},
      {"([1:1]+[1:2])*[1:3]", [](float a, float b, float c) { return (a + b) * c; }},
      {"-[1:1]", [](float a, float, float) { return 0.0f - a; }},
      {"-[1:1]*2", [](float a, float, float) { return 0.0f - a * 2.0f; }},
      {"[1:1]^2+[1:3]", [](float a, float, float c) { return a * a + c; }},
      {"2^[1:3]", [](float, float, float c) { return std::pow(2.0f, c); }},
      {"[1:1]*2+[1:2]/3-[1:3]", [](float a, float b, float c) { return a * 2.0f + b / 3.0f - c; }},
      {"[1:1]+-[1:2]", [](float a, float b, float) { return a - b; }},
      {"pi*[1:3]", [](float, float, float c) { return 3.1415927f * c; }},
      {"max([1:1],[1:2]-1)*2", [](float a, float b, float) { return std::max(a, b - 1) * 2; }},
  };
  for (const Case& c : cases) {
    auto r = Eval(c.text);
    ASSERT_TRUE(r) << c.text;
    ASSERT_EQ(r->size(), 5u) << c.text;
    for (std::size_t t = 0; t < 5; ++t) {
      EXPECT_FLOAT_EQ((*r)[t], c.expect(Sig(1)[t], Sig(2)[t], Sig(3)[t])) << c.text << " @" << t;
    }
  }
}

TEST_F(FileEvaluatorTest, ShorterInputSetsTheLength) {
  auto r = Eval("[1:1]+[1:4]");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<float>{7, 5, 11}));
  r = Eval("max([1:4],[1:1])");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 3u);
}

TEST_F(FileEvaluatorTest, DivisionByNearZeroLeavesTheSample) {
  // Into a new temporary: 0 where the divisor lies within 0.0001 of zero.
  auto r = Eval("[1:1]/[1:5]");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<float>{0.5f, 0, 0, 4.5f / 4, 10 / 0.00011f}));
  // Over the dividend's temporary: the dividend's value stays.
  r = Eval("([1:1]+0)/[1:5]");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<float>{0.5f, -2, 3, 4.5f / 4, 10 / 0.00011f}));
  // A constant divisor near zero writes nothing; folding gives 0.0.
  r = Eval("[1:1]/0.00001");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::vector<float>(5, 0.0f));
  ctx.Reset();
  EXPECT_EQ(ReduceFileMulDiv("3/0.0001", in, ctx), "0.0");
}

TEST_F(FileEvaluatorTest, ConstantsFoldIntoNumberTexts) {
  struct Case {
    const char* text;
    const char* reduced;
  };
  const Case cases[] = {
      {"2^3", "8.000000000"},
      {"1+2", "3.000000000"},
      {"1-3", "-2.000000000"},  // a lone negative number ends the pass
      {"-2^2", "-4.000000000"},
      {"0.1+0.2", "0.300000004"},  // 32-bit operands, extended result
      {"2*-3", "-6.000000000"},
      {"1--2", "3.000000000"},
      {"0^-1", "INF"},
      {"(1-3)*2", "-4.000000000"},
      {"max(1,2)", ""},  // no folded form
      {"abs(-3)", "3.000000"},
      {"[1:1]^2^2", "[1:1]^2^2"},  // a chain of powers is left as it is
      {"2*/3", "2*/3"},
  };
  for (const Case& c : cases) {
    ctx.Reset();
    std::string t = ReduceFileFunctions(c.text, in, ctx);
    t = ReduceFilePower(t, in, ctx);
    t = ReduceFileMulDiv(t, in, ctx);
    t = ReduceFileAddSub(t, in, ctx);
    EXPECT_EQ(t, c.reduced) << c.text;
  }
}

TEST_F(FileEvaluatorTest, FoldedNegativeBracketIsOneOperand) {
  // A bracket folded to a negative number once lost its brackets ("(0-2)^2"
  // gave -4), and a "-" in front of it after an operator met "--2" and left
  // the result untouched. Beside them, neighbours whose meaning never changed.
  const struct {
    const char* text;
    float (*expect)(float);
  } cases[] = {
      {"(0-2)^2*[1:1]", [](float a) { return 4 * a; }},
      {"(-2)^2*[1:1]", [](float a) { return 4 * a; }},
      {"[1:1]*(0-2)^2", [](float a) { return a * 4; }},
      {"[1:1]+(0-2)^2", [](float a) { return a + 4; }},
      {"[1:1]*-(0-2)", [](float a) { return a * 2; }},
      {"[1:1]/-(0-2)", [](float a) { return a / 2; }},
      {"[1:1]^-(0-1)", [](float a) { return a; }},
      {"[1:1]--(0-2)", [](float a) { return a - 2; }},
      {"2^-(0-1)*[1:1]", [](float a) { return 2 * a; }},
      {"[1:1]*-(1-3)+1", [](float a) { return a * 2 + 1; }},
      {"[1:1]*((0-2)+(0-1))", [](float a) { return a * -3; }},
      // Unchanged neighbours.
      {"-2^2*[1:1]", [](float a) { return -4 * a; }},
      {"-[1:1]^2", [](float a) { return 0 - a * a; }},
      {"[1:1]*-(2)", [](float a) { return a * -2; }},
      {"-(0-2)*[1:1]", [](float a) { return 0 - (-2 * a); }},
      {"max([1:1],-(0-2))", [](float a) { return a > 2 ? a : 2.0f; }},
      {"max([1:1],(0-2))", [](float a) { return a > -2 ? a : -2.0f; }},
      {"(1-3)*[1:1]", [](float a) { return -2 * a; }},
  };
  for (const auto& c : cases) {
    auto r = Eval(c.text);
    ASSERT_TRUE(r) << c.text;
    ASSERT_EQ(r->size(), 5u) << c.text;
    for (std::size_t t = 0; t < 5; ++t) EXPECT_FLOAT_EQ((*r)[t], c.expect(Sig(1)[t])) << c.text << " sample " << t;
  }
  // A lone folded bracket reads as the negative number it is.
  EvalContext local;
  EXPECT_EQ(ReduceFileFunctions("(0-2)", in, local), "-2.000000000");
}

TEST_F(FileEvaluatorTest, NegativeFoldKeepsTheTermsAfterIt) {
  // Once lost every term after a negative folded constant.
  const struct {
    const char* text;
    float (*expect)(float);
  } cases[] = {
      {"1-3+[1:1]", [](float a) { return -2.0f + a; }},
      {"2-3-[1:1]", [](float a) { return -1.0f - a; }},
      {"(1-3)+[1:1]", [](float a) { return -2.0f + a; }},
      {"1+3+[1:1]", [](float a) { return 4.0f + a; }},
      {"[1:1]*(-2)", [](float a) { return a * -2.0f; }},
      {"[1:1]-(-2)", [](float a) { return a + 2.0f; }},
      {"2*-[1:1]", [](float a) { return 2.0f * (0.0f - a); }},
      {"--[1:1]", [](float a) { return 0.0f - (0.0f - a); }},
  };
  for (const auto& c : cases) {
    auto r = Eval(c.text);
    ASSERT_TRUE(r) << c.text;
    ASSERT_EQ(r->size(), 5u);
    for (std::size_t t = 0; t < 5; ++t) EXPECT_FLOAT_EQ((*r)[t], c.expect(Sig(1)[t])) << c.text;
  }
}

TEST_F(FileEvaluatorTest, TemporariesAreNumberedPerEvaluation) {
  ctx.Reset();
  EXPECT_EQ(ReduceFileMulDiv("[1:1]*2+[1:2]*3", in, ctx), "[ym:1]+[ym:2]");
  EXPECT_EQ(ReduceFileAddSub("[ym:1]+[ym:2]", in, ctx), "[ym:1]");  // over the left one
  ASSERT_TRUE(Eval("[1:1]*2"));
  EXPECT_EQ(ctx.TempCount(), 1u);
  ASSERT_TRUE(Eval("[1:1]*2"));
  EXPECT_EQ(ctx.TempCount(), 1u);

  // Numbers outside the list are errors, never indexes.
  for (const char* t : {"[ym:1]", "[ym:0]+[1:1]", "[1:1]*[ym:2]", "[ym:99999999999999999999]-1",
                        "[ym:x]*2", "abs([ym:3])", "max([ym:1],1)"}) {
    EXPECT_FALSE(Eval(t)) << t;
  }
}

TEST_F(FileEvaluatorTest, CallFrame) {
  // An empty second argument reads as 0.0.
  auto r = Eval("max([1:1],)");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<float>{1, 0, 3, 4.5f, 10}));
  // A name the evaluator does not compute: zeros over arrays, nothing over constants.
  r = Eval("sqrt([1:1])");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::vector<float>(5, 0.0f));
  EXPECT_FALSE(Eval("sqrt(4)"));
  // Unlisted kinds leave an empty text: (reference, temporary, temporary).
  EXPECT_FALSE(Eval("limit([1:1],[1:2]*2,[1:3]*2)"));
  r = Eval("limit([1:1],2,3)");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, std::vector<float>(5, 7.0f));
  // Names outside the arity sets end the reduction.
  EXPECT_FALSE(Eval("foo([1:1])+[1:1]"));
  EXPECT_FALSE(Eval("[1:1]+nsw6string([1:1],[2:1],[2:2],[2:3],[2:4],[2:5],[2:6])"));
  // Nested calls reduce from the innermost.
  r = Eval("abs(max([1:1],[1:2])-10)");
  ASSERT_TRUE(r);
  EXPECT_EQ(*r, (std::vector<float>{8, 6, 7, 5.5f, 0}));
}

TEST_F(FileEvaluatorTest, OneArgumentCallOverSignalWithoutConnectionsGivesNothing) {
  src.ports.clear();
  EXPECT_FALSE(Eval("abs([1:1])"));
}

TEST_F(FileEvaluatorTest, StringSwitch) {
  src.signals[{1, 9}] = {0, 2.5f, 5};
  for (int c = 1; c <= 6; ++c) {
    src.texts[{2, c}] = {"a" + std::to_string(c), "b" + std::to_string(c), "c" + std::to_string(c)};
  }
  src.texts[{2, 6}][2] = std::string(60, 'x');
  const char* expr = "nsw6string([1:9],[2:1],[2:2],[2:ai3],[2:4],[2:5],[2:6])";
  MemoryResultSink sink;
  EvaluateFileExpression(expr, in, sink, ctx);
  ASSERT_TRUE(sink.textsWritten);
  EXPECT_FALSE(sink.samplesWritten);
  EXPECT_EQ(sink.texts, (std::vector<std::string>{"a1", "", std::string(48, 'x')}));

  // Nothing at all when the selector is a text, a field is no text, counts differ
  // or a field does not resolve.
  for (const char* bad : {"nsw6string([2:1],[2:1],[2:2],[2:3],[2:4],[2:5],[2:6])",
                          "nsw6string([1:9],[2:1],[2:2],[2:3],[2:4],[2:5],[1:1])",
                          "nsw6string([1:1],[2:1],[2:2],[2:3],[2:4],[2:5],[2:6])",
                          "nsw6string([1:9],[2:1],[2:2],[2:3],[2:4],[2:5])"}) {
    MemoryResultSink s;
    EvaluateFileExpression(bad, in, s, ctx);
    EXPECT_FALSE(s.textsWritten) << bad;
  }
}

TEST_F(FileEvaluatorTest, RepeatedEvaluationsAllocateNothing) {
  if (!ZYM_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under ThreadSanitizer";
  src.signals[{1, 1}].assign(1000, 1.5f);
  src.signals[{1, 2}].assign(1000, 2.0f);
  src.signals[{1, 3}].assign(1000, 3.0f);
  const char* expr = "max([1:1]*2+[1:2]/3-[1:3],1-3+[1:2])^2";
  MemoryResultSink sink;
  tlsAllocations = 0;
  tlsCountAllocations = true;
  EvaluateFileExpression(expr, in, sink, ctx);  // grows the storage once
  tlsCountAllocations = false;
  EXPECT_GT(tlsAllocations, 0u);
  tlsAllocations = 0;
  tlsCountAllocations = true;
  EvaluateFileExpression(expr, in, sink, ctx);
  tlsCountAllocations = false;
  EXPECT_EQ(tlsAllocations, 0u);
  EXPECT_EQ(sink.samples.size(), 1000u);
}

// An element-wise expression over signals longer than a block is evaluated a
// block of samples at a time; every sample and the range must come out as
// from the whole signals at once (the built-in table passed explicitly takes
// that road).
TEST_F(FileEvaluatorTest, LongElementWiseExpressionsComeOutAsFromWholeSignals) {
  const std::size_t n = (std::size_t{1} << 20) + 12345;
  std::vector<float> a(n), b(n), c(n - 777);
  for (std::size_t t = 0; t < n; ++t) {
    a[t] = std::sin(static_cast<float>(t) * 0.001f) * 100.0f;
    b[t] = static_cast<float>(t % 1000) - 500.0f;  // zeros to divide by
  }
  for (std::size_t t = 0; t < c.size(); ++t) c[t] = static_cast<float>(t % 7) * 0.25f - 0.5f;
  a[5] = std::numeric_limits<float>::quiet_NaN();
  a[n - 3] = -0.0f;
  b[600000] = std::numeric_limits<float>::infinity();
  src.signals[{3, 1}] = a;
  src.signals[{3, 2}] = b;
  src.signals[{3, 3}] = c;  // the shortest sets the length
  const char* expressions[] = {
      "[3:1]*2+[3:2]/3-[3:3]",
      "([3:1]-[3:2])/([3:3]+0.5)^2",
      "sqrt(abs([3:1]))*sin([3:2])-ln([3:3])",
      "exp([3:1]/10)/[3:2]+reciprocal([3:3])",
      "-[3:1]+2^[3:3]-(1-[3:2])*3",
      "round([3:1])-trunc([3:2]/7)+sign([3:3])",
  };
  for (const char* e : expressions) {
    MemoryResultSink blocked, whole;
    EvaluateFileExpression(e, FileEvalInputs{src, 0, 10.0, nullptr}, blocked, ctx);
    EvaluateFileExpression(e, FileEvalInputs{src, 0, 10.0, &BuiltinFileFunctions()}, whole, ctx);
    ASSERT_TRUE(whole.samplesWritten) << e;
    ASSERT_TRUE(blocked.samplesWritten) << e;
    ASSERT_EQ(blocked.samples.size(), c.size()) << e;
    ASSERT_EQ(blocked.samples.size(), whole.samples.size()) << e;
    EXPECT_EQ(std::memcmp(blocked.samples.data(), whole.samples.data(), whole.samples.size() * sizeof(float)), 0)
        << e;
    EXPECT_EQ(blocked.fullMax, whole.fullMax) << e;
    EXPECT_EQ(blocked.fullMin, whole.fullMin) << e;
  }
  // Evaluated again, the blocks take no new memory.
  if (!ZYM_COUNTS_ALLOCATIONS) return;
  MemoryResultSink sink;
  EvaluateFileExpression(expressions[0], FileEvalInputs{src, 0, 10.0, nullptr}, sink, ctx);
  tlsAllocations = 0;
  tlsCountAllocations = true;
  EvaluateFileExpression(expressions[0], FileEvalInputs{src, 0, 10.0, nullptr}, sink, ctx);
  tlsCountAllocations = false;
  EXPECT_EQ(tlsAllocations, 0u);
}

TEST_F(FileEvaluatorTest, ThreadsEvaluateApart) {
  // The live evaluator runs on another thread; neither sees the other's temporaries.
  std::atomic<int> wrong{0};
  auto work = [&](const char* expr, std::size_t size, float expect) {
    for (int i = 0; i < 200; ++i) {
      MemoryResultSink sink;
      EvaluateFileExpression(expr, FileEvalInputs{src, 0, 10.0, &functions}, sink);
      if (sink.samples.size() != size || sink.samples[0] != expect) ++wrong;
    }
  };
  std::thread a(work, "([1:1]+1)*([1:2]+1)*([1:3]+1)", 5, 0.0f);
  std::thread b(work, "[1:4]*2+[1:1]", 3, 13.0f);
  a.join();
  b.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zym
