/*
 * Drives the trend panel and its small companion windows as real Qt widgets and checks what they
 * do to the shared state and on screen. The fixture resets the global workspace, then puts a fresh
 * panel in a scroll area; tests that need areas call MakeAreas before they send mouse events or
 * call panel commands. Results are read back from globals such as GraphAreas, Marks and MovedArea,
 * from widget properties, from the composed image, or from a count of paint events. The globals
 * outlive a test, so the workspace ones are touched under WorkspaceMutex and leftovers are cleared
 * at the end.
 */
#include "client/trend/ui/small_windows.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QtTest/QTest>

#include <cstdlib>
#include <memory>

#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/ui/docked_windows.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "common/command_line.h"

namespace zym {
namespace {

// Widgets need a QApplication to exist first, and a process can have only one, so an instance
// already there is reused. The arguments are static because Qt keeps referring to them for the
// application's whole life. The offscreen platform is chosen only if the environment names none.
QApplication& App() {
  static int argc = 1;
  static char name[] = "trend_ui_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Counts the paints a widget receives.
class PaintCounter : public QObject {
 public:
  int paints = 0;

 protected:
  // Returning false passes the event on, so the watched widget still paints itself and counting
  // does not change what is tested.
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// Holds the panel and the scroll area around it. The scroll area owns the panel through setWidget,
// so panel_ is a plain pointer that is valid only as long as scroll_ is.
class AreaControlsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ResetAllCacheKeys();
      ResetCursorState();
      PanelLayout = TPanelLayout{};
      InitColourSchemes();
      InitDrawingResources();
    }
    scroll_ = std::make_unique<QScrollArea>();
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->resize(600, 400);
    panel_ = new TPanelA;
    scroll_->setWidget(panel_);
    panel_->SetParentFrame(scroll_.get());
  }
  void TearDown() override {
    MovedArea.store(0);
    // Marks are deleted while the panel still exists. The list then goes back to a single null
    // entry, since marks are numbered from 1 and slot 0 stays empty.
    for (QPointer<TMark>& m : Marks) delete m.data();
    Marks.assign(1, nullptr);
    MarkCount = CurrentMark = 0;
    MutexLock lock(WorkspaceMutex);
    // The graphics must be freed before scroll_ is reset, because that reset destroys the panel
    // and leaves panel_ dangling.
    panel_->FreeGraphics();
    scroll_.reset();
    FreeDrawingResources();
  }
  // Gives areas 1 to n one curve each, with area a showing signal a. The curves are recounted
  // before UsedAreaCount is asked, and the layout comes before the buttons that are placed by it.
  // It takes WorkspaceMutex itself, so callers must not hold it. The pictures are filled white so
  // that tests can tell painted pixels from untouched ones.
  void MakeAreas(int n) {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= n; ++a) {
      AreaCurves[a][1].Port = 0;
      AreaCurves[a][1].Channel = 1;
      AreaCurves[a][1].SignalIndex = static_cast<int16_t>(a);
      AreaCurves[a][1].AxisNo = 1;
    }
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
    panel_->InitGraphics();
    panel_->LayoutAreas();
    panel_->PlaceAreaButtons(AreasInUse);
    for (int a = 1; a <= n; ++a) {
      panel_->ResetAreaBitmap(a);
      panel_->AreaPicture(a).fill(Qt::white);
    }
  }
  // Returns a copy made under the lock, so a test can use the rectangle after the lock is
  // released.
  static TAreaRect Rect(int a) {
    MutexLock lock(WorkspaceMutex);
    return PanelLayout.AreaRect[a];
  }
  std::unique_ptr<QScrollArea> scroll_;
  TPanelA* panel_ = nullptr;
};

// ---- Grips and the drop frame ----

