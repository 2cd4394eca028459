// The step, band and hysteresis evaluations on plain arrays.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "client/reports/cylinder_evaluations.h"

namespace zym {
namespace {

// A rising step 0 -> 10 at sample 5 whose response reaches 1.0 at 12, 9.0 at
// 30 and stops rising at 35 with 11.0.
void StepExample(std::vector<float>& ref, std::vector<float>& act) {
  ref.assign(60, 0);
  act.assign(60, 0);
  for (int i = 5; i < 60; ++i) ref[static_cast<std::size_t>(i)] = 10;
  for (int i = 0; i < 60; ++i) {
    float v = 0;
    if (i >= 12 && i < 30) v = 1.0f + (i - 12) * (7.9f / 18);
    if (i >= 30 && i <= 35) v = 9.0f + (i - 30) * 0.4f;
    if (i > 35) v = 11.0f - (i - 35) * 0.01f;
    act[static_cast<std::size_t>(i)] = v;
  }
}

TEST(StepEvaluation, RisingStepExample) {
  std::vector<float> ref, act;
  StepExample(ref, act);
  const StepResult r = EvaluateStep(ref, act, 0, 59);
  EXPECT_EQ(r.start, 5);
  EXPECT_EQ(r.i10, 12);
  EXPECT_EQ(r.i90, 30);
  EXPECT_EQ(r.peakIndex, 35);
  EXPECT_FLOAT_EQ(r.peak, 11.0f);
  EXPECT_NEAR(r.Overshoot(), 10.0, 1e-4);
  std::array<TDateTime, 5> marks{0, 0, 7 / 86400000.0, 25 / 86400000.0, 30 / 86400000.0};
  const auto lines = StepPictureLines(r, "1/4 stroke up", "mm", marks, {"超调", "阶跃"});
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0].text, "1/4 stroke up");
  EXPECT_EQ(lines[1].text, "t1=7 ms");
  EXPECT_EQ(lines[2].text, "t2=18 ms");
  EXPECT_EQ(lines[3].text, "t3=5 ms");
  EXPECT_EQ(lines[4].text, "超调=10 %");
  EXPECT_EQ(lines[5].text, "阶跃=10.000 mm");
  EXPECT_EQ(lines[5].y, 165);
}

TEST(StepEvaluation, FallingStepTakesTheTroughAfterTheTenPercentCrossing) {
  std::vector<float> ref(40, 10), act(40, 10);
  for (int i = 4; i < 40; ++i) ref[static_cast<std::size_t>(i)] = 0;
  const float resp[] = {10, 10, 10, 10, 10, 9.5f, 8.5f, 6, 3, 1.5f, 0.5f, -0.5f, -0.2f, 0, 0};
  for (int i = 0; i < 15; ++i) act[static_cast<std::size_t>(i)] = resp[i];
  const StepResult r = EvaluateStep(ref, act, 0, 39);
  EXPECT_EQ(r.start, 4);
  EXPECT_DOUBLE_EQ(r.d, -10);
  EXPECT_EQ(r.i10, 6);   // <= 9
  EXPECT_EQ(r.i90, 10);  // <= 1
  EXPECT_EQ(r.peakIndex, 11);
  EXPECT_FLOAT_EQ(r.peak, -0.5f);
}

TEST(StepEvaluation, NoStepGivesNoMarksAndNoTimeLines) {
  std::vector<float> ref(30, 2), act(30, 2);
  const StepResult r = EvaluateStep(ref, act, 0, 29);
  EXPECT_FALSE(r.found());
  EXPECT_EQ(r.i10, 0);
  const auto lines = StepPictureLines(r, "item", "bar", {}, {"Overshoot", "Step"});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].y, 90);
  EXPECT_EQ(lines[1].y, 165);
  // A first index past the data gives nothing either.
  EXPECT_FALSE(EvaluateStep(ref, act, 40, 50).found());
  EXPECT_FALSE(EvaluateStep({}, {}, 0, 10).found());
}

TEST(BandEvaluation, PeriodAndFrequency) {
  const std::string t = BandText(20.0, 2.0, "mm", 1.5, "mm");
  EXPECT_EQ(t.rfind("T=20.000ms  f=50.000Hz", 0), 0u) << t;
  EXPECT_EQ(t, "T=20.000ms  f=50.000Hz  PPref=2.000mm  PPact=1.500mm  PPact/ref=0.750");
}

