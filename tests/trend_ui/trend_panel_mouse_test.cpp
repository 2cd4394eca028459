// The panel's mouse and drop handling offscreen: QTest presses, moves and
// releases, and drops carrying the in-process signal payload, checked
// against the trend tables.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDropEvent>
#include <QMenu>
#include <QScrollArea>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/mouse_gestures.h"
#include "client/trend/view_commands.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/ui/var_select_mime.h"

namespace zym {
namespace {

// Qt allows one QApplication per process, so an instance made elsewhere is taken over before a new
// one is built. The new one is never deleted, and argc and argv are static because QApplication
// keeps references to them for its whole life.
QApplication& App() {
  static int argc = 1;
  static char name[] = "trend_panel_mouse_test";
  static char* argv[] = {name, nullptr};
  // The platform is chosen when QApplication is constructed, so the variable has to be set before
  // that. A value already in the environment wins.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// TDateTime counts days, so one second is 1/86400 of a unit.
constexpr double kSecond = 1.0 / 86400.0;
constexpr TDateTime kStart = 45000.0;

class PanelMouse : public ::testing::Test {
 protected:
  // Puts the shared trend tables back to a known state, builds a panel inside a scroll area, fills
  // the tables and refreshes once. The table writes are done under WorkspaceMutex in two closed
  // blocks, and the refresh runs with the lock released.
  void SetUp() override {
    App();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ResetCursorState();
      ResetAllCacheKeys();
      ResetTrendDrawState();
      ResetPointerState();
      ResetViewCommandState();
      ClearZoomHistory();
      StatisticsGrid = StatisticsGridTable{};
      PanelLayout = TPanelLayout{};
      InitColourSchemes();
      InitDrawingResources();
      NamesShown = 1;
    }
    ResetDragState();
    // Areas are rendered only while playback is stopped, which -1 stands for. With 0 the refresh
    // at the end of SetUp would leave the pictures undrawn.
    PlaybackStopped = -1;
    CurvesBusy = 0;
    scroll_ = std::make_unique<QScrollArea>();
    scroll_->setWidgetResizable(false);
    scroll_->resize(800, 500);
    panel_ = new TPanelA;
    // The scroll area takes ownership, so panel_ stays a plain pointer and dies with scroll_.
    scroll_->setWidget(panel_);
    panel_->SetParentFrame(scroll_.get());
    curveMenu_ = std::make_unique<QMenu>();
    curveMenu_->addAction("Remove Signal");
    areaMenu_ = std::make_unique<QMenu>();
    areaMenu_->addAction("AutoScale");
    panel_->SetPopupMenus(curveMenu_.get(), areaMenu_.get());
    for (int i = 0; i < kPanelMenuItems; ++i) {
      actions_.push_back(std::make_unique<QAction>(QString::number(i)));
      panel_->SetMenuItem(i, actions_.back().get());
    }
    // The sink captures this fixture, which is why TearDown replaces it before anything else.
    SetMessageSink([this](const MessageBoxRequest& r) { messages_.push_back(r.text); });
    {
      MutexLock lock(WorkspaceMutex);
      panel_->InitGraphics();
      // Three areas of 2, 1 and 4 curves, a minute of data.
      int s = 1;
      // The signal number runs on across the areas: area 1 gets signals 1 and 2, area 2 gets 3,
      // and area 3 gets 4 to 7.
      for (int a = 1; a <= 3; ++a)
        for (int c = 1; c <= (a == 1 ? 2 : a == 2 ? 1 : 4); ++c) Put(a, c, s++);
      DataStart = ViewStart = kStart;
      DataEnd = ViewEnd = kStart + 60 * kSecond;
    }
    // The point helpers read rectangles from the layout and legend tables, so a refresh has to
    // come before the first mouse event.
    panel_->AllRefresh();
  }
  void TearDown() override {
    SetMessageSink({});
    CurvesBusy = 0;
    ResetDragState();
    MutexLock lock(WorkspaceMutex);
    // FreeGraphics goes through panel_, so it must run before scroll_ is reset and deletes the
    // panel.
    panel_->FreeGraphics();
    scroll_.reset();
    FreeDrawingResources();
    ResetTrendWorkspace();
    ResetCursorState();
    ResetPointerState();
    ResetAllCacheKeys();
  }
  // Enters curve c of area a with 60 samples of 5 on a 0 to 10 scale. The two counts only grow, so
  // curves can be put in any order.
  static void Put(int a, int c, int s) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[a][c];
    k.Port = 0;
    k.Channel = static_cast<int16_t>(s);
    k.SignalIndex = static_cast<int16_t>(s);
    k.AxisNo = 1;
    k.CurveClass = kClassAnalog;
    k.Period = 1000;
    k.Name = "Flow" + std::to_string(s);
    GrowSignalArrays(s);
    TDisplaySignal& d = DisplaySignals[s];
    d.StartTime = kStart;
    d.Count = 60;
    d.ShownMax = d.FullMax = 10;
    d.ShownMin = d.FullMin = 0;
    Samples[s].assign(60, 5.0f);
    AreaCurveCount[a] = std::max(AreaCurveCount[a], c);
    AreasInUse = std::max(AreasInUse, a);
  }
  // Centre of area a's rectangle, shifted sideways by dx. The point is returned by value, so the
  // lock is released before the caller sends its event.
  static QPoint PlotPoint(int a, int dx = 0) {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = PanelLayout.AreaRect[a];
    return {(r.Left + r.Right) / 2 + dx, (r.Top + r.Bottom) / 2};
  }
  static QPoint LegendPoint(int a, int c, bool lower) {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = lower ? LegendBoxes[a][c].Lower : LegendBoxes[a][c].Upper;
    return {r.Left + 3, (r.Top + r.Bottom) / 2};
  }
  // The mime data still belongs to the sender after a drop, so it is deleted here. Whether the
  // panel accepted is not reported; tests that care call Deliver.
  void Drop(const std::vector<TVarSelect>& table, QPoint at) {
    auto* data = new VarSelectMimeData(table);
    Deliver(data, at);
    delete data;
  }
  // A drop reaches the widget that accepted the drag's enter.
  bool Deliver(QMimeData* data, QPoint at) {
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel_, &enter);
    // A refused enter ends the drag, so no drop event is sent and the caller gets false.
    if (!enter.isAccepted()) return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(panel_, &drop);
    return true;
  }
  static TVarSelect Signal(const std::string& name, int channel) {
    TVarSelect s;
    s.Port = 0;
    s.Channel = static_cast<int16_t>(channel);
    s.Class = 5;
    s.Name = name;
    return s;
  }

