#include "client/trend/layout.h"

#include <gtest/gtest.h>

namespace zym {
namespace {

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    layout_ = TPanelLayout{};
    layout_.PanelMargin = 1;
  }
  // Areas 1..n, each with one curve on axis 1.
  void UseAreas(int n) {
    for (int a = 1; a <= n; ++a) {
      AreaCurves[a][1].Port = 0;
      AreaCurves[a][1].Channel = 1;
      AreaCurves[a][1].AxisNo = 1;
      AreaCurveCount[a] = 1;
    }
    in_.AreasInUse = n;
  }
  int Layout() { return LayoutAreas(in_, GraphAreas, AreaCurves, AreaCurveCount, layout_); }

  TPanelLayout layout_;
  LayoutInput in_{.FrameWidth = 500, .FrameHeight = 400, .ScrollBarWidth = 17};
};

TEST_F(LayoutTest, ThreeAreasShareTheFrameHeight) {
  UseAreas(3);
  EXPECT_EQ(Layout(), 1);
  for (int a = 1; a <= 3; ++a) EXPECT_EQ(GraphAreas[a].Height, 119) << a;
  EXPECT_EQ(layout_.PanelHeight, 398);
  EXPECT_EQ(layout_.PanelWidth, 500);
  EXPECT_EQ(layout_.AreaY[1], 1);
  EXPECT_EQ(layout_.AreaY[2], 133);
  EXPECT_EQ(layout_.AreaY[3], 265);
  EXPECT_EQ(layout_.AreaBottom[3], 265 + 119);
  EXPECT_EQ(layout_.ScaleMargin, 60);
  EXPECT_EQ(layout_.PlotWidth, 498 - 16 - 60);
  EXPECT_EQ(layout_.AreaBitmapWidth, 498);
  EXPECT_EQ(layout_.AreaPlotX[2], 16 + 60 + 1);
  EXPECT_EQ(layout_.AreaRect[2], (TAreaRect{77, 133, 77 + 422, 133 + 119}));
}

TEST_F(LayoutTest, LowFrameMakesThePanelTallerAndNarrower) {
  UseAreas(3);
  in_.FrameHeight = 150;
  Layout();
  EXPECT_EQ(GraphAreas[1].Height, 60);
  EXPECT_EQ(layout_.PanelHeight, 3 * 60 + 39 + 2);
  EXPECT_EQ(layout_.PanelWidth, 500 - 17);
}

TEST_F(LayoutTest, FixedAreasKeepTheirHeight) {
  UseAreas(3);
  GraphAreas[2].Height = 100;
  GraphAreas[2].FixedHeight = 1;
  Layout();
  EXPECT_EQ(GraphAreas[2].Height, 100);
  // (400 - 2 - 100 - 13) div 2 - 13
  EXPECT_EQ(GraphAreas[1].Height, 129);
  EXPECT_EQ(layout_.PanelHeight, 2 * 129 + 100 + 39 + 2);
}

TEST_F(LayoutTest, AllFixedTallerThanTheFrameLeavesRoomForTheScrollBar) {
  UseAreas(3);
  for (int a = 1; a <= 3; ++a) {
    GraphAreas[a].Height = 1000;
    GraphAreas[a].FixedHeight = 1;
  }
  Layout();
  EXPECT_EQ(layout_.PanelHeight, 3000 + 39 + 2);
  EXPECT_EQ(layout_.PanelWidth, 483);
}

TEST_F(LayoutTest, LowAreaIsRaisedAndLosesFixedHeight) {
  UseAreas(2);
  GraphAreas[1].Height = 50;
  GraphAreas[1].FixedHeight = 1;
  GraphAreas[2].Height = 300;
  GraphAreas[2].FixedHeight = 1;
  Layout();
  EXPECT_EQ(GraphAreas[1].FixedHeight, 0);
  // No longer fixed, it takes what area 2 leaves: (400 - 2 - 300 - 13) - 13.
  EXPECT_EQ(GraphAreas[1].Height, 72);
  EXPECT_EQ(layout_.ScaleMargin, 60);

  SetUp();
  UseAreas(1);
  GraphAreas[1].Height = 50;
  GraphAreas[1].FixedHeight = 1;
  in_.FrameHeight = 40;
  Layout();
  EXPECT_EQ(GraphAreas[1].Height, 60);
  EXPECT_EQ(GraphAreas[1].FixedHeight, 0);
  EXPECT_EQ(layout_.PanelWidth, 483);
}

