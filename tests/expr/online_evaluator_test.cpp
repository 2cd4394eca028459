// The evaluator over live samples, over display signals and time stamps that
// the tests lay out in the workspace.
#include "client/expr/online_evaluator.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "client/model/trend_tables.h"
#include "common/datetime.h"
#include "common/records.h"

namespace zym {
namespace {

constexpr TDateTime kT0 = 45000.0;  // days
constexpr int kResult = 50;         // display signal of the computed curve

TDateTime AtMs(double ms) { return kT0 + ms / MSecsPerDay; }

// Stamps every `periodMs` from `firstMs`, `count` of them.
std::vector<TDateTime> StampRun(double firstMs, std::size_t count, double periodMs) {
  std::vector<TDateTime> s(count);
  for (std::size_t i = 0; i < count; ++i) s[i] = AtMs(firstMs + static_cast<double>(i) * periodMs);
  return s;
}

// Samples 0, 1, 2, ... times `scale` plus `offset`.
std::vector<float> Ramp(std::size_t count, float scale = 1, float offset = 0) {
  std::vector<float> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = static_cast<float>(i) * scale + offset;
  return v;
}

class OnlineEvaluatorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ConnectionConfig c;
    for (int port : {1, 5}) {
      TConnection conn{};
      conn.Port = port;
      c.Connections.push_back(conn);
    }
    c.ConnectionCount = 2;
    saved_ = CurrentConnectionConfig();
    PublishConnectionConfig(std::move(c));
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  void TearDown() override {
    PublishConnectionConfig(*saved_);
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }

  static void SetSignal(int slot, std::vector<float> values, std::vector<TDateTime> stamps) {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(GrowSignalArrays(slot));
    DisplaySignals[slot].Count = static_cast<int32_t>(values.size());
    Samples[slot] = std::move(values);
    Stamps[slot] = std::move(stamps);
  }
  static std::vector<float> SamplesOf(int slot) {
    MutexLock lock(WorkspaceMutex);
    return static_cast<std::size_t>(slot) < Samples.size() ? Samples[slot] : std::vector<float>();
  }
  static std::vector<TDateTime> StampsOf(int slot) {
    MutexLock lock(WorkspaceMutex);
    return Stamps[slot];
  }
  static int32_t CountOf(int slot) {
    MutexLock lock(WorkspaceMutex);
    return DisplaySignals[slot].Count;
  }

  // Input `channel` of port `port` in display signal `slot`.
  void AddInput(int32_t port, int16_t channel, int16_t slot) {
    inputs_.Add(static_cast<int16_t>(port == 1 ? 1 : 2), port, channel, kClassAnalog, slot);
  }

  OnlineEvalReport Run(std::string_view text, TDateTime commonNewest, double w = 1.0, int32_t a = 10000) {
    return EvaluateOnlineExpression(text, kResult, a, w, inputs_, commonNewest);
  }

