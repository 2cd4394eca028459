// The panel's commands offscreen: wheel turns sent to the panel, the view
// switches, the playback timer and the editing commands with the window
// effects they carry out.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QScrollArea>
#include <QTableView>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_editing.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw/trend_draw.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/view_commands.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "trend_commands_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Qt allows a single application object per process, so one made by other tests in the same
  // program is taken over.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

constexpr uint32_t kCurve = RGB(200, 0, 0);
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
// A TDateTime counts days, so a second is 1/86400 and a time difference times kDayMs gives
// milliseconds.
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kDayMs = 86400000.0;

// Runs a real TPanelA inside a scroll area against the shared workspace tables. Every test starts
// from reset tables, adds curves with Put, has the panel lay them out with AllRefresh and then
// issues commands. Commands are called without WorkspaceMutex; the tests take it only around their
// own reads and writes.
class PanelCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    InitLanguageTexts();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ResetCursorState();
      ResetAllCacheKeys();
      ResetTrendDrawState();
      ResetViewCommandState();
      StatisticsGrid = StatisticsGridTable{};
      PanelLayout = TPanelLayout{};
      InitColourSchemes();
      InitDrawingResources();
      NamesShown = 1;
      YScaleShown = 1;
    }
    // -1 is the stopped state; the playback tests see 0 while it runs.
    PlaybackStopped = -1;
    scroll_ = std::make_unique<QScrollArea>();
    scroll_->setWidgetResizable(false);
    scroll_->resize(800, 500);
    // setWidget hands the panel over to the scroll area, so panel_ is only a borrowed pointer and
    // is never deleted here.
    panel_ = new TPanelA;
    scroll_->setWidget(panel_);
    panel_->SetParentFrame(scroll_.get());
    panel_->SetBasePeriodSource([] { return 1000.0; });
    scroll_->show();
    MutexLock lock(WorkspaceMutex);
    panel_->InitGraphics();
  }
  void TearDown() override {
    PlaybackStopped = -1;
    MutexLock lock(WorkspaceMutex);
    // Order matters: the curves' pens and brushes and the panel's graphics go first, then the
    // scroll area deletes the panel, and only then are the shared drawing resources freed and the
    // tables reset.
    for (uint32_t h : handles_) DeletePenBrush(h);
    panel_->FreeGraphics();
    scroll_.reset();
    FreeDrawingResources();
    ResetTrendWorkspace();
    ResetCursorState();
    ResetAllCacheKeys();
    ResetTrendDrawState();
    ResetViewCommandState();
    StatisticsGrid = StatisticsGridTable{};
  }
  // Curve c of area a in display signal s: n samples a second.
  void Put(int a, int c, int s, int n, float value = 5) REQUIRES(WorkspaceMutex) {
    // Areas, curves and signals count from 1 here. The caller holds the lock, as the REQUIRES mark
    // demands.
    TAreaCurve& k = AreaCurves[a][c];
    k.Port = 0;
    k.Channel = static_cast<int16_t>(s);
    k.SignalIndex = static_cast<int16_t>(s);
    k.AxisNo = 1;
    k.CurveClass = kClassAnalog;
    k.Period = 1000;
    k.Name = "Flow" + std::to_string(s);
    // The arrays must reach index s before DisplaySignals[s] is referenced and Samples[s] is
    // filled.
    GrowSignalArrays(s);
    TDisplaySignal& d = DisplaySignals[s];
    d.Color = kCurve;
    d.Pen = CreateSolidPen(kCurve, 1);
    d.Brush = CreateSolidBrush(kCurve);
    // Remembered for TearDown. A test whose command replaces or frees these handles has to correct
    // the list, or stale ones would be deleted.
    handles_.push_back(d.Pen);
    handles_.push_back(d.Brush);
    d.StartTime = kStart;
    d.Count = n;
    // The range is 0 to 10, so the default value 5 lies exactly in the middle.
    d.ShownMax = d.FullMax = 10;
    d.ShownMin = d.FullMin = 0;
    Samples[s].assign(static_cast<std::size_t>(n), value);
    // The highest curve number wins, so curves may be put in any order.
    AreaCurveCount[a] = std::max(AreaCurveCount[a], c);
  }
  // One area over an hour of data, the window 100 s after its start at
  // 500 ms a pixel; laid out by a first full redraw.
  void HourOfData() {
    {
      MutexLock lock(WorkspaceMutex);
      Put(1, 1, 1, 3600);
      DataStart = ViewStart = kStart;
      // 3600 samples one second apart end 3599 seconds after the first.
      DataEnd = ViewEnd = kStart + 3599 * kSecond;
    }
    // PlotWidth comes from this redraw, so the window can be computed only afterwards. With a plot
    // of 600 pixels, 500 ms each would give a view of 300 seconds.
    panel_->AllRefresh();
    MutexLock lock(WorkspaceMutex);
    TimeBase = 500;
    ViewStart = kStart + 100 * kSecond;
    ViewEnd = ViewStart + PlotWidth * TimeBase / kDayMs;
  }
  // Sends one wheel event at a point in panel coordinates; 120 is one notch. Delivery is
  // synchronous, so the effects can be checked right after the call.
  void Wheel(QPoint at, int delta) {
    QWheelEvent e(QPointF(at), QPointF(panel_->mapToGlobal(at)), QPoint(), QPoint(0, delta), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(panel_, &e);
  }
  struct Zones {
    QPoint timeRow, yScale, plot;
  };
  // Picks one point in each zone that treats the wheel differently: 6 pixels below the area for
  // the time row, the middle of the scale margin, and 100 pixels into the plot. It reads the
  // layout, so a full redraw must have come first.
  Zones ZonesOf(int a) {
    MutexLock lock(WorkspaceMutex);
    const TPanelLayout& L = PanelLayout;
    const int plotLeft = L.AreaX[a] + L.ButtonStripWidth + L.ScaleMargin;
    const int top = L.AreaY[a], bottom = top + GraphAreas[a].Height;
    EXPECT_GT(L.ScaleMargin, 4);
    return {{plotLeft + 100, bottom + 6}, {L.AreaX[a] + L.ButtonStripWidth + L.ScaleMargin / 2, (top + bottom) / 2},
            {plotLeft + 100, (top + bottom) / 2}};
  }

  std::unique_ptr<QScrollArea> scroll_;
  TPanelA* panel_ = nullptr;
  std::vector<uint32_t> handles_;
};

