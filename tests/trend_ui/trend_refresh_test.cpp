// The panel's full redraw, offscreen: what it renders and when, the cursor
// lines and cursor-value legend it leaves, and the readout and Y mark that
// the composition copies over the panel.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/online_scroll.h"
#include "client/trend/ui/online_surface.h"
#include "client/trend/ui/trend_panel.h"

namespace zym {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "trend_refresh_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Another test in the same program may have created the application already, and a second one is
  // not allowed.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// The same red in two encodings: RGB packs it for the drawing pens and brushes, while qRgb is what
// a grabbed pixel is compared with.
constexpr uint32_t kCurve = RGB(200, 0, 0);
constexpr QRgb kCurveRgb = qRgb(200, 0, 0);
constexpr TDateTime kStart = EncodeTDateTime(2024, 3, 5, 8, 0, 0, 0);
constexpr double kSecond = 1.0 / 86400.0;

// One text drawn on the panel's canvas, with its position, as the text recorder reports it.
struct Written {
  int x, y;
  std::string text;
};

class FullRedraw : public ::testing::Test {
 protected:
  // Sets the tables up empty and does not refresh. Each test enters its curves and view first and
  // then calls AllRefresh without holding the lock.
  void SetUp() override {
    App();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ResetCursorState();
      ResetAllCacheKeys();
      ResetTrendDrawState();
      StatisticsGrid = StatisticsGridTable{};
      PanelLayout = TPanelLayout{};
      InitColourSchemes();
      InitDrawingResources();
      NamesShown = 1;
    }
    PlaybackStopped = -1;
    scroll_ = std::make_unique<QScrollArea>();
    scroll_->setWidgetResizable(false);
    scroll_->resize(800, 500);
    panel_ = new TPanelA;
    scroll_->setWidget(panel_);
    panel_->SetParentFrame(scroll_.get());
    // Text is checked through this recorder and not by reading pixels. The list keeps growing, so
    // tests clear it just before the redraw they want to look at.
    panel_->SetTextRecorder([this](int x, int y, const QString& t, uint32_t, const Canvas::TextBox&) {
      written_.push_back({x, y, t.toStdString()});
    });
    MutexLock lock(WorkspaceMutex);
    panel_->InitGraphics();
  }
  void TearDown() override {
    // Reset here because one test leaves it set, and the next refresh would then do nothing.
    ShuttingDown = false;
    PlaybackStopped = -1;
    MutexLock lock(WorkspaceMutex);
    // Put creates a pen and a brush for each curve, and the fixture owns them. They are deleted
    // here, before the drawing resources go.
    for (uint32_t h : handles_) DeletePenBrush(h);
    panel_->FreeGraphics();
    scroll_.reset();
    FreeDrawingResources();
    ResetTrendWorkspace();
    ResetCursorState();
    ResetAllCacheKeys();
    ResetTrendDrawState();
    StatisticsGrid = StatisticsGridTable{};
  }
  // Curve c of area a in display signal s: n samples of `value` a second.
  TAreaCurve& Put(int a, int c, int s, int n, float value, uint8_t cls = kClassAnalog) REQUIRES(WorkspaceMutex) {
    TAreaCurve& k = AreaCurves[a][c];
    k.Port = 0;
    k.Channel = static_cast<int16_t>(s);
    k.SignalIndex = static_cast<int16_t>(s);
    k.AxisNo = 1;
    k.CurveClass = cls;
    k.Period = 1000;
    k.Name = "Flow" + std::to_string(c);
    k.Decimals = 2;
    GrowSignalArrays(s);
    TDisplaySignal& d = DisplaySignals[s];
    d.Color = kCurve;
    d.Pen = CreateSolidPen(kCurve, 1);
    d.Brush = CreateSolidBrush(kCurve);
    handles_.push_back(d.Pen);
    handles_.push_back(d.Brush);
    d.StartTime = kStart;
    d.Count = n;
    d.ShownMax = d.FullMax = 10;
    d.ShownMin = d.FullMin = 0;
    Samples[s].assign(n, value);
    // The count never falls, so a slot can be filled a second time without losing the curves after
    // it. AreasInUse is left alone; a refresh has to work it out.
    AreaCurveCount[a] = std::max(AreaCurveCount[a], c);
    return k;
  }
  // Makes the view equal to the data span. Samples are a second apart, so 100 of them cover 99
  // seconds, which is why the tests pair the two numbers.
  static void View(int seconds) REQUIRES(WorkspaceMutex) {
    DataStart = ViewStart = kStart;
    DataEnd = ViewEnd = kStart + seconds * kSecond;
  }
  QImage Grab() { return panel_->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  bool WroteContaining(const std::string& part) const {
    return std::any_of(written_.begin(), written_.end(),
                       [&](const Written& w) { return w.text.find(part) != std::string::npos; });
  }
  // The readout writes each column at a fixed x, so choosing by x picks out one column, in the
  // order it was written.
  std::vector<Written> WrittenAt(int x) const {
    std::vector<Written> out;
    for (const Written& w : written_)
      if (w.x == x) out.push_back(w);
    return out;
  }

  std::unique_ptr<QScrollArea> scroll_;
  TPanelA* panel_ = nullptr;
  std::vector<Written> written_;
  std::vector<uint32_t> handles_;
};

TEST_F(FullRedraw, NoAreaGivesTheSchemeBackgroundOnly) {
  panel_->AllRefresh();
  QRgb back;
  {
    MutexLock lock(WorkspaceMutex);
    back = ColorFromColorRef(ColourSchemes[ColourScheme - 1].BackColour).rgb();
  }
  const QImage img = Grab();
  ASSERT_FALSE(img.isNull());
  // A coarse grid of pixels is enough to notice anything drawn on the background, and it stops at
  // the first wrong one.
  for (int y = 0; y < img.height(); y += 17)
    for (int x = 0; x < img.width(); x += 23) ASSERT_EQ(img.pixel(x, y), back) << x << "," << y;
  EXPECT_EQ(AllRefreshRunning.load(), 0);
}

TEST_F(FullRedraw, NothingWhileShuttingDown) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 100, 5);
    View(99);
  }
  ShuttingDown = true;
  panel_->AllRefresh();
  // Both checks are needed: no picture was made, and AreasInUse is still 0 although a curve was
  // entered, so the refresh ended before it counted the areas.
  EXPECT_TRUE(panel_->AreaPicture(1).isNull());
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreasInUse, 0);
}