TEST_F(AreaControlsTest, GripDragShowsTheDropFrameOverAPlotAndATimeRow) {
  MakeAreas(2);
  const QAbstractButton* close1 = panel_->ControlsOf(1).close;
  ASSERT_NE(close1, nullptr);
  QWidget* grip = panel_->ControlsOf(1).gripA;
  ASSERT_NE(grip, nullptr);
  const TAreaRect r = Rect(2);
  QTest::mousePress(grip, Qt::LeftButton, {}, QPoint(1, 1));
  EXPECT_EQ(MovedArea.load(), 1);
  panel_->AreaMoveMouseMove(panel_->mapToGlobal(QPoint(r.Left + 20, r.Top + 20)));
  ASSERT_TRUE(panel_->DropFrameShown());
  // Over the plot the frame surrounds the whole area rectangle. Its right side is at Right - 1,
  // the last column inside the area.
  EXPECT_EQ(*panel_->DropFrameShown(), (DropFrame{r.Left, r.Top, r.Right - 1, r.Bottom}));
  // The frame is painted by the panel's own paint, in red.
  const QImage img = panel_->ComposeToImage(panel_->rect());
  EXPECT_EQ(img.pixel(r.Left + 30, r.Top), qRgb(255, 0, 0));
  EXPECT_EQ(img.pixel(r.Right - 1, r.Top + 30), qRgb(255, 0, 0));
  // A point inside the frame is still white: only the outline is drawn, not a filled box.
  EXPECT_EQ(img.pixel(r.Left + 30, r.Top + 30), qRgb(255, 255, 255));

  // Along the time row under area 2.
  panel_->AreaMoveMouseMove(panel_->mapToGlobal(QPoint(r.Left + 20, r.Bottom + 5)));
  ASSERT_TRUE(panel_->DropFrameShown());
  int h = 0;
  {
    MutexLock lock(WorkspaceMutex);
    h = GraphAreas[2].Height;
  }
  // Over the time row the frame starts where the plot ends, at Top + Height, and reaches 12 pixels
  // below the area's rectangle. The pointer at Bottom + 5 is therefore still inside it.
  EXPECT_EQ(*panel_->DropFrameShown(), (DropFrame{r.Left, r.Top + h, r.Right - 1, r.Bottom + 12}));
}

TEST_F(AreaControlsTest, AReleaseOverNoAreaRepaintsOnce) {
  MakeAreas(2);
  scroll_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll_.get()));
  // Paints left over from showing the window are delivered here, before counting starts; otherwise
  // they would be added to the counts below.
  QCoreApplication::processEvents();
  PaintCounter counter;
  panel_->installEventFilter(&counter);
  panel_->AreaMoveMouseDown(1);
  panel_->AreaMoveMouseMove(panel_->mapToGlobal(QPoint(-50, -50)));  // over no area: nothing drawn
  EXPECT_FALSE(panel_->DropFrameShown());
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 0);
  panel_->AreaMoveMouseUp();
  QCoreApplication::processEvents();
  EXPECT_EQ(counter.paints, 1);
  panel_->removeEventFilter(&counter);
}

TEST_F(AreaControlsTest, TheControlsOf32AreasAreMadeOnceEach) {
  MakeAreas(32);
  {
    MutexLock lock(WorkspaceMutex);
    // MakeAreas has already placed the buttons once, so these are the second and third calls. They
    // must reuse the existing controls, or more than 32 close buttons would be found.
    panel_->PlaceAreaButtons(32);
    panel_->PlaceAreaButtons(32);
  }
  int buttons = 0;
  for (QPushButton* b : panel_->findChildren<QPushButton*>(Qt::FindDirectChildrenOnly))
    if (b->text() == "X") ++buttons;
  EXPECT_EQ(buttons, 32);
  for (int a = 1; a <= 32; ++a) EXPECT_EQ(panel_->ControlsOf(a).close->toolTip(), QString::number(a));
}

// ---- Commands run through the panel (no dialog) ----

TEST_F(AreaControlsTest, PanelCommandsActOnTheCurrentAreaAndRedraw) {
  MakeAreas(2);
  {
    // The lock covers only this setup and is released before the panel commands run; it is taken
    // again for the checks.
    MutexLock lock(WorkspaceMutex);
    GrowSignalArrays(2);
    Samples[2] = {1, 2, 3};
    CurrentArea = 2;
    PickedArea = PickedPressArea = 2;
    PickedCurve = 1;
  }
  int ticks = 0;
  // The tick must come exactly once over the whole sequence of commands below.
  panel_->SetWatchdogTick([&] { ++ticks; });
  panel_->SetAreaKind(AreaKindCommand::kXY);
  panel_->ToggleCurrentAreaGrid();
  panel_->AutoScaleCurrentArea();
  panel_->NegatePickedCurve();
  panel_->ReversePickedCurve();
  panel_->SwitchBoolSizes();
  panel_->SwitchLineWidths();
  panel_->SwitchReciprocalFrequency(true);
  panel_->SwitchDrawAllXCurve(true);
  panel_->SetAllAreasKind(AllAreasKind::kTimeAlign);
  panel_->CancelAllAutoScale();
  panel_->ToggleFixedHeight();
  panel_->FixAllToCurrentHeight();
  panel_->SpaceAreasEqually();
  panel_->SetAreaKind(AreaKindCommand::kPowerSpectralDensity);
  panel_->SplitterMoved();
  EXPECT_EQ(ticks, 1);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(GraphAreas[2].GridOff, 1);
  // Negating and reversing both act on the picked curve's signal, 2: {1, 2, 3} becomes {-1, -2,
  // -3} and then {-3, -2, -1}.
  EXPECT_EQ(Samples[2], (std::vector<float>{-3, -2, -1}));
  // Area 1 keeps the kind set for all areas, because the later SetAreaKind changes only the
  // current area, 2.
  EXPECT_EQ(GraphAreas[1].TimeAlign, 1);
  EXPECT_EQ(GraphAreas[2].FFTType, 1);
  EXPECT_EQ(GraphAreas[1].FixedHeight, 0);  // spaced equally last
  // These globals are put back by hand so that the next test does not start with a picked curve or
  // a switched option.
  PickedArea = PickedCurve = PickedPressArea = 0;
  ReciprocalFrequency = false;
  DrawAllXCurve = 0;
}