  std::unique_ptr<QScrollArea> scroll_;
  TPanelA* panel_ = nullptr;
  std::unique_ptr<QMenu> curveMenu_, areaMenu_;
  std::vector<std::unique_ptr<QAction>> actions_;
  std::vector<std::string> messages_;
};

TEST_F(PanelMouse, RightPressPopsTheCurveOrTheAreaMenu) {
  QTest::mousePress(panel_, Qt::RightButton, Qt::NoModifier, LegendPoint(3, 2, false));
  EXPECT_TRUE(curveMenu_->isVisible());
  curveMenu_->hide();
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(PickedArea, 3);
    EXPECT_EQ(PickedCurve, 2);
    EXPECT_EQ(CurrentArea, 3);
    // Changed between the two presses, so the ticks checked below must come from the state of area
    // 2 at the moment its menu opens.
    GraphAreas[2].FFTAmplitude = 1;
    GraphAreas[2].FFTType = 1;
  }
  QTest::mouseRelease(panel_, Qt::RightButton, Qt::NoModifier, LegendPoint(3, 2, false));
  QTest::mousePress(panel_, Qt::RightButton, Qt::NoModifier, PlotPoint(2, 200));
  EXPECT_TRUE(areaMenu_->isVisible());
  areaMenu_->hide();
  // Menu items are indexed by letter from A: 'J' - 'A' is 9 and 'G' - 'A' is 6.
  EXPECT_TRUE(actions_['J' - 'A']->isChecked());
  EXPECT_FALSE(actions_['G' - 'A']->isChecked());
  EXPECT_FALSE(actions_[1]->isCheckable());  // MenuItemB is left alone
}

TEST_F(PanelMouse, MiddleClickOutsideEveryAreaZoomsAll) {
  {
    MutexLock lock(WorkspaceMutex);
    ViewStart = kStart + 10 * kSecond;
    ViewEnd = kStart + 20 * kSecond;
  }
  QTest::mouseClick(panel_, Qt::MiddleButton, Qt::NoModifier, QPoint(2, 2));
  MutexLock lock(WorkspaceMutex);
  EXPECT_DOUBLE_EQ(ViewStart, DataStart);
  EXPECT_DOUBLE_EQ(ViewEnd, DataEnd);
}

// The drag covers 200 pixels of a plot that shows 60 seconds. With a plot 600 pixels wide the new
// view would span 60 * 200 / 600 = 20 seconds; half a second is allowed for pixel rounding.
TEST_F(PanelMouse, LeftDragInAPlotZooms) {
  const QPoint a = PlotPoint(1, -100), b = PlotPoint(1, 100);
  QTest::mousePress(panel_, Qt::LeftButton, Qt::NoModifier, a);
  EXPECT_TRUE(panel_->PointerConfined());
  QTest::mouseMove(panel_, b);
  QTest::mouseRelease(panel_, Qt::LeftButton, Qt::NoModifier, b);
  EXPECT_FALSE(panel_->PointerConfined());
  MutexLock lock(WorkspaceMutex);
  EXPECT_NEAR((ViewEnd - ViewStart) / kSecond, 60.0 * 200 / PlotWidth, 0.5);
  EXPECT_EQ(ZoomTop, 2);
  EXPECT_EQ(ZoomRectOn, 0);
}