TEST_F(PanelCommands, WheelOverTimeRowKeepsTheTimeUnderThePointerAndWritesTheHints) {
  HourOfData();
  QPushButton a, b, c, d;
  panel_->SetScaleButtons(&a, &b, &c, &d);
  const Zones z = ZonesOf(1);
  double before = 0;
  int p = 0;
  {
    MutexLock lock(WorkspaceMutex);
    // The pointer's distance from the plot's left edge, 100 pixels by the way ZonesOf builds the
    // point.
    p = z.timeRow.x() - (PanelLayout.AreaX[1] + PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin);
    before = ViewStart + p * (ViewEnd - ViewStart) / PlotWidth;
  }
  Wheel(z.timeRow, 120);
  std::array<std::string, 4> hints;
  {
    MutexLock lock(WorkspaceMutex);
    // One notch up takes a tenth off: 500 * 0.9 = 450 ms a pixel. The pointer's time was 100 * 500
    // ms = 50 s after the view start and is now 45 s after it, so the start must have moved 5 s
    // later.
    EXPECT_DOUBLE_EQ(TimeBase, 450.0);
    const double after = ViewStart + p * (ViewEnd - ViewStart) / PlotWidth;
    EXPECT_NEAR((after - before) * kDayMs, 0.0, 1.0);
    EXPECT_NEAR((ViewEnd - ViewStart) * kDayMs, PlotWidth * 450.0, 1.0);
    hints = TimeBaseHints();
  }
  const std::array<QPushButton*, 4> buttons = {&a, &b, &c, &d};
  for (std::size_t i = 0; i < 4; ++i) {
    // The hints separate their lines with CR, the tool tips with a newline.
    EXPECT_EQ(buttons[i]->toolTip(), QString::fromStdString(hints[i]).replace('\r', '\n')) << i;
  }
  EXPECT_TRUE(a.toolTip().contains("450.000ms"));
  // The buttons are locals and die before the panel, so it must let go of their pointers.
  panel_->SetScaleButtons(nullptr, nullptr, nullptr, nullptr);
}