// A position cycle: hold, rise over `rise` samples, hold, fall over `fall`.
std::vector<float> Cycle(int rise, int fall, bool fallToEnd = false) {
  std::vector<float> x(30, 0);
  for (int i = 1; i <= rise; ++i) x.push_back(static_cast<float>(i));
  if (fallToEnd) return x;
  x.insert(x.end(), 30, static_cast<float>(rise));
  for (int i = 1; i <= fall; ++i) x.push_back(static_cast<float>(rise) * (1 - static_cast<float>(i) / fall));
  x.insert(x.end(), 30, 0.0f);
  return x;
}

TEST(HysteresisEvaluation, StrokesOfACycle) {
  const std::vector<float> x = Cycle(60, 60);
  const Strokes s = FindStrokes(x, 0, static_cast<int32_t>(x.size()) - 1);
  EXPECT_TRUE(s.valid());
  // A flat hold counts as rising and as falling: the rise starts 20 samples
  // in, ends where the fall shows within the window, and the fall lasts to
  // the end of the scan.
  EXPECT_EQ(s.rs, 20);
  EXPECT_EQ(s.re, 100);
  EXPECT_EQ(s.fs, 120);
  EXPECT_EQ(s.fe, static_cast<int32_t>(x.size()) - 1 - 20);
  // A rise that lasts to the end finds no falling stroke.
  const std::vector<float> up = Cycle(80, 0, true);
  EXPECT_FALSE(FindStrokes(up, 0, static_cast<int32_t>(up.size()) - 1).valid());
  EXPECT_FALSE(FindStrokes({}, 0, 10).valid());
}

TEST(HysteresisEvaluation, TwentyFivePointsAreTooFewTwentySixAreFitted) {
  std::vector<float> pos(100), force(100);
  for (int i = 0; i < 100; ++i) {
    pos[static_cast<std::size_t>(i)] = static_cast<float>(i);
    force[static_cast<std::size_t>(i)] = static_cast<float>(3 + 0.5 * i);
  }
  StrokeFit fit;
  EXPECT_EQ(FitStroke(pos, force, 10, 34, fit), FitOutcome::TooFewPoints);
  ASSERT_EQ(FitStroke(pos, force, 10, 35, fit), FitOutcome::Ok);
  EXPECT_NEAR(fit(20), 13.0, 1e-3);
  EXPECT_EQ(FitStroke(pos, force, 90, 200, fit), FitOutcome::Failed);
}

TEST(HysteresisEvaluation, EqualFitsGiveZeroAtZero) {
  std::vector<float> pos(200), force(200);
  for (int i = 0; i < 200; ++i) {
    pos[static_cast<std::size_t>(i)] = static_cast<float>(i % 100);
    force[static_cast<std::size_t>(i)] = static_cast<float>(std::sin(i % 100 * 0.05));
  }
  StrokeFit a, b;
  ASSERT_EQ(FitStroke(pos, force, 0, 99, a), FitOutcome::Ok);
  ASSERT_EQ(FitStroke(pos, force, 100, 199, b), FitOutcome::Ok);
  const HysteresisResult r = ScanHysteresis(a, b, 0, 99);
  EXPECT_EQ(r.difference, 0.0);
  EXPECT_EQ(r.position, 0.0f);
  EXPECT_EQ(HysteresisLine(r), "Hysteresis: Pos=0.00  Pressure=0.00");
}

TEST(HysteresisEvaluation, ALoopOfWidthTwoHGivesAboutTwoH) {
  // Force p(x) + h on the rise and p(x) - h on the fall, over raw positions
  // far from zero (where a power basis of 25 terms is numerically singular).
  const double h = 1.5;
  const auto p = [](double x) { return 200 + 0.8 * x + 20 * std::sin(x / 40); };
  std::vector<float> pos, force;
  for (int i = 0; i <= 300; ++i) {
    pos.push_back(static_cast<float>(500 + i));
    force.push_back(static_cast<float>(p(500 + i) + h));
  }
  for (int i = 300; i >= 0; --i) {
    pos.push_back(static_cast<float>(500 + i));
    force.push_back(static_cast<float>(p(500 + i) - h));
  }
  StrokeFit rise, fall;
  ASSERT_EQ(FitStroke(pos, force, 0, 300, rise), FitOutcome::Ok);
  ASSERT_EQ(FitStroke(pos, force, 301, 601, fall), FitOutcome::Ok);
  const HysteresisResult r = ScanHysteresis(rise, fall, 500, 800);
  EXPECT_NEAR(r.difference, 2 * h, 0.05);
  EXPECT_GE(r.position, 500.0f);
  EXPECT_LE(r.position, 800.0f);
}

}  // namespace
}  // namespace zym
