/*
 * Checks the commands that play, step, zoom and rescale the trend view, the layout toggles and the
 * mouse wheel. They all work on shared globals: DataStart and DataEnd bound the data, ViewStart
 * and ViewEnd the part shown, and TimeBase gives the milliseconds per pixel. A test sets these up,
 * issues commands by number under WorkspaceMutex, and compares the globals and the returned
 * effect, where an empty ViewEffect means the command was refused. Commands are refused while a
 * busy flag is set, so the fixture clears those flags first.
 */
#include "client/trend/view_commands.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/trend/refresh_pipeline.h"
#include "common/client/language_texts.h"
#include "trend_fixture.h"

namespace zym {
namespace {

// Milliseconds in a day, used to turn milliseconds into the day counts of the view limits.
constexpr double kDay = 86400000.0;

class ViewCommandsTest : public testing::TrendWorkspace {
 protected:
  void SetUp() override {
    // Runs before the lock is taken because it locks WorkspaceMutex itself.
    TrendWorkspace::SetUp();
    MutexLock lock(WorkspaceMutex);
    ResetViewCommandState();
    // -1 stands for stopped and 0 for playing, as the tests below show.
    PlaybackStopped.store(-1);
    CurvesBusy.store(0);
    DrawingBusy.store(false);
    PlotWidth = 1000;
  }
  void TearDown() override {
    PlaybackStopped.store(-1);
    CurvesBusy.store(0);
    {
      // The inner block ends the lock before the base TearDown, which takes it again.
      MutexLock lock(WorkspaceMutex);
      ResetViewCommandState();
    }
    TrendWorkspace::TearDown();
  }
  // Data of `spanMs`, shown from `viewStartMs` (after the data start) with `timeBase`.
  static void Data(double spanMs, double viewStartMs, double timeBase) REQUIRES(WorkspaceMutex) {
    DataStart = 45000.0;
    DataEnd = DataStart + spanMs / kDay;
    TimeBase = timeBase;
    MsPerPixelView = timeBase;
    ViewStart = DataStart + viewStartMs / kDay;
    // The end follows from the plot width alone and may lie past DataEnd: Data(1000, 0, 20) shows
    // 20 s although only 1 s of data exists.
    ViewEnd = ViewStart + PlotWidth * timeBase / kDay;
  }
  // Milliseconds after the data start. Near day 45000 a double resolves only about 0.0006 ms, so
  // the result is rounded to 0.001 ms.
  static double Ms(double days) { return std::round((days - 45000.0) * kDay * 1000.0) / 1000.0; }
};

TEST_F(ViewCommandsTest, PlaybackSpeedSteps) {
  MutexLock lock(WorkspaceMutex);
  Data(1e6, 0, 10);  // 10 s of 1000 px at 10 ms: no time-base rule
  // 94 commands take the step from 150 to 2500 ms; the remaining six show that it stays there.
  for (int i = 0; i < 100; ++i) PlaybackCommand(6, 1.0);
  EXPECT_EQ(PlaybackStepMs, 2500.0);  // 150 + 25 per command up to 100 x 25
  for (int i = 0; i < 200; ++i) PlaybackCommand(5, 1.0);
  EXPECT_EQ(PlaybackStepMs, 25.0);  // never below one increment
  EXPECT_EQ(PlaybackStopped.load(), 0);
  EXPECT_EQ(PlayBackwards, 0);
}

TEST_F(ViewCommandsTest, AccelerateReturnAtDataStartDoesNothing) {
  MutexLock lock(WorkspaceMutex);
  Data(1e6, 0, 10);
  // The view already starts at DataStart, so there is nothing to go back to; neither the step nor
  // the stopped state may change.
  const ViewEffect e = PlaybackCommand(2, 1.0);
  EXPECT_EQ(e, ViewEffect{});
  EXPECT_EQ(PlaybackStepMs, 150.0);
  EXPECT_EQ(PlaybackStopped.load(), -1);
  // Showing exactly the whole span, it may move back.
  ViewEnd = DataEnd;
  EXPECT_EQ(PlaybackCommand(2, 1.0).timer, TimerSwitch::kOn);
  EXPECT_EQ(PlayBackwards, 1);
  EXPECT_EQ(PlaybackStepMs, 175.0);
}

TEST_F(ViewCommandsTest, TimeBaseRuleWhenWholeSpanFits) {
  MutexLock lock(WorkspaceMutex);
  // 1000 ms of data over 1000 px need only 1 ms per pixel, less than the 20 in use, so the rule
  // applies and gives 5 * 2.0 = 10.
  Data(1000, 0, 20);  // 1 ms per pixel of data, shown at 20
  PlaybackCommand(5, 2.0);
  EXPECT_EQ(TimeBase, 10.0);  // 5 x base period
  // This span would need 1000 ms per pixel, so it does not fit at 20 and the time base is kept.
  Data(1e6, 0, 20);
  PlaybackCommand(5, 2.0);
  EXPECT_EQ(TimeBase, 20.0);
}

TEST_F(ViewCommandsTest, StepCommandsMoveByStepMs) {
  MutexLock lock(WorkspaceMutex);
  Data(1e6, 500000, 10);
  PlaybackStepMs = 400;
  // Command 8 steps back and 9 forward, by 400 ms each: 500000 to 499600, then twice forward to
  // 500400. Single steps do not start playback.
  PlaybackCommand(8, 1.0);
  EXPECT_DOUBLE_EQ(Ms(ViewStart), 499600);
  PlaybackCommand(9, 1.0);
  PlaybackCommand(9, 1.0);
  EXPECT_NEAR(Ms(ViewStart), 500400, 1e-3);
  EXPECT_EQ(PlaybackStopped.load(), -1);
  // Near the end the last step may leave the window's end one step past DataEnd.
  Data(1e6, 1e6 - 10000 - 100, 10);
  PlaybackCommand(9, 1.0);
  EXPECT_NEAR(Ms(ViewEnd), 1e6 + 300, 1e-3);
  // The window now ends past DataEnd, so a further step is refused.
  EXPECT_EQ(PlaybackCommand(9, 1.0), ViewEffect{});
}

TEST_F(ViewCommandsTest, StopLeavesPlaybackStopped) {
  MutexLock lock(WorkspaceMutex);
  Data(1e6, 0, 10);
  PlaybackCommand(5, 1.0);
  ASSERT_EQ(PlaybackStopped.load(), 0);
  CurvesBusy.store(1);  // stop needs no idle panel
  EXPECT_EQ(PlaybackCommand(4, 1.0).timer, TimerSwitch::kOff);
  EXPECT_EQ(PlaybackStopped.load(), -1);
}

TEST_F(ViewCommandsTest, BusyCommandsDoNothing) {
  MutexLock lock(WorkspaceMutex);
  Data(1e6, 5000, 10);
  DrawingBusy.store(true);
  // Code 4, stop, is left out because it has to work while the panel is busy.
  for (int code : {1, 2, 3, 5, 6, 7, 8, 9}) EXPECT_EQ(PlaybackCommand(code, 1.0), ViewEffect{}) << code;
  EXPECT_EQ(ZoomOut(2, 0), ViewEffect{});
  EXPECT_EQ(ChangeScale(1, 1), ViewEffect{});
  DrawingBusy.store(false);
  EXPECT_DOUBLE_EQ(Ms(ViewStart), 5000);
}

TEST_F(ViewCommandsTest, TimerTickAtTheEndStops) {
  MutexLock lock(WorkspaceMutex);
  // The window ends 100 ms before DataEnd and the step is longer than that. The first tick
  // therefore runs past the end and is still drawn; the second stops the timer and sets the view's
  // end back to DataEnd.
  Data(1e6, 1e6 - 10000 - 100, 10);
  PlaybackCommand(5, 1.0);
  PlaybackTick t = PlaybackStep();
  EXPECT_EQ(t.effect.timer, TimerSwitch::kKeep);
  EXPECT_TRUE(t.renderAreas);
  t = PlaybackStep();
  EXPECT_EQ(t.effect.timer, TimerSwitch::kOff);
  EXPECT_FALSE(t.renderAreas);
  EXPECT_EQ(PlaybackStopped.load(), -1);
  EXPECT_DOUBLE_EQ(ViewEnd, DataEnd);
}

TEST_F(ViewCommandsTest, ZoomHistory) {
  MutexLock lock(WorkspaceMutex);
  Data(1e6, 1000, 10);
  // The huge second argument keeps the value ranges out of this test, as they are restored only
  // for a window longer than it.
  ZoomOut(2, 1e12);
  EXPECT_EQ(ZoomOut(1, 1e12), ViewEffect{});  // back after zoom all: ZoomTop is 1
  // An entry holds the view's start and end, then the limits of the spectrum window. ZoomTop is
  // the entry in force: code 1 goes down to the whole span, code 3 up again to the 2 s window,
  // which is 2 ms per pixel.
  ZoomHistory[1] = {DataStart, DataEnd, 0, 50};
  ZoomHistory[2] = {DataStart + 1000 / kDay, DataStart + 3000 / kDay, 5, 25};
  ZoomTop = 2;
  EXPECT_TRUE(ZoomOut(1, 1e12).redraw);
  EXPECT_EQ(ZoomTop, 1);
  EXPECT_EQ(SpecWindowEnd, 50);
  EXPECT_NEAR(TimeBase, 1000, 1e-6);  // 1e6 ms over 1000 px
  EXPECT_TRUE(ZoomOut(3, 1e12).redraw);
  EXPECT_EQ(ZoomTop, 2);
  EXPECT_EQ(SpecWindowStart, 5);
  EXPECT_EQ(SpecWindowEnd, 25);
  EXPECT_NEAR(TimeBase, 2, 1e-6);
}

TEST_F(ViewCommandsTest, ZoomAllRestoresFullRangesPastAutoScaleTime) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 5, {1, 2, 3});
  DisplaySignals[5].FullMax = 9;
  DisplaySignals[5].FullMin = -9;
  DisplaySignals[5].ShownMax = 1;
  DisplaySignals[5].ShownMin = 0;
  Data(1000, 0, 1);
  ZoomOut(2, 5000);  // 1 s window: not past 5 s
  EXPECT_EQ(DisplaySignals[5].ShownMax, 1);
  // The window is still 1 s long, which is past 500 ms, so the shown range goes back to the full
  // one.
  ZoomOut(2, 500);
  EXPECT_EQ(DisplaySignals[5].ShownMax, 9);
  EXPECT_EQ(DisplaySignals[5].ShownMin, -9);
  EXPECT_EQ(ViewStart, DataStart);
  EXPECT_EQ(ViewEnd, DataEnd);
}