// ---- Marks ----

TEST_F(AreaControlsTest, AddMarkShowsHiddenMarksCentredAndFocused) {
  panel_->resize(400, 300);
  scroll_->show();
  // Keyboard focus is given only within an active window, and the new mark's focus is checked
  // below.
  QApplication::setActiveWindow(scroll_.get());
  QMenu menu;
  panel_->SetMarkMenu(&menu);
  TMark* first = panel_->AddMark();
  panel_->HideAllMarks();
  EXPECT_FALSE(first->isVisible());
  TMark* second = panel_->AddMark();
  EXPECT_TRUE(first->isVisible());
  EXPECT_EQ(MarkCount, 2);
  EXPECT_EQ(second->Tag, 2);
  // Two marks make three entries: a mark's Tag is its index in Marks, and slot 0 is not used.
  EXPECT_EQ(Marks.size(), 3u);
  EXPECT_EQ(Marks[2], second);
  EXPECT_EQ(second->PopupMenuA, &menu);
  // A new mark is 160 by 14, so in a panel of 400 by 300 it is centred at (120, 143).
  EXPECT_EQ(second->pos(), QPoint((400 - 160) / 2, (300 - 14) / 2));
  EXPECT_TRUE(second->hasFocus());
  CurrentMark = 1;
  panel_->HideCurrentMark();
  EXPECT_FALSE(first->isVisible());
  EXPECT_TRUE(second->isVisible());
  panel_->ShowAllMarks();
  EXPECT_TRUE(first->isVisible());
}

TEST_F(AreaControlsTest, MarkLooksAndGrowsWithItsLines) {
  TMark mark(panel_);
  EXPECT_EQ(mark.size(), QSize(160, 14));
  EXPECT_EQ(mark.font().family(), "Arial");
  EXPECT_EQ(mark.font().pointSize(), 8);
  EXPECT_EQ(mark.palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_EQ(mark.frameShape(), QFrame::NoFrame);
  mark.setPlainText("one\ntwo\nthree");
  // Setting the text from code leaves the height alone. The key press that follows makes the mark
  // fit its lines, though End changes no text: three lines of 14 pixels give 42.
  EXPECT_EQ(mark.height(), 14);
  QTest::keyClick(&mark, Qt::Key_End);
  EXPECT_EQ(mark.height(), 42);
}

TEST_F(AreaControlsTest, MarkDragsByItsPressPointButNotFromItsEdge) {
  panel_->resize(400, 300);
  TMark mark(panel_);
  mark.move(100, 100);
  QWidget* vp = mark.viewport();
  // A press on the top row does not drag.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(10, 0));
  QTest::mouseMove(vp, QPoint(40, 5));
  // The event is built by hand so that it reports the left button as held during the move, and it
  // goes straight to the viewport.
  QMouseEvent move0(QEvent::MouseMove, QPointF(40, 5), vp->mapToGlobal(QPointF(40, 5)), Qt::NoButton,
                    Qt::LeftButton, {});
  QCoreApplication::sendEvent(vp, &move0);
  EXPECT_EQ(mark.pos(), QPoint(100, 100));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(40, 5));
  // A press inside drags: the press point stays under the pointer.
  QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(10, 4));
  QMouseEvent move(QEvent::MouseMove, QPointF(30, 9), vp->mapToGlobal(QPointF(30, 9)), Qt::NoButton, Qt::LeftButton,
                   {});
  QCoreApplication::sendEvent(vp, &move);
  // The pointer went from (10, 4) to (30, 9) within the mark, so the mark moves by (20, 5) from
  // (100, 100).
  EXPECT_EQ(mark.pos(), QPoint(120, 105));
  QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(30, 9));
}

