#include "client/trend/cursor_state.h"
#include "client/trend/ui/trend_panel.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <thread>

#include "client/model/drag_state.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/trend/area_cache.h"
#include "client/trend/redraw_request.h"

namespace zym {
namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "trend_ui_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // One application for the whole test program, whichever test file asks first.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Slot 0 is a filler, so that kPlot[a] is the colour of area a for areas 1 to 4.
const QRgb kPlot[] = {0, qRgb(200, 0, 0), qRgb(0, 150, 0), qRgb(0, 0, 180), qRgb(120, 120, 0)};
const QRgb kRow = qRgb(40, 40, 40);
const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kRed = qRgb(255, 0, 0);

class TrendPanelTest : public ::testing::Test {
 protected:
  // Leaves the tables empty and the panel without areas. Tests add areas through MakeAreas, or
  // none at all to see the bare background.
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
    // A frame would take pixels from the viewport, and the size test expects the panel to be the
    // full 600 wide.
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(false);
    scroll_->resize(600, 400);
    panel_ = new TPanelA;
    scroll_->setWidget(panel_);
    panel_->SetParentFrame(scroll_.get());
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    // The panel's graphics are freed while the panel still exists; the reset below deletes it.
    panel_->FreeGraphics();
    scroll_.reset();
    FreeDrawingResources();
  }

  // n areas of one curve each; each picture filled with its colour and the
  // time row below the plot in kRow.
  void MakeAreas(int n, int fixedHeight = 0) {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= n; ++a) {
      AreaCurves[a][1].Port = 0;
      AreaCurves[a][1].Channel = 1;
      AreaCurves[a][1].SignalIndex = static_cast<int16_t>(a);
      AreaCurves[a][1].AxisNo = 1;
      // With fixedHeight 0 the layout shares out the frame's height. Otherwise the given height is
      // kept, even when the areas together are taller than the frame.
      if (fixedHeight) {
        GraphAreas[a].Height = static_cast<int16_t>(fixedHeight);
        GraphAreas[a].FixedHeight = 1;
      }
    }
    // The counts are derived from the curve table, so the curves must be entered first, and
    // AreasInUse must be set before the layout reads it.
    RecountAreaCurves();
    AreasInUse = UsedAreaCount();
    panel_->InitGraphics();
    panel_->LayoutAreas();
    panel_->PlaceAreaButtons(AreasInUse);
    // The index wraps within 1 to 4 and never hits slot 0: area 4 gets colour 4 and area 5 would
    // get colour 1 again.
    for (int a = 1; a <= n; ++a) FillArea(a, kPlot[(a - 1) % 4 + 1]);
    panel_->BuildCursorLineBitmaps();
    panel_->BuildYLineBitmap();
  }
  // Makes a fresh picture for the area's present height, then paints plot and time row. The
  // picture is taller than GraphAreas[a].Height, and the rows from Height down are the time row.
  void FillArea(int a, QRgb colour) REQUIRES(WorkspaceMutex) {
    panel_->ResetAreaBitmap(a);
    QImage& pic = panel_->AreaPicture(a);
    pic.fill(colour);
    for (int y = GraphAreas[a].Height; y < pic.height(); ++y)
      for (int x = 0; x < pic.width(); ++x) pic.setPixel(x, y, kRow);
  }
  // Changes the tables only; the lines show up at the next Grab.
  static void SetCursors(bool on, int x1, int x2) {
    MutexLock lock(WorkspaceMutex);
    CursorsOn = on;
    CursorX1 = x1;
    CursorX2 = x2;
  }
  // Grabbing paints the whole widget into an image, including what lies outside the scroll area's
  // viewport. In RGB32 every pixel is opaque, so it can be compared directly with qRgb values.
  QImage Grab() { return panel_->grab().toImage().convertToFormat(QImage::Format_RGB32); }
  int PlotX(int a) { return PanelLayout.AreaPlotX[a]; }
  int Top(int a) { return PanelLayout.AreaY[a]; }
  int Height(int a) { return GraphAreas[a].Height; }

  std::unique_ptr<QScrollArea> scroll_;
  TPanelA* panel_ = nullptr;  // owned by the scroll area
};