  TOnlineExpr inputs_;
  std::string text_;
  ConnectionConfigPtr saved_;
};

TEST_F(OnlineEvaluatorTest, InputIndexSkipsShortArraysAndAnswersMinusOneForUnknownReferences) {
  AddInput(1, 1, 1);
  AddInput(1, 2, 2);
  EXPECT_EQ(OnlineInputIndex(inputs_, 1, 2), 1);
  EXPECT_EQ(OnlineInputIndex(inputs_, 1, 3), -1);
  inputs_.Channel.pop_back();  // entry 1 beyond the channel array
  EXPECT_EQ(OnlineInputIndex(inputs_, 1, 2), -1);
}

TEST_F(OnlineEvaluatorTest, TrimKeepsTheLastASamplesOnlyPastOnePointTwoTimesA) {
  struct Case {
    std::size_t held;
    std::size_t expected;
  };
  for (const Case c : {Case{130, 100}, Case{110, 110}}) {
    SetSignal(kResult, Ramp(c.held), StampRun(0, c.held, 1));
    // An input without stamps stops the evaluation after the trim.
    inputs_ = TOnlineExpr{};
    SetSignal(1, Ramp(10), {});
    AddInput(1, 1, 1);
    const OnlineEvalReport r = Run("[1:1]", AtMs(100), 1.0, 100);
    EXPECT_FALSE(r.computed);
    const auto v = SamplesOf(kResult);
    const auto s = StampsOf(kResult);
    ASSERT_EQ(v.size(), c.expected);
    ASSERT_EQ(s.size(), c.expected);
    EXPECT_EQ(v.front(), static_cast<float>(c.held - c.expected));
    EXPECT_EQ(s.front(), AtMs(static_cast<double>(c.held - c.expected)));
    EXPECT_EQ(CountOf(kResult), static_cast<int32_t>(c.expected));
  }
}

TEST_F(OnlineEvaluatorTest, WindowIsThreeSecondsOrTheShortestHistory) {
  // 10 s at 1 ms: n = 3000; one input with 1.5 s: n = 1500.
  SetSignal(1, Ramp(10001), StampRun(0, 10001, 1));
  AddInput(1, 1, 1);
  OnlineEvalReport r = Run("[1:1]*2", AtMs(10000));
  EXPECT_TRUE(r.spliced);
  EXPECT_EQ(r.n, 3000u);
  EXPECT_EQ(inputs_.Start[0], 10000 - 3000);

  SetSignal(2, Ramp(1501), StampRun(8500, 1501, 1));
  AddInput(1, 2, 2);
  r = Run("[1:1]+[1:2]", AtMs(10000));
  EXPECT_EQ(r.n, 1500u);
  EXPECT_EQ(inputs_.Start[0], 10000 - 1500);
  EXPECT_EQ(inputs_.Start[1], 0);
}

TEST_F(OnlineEvaluatorTest, TooFewSamplesBeforeTheCommonNewestTimeComputeNothing) {
  // 10 s of history but only 1000 samples (10 ms apart) at w = 1 ms.
  SetSignal(1, Ramp(1001), StampRun(0, 1001, 10));
  AddInput(1, 1, 1);
  SetSignal(kResult, {7, 7}, StampRun(0, 2, 1));
  const OnlineEvalReport r = Run("[1:1]", AtMs(10000));
  EXPECT_FALSE(r.computed);
  EXPECT_EQ(SamplesOf(kResult), (std::vector<float>{7, 7}));
}

TEST_F(OnlineEvaluatorTest, NewerInputAlignsOnItsOwnSampleAtTheCommonNewestTime) {
  SetSignal(1, Ramp(5001), StampRun(0, 5001, 1));           // newest at 5000 ms
  SetSignal(2, Ramp(5101, 1, 0.5f), StampRun(0, 5101, 1));  // 100 newer samples
  AddInput(1, 1, 1);
  AddInput(1, 2, 2);
  const OnlineEvalReport r = Run("[1:2]-[1:1]", AtMs(5000));
  ASSERT_TRUE(r.spliced);
  EXPECT_EQ(inputs_.Start[0], 2000);
  EXPECT_EQ(inputs_.Start[1], 2000);
  const auto v = SamplesOf(kResult);
  ASSERT_EQ(v.size(), 3000u);
  for (float x : v) ASSERT_FLOAT_EQ(x, 0.5f);
}

TEST_F(OnlineEvaluatorTest, InputOutOfPhaseAlignsOnItsEarlierSample) {
  SetSignal(1, Ramp(5001), StampRun(0, 5001, 1));
  SetSignal(2, Ramp(5001), StampRun(0.5, 5001, 1));  // every stamp 0.5 ms later
  AddInput(1, 1, 1);
  AddInput(1, 2, 2);
  const OnlineEvalReport r = Run("[1:1]+[1:2]", AtMs(5000));
  ASSERT_TRUE(r.spliced);
  // Input 2's sample at 4999.5 ms (index 4999) ends its window.
  EXPECT_EQ(inputs_.Start[1], 4999 - static_cast<int32_t>(r.n));
  EXPECT_EQ(inputs_.Start[0], 5000 - static_cast<int32_t>(r.n));
}

TEST_F(OnlineEvaluatorTest, SpliceKeepsEarlierSamplesBeforeTheWindowsFirstMoment) {
  SetSignal(1, Ramp(5001), StampRun(0, 5001, 1));
  AddInput(1, 1, 1);
  // A result without stamps is filled from h = 0.
  SetSignal(kResult, {9, 9, 9}, {});
  OnlineEvalReport r = Run("[1:1]", AtMs(5000));
  ASSERT_TRUE(r.spliced);
  EXPECT_EQ(r.h, 0u);
  EXPECT_EQ(SamplesOf(kResult).size(), 3000u);
  EXPECT_EQ(SamplesOf(kResult).front(), 2000.0f);

  // 100 ms later the window starts 100 samples into the result.
  SetSignal(1, Ramp(5101), StampRun(0, 5101, 1));
  r = Run("[1:1]", AtMs(5100));
  ASSERT_TRUE(r.spliced);
  EXPECT_EQ(r.h, 100u);
  const auto v = SamplesOf(kResult);
  const auto s = StampsOf(kResult);
  ASSERT_EQ(v.size(), 3100u);
  ASSERT_EQ(s.size(), 3100u);
  EXPECT_EQ(v.front(), 2000.0f);
  EXPECT_EQ(v.back(), 5099.0f);
  EXPECT_EQ(s.back(), AtMs(5099));
  EXPECT_EQ(CountOf(kResult), 3100);
}

TEST_F(OnlineEvaluatorTest, TemporaryResultTakesTheFirstInputsStamps) {
  SetSignal(1, Ramp(5001), StampRun(0, 5001, 1));
  SetSignal(2, Ramp(5001), StampRun(0.1, 5001, 1));
  AddInput(1, 1, 1);
  AddInput(1, 2, 2);
  const OnlineEvalReport r = Run("[1:2]*2", AtMs(5000));
  ASSERT_TRUE(r.spliced);
  const auto s = StampsOf(kResult);
  ASSERT_EQ(s.size(), 3000u);
  EXPECT_EQ(s.front(), AtMs(2000));  // input 1's, not input 2's 2000.1 ms
  EXPECT_EQ(SamplesOf(kResult).front(), 2 * 2000.0f);
}

TEST_F(OnlineEvaluatorTest, OperationsOverArraysTooShortOrUnlistedWriteNothing) {
  // Stamps for 5 s but only 100 samples: start + n lies past their end.
  SetSignal(1, Ramp(100, 1, 1), StampRun(0, 5001, 1));
  SetSignal(2, Ramp(100, 1, 1), StampRun(0, 5001, 1));
  SetSignal(3, Ramp(5001, 1, 1), StampRun(0, 5001, 1));
  AddInput(1, 1, 1);
  AddInput(1, 2, 2);
  AddInput(1, 3, 3);
  struct Case {
    const char* text;
    bool zeros;
  };
  for (const Case c : {Case{"[1:1]+[1:2]", true}, Case{"filter([1:3],5)", true}, Case{"[1:3]+[9:9]", true},
                       Case{"timer([1:3],0,10)", true}, Case{"sn([1:3],[1:3],[1:3])", true},
                       Case{"[1:3]*1", false}}) {
    SCOPED_TRACE(c.text);
    SetSignal(kResult, {}, {});
    const OnlineEvalReport r = Run(c.text, AtMs(5000));
    ASSERT_TRUE(r.spliced);
    const auto v = SamplesOf(kResult);
    ASSERT_EQ(v.size(), 3000u);
    EXPECT_EQ(v[0], c.zeros ? 0.0f : 2001.0f);
    EXPECT_EQ(v[2999], c.zeros ? 0.0f : 5000.0f);
  }
  // A reference alone that is not an input is not spliced at all.
  SetSignal(kResult, {4}, {AtMs(0)});
  EXPECT_FALSE(Run("[9:9]", AtMs(5000)).spliced);
  EXPECT_EQ(SamplesOf(kResult), std::vector<float>{4});
}

TEST_F(OnlineEvaluatorTest, ThreeArgumentFunctionsOverTheWindow) {
  SetSignal(1, Ramp(5001), StampRun(0, 5001, 1));
  SetSignal(2, std::vector<float>(5001, 2500), StampRun(0, 5001, 1));
  SetSignal(3, std::vector<float>(5001, 3000), StampRun(0, 5001, 1));
  AddInput(5, 1, 1);
  AddInput(5, 2, 2);
  AddInput(5, 3, 3);
  ASSERT_TRUE(Run("limit([5:1],[5:2],[5:3])", AtMs(5000)).spliced);
  auto v = SamplesOf(kResult);
  ASSERT_EQ(v.size(), 3000u);
  EXPECT_EQ(v[0], 2500.0f);    // 2000 below the lower signal
  EXPECT_EQ(v[700], 2700.0f);  // inside
  EXPECT_EQ(v[2999], 3000.0f); // 4999 above the upper signal

  // The two constants of "convert" in ascending order: threshold 2500,
  // subtracting 3000.
  ASSERT_TRUE(Run("convert([5:1],3000,2500)", AtMs(5000)).spliced);
  v = SamplesOf(kResult);
  EXPECT_EQ(v[0], 2000.0f);
  EXPECT_EQ(v[2999], 4999.0f - 3000.0f);

  // "spana" has no live branch: the call leaves an empty text.
  EvalContext ctx;
  MutexLock lock(WorkspaceMutex);
  OnlineEvalInputs in{inputs_, AtMs(5000), kResult, 1.0, 3000, "x"};
  EXPECT_EQ(ReduceOnlineFunctions("spana([5:1],[5:2],([5:3]*2))", in, ctx), "");
}

TEST_F(OnlineEvaluatorTest, SpanReachesBackBeforeTheWindow) {
  SetSignal(1, Ramp(5001), StampRun(0, 5001, 1));
  AddInput(1, 1, 1);
  ASSERT_TRUE(Run("span([1:1],2)", AtMs(5000)).spliced);
  const auto v = SamplesOf(kResult);
  ASSERT_EQ(v.size(), 3000u);
  EXPECT_EQ(v[0], 1998.0f);  // two stored samples before the window's first (2000)
  EXPECT_EQ(v[2999], 4997.0f);
}

TEST_F(OnlineEvaluatorTest, IntegralContinuesItsSumAcrossEvaluations) {
  constexpr double w = 10;
  AddInput(1, 1, 1);
  auto window = [&](double firstMs) {
    // Five samples of 1 from firstMs, 10 ms apart: a window of four.
    SetSignal(1, std::vector<float>(5, 1), StampRun(firstMs, 5, w));
    const OnlineEvalReport r = Run(text_, AtMs(firstMs + 40), w);
    EXPECT_EQ(r.n, 4u);
    const auto v = SamplesOf(kResult);
    return std::vector<float>(v.end() - 4, v.end());
  };
  text_ = "integral([1:1])";
  EXPECT_EQ(window(0), (std::vector<float>{10, 20, 30, 40}));
  EXPECT_EQ(window(20), (std::vector<float>{30, 40, 50, 60}));
  // A window with no new sample writes nothing: the temporary stays 0.
  EXPECT_EQ(window(20), (std::vector<float>{0, 0, 0, 0}));

  // "Monitoring on": the sums start again from 0, the times stay.
  ClearLiveIntegralSums();
  EXPECT_EQ(window(40), (std::vector<float>{-10, 0, 10, 20}));

  // An edited expression does not continue the old sum.
  text_ = "integral([1:1])*1";
  EXPECT_EQ(window(40), (std::vector<float>{10, 20, 30, 40}));
}

TEST_F(OnlineEvaluatorTest, NamedCallsOutsideTheLiveSetEndOrGiveZeros) {
  SetSignal(1, Ramp(5001, 1, 1), StampRun(0, 5001, 1));
  AddInput(1, 1, 1);
  EvalContext ctx;
  MutexLock lock(WorkspaceMutex);
  inputs_.Start[0] = 2000;
  OnlineEvalInputs in{inputs_, AtMs(5000), kResult, 1.0, 3000, "x"};
  // The string switch is reduced like any text: its call ends the reduction.
  EXPECT_EQ(ReduceOnlineFunctions("nsw6string([1:1],[1:1],[1:1],[1:1],[1:1],[1:1],[1:1])", in, ctx), "");
  ctx.Reset();
  const std::string t = ReduceOnlineFunctions("thrill([1:1])+abs(0-2)", in, ctx);
  EXPECT_EQ(t, "[ym:1]+2.000000000");
}

TEST_F(OnlineEvaluatorTest, WorkersEvaluateWhileAReaderWalksTheDisplaySignals) {
  SetSignal(1, Ramp(5001), StampRun(0, 5001, 1));
  SetSignal(2, Ramp(5001, 2), StampRun(0, 5001, 1));
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    while (!stop.load()) {
      MutexLock lock(WorkspaceMutex);
      double sum = 0;
      for (int s : {kResult, kResult + 1})
        if (static_cast<std::size_t>(s) < Samples.size())
          for (float x : Samples[s]) sum += x;
      EXPECT_GE(sum, 0);
    }
  });
  auto worker = [](int result, const char* text, float expected) {
    TOnlineExpr inputs;
    inputs.Add(1, 1, 1, kClassAnalog, 1);
    inputs.Add(1, 1, 2, kClassAnalog, 2);
    for (int i = 0; i < 50; ++i) {
      const OnlineEvalReport r = EvaluateOnlineExpression(text, result, 3000, 1.0, inputs, AtMs(5000));
      EXPECT_TRUE(r.spliced);
    }
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(Samples[result].back(), expected);
  };
  std::thread a(worker, kResult, "[1:1]+[1:2]", 4999.0f * 3);
  std::thread b(worker, kResult + 1, "integral([1:1])*0+[1:2]-[1:1]", 4999.0f);
  a.join();
  b.join();
  stop = true;
  reader.join();
}

}  // namespace
}  // namespace zym