TEST_F(PanelCommands, WheelOverYScaleMultipliesTheFactorUpToHundred) {
  HourOfData();
  const Zones z = ZonesOf(1);
  // The expected factor is multiplied step by step in float, as repeated notches do. Twenty of
  // them take 0.96 to about 2.55, far below the limit.
  float expected = 0.96f;
  {
    MutexLock lock(WorkspaceMutex);
    AreaYFactor[1] = 0.96f;
  }
  for (int i = 0; i < 20; ++i) {
    Wheel(z.yScale, 120);
    expected *= 1.05f;
  }
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_FLOAT_EQ(AreaYFactor[1], expected);
    // 99 * 1.05 = 103.95 would pass the limit, so the first notch must stop at 100 and the second
    // must leave it there.
    AreaYFactor[1] = 99.0f;
  }
  Wheel(z.yScale, 120);
  Wheel(z.yScale, 120);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_FLOAT_EQ(AreaYFactor[1], 100.0f);
    EXPECT_DOUBLE_EQ(TimeBase, 500.0);  // the time base is the time row's
  }
}

TEST_F(PanelCommands, WheelOverPlotStepsTheWindowAndStopsPlayback) {
  HourOfData();
  const Zones z = ZonesOf(1);
  panel_->PlaybackTimer()->start();
  // Sets up the running state by hand, timer and flag together, so that the wheel has something to
  // stop.
  PlaybackStopped = 0;
  TDateTime start = 0;
  {
    MutexLock lock(WorkspaceMutex);
    start = ViewStart;
  }
  Wheel(z.plot, -120);
  {
    MutexLock lock(WorkspaceMutex);
    // One notch down moves the window 150 ms later. The two notches up that follow give 150 - 300
    // = -150 ms from the start.
    EXPECT_NEAR((ViewStart - start) * kDayMs, 150.0, 0.01);
  }
  Wheel(z.plot, 120);
  Wheel(z.plot, 120);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NEAR((ViewStart - start) * kDayMs, -150.0, 0.01);
  }
  EXPECT_FALSE(panel_->PlaybackTimer()->isActive());
  EXPECT_EQ(PlaybackStopped.load(), -1);
}

TEST_F(PanelCommands, PlaybackRunsOnTheTimerUntilTheDataEnd) {
  HourOfData();
  QTimer wired;
  panel_->SetTimer(&wired);
  double window = 0;
  {
    MutexLock lock(WorkspaceMutex);
    window = ViewEnd - ViewStart;
    // The window ends 100 ms before the data does: close enough that the first step stays inside
    // and the second reaches the end. The steps are called directly, so the test need not wait for
    // the timer.
    ViewStart = DataEnd - window - 0.1 * kSecond;
    ViewEnd = ViewStart + window;
  }
  panel_->PlaybackCommand(6);
  EXPECT_TRUE(wired.isActive());
  EXPECT_EQ(PlaybackStopped.load(), 0);
  // A picture's cache key changes when its content is replaced or altered, so a different key
  // shows that the area was drawn again.
  const qint64 key = panel_->AreaPicture(1).cacheKey();
  panel_->PlaybackStep();  // still running: the areas are drawn for the moved window
  EXPECT_TRUE(wired.isActive());
  EXPECT_NE(panel_->AreaPicture(1).cacheKey(), key);
  panel_->PlaybackStep();
  EXPECT_FALSE(wired.isActive());
  EXPECT_EQ(PlaybackStopped.load(), -1);
  {
    MutexLock lock(WorkspaceMutex);
    // The last step stops exactly on the data end and keeps nothing beyond it.
    EXPECT_DOUBLE_EQ(ViewEnd, DataEnd);
  }
  // Command 5 starts the timer again even from the data end, and command 4 stops it.
  panel_->PlaybackCommand(5);
  EXPECT_TRUE(wired.isActive());
  panel_->PlaybackCommand(4);
  EXPECT_FALSE(wired.isActive());
  EXPECT_EQ(PlaybackStopped.load(), -1);
  // The timer is a local, so the panel is detached from it before it is destroyed.
  panel_->SetTimer(nullptr);
}

