// The trend panel on a screen of two device pixels per logical pixel: its
// pictures are drawn at that resolution, while cursors, mouse and copies of
// the view keep working in logical pixels.

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <map>
#include <string>

#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"

namespace zym {
namespace {

constexpr int kX1 = 2;  // the statistics grid's X1 column
constexpr int kRatio = 2;

// Aligned 2 x 2 device-pixel blocks inside `logical` (panel pixels) of a
// picture drawn at ratio 2: how many hold ink (a pixel unlike the region's
// most frequent colour, its background) and how many of those are not one colour.
struct Blocks {
  int inked = 0, split = 0;
};
Blocks CountBlocks(const QImage& shown, const QRect& logical) {
  std::map<QRgb, int> counts;
  for (int y = 2 * logical.top(); y < 2 * (logical.bottom() + 1); ++y)
    for (int x = 2 * logical.left(); x < 2 * (logical.right() + 1); ++x) ++counts[shown.pixel(x, y)];
  QRgb back = 0;
  int most = 0;
  for (const auto& [colour, n] : counts)
    if (n > most) {
      most = n;
      back = colour;
    }
  Blocks b;
  for (int y = logical.top(); y <= logical.bottom(); ++y)
    for (int x = logical.left(); x <= logical.right(); ++x) {
      const QRgb p[4] = {shown.pixel(2 * x, 2 * y), shown.pixel(2 * x + 1, 2 * y), shown.pixel(2 * x, 2 * y + 1),
                         shown.pixel(2 * x + 1, 2 * y + 1)};
      bool ink = false, mixed = false;
      for (QRgb q : p) {
        ink = ink || q != back;
        mixed = mixed || q != p[0];
      }
      b.inked += ink;
      b.split += mixed;
    }
  return b;
}

class PixelRatioJourney : public ProgramTest {
 protected:
  // What the panel shows on a screen of ratio 2: its paint into a picture of that ratio.
  QImage ShownAtRatioTwo() {
    QApplication::processEvents();
    QImage shown(Panel().size() * kRatio, QImage::Format_RGB32);
    shown.setDevicePixelRatio(kRatio);
    shown.fill(Qt::black);
    Panel().render(&shown);
    return shown;
  }
  void DragCursor1(int to) {
    int from = 0, top = 0;
    {
      MutexLock lock(WorkspaceMutex);
      from = CursorX1;
      top = PanelLayout.CursorLineTop[1] + 4;
    }
    DragOnPanel({from, top}, {to, top});
    QApplication::processEvents();
  }
  QString ShownX1(const TfrmSingalGrid& grid) {
    const GridTexts cells = ShownGrid(grid);
    return cells.size() > 1 && cells[1].size() > kX1 ? cells[1][kX1] : QString();
  }
};

// The sample's three areas at ratio 2: the time row's texts and the scale
// labels of area 1 have edges inside logical pixels (a picture drawn at ratio
// 1 and doubled has none); the cursor line stands at the cursor's logical x;
// a cursor dragged to the same logical x reads the same X1 time as at ratio 1;
// a copy of the view is one pixel per logical pixel, its lines where ratio 1
// puts them.
TEST_F(PixelRatioJourney, ThePanelDrawsAtTheScreensRatioAndPlacesInLogicalPixels) {
  TForm1& w = Start(Sample());
  TfrmSingalGrid& grid = *w.StatisticsGrid();
  if (!grid.isVisible()) Trigger("SignalGrid1");
  ASSERT_TRUE(grid.isVisible());
  Key(Qt::Key_F11);
  TPanelLayout L;
  int areas = 0, height1 = 0, heightLast = 0;
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
    L = PanelLayout;
    areas = AreasInUse;
    height1 = GraphAreas[1].Height;
    heightLast = GraphAreas[static_cast<std::size_t>(areas)].Height;
  }
  ASSERT_EQ(areas, 3);
  const int plotLeft = L.AreaPlotX[1];
  const int x = plotLeft + L.PlotWidth / 3;
  DragCursor1(x);
  const QString x1AtOne = ShownX1(grid);
  ASSERT_FALSE(x1AtOne.isEmpty());
  const QImage copyAtOne = Panel().ComposeToImage(Panel().rect());
  ASSERT_FALSE(copyAtOne.isNull());

  Panel().SetPictureRatio(kRatio);
  Panel().AllRefresh();
  ASSERT_TRUE(WaitFor([&] {
    MutexLock lock(WorkspaceMutex);
    return Panel().AreaPicture(1).devicePixelRatio() == kRatio &&
           Panel().AreaPicture(areas).devicePixelRatio() == kRatio;
  }));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(PanelLayout.PlotWidth, L.PlotWidth);
    EXPECT_EQ(PanelLayout.AreaY[3], L.AreaY[3]);
    EXPECT_EQ(CursorX1, x);
  }
  const QImage shown = ShownAtRatioTwo();
  Shot(Panel(), "pixel_ratio_panel");
  const Blocks timeRow = CountBlocks(shown, QRect(plotLeft, L.AreaY[areas] + heightLast, L.PlotWidth, kTimeRowHeight));
  EXPECT_GT(timeRow.inked, 100);
  EXPECT_GT(timeRow.split, timeRow.inked / 4) << "inked " << timeRow.inked;
  const QRect scale(L.AreaX[1] + L.ButtonStripWidth, L.AreaY[1], L.ScaleMargin, height1);
  const Blocks labels = CountBlocks(shown, scale);
  EXPECT_GT(labels.inked, 100);
  EXPECT_GT(labels.split, labels.inked / 4) << "inked " << labels.inked;

  // The cursor line's grip: red over the three logical columns around x,
  // nothing of it two columns further on.
  const int gripY = 2 * (L.CursorLineTop[1] + 6);
  for (int dx : {-2, 0, 3}) {
    SCOPED_TRACE(dx);
    EXPECT_EQ(shown.pixel(2 * x + dx, gripY), qRgb(255, 0, 0));
  }
  EXPECT_NE(shown.pixel(2 * (x + 3), gripY), qRgb(255, 0, 0));

  // The mouse still works in logical pixels.
  DragCursor1(x + 100);
  EXPECT_NE(ShownX1(grid), x1AtOne);
  DragCursor1(x);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(CursorX1, x);
  }
  EXPECT_EQ(ShownX1(grid), x1AtOne);

  // A copy of the view leaves at one pixel per logical pixel: the same size,
  // and the plot's frame, grid and fills where ratio 1 has them; only texts
  // and slanted curve steps may differ.
  const QImage copy = Panel().ComposeToImage(Panel().rect());
  ASSERT_EQ(copy.size(), copyAtOne.size());
  EXPECT_EQ(copy.devicePixelRatio(), 1.0);
  long same = 0, all = 0;
  for (int y = 0; y < copy.height(); ++y)
    for (int cx = 0; cx < copy.width(); ++cx, ++all) same += copy.pixel(cx, y) == copyAtOne.pixel(cx, y);
  EXPECT_GT(same, all * 97 / 100) << same << " of " << all << " pixels as at ratio 1";
}

}  // namespace
}  // namespace zym