TEST_F(LayoutTest, ScaleStripFollowsTheAxes) {
  struct Case {
    const char* what;
    std::vector<int16_t> axes;  // AxisNo of slots 1.. of area 1
    bool shown;
    int strip;
  };
  const Case cases[] = {
      {"one axis", {1, 1}, true, 60},
      {"four axes", {1, 2, 3, 4}, true, 88},
      {"hidden", {1, 2, 3, 4}, false, 0},
      {"two axes", {1, 2}, true, 44},
      {"an axis counted again when not neighbours", {1, 2, 1}, true, 66},
  };
  for (const Case& c : cases) {
    SetUp();
    for (size_t i = 0; i < c.axes.size(); ++i) AreaCurves[1][i + 1].AxisNo = c.axes[i];
    AreaCurveCount[1] = static_cast<int>(c.axes.size());
    in_.AreasInUse = 1;
    in_.YScaleShown = c.shown;
    Layout();
    EXPECT_EQ(layout_.ScaleMargin, c.strip) << c.what;
  }
}

TEST_F(LayoutTest, BarGraphWidensEveryAreaPicture) {
  UseAreas(1);
  AreaCurveCount[1] = 5;
  in_.BarGraphOn = true;
  Layout();
  EXPECT_EQ(layout_.MaxCurvesInArea, 5);
  EXPECT_EQ(layout_.BarGraphWidth, 30);
  EXPECT_EQ(layout_.PlotWidth, 498 - 16 - 60 - 30);
}

TEST_F(LayoutTest, NarrowFrameKeepsTwoPixelPlot) {
  UseAreas(1);
  in_.FrameWidth = 40;
  Layout();
  EXPECT_EQ(layout_.PlotWidth, 2);
  EXPECT_EQ(layout_.AreaBitmapWidth, 38);  // taken before the plot is widened
}

TEST_F(LayoutTest, ColumnsOutsideTheRangeAreForcedIn) {
  UseAreas(3);
  in_.ColumnCount = 3;
  GraphAreas[1].Column = 2;
  GraphAreas[2].Column = 0;
  GraphAreas[3].Column = 7;
  EXPECT_EQ(Layout(), 3);
  EXPECT_EQ(GraphAreas[2].Column, 1);
  EXPECT_EQ(GraphAreas[3].Column, 4);
  EXPECT_EQ(layout_.AreaX[3], layout_.ColumnX[4]);
  EXPECT_EQ(layout_.AreaPlotX[2], layout_.ColumnPlotX[1]);
}

TEST_F(LayoutTest, FirstAreaWithoutColumnFallsBackToOneColumn) {
  UseAreas(2);
  in_.ColumnCount = 2;
  EXPECT_EQ(Layout(), 1);
}

TEST_F(LayoutTest, TwoColumnsStackTheirOwnAreas) {
  UseAreas(4);
  in_.ColumnCount = 2;
  const uint8_t columns[] = {0, 1, 1, 2, 2};
  for (int a = 1; a <= 4; ++a) GraphAreas[a].Column = columns[a];
  Layout();
  // (400 - 2) div 2 - 13 = 186; the need is 400, the frame is not exceeded.
  EXPECT_EQ(layout_.PanelHeight, 400);
  EXPECT_EQ(layout_.PanelWidth, 500);
  EXPECT_EQ(GraphAreas[3].Height, 186);
  EXPECT_EQ(layout_.AreaY[2], 1 + 186 + 13);
  EXPECT_EQ(layout_.AreaY[3], 1);
  EXPECT_EQ(layout_.PlotWidth, (498 - 76 * 2) / 2);
  EXPECT_EQ(layout_.ColumnPlotX[2], 76 * 2 + 1 + layout_.PlotWidth);
  EXPECT_EQ(layout_.AreaX[4], 76 + layout_.PlotWidth + 1);
}