TEST_F(PanelCommands, ColumnToggleCyclesWithEqualHeightsPerColumn) {
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= 5; ++a) Put(a, 1, a, 60);
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 59 * kSecond;
  }
  panel_->AllRefresh();
  for (int expected : {2, 3, 4, 1}) {
    panel_->ToggleView(9);
    // Taken after the toggle and released at the end of each round, so that ToggleView is again
    // called without the lock.
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(ColumnCount, expected);
    // Five areas divided by the columns, rounded up: 3 rows for two columns, 2 for three or four,
    // 5 for one. With four columns, areas 1 to 5 fall in columns 1, 1, 2, 2, 3 and the fourth
    // stays empty.
    const int rows = (5 + expected - 1) / expected;
    for (int a = 1; a <= 5; ++a) {
      // Integer division finds the column: with 3 rows, area 5 gives 4 / 3 * 3 + 1 = 4, the top of
      // the second column.
      const int first = (a - 1) / rows * rows + 1;  // the top area of a's column
      // One column is laid out as column 0.
      if (expected > 1) {
        EXPECT_EQ(GraphAreas[a].Column, (a - 1) / rows + 1) << expected << " " << a;
      }
      EXPECT_EQ(GraphAreas[a].Height, GraphAreas[first].Height) << expected << " " << a;
    }
    EXPECT_GT(GraphAreas[1].Height, 0);
  }
  EXPECT_EQ(AreaMoveBusy.load(), 0);
}

TEST_F(PanelCommands, SchemeToggleRecoloursAndBarStyleCycles) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 60);
    Put(1, 2, 2, 60);
    Put(2, 1, 3, 60);
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 59 * kSecond;
    ColourScheme = 1;
    BarStyle = 4;
  }
  panel_->AllRefresh();
  panel_->ToggleView(8);  // scheme 2: the n-th curve of every area the n-th colour
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ColourScheme, 2);
    // Signal 3 is the first curve of area 2 and so shares colour 1 with the first curve of area 1.
    // Counted on through the areas in scheme 3, it is the third curve and takes colour 3.
    EXPECT_EQ(DisplaySignals[3].Color, CurveColors[1]);
    EXPECT_EQ(DisplaySignals[2].Color, CurveColors[2]);
  }
  panel_->ToggleView(8);  // scheme 3: counted on through the areas
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ColourScheme, 3);
    EXPECT_EQ(DisplaySignals[3].Color, CurveColors[3]);
  }
  // The style starts at 4 and wraps after 5: 5, 1, 2.
  for (int expected : {5, 1, 2}) {
    panel_->ToggleView(7);
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(BarStyle, expected);
  }
  // The recoloured pens belong to the signals now.
  MutexLock lock(WorkspaceMutex);
  handles_.clear();
  for (int s = 1; s <= 3; ++s) handles_.insert(handles_.end(), {DisplaySignals[s].Pen, DisplaySignals[s].Brush});
}

