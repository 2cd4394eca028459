/*
 * Checks the stiffness calculation step by step with made-up signals: a window is searched in the
 * force signals, the samples inside it are collected into a side, and a straight line or a square
 * root curve is fitted to that side. Further tests cover the clipping of the fitted line to the
 * chart and the names and positions used in the report. Expected values come from hand-made rows
 * or from formulas worked out independently in the test, and no files or global state are
 * involved.
 */
#include "client/reports/stiffness_report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace zym {
namespace {

// One row: two load signals and an optional zeroing signal, the search range c to d, and the
// window expected.
struct WindowCase {
  const char* what;
  std::vector<float> f1, f3, zero;
  int32_t c, d;
  int32_t start, end;
};

TEST(StiffnessWindow, RunsOfLoadOrOfTheZeroingSignal) {
  // The load limit is 2 and both sides must reach beyond it. In the first row samples 1 to 3 are
  // loaded and end is 4, the first sample after the run; a run that lasts until d ends at d
  // itself. With a zeroing signal, samples 1 to 4 are cut down to the loaded ones, 2 and 3, and
  // there end is the last loaded sample.
  const std::vector<WindowCase> cases = {
      {"load run ends", {0, 3, 3, 3, 0, 3}, {0, 3, 3, 3, 3, 3}, {}, 0, 5, 1, 4},
      {"one side below ends the run", {0, 3, 3, 3, 3, 3}, {0, 3, 1, 3, 3, 3}, {}, 0, 5, 1, 2},
      {"run to d", {0, 3, 3, 3}, {0, 3, 3, 3}, {}, 0, 3, 1, 3},
      {"no run", {0, 0, 0}, {0, 0, 0}, {}, 0, 2, 0, 0},
      {"zeroing trims to loaded samples", {0, 1, 3, 3, 1, 0, 3}, {0, 1, 3, 3, 1, 0, 3}, {0, 1, 1, 1, 1, 0, 0}, 0,
       6, 2, 3},
      {"zeroing without load keeps the run", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 1, 1, 0}, 0, 3, 1, 3},
      {"d beyond arrays", {0, 3, 3}, {0, 3, 3}, {}, 0, 99, 1, 2},
  };
  for (const auto& c : cases) {
    const StiffnessWindow w = FindStiffnessWindow(c.f1, c.f3, c.zero, c.c, c.d, 2);
    EXPECT_EQ(w.start, c.start) << c.what;
    EXPECT_EQ(w.end, c.end) << c.what;
  }
  // The shortest accepted window has a distance of 6 between start and end.
  EXPECT_FALSE(WindowLongEnough({0, 5}));
  EXPECT_TRUE(WindowLongEnough({0, 6}));
}

TEST(StiffnessFit, LinearMatchesClosedFormLeastSquares) {
  const std::vector<float> pos{0.0f, 0.5f, 1.1f, 1.4f, 2.2f, 2.9f, 3.1f, 4.0f};
  std::vector<float> force;
  // A line of slope 4000 and offset 300, with 25 added and taken away in turn so that the fit has
  // real residuals and r stays below 1.
  for (size_t i = 0; i < pos.size(); ++i) force.push_back(4000 * pos[i] + 300 + ((i % 2) ? 25.0f : -25.0f));
  // Both window ends belong to the side: 0 to 7 gives eight samples.
  const StiffnessSide side = CollectStiffnessSide(force, pos, {0, 7}, false);
  ASSERT_EQ(side.force.size(), 8u);
  double sx = 0, sy = 0, sxx = 0, sxy = 0, syy = 0;
  const double n = 8;
  for (size_t i = 0; i < 8; ++i) {
    sx += pos[i];
    sy += force[i];
    sxx += double(pos[i]) * pos[i];
    sxy += double(pos[i]) * force[i];
    syy += double(force[i]) * force[i];
  }
  // Force is fitted over position, so k is force per unit of position.
  const double k = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  const double b = (sy - k * sx) / n;
  const double r = (n * sxy - sx * sy) / std::sqrt((n * sxx - sx * sx) * (n * syy - sy * sy));
  const auto fit = FitLinearStiffness(side);
  ASSERT_TRUE(fit);
  // The tolerance grows with k, because the values are in the thousands and the samples are single
  // precision.
  EXPECT_NEAR(fit->k, k, 1e-6 * std::fabs(k));
  EXPECT_NEAR(fit->b, b, 1e-6 * std::fabs(k));
  // dx is where the fitted line crosses zero force: k * x + b = 0 gives x = -b / k.
  EXPECT_NEAR(fit->dx, -b / k, 1e-9);
  EXPECT_NEAR(side.r, r, 1e-9);
  EXPECT_EQ(side.positionMin, 0.0f);
  EXPECT_EQ(side.forceMax, force[7]);
}