TEST_F(LayoutTest, ColumnAtX) {
  UseAreas(2);
  in_.ColumnCount = 2;
  GraphAreas[1].Column = 1;
  GraphAreas[2].Column = 2;
  Layout();
  const int p1 = layout_.ColumnPlotX[1], p2 = layout_.ColumnPlotX[2];
  const struct {
    int x, columns, expected;
  } cases[] = {{p1 + 5, 1, 0}, {p1, 2, 0}, {p1 + 1, 2, 1}, {p2, 2, 1}, {p2 + 1, 2, 2}, {0, 2, 0}};
  for (const auto& c : cases) EXPECT_EQ(ColumnAtX(c.x, c.columns, layout_), c.expected) << c.x;
}

TEST_F(LayoutTest, ShowsTimeRow) {
  UseAreas(3);
  Layout();
  EXPECT_FALSE(ShowsTimeRow(1, 3, GraphAreas));
  EXPECT_FALSE(ShowsTimeRow(2, 3, GraphAreas));
  EXPECT_TRUE(ShowsTimeRow(3, 3, GraphAreas));
  EXPECT_FALSE(ShowsTimeRow(4, 3, GraphAreas));
  EXPECT_FALSE(ShowsTimeRow(0, 3, GraphAreas));

  struct Kind {
    const char* what;
    Bool8 TGraphArea::*flag;
    bool lowest;  // shows the row as the lowest area
    bool own;     // copies it wherever it stands
  };
  const Kind kinds[] = {
      {"FFT amplitude", &TGraphArea::FFTAmplitude, false, true},
      {"X-Y", &TGraphArea::XY, false, true},
      {"time align", &TGraphArea::TimeAlign, false, true},
      {"PT1", &TGraphArea::PT1, true, false},
      {"band stop", &TGraphArea::BandStop, true, false},
      {"width adjust", &TGraphArea::WidthAdjust, true, false},
      {"energy", &TGraphArea::Energy, true, false},
      {"derivative", &TGraphArea::Derivative, true, false},
  };
  for (const Kind& k : kinds) {
    GraphAreas[3] = TGraphArea{};
    GraphAreas[1] = TGraphArea{};
    GraphAreas[3].*k.flag = 1;
    GraphAreas[1].*k.flag = 1;
    EXPECT_EQ(ShowsTimeRow(3, 3, GraphAreas), k.lowest) << k.what;
    EXPECT_EQ(CopiesTimeRow(3, 3, GraphAreas), k.lowest || k.own) << k.what;
    EXPECT_EQ(CopiesTimeRow(1, 3, GraphAreas), k.own) << k.what;
  }
}

TEST_F(LayoutTest, LowestAreaOfEachColumnShowsTheTimeRow) {
  UseAreas(4);
  in_.ColumnCount = 2;
  const uint8_t columns[] = {0, 1, 2, 1, 2};
  for (int a = 1; a <= 4; ++a) GraphAreas[a].Column = columns[a];
  Layout();
  EXPECT_FALSE(ShowsTimeRow(1, 4, GraphAreas));
  EXPECT_FALSE(ShowsTimeRow(2, 4, GraphAreas));
  EXPECT_TRUE(ShowsTimeRow(3, 4, GraphAreas));
  EXPECT_TRUE(ShowsTimeRow(4, 4, GraphAreas));
}

TEST_F(LayoutTest, CountAreasPerColumnCountsUsedAreasOnly) {
  const uint8_t columns[] = {0, 1, 2, 2, 4, 3};
  for (int a = 1; a <= 5; ++a) GraphAreas[a].Column = columns[a];
  CountAreasPerColumn(GraphAreas, 4, layout_);
  EXPECT_EQ(layout_.AreasInColumn[1], 1);
  EXPECT_EQ(layout_.AreasInColumn[2], 2);
  EXPECT_EQ(layout_.AreasInColumn[3], 0);
  EXPECT_EQ(layout_.AreasInColumn[4], 1);
}

TEST_F(LayoutTest, WorkspaceLayoutSetsPlotWidthAndColumnCount) {
  MutexLock lock(WorkspaceMutex);
  UseAreas(3);
  AreasInUse = 3;
  ColumnCount = 2;  // area 1 has no column
  PanelLayout = TPanelLayout{};
  PanelLayout.PanelMargin = 1;
  LayoutPanelAreas(500, 400, 17);
  EXPECT_EQ(ColumnCount, 1);
  EXPECT_EQ(PlotWidth, PanelLayout.PlotWidth);
  EXPECT_EQ(PanelLayout.AreaY[3], 265);
}

}  // namespace
}  // namespace zym
