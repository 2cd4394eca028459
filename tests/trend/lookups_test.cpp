// The lookups on the trend tables, mostly as tables of edge cases.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_lookups.h"
#include "common/client/groups.h"

namespace zym {
namespace {

class Lookups : public ::testing::Test {
 protected:
  void SetUp() override {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ExpressionInputs.clear();
    // In this mode port and channel alone identify a signal. FindSignalIndex is also tested with
    // mode 3, where the file row must match as well.
    ConfigMode = 2;
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ExpressionInputs.clear();
  }
  // Curve [a][c] showing [port:channel] in display signal s.
  static void Put(int a, int c, int32_t port, int16_t channel, int s, int16_t axis = 0, int16_t row = 0)
      REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[a][c];
    k.Port = port;
    k.Channel = channel;
    k.SignalIndex = static_cast<int16_t>(s);
    k.AxisNo = axis;
    k.FileRow = row;
    k.CurveClass = kClassAnalog;
    // Display signals are indexed from 1, and the arrays must reach s before a test writes
    // DisplaySignals[s] or Samples[s].
    GrowSignalArrays(s);
    // The count becomes the highest slot filled so far, so the order of the calls does not matter,
    // but a skipped slot would be counted as used.
    AreaCurveCount[a] = std::max(AreaCurveCount[a], c);
    AreasInUse = std::max(AreasInUse, a);
  }
};

TEST_F(Lookups, FindSignalIndex) {
  MutexLock lock(WorkspaceMutex);
  // The same [7:1] stands in two areas, with row 0 in signal 4 and row 1 in signal 5. Without the
  // row the first match, 4, wins; 0 means not found.
  Put(1, 1, 7, 1, 4, 0, 0);
  Put(2, 1, 7, 1, 5, 0, 1);
  Put(2, 2, 7, 2, 6);
  AreaCurves[2][3] = AreaCurves[2][2];  // beyond AreaCurveCount: not searched
  AreaCurves[2][3].Channel = 3;
  ExpressionInputs.push_back(TLogicalVar{"[7:9]", 7, 9, kClassAnalog, 11, 1});
  struct Case {
    int16_t configMode;
    int32_t port;
    int16_t channel;
    int16_t row;
    int want;
  };
  const Case cases[] = {
      {2, 7, 1, 1, 4},   // the row counts only with the configuration from the data files
      {3, 7, 1, 1, 5},   //   ... then the row decides
      {3, 7, 1, 0, 4},
      {2, 7, 2, 0, 6},
      {2, 7, 3, 0, 0},   // a slot behind the area's count
      {2, 7, 9, 0, 11},  // an expression input
      {3, 7, 9, 0, 0},   //   ... of another row
      {2, 8, 1, 0, 0},
  };
  for (const Case& c : cases) {
    ConfigMode = c.configMode;
    EXPECT_EQ(FindSignalIndex(c.port, c.channel, c.row), c.want)
        << "mode " << c.configMode << " [" << c.port << ":" << c.channel << "] row " << c.row;
  }
}

TEST_F(Lookups, SampleIndexAtTime) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 7, 1, 3);
  AreaCurves[1][1].Period = 10;
  DisplaySignals[3].StartTime = 40000;
  Put(1, 2, 7, 2, 4);
  AreaCurves[1][2].Period = 0;
  DisplaySignals[4].StartTime = 40000;
  // Times are in days and periods in milliseconds. With a period of 10, 35 ms is 3.5 periods and
  // gives index 3, as the fraction is dropped. 30.5 ms is used rather than 30, where rounding of
  // the day value could tip the result to 2.
  const double ms = 1.0 / 86400000;
  struct Case {
    int area, curve;
    double t;
    int32_t want;
  } cases[] = {
      {1, 1, 40000 + 35 * ms, 3},
      {1, 1, 40000 + 30.5 * ms, 3},
      {1, 1, 40000, 0},             // at the start
      {1, 1, 39999, 0},             // before the start
      {1, 2, 40001, 0},             // zero period
      {1, 1, 40000 + 1e9, 2147483647},  // far beyond: clamped, not wrapped
      {0, 1, 40001, 0},
      {33, 1, 40001, 0},
      {1, 117, 40001, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SampleIndexAtTime(c.area, c.curve, c.t), c.want) << c.area << "/" << c.curve << " " << c.t;
}