TEST_F(TrendPanelTest, AreasAreComposedAtTheirPlaces) {
  MakeAreas(3);
  // 3 * 119 + 39 + 2 = 398, the most that equal whole-pixel areas can fill of the 400-pixel frame:
  // 120 each would need 401.
  EXPECT_EQ(panel_->size(), QSize(600, 3 * 119 + 39 + 2));  // 400-px frame: 119-px areas
  const QImage img = Grab();
  for (int a = 1; a <= 3; ++a) {
    EXPECT_EQ(img.pixel(PlotX(a) + 30, Top(a) + 20), kPlot[a]) << a;
    EXPECT_EQ(img.pixel(PlotX(a) + 30, Top(a) + Height(a) - 1), kPlot[a]) << a;
  }
  // Only the lowest area of the column shows its time row.
  EXPECT_EQ(img.pixel(PlotX(1) + 30, Top(1) + Height(1) + 5), kWhite);
  // The time row begins at Height, so 5 pixels further down lies inside it.
  EXPECT_EQ(img.pixel(PlotX(3) + 30, Top(3) + Height(3) + 5), kRow);
  // The Y-scale strip of the time row is not copied.
  EXPECT_EQ(img.pixel(PlotX(3) - 5, Top(3) + Height(3) + 5), kWhite);
  // The margin keeps the panel colour.
  EXPECT_EQ(img.pixel(0, 50), qRgb(205, 205, 205));
}

TEST_F(TrendPanelTest, AreaWithItsOwnXAxisShowsItsTimeRowAnywhere) {
  {
    MutexLock lock(WorkspaceMutex);
    // Set before the areas are made, so that layout and pictures already see area 1 as a spectrum.
    // Area 2 is neither a spectrum nor the lowest, so it stays without a time row.
    GraphAreas[1].FFTAmplitude = 1;
  }
  MakeAreas(3);
  const QImage img = Grab();
  EXPECT_EQ(img.pixel(PlotX(1) + 30, Top(1) + Height(1) + 5), kRow);
  EXPECT_EQ(img.pixel(PlotX(2) + 30, Top(2) + Height(2) + 5), kWhite);
}

TEST_F(TrendPanelTest, CursorLineIsRedInItsColumnButNotOnAPlotEdge) {
  MakeAreas(3);
  const int x = PlotX(1) + 50;
  SetCursors(true, x, -100);  // x2 in no plot
  QImage img = Grab();
  for (int a = 1; a <= 3; ++a) {
    EXPECT_EQ(img.pixel(x, Top(a) + 5), kRed) << a;                 // top grip
    EXPECT_EQ(img.pixel(x, Top(a) + Height(a) - 5), kRed) << a;     // bottom grip
    // Two pixels beside the line the plot colour is back, so the line and its grips are narrow.
    EXPECT_EQ(img.pixel(x + 2, Top(a) + 5), kPlot[a]) << a;
  }
  // The dotted line between the grips.
  int red = 0;
  // Between the grips the line is dotted, so not all of the 40 rows are red; at least 10 must be.
  for (int y = Top(1) + 20; y < Top(1) + 60; ++y) red += img.pixel(x, y) == kRed;
  EXPECT_GE(red, 10);

  // A cursor exactly on the plot's left edge draws no grip, neither on that column nor on its
  // neighbours.
  SetCursors(true, PlotX(1), -100);
  img = Grab();
  for (int dx = -1; dx <= 1; ++dx) EXPECT_NE(img.pixel(PlotX(1) + dx, Top(1) + 5), kRed) << dx;
}