// Both cursors are set inside area 1, 250 pixels apart, and the panel is refreshed before the
// press. Dragging by 40 must move x1 by exactly 40, release the grab and fill the statistics grid
// that SetUp emptied.
TEST_F(PanelMouse, DraggingTheX1GripMovesTheCursor) {
  int x0 = 0, top = 0;
  {
    MutexLock lock(WorkspaceMutex);
    CursorsOn = true;
    CursorX1 = PanelLayout.AreaPlotX[1] + 50;
    CursorX2 = PanelLayout.AreaPlotX[1] + 300;
    x0 = CursorX1;
    top = PanelLayout.CursorLineTop[1] + 4;
  }
  panel_->AllRefresh();
  QTest::mousePress(panel_, Qt::LeftButton, Qt::NoModifier, QPoint(x0, top));
  QTest::mouseMove(panel_, QPoint(x0 + 40, top));
  QTest::mouseRelease(panel_, Qt::LeftButton, Qt::NoModifier, QPoint(x0 + 40, top));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(CursorX1, x0 + 40);
  EXPECT_FALSE(Cursor1Grabbed);
  EXPECT_GT(StatisticsGrid.rows.size(), 2u);
}

// The shift is set in area 1 and the scale factor in area 2, but only area 1 is double-clicked, so
// the test also shows that the factor of another area is restored.
TEST_F(PanelMouse, DoubleClickRestoresScaling) {
  {
    MutexLock lock(WorkspaceMutex);
    AreaCurves[1][1].Shift = 700;
    AreaYFactor[2] = 0.4f;
  }
  QTest::mouseDClick(panel_, Qt::LeftButton, Qt::NoModifier, PlotPoint(1));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreaCurves[1][1].Shift, 0);
  EXPECT_FLOAT_EQ(AreaYFactor[2], 0.96f);
  EXPECT_EQ(AutoScaleOn[1], 1);
}

// Area 2 starts with one curve, so the dropped ones take slots 2 to 4. They share an axis with
// each other, not with the curve already there.
TEST_F(PanelMouse, ThreeDroppedSignalsLandInSelectionOrderOnOneAxis) {
  Drop({Signal("A", 20), Signal("B", 21), Signal("C", 22)}, PlotPoint(2, 150));
  MutexLock lock(WorkspaceMutex);
  ASSERT_EQ(AreaCurveCount[2], 4);
  EXPECT_EQ(AreaCurves[2][2].Name.str(), "A");
  EXPECT_EQ(AreaCurves[2][3].Name.str(), "B");
  EXPECT_EQ(AreaCurves[2][4].Name.str(), "C");
  EXPECT_EQ(AreaCurves[2][2].AxisNo, AreaCurves[2][4].AxisNo);
  EXPECT_NE(AreaCurves[2][2].AxisNo, AreaCurves[2][1].AxisNo);
  EXPECT_EQ(CurvesBusy.load(), 0);
}

TEST_F(PanelMouse, DropsOfOtherTypesOrWhileBusyAreIgnored) {
  auto* plain = new QMimeData;
  // The text resembles a signal, but it is plain text and not the signal payload, so the enter
  // itself is refused.
  plain->setText("[0:5]Flow");
  EXPECT_FALSE(Deliver(plain, PlotPoint(1)));
  delete plain;
  // The flag must be down again before the test ends; the count of 2 is the one SetUp left in area
  // 1.
  CurvesBusy = -1;
  Drop({Signal("A", 20)}, PlotPoint(1));
  CurvesBusy = 0;
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreaCurveCount[1], 2);
}

// Moving the single curve of area 2 empties that area, so it is removed and area 3 becomes area 2.
// That area had 4 curves and now holds 5, and it is the current one.
TEST_F(PanelMouse, OnlyCurveDraggedOntoAnotherPlotDeletesItsArea) {
  QTest::mousePress(panel_, Qt::LeftButton, Qt::NoModifier, LegendPoint(2, 1, false));
  QTest::mouseMove(panel_, PlotPoint(3, 150));
  QTest::mouseRelease(panel_, Qt::LeftButton, Qt::NoModifier, PlotPoint(3, 150));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreasInUse, 2);
  EXPECT_EQ(AreaCurveCount[2], 5);
  EXPECT_EQ(CurrentArea, 2);
  EXPECT_EQ(AreaMergeBusy.load(), 0);
}

}  // namespace
}  // namespace zym
