// The derived curves of the smoothing, derivative, integral and energy areas,
// against values worked out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "client/model/sample_slot.h"
#include "client/trend/derived_curves.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

using DerivedCurves = testing::TrendWorkspace;

TEST_F(DerivedCurves, LengthIsTheLongerOfCountAndOnlineWindowAndHeldToTheCeiling) {
  struct Case {
    int32_t count;
    double online, period;
    int64_t want;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const Case cases[] = {
      {10, 0, 2, 10},
      {10, 100, 2, 50},
      {10, 101, 2, 50},       // truncated
      {60, 100, 2, 60},
      {10, inf, 2, kMaxSlotSamples},
      {10, std::nan(""), 2, kMaxSlotSamples},
      {10, 1e300, 1, kMaxSlotSamples},
      {10, -50, 1, 10},
  };
  for (const Case& c : cases)
    EXPECT_EQ(DerivedLength(c.count, c.online, c.period), c.want) << c.count << " " << c.online;
}

TEST_F(DerivedCurves, Pt1WithZeroTimeConstantCopiesAndKeepsValuesPastCount) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 3, {1, 5, -2, 7}, 10);
  GraphAreas[1].PT1 = 1;
  GraphAreas[1].KindParam = 0;
  OnlineTime = 60;  // 6 samples
  Derived[3] = {0, 0, 0, 0, 42, 43, 44, 45};
  ComputeFilterCurves(1);
  EXPECT_EQ(DerivedOf(3), (std::vector<float>{1, 5, -2, 7, 42, 43}));  // sized to the online window
  Derived[3].clear();
  ComputeFilterCurves(1);
  EXPECT_EQ(DerivedOf(3), (std::vector<float>{1, 5, -2, 7, 0, 0}));  // grown with zeros
}

TEST_F(DerivedCurves, Pt1Dt1AndPdt1FollowTheirRecurrences) {
  MutexLock lock(WorkspaceMutex);
  const std::vector<float> s = {0, 10, 10, 4};
  const double P = 2, T = 4, K2 = 3, K3 = 0.5;
  Put(1, 1, 2, s, P);
  GraphAreas[1].KindParam = static_cast<float>(T);
  GraphAreas[1].KindParam2 = static_cast<float>(K2);
  GraphAreas[1].KindParam3 = static_cast<float>(K3);

  GraphAreas[1].PT1 = 1;
  ComputeFilterCurves(1);
  std::vector<float> pt1 = {0};
  for (std::size_t j = 1; j < s.size(); ++j) pt1.push_back(static_cast<float>(pt1[j - 1] + (P / T) * (s[j] - pt1[j - 1])));
  EXPECT_EQ(DerivedOf(2), pt1);
  EXPECT_FLOAT_EQ(pt1[1], 5.0f);

  GraphAreas[1].PT1 = 0;
  GraphAreas[1].DT1 = 1;
  ComputeFilterCurves(1);
  // q: 0 -> 5 -> 7.5 -> 5.75; D = K2/T (S - q before the step).
  EXPECT_EQ(DerivedOf(2), (std::vector<float>{0, 7.5f, 3.75f, -2.625f}));

  GraphAreas[1].DT1 = 0;
  GraphAreas[1].PDT1 = 1;
  ComputeFilterCurves(1);
  std::vector<float> pdt = {0};
  for (std::size_t j = 1; j < s.size(); ++j) {
    const float a = static_cast<float>(K3 * (2 * K2 / P + 1) * s[j]);
    const float b = static_cast<float>(K3 * (1 - 2 * K2 / P) * s[j - 1]);
    const float c = static_cast<float>((1 - 2 * T / P) * pdt[j - 1]);
    pdt.push_back(static_cast<float>((static_cast<double>(a) + b - c) / (2 * T / P + 1)));
  }
  EXPECT_EQ(DerivedOf(2), pdt);
  EXPECT_FLOAT_EQ(pdt[1], 4.0f);  // (0.5 x 4 x 10) / 5
}

TEST_F(DerivedCurves, FilterSkipsCurvesWithoutSamplesOrPeriodAndAreasWithoutTheKind) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 2, {1, 2}, 0);
  Put(1, 2, 3, {}, 1);
  Put(2, 1, 4, {1, 2}, 1);
  GraphAreas[1].PT1 = 1;
  ComputeFilterCurves(1);
  ComputeFilterCurves(2);
  ComputeFilterCurves(0);
  ComputeFilterCurves(33);
  for (int si : {2, 3, 4}) EXPECT_TRUE(DerivedOf(si).empty()) << si;
}