// The cursor-line pictures are kept from one picture to the next: an area
// that changes height gets its line and grips at its new height.
TEST_F(TrendPanelTest, CursorLineFollowsAnAreaThatChangesHeight) {
  MakeAreas(2, 100);
  const int x = PlotX(1) + 50;
  SetCursors(true, x, -100);
  EXPECT_EQ(Grab().pixel(x, Top(1) + 95), kRed);  // bottom grip of the 100-px area
  {
    MutexLock lock(WorkspaceMutex);
    GraphAreas[1].Height = 60;
    // A new height takes effect in steps: layout, buttons, pictures, then cursor lines. Area 2
    // keeps its 100 pixels but starts higher up, so positions must be read again through Top.
    panel_->LayoutAreas();
    panel_->PlaceAreaButtons(AreasInUse);
    FillArea(1, kPlot[1]);
    FillArea(2, kPlot[2]);
    panel_->BuildCursorLineBitmaps();
  }
  ASSERT_EQ(Height(1), 60);
  EXPECT_EQ(panel_->CursorLinePicture(1).height(), 60);
  EXPECT_EQ(panel_->CursorLinePicture(2).height(), 100);
  const QImage img = Grab();
  EXPECT_EQ(img.pixel(x, Top(1) + 55), kRed);  // bottom grip of the 60-px area
  EXPECT_EQ(img.pixel(x, Top(1) + 5), kRed);
  EXPECT_EQ(img.pixel(x, Top(2) + 95), kRed);
}

TEST_F(TrendPanelTest, CursorLayerShowsOnlyWhileCursorsAreOn) {
  MakeAreas(1);
  // Ten black rows are painted straight into the layer. They must stay invisible until the cursors
  // are switched on.
  QImage& layer = panel_->CursorLayer(1);
  for (int y = 30; y < 40; ++y)
    for (int x = 0; x < layer.width(); ++x) layer.setPixel(x, y, qRgb(0, 0, 0));
  EXPECT_EQ(Grab().pixel(PlotX(1) + 30, Top(1) + 35), kPlot[1]);
  // Both cursors are placed outside the plot, so the change seen comes from the layer and not from
  // a cursor line.
  SetCursors(true, -1, -1);
  const QImage img = Grab();
  EXPECT_EQ(img.pixel(PlotX(1) + 30, Top(1) + 35), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(PlotX(1) + 30, Top(1) + 45), kPlot[1]);  // cleared layer is transparent
}

TEST_F(TrendPanelTest, ButtonsAndGripsStandWhereTabled) {
  MakeAreas(3);
  int closed = 0;
  QObject::connect(panel_, &TPanelA::AreaCloseClicked, [&](int a) { closed = a; });
  QAbstractButton* third = nullptr;
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= 3; ++a) {
      const AreaControls& c = panel_->ControlsOf(a);
      ASSERT_NE(c.close, nullptr);
      // The close button is 12 by 12 and ends 14 pixels below the area's top, which leaves room
      // before the grips start at 19.
      EXPECT_EQ(c.close->geometry(), QRect(PanelLayout.AreaX[a] + 4, Top(a) + 2, 12, 12));
      EXPECT_EQ(c.close->toolTip(), QString::number(a));
      EXPECT_EQ(c.close->text(), "X");
      EXPECT_EQ(c.close->property("Tag").toInt(), a);
      EXPECT_EQ(c.close->font().family(), "Arial");
      EXPECT_EQ(c.close->font().pointSize(), 5);
      // The grip ends 3 pixels above the area's bottom: for a height of 119 it starts at 19 and is
      // 97 tall, so it ends at 116.
      EXPECT_EQ(c.gripA->geometry(), QRect(PanelLayout.AreaX[a] + 6, Top(a) + 19, 3, Height(a) - 22));
      EXPECT_EQ(c.gripB->geometry(), QRect(PanelLayout.AreaX[a] + 11, Top(a) + 19, 3, Height(a) - 22));
    }
    // Kept so that the pointer can be compared after area 3 is gone. Equality shows that the same
    // button was parked and not replaced.
    third = panel_->ControlsOf(3).close;
  }
  // The close button deletes its area.
  panel_->ControlsOf(2).close->click();
  EXPECT_EQ(closed, 2);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreasInUse, 2);

  // Area 3 left: its controls are parked, not destroyed.
  panel_->PlaceAreaButtons(2);
  EXPECT_EQ(panel_->ControlsOf(3).close, third);
  EXPECT_EQ(third->pos(), QPoint(0, kParkedY));
  EXPECT_EQ(panel_->ControlsOf(3).gripB->pos(), QPoint(0, kParkedY));
  // Parking changes the position but leaves the width as it was.
  EXPECT_EQ(panel_->ControlsOf(3).gripB->width(), 3);
}