TEST(StiffnessFit, SquareRootStiffnessIsTheInverseSlope) {
  const double c0 = 0.5, c1 = 0.02, c2 = 0.0001;
  std::vector<float> force, pos;
  for (int i = 1; i <= 30; ++i) {
    const double f = 500.0 * i;
    force.push_back(static_cast<float>(f));
    pos.push_back(static_cast<float>(c0 + c1 * std::sqrt(f) + c2 * f));
  }
  const StiffnessSide side = CollectStiffnessSide(force, pos, {0, 29}, true);
  const auto c = FitSquareRootStiffness(side);
  ASSERT_TRUE(c);
  for (int j = 1; j <= 15; ++j) {
    const double f = 1000.0 * j;
    // Position is c0 + c1 * sqrt(f) + c2 * f; its derivative by force is 0.5 * c1 / sqrt(f) + c2,
    // and stiffness is the inverse. At f = 1000 that is 1 / (0.000316 + 0.0001), about 2400.
    const double want = 1.0 / (0.5 * c1 / std::sqrt(f) + c2);
    EXPECT_NEAR(SquareRootStiffness(*c, f), want, 1e-3 * want) << j;
  }
  // All forces equal: the fit is singular and the area is left out.
  const std::vector<float> flat(10, 100.0f), p(10, 1.0f);
  EXPECT_FALSE(FitLinearStiffness(CollectStiffnessSide(flat, p, {0, 9}, false)));
}

TEST(StiffnessLine, ClippedToTheBoxForAnyPositionRange) {
  struct Case {
    double c0, c1, smin, smax, fmin, fmax;
    bool hit;
    double s1, s2;
  } cases[] = {
      {0, 1000, 0, 10, 2000, 8000, true, 2, 8},
      {-5000, 1000, -3, 0, -8000, 0, true, -3, 0},   // minimum position 0 and below: no endless search
      {0, 1000, 0, 1, 5000, 6000, false, 0, 0},
      {100, 0, 0, 1, 0, 200, true, 0, 1},
      {0, -1000, 0, 10, -4000, -1000, true, 1, 4},
  };
  for (const auto& c : cases) {
    const auto r = ClipStiffnessLine(c.c0, c.c1, c.smin, c.smax, c.fmin, c.fmax);
    // Stops the test on a mismatch, so the expected positions are compared only where a result
    // exists.
    ASSERT_EQ(r.has_value(), c.hit) << c.c0 << " " << c.c1;
    if (r) {
      EXPECT_NEAR(r->first, c.s1, 1e-9);
      EXPECT_NEAR(r->second, c.s2, 1e-9);
    }
  }
}

TEST(StiffnessTexts, NamesPlaceholdersAndPlaces) {
  const struct {
    const char* prefix;
    const char* name;
    const char* want;
  } names[] = {
      {"f", "FcyOs", "Fcfos"},          {"S", "[PI]PosDs", "PoSosds"},  {"f", "F_w", "F_fws"},
      {"f", "X", "Xf"},                 {"S", "Pos_o_d", "PoSosds"},
  };
  for (const auto& n : names) EXPECT_EQ(NameCalc(n.prefix, n.name), n.want) << n.name;
  // The stand column: the stand a name begins with, nothing where it begins
  // otherwise ("\xB2\xD9\xD7\xF7" is a Chinese word in the code page).
  const std::pair<const char*, const char*> stands[] = {
      {"F1FcyOs", "F1"}, {"[PI]F7PosDs", "F7"}, {"12Force", "12"}, {"S3", "S3"},     {"FcyOs", ""},
      {"F", ""},         {"", ""},              {"F-1", ""},       {"\xB2\xD9\xD7\xF7\xC1\xA6", ""}, {"1\xB2\xD9", ""},
  };
  for (const auto& [name, want] : stands) EXPECT_EQ(StiffnessStandName(name), want) << name;
  const auto lin = StiffnessAreaPlaceholders(3, false);
  EXPECT_EQ(lin.size(), 25u);
  // The area number is not at a fixed place: it follows the letter in s31 but leads in 3BB.
  EXPECT_NE(std::find(lin.begin(), lin.end(), "<s31>"), lin.end());
  EXPECT_NE(std::find(lin.begin(), lin.end(), "<3BB>"), lin.end());
  const auto sq = StiffnessAreaPlaceholders(2, true);
  EXPECT_EQ(sq.size(), 8u + 60u);
  EXPECT_NE(std::find(sq.begin(), sq.end(), "<2OS15>"), sq.end());
  // Two columns 350 apart and rows 256 apart, filled from left to right: area 4 is the second
  // column of the second row, (350, 256).
  const std::pair<int, int> places[] = {{0, 0}, {350, 0}, {0, 256}, {350, 256}, {0, 512}, {350, 512}, {0, 768}, {350, 768}};
  for (int a = 1; a <= 8; ++a) EXPECT_EQ(StiffnessChartOrigin(a), places[a - 1]) << a;
}

}  // namespace
}  // namespace zym
