/*
 * Checks where trend areas, scales, plots and time rows are placed in a panel, and what happens to
 * the cursors when the frame changes size. Most tests fill the global area and curve tables,
 * adjust a LayoutInput and run LayoutAreas, which writes heights and columns back into GraphAreas
 * and the remaining geometry into layout_. The tests built on LayoutPanelAreas set the workspace
 * globals first and read PanelLayout, holding WorkspaceMutex throughout. The CursorOnPlot test
 * builds its layouts by hand and needs no workspace.
 */
#include "client/trend/layout.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"

#include <gtest/gtest.h>

namespace zym {
namespace {

class LayoutTest : public ::testing::Test {
 protected:
  // Some tests call this again in their body for a fresh workspace. It resets the tables and
  // layout_ but not in_, so a frame size or flag set earlier in the test stays in force.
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
    // This sets the count in the input struct, not the global AreasInUse. Tests that go through
    // LayoutPanelAreas must set the global as well.
    in_.AreasInUse = n;
  }
  int Layout() { return LayoutAreas(in_, GraphAreas, AreaCurves, AreaCurveCount, layout_); }

  TPanelLayout layout_;
  LayoutInput in_{.FrameWidth = 500, .FrameHeight = 400, .ScrollBarWidth = 17};
};

TEST_F(LayoutTest, ThreeAreasShareTheFrameHeight) {
  UseAreas(3);
  EXPECT_EQ(Layout(), 1);
  // The margins leave 400 - 2 = 398 rows. Split in three that is 132 each, and 13 rows below each
  // area are kept free, so 119 remain. The next area starts 119 + 13 = 132 rows further down, at
  // 133 and then 265.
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
  // The rectangle holds left, top, right and bottom. Its left edge is margin 1 + button strip 16 +
  // scale strip 60 = 77, and its width is the plot width, 422.
  EXPECT_EQ(layout_.AreaRect[2], (TAreaRect{77, 133, 77 + 422, 133 + 119}));
}

TEST_F(LayoutTest, LowFrameMakesThePanelTallerAndNarrower) {
  UseAreas(3);
  in_.FrameHeight = 150;
  Layout();
  // An even share would be 148 div 3 - 13 = 36, below the minimum of 60. Raised to 60, the areas
  // need 221 rows in a frame of 150, so the panel gives up 17 columns for the scroll bar.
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
  // A height of 50 is below the minimum of 60, and that costs the area its fixed flag. It then
  // shares the free rows like an ordinary area instead of simply being set to 60.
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
  // With the fixed flag gone, the share would be 40 - 2 - 13 = 25, so the minimum applies again.
  // The need of 60 + 13 + 2 = 75 exceeds the frame of 40, which brings in the scroll bar.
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
  // A single axis gets a strip of 60, while several get 22 each: 44, 66 and 88 for two, three and
  // four. Neighbouring slots with the same number count as one axis, so {1, 1} is one and {1, 2,
  // 1} is three.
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
  // The strips need 16 + 60 = 76 of the 38 columns inside the margins, which would make the plot
  // width negative, so it is held at 2.
  EXPECT_EQ(layout_.PlotWidth, 2);
  EXPECT_EQ(layout_.AreaBitmapWidth, 38);  // taken before the plot is widened
}

TEST_F(LayoutTest, ColumnsOutsideTheRangeAreForcedIn) {
  UseAreas(3);
  in_.ColumnCount = 3;
  GraphAreas[1].Column = 2;
  GraphAreas[2].Column = 0;
  GraphAreas[3].Column = 7;
  // Column numbers are forced into 1 to 4 whatever the column count is: 0 becomes 1, and 7 becomes
  // 4 although three columns are in use. ColumnX must therefore have a usable entry for column 4
  // here too.
  EXPECT_EQ(Layout(), 3);
  EXPECT_EQ(GraphAreas[2].Column, 1);
  EXPECT_EQ(GraphAreas[3].Column, 4);
  EXPECT_EQ(layout_.AreaX[3], layout_.ColumnX[4]);
  EXPECT_EQ(layout_.AreaPlotX[2], layout_.ColumnPlotX[1]);
}

TEST_F(LayoutTest, FirstAreaWithoutColumnFallsBackToOneColumn) {
  UseAreas(2);
  in_.ColumnCount = 2;
  // After the reset area 1 has column 0, and that alone cancels the two requested columns. Callers
  // must use the returned count, not the one they passed in.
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
  // Each column has its own 76 columns of button and scale strip. The plots share the remaining
  // 498 - 152 = 346, so each is 173 wide and the second starts at 152 + 1 + 173 = 326.
  EXPECT_EQ(layout_.ColumnPlotX[2], 76 * 2 + 1 + layout_.PlotWidth);
  EXPECT_EQ(layout_.AreaX[4], 76 + layout_.PlotWidth + 1);
}

TEST_F(LayoutTest, ColumnAtX) {
  UseAreas(2);
  in_.ColumnCount = 2;
  GraphAreas[1].Column = 1;
  GraphAreas[2].Column = 2;
  Layout();
  // A column begins one pixel right of its plot's left edge, so p2 itself still belongs to column
  // 1. Left of the first plot the answer is 0, and so it is when only one column is in use.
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
  // The first three kinds never show the shared row, not even as the lowest area, but have a row
  // of their own to copy at any position. The others behave like a plain trend: they show and copy
  // the row only as the lowest area.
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
  // Only the first four areas are passed as used, so area 5, which stands in column 3, must leave
  // that column's count at 0.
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
  // The fallback to one column is written back to the global, so code that reads ColumnCount after
  // the layout sees what was really laid out.
  EXPECT_EQ(ColumnCount, 1);
  EXPECT_EQ(PlotWidth, PanelLayout.PlotWidth);
  EXPECT_EQ(PanelLayout.AreaY[3], 265);
}

// The frame sized narrower and back, wider and back, or laid out in two
// columns and back: the x cursors keep their place on the plot as a share
// of its width (their time), the y cursors their height in their area (their
// value), and the way back puts every cursor on its own pixel again. A
// cursor moved between the layouts keeps its new place.
TEST_F(LayoutTest, CursorsKeepTheirPlacesWhenTheFrameIsSized) {
  MutexLock lock(WorkspaceMutex);
  UseAreas(2);
  AreasInUse = 2;
  ColumnCount = 1;
  PanelLayout = TPanelLayout{};
  PanelLayout.PanelMargin = 1;
  LayoutPanelAreas(1217, 640, 17);
  // A copy, because each later call to LayoutPanelAreas overwrites PanelLayout.
  const TPanelLayout wide = PanelLayout;
  const int left = wide.PanelMargin + wide.ButtonStripWidth + wide.ScaleMargin;  // plot x 0
  CursorX1 = left + 149;
  CursorX2 = left + 449;
  Y1CursorX = Y2CursorX = left;
  Y1CursorY = wide.AreaBottom[2] - 37;
  Y2CursorY = wide.AreaBottom[1] - 200;
  const int x1 = CursorX1, x2 = CursorX2, y1 = Y1CursorY, y2 = Y2CursorY;
  // Plot x runs from 1 to PlotWidth, which makes PlotWidth - 1 steps. A cursor 149 pixels right of
  // plot x 0 is therefore 148 steps along.
  const double share1 = 148.0 / (wide.PlotWidth - 1), share2 = 448.0 / (wide.PlotWidth - 1);
  const double height1 = 37.0 / GraphAreas[2].Height, height2 = 200.0 / GraphAreas[1].Height;
  struct Case {
    const char* what;
    int width, height;
  } cases[] = {{"narrower", 700, 640}, {"wider", 3001, 640}, {"lower", 1217, 333}, {"narrow and low", 401, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    LayoutPanelAreas(c.width, c.height, 17);
    const TPanelLayout& L = PanelLayout;
    const int plotLeft = L.PanelMargin + L.ButtonStripWidth + L.ScaleMargin;
    // Within half a pixel of the share they stood at.
    EXPECT_NEAR(PlotX(CursorX1, L) - 1, share1 * (L.PlotWidth - 1), 0.5);
    EXPECT_NEAR(PlotX(CursorX2, L) - 1, share2 * (L.PlotWidth - 1), 0.5);
    EXPECT_EQ(Y1CursorX, plotLeft);
    EXPECT_NEAR(L.AreaBottom[2] - Y1CursorY, height1 * GraphAreas[2].Height, 0.5);
    EXPECT_NEAR(L.AreaBottom[1] - Y2CursorY, height2 * GraphAreas[1].Height, 0.5);
    LayoutPanelAreas(1217, 640, 17);
    // Exact equality is a strong demand: on a narrower plot several wide pixels fall on one, so
    // the rounded cursor position alone could not restore the old one. The layout has to remember
    // the unrounded place across the two calls.
    EXPECT_EQ(CursorX1, x1);
    EXPECT_EQ(CursorX2, x2);
    EXPECT_EQ(Y1CursorY, y1);
    EXPECT_EQ(Y2CursorY, y2);
  }
  // Two columns, area 2 in the second: the cursors stay in column 1 at
  // their shares; one column again gives their pixels back.
  GraphAreas[1].Column = 1;
  GraphAreas[2].Column = 2;
  ColumnCount = 2;
  LayoutPanelAreas(1217, 640, 17);
  EXPECT_EQ(ColumnCount, 2);
  EXPECT_NEAR(PlotX(CursorX1, PanelLayout) - 1, share1 * (PanelLayout.PlotWidth - 1), 0.5);
  EXPECT_LT(CursorX2, PanelLayout.ColumnPlotX[2]) << "still in the first column";
  GraphAreas[2].Column = 1;
  ColumnCount = 1;
  LayoutPanelAreas(1217, 640, 17);
  EXPECT_EQ(CursorX1, x1);
  EXPECT_EQ(CursorX2, x2);
  // A cursor moved on the narrow layout keeps the place it was moved to.
  LayoutPanelAreas(700, 640, 17);
  const int narrowLeft = PanelLayout.PanelMargin + PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin;
  const int narrowWidth = PanelLayout.PlotWidth;
  CursorX1 = narrowLeft + 1 + (narrowWidth - 1) / 2;  // the plot's middle
  LayoutPanelAreas(1217, 640, 17);
  // The expected share repeats the integer division used to place the cursor, so an odd number of
  // steps causes no false difference.
  EXPECT_NEAR(PlotX(CursorX1, PanelLayout) - 1, (wide.PlotWidth - 1) * (((narrowWidth - 1) / 2) / (narrowWidth - 1.0)),
              0.5);
  // Moving one cursor must not drop the remembered place of the other, so the second still returns
  // to its exact pixel.
  EXPECT_EQ(CursorX2, x2);
}

// A cursor released anywhere lies on a plot: on the plot of the column it
// lies in (the nearest when beside them all), from plot x 1 to PlotWidth,
// and its plot x names that place in no other column.
TEST(CursorOnPlot, ACursorPastAnEdgeLiesOnThatEdge) {
  TPanelLayout one;
  one.PanelMargin = 1;
  one.ButtonStripWidth = 20;
  one.ScaleMargin = 60;
  one.BarGraphWidth = 0;
  one.PlotWidth = 1000;
  one.AreaBitmapWidth = 1080;  // the plot from x 81: plot x 1 at 82, 1000 at 1081
  TPanelLayout two = one;
  two.PlotWidth = 460;
  // The second column starts one picture width, 540, further right: 81 + 540 = 621. So x 800 is
  // plot x 179. At x 560 the cursor is nearer to column 1's right edge, 541, but lies in column
  // 2's button strip and so goes to 622.
  two.AreaBitmapWidth = 540;  // column 1's plot from 81 (to 541), column 2's from 621 (to 1081)
  struct Case {
    const char* what;
    const TPanelLayout* layout;
    int columns, x, want, plotX;
  } cases[] = {
      {"inside", &one, 1, 500, 500, 419},
      {"on the right edge", &one, 1, 1081, 1081, 1000},
      {"one past the right edge", &one, 1, 1082, 1081, 1000},
      {"6 px past the window", &one, 1, 1088, 1081, 1000},
      {"far right", &one, 1, 100000, 1081, 1000},
      {"on the scale", &one, 1, 50, 82, 1},
      {"left of the panel", &one, 1, -7, 82, 1},
      {"column 2 inside", &two, 2, 800, 800, 179},
      {"column 1's bar end", &two, 2, 539, 539, 458},
      {"column 2's button strip", &two, 2, 560, 622, 1},
      {"past column 2", &two, 2, 5000, 1081, 460},
      {"two columns laid out as one", &two, 1, 800, 541, 460},
  };
  for (const Case& c : cases) {
    const int x = CursorOnPlot(c.x, *c.layout, c.columns);
    EXPECT_EQ(x, c.want) << c.what;
    EXPECT_EQ(PlotX(x, *c.layout), c.plotX) << c.what;
  }
}

}  // namespace
}  // namespace zym