TEST_F(ViewCommandsTest, YFactorSteps) {
  MutexLock lock(WorkspaceMutex);
  AreaYFactor[4] = 0.35f;
  AreaYFactor[5] = 0.25f;
  // 0.35 goes down by 0.1, while a factor already at 0.25 stays. Upwards the stop is 1.0, so 0.95
  // gains only 0.05.
  ChangeScale(33, 1);
  EXPECT_NEAR(AreaYFactor[4], 0.25f, 1e-6);
  EXPECT_EQ(AreaYFactor[5], 0.25f);
  AreaYFactor[2] = 0.95f;
  AreaYFactor[3] = 1.0f;
  ChangeScale(2, 2);
  ChangeScale(3, 2);
  EXPECT_EQ(AreaYFactor[2], 1.0f);
  EXPECT_EQ(AreaYFactor[3], 1.0f);
}

TEST_F(ViewCommandsTest, TimeBaseCommands) {
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(ConnMinTimeBase, 0.03);
  ChangeScale(0, 6);  // nothing loaded
  EXPECT_EQ(TimeBase, 86400000.0);
  Data(1e6, 400000, 100);
  ChangeScale(0, 4);
  EXPECT_EQ(TimeBase, 0.1);  // ApplyTimeBase raises 0.03 to 0.1
  ChangeScale(0, 6);
  // The whole span is 1e6 ms over 1000 px. The refusal checked next depends on this command having
  // run.
  EXPECT_NEAR(TimeBase, 1000.0, 1e-6);
  EXPECT_EQ(ChangeScale(0, 3), ViewEffect{});  // already the whole span
}