TEST_F(FullRedraw, AreasAreRenderedOnlyWhilePlaybackIsStopped) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 100, 5);
    View(99);
  }
  panel_->AllRefresh();
  const qint64 key = panel_->AreaPicture(1).cacheKey();
  {
    MutexLock lock(WorkspaceMutex);
    // New samples, a new view and the dirty mark each call for a redraw, yet the picture must stay
    // until playback is stopped again.
    Samples[1].assign(100, 8);
    ViewEnd = kStart + 50 * kSecond;
    AreaDirty[1] = 1;
  }
  PlaybackStopped = 0;
  panel_->AllRefresh();
  EXPECT_EQ(panel_->AreaPicture(1).cacheKey(), key);
  PlaybackStopped = -1;
  panel_->AllRefresh();
  EXPECT_NE(panel_->AreaPicture(1).cacheKey(), key);
}

TEST_F(FullRedraw, CurveColourCursorLineAndCursorValuesShow) {
  int plotX, top, bottom;
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 100, 5);
    View(99);
  }
  panel_->AllRefresh();
  {
    MutexLock lock(WorkspaceMutex);
    plotX = PanelLayout.AreaPlotX[1];
    top = PanelLayout.AreaY[1];
    bottom = PanelLayout.AreaBottom[1];
  }
  QImage img = Grab();
  int hits = 0;
  // Looks down one column of the plot. The curve is flat at 5 on a 0 to 10 scale, so a single row
  // in the curve's colour is enough.
  for (int y = top; y < bottom; ++y) hits += img.pixel(plotX + 150, y) == kCurveRgb;
  EXPECT_GE(hits, 1);

  {
    MutexLock lock(WorkspaceMutex);
    // The cursors are set after the layout is known, because their positions are panel pixels
    // counted from the plot's left edge.
    CursorsOn = true;
    CursorX1 = plotX + 100;
    CursorX2 = plotX + 200;
  }
  written_.clear();
  panel_->AllRefresh();
  img = Grab();
  EXPECT_EQ(img.pixel(plotX + 100, top + 5), qRgb(255, 0, 0));  // the x1 line's grip
  EXPECT_TRUE(WroteContaining("Flow1[5")) << "cursor-value legend";
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(StatisticsGrid.rows.size(), 2u);
  // Row 0 is not a curve's row; the first curve stands in row 1, and its column 12 must match the
  // sample count kept with the curve.
  EXPECT_EQ(StatisticsGrid.rows[1][12], std::to_string(AreaCurves[1][1].StatCount));
}

