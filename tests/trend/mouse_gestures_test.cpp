// The panel's pointer gestures and drops as changes of the trend tables:
// three areas laid out on an 800 x 600 frame, pressed, dragged and dropped on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/model/drag_state.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/drop_actions.h"
#include "client/trend/mouse_gestures.h"
#include "client/trend/panel_requests.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/view_commands.h"
#include "common/client/language_texts.h"
#include "trend/trend_fixture.h"

namespace zym {
namespace {

using testing::TrendWorkspace;

// View and data bounds count in days, so one second is 1/86400 and ten seconds are 10 * kSecond.
constexpr double kSecond = 1.0 / 86400.0;

// Each test starts from the same seven curves and aims with coordinates taken from PanelLayout.
// Pointer, drag and zoom state is global, so SetUp clears it; otherwise one test's press would
// carry over into the next. The static helpers expect the caller to hold WorkspaceMutex.
class Gestures : public TrendWorkspace {
 protected:
  void SetUp() override {
    TrendWorkspace::SetUp();
    MutexLock lock(WorkspaceMutex);
    ResetPointerState();
    ResetAllCacheKeys();
    ResetViewCommandState();
    ClearZoomHistory();
    ResetDragState();
    NamesShown = 1;
    PlaybackStopped = -1;
    AreaMergeBusy = 0;
    Fill();
  }
  // Areas 1..3 with 2, 1 and 4 curves, signals 1..7 in order.
  static void Fill() REQUIRES(WorkspaceMutex) {
    int si = 1;
    for (int a = 1; a <= 3; ++a)
      for (int c = 1; c <= (a == 1 ? 2 : a == 2 ? 1 : 4); ++c) Put(a, c, si++, std::vector<float>(100, 1.0f));
    // The view starts equal to the data range, 100 s long, so a share of the plot width converts
    // straight into seconds: a quarter of the width is 25 s.
    DataStart = ViewStart = 1000.0;
    DataEnd = ViewEnd = 1000.0 + 100 * kSecond;
    Layout();
  }
  // The message sink holds a pointer to this fixture, so it is replaced before the object goes
  // away. CurvesBusy is cleared because a test that stops at a failed ASSERT may leave it set.
  void TearDown() override {
    {
      MutexLock lock(WorkspaceMutex);
      ResetPointerState();
      ResetDragState();
    }
    CurvesBusy = 0;
    SetMessageSink({});
    TrendWorkspace::TearDown();
  }
  // AreasInUse must be set before the legend loop, which uses it as its bound; with a stale count
  // a newly added area would get no legend boxes here.
  static void Layout() REQUIRES(WorkspaceMutex) {
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
    LayoutPanelAreas(800, 600, 17);
    for (int a = 1; a <= AreasInUse; ++a) UpdateLegendBoxes(a, false);
  }
  // Points of the layout.
  static int PlotMidX() REQUIRES(WorkspaceMutex) { return PanelLayout.AreaPlotX[1] + PanelLayout.PlotWidth / 2; }
  static int PlotMidY(int a) REQUIRES(WorkspaceMutex) {
    return (PanelLayout.AreaRect[a].Top + PanelLayout.AreaRect[a].Bottom) / 2;
  }
  // Seven pixels below the plot a left press pans and a dropped area is reordered, while a press
  // only two pixels below grabs the height edge instead.
  static int TimeRowY(int a) REQUIRES(WorkspaceMutex) { return PanelLayout.AreaBottom[a] + 7; }
  static std::string NameAt(int a, int c) REQUIRES(WorkspaceMutex) { return AreaCurves[a][c].Name.str(); }
  void Capture() {
    SetMessageSink([this](const MessageBoxRequest& r) { messages_.push_back(r.text); });
  }
  std::vector<std::string> messages_;
};

TEST_F(Gestures, AreaMenuCheckMarksFollowTheKindFlags) {
  MutexLock lock(WorkspaceMutex);
  struct Case {
    void (*set)(TGraphArea&);
    char item;
  };
  // A flag alone does not decide the item: FFTAmplitude gives G, J, X or Y for FFTType 0, 1, 4 or
  // 6, and Profile gives R for 1 but L for 2.
  const Case cases[] = {
      {[](TGraphArea& g) { g.FixedHeight = 1; }, 'A'},
      {[](TGraphArea& g) { g.PlainTrend = 1; }, 'C'},
      {[](TGraphArea& g) { g.TimeAlign = 1; }, 'D'},
      {[](TGraphArea& g) { g.XY = 1; }, 'F'},
      {[](TGraphArea& g) { g.FFTAmplitude = 1; g.FFTType = 0; }, 'G'},
      {[](TGraphArea& g) { g.FFTAmplitude = 1; g.FFTType = 1; }, 'J'},
      {[](TGraphArea& g) { g.FFTAmplitude = 1; g.FFTType = 4; }, 'X'},
      {[](TGraphArea& g) { g.FFTAmplitude = 1; g.FFTType = 6; }, 'Y'},
      {[](TGraphArea& g) { g.FFTPhase = 1; }, 'H'},
      {[](TGraphArea& g) { g.PDT1 = 1; }, 'P'},
      {[](TGraphArea& g) { g.Profile = 1; }, 'R'},
      {[](TGraphArea& g) { g.Profile = 2; }, 'L'},
      {[](TGraphArea& g) { g.ProfileXY = 2; }, 'M'},
      {[](TGraphArea& g) { g.Integral = 1; }, 'Z'},
      {[](TGraphArea& g) { g.Energy = 1; }, 'U'},
  };
  for (const Case& c : cases) {
    TGraphArea g{};
    // Index 27 is checked while GridOff is 0, so a zeroed area would fail the last expectation of
    // this loop.
    g.GridOff = 1;
    c.set(g);
    GraphAreas[2] = g;
    const auto checks = AreaMenuChecks(2);
    for (int i = 0; i < 26; ++i) EXPECT_EQ(checks[i], i == c.item - 'A') << c.item << " item " << char('A' + i);
    EXPECT_FALSE(checks[27]);
  }
  GraphAreas[2] = TGraphArea{};
  GraphAreas[2].LimitsShown = 1;
  const auto checks = AreaMenuChecks(2);
  EXPECT_TRUE(checks[26]);
  EXPECT_TRUE(checks[27]);  // the grid is shown
}

TEST_F(Gestures, PressOnALegendLinePicksTheCurve) {
  MutexLock lock(WorkspaceMutex);
  // The second legend line of area 3. Both buttons find the same curve here, but the right one
  // opens the curve menu and the left one starts a drag of kind 11.
  const TAreaRect up = LegendBoxes[3][2].Upper;
  const PressResult right = PressSteps(PointerButton::kRight, up.Left + 2, up.Top + 1, true);
  EXPECT_EQ(right.popup, PopupChoice::kCurveMenu);
  EXPECT_EQ(PickedArea, 3);
  EXPECT_EQ(PickedCurve, 2);
  EXPECT_EQ(PickedPressArea, 3);
  EXPECT_EQ(CurrentArea, 3);

  const PressResult left = PressSteps(PointerButton::kLeft, up.Left + 2, up.Top + 1, true);
  EXPECT_EQ(left.popup, PopupChoice::kNone);
  EXPECT_EQ(DragKind, 11);
  EXPECT_EQ(DragArea, 3);
  EXPECT_EQ(DragCurve, 2);
  EXPECT_EQ(left.dragTipItem, "0:5:S2");
  EXPECT_EQ(left.highlightArea, 3);
  EXPECT_EQ(ZoomRectOn, 0);

  const PressResult area = PressSteps(PointerButton::kRight, PlotMidX() + 200, PlotMidY(2), true);
  EXPECT_EQ(area.popup, PopupChoice::kAreaMenu);
  EXPECT_EQ(CurrentArea, 2);
}

// The drag runs from a quarter to half of a 100 s view, so the new view is 25 s to 50 s after the
// start and TimeBase is 25000 ms divided by the width in pixels.
TEST_F(Gestures, ZoomRectangleZoomsAndPushesHistory) {
  MutexLock lock(WorkspaceMutex);
  const int x0 = PanelLayout.AreaPlotX[1];
  const int w = PlotWidth;
  PressSteps(PointerButton::kLeft, x0 + w / 4, PlotMidY(1), true);
  ASSERT_EQ(ZoomRectOn, 1);
  AutoScaleOn[1] = 1;
  ASSERT_TRUE(ApplyZoomRect(x0 + w / 2, PlotMidY(1)));
  EXPECT_NEAR(ViewStart, 1000.0 + 25 * kSecond, 1e-9);
  EXPECT_NEAR(ViewEnd, 1000.0 + 50 * kSecond, 1e-9);
  EXPECT_NEAR(TimeBase, 25000.0 / w, 1e-3);
  EXPECT_EQ(ZoomTop, 2);
  EXPECT_NEAR(ZoomHistory[1].ViewEnd, 1000.0 + 100 * kSecond, 1e-9);

  // A rectangle of no width changes nothing.
  const double start = ViewStart;
  PressSteps(PointerButton::kLeft, x0 + 10, PlotMidY(1), true);
  EXPECT_FALSE(ApplyZoomRect(x0 + 10, PlotMidY(1)));
  EXPECT_EQ(ViewStart, start);
  EXPECT_EQ(ZoomTop, 2);

  // Each rectangle leaves out one pixel at either end, so the window shrinks slowly and keeps a
  // width to zoom into. The depth must end at kZoomSteps and not run past it.
  for (int i = 0; i < 21; ++i) {
    PressSteps(PointerButton::kLeft, x0 + 1, PlotMidY(1), true);
    ApplyZoomRect(x0 + w - 1, PlotMidY(1));
  }
  EXPECT_EQ(ZoomTop, kZoomSteps);
}

TEST_F(Gestures, VerticalZoomNarrowsTheShownRangeToTheDraggedRows) {
  MutexLock lock(WorkspaceMutex);
  const int si = AreaCurves[1][1].SignalIndex;
  DisplaySignals[si].ShownMax = 100;
  DisplaySignals[si].ShownMin = 0;
  // With a factor of 1 the full height stands for 0 to 100, so rows convert straight into values.
  AreaYFactor[1] = 1.0f;
  AutoScaleOn[1] = 0;
  const int h = GraphAreas[1].Height;
  const int bottom = PanelLayout.AreaBottom[1];
  const int x0 = PanelLayout.AreaPlotX[1];
  // From a quarter of the height to three quarters: the middle half.
  PressSteps(PointerButton::kLeft, x0 + 10, bottom - 3 * h / 4, true);
  // The press was at three quarters of the height, value 75, and the release is at one quarter,
  // value 25. Rows are whole pixels, so the result may miss by one row, which is 100/h.
  ASSERT_TRUE(ApplyZoomRect(x0 + 200, bottom - h / 4));
  EXPECT_NEAR(DisplaySignals[si].ShownMin, 25.0, 100.0 / h + 1e-3);
  EXPECT_NEAR(DisplaySignals[si].ShownMax, 75.0, 100.0 / h + 1e-3);
}

TEST_F(Gestures, PanPastTheDataStartKeepsTheWindowLength) {
  MutexLock lock(WorkspaceMutex);
  // The window is 20 s long and starts 10 s into the data. Dragging right by a whole width asks
  // for a start 20 s earlier, 10 s before the data, so the move has to stop at DataStart.
  ViewStart = 1000.0 + 10 * kSecond;
  ViewEnd = 1000.0 + 30 * kSecond;
  const int x = PanelLayout.AreaPlotX[3] + 100;
  PressSteps(PointerButton::kLeft, x, TimeRowY(3), true);
  ASSERT_EQ(PanOn, -1);
  EXPECT_TRUE(PanMove(x + PlotWidth));  // a whole window back
  EXPECT_DOUBLE_EQ(ViewStart, DataStart);
  EXPECT_NEAR(ViewEnd - ViewStart, 20 * kSecond, 1e-12);
}

TEST_F(Gestures, ResizeKeepsSixtyPixelsAndFixesTheHeight) {
  MutexLock lock(WorkspaceMutex);
  const int y = PanelLayout.AreaBottom[2] + 2;
  PressSteps(PointerButton::kLeft, PlotMidX(), y, true);
  ASSERT_EQ(ResizeArea, 2);
  EXPECT_EQ(GraphAreas[2].FixedHeight, 1);
  // Moving the edge up by the height less 40 would leave an area 40 pixels high; the release holds
  // it at 60.
  ResizeRelease(y - GraphAreas[2].Height + 40);
  EXPECT_EQ(GraphAreas[2].Height, 60);
  EXPECT_EQ(ResizeArea, 0);
}

TEST_F(Gestures, YAxisDragShiftsEveryCurveOfTheAxis) {
  MutexLock lock(WorkspaceMutex);
  for (int c = 1; c <= 4; ++c) AreaCurves[3][c].AxisNo = c <= 2 ? 1 : 2;
  Layout();
  const int h = GraphAreas[3].Height;
  const int x = PanelLayout.AreaPlotX[3] - 2 * kScaleColumnWidth + 5;  // the first scale column
  const int y = PlotMidY(3);
  PressSteps(PointerButton::kLeft, x, y, true);
  ASSERT_EQ(ScalePick.area, 3);
  ASSERT_TRUE(YAxisDragMove(y - 10));
  // The axis is read from the pick, so the test does not assume which one sits in the first
  // column. Shift counts ten-thousandths of the area height: at a height of 200, ten pixels give
  // 500. Curves of the other axis stay at 0.
  const int axis = ScalePick.axis;
  for (int c = 1; c <= 4; ++c)
    EXPECT_EQ(AreaCurves[3][c].Shift, AreaCurves[3][c].AxisNo == axis ? 10 * 10000 / h : 0) << c;
}

TEST_F(Gestures, DoubleClickRestoresTheVerticalScaling) {
  MutexLock lock(WorkspaceMutex);
  AreaCurves[2][1].Shift = 500;
  AreaYFactor[2] = 0.5f;
  AutoScaleOn[2] = 0;
  // The reset takes no area, and area 2 is reset although nothing here selected it. The factor
  // returns to 0.96, not 1, and auto scale is switched on in both places that hold it.
  ResetVerticalScaling();
  EXPECT_EQ(AreaCurves[2][1].Shift, 0);
  EXPECT_FLOAT_EQ(AreaYFactor[2], 0.96f);
  EXPECT_EQ(AutoScaleOn[2], 1);
  EXPECT_EQ(GraphAreas[2].AutoScale, 1);
}

TEST_F(Gestures, XCursorGripIsPickedInItsHandleOnly) {
  MutexLock lock(WorkspaceMutex);
  CursorsOn = true;
  CursorX1 = PlotMidX();
  CursorX2 = PlotMidX() + 100;
  PanelLayout.CursorLineTop[1] = PanelLayout.AreaY[1];
  PanelLayout.CursorLineBottom[1] = PanelLayout.AreaBottom[1];
  // The handle is near the top of the cursor line: 8 pixels right and 5 below the top hits it. The
  // same column at mid height misses and also lets go of the earlier grab.
  PickXCursor(CursorX1 + 8, PanelLayout.AreaY[1] + 5);
  EXPECT_TRUE(Cursor1Grabbed);
  EXPECT_FALSE(Cursor2Grabbed);
  PickXCursor(CursorX1 + 8, PlotMidY(1));
  EXPECT_FALSE(Cursor1Grabbed);
}

// ---- Grip moves ----

TEST_F(Gestures, GripMergeIsRefusedBeyond116CurvesAndClearsTheBusyFlag) {
  Capture();
  MutexLock lock(WorkspaceMutex);
  // The sum decides: 60 + 57 = 117 is refused, 59 + 57 = 116 just fits.
  struct Case {
    int moved, target;
    bool merged;
  } cases[] = {{60, 57, false}, {59, 57, true}};
  for (const Case& k : cases) {
    ResetTrendWorkspace();
    for (int c = 1; c <= k.moved; ++c) Put(1, c, c, {1.0f});
    for (int c = 1; c <= k.target; ++c) Put(2, c, 200 + c, {1.0f});
    Put(3, 1, 400, {1.0f});
    Layout();
    MovedArea = 1;
    const GripMoveResult r = MoveAreaByGrip(1, PlotMidX(), PlotMidY(2), KeyOnlyGraphicsHooks());
    EXPECT_EQ(r.moved, k.merged);
    EXPECT_EQ(AreaMergeBusy.load(), 0);
    EXPECT_EQ(MovedArea.load(), 0);
    RecountAreaCurves();
    if (k.merged) {
      EXPECT_EQ(AreaCurveCount[1], 116);
      EXPECT_EQ(AreaCurves[1][1].SignalIndex, 201);  // the target's own curves first
      // The target's 57 curves keep slots 1 to 57, so the first moved one lands in 58. The area
      // that moved leaves no gap: the merged area becomes 1 and the third becomes 2.
      EXPECT_EQ(AreaCurves[1][58].SignalIndex, 1);
      EXPECT_EQ(AreaCurves[2][1].SignalIndex, 400);
      EXPECT_EQ(CurrentArea, 1);
      EXPECT_TRUE(r.messageText.empty());
    } else {
      EXPECT_EQ(AreaCurveCount[1], 60);
      EXPECT_EQ(r.messageText, SystemRuleLangStr().Message[37] + "116 !");
    }
  }
}

// Dropped on a plot the grip merges, on a time row it reorders. Area 1 goes behind area 3, so the
// order 1, 2, 3 becomes 2, 3, 1.
TEST_F(Gestures, GripMoveOntoATimeRowReordersTheAreas) {
  MutexLock lock(WorkspaceMutex);
  const GripMoveResult r = MoveAreaByGrip(1, PlotMidX(), TimeRowY(3), KeyOnlyGraphicsHooks());
  ASSERT_TRUE(r.moved);
  EXPECT_EQ(NameAt(1, 1), "S1");  // area 2's single curve
  EXPECT_EQ(AreaCurves[1][2].Port, 0);
  EXPECT_EQ(AreaCurves[1][1].SignalIndex, 3);
  EXPECT_EQ(AreaCurves[2][1].SignalIndex, 4);
  EXPECT_EQ(AreaCurves[3][1].SignalIndex, 1);
  EXPECT_EQ(AreaCurves[3][2].SignalIndex, 2);
  EXPECT_EQ(AreaMergeBusy.load(), 0);
}

// ---- Drag tip ----

class FakeTip : public DragTipView {
 public:
  void HideAt(int left) override { log += "hide " + std::to_string(left) + ";"; }
  void Show(DragPicture p, const std::string& label) override {
    log += "show " + std::to_string(static_cast<int>(p)) + " " + label + ";";
  }
  void MoveTo(int left, int top) override { log += "at " + std::to_string(left) + "," + std::to_string(top) + ";"; }
  std::string log;
};

// Kinds 1 and 11, 2 and 21, 3 and 31 share a picture. The tip sits 12 pixels right of the pointer
// and level with it, so 100,50 gives 112,50.
TEST_F(Gestures, DragTipFollowsTheKind) {
  struct Case {
    int kind;
    std::string log;
  } cases[] = {{0, "hide -300;"},
               {1, "show 0 T;at 112,50;"},
               {11, "show 0 T;at 112,50;"},
               {2, "show 1 T;at 112,50;"},
               {21, "show 1 T;at 112,50;"},
               {3, "show 2 T;at 112,50;"},
               {31, "show 2 T;at 112,50;"}};
  for (const Case& c : cases) {
    FakeTip tip;
    DragKind = c.kind;
    DragText = "T";
    UpdateDragTip(tip, 100, 50);
    EXPECT_EQ(tip.log, c.log) << c.kind;
  }
  // A pending too-many-areas notice ends the drag with its message.
  Capture();
  // Kind 1 would normally show the tip; the pending notice comes first, hides it and sends exactly
  // one message.
  SetAreasFullNotice(0);
  DragKind = 1;
  FakeTip tip;
  UpdateDragTip(tip, 0, 0);
  EXPECT_EQ(tip.log, "hide -300;");
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], SystemRuleLangStr().Message[23] + "32 !");
}