TEST_F(ViewCommandsTest, ApplyTimeBaseKeepsCentreAndClamps) {
  MutexLock lock(WorkspaceMutex);
  // Half of 100 ms * 1000 px is 50 s, added to the start at 400 s. At 50 ms per pixel the window
  // reaches 25 s to either side, from 425 to 475 s.
  Data(1e6, 400000, 100);  // centre at 450 s
  TimeBase = 50;
  ApplyTimeBase();
  EXPECT_NEAR(Ms(ViewStart), 425000, 1e-3);
  EXPECT_NEAR(Ms(ViewEnd), 475000, 1e-3);
  // This would show 2000 s, twice what there is, so the view is held to the data.
  TimeBase = 2000;
  ApplyTimeBase();
  EXPECT_EQ(ViewStart, DataStart);
  EXPECT_EQ(ViewEnd, DataEnd);
}

TEST_F(ViewCommandsTest, TimeBaseHintTexts) {
  InitLanguageTexts();
  MutexLock lock(WorkspaceMutex);
  TimeBase = 20;
  const auto h = TimeBaseHints();
  const TLangStr& l = SystemRuleLangStr();
  const std::string second = "\r" + l.ShowTip[36];
  EXPECT_EQ(h[0], l.ShowTip[36] + "(20.000ms)" + second);
  EXPECT_EQ(h[1], l.ShowTip[38] + "(20.000ms)" + second);
  // The third and fourth hints also name the limits: ConnMinTimeBase, and the one day per pixel
  // that applies with nothing loaded.
  EXPECT_EQ(h[2], l.ShowTip[37] + "0.030ms(20.000ms)" + second);
  EXPECT_EQ(h[3], l.ShowTip[50] + "86400000.000ms(20.000ms)" + second);
}