TEST_F(TrendPanelTest, ReplacedFactoryMakesTheControls) {
  int made = 0;
  // A factory may leave the grips null, and placing the controls has to cope with that. The button
  // is parented to the panel, which therefore deletes it.
  panel_->SetAreaControlFactory([&](TPanelA& p, int) {
    ++made;
    return AreaControls{new QPushButton(&p), nullptr, nullptr};
  });
  MakeAreas(2);
  EXPECT_EQ(made, 2);
  MutexLock lock(WorkspaceMutex);
  panel_->PlaceAreaButtons(2);
  EXPECT_EQ(made, 2);  // made once per area
}

// The panel is far taller than the 400-pixel frame. Row 999 is the last plot row of a 1000-pixel
// area, so a picture cut short would show there.
TEST_F(TrendPanelTest, TallPanelIsPaintedWhole) {
  MakeAreas(3, 1000);
  EXPECT_EQ(panel_->height(), 3000 + 39 + 2);
  const QImage img = Grab();
  ASSERT_EQ(img.height(), 3041);
  for (int a = 1; a <= 3; ++a) {
    EXPECT_EQ(img.pixel(PlotX(a) + 30, Top(a) + 500), kPlot[a]) << a;
    EXPECT_EQ(img.pixel(PlotX(a) + 30, Top(a) + 999), kPlot[a]) << a;
  }
}

TEST_F(TrendPanelTest, TiledCompositionEqualsOnePiece) {
  MakeAreas(3, 1000);
  const QRect all(0, 0, panel_->width(), panel_->height());
  const QImage whole = panel_->ComposeToImage(all);
  // Pieces of 700 do not line up with the 1000-pixel areas, so seams fall inside the pictures.
  const QImage tiled = panel_->ComposeToImage(all, 700);
  ASSERT_FALSE(whole.isNull());
  EXPECT_EQ(whole, tiled);
  // The rectangle is in panel coordinates, so the part must equal the same cut-out of the whole.
  // 33 divides neither 200 nor 100, which leaves a short last piece.
  const QImage part = panel_->ComposeToImage(QRect(10, 1500, 200, 100), 33);
  EXPECT_EQ(part, whole.copy(10, 1500, 200, 100));
  EXPECT_EQ(whole.pixel(PlotX(3) + 30, Top(3) + 999), kPlot[3]);
}

// MakeAreas is not called, so there is nothing to compose and both corners must show the scheme's
// colour.
TEST_F(TrendPanelTest, NoAreaPaintsTheSchemeBackground) {
  {
    MutexLock lock(WorkspaceMutex);
    ColourScheme = 1;  // black
    panel_->InitGraphics();
    panel_->LayoutAreas();
  }
  panel_->resize(100, 100);
  const QImage img = Grab();
  EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
  EXPECT_EQ(img.pixel(99, 99), qRgb(0, 0, 0));
}