// ---- Curve drops ----

TEST_F(Gestures, CurveDrops) {
  Capture();
  MutexLock lock(WorkspaceMutex);
  const AreaGraphicsHooks hooks = KeyOnlyGraphicsHooks();
  auto pick = [](int a, int c) REQUIRES(WorkspaceMutex) {
    DragArea = PressArea = a;
    DragCurve = c;
    DragKind = 11;
  };
  // The only curve of area 2 on area 3's plot: area 2 goes, area 3 becomes 2.
  pick(2, 1);
  ASSERT_TRUE(CurveDropPending(PointerButton::kLeft));
  // A drop on a plot appends, so signal 3 becomes the fifth curve there. Its old area is left
  // empty and goes, which is why the target is found as area 2 afterwards.
  CurveDropResult r = CurveDrop(PlotMidX() + 300, PlotMidY(3), hooks);
  EXPECT_TRUE(r.changed);
  EXPECT_EQ(AreasInUse, 2);
  EXPECT_EQ(AreaCurveCount[2], 5);
  EXPECT_EQ(AreaCurves[2][5].SignalIndex, 3);
  EXPECT_EQ(CurrentArea, 2);
  EXPECT_EQ(AreaMergeBusy.load(), 0);

  // The only curve on its own time row: the layout stays.
  ResetTrendWorkspace();
  Fill();
  // The drop before this one removed an area, so the rectangles to compare with are taken from the
  // refilled layout.
  const auto before = PanelLayout.AreaRect;
  pick(2, 1);
  r = CurveDrop(PlotMidX(), TimeRowY(2), hooks);
  EXPECT_TRUE(r.changed);
  Layout();
  EXPECT_EQ(PanelLayout.AreaRect, before);
  EXPECT_EQ(AreaCurves[2][1].SignalIndex, 3);

  // Released in the gap right of the plots: removed.
  pick(3, 2);
  r = CurveDrop(PanelLayout.AreaPlotX[1] + PlotWidth + 2, PlotMidY(3), hooks);
  EXPECT_TRUE(r.removed);
  RecountAreaCurves();
  EXPECT_EQ(AreaCurveCount[3], 3);
  EXPECT_EQ(AreaCurves[3][2].SignalIndex, 6);

  // With 32 areas a curve of a two-curve area released below the last area.
  for (int a = 4; a <= kMaxAreas; ++a) Put(a, 1, 100 + a, {1.0f});
  Layout();
  pick(1, 2);
  // Area 1 keeps its other curve, so this drop would need a 33rd area. It is refused and the curve
  // stays where it was.
  r = CurveDrop(PlotMidX(), PanelLayout.InnerHeight + PanelLayout.AreaBottom[32] + 50, hooks);
  EXPECT_FALSE(r.changed);
  EXPECT_EQ(r.messageText, SystemRuleLangStr().Message[23] + "32 !");
  RecountAreaCurves();
  EXPECT_EQ(AreaCurveCount[1], 2);
}