TEST_F(ViewCommandsTest, ColumnToggleCyclesWithEqualHeights) {
  MutexLock lock(WorkspaceMutex);
  AreasInUse = 5;
  PanelLayout.PanelMargin = 1;
  std::vector<int> columns;
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(ToggleView(9, 600, nullptr).view.redraw);
    columns.push_back(ColumnCount);
    const int rows = PanelLayout.RowsPerColumn;
    // Rows are rounded up: five areas in two columns need three rows. In four columns they need
    // two, so the areas fill only three of the columns.
    EXPECT_EQ(rows, (5 + ColumnCount - 1) / ColumnCount);
    for (int a = 1; a <= 5; ++a) {
      EXPECT_EQ(GraphAreas[a].Column, (a - 1) / rows + 1) << "area " << a;
      // The margin of 1 px is lost at top and bottom and 13 px in each row; three rows give (598 -
      // 39) / 3 = 186.
      EXPECT_EQ(GraphAreas[a].Height, (600 - 2 - 13 * rows) / rows);
      EXPECT_EQ(GraphAreas[a].FixedHeight, 0);
    }
  }
  EXPECT_EQ(columns, (std::vector<int>{2, 3, 4, 1, 2}));
}

TEST_F(ViewCommandsTest, ColourSchemeRule) {
  MutexLock lock(WorkspaceMutex);
  Put(1, 1, 10, {1});
  Put(1, 2, 11, {1});
  Put(2, 1, 12, {1});
  ColourScheme = 4;
  ToggleView(8, 600, nullptr);  // 4 -> 1: consecutive colours over all areas
  EXPECT_EQ(ColourScheme, 1);
  // Signal 12 is the third curve counted over both areas, but the first within area 2, hence
  // colour 1 under the next scheme.
  EXPECT_EQ(DisplaySignals[12].Color, CurveColors[3]);
  ToggleView(8, 600, nullptr);  // 2: the n-th curve of every area
  EXPECT_EQ(DisplaySignals[12].Color, CurveColors[1]);
  EXPECT_EQ(DisplaySignals[11].Color, CurveColors[2]);
  EXPECT_NE(DisplaySignals[12].Pen, 0u);
}