TEST_F(Lookups, InterpolateLinearAndAnalogCodes) {
  EXPECT_DOUBLE_EQ(InterpolateLinear(5, 0, 10, 1, 3), 2);
  // Beyond the end points the line is continued: 1 + 15 * 2 / 10 = 4. If x0 is not below x1, the
  // result is the first y value, which also avoids a division by zero.
  EXPECT_DOUBLE_EQ(InterpolateLinear(15, 0, 10, 1, 3), 4);
  EXPECT_DOUBLE_EQ(InterpolateLinear(5, 10, 10, 1, 3), 1);  // x0 = x1
  EXPECT_DOUBLE_EQ(InterpolateLinear(5, 10, 0, 1, 3), 1);   // x0 > x1
  std::vector<int> analog;
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would never end.
  for (int code = 0; code <= 255; ++code)
    if (IsAnalogCurve(static_cast<uint8_t>(code))) analog.push_back(code);
  EXPECT_EQ(analog, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 10, 11, 18, 19}));
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 7, 1, 1);
  Put(1, 2, 7, 2, 2);
  AreaCurves[1][2].CurveClass = kClassText;
  EXPECT_TRUE(AreaCurveIsAnalog(1, 1));
  EXPECT_FALSE(AreaCurveIsAnalog(1, 2));
  EXPECT_FALSE(AreaCurveIsAnalog(0, 1));
}

TEST_F(Lookups, AxisNumbersAndFreeNumbers) {
  MutexLock lock(WorkspaceMutex);
  // Neighbours with the same number form one axis, so the slots 1, 1, 2, 1 read as the axes 1, 2,
  // 1. A position past the last axis gives 0.
  const int16_t axes[] = {1, 1, 2, 1};
  for (int c = 1; c <= 4; ++c) Put(1, c, 7, static_cast<int16_t>(c), c, axes[c - 1]);
  struct Case {
    int n, want;
  } cases[] = {{1, 1}, {2, 2}, {3, 1}, {4, 0}, {0, 0}};
  for (const Case& c : cases) EXPECT_EQ(AxisNumberAt(1, c.n), c.want) << c.n;
  EXPECT_EQ(AxisNumberAt(33, 1), 0);
  EXPECT_EQ(FreeCurveNumber(1), 3);
  AreaCurves[1][100].AxisNo = 3;  // a slot not in use still holds its number
  EXPECT_EQ(FreeCurveNumber(1), 4);
  for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[2][c].AxisNo = static_cast<int16_t>(c);
  // With each number from 1 to kCurvesPerArea taken, there is none to give out, and 0 says so.
  EXPECT_EQ(FreeCurveNumber(2), 0);
  EXPECT_EQ(FreeCurveNumber(0), 0);
  EXPECT_EQ(FreeCurveNumber(33), 0);
}

TEST_F(Lookups, AxisGroupsShareOneRange) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 7, 1, 1, 1);
  Put(1, 2, 7, 2, 2, 1);
  Put(1, 3, 7, 3, 3, 2);
  Put(1, 4, 7, 4, 4, 0);
  const double range[][2] = {{10, 0}, {5, -5}, {3, 1}, {100, 50}};
  for (int s = 1; s <= 4; ++s) {
    DisplaySignals[s].ShownMax = range[s - 1][0];
    DisplaySignals[s].ShownMin = range[s - 1][1];
  }
  // Curves 1 and 2 share axis 1 and get the union of their ranges: the larger maximum, 10, and the
  // smaller minimum, -5. Curve 3 is alone on its axis and keeps its range.
  ApplyAxisGroupRanges(1);
  EXPECT_EQ(DisplaySignals[1].ShownMax, 10);
  EXPECT_EQ(DisplaySignals[1].ShownMin, -5);
  EXPECT_EQ(DisplaySignals[2].ShownMax, 10);
  EXPECT_EQ(DisplaySignals[2].ShownMin, -5);
  EXPECT_EQ(DisplaySignals[3].ShownMax, 3);
  EXPECT_EQ(DisplaySignals[4].ShownMax, 100);  // axis 0 keeps its own
  // X-Y: the first curve is the X axis and takes no part.
  DisplaySignals[1].ShownMax = 1000;
  DisplaySignals[2].ShownMax = 7;
  GraphAreas[1].XY = 1;
  ApplyAxisGroupRanges(1);
  EXPECT_EQ(DisplaySignals[1].ShownMax, 1000);
  // Both curves still have axis number 1. If the first took part, its 1000 would have replaced
  // this 7.
  EXPECT_EQ(DisplaySignals[2].ShownMax, 7);
}