TEST_F(TrendPanelTest, PaintInsideARendererPaintsThePicturesAsTheyStand) {
  MakeAreas(2);
  // Painting happens in this same thread, so it cannot wait for the lock to be released; it has to
  // go on with the pictures it finds.
  MutexLock lock(WorkspaceMutex);  // a renderer holds the lock (nested event loop)
  const QImage img = Grab();
  EXPECT_EQ(img.pixel(PlotX(2) + 30, Top(2) + 20), kPlot[2]);
}

TEST_F(TrendPanelTest, PictureThatCannotBeAllocatedLeavesItsAreaBlank) {
  MakeAreas(2);
  {
    MutexLock lock(WorkspaceMutex);
    const int width = PanelLayout.AreaBitmapWidth;
    // An image this wide cannot be allocated, and QImage reports that by being null. The real
    // width is put back before the grab, because the composition of area 2 uses the same layout
    // value.
    PanelLayout.AreaBitmapWidth = 1 << 30;
    panel_->ResetAreaBitmap(1);
    EXPECT_TRUE(panel_->AreaPicture(1).isNull());
    PanelLayout.AreaBitmapWidth = width;
  }
  const QImage img = Grab();
  EXPECT_EQ(img.pixel(PlotX(1) + 30, Top(1) + 20), kWhite);
  EXPECT_EQ(img.pixel(PlotX(2) + 30, Top(2) + 20), kPlot[2]);
}

TEST_F(TrendPanelTest, ResetAreaBitmapFollowsTheHeightAndKind) {
  MakeAreas(1);
  MutexLock lock(WorkspaceMutex);
  GraphAreas[1].Height = 77;
  panel_->ResetAreaBitmap(1);
  // The picture is 13 pixels taller than the plot to hold the time row: 77 + 13 = 90. The cursor
  // layer has the same size and starts transparent.
  EXPECT_EQ(panel_->AreaPicture(1).size(), QSize(PanelLayout.AreaBitmapWidth, 90));
  EXPECT_EQ(panel_->CursorLayer(1).size(), QSize(PanelLayout.AreaBitmapWidth, 90));
  EXPECT_EQ(panel_->CursorLayer(1).pixelColor(5, 5).alpha(), 0);
  EXPECT_EQ(GraphAreas[1].PlainTrend, 1);
  // PlainTrend is worked out again on each reset from the area's kind settings, so setting DT1
  // turns it off.
  GraphAreas[1].DT1 = 1;
  panel_->ResetAreaBitmap(1);
  EXPECT_EQ(GraphAreas[1].PlainTrend, 0);
}

TEST_F(TrendPanelTest, GraphicsSetUp) {
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(PanelLayout.PanelMargin, 30);
  // Zeroed first, so that the 500 checked below can only come from InitGraphics.
  MoldWidthOffset = 0;
  panel_->InitGraphics();
  EXPECT_EQ(PanelLayout.PanelMargin, 1);
  EXPECT_EQ(MoldWidthOffset, 500.0f);
  EXPECT_EQ(MoldWidthMax, 2000.0f);
  EXPECT_EQ(panel_->ReadoutPicture().size(), QSize(kReadoutPictureWidth, 600));
  EXPECT_EQ(panel_->AreaFont.family(), "Liberation Sans");
  EXPECT_EQ(panel_->AxisFont.family(), "DejaVu Sans");
  const auto pen = PenBrushOf(panel_->CursorPen);
  ASSERT_TRUE(pen);
  EXPECT_EQ(pen->style, PenStyle::Dot);
  EXPECT_EQ(pen->color, RGB(255, 0, 0));
  // The count is taken after a first InitGraphics. A second one must free the pens and brushes it
  // replaces, or the count would rise.
  const size_t live = LivePenBrushCount();
  panel_->InitGraphics();  // again: nothing leaks
  EXPECT_EQ(LivePenBrushCount(), live);
  panel_->FreeGraphics();
  EXPECT_EQ(panel_->CursorPen, 0u);
  EXPECT_TRUE(panel_->ReadoutPicture().isNull());
}