TEST_F(FullRedraw, ReadoutShowsAtItsPlacement) {
  int plotX, top;
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 100, 5);
    Put(1, 2, 2, 100, 1, kClassBool);
    View(99);
  }
  panel_->AllRefresh();
  {
    MutexLock lock(WorkspaceMutex);
    plotX = PanelLayout.AreaPlotX[1];
    top = PanelLayout.AreaY[1];
    // No refresh follows: the readout is placed and drawn while the panel paints, so the Grab
    // below fills in the Readout values.
    ReadoutOn = true;
    MouseX = plotX + 50;
    MouseY = top + 40;
  }
  written_.clear();
  QImage img = Grab();
  int rx, ry, rh;
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ReadoutArea, 1);
    // 13 pixels for each of the two curves and 30 more: 56.
    EXPECT_EQ(ReadoutHeight, 2 * 13 + 30);
    rx = ReadoutX;
    ry = ReadoutY;
    rh = ReadoutHeight;
    EXPECT_EQ(rx, plotX + 50);
  }
  const QImage& pic = panel_->ReadoutPicture();
  // The readout must be copied unscaled to its place, so pixels at its corners and inside are
  // compared with the picture itself.
  for (int dy : {0, 5, 20, rh - 1})
    for (int dx : {0, 100, 300, 492}) EXPECT_EQ(img.pixel(rx + dx, ry + dy), pic.pixel(dx, dy)) << dx << "," << dy;
  // The Boolean row shows its value without decimals.
  bool boolRow = false;
  // The value column starts at x = 170. The text is padded with blanks, which overwrite a longer
  // value from before.
  for (const Written& w : WrittenAt(170)) boolRow |= w.text == "1           ";
  EXPECT_TRUE(boolRow);
  EXPECT_TRUE(WroteContaining("Tx="));

  // Right of x = 492 it opens to the left.
  {
    MutexLock lock(WorkspaceMutex);
    MouseX = plotX + 600;
  }
  Grab();
  MutexLock lock(WorkspaceMutex);
  // Its right edge now lies at the mouse, so x is the mouse position less the readout's width.
  EXPECT_EQ(ReadoutX, plotX + 600 - panel_->ReadoutWidth());
  EXPECT_GE(panel_->ReadoutWidth(), 493);
}

TEST_F(FullRedraw, ReadoutListsAtMost32CurvesAndBlanksTheTextDifference) {
  {
    MutexLock lock(WorkspaceMutex);
    for (int c = 1; c <= 39; ++c) Put(1, c, c, 100, 5);
    Put(1, 40, 40, 100, 0, kClassText);
    // Replaces curve 3 with a text curve. Curve 40 is one too, but it lies beyond the 32 that are
    // listed and could not show the blank difference.
    Put(1, 3, 41, 100, 0, kClassText);
    View(99);
  }
  panel_->AllRefresh();
  {
    MutexLock lock(WorkspaceMutex);
    ReadoutOn = true;
    MouseX = PanelLayout.AreaPlotX[1] + 50;
    MouseY = PanelLayout.AreaY[1] + 20;
  }
  written_.clear();
  Grab();
  MutexLock lock(WorkspaceMutex);
  // 32 rows of 13 and 30 more make 446; with all 40 curves it would be 550.
  EXPECT_EQ(ReadoutHeight, 446);
  int names = 0;
  // rfind with position 0 matches at the start of the text only, so it serves as a prefix test.
  for (const Written& w : WrittenAt(0)) names += w.text.rfind("Flow", 0) == 0;
  EXPECT_EQ(names, 32);
  bool blank = false;
  // The difference column starts at x = 395, and a text curve has twelve blanks there instead of a
  // number.
  for (const Written& w : WrittenAt(395)) blank |= w.text == std::string(12, ' ');
  EXPECT_TRUE(blank);
}