TEST_F(AreaControlsTest, RightClickStoresTheMarksNumber) {
  TMark mark(panel_);
  mark.Tag = 7;
  CurrentMark = 0;
  QTest::mousePress(mark.viewport(), Qt::RightButton, {}, QPoint(5, 5));
  // The number comes from the mark's Tag, not from its place in Marks; this mark was never added
  // to that list.
  EXPECT_EQ(CurrentMark, 7);
}

// ---- Drag tip ----

TEST_F(AreaControlsTest, ActivationMovesTheTipOutOfSight) {
  TfrmDragTipAI tip;
  tip.move(200, 50);
  QEvent activate(QEvent::WindowActivate);
  QCoreApplication::sendEvent(&tip, &activate);
  EXPECT_EQ(tip.x(), -300);
  EXPECT_EQ(tip.width(), 743);
  EXPECT_TRUE(tip.windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(tip.windowFlags() & Qt::FramelessWindowHint);
  EXPECT_EQ(tip.Timer1->interval(), 100);
}

TEST_F(AreaControlsTest, TheTimerHandsTheSixArgumentsInOrder) {
  TfrmDragTipAI tip;
  tip.SetOwnerHandle(0x1234);
  std::vector<const void*> got;
  WindowHandle owner = 0;
  tip.SetUpdater([&](WindowHandle o, TfrmDragTipAI* form, QLabel* label, QLabel* text, QLabel* boolean,
                     QLabel* analog) {
    owner = o;
    got = {form, label, text, boolean, analog};
  });
  tip.Timer1Timer();
  EXPECT_EQ(owner, 0x1234u);
  // The three images arrive in the order 3, 2, 1. They share the type QLabel*, so the compiler
  // would accept a swap and only this comparison shows one.
  EXPECT_EQ(got, (std::vector<const void*>{&tip, tip.Label1, tip.Image3, tip.Image2, tip.Image1}));
}

TEST_F(AreaControlsTest, TheTipFollowsTheDragState) {
  TfrmDragTipAI tip;
  SetDragText("1:2:Speed");
  DragKind = 21;
  UpdateDragTip(tip, 100, 60);
  EXPECT_TRUE(tip.isVisible());
  // isVisibleTo asks whether the label would show if the tip did. That keeps the check meaningful
  // at the end of the test, where the tip itself is hidden and isVisible would be false for every
  // child.
  EXPECT_TRUE(tip.Image2->isVisibleTo(&tip));
  EXPECT_FALSE(tip.Image1->isVisibleTo(&tip));
  EXPECT_FALSE(tip.Image3->isVisibleTo(&tip));
  EXPECT_EQ(tip.Label1->text(), "1:2:Speed");
  // The tip stands 12 pixels right of the given point, at the same height: (100, 60) gives (112,
  // 60).
  EXPECT_EQ(tip.pos(), QPoint(112, 60));
  ResetDragState();
  UpdateDragTip(tip, 100, 60);
  EXPECT_FALSE(tip.isVisible());
  EXPECT_EQ(tip.x(), -300);
  EXPECT_FALSE(tip.Label1->isVisibleTo(&tip));
}

// The tip's timer sleeps until the user presses something, runs while a
// drag shows the tip, and stops at the first tick that finds it hidden.
TEST_F(AreaControlsTest, CreateDragTipWiresThePanelAndTicksOnlyWhileATipMayShow) {
  TfrmDragTipAI* tip = CreateDragTip(*panel_, 0);
  EXPECT_EQ(panel_->frmDragTipAIA, tip);
  EXPECT_EQ(panel_->ListViewA, tip->ListView1);
  EXPECT_EQ(panel_->LabelA, tip->Label1);
  EXPECT_FALSE(tip->Timer1->isActive()) << "ticking with nothing to show";
  QWidget elsewhere;
  // The click goes to a widget unrelated to the panel or the tip, so presses must be noticed
  // across the whole application.
  QTest::mouseClick(&elsewhere, Qt::LeftButton);
  EXPECT_TRUE(tip->Timer1->isActive()) << "a press did not wake the tip";
  SetDragText("1:2:Speed");
  DragKind = 1;
  // The tick is called directly, so the test neither waits for the timer nor depends on its
  // interval.
  tip->Timer1Timer();
  EXPECT_TRUE(tip->isVisible());
  EXPECT_TRUE(tip->Timer1->isActive()) << "stopped while the tip shows";
  ResetDragState();
  tip->Timer1Timer();
  EXPECT_FALSE(tip->isVisible());
  EXPECT_FALSE(tip->Timer1->isActive()) << "still ticking with the tip hidden";
  delete tip;
}

// ---- Navigator ----

TEST_F(AreaControlsTest, EachNavigatorPaintAsksTheTrendPanelForItsPaint) {
  MakeAreas(1);
  TfrmSingalGrid form;
  panel_->SetStatisticsForm(&form);
  scroll_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(scroll_.get()));
  QCoreApplication::processEvents();
  PaintCounter counter;
  panel_->installEventFilter(&counter);
  TPanelB* nav = form.Navigator();
  ASSERT_NE(nav, nullptr);
  nav->resize(200, 40);
  nav->grab();  // one paint of the navigator
  // The navigator's paint only requests a repaint of the panel; the event loop has to run before
  // that paint is delivered and counted.
  QCoreApplication::processEvents();
  EXPECT_GE(counter.paints, 1);
  panel_->removeEventFilter(&counter);
}