TEST_F(TrendPanelTest, EnteringGivesTheFocus) {
  scroll_->show();
  // The enter event is sent by hand, so the test does not depend on where a real pointer is.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(panel_, &enter);
  EXPECT_EQ(scroll_->focusWidget(), panel_);
}

TEST_F(TrendPanelTest, ClearCurveListEmptiesTheDragTipList) {
  QListWidget list;
  list.addItem("a");
  list.addItem("b");
  // The free function ClearCurveList is given no list; it reaches this one through the panel it
  // was registered with.
  panel_->SetDragTip(nullptr, nullptr, nullptr, nullptr, &list);
  panel_->RememberedNodes[0] = QPersistentModelIndex();
  ClearCurveList();
  EXPECT_EQ(list.count(), 0);
}

// A hundred requests made before the event loop runs must collapse into one redraw. The pending
// mark is cleared by that run, so a later request is queued again.
TEST_F(TrendPanelTest, RedrawRequestsFromAnotherThreadRunOnce) {
  std::atomic<int> runs{0};
  panel_->SetRedrawAction([&] { ++runs; });
  std::thread worker([] {
    for (int i = 0; i < 100; ++i) RequestRedraw();
  });
  // Joining first makes sure that all requests are in before the pending mark is checked.
  worker.join();
  EXPECT_TRUE(RedrawPending());
  EXPECT_EQ(runs, 0);  // queued to this thread
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(RedrawPending());
  RequestRedraw();
  QCoreApplication::processEvents();
  EXPECT_EQ(runs, 2);
}

// What a renderer does with the caches before and after it draws an area.
class PanelCacheTest : public TrendPanelTest {
 protected:
  void SetUp() override {
    TrendPanelTest::SetUp();
    MakeAreas(2);
    MutexLock lock(WorkspaceMutex);
    // The view starts equal to the data span, so the first rendering is a full-span picture that a
    // later zoom-all can bring back.
    DataStart = ViewStart = 45000.0;
    DataEnd = ViewEnd = 45001.0;
    for (int a = 1; a <= 2; ++a) {
      DisplaySignals[a].FirstVisible = 0;
      DisplaySignals[a].LastVisible = 500;
    }
  }
  // Returns true when the area was drawn afresh.
  bool Render(int a, QRgb colour) REQUIRES(WorkspaceMutex) {
    if (panel_->FullSpanCacheHit(a, ViewStart, ViewEnd) || panel_->ViewCacheHit(a)) return false;
    FillArea(a, colour);
    panel_->SaveAreaKey(a, 1, ViewStart, ViewEnd);
    panel_->SaveAreaKey(a, 0, ViewStart, ViewEnd);
    return true;
  }
  void RenderAll(QRgb colour) REQUIRES(WorkspaceMutex) {
    for (int a = 1; a <= AreasInUse; ++a) Render(a, colour);
    // The view key belongs to all areas together, so it is saved after the last one. Saved
    // earlier, it could make a later area look unchanged although it had not been drawn yet.
    SaveViewKey();
  }
};

TEST_F(PanelCacheTest, UnchangedViewKeepsThePicture) {
  MutexLock lock(WorkspaceMutex);
  RenderAll(kPlot[3]);
  // QImage gives a new cache key when its pixels are modified, so an equal key means the picture
  // was not touched.
  const qint64 key = panel_->AreaPicture(1).cacheKey();
  // The lambda states the lock requirement itself, because thread-safety analysis looks at a
  // lambda as a separate function.
  const bool drawn = [&]() REQUIRES(WorkspaceMutex) {
    if (panel_->ViewCacheHit(1)) return false;
    FillArea(1, kPlot[4]);
    return true;
  }();
  EXPECT_FALSE(drawn);
  EXPECT_EQ(panel_->AreaPicture(1).cacheKey(), key);
}