TEST_F(FullRedraw, YMarkShowsTheValueOfTheMouseRow) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 100, 5);
    View(99);
  }
  panel_->AllRefresh();
  {
    MutexLock lock(WorkspaceMutex);
    YMarkOn = true;
    MouseX = PanelLayout.AreaPlotX[1] + 50;
    // The middle of the scale: the empty margins are equal.
    MouseY = PanelLayout.AreaBottom[1] - GraphAreas[1].Height / 2;
  }
  written_.clear();
  Grab();
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(ReadoutArea, 1);
  EXPECT_EQ(ReadoutHeight, 13);
  ASSERT_FALSE(WrittenAt(0).empty());
  const double shown = std::stod(WrittenAt(0).front().text);
  // The tolerance is the value of one pixel row. On a plot 200 pixels high that is 10 / 200 =
  // 0.05.
  EXPECT_NEAR(shown, 5.0, 10.0 / GraphAreas[1].Height);
}

TEST_F(FullRedraw, AlignedStampedAreaKeepsItsPictureWhileNothingMoved) {
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 10, 1);  // never above the threshold: no event
    // In stamped mode the times come from this list, so it needs one stamp for each of the ten
    // samples.
    for (int i = 0; i < 10; ++i) Stamps[1].push_back(kStart + i * kSecond);
    View(9);
    TimeStampedMode = true;
    GraphAreas[1].TimeAlign = 1;
    GraphAreas[1].AlignOp = 1;
    GraphAreas[1].KindParam = 5;
  }
  panel_->AllRefresh();  // draws once: its window moved from nothing to stamp 0
  const qint64 key = panel_->AreaPicture(1).cacheKey();
  {
    MutexLock lock(WorkspaceMutex);
    // Without an event the window stays at the first stamp, with start and end equal. The next
    // refresh finds the same window, which is why the dirty mark alone does not lead to a drawing.
    EXPECT_EQ(GraphAreas[1].DrawnStart, kStart);
    EXPECT_EQ(GraphAreas[1].DrawnEnd, kStart);
    AreaDirty[1] = 1;
    panel_->RefreshStampedAreas();
  }
  EXPECT_EQ(panel_->AreaPicture(1).cacheKey(), key);
  {
    MutexLock lock(WorkspaceMutex);
    // This flag forces the drawing although the window is the same, and the refresh clears it, so
    // it works once.
    AlignRedraw = 1;
    panel_->RefreshStampedAreas();
    EXPECT_EQ(AlignRedraw, 0);
    EXPECT_FALSE(OnlineWaitFlags[kWaitStampedRefresh].load());
  }
  const qint64 redrawn = panel_->AreaPicture(1).cacheKey();
  EXPECT_NE(redrawn, key);
  {
    MutexLock lock(WorkspaceMutex);
    // The shortcut for an unmoved window belongs to TimeAlign. With XYAlign in its place the dirty
    // mark is enough to draw.
    GraphAreas[1].TimeAlign = 0;
    GraphAreas[1].XYAlign = 1;
    AreaDirty[1] = 1;
    panel_->RefreshStampedAreas();
  }
  EXPECT_NE(panel_->AreaPicture(1).cacheKey(), redrawn);
  // Skipped while the online worker refreshes the monitored data.
  const qint64 last = panel_->AreaPicture(1).cacheKey();
  // Both flags go up together: monitoring is on and its worker is busy. They are lowered again
  // before the check, since other tests share them.
  MonitoringOn = 1;
  OnlineRefreshBusy = true;
  {
    MutexLock lock(WorkspaceMutex);
    AreaDirty[1] = 1;
    panel_->RefreshStampedAreas();
  }
  OnlineRefreshBusy = false;
  MonitoringOn = 0;
  EXPECT_EQ(panel_->AreaPicture(1).cacheKey(), last);
}