TEST_F(Lookups, ResetAreaAnalysisRestoresCountsAndKind) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 7, 1, 1);
  Put(1, 2, 7, 2, 2);
  AreaCurves[1][2].CurveClass = kClassBool;
  Samples[1] = {1, 2, 3, 4};
  Samples[2] = {1, 2, 3};
  DisplaySignals[1].Count = 2;
  DisplaySignals[2].Count = 1;
  TGraphArea& g = GraphAreas[1];
  g.BaseView = 1;
  g.FFTAmplitude = 1;
  g.Profile = 2;
  g.Energy = 1;
  g.Integral = 1;
  g.PlainTrend = 1;
  ResetAreaAnalysis(1);
  // The count returns to the full number of stored samples, 4. The bit curve keeps 1 although it
  // has three samples, and BaseView survives while the analysis flags are cleared.
  EXPECT_EQ(DisplaySignals[1].Count, 4);
  EXPECT_EQ(DisplaySignals[2].Count, 1);  // not analog
  EXPECT_EQ(g.BaseView, 1);
  EXPECT_EQ(g.FFTAmplitude + g.Profile + g.Energy + g.Integral + g.PlainTrend, 0);
}

TEST_F(Lookups, PickYAxisColumns) {
  MutexLock lock(WorkspaceMutex);
  YScaleShown = 1;
  // Area 1: one axis at left 0; area 2: three axes, plot left 200.
  for (int a = 1; a <= 2; ++a) GraphAreas[a].Height = 100;
  Put(1, 1, 7, 1, 1, 4);
  Put(2, 1, 7, 2, 2, 1);
  Put(2, 2, 7, 3, 3, 2);
  Put(2, 3, 7, 4, 4, 3);
  // Entry 0 is unused, as areas count from 1. An entry's second value is the plot's left edge,
  // from which the scale columns are counted leftwards, and the last is the number of axes.
  std::vector<AreaPickPlace> places(3);
  places[1] = AreaPickPlace{0, 76, 1, 1};
  places[2] = AreaPickPlace{100, 200, 133, 3};
  const int32_t margin = 60;
  struct Case {
    int32_t x, y;
    bool skip;
    int16_t area, axis;
    bool found;
  } cases[] = {
      {30, 50, false, 1, 4, false},
      {16, 50, false, 0, 0, false},  // on the button strip's edge
      {76, 50, false, 0, 0, false},  // the scale strip ends at 16 + 60
      {30, 1, false, 0, 0, false},   // top edge
      {30, 50, true, 0, 0, false},   // skipped
      {198, 150, false, 2, 1, true}, // plot left - 2 lies on no column ...
      {197, 150, false, 2, 1, true}, // ... plot left - 3 on column 1
      {175, 150, false, 2, 2, true},
      {176, 150, false, 0, 0, false}, // between two columns
      {153, 150, false, 2, 3, true},
  };
  // plot left - 2 itself: nothing.
  PickYAxis(198, 150, false, places, margin);
  EXPECT_EQ(ScalePick.area, 0);
  EXPECT_FALSE(ScalePick.found);
  for (const Case& c : cases) {
    if (c.x == 198) continue;
    PickYAxis(c.x, c.y, c.skip, places, margin);
    // The x is stored even when nothing is picked. ScalePick is global and hits and misses
    // alternate in the table, so a result left over from the previous call would show up here.
    EXPECT_EQ(ScalePick.x, c.x);
    EXPECT_EQ(ScalePick.area, c.area) << c.x << "," << c.y;
    EXPECT_EQ(ScalePick.axis, c.axis) << c.x << "," << c.y;
    EXPECT_EQ(ScalePick.found, c.found) << c.x << "," << c.y;
  }
  YScaleShown = 0;
  PickYAxis(30, 50, false, places, margin);
  // The same point picked area 1 while the scales were shown; with them hidden, no area is picked.
  EXPECT_EQ(ScalePick.area, 0);
}

TEST(CurveList, CompareByColumn) {
  // Column 0 compares captions and column n the sub-item n - 1. As text "10" would sort before
  // "9", so the expected 1 for column 1 proves a comparison by number.
  const CurveListItem a{"b", {"10", "x"}}, b{"a", {"9", "X"}}, shortItem{"c", {}};
  struct Case {
    const CurveListItem *x, *y;
    int column;
    bool ascending;
    int want;
  } cases[] = {
      {&a, &b, 0, true, 1},    // captions
      {&a, &b, 0, false, -1},
      {&a, &b, 1, true, 1},    // numbers: 10 after 9
      {&a, &b, 2, true, 1},    // case-sensitive text: "x" after "X"
      {&a, &a, 2, true, 0},
      {&a, &shortItem, 2, true, 1},  // a missing sub-item is empty
  };
  for (const Case& c : cases)
    EXPECT_EQ(CompareCurveListItems(*c.x, *c.y, c.column, c.ascending), c.want) << c.column;
}

}  // namespace
}  // namespace zym