TEST_F(ViewCommandsTest, BarStyleAndGridCycles) {
  MutexLock lock(WorkspaceMutex);
  BarStyle = 4;
  ToggleView(7, 0, nullptr);
  EXPECT_EQ(BarStyle, 5);
  // Style 5 is the last, so the next toggle wraps round to 1.
  EXPECT_TRUE(ToggleView(7, 0, nullptr).valueBars);
  EXPECT_EQ(BarStyle, 1);
  // One area without a grid is not enough to switch all on; that happens only once every grid is
  // off.
  GraphAreas[7].GridOff = 1;
  ToggleView(5, 0, nullptr);  // some grid on: all off
  EXPECT_EQ(GraphAreas[1].GridOff, 1);
  ToggleView(5, 0, nullptr);
  EXPECT_EQ(GraphAreas[7].GridOff, 0);
  const ToggleEffect none = ToggleView(10, 0, nullptr);
  EXPECT_FALSE(none.view.redraw || none.paintAreas);
}

// Adds the geometry by which the wheel finds its zone: one area 100 px high at (1, 1), with the 16
// px button strip and the 60 px scale to the left of the plot.
class WheelTest : public ViewCommandsTest {
 protected:
  void SetUp() override {
    // Has to come first, since the reset inside it replaces PanelLayout and would wipe the values
    // set below.
    ViewCommandsTest::SetUp();
    MutexLock lock(WorkspaceMutex);
    AreasInUse = 1;
    GraphAreas[1].Height = 100;
    PanelLayout.AreaX[1] = 1;
    PanelLayout.AreaY[1] = 1;
    PanelLayout.ButtonStripWidth = 16;
    PanelLayout.ScaleMargin = 60;
    PanelLayout.PlotWidth = PlotWidth;
  }
  static constexpr int kPlotLeft = 1 + 16 + 60;
};

TEST_F(WheelTest, TimeRowKeepsTheTimeUnderThePointer) {
  MutexLock lock(WorkspaceMutex);
  Data(1e6, 400000, 100);
  const int x = kPlotLeft + 250;
  const double before = ViewStart + 250 * (ViewEnd - ViewStart) / PlotWidth;
  // One notch, 5 px below the area. The time base falls from 100 to 90, and the time under the
  // pointer, 425 s, must stay in place, so the view now starts at 425 - 22.5 = 402.5 s.
  const WheelResult r = MouseWheel(x, 1 + 100 + 5, 120, 1.0);
  EXPECT_EQ(r.zone, WheelZone::kTimeRow);
  EXPECT_DOUBLE_EQ(TimeBase, 90);
  const double after = ViewStart + 250 * (ViewEnd - ViewStart) / PlotWidth;
  EXPECT_NEAR((after - before) * kDay, 0, 1e-3);
}

TEST_F(WheelTest, YScaleFactorGrowsAndClamps) {
  MutexLock lock(WorkspaceMutex);
  AreaYFactor[1] = 0.96f;
  float expected = 0.96f;
  for (int i = 0; i < 20; ++i) {
    EXPECT_EQ(MouseWheel(1 + 16 + 30, 50, 120, 1.0).zone, WheelZone::kYScale);
    // Multiplied up in float step by step, so that rounding follows the same path. Unlike
    // ChangeScale, the wheel may go past 1.0, here to about 2.55.
    expected *= 1.05f;
  }
  EXPECT_FLOAT_EQ(AreaYFactor[1], expected);
  AreaYFactor[1] = 99.0f;
  const WheelResult r = MouseWheel(1 + 16 + 30, 50, 120, 1.0);
  EXPECT_EQ(AreaYFactor[1], 100.0f);
  EXPECT_FALSE(r.view.redraw);  // at the limit nothing is redrawn
}

TEST_F(WheelTest, PlotSteps) {
  MutexLock lock(WorkspaceMutex);
  Data(1e6, 500000, 10);
  MouseWheel(kPlotLeft + 10, 50, -120, 1.0);
  // One notch moves the view by 150 ms, the value PlaybackStepMs has after a reset; turning the
  // wheel down goes forward in time.
  EXPECT_NEAR(Ms(ViewStart), 500150, 1e-3);
  MouseWheel(kPlotLeft + 10, 50, 120, 1.0);
  EXPECT_NEAR(Ms(ViewStart), 500000, 1e-3);
  EXPECT_EQ(MouseWheel(0, 0, 120, 1.0).zone, WheelZone::kNone);
}

}  // namespace
}  // namespace zym