TEST_F(PanelCacheTest, NewColourSchemeDrawsEveryArea) {
  MutexLock lock(WorkspaceMutex);
  RenderAll(kPlot[3]);
  ViewStart = 45000.2;  // off the full span, so only the view cache is asked
  RenderAll(kPlot[3]);
  const qint64 key = panel_->AreaPicture(2).cacheKey();
  EXPECT_FALSE(Render(2, kPlot[3]));
  // Both areas must miss although neither their curves nor the view changed. The Render just above
  // proves that area 2 would have hit before.
  ColourScheme = 1;
  EXPECT_TRUE(Render(1, kPlot[4]));
  EXPECT_TRUE(Render(2, kPlot[4]));
  EXPECT_NE(panel_->AreaPicture(2).cacheKey(), key);
}

TEST_F(PanelCacheTest, ZoomAllRestoresTheFullSpanPicture) {
  MutexLock lock(WorkspaceMutex);
  RenderAll(kPlot[3]);  // whole span
  ViewStart = 45000.25;
  ViewEnd = 45000.5;
  // The zoomed view gets its own visible range, so that the return to 0 and 500 at the end shows
  // the old range was restored with the picture.
  DisplaySignals[1].FirstVisible = 100;
  DisplaySignals[1].LastVisible = 200;
  RenderAll(kPlot[4]);  // zoomed in: drawn anew
  EXPECT_EQ(panel_->AreaPicture(1).pixel(30, 10), kPlot[4]);
  ViewStart = DataStart;
  ViewEnd = DataEnd;
  EXPECT_FALSE(Render(1, kPlot[2]));
  EXPECT_EQ(panel_->AreaPicture(1).pixel(30, 10), kPlot[3]);
  // Equal cache keys mean that both images share one pixel buffer: the picture was handed over,
  // not drawn or copied pixel by pixel.
  EXPECT_EQ(panel_->AreaPicture(1).cacheKey(), panel_->SpanPicture(1).cacheKey());
  EXPECT_EQ(DisplaySignals[1].FirstVisible, 0);
  EXPECT_EQ(DisplaySignals[1].LastVisible, 500);
}

TEST_F(PanelCacheTest, ZoomAllAfterTheGridChangedDrawsAgain) {
  MutexLock lock(WorkspaceMutex);
  GraphAreas[2].GridOff = 1;  // area 1 keeps "some area shows its grid" true
  RenderAll(kPlot[3]);
  ViewStart = 45000.25;
  RenderAll(kPlot[4]);
  // Only this area's own setting changes, while the overall answer stays the same, so the key must
  // hold the grid setting per area.
  GraphAreas[2].GridOff = 0;
  ViewStart = DataStart;
  EXPECT_TRUE(Render(2, kPlot[1]));
}

TEST_F(PanelCacheTest, ClearedAreaForgetsItsPicture) {
  MutexLock lock(WorkspaceMutex);
  RenderAll(kPlot[3]);
  panel_->ClearAreaGraphics(1);
  // Clearing drops the kept full-span picture too, so the next rendering draws although the view
  // is the same.
  EXPECT_TRUE(panel_->SpanPicture(1).isNull());
  EXPECT_TRUE(Render(1, kPlot[4]));
}

TEST_F(PanelCacheTest, CopiedAreaTakesPictureAndKeys) {
  MutexLock lock(WorkspaceMutex);
  ViewStart = 45000.25;  // off the full span: only the view cache answers
  RenderAll(kPlot[3]);
  // Area 2 is recoloured without saving keys, so the two pictures differ and the colour at the end
  // shows whose picture area 1 holds.
  FillArea(2, kPlot[2]);
  panel_->CopyAreaCache(2, 1);
  // The curves go along with the cache. The copied key was made for area 2's signal, and area 1
  // still named its own.
  AreaCurves[1] = AreaCurves[2];
  EXPECT_FALSE(Render(1, kPlot[4]));
  EXPECT_EQ(panel_->AreaPicture(1).pixel(30, 10), kPlot[2]);
}

}  // namespace
}  // namespace zym