TEST_F(PanelCommands, NewAnalysisEmptiesTheAreasAndTitlesUntitled) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 60);
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 59 * kSecond;
  }
  panel_->AllRefresh();
  QString title;
  panel_->SetTitleCallback([&](const QString& t) { title = t; });
  panel_->NewAnalysis();
  // The title is the caption prefix followed by text 12 of the current language, so both are
  // checked.
  EXPECT_EQ(title.toStdString(), std::string("Untitled.zym - ") + *LangSingle(CurrentLangStr(), 12));
  EXPECT_EQ(CaptionPrefix, "Untitled.zym - ");
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(UsedAreaCount(), 0);
  EXPECT_FLOAT_EQ(AreaYFactor[1], 0.96f);
}

TEST_F(PanelCommands, DeletingTheOnlyAreaLeavesTheBackground) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 60);
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 59 * kSecond;
  }
  panel_->AllRefresh();
  handles_.clear();  // deleting the area frees its curve's pen and brush
  panel_->DeleteArea(1);
  QRgb back;
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreasInUse, 0);
    // ColourScheme counts from 1 while the table starts at 0.
    back = ColorFromColorRef(ColourSchemes[ColourScheme - 1].BackColour).rgb();
  }
  EXPECT_EQ(AreaMergeBusy.load(), 0);
  EXPECT_EQ(AreaMoveBusy.load(), 0);
  EXPECT_TRUE(panel_->AreaPicture(1).isNull());
  // Converted to a fixed format so that pixels compare directly with an opaque QRgb. Steps of 13
  // and 17 sample the picture without reading every pixel.
  const QImage img = panel_->grab().toImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(img.isNull());
  for (int y = 0; y < img.height(); y += 13)
    for (int x = 0; x < img.width(); x += 17) ASSERT_EQ(img.pixel(x, y), back) << x << "," << y;
}

TEST_F(PanelCommands, RemoveSignalMovesLaterAreasUpAndMarksTheCurrentArea) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 60);
    Put(2, 1, 2, 60);
    Put(3, 1, 3, 60);
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 59 * kSecond;
  }
  panel_->AllRefresh();
  {
    MutexLock lock(WorkspaceMutex);
    // Simulates a pick on the only curve of area 2. Removing it empties that area, so area 3 with
    // signal 3 has to move up into its place.
    PickedArea = PickedPressArea = 2;
    PickedCurve = 1;
  }
  panel_->RemoveSignal();
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreasInUse, 2);
    EXPECT_EQ(AreaCurves[2][1].SignalIndex, 3);
    EXPECT_EQ(CurrentArea, 2);
    // The pick is cleared with the removal, which is why the second call below finds nothing to
    // remove.
    EXPECT_EQ(PickedArea, 0);
  }
  const QColor marked = ColorFromColorRef(kCurrentGripColour), normal = ColorFromColorRef(kGripColour);
  EXPECT_EQ(panel_->ControlsOf(2).gripA->palette().color(QPalette::Window), marked);
  EXPECT_EQ(panel_->ControlsOf(1).gripB->palette().color(QPalette::Window), normal);
  // Without a pick nothing happens.
  panel_->RemoveSignal();
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreasInUse, 2);
}

TEST_F(PanelCommands, CurveColourTakesThePickedCurve) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 60);
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 59 * kSecond;
    PickedArea = PickedPressArea = PickedCurve = 1;
  }
  panel_->AllRefresh();
  panel_->SetCurveColor(RGB(0, 128, 255));
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(DisplaySignals[1].Color, RGB(0, 128, 255));
  // The pen is checked as well as the colour field, since a changed field alone would still leave
  // the curve drawn with the old pen.
  EXPECT_EQ(HandleColour(DisplaySignals[1].Pen, 0), RGB(0, 128, 255));
  // The handles recorded by Put may no longer belong to the signal after the recolouring, so the
  // list is rebuilt from the current ones for TearDown to free.
  handles_.clear();
  handles_.insert(handles_.end(), {DisplaySignals[1].Pen, DisplaySignals[1].Brush});
}