// The online redraw on the window thread: the window follows the newest ring
// sample and the stamped areas are drawn over it; a paused view or a running
// online refresh leaves everything as it was.
TEST_F(FullRedraw, OnlineRedrawScrollsAndDrawsTheStampedAreas) {
  const TDateTime now = kStart + 60 * kSecond;
  // A fixed clock makes the expected window exact; with the real one the view's end would differ
  // from run to run.
  SetOnlineClock([now] { return now; });
  PanelOnlineSurface surface(*panel_);
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 60, 5);
    // The stamps run from 1 to 60 seconds after the start, so the newest sample lies exactly at
    // the clock's time.
    for (int i = 0; i < 60; ++i) Stamps[1].push_back(kStart + (i + 1) * kSecond);
    View(60);
    DataEnd = now;
    TimeStampedMode = true;
    TimeBase = 10;
    // Put does not count areas and no full refresh runs here, so the number is set by hand before
    // the layout uses it.
    AreasInUse = 1;
    panel_->LayoutAreas();
  }
  MonitoringOn = -1;
  SharedMemoryLive = true;
  // Here playback must be running: the online redraw moves the view only then, the opposite of
  // AllRefresh.
  PlaybackStopped = 0;
  OnlineRefreshBusy = true;
  RedrawOnlineView(surface);  // the refresh writes: nothing moves
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ViewEnd, kStart + 60 * kSecond);
  }
  OnlineRefreshBusy = false;
  RedrawOnlineView(surface);
  {
    MutexLock lock(WorkspaceMutex);
    // The view ends a tenth of a second behind the clock.
    EXPECT_NEAR((now - ViewEnd) / kSecond, 0.1, 1e-6);
    // TimeBase counts milliseconds per pixel: at 10, a plot 600 pixels wide would show 6 seconds.
    EXPECT_NEAR((ViewEnd - ViewStart) / kSecond, PlotWidth * TimeBase / 1000.0, 1e-6);
    EXPECT_GT(PlotWidth, 0);
    EXPECT_EQ(GraphAreas[1].DrawnEnd, ViewEnd);
  }
  const qint64 drawn = panel_->AreaPicture(1).cacheKey();
  // The view is paused now, so a further call must not touch the picture.
  PlaybackStopped = -1;
  RedrawOnlineView(surface);
  EXPECT_EQ(panel_->AreaPicture(1).cacheKey(), drawn);
  // These are shared globals that TearDown does not put back, so the test does it itself.
  MonitoringOn = 0;
  SharedMemoryLive = false;
  SetOnlineClock(nullptr);
  MutexLock lock(WorkspaceMutex);
  TimeStampedMode = false;
}

TEST_F(FullRedraw, SpectrumComputationKeepsItsGuards) {
  int calls = 0;
  // The transform is replaced by a counter, so the test sees whether the computation was let
  // through and not what it yields.
  panel_->SetSpectrumTransform([&](int) { ++calls; });
  {
    MutexLock lock(WorkspaceMutex);
    Put(1, 1, 1, 10, 1);
  }
  panel_->ComputeAreaSpectrum(1);
  EXPECT_EQ(calls, 0);  // not a spectrum kind
  {
    MutexLock lock(WorkspaceMutex);
    // This makes area 1 a spectrum, and the next call gets through. The three calls after that
    // each meet one closed guard: a computation already running, a busy online refresh, and
    // recomputing switched off.
    GraphAreas[1].FFTAmplitude = 1;
  }
  panel_->ComputeAreaSpectrum(1);
  EXPECT_EQ(calls, 1);
  // The busy mark must be down again after a run, or the next computation would be refused.
  EXPECT_FALSE(SpectrumBusy.load());
  SpectrumBusy = true;
  panel_->ComputeAreaSpectrum(1);
  SpectrumBusy = false;
  OnlineRefreshBusy = true;
  panel_->ComputeAreaSpectrum(1);
  OnlineRefreshBusy = false;
  {
    MutexLock lock(WorkspaceMutex);
    SpectrumRecompute = false;
  }
  panel_->ComputeAreaSpectrum(1);
  {
    MutexLock lock(WorkspaceMutex);
    SpectrumRecompute = true;
  }
  // Checked once at the end: had one of the three guards let its call through, the count would be
  // above 1.
  EXPECT_EQ(calls, 1);
}

}  // namespace
}  // namespace zym