TEST_F(DerivedCurves, DerivativeGivesSlopesPerMillisecondAndKeepsTheLast) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 2, {1, 3, 6}, 2);
  Put(1, 2, 3, {1, 0, 1}, 2, kClassBool);
  GraphAreas[1].Derivative = 1;
  Derived[2] = {9, 9, 9};
  ComputeDerivativeCurves(1);
  EXPECT_EQ(DerivedOf(2), (std::vector<float>{1.0f, 1.5f, 9}));
  EXPECT_TRUE(DerivedOf(3).empty());  // only analog curves
}

TEST_F(DerivedCurves, IntegralStartsAtZeroOrAtTheFirstCursorSample) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 2, {1, 2, 3, 4, 5}, 500).CursorIndex[1] = 2;
  Put(1, 2, 3, {7, 8}, 500, kClassBool);
  Put(1, 3, 4, {7, 8}, 500, kClassText);
  GraphAreas[1].Integral = 1;
  GraphAreas[1].KindParam = 2;
  ComputeIntegralCurves(1);
  // 2 x S[j-1] x 0.5 s per step.
  EXPECT_EQ(DerivedOf(2), (std::vector<float>{0, 1, 3, 6, 10}));
  EXPECT_EQ(DerivedOf(3), (std::vector<float>{7, 8}));
  EXPECT_TRUE(DerivedOf(4).empty());
  CursorsOn = true;
  ComputeIntegralCurves(1);
  EXPECT_EQ(DerivedOf(2), (std::vector<float>{0, 0, 0, 3, 7}));
  AreaCurves[1][1].CursorIndex[1] = -5;  // a stale index counts as 0
  ComputeIntegralCurves(1);
  EXPECT_EQ(DerivedOf(2), (std::vector<float>{0, 1, 3, 6, 10}));
}

TEST_F(DerivedCurves, EnergyShowsTheWorkOfTheLastCompletedStroke) {
  MutexLock lock(WorkspaceMutex);
  // X falls to a minimum at 5, rises, falls to a minimum at 15, rises again.
  std::vector<float> x = {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<float> f(x.size(), 2.0f);
  Put(1, 1, 2, x, 1);
  Put(1, 2, 3, f, 1);
  GraphAreas[1].Energy = 1;
  ComputeEnergyCurves(1);
  EXPECT_EQ(DerivedOf(2), x);
  const std::vector<float> e = DerivedOf(3);
  ASSERT_EQ(e.size(), x.size());
  // A constant force over a cycle that returns to its start does no work.
  for (std::size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i], 0.0f) << i;
}

TEST_F(DerivedCurves, EnergyOfTwoStrokesWithLoadOnTheWayUp) {
  MutexLock lock(WorkspaceMutex);
  std::vector<float> x = {5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6, 7};
  std::vector<float> f(x.size(), 0.0f);
  for (std::size_t i = 5; i < 10; ++i) f[i] = 3;  // force only while X rises after the first minimum
  Put(1, 1, 2, x, 1);
  Put(1, 2, 3, f, 1);
  GraphAreas[1].Energy = 1;
  ComputeEnergyCurves(1);
  const std::vector<float> e = DerivedOf(3);
  ASSERT_EQ(e.size(), x.size());
  // Minimum at 5: first cycle starts, e stays 0. Minimum at 15: e = |5 x 3|.
  for (int i = 0; i < 15; ++i) EXPECT_EQ(e[i], 0.0f) << i;
  EXPECT_EQ(e[15], 15.0f);
  // Indices past the last i + 5 with i + 10 valid keep zero.
  EXPECT_EQ(e[22], 0.0f);
}

TEST_F(DerivedCurves, EnergyWithOneCurveOnlyCopiesX) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 2, {1, 2, 3}, 1);
  GraphAreas[1].Energy = 1;
  ComputeEnergyCurves(1);
  EXPECT_EQ(DerivedOf(2), (std::vector<float>{1, 2, 3}));
}

}  // namespace
}  // namespace zym
