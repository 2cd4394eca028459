// The lookups of the cursors and the readout: the area under a point, the
// value a pixel row stands for, and the value and text of a curve at a plot x.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/trend/cursor_values.h"
#include "client/trend/draw_geometry.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

class CursorValues : public testing::TrendWorkspace {
 protected:
  // Two areas of height 100, one above the other; plot x 50..149.
  static void TwoAreas() REQUIRES(WorkspaceMutex) {
    TPanelLayout& L = PanelLayout;
    L.PanelMargin = 1;
    L.PanelWidth = 400;
    L.PanelHeight = 400;
    L.PlotWidth = 100;
    PlotWidth = 100;
    for (int a = 1; a <= 2; ++a) {
      GraphAreas[a].Height = 100;
      L.AreaPlotX[a] = 50;
      L.AreaY[a] = 1 + (a - 1) * 113;
      L.AreaBottom[a] = L.AreaY[a] + 100;
    }
    AreasInUse = 2;
  }
};

TEST_F(CursorValues, AreaUnderPointIncludesTheTimeRowBelowThePlot) {
  MutexLock lock(WorkspaceMutex);
  TwoAreas();
  struct Case {
    int x, y, want;
  };
  const Case cases[] = {
      {60, 1, 0},     // the top edge of area 1 belongs to nothing
      {60, 2, 1},
      {60, 101, 1},   // the bottom row of the plot
      {60, 114, 1},   // the last row of its time row
      {60, 115, 2},
      {49, 50, 0},    // left of the plot
      {150, 50, 0},   // right of it
      {149, 214, 2},
      {149, 230, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(AreaUnderPoint(c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST_F(CursorValues, ValueAtTheRowOfADrawnSampleGivesTheSampleBack) {
  MutexLock lock(WorkspaceMutex);
  TwoAreas();
  TAreaCurve& k = Put(2, 1, 3, {0});
  k.Shift = 1200;
  TDisplaySignal& d = DisplaySignals[3];
  d.ShownMax = 50;
  d.ShownMin = -30;
  AreaYFactor[2] = 0.9f;
  const YMapping m = MakeYMapping(d.ShownMax, d.ShownMin, AreaYFactor[2], 100, k.Shift);
  const double pixel = 80.0 / (100 * 0.9);  // the value of one row
  for (float v : {-30.0f, -12.5f, 0.0f, 7.25f, 49.0f}) {
    const int y = PanelLayout.AreaY[2] + m.Y(v);
    EXPECT_NEAR(ValueAtPixelRow(2, 1, y), v, pixel) << v;
  }
  // Spectrum kinds read the spectrum range.
  d.SpecMax = 1000;
  d.SpecMin = 0;
  GraphAreas[2].FFTAmplitude = 1;
  k.Shift = 0;
  EXPECT_NEAR(ValueAtPixelRow(2, 1, PanelLayout.AreaBottom[2] - 50), 500, 1e-9);
}

// On an even clock a cursor reads the latest sample at or before the time
// its X cell shows.
TEST_F(CursorValues, EquidistantLookupTakesTheLatestSampleAtTheCursorsTime) {
  MutexLock lock(WorkspaceMutex);
  TwoAreas();
  std::vector<float> s(200);
  for (int i = 0; i < 200; ++i) s[i] = static_cast<float>(i * 10);
  Put(1, 1, 2, s, 2.0);  // 2 ms a sample
  // Sample i at 2 i - 40 ms; the area's window starts at sample 20 (0 ms)
  // and shows 99 pixel steps of 2 ms: plot x stands for 2 (x - 1) ms, the
  // time of sample x + 19.
  DisplaySignals[2].StartTime = -40 / kMsPerDay;
  GraphAreas[1].OwnStart = 0;
  GraphAreas[1].OwnEnd = 198 / kMsPerDay;
  struct Case {
    int x;
    float want;
    int32_t index;
  };
  const Case cases[] = {{0, 190, 19}, {1, 200, 20}, {50, 690, 69}, {99, 1180, 118}, {100, 1190, 119}};
  for (const Case& c : cases) {
    EXPECT_EQ(CurveValueAtCursor(1, 1, c.x, 1), c.want) << c.x;
    EXPECT_EQ(AreaCurves[1][1].CursorIndex[1], c.index) << c.x;
  }
  // The derived kinds read Derived, and a Derived shorter than the samples gives 0.
  GraphAreas[1].PT1 = 1;
  Derived[2].assign(60, 5.0f);
  EXPECT_EQ(CurveValueAtCursor(1, 1, 10, 0), 5.0f);
  EXPECT_EQ(CurveValueAtCursor(1, 1, 90, 0), 0.0f);
}

TEST_F(CursorValues, EmptyTablesAndTheOnlineRefreshGiveZero) {
  MutexLock lock(WorkspaceMutex);
  TwoAreas();
  Put(1, 1, 2, {}, 1.0);
  Put(1, 2, 3, {4, 5, 6}, 1.0);
  // 1 ms a pixel from day 0.
  GraphAreas[1].OwnStart = 0;
  GraphAreas[1].OwnEnd = 99 / kMsPerDay;
  for (int x : {0, 1, 50, 99}) EXPECT_EQ(CurveValueAtCursor(1, 1, x, 1), 0.0f) << x;
  EXPECT_EQ(CurveValueAtCursor(1, 2, 2, 1), 5.0f);  // 1 ms: sample 1
  MonitoringOn = 1;
  OnlineRefreshBusy = true;
  EXPECT_EQ(CurveValueAtCursor(1, 2, 2, 1), 0.0f);
  OnlineRefreshBusy = false;
  MonitoringOn = 0;
  // A count larger than the array is held to the array: past its end the
  // reading stays on its last sample.
  DisplaySignals[3].Count = 1000;
  EXPECT_EQ(CurveValueAtCursor(1, 2, 500, 1), 6.0f);
  EXPECT_EQ(AreaCurves[1][2].CursorIndex[1], 2);
  // Nothing found leaves no index: the empty curve's.
  EXPECT_EQ(CurveValueAtCursor(1, 1, 50, 1), 0.0f);
  EXPECT_EQ(AreaCurves[1][1].CursorIndex[1], -1);
  EXPECT_EQ(CurveValueAtCursor(0, 1, 1, 1), 0.0f);
  EXPECT_EQ(CurveValueAtCursor(1, 117, 1, 1), 0.0f);
}

TEST_F(CursorValues, StampedLookupFindsTheEnclosingStamps) {
  MutexLock lock(WorkspaceMutex);
  TwoAreas();
  TimeStampedMode = true;
  const TDateTime t0 = EncodeTDateTime(2026, 1, 2, 3, 4, 5, 0);
  std::vector<float> s = {1, 2, 3, 4, 5};
  Put(1, 1, 2, s, 1.0);
  Stamps[2] = {t0, t0 + 10 / kMsPerDay, t0 + 20 / kMsPerDay, t0 + 30 / kMsPerDay, t0 + 40 / kMsPerDay};
  ViewStart = t0;
  ViewEnd = t0 + 99 / kMsPerDay;
  GraphAreas[1].OwnStart = ViewStart;
  GraphAreas[1].OwnEnd = ViewEnd;
  // x - 1 ms from the start.
  EXPECT_EQ(CurveValueAtCursor(1, 1, 1, 0), 1.0f);
  EXPECT_EQ(CurveValueAtCursor(1, 1, 26, 0), 3.0f);
  EXPECT_EQ(AreaCurves[1][1].CursorIndex[0], 2);
  // Past the last stamp: the last sample.
  EXPECT_EQ(CurveValueAtCursor(1, 1, 80, 0), 5.0f);
  EXPECT_EQ(AreaCurves[1][1].CursorIndex[0], 4);
  // Before the first stamp: no sample, and no index.
  GraphAreas[1].OwnStart = t0 - 10 / kMsPerDay;
  EXPECT_EQ(CurveValueAtCursor(1, 1, 1, 0), 0.0f);
  EXPECT_EQ(AreaCurves[1][1].CursorIndex[0], -1);
}

TEST_F(CursorValues, XYLookupGoesThroughTheFirstCurvesCrossing) {
  MutexLock lock(WorkspaceMutex);
  TwoAreas();
  GraphAreas[1].XY = 1;
  Put(1, 1, 2, {0, 10, 20, 30}, 1.0);
  Put(1, 2, 3, {5, 6, 7, 8}, 1.0);
  DisplaySignals[2].ShownMin = 0;
  DisplaySignals[2].ShownMax = 99;
  EXPECT_NEAR(CurveValueAtCursor(1, 1, 26, 1), 25.0, 1e-5);  // slot 1 is X itself
  EXPECT_EQ(CurveValueAtCursor(1, 2, 26, 1), 7.0f);           // X = 25 between samples 2 and 3
  EXPECT_EQ(AreaCurves[1][2].CursorIndex[1], 2);
  EXPECT_EQ(CurveValueAtCursor(1, 2, 100, 1), 0.0f);          // X = 99: no crossing
}

TEST_F(CursorValues, TextLookupNeedsThreeTexts) {
  MutexLock lock(WorkspaceMutex);
  TwoAreas();
  Put(1, 1, 2, {0, 0}, 1.0, kClassText);
  Texts.resize(3);
  Texts[2].resize(2);
  Texts[2][0] = "a";
  Texts[2][1] = "b";
  GraphAreas[1].OwnStart = 0;
  GraphAreas[1].OwnEnd = 99 / kMsPerDay;
  EXPECT_EQ(CurveTextAtCursor(1, 1, 1, 0), "");
  Samples[2].resize(3);
  DisplaySignals[2].Count = 3;
  DisplaySignals[2].LastVisible = 2;
  Texts[2].resize(3);
  Texts[2][2] = "c";
  // 1 ms a text from day 0: plot x stands for x - 1 ms.
  EXPECT_EQ(CurveTextAtCursor(1, 1, 1, 1), "a");
  EXPECT_EQ(CurveTextAtCursor(1, 1, 2, 2), "b");
  EXPECT_EQ(AreaCurves[1][1].CursorIndex[2], 1);
  // Before the first text: none, and no index.
  EXPECT_EQ(CurveTextAtCursor(1, 1, 1, 0), "");
  EXPECT_EQ(AreaCurves[1][1].CursorIndex[1], -1);
}

TEST_F(CursorValues, MouseTimeRunsOverTheView) {
  MutexLock lock(WorkspaceMutex);
  TwoAreas();
  ViewStart = 100;
  ViewEnd = 199;
  EXPECT_DOUBLE_EQ(MouseTimeAt(1), 100);
  EXPECT_DOUBLE_EQ(MouseTimeAt(100), 199);
  PlotWidth = 1;  // corrected to 2
  EXPECT_DOUBLE_EQ(MouseTimeAt(2), 199);
}

}  // namespace
}  // namespace zym
