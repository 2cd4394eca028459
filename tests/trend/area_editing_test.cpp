/*
 * Checks how the tables close up when curves or areas are taken out, and how an area's kind, a
 * curve's colour and the grid rows follow. Slots and areas are kept without gaps, so a removal
 * shifts everything behind it down by one, along with factors, heights and cached pictures. The
 * cache moves go through hooks, which the fixture replaces with a recorder so that their order can
 * be compared. Removing or colouring a signal works on the global picks, which a test sets by hand
 * first.
 */
#include "client/trend/area_editing.h"

#include <gtest/gtest.h>

#include <vector>

#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "trend_fixture.h"

namespace zym {
namespace {

class AreaEditingTest : public testing::TrendWorkspace {
 protected:
  // Area a holds `count` curves whose display signals are numbered from `first`.
  static void Fill(int a, int count, int first) REQUIRES(WorkspaceMutex) {
    for (int c = 1; c <= count; ++c) Put(a, c, first + c - 1, {1.0f});
  }
  // Records the cache moves the panel would make.
  AreaGraphicsHooks Recording() {
    // Starts from the key-only hooks and replaces just the copy. The lambda holds a pointer to the
    // fixture, so the hooks must not outlive the test.
    AreaGraphicsHooks h = KeyOnlyGraphicsHooks();
    h.copyCache = [this](int from, int to) { moves.push_back({from, to}); };
    return h;
  }
  // Pairs of source and target area, in the order of the calls.
  std::vector<std::pair<int, int>> moves;
};

TEST_F(AreaEditingTest, RemovingCurve116OfAFullAreaKeepsTheOthers) {
  MutexLock lock(WorkspaceMutex);
  Fill(1, kCurvesPerArea, 1);
  RemoveCurve(1, 1, kCurvesPerArea, Recording());
  // AreaCurveCount is a derived table; it is rebuilt from the slots before it is read.
  RecountAreaCurves();
  EXPECT_EQ(AreaCurveCount[1], 115);
  // The last slot has no successor, so nothing may be shifted into it and slots 1 to 115 keep
  // their signals.
  EXPECT_EQ(AreaCurves[1][115].SignalIndex, 115);
  EXPECT_EQ(AreaCurves[1][116].SignalIndex, 0);
  EXPECT_TRUE(moves.empty());
  EXPECT_EQ(ViewKeyReset[1], 1);
  EXPECT_EQ(SpanKeyReset[1], 1);
}

TEST_F(AreaEditingTest, RemovingAMiddleCurveMovesTheLaterOnesUp) {
  MutexLock lock(WorkspaceMutex);
  Fill(2, 3, 10);
  RemoveCurve(2, 2, 1, Recording());
  // Signals 10, 11 and 12 stood in slots 1 to 3. With the first gone, 11 and 12 move up and slot 3
  // is left empty.
  EXPECT_EQ(AreaCurves[2][1].SignalIndex, 11);
  EXPECT_EQ(AreaCurves[2][2].SignalIndex, 12);
  EXPECT_FALSE(IsSlotInUse(AreaCurves[2][3]));
}

TEST_F(AreaEditingTest, RemovingTheOnlyCurveOfArea3Of5MovesAreasUp) {
  MutexLock lock(WorkspaceMutex);
  for (int a = 1; a <= 5; ++a) Fill(a, 1, 10 * a);
  // Two marks that have to travel with their areas: the factor from 4 to 3 and the height from 5
  // to 4.
  AreaYFactor[4] = 0.5f;
  GraphAreas[5].Height = 77;
  RemoveCurve(3, 3, 1, Recording());
  EXPECT_EQ(AreaCurves[3][1].SignalIndex, 40);
  EXPECT_EQ(AreaCurves[4][1].SignalIndex, 50);
  EXPECT_EQ(AreaYFactor[3], 0.5f);
  EXPECT_EQ(GraphAreas[4].Height, 77);
  EXPECT_FALSE(IsSlotInUse(AreaCurves[5][1]));
  EXPECT_EQ(AreaYFactor[5], 0.96f);
  // The lower area is copied first. In the opposite order, 5 to 4 would overwrite the picture of
  // area 4 before it had moved to 3.
  EXPECT_EQ(moves, (std::vector<std::pair<int, int>>{{4, 3}, {5, 4}}));
}

TEST_F(AreaEditingTest, DeletingTheOnlyAreaLeavesNone) {
  MutexLock lock(WorkspaceMutex);
  Fill(1, 2, 5);
  // A real pen, so that its release can be seen in the count of live objects.
  DisplaySignals[5].Pen = CreateSolidPen(0xFF, 1);
  const std::size_t live = LivePenBrushCount();
  // True reports that no area is left; deleting one of several returns false.
  EXPECT_TRUE(DeleteAreaTables(1, Recording()));
  EXPECT_EQ(AreasInUse, 0);
  EXPECT_EQ(DisplaySignals[5].Count, 0);
  EXPECT_EQ(DisplaySignals[5].Pen, 0u);
  EXPECT_EQ(LivePenBrushCount(), live - 1);
}

TEST_F(AreaEditingTest, DeletingAMiddleAreaKeepsTheRest) {
  MutexLock lock(WorkspaceMutex);
  for (int a = 1; a <= 3; ++a) Fill(a, 1, 10 * a);
  EXPECT_FALSE(DeleteAreaTables(2, Recording()));
  EXPECT_EQ(AreasInUse, 2);
  EXPECT_EQ(AreaCurves[2][1].SignalIndex, 30);
  // Only the signal of the deleted area loses its samples. Signal 30 keeps its own, although its
  // area has moved from 3 to 2.
  EXPECT_EQ(DisplaySignals[20].Count, 0);
  EXPECT_EQ(DisplaySignals[30].Count, 1);
}

TEST_F(AreaEditingTest, ResetAreaKindKeepsEnergyAndLayout) {
  MutexLock lock(WorkspaceMutex);
  TGraphArea& g = GraphAreas[4];
  g.Energy = 1;
  g.FFTAmplitude = 1;
  g.WidthAdjust = 1;
  // The reserved flags count as kinds too and have to be cleared with the named ones.
  g.ReservedKinds[3] = 1;
  g.AutoScale = 1;
  g.KindParam = 3;
  g.KindParam2 = 4;
  g.Column = 2;
  g.Height = 90;
  g.LimitHH = 7;
  g.GridOff = 1;
  ResetAreaKind(4);
  EXPECT_EQ(g.Energy, 1);
  EXPECT_EQ(g.BaseView, 1);
  EXPECT_EQ(g.PlainTrend, 1);
  EXPECT_EQ(g.FFTAmplitude, 0);
  EXPECT_EQ(g.WidthAdjust, 0);
  EXPECT_EQ(g.ReservedKinds[3], 0);
  EXPECT_EQ(g.AutoScale, 0);
  EXPECT_EQ(g.KindParam, 0);
  // Only the first parameter is reset; the second outlives the change of kind.
  EXPECT_EQ(g.KindParam2, 4);
  EXPECT_EQ(g.Column, 2);
  EXPECT_EQ(g.Height, 90);
  EXPECT_EQ(g.LimitHH, 7);
  EXPECT_EQ(g.GridOff, 0);
}

TEST_F(AreaEditingTest, PicksGateRemoveSignalAndSetCurveColor) {
  MutexLock lock(WorkspaceMutex);
  Fill(1, 2, 5);
  EXPECT_FALSE(SetCurveColor(0x123456));
  EXPECT_FALSE(RemoveSignal(Recording()));
  PickedArea = 1;
  PickedCurve = 2;
  PickedPressArea = 1;
  // Wider than a pen may be: the new pen gets kMaxLineWidth instead.
  DisplaySignals[6].LineWidth = 20;
  EXPECT_TRUE(SetCurveColor(0x123456));
  EXPECT_EQ(DisplaySignals[6].Color, 0x123456u);
  const auto pen = PenBrushOf(DisplaySignals[6].Pen);
  ASSERT_TRUE(pen.has_value());
  EXPECT_EQ(pen->width, kMaxLineWidth);
  EXPECT_EQ(PickedArea, 0);
  // Colouring has dropped the pick, so it must be set again before RemoveSignal will act.
  PickedArea = 1;
  PickedCurve = 1;
  PickedPressArea = 1;
  EXPECT_TRUE(RemoveSignal(Recording()));
  EXPECT_EQ(AreaCurves[1][1].SignalIndex, 6);
  EXPECT_EQ(CurrentArea, 1);
}

TEST_F(AreaEditingTest, GroupNodeAddsNothing) {
  // Called before the lock is taken. Even when nothing is added, the busy counter must stand at 0
  // afterwards and the grid is marked for rebuilding.
  EXPECT_FALSE(AddSignalAsNewArea(0, nullptr, 1));
  EXPECT_EQ(CurvesBusy.load(), 0);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(UsedAreaCount(), 0);
  EXPECT_TRUE(GridRebuild);
}

TEST_F(AreaEditingTest, GridRowsOfTheCurrentArea) {
  MutexLock lock(WorkspaceMutex);
  AreaCurveCount[1] = 3;
  AreaCurveCount[2] = 2;
  CurrentArea = 2;
  // The first row is 3, the curves of the areas before, and the second is 3 + 2 = 5. With only 5
  // rows, row 5 does not exist and -1 takes its place.
  EXPECT_EQ(CurrentAreaGridRows(10), (std::pair<int, int>{3, 5}));
  EXPECT_EQ(CurrentAreaGridRows(5), (std::pair<int, int>{3, -1}));
  CurrentArea = 0;
  EXPECT_EQ(CurrentAreaGridRows(10), (std::pair<int, int>{1, 1}));
}

}  // namespace
}  // namespace zym
