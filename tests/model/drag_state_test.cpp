/*
 * Checks the global state of a drag and the curve workspace: picked texts are cut to fixed
 * lengths, a reset returns everything to zero or empty, and areas count by the slots they use. The
 * handler for clearing the curve list can be installed and removed.
 */
#include <gtest/gtest.h>

#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"

using namespace zym;

TEST(DragState, PickedTextsAreCutAndResetClearsTheDrag) {
  TVarSelect picked;
  picked.Port = 7;
  picked.Channel = 3;
  picked.Class = 9;
  picked.Name = std::string(200, 'n');
  picked.Note = std::string(60, 'a');
  // Seven characters, of which six are kept.
  picked.Unit = "mm/s^2x";
  picked.Alarm = "1234";
  SetDraggedSignal(picked);
  EXPECT_EQ(DraggedSignal.Name.size(), 160u);
  EXPECT_EQ(DraggedSignal.Note.size(), 50u);
  EXPECT_EQ(DraggedSignal.Unit, "mm/s^2");
  EXPECT_EQ(DraggedSignal.Alarm, "123");
  SetDragText(std::string(300, 'x'));
  EXPECT_EQ(DragText.size(), 250u);
  DragKind = 1;
  DragPending = true;
  LeftButtonDown = -1;

  ResetDragState();
  EXPECT_EQ(DragKind, 0);
  EXPECT_TRUE(DragText.empty());
  EXPECT_EQ(DraggedSignal.Port, 0);
  EXPECT_EQ(DraggedSignal.Channel, 0);
  EXPECT_EQ(DraggedSignal.Class, 0);
  EXPECT_FALSE(DragPending);
  EXPECT_EQ(LeftButtonDown, 0);
}

TEST(DragState, SignalKindClassByTypeCode) {
  // Codes 7, 8 and 12 fall in class 7 and 9 in its own; the others, even -1, give 5.
  const std::pair<int, int> cases[] = {{7, 7}, {8, 7}, {12, 7}, {9, 9}, {0, 5}, {5, 5}, {13, 5}, {-1, 5}};
  for (auto [code, cls] : cases) EXPECT_EQ(SignalKindClass(code), cls) << code;
}

TEST(DragState, AreaCountsSeeOnlySlotsInUse) {
  // Held for the whole test, because the curve tables are shared.
  MutexLock lock(WorkspaceMutex);
  ResetTrendWorkspace();
  EXPECT_EQ(UsedAreaCount(), 0);
  AreaCurves[1][1].Port = -1;  // a logical signal is in use
  AreaCurves[1][1].Channel = 2;
  AreaCurves[1][2].Port = 4;
  AreaCurves[1][2].Channel = 1;
  AreaCurves[3][116].Port = 1;
  AreaCurves[3][116].Channel = 1;
  AreaCurves[2][1].Port = -2;  // below -1: empty
  AreaCurves[2][1].Channel = 1;
  AreaCurves[4][1].Port = 1;  // channel 0: empty
  // Areas count, not curves: areas 1 and 3 give 2, though three slots are in use.
  EXPECT_EQ(UsedAreaCount(), 2);
  RecountAreaCurves();
  EXPECT_EQ(AreaCurveCount[1], 2);
  EXPECT_EQ(AreaCurveCount[2], 0);
  EXPECT_EQ(AreaCurveCount[3], 1);
  ResetTrendWorkspace();
}

namespace {
int cleared = 0;
void CountClear() { ++cleared; }
}  // namespace

TEST(DragState, ClearCurveListCallsTheInstalledHandler) {
  ClearCurveList();  // no handler: nothing
  SetClearCurveListHandler(&CountClear);
  ClearCurveList();
  SetClearCurveListHandler(nullptr);
  ClearCurveList();
  // Only the middle call found a handler.
  EXPECT_EQ(cleared, 1);
}