TEST_F(Gestures, CurveReorderedInsideItsArea) {
  MutexLock lock(WorkspaceMutex);
  // Curve 1 of area 3 onto the lower half of curve 3: it becomes third.
  DragArea = PressArea = 3;
  DragCurve = 1;
  const TAreaRect low = LegendBoxes[3][3].Lower;
  // The lower half of a line means after that curve: signals 4, 5, 6, 7 become 5, 6, 4, 7. The
  // moved curve takes the axis of the one now above it.
  CurveDrop(low.Left + 3, (low.Top + low.Bottom) / 2, KeyOnlyGraphicsHooks());
  EXPECT_EQ(AreaCurves[3][1].SignalIndex, 5);
  EXPECT_EQ(AreaCurves[3][2].SignalIndex, 6);
  EXPECT_EQ(AreaCurves[3][3].SignalIndex, 4);
  EXPECT_EQ(AreaCurves[3][4].SignalIndex, 7);
  EXPECT_EQ(AreaCurves[3][3].AxisNo, AreaCurves[3][2].AxisNo);
}

// ---- Signal drops ----

TEST_F(Gestures, SignalDropRefusals) {
  Capture();
  MutexLock lock(WorkspaceMutex);
  TVarSelect s;
  s.Port = 0;
  s.Channel = 9;
  s.Class = 5;
  s.Name = "Dropped";
  SetDraggedSignal(s);
  DragKind = 1;
  CurvesBusy = -1;
  SignalDropStart r = BeginSignalDrop(PointerButton::kLeft, PlotMidX(), PlotMidY(1), KeyOnlyGraphicsHooks());
  EXPECT_TRUE(r.busy);
  EXPECT_FALSE(r.place);
  CurvesBusy = 0;

  for (int a = 4; a <= kMaxAreas; ++a) Put(a, 1, 100 + a, {1.0f});
  Layout();
  SetDraggedSignal(s);
  DragKind = 1;
  // A drop on a time row asks for a new area, and all 32 are taken. CurvesBusy must be 0 after the
  // refusal, or the next drop would be turned away as busy.
  r = BeginSignalDrop(PointerButton::kLeft, PlotMidX(), TimeRowY(2), KeyOnlyGraphicsHooks());
  EXPECT_TRUE(r.areasFull);
  EXPECT_FALSE(r.place);
  EXPECT_EQ(CurvesBusy.load(), 0);
  EXPECT_EQ(UsedAreaCount(), 32);
}