TEST_F(PanelCommands, GroupNodeAddsNothingButRedraws) {
  {
    MutexLock lock(WorkspaceMutex);
    // The fresh layout has no width yet, so a positive width after the call can only come from the
    // redraw it caused.
    EXPECT_EQ(PanelLayout.PanelWidth, 0);
  }
  panel_->AddSignalFromTree(nullptr, 1);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(UsedAreaCount(), 0);
  EXPECT_GT(PanelLayout.PanelWidth, 0);  // laid out by the full redraw
  EXPECT_EQ(CurvesBusy.load(), 0);
}

TEST_F(PanelCommands, CurrentAreaSelectsItsLastGridRowAndCursorsShowTheFirstPage) {
  TfrmSingalGrid form;
  form.resize(800, 300);
  form.show();
  panel_->SetStatisticsForm(&form);
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 60);
    Put(1, 2, 2, 60);
    Put(2, 1, 3, 60);
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 59 * kSecond;
  }
  panel_->AllRefresh();
  {
    MutexLock lock(WorkspaceMutex);
    // Row 0 is the heading, rows 1 and 2 belong to the curves of area 1 and row 3 to the one curve
    // of area 2, which is therefore the row to be selected.
    StatisticsGrid.rows.assign(5, GridRow{});
    CurrentArea = 2;
  }
  form.GridChanged();
  panel_->HighlightCurrentArea();
  EXPECT_EQ(form.Grid()->currentIndex().row(), 3);
  // Another page is opened first, so that a current index of 0 afterwards is the work of the
  // toggle.
  form.Pages()->setCurrentIndex(2);
  panel_->ToggleView(4);
  EXPECT_EQ(form.Pages()->currentIndex(), 0);
  // The form is a local and is destroyed before the panel, so the panel must drop its pointer
  // first.
  panel_->SetStatisticsForm(nullptr);
}

TEST_F(PanelCommands, NavigatorPictureShowsAreaOneOverItsFullRange) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 600, 5);
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + 599 * kSecond;
  }
  panel_->AllRefresh();
  MutexLock lock(WorkspaceMutex);
  // Kept for comparison: drawing the navigator needs a time scale of its own and must not leave it
  // in the shared variables.
  const double gridStep = GridTimeStep, mpp = MsPerPixelView;
  const QImage img = panel_->DrawNavigator(1, 500, DataEnd, DataStart, 200);
  ASSERT_EQ(img.size(), QSize(500, 200));
  // Half the full range 0..10, with the area's factor centred in h = 187.
  const int h = 187;
  // With a factor of 0.96 the offset is 0.02 * 187 = 3.74 and the height 187 - 89.76 - 3.74 = 93.5
  // before rounding. A value in mid-range stays in the middle whatever the factor.
  const double o = (1.0 - AreaYFactor[1]) / 2 * h;
  const int y = static_cast<int>(std::lround(h - 5.0 * h / 10.0 * AreaYFactor[1] - o));
  // Here right is the width of the plot, not an x position, so the loop ends at left + right - 2.
  const int left = PanelLayout.ScaleMargin, right = 500 - PanelLayout.ScaleMargin - PanelLayout.BarGraphWidth;
  int onCurve = 0;
  for (int x = left + 2; x < left + right - 2; ++x) onCurve += img.pixel(x, y) == qRgb(200, 0, 0);
  // Leaving out two pixels at each end makes right - 4 columns, and more than nine tenths of them
  // must show the curve's colour.
  EXPECT_GT(onCurve, (right - 4) * 9 / 10);
  // The areas' own time grid is left as it was.
  EXPECT_DOUBLE_EQ(GridTimeStep, gridStep);
  EXPECT_DOUBLE_EQ(MsPerPixelView, mpp);
}

}  // namespace
}  // namespace zym