// ---- Docked windows ----

TEST_F(AreaControlsTest, StatisticsDockIsAtLeast80HighAndClosesAgain) {
  QSplitter splitter(Qt::Vertical);
  splitter.resize(300, 600);
  auto* top = new QWidget;
  auto* host = new QWidget;
  splitter.addWidget(top);
  splitter.addWidget(host);
  host->hide();
  splitter.show();
  auto* grid = new QWidget;
  EXPECT_TRUE(ToggleStatisticsDock(grid, host, &splitter));
  EXPECT_EQ(grid->parentWidget(), host);
  EXPECT_TRUE(host->isVisible());
  // Index 1 is the host, the second widget added to the splitter.
  EXPECT_GE(splitter.sizes().at(1), 80);
  EXPECT_FALSE(ToggleStatisticsDock(grid, host, &splitter));
  EXPECT_FALSE(grid->isVisible());
  // The grid floats: its host hides.
  ToggleStatisticsDock(grid, host, &splitter);
  HideHostWhenUndocked(grid, host);
  // Taking the grid out of its host is what must hide the host. The grid then has no parent to
  // delete it, so the test does so itself.
  grid->setParent(nullptr);
  EXPECT_FALSE(host->isVisible());
  delete grid;
}

TEST_F(AreaControlsTest, SignalTreeDockWaitsForBusyCurves) {
  QWidget host;
  host.show();
  auto* explorer = new QWidget;
  CurvesBusy.store(1);
  // Closing the dock returns false as well, so the missing parent on the next line is what shows
  // that nothing was docked. Once docked, the tree belongs to the host and is deleted with it.
  EXPECT_FALSE(ToggleSignalTreeDock(explorer, &host, nullptr, true));
  EXPECT_EQ(explorer->parentWidget(), nullptr);
  CurvesBusy.store(0);
  EXPECT_TRUE(ToggleSignalTreeDock(explorer, &host, nullptr, true));
  EXPECT_EQ(explorer->parentWidget(), &host);
  EXPECT_FALSE(ToggleSignalTreeDock(explorer, &host, nullptr, true));
}

// ---- About ----

TEST_F(AreaControlsTest, AboutLaysItselfOutAndIsNewEachTime) {
  QPointer<TfrmAbout> about = OpenAbout(nullptr);
  about->show();
  EXPECT_EQ(AboutWindow(), about);
  EXPECT_TRUE(about->windowTitle().contains(' '));
  EXPECT_TRUE(about->LabelVer->text().endsWith(QLatin1Char(' ') + QString::fromLatin1(ProgramVersion())));
  EXPECT_EQ(about->Button1->size(), QSize(75, 28));
  const int image = about->Image1->width();
  const int label = about->LabelVer->width();
  EXPECT_EQ(about->width(), label + image + 20);
  EXPECT_EQ(about->LabelVer->x(), image + 10);
  // The button is centred under the label's half of the window: half the label's width past the
  // image, less half of its own 75 pixels, which integer division makes 37.
  EXPECT_EQ(about->Button1->x(), image + label / 2 - 75 / 2);
  EXPECT_EQ(about->palette().color(QPalette::Window), QColor(236, 233, 216));
  about->Button1->click();
  // The window is deleted later, not inside the click. Without a running event loop that deletion
  // stays queued, so it is flushed here before the QPointer is checked.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(about.isNull());
  EXPECT_EQ(AboutWindow(), nullptr);
  QPointer<TfrmAbout> again = OpenAbout(nullptr);
  EXPECT_NE(again.data(), nullptr);
  delete again.data();
}

}  // namespace
}  // namespace zym