TEST_F(Gestures, SignalOnTheLowerHalfOfTheSecondLegendLineBecomesThird) {
  TVarSelect s;
  s.Port = 0;
  s.Channel = 9;
  s.Class = 5;
  s.Name = "Dropped";
  SignalDropStart start;
  int x = 0, y = 0;
  {
    // The drop has three steps: begin under the mutex, AddCurve with the mutex released, finish
    // under it again. The start result and the point are declared outside this scope because the
    // later steps need them, and the finish must get the same x and y.
    MutexLock lock(WorkspaceMutex);
    SetDraggedSignal(s);
    DragKind = 1;
    const TAreaRect low = LegendBoxes[3][2].Lower;
    x = low.Left + 3;
    y = (low.Top + low.Bottom) / 2;
    start = BeginSignalDrop(PointerButton::kLeft, x, y, KeyOnlyGraphicsHooks());
  }
  ASSERT_TRUE(start.place);
  EXPECT_EQ(start.target, 3);
  const bool added = AddCurve(0, start.curve);
  ASSERT_TRUE(added);
  MutexLock lock(WorkspaceMutex);
  const SignalDropEnd end = FinishSignalDrop(start.target, added, true, x, y);
  EXPECT_EQ(end.placed, 3);
  EXPECT_EQ(NameAt(3, 3), "Dropped");
  EXPECT_EQ(AreaCurves[3][3].AxisNo, AreaCurves[3][2].AxisNo);
  EXPECT_EQ(AreaCurves[3][5].SignalIndex, 7);
  EXPECT_EQ(CurvesBusy.load(), 0);
}

}  // namespace
}  // namespace zym
