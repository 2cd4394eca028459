// The SPC computation and its chart geometry: counts and subgroups, the
// limits and indices of small fixtures, the ppm table and the grades, the
// error cases and the drawing of degenerate results.
#include "client/analysis/spc.h"

#include "common/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

namespace zym::analysis {
namespace {

// The values stay between 95 and 105. Since 7 and 11 share no factor, eleven samples in a row hold
// each whole number of that span once (95, 102, 98 and so on), so a subgroup has a range above
// zero.
std::vector<float> Ramp(int count) {
  std::vector<float> v(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) v[static_cast<std::size_t>(i)] = static_cast<float>(100 + (i * 7) % 11 - 5);
  return v;
}

// Both outputs of one computation: SPCCalc fills the figures through its reference and returns the
// text lines.
struct SpcRun {
  SpcResults r;
  SpcMemo memo;
};

// Runs one computation over the samples from first to last, both included. The limits go in as
// text, so their parsing is exercised as well. The default limits of 80 and 120 lie outside the
// values of Ramp.
SpcRun Calc(const std::vector<float>& s, int32_t first, int32_t last, int width = 233, std::string target = "100",
         std::string upper = "120", std::string lower = "80") {
  static const PpmTableRows ppm = MakePpmTable();
  // Each call starts from fresh results, so no figure of an earlier run can satisfy an expectation
  // by accident.
  SpcRun run;
  SpcInputs in;
  in.signalValid = true;
  in.samples = s;
  in.first = first;
  in.last = last;
  in.target = std::move(target);
  in.upper = std::move(upper);
  in.lower = std::move(lower);
  in.chartWidth = width;
  run.memo = SPCCalc(run.r, in, ppm);
  return run;
}

// The cases follow one rule: the subgroup size is the smallest from 5 to 20 that leaves no more
// subgroups than the chart width. 1000 samples at width 100 would make 200 groups of 5, so groups
// of 10 are taken. 100000 samples at width 200 stop at 20 and keep their 5000 groups.
TEST(Spc, SubgroupsAndBinsByCount) {
  struct Case {
    int count, width;
    int n, g, used, bins;
  };
  // Samples after the last full subgroup are dropped: 1003 in groups of 5 give 200 groups and 1000
  // used samples. The bin count changes between 1500 samples, with 12 bins, and 1505, with 18.
  const Case cases[] = {
      {5, 233, 5, 1, 5, 12},        {1003, 233, 5, 200, 1000, 12}, {1500, 300, 5, 300, 1500, 12},
      {1505, 301, 5, 301, 1505, 18}, {100000, 200, 20, 5000, 100000, 18}, {1000, 100, 10, 100, 1000, 12},
  };
  for (const Case& c : cases) {
    const std::vector<float> s = Ramp(c.count);
    const SpcRun run = Calc(s, 0, c.count - 1, c.width);
    EXPECT_EQ(run.r.n, c.n) << c.count;
    EXPECT_EQ(run.r.g, c.g) << c.count;
    EXPECT_EQ(run.r.binCount, c.bins) << c.count;
    ASSERT_EQ(run.memo.values.size(), 27u);
    EXPECT_EQ(run.memo.values[0], std::to_string(c.used));
    EXPECT_EQ(run.memo.values[1], std::to_string(c.n) + " pcs");
    EXPECT_EQ(run.memo.values[2], std::to_string(c.g));
  }
}

TEST(Spc, UnusableRangesGiveOnlyTheErrorLine) {
  const std::vector<float> s = Ramp(50);
  struct Case {
    int32_t first, last;
    bool valid;
  };
  // In order: four samples, one short of the smallest subgroup; a range that runs backwards; a
  // negative start; a start just past the last index, 49; and a good range on a signal marked
  // invalid.
  const Case cases[] = {{0, 3, true}, {10, 5, true}, {-1, 20, true}, {50, 60, true}, {0, 20, false}};
  for (const Case& c : cases) {
    static const PpmTableRows ppm = MakePpmTable();
    SpcResults r;
    r.CLx = 42;
    SpcInputs in;
    in.signalValid = c.valid;
    in.samples = s;
    in.first = c.first;
    in.last = c.last;
    in.chartWidth = 233;
    const SpcMemo m = SPCCalc(r, in, ppm);
    ASSERT_EQ(m.labels.size(), 1u) << c.first << " " << c.last;
    EXPECT_EQ(m.labels[0], "The raw data is error!");
    EXPECT_TRUE(m.values.empty());
    EXPECT_EQ(r.CLx, 42);  // results of the last computation stay
  }
}

// Twelve samples read from index 2 leave ten, hence two subgroups of 5. Unlike a bad start, an end
// that is too large is no error.
TEST(Spc, LastIndexBeyondTheSamplesIsCut) {
  const std::vector<float> s = Ramp(12);
  const SpcRun run = Calc(s, 2, 1000000);
  EXPECT_EQ(run.r.sampleCount, 10);
  EXPECT_EQ(run.r.g, 2);
}

// Small enough to check by hand: the mean is 11 and the range 13 - 9 = 4. With the factors for n =
// 5 the mean chart's limits are 11 +- 0.577 * 4, that is 13.308 and 8.692, and the range chart's
// upper limit is 2.114 * 4 = 8.456.
TEST(Spc, LimitsOfOneSubgroup) {
  const std::vector<float> s = {10, 12, 11, 9, 13};
  const SpcRun run = Calc(s, 0, 4, 233, "11", "14", "8");
  const SpcResults& r = run.r;
  EXPECT_EQ(r.g, 1);
  EXPECT_DOUBLE_EQ(r.grandMean, 11.0);
  EXPECT_DOUBLE_EQ(r.rBar, 4.0);
  EXPECT_FLOAT_EQ(r.UCLx, static_cast<float>(11 + 0.577f * 4.0));
  EXPECT_FLOAT_EQ(r.LCLx, static_cast<float>(11 - 0.577f * 4.0));
  EXPECT_FLOAT_EQ(r.UCLr, static_cast<float>(2.114f * 4.0));
  EXPECT_EQ(r.LCLr, 0.0f);
  EXPECT_EQ(r.rTop, r.UCLr);
  EXPECT_EQ(r.rBottom, 0.0f);
  // The deviations -1, 1, 0, -2 and 2 have squares summing to 10. Divided by the count 5, not by
  // 4, that is 2.
  EXPECT_DOUBLE_EQ(r.sigma, std::sqrt(2.0));
  EXPECT_EQ(r.sampleMax, 13.0f);
  EXPECT_EQ(r.sampleMin, 9.0f);
  EXPECT_FLOAT_EQ(r.T, 6.0f);
  // Here the specification limits 14 and 8 lie outside the control limits 13.308 and 8.692, and
  // the chart's scale reaches out to them.
  EXPECT_EQ(r.xTop, 14.0f);
  EXPECT_EQ(r.xBottom, 8.0f);
  EXPECT_EQ(run.memo.labels[10], "平均值(AVE) = ");
  EXPECT_EQ(run.memo.values[10], "11");
  EXPECT_EQ(run.memo.labels[26], "估计不良率(ppm) = ");
}

// The mean of 11 lies above the upper limit of 8. Cpk is then exactly 0 instead of negative, which
// leads to the worst grade and the largest ppm figure.
TEST(Spc, MeanAboveTheUpperLimitAndCrossedLimits) {
  const std::vector<float> s = {10, 12, 11, 9, 13};
  const SpcRun above = Calc(s, 0, 4, 233, "5", "8", "2");
  EXPECT_EQ(above.r.Cpk, 0.0f);
  EXPECT_EQ(above.r.cpkGrade, "D");
  EXPECT_EQ(above.r.ppm, 800000.0f);
  EXPECT_GT(above.r.Ca, 0.0f);
  EXPECT_EQ(above.memo.values[19], zym::FormatValue(3, 100.0f * above.r.Ca, 1e10f) + "%");

  // With the upper limit below the lower one T is 8 - 14 = -6. The negative sign carries through
  // to Cp and Pp; nothing is clamped or refused.
  const SpcRun crossed = Calc(s, 0, 4, 233, "11", "8", "14");
  EXPECT_LT(crossed.r.T, 0.0f);
  EXPECT_LT(crossed.r.Cp, 0.0f);
  EXPECT_LT(crossed.r.Pp, 0.0f);
  // A target without digits counts as 0 and the computation still runs.
  const SpcRun noDigits = Calc(s, 0, 4, 233, "abc", "14", "8");
  EXPECT_EQ(noDigits.r.SL, 0.0f);
}

// With no spread the division by sigma gives infinity, and an infinite index must land in the best
// grade and the last ppm row instead of failing.
TEST(Spc, ConstantSamplesGiveUndefinedIndices) {
  const std::vector<float> s(10, 3.0f);
  const SpcRun run = Calc(s, 0, 9, 233, "3", "4", "2");
  EXPECT_EQ(run.r.sigma, 0.0);
  EXPECT_TRUE(std::isinf(run.r.Cp));
  EXPECT_EQ(run.r.cpkGrade, "A++");
  EXPECT_EQ(run.r.ppm, 0.002f);
  // Written as "not above zero" because a NaN height passes this check as well as a zero.
  for (int l = 0; l < run.r.binCount; ++l) EXPECT_FALSE(run.r.bins[l] > 0);
}

// The figures as the steps define them, one sample after the other: the
// computation may work on several subgroups and samples at once, but every
// figure must come out the same to the last bit.
struct Straight {
  std::vector<double> xBar;
  std::vector<float> r;
  double grand = 0, rBar = 0, sigma = 0;
  // The extremes start outside the fixture values, so the first ordinary sample replaces them. A
  // NaN fails both comparisons and leaves them as they are.
  float sMax = -3.4e38f, sMin = 3.4e38f, rMax = -3.4e38f, rMin = 3.4e38f;
  std::vector<float> bins;
};

// Reference computation for the first n * g samples. The order of additions and the points where a
// double is rounded to float are part of the expected result: regrouping a sum may change its last
// bit and break the comparison with SPCCalc.
Straight StraightSpc(const std::vector<float>& s, int n, int g, int binCount) {
  Straight t;
  double rSum = 0;
  for (int i = 0; i < g; ++i) {
    double sum = 0;
    float gMax = -3.4e38f, gMin = 3.4e38f;
    for (int j = 0; j < n; ++j) {
      const float x = s[static_cast<std::size_t>(n * i + j)];
      sum += x;
      if (x > gMax) gMax = x;
      // The strict comparison keeps the first of two equal values. With -0.0 followed by 0.0 the
      // minimum therefore stays -0.0, and Same sees the difference.
      if (x < gMin) gMin = x;
      if (x > t.sMax) t.sMax = x;
      if (x < t.sMin) t.sMin = x;
    }
    t.xBar.push_back(sum / n);
    // The grand mean adds up the subgroup means, each already divided, instead of all samples; the
    // two ways can round differently.
    t.grand += sum / n;
    t.r.push_back(gMax - gMin);
    if (t.r.back() > t.rMax) t.rMax = t.r.back();
    if (t.r.back() < t.rMin) t.rMin = t.r.back();
    rSum += t.r.back();
  }
  t.rBar = rSum / g;
  const double X = t.grand / g;
  const int used = n * g;
  double sq = 0;
  // The deviation is taken in double, because X is one, and the squares are added in sample order.
  for (int k = 0; k < used; ++k) sq += (s[static_cast<std::size_t>(k)] - X) * (s[static_cast<std::size_t>(k)] - X);
  t.sigma = std::sqrt(sq / used);
  // The bins split the span from X - 3 sigma to X + 3 sigma evenly. With X = 0, sigma = 1 and 12
  // bins, w is 0.5 and lo is -3.
  const double w = 6.0 * t.sigma / binCount, lo = X - 3.0 * t.sigma;
  std::vector<double> share(static_cast<std::size_t>(binCount), 0.0);
  for (int l = 0; l < binCount; ++l) {
    int64_t c = 0;
    for (int k = 0; k < used; ++k) {
      const double x = s[static_cast<std::size_t>(k)];
      // Each bin includes its lower edge and excludes its upper one, so a sample on an edge counts
      // once. With 12 bins of width 0.5 from -3, a sample of -1 falls into bin 4 and a sample of 1
      // into bin 8. Samples beyond 3 sigma fall into no bin.
      if (lo + l * w <= x && x < lo + (l + 1) * w) ++c;
    }
    // The share is narrowed to float before the scaling below; keeping the double here could
    // change the last bit of a bin.
    share[static_cast<std::size_t>(l)] = static_cast<float>(static_cast<double>(c) / used);
  }
  float largest = 0;
  for (double v : share) largest = std::max(largest, static_cast<float>(v));
  // Heights are percentages of the fullest bin, which gets 100. If no bin holds a sample this is 0
  // / 0 and gives NaN, so the caller compares bins only for a sigma above zero.
  for (double v : share) t.bins.push_back(100.0f * static_cast<float>(v) / largest);
  return t;
}

// Equality for the bit-for-bit comparison: 0.0 and -0.0 differ although == calls them equal, and
// two NaNs match although == calls them different.
bool Same(double a, double b) { return a == b ? std::signbit(a) == std::signbit(b) : std::isnan(a) && std::isnan(b); }

// Runs SPCCalc, then feeds its own n, g and bin count to StraightSpc, so only the figures are
// compared here; the choice of those counts is tested in SubgroupsAndBinsByCount.
TEST(Spc, FiguresMatchTheStepsSampleBySample) {
  struct Case {
    const char* what;
    std::vector<float> s;
    int width;
  };
  std::vector<Case> cases;
  std::vector<float> wave(100003);
  for (std::size_t i = 0; i < wave.size(); ++i)
    wave[i] = static_cast<float>(50 + 5 * std::sin(i * 0.001) + (i % 7) * 0.1);
  cases.push_back({"wave, 5000 subgroups of 20", wave, 399});
  // 1703 samples in groups of 20 make 85 groups and leave 3 over. The next case starts 5 samples
  // into the wave, so it works on different data.
  cases.push_back({"wave, 85 subgroups of 20", std::vector<float>(wave.begin(), wave.begin() + 1703), 85});
  cases.push_back({"wave, 83 subgroups of 12", std::vector<float>(wave.begin() + 5, wave.begin() + 1005), 84});
  // Mean 0 and sigma 1: samples lie exactly on the edges -1 and 1.
  std::vector<float> edges(1000);
  for (std::size_t i = 0; i < edges.size(); ++i) edges[i] = i % 2 ? 1.0f : -1.0f;
  cases.push_back({"samples on the bin edges, 12 bins", edges, 233});
  // With 18 bins the width is 1/3, which a double cannot hold exactly. The bin of an edge sample
  // then depends on evaluating lo + l * w in just this form.
  cases.push_back({"samples on the bin edges, 18 bins", std::vector<float>(4000, 0), 1000});
  for (std::size_t i = 0; i < 4000; ++i) cases.back().s[i] = i % 2 ? 1.0f : -1.0f;
  std::vector<float> far(2600);
  // Near 1e6 neighbouring floats are 0.0625 apart, so these steps are exact and as fine as a float
  // can hold there. Sums of such values show a changed order of additions easily.
  for (std::size_t i = 0; i < far.size(); ++i) far[i] = 1e6f + static_cast<float>(i % 13) * 0.0625f;
  far[17] = 2e6f;  // an outlier beyond X + 3 sigma
  far[900] = -5e6f;
  cases.push_back({"far from zero, with outliers", far, 233});
  std::vector<float> leading = Ramp(3000);
  for (std::size_t i = 0; i < 20; ++i) leading[i] = 4e7f;
  cases.push_back({"a first subgroup far from all the others", leading, 600});
  std::vector<float> signs = Ramp(1003);
  // The negative zero comes first and both zeros lie in the first subgroup, so the sign of the
  // minimum shows whether the first of equal values is kept.
  signs[3] = -0.0f;
  signs[4] = 0.0f;
  // With groups of 5, index 12 belongs to the third subgroup. Its mean, the grand mean and sigma
  // become NaN, while its range still comes from the four other samples.
  signs[12] = std::numeric_limits<float>::quiet_NaN();
  cases.push_back({"signed zeros and a NaN in the third subgroup", signs, 200});
  cases.push_back({"six subgroups of 7", Ramp(43), 6});
  for (const Case& c : cases) {
    const int last = static_cast<int>(c.s.size()) - 1;
    const SpcRun run = Calc(c.s, 0, last, c.width);
    const SpcResults& r = run.r;
    const Straight t = StraightSpc(c.s, r.n, r.g, r.binCount);
    // The sizes must agree before the loop indexes both vectors with the same i.
    ASSERT_EQ(r.xBar.size(), t.xBar.size()) << c.what;
    for (std::size_t i = 0; i < t.xBar.size(); ++i) {
      ASSERT_TRUE(Same(r.xBar[i], t.xBar[i])) << c.what << " subgroup " << i;
      ASSERT_TRUE(Same(r.r[i], t.r[i])) << c.what << " subgroup " << i;
    }
    EXPECT_TRUE(Same(r.grandMean, t.grand / r.g)) << c.what;
    EXPECT_TRUE(Same(r.rBar, t.rBar)) << c.what;
    EXPECT_TRUE(Same(r.sampleMax, t.sMax)) << c.what;
    EXPECT_TRUE(Same(r.sampleMin, t.sMin)) << c.what;
    EXPECT_TRUE(Same(r.rMax, t.rMax)) << c.what;
    EXPECT_TRUE(Same(r.rMin, t.rMin)) << c.what;
    EXPECT_TRUE(Same(r.sigma, t.sigma)) << c.what;
    // Negated so that a NaN sigma is skipped too; sigma <= 0 would let it through.
    if (!(r.sigma > 0)) continue;
    for (int l = 0; l < r.binCount; ++l)
      EXPECT_TRUE(Same(r.bins[static_cast<std::size_t>(l)], t.bins[static_cast<std::size_t>(l)])) << c.what << " bin " << l;
  }
}

// The factor tables are indexed by the subgroup size itself, without an offset.
TEST(Spc, ConstantsAndPpmRows) {
  struct Row {
    int n;
    float a2, d3, d4, d2;
  };
  for (const Row& c : {Row{5, 0.577f, 0, 2.114f, 2.326f}, Row{7, 0.419f, 0.076f, 1.924f, 2.704f},
                       Row{16, 0.212f, 0.363f, 1.637f, 3.532f}, Row{20, 0.180f, 0.415f, 1.585f, 3.735f}}) {
    EXPECT_EQ(kSpcA2[c.n], c.a2);
    EXPECT_EQ(kSpcD3[c.n], c.d3);
    EXPECT_EQ(kSpcD4[c.n], c.d4);
    EXPECT_EQ(kSpcd2[c.n], c.d2);
  }
  // Up to six samples the factor is zero, which puts the lower limit of the range chart at zero.
  for (int n = 0; n <= 6; ++n) EXPECT_EQ(kSpcD3[n], 0.0f);
  const PpmTableRows t = MakePpmTable();
  EXPECT_EQ(t[0].cpk, 0.06f);
  EXPECT_EQ(t[11].ppm, 150000.0f);
  struct Ppm {
    int row;  // 1-based
    float cpk, ppm;
  };
  // Rows 13 to 162 checked here step by 0.01: row 62 is 49 rows after row 13, and 0.51 + 0.49 =
  // 1.00.
  for (const Ppm& p : {Ppm{13, 0.51f, 126016.73f}, Ppm{29, 0.67f, 44431.19f}, Ppm{62, 1.00f, 2699.8f},
                       Ppm{95, 1.33f, 66.07f}, Ppm{125, 1.63f, 1.01f}, Ppm{126, 1.64f, 0.8654f},
                       Ppm{162, 2.00f, 0.002f}}) {
    EXPECT_EQ(t[p.row - 1].cpk, p.cpk) << p.row;
    EXPECT_EQ(t[p.row - 1].ppm, p.ppm) << p.row;
  }
}

TEST(Spc, GradesAndEstimatedPpm) {
  const PpmTableRows t = MakePpmTable();
  struct Case {
    float cpk;
    const char* grade;
    float ppm;
  };
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  // The grade boundaries belong to the better grade: 0.67 is already C, 1.00 is B, 1.33 is A and
  // 1.67 is A+. Values below or above the table take the figure of its first or last row, and NaN
  // is treated as the worst case.
  for (const Case& c : {Case{1.00f, "B", 2699.8f}, Case{0.05f, "D", 800000}, Case{2.5f, "A++", 0.002f},
                        Case{0.67f, "C", 44431.19f}, Case{1.67f, "A+", 0}, Case{1.33f, "A", 66.07f},
                        Case{nan, "D", 800000}, Case{inf, "A++", 0.002f}, Case{0, "D", 800000}}) {
    EXPECT_EQ(CapabilityGrade(c.cpk), c.grade) << c.cpk;
    // A ppm of 0 in a case means that only the grade is checked.
    if (c.ppm != 0) {
      EXPECT_EQ(EstimatedPpm(t, c.cpk), c.ppm) << c.cpk;
    }
  }
}

// ---- Chart geometry ----

std::vector<SpcDrawOp> OpsOf(const SpcResults& r) {
  return SpcChartOps(r, MakeSpcGeometry(326, 733, 375), 725, 375);
}

// Default results hold no subgroups, so the drawing must cope with empty vectors and emit just the
// silver fill.
TEST(SpcChart, NothingButTheBackgroundBeforeAComputation) {
  const std::vector<SpcDrawOp> ops = OpsOf(SpcResults{});
  int fills = 0, lines = 0;
  for (const SpcDrawOp& op : ops) {
    if (op.kind == SpcDrawOp::kFill) ++fills;
    if (op.kind == SpcDrawOp::kLineTo) ++lines;
  }
  EXPECT_EQ(fills, 1);
  EXPECT_EQ(lines, 0);
  EXPECT_EQ(ops[0].kind, SpcDrawOp::kFill);
  EXPECT_EQ(ops[0].color, kSpcSilver);
}

// With a single subgroup the first and the last point coincide, so a limit line starts and ends at
// x = L.
TEST(SpcChart, OneGroupDrawsZeroLengthLimitLinesAtTheLeftEdge) {
  const std::vector<float> s = {10, 12, 11, 9, 13};
  const SpcRun run = Calc(s, 0, 4, 233, "11", "14", "8");
  const SpcGeometry geo = MakeSpcGeometry(326, 733, 375);
  const std::vector<SpcDrawOp> ops = SpcChartOps(run.r, geo, 725, 375);
  // The green CLx line: pen, move and line at x = L.
  bool found = false;
  // Looks at three operations in a row, so the loop stops two short of the end. Only the first
  // green pen followed by a move is examined.
  for (std::size_t i = 0; i + 2 < ops.size(); ++i) {
    if (ops[i].kind == SpcDrawOp::kSolidPen && ops[i].color == kSpcGreen && ops[i + 1].kind == SpcDrawOp::kMoveTo) {
      EXPECT_EQ(ops[i + 1].x, geo.L);
      EXPECT_EQ(ops[i + 2].kind, SpcDrawOp::kLineTo);
      EXPECT_EQ(ops[i + 2].x, geo.L);
      // y(CLx) = BX - (CLx - bottom) / (top - bottom) HX
      const double y = geo.BX - (11.0 - 8.0) / (14.0 - 8.0) * geo.HX;
      // The mean of 11 lies halfway between 8 and 14, so the line sits half of HX above BX,
      // rounded to a whole pixel.
      EXPECT_EQ(ops[i + 1].y, static_cast<int>(std::nearbyint(y)));
      found = true;
      break;
    }
  }
  EXPECT_TRUE(found);
}

// A sine of amplitude 10 has a sigma of about 7.07, so its samples end near 1.41 sigma and fill
// only the six middle bins of half a sigma each.
TEST(SpcChart, BarsPointLeftFromTheEdge) {
  std::vector<float> s;
  for (int i = 0; i < 1000; ++i) s.push_back(static_cast<float>(100 + 10 * std::sin(i * 0.7)));
  const SpcRun run = Calc(s, 0, 999, 233, "100", "130", "70");
  const SpcGeometry geo = MakeSpcGeometry(326, 733, 375);
  const std::vector<SpcDrawOp> ops = SpcChartOps(run.r, geo, 725, 375);
  int bars = 0, tallest = 0;
  for (const SpcDrawOp& op : ops) {
    if (op.kind != SpcDrawOp::kFill || op.color != kSpcBar) continue;
    ++bars;
    EXPECT_EQ(op.x2, geo.L);
    EXPECT_LE(op.y, op.y2);
    tallest = std::max(tallest, op.x2 - op.x);
  }
  // Twelve, not six: an empty bin also gets its fill operation, with no length.
  EXPECT_EQ(bars, 12);
  // The bin heights are percentages, and the fullest one is drawn 100 pixels long.
  EXPECT_EQ(tallest, 100);
  int dotted = 0;
  for (const SpcDrawOp& op : ops) dotted += op.kind == SpcDrawOp::kDottedPen;
  EXPECT_EQ(dotted, 7);
}

// Without a spread there are no usable bin heights, so neither bar fills nor dotted pens may
// appear in the list.
TEST(SpcChart, SigmaZeroDrawsNoBarsOrNormalCurve) {
  const std::vector<float> s(10, 3.0f);
  const SpcRun run = Calc(s, 0, 9, 233, "3", "4", "2");
  const std::vector<SpcDrawOp> ops = OpsOf(run.r);
  for (const SpcDrawOp& op : ops) {
    EXPECT_FALSE(op.kind == SpcDrawOp::kFill && op.color == kSpcBar);
    EXPECT_NE(op.kind, SpcDrawOp::kDottedPen);
  }
}

// Where the SPC window opens: a main window of 1200 x 800 at 100,50 whose
// trend spans 300..1290 x 120..830, the cursor grips of the evaluated area
// at x 600 and 900, y 140; the window 817 x 403.
TEST(SpcWindowPlace, OpensClearOfTheCursorGrips) {
  const SpcRect main{100, 50, 1200, 800}, trend{300, 120, 990, 710};
  const std::vector<SpcPoint> grips{{600, 140}, {900, 140}};
  const auto at = [](int x, int y) { return SpcRect{x, y, 817, 403}; };
  struct Case {
    const char* name;
    SpcRect remembered, screen, want;
  };
  // The trend's lower edge is 120 + 710 = 830, so a window 403 high that shares it has its top at
  // 427. Beside the main window means left = 1300 on the right or 100 - 817 = -717 on the left.
  // The right side is tried first and needs a screen reaching to 2117; the left side needs one
  // that starts at -717 or before.
  const Case cases[] = {
      // Its own place, clear of the grips: kept (over the curves, lower down).
      {"remembered place kept", at(400, 420), {0, 0, 3000, 1200}, at(400, 420)},
      // Over a grip: beside the main window, lower edge with the trend's.
      {"beside, right", at(500, 100), {0, 0, 3000, 1200}, at(1300, 830 - 403)},
      {"beside, left", at(500, 100), {-1000, 0, 2400, 1200}, at(100 - 817, 830 - 403)},
      // No room beside it: the lower right corner of the trend.
      {"lower corner", at(500, 100), {0, 0, 1400, 900}, at(1290 - 817, 830 - 403)},
      // A grip within reach of the window's edge counts as covered.
      {"grip at the edge", at(600 - 817 - 4, 100), {0, 0, 1400, 900}, at(1290 - 817, 830 - 403)},
      // Off the screen: placed anew.
      {"off the screen", at(2000, 100), {0, 0, 1400, 900}, at(1290 - 817, 830 - 403)},
  };
  for (const Case& c : cases) {
    const SpcRect r = SpcWindowPlace(c.remembered, main, trend, c.screen, grips);
    EXPECT_EQ(r.left, c.want.left) << c.name;
    EXPECT_EQ(r.top, c.want.top) << c.name;
    EXPECT_EQ(r.width, 817) << c.name;
  }
  // Grips in every corner of a short trend: the free place between them
  // nearest the remembered one, just below the upper grips.
  const std::vector<SpcPoint> corners{{350, 800}, {1250, 800}, {350, 130}, {1250, 130}, {800, 800}};
  // The upper grips at y 130 reach down to 138, so 139 is the first free top: 39 pixels from the
  // remembered place. Moving sideways between them would take 75 pixels, from left 500 to 425.
  const SpcRect between = SpcWindowPlace(at(500, 100), main, trend, {0, 0, 1400, 900}, corners);
  EXPECT_EQ(between.top, 130 + 9);
  for (const SpcPoint& g : corners)
    EXPECT_FALSE(g.x + 8 >= between.left && g.x - 8 < between.right() && g.y + 8 >= between.top &&
                 g.y - 8 < between.bottom())
        << g.x << "," << g.y;
}

// Grips a window on the screen covers: those whose reach (8 pixels around
// the grip) meets its frame.
int GripsUnder(const SpcRect& r, const std::vector<SpcPoint>& grips) {
  int n = 0;
  // Each comparison yields 0 or 1 and is added up. The window's right and bottom edges are
  // exclusive, so a grip whose reach begins exactly there does not count.
  for (const SpcPoint& g : grips)
    n += r.left <= g.x + 8 && g.x - 8 < r.right() && r.top <= g.y + 8 && g.y - 8 < r.bottom();
  return n;
}

// Where no place leaves every grip free, the window covers as few as any
// place on the screen does (every place tried, pixel by pixel).
TEST(SpcWindowPlace, WithoutAFreePlaceCoversTheFewestGrips) {
  const auto at = [](int x, int y) { return SpcRect{x, y, 817, 403}; };
  // The grips at both ends of the two cursor lines of `areas` areas stacked
  // in `trend`, the cursors at a third and two thirds of its width.
  const auto cursorGrips = [](const SpcRect& trend, int areas) {
    std::vector<SpcPoint> g;
    // Each area adds four grips, 6 pixels inside its upper and lower edge on both cursors.
    // Neighbouring areas thus put two rows of grips 12 pixels apart.
    const int areaHeight = trend.height / areas;
    for (int a = 0; a < areas; ++a)
      for (int y : {trend.top + a * areaHeight + 6, trend.top + (a + 1) * areaHeight - 6})
        for (int x : {trend.left + trend.width / 3, trend.left + 2 * trend.width / 3}) g.push_back({x, y});
    return g;
  };
  std::vector<SpcPoint> everywhere;
  for (int x = 0; x <= 1400; x += 150)
    for (int y = 0; y <= 900; y += 150) everywhere.push_back({x, y});
  struct Case {
    const char* name;
    SpcRect main, trend, screen, remembered;
    std::vector<SpcPoint> grips;
  };
  const SpcRect full{0, 0, 1920, 1080}, fullTrend{262, 120, 1640, 930};
  const SpcRect small{0, 0, 1366, 768}, smallTrend{262, 120, 1090, 620};
  // In the first case the cursors stand at x 808 and 1354. The space left of the first grips is
  // 800 pixels, 17 less than the window needs, and the rows are too close together for its height
  // of 403.
  const Case cases[] = {
      {"maximised, three areas", full, fullTrend, full, at(300, 300), cursorGrips(fullTrend, 3)},
      {"maximised, four areas", full, fullTrend, full, at(300, 300), cursorGrips(fullTrend, 4)},
      {"small screen, two areas", small, smallTrend, small, at(300, 300), cursorGrips(smallTrend, 2)},
      {"remembered off the screen", full, fullTrend, full, at(3000, 2000), cursorGrips(fullTrend, 3)},
      {"grips everywhere", {100, 50, 1200, 800}, {300, 120, 990, 710}, {0, 0, 1400, 900}, at(500, 100), everywhere},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int fewest = static_cast<int>(c.grips.size());
    // Tries each position at which the whole window fits on the screen, the last row and column
    // included.
    for (int y = c.screen.top; y + 403 <= c.screen.bottom(); ++y)
      for (int x = c.screen.left; x + 817 <= c.screen.right(); ++x) fewest = std::min(fewest, GripsUnder(at(x, y), c.grips));
    // Guards the fixture: if a free place existed, the case would test the ordinary placement
    // instead.
    ASSERT_GT(fewest, 0) << "a free place exists: not this rule's case";
    const SpcRect r = SpcWindowPlace(c.remembered, c.main, c.trend, c.screen, c.grips);
    // Several positions may tie for the fewest, so the count is compared and not the place.
    EXPECT_EQ(GripsUnder(r, c.grips), fewest) << r.left << "," << r.top;
    EXPECT_GE(r.left, c.screen.left);
    EXPECT_GE(r.top, c.screen.top);
    EXPECT_LE(r.right(), c.screen.right());
    EXPECT_LE(r.bottom(), c.screen.bottom());
  }
}

}  // namespace
}  // namespace zym::analysis
