// The program as a new user first meets it: where the main window opens and
// where it opens again, the docks of the sample template, and a dense
// template whose areas are too low for all their legend lines.
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>
#include <QTableView>
#include <QTest>
#include <QToolBar>

#include <algorithm>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/area_cache.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

QRect Available() { return QGuiApplication::primaryScreen()->availableGeometry(); }

TEST_F(ProgramTest, FirstStartIsMaximisedWithTheExplorerAndFiveGridRows) {
  TForm1& w = Launch(Sample());
  EXPECT_TRUE(w.isMaximized());
  QTRY_COMPARE(w.frameGeometry(), Available());
  // The sample template docks the explorer and the grid.
  EXPECT_TRUE(w.Panel2()->isVisible());
  EXPECT_TRUE(w.Panel5()->isVisible());
  QTableView* grid = w.StatisticsGrid()->Grid();
  ASSERT_NE(grid, nullptr);
  QTRY_VERIFY(grid->viewport()->height() >= 5 * grid->verticalHeader()->defaultSectionSize());
  Shot(w, "first_start");
  Shot(*w.ToolBarRow(0), "toolbar_row1");
  Shot(*w.ToolBarRow(1), "toolbar_row2");
}

TEST_F(ProgramTest, PlaceSizeAndMaximisedStateKeptAcrossStarts) {
  const QRect place = QRect(Available().topLeft() + QPoint(40, 30), QSize(620, 450));
  {
    TForm1& w = Launch(Sample());
    w.showNormal();
    w.setGeometry(place);
    QTRY_COMPARE(w.geometry(), place);
    Stop();
  }
  {
    TForm1& w = Launch(Sample());
    EXPECT_FALSE(w.isMaximized());
    QTRY_COMPARE(w.geometry(), place);
    w.showMaximized();
    QTRY_VERIFY(w.isMaximized());
    Stop();
  }
  TForm1& w = Launch(Sample());
  EXPECT_TRUE(w.isMaximized());
  QTRY_COMPARE(w.frameGeometry(), Available());
  // Back from maximised, it takes the place it had.
  w.showNormal();
  QTRY_COMPARE(w.geometry(), place);
}

TEST_F(ProgramTest, PlaceOffEveryScreenIsMovedOntoOne) {
  struct Case {
    const char* what;
    long long left, top, width, height;
  };
  const Case cases[] = {
      {"far right and below", 5000, 4000, 500, 350},
      {"far left and above", -3000, -2000, 500, 350},
      {"larger than the screen", 9000, 0, 5000, 4000},
      {"at the ends of the numbers", -2147483648LL, -2147483648LL, 4294967295LL, 4294967295LL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::ofstream(Path("ZymClient.ini"), std::ios::binary)
        << "[MainWindow]\r\nLeft=" << c.left << "\r\nTop=" << c.top << "\r\nRight=" << c.left + c.width
        << "\r\nBottom=" << c.top + c.height << "\r\nMaximized=0\r\n";
    TForm1& w = Launch(Sample());
    EXPECT_FALSE(w.isMaximized());
    QTRY_VERIFY(Available().contains(w.geometry()));
    EXPECT_EQ(w.width(), std::min<long long>(c.width, Available().width()));
    EXPECT_EQ(w.height(), std::min<long long>(c.height, Available().height()));
    Stop();
  }
}

// One legend line as the panel wrote it into an area's picture.
struct DrawnLegendLine {
  int y;
  std::string text;
  QRect ink;
  QRect bounds;
};

TEST_F(ProgramTest, LowAreasLeaveLegendLinesOutAndSayHowManyMore) {
  constexpr int kAreas = 20;
  constexpr int kCurves = 10;
  WriteTemplate("config.zym", kAreas, kCurves);
  TForm1& w = Start(Sample());
  TPanelA& panel = Panel();
  int legendX = 0;
  {
    MutexLock lock(WorkspaceMutex);
    legendX = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin + 23;
  }
  std::map<const QPaintDevice*, std::vector<DrawnLegendLine>> written;
  panel.SetTextRecorder([&](int x, int y, const QString& text, uint32_t, const Canvas::TextBox& box) {
    if (x == legendX) written[box.device].push_back({y, text.toStdString(), box.ink, box.bounds});
  });
  struct Language {
    const char* item;  // the menu item that switches to it
    const char* more;  // what follows the count on the last line
  };
  for (const Language& language : {Language{"English1", " more"}, Language{"Chinese1", " 条未显示"}}) {
    SCOPED_TRACE(language.item);
    Trigger(language.item);
    written.clear();
    {
      MutexLock lock(WorkspaceMutex);
      ResetAllCacheKeys();
      for (std::size_t a = 0; a < AreaDirty.size(); ++a) AreaDirty[a] = 1;
    }
    panel.AllRefresh();
    // Areas below the frame are drawn when a picture of the whole panel is
    // made, as "Copy view" makes it.
    panel.ComposeToImage(panel.rect());
    ASSERT_TRUE(WaitFor([&] { return written.size() >= kAreas; }));
    Shot(w, std::string("dense_template_") + language.item);

    bool someLeftOut = false;
    for (int a = 1; a <= kAreas; ++a) {
      SCOPED_TRACE("area " + std::to_string(a));
      std::vector<DrawnLegendLine> lines = written[&panel.AreaPicture(a)];
      ASSERT_FALSE(lines.empty());
      std::sort(lines.begin(), lines.end(), [](const DrawnLegendLine& l, const DrawnLegendLine& r) { return l.y < r.y; });
      const int height = panel.AreaPicture(a).height();
      for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(lines[i].bounds.contains(lines[i].ink)) << lines[i].text;
        EXPECT_LE(lines[i].ink.bottom(), height) << lines[i].text;
        for (std::size_t j = i + 1; j < lines.size(); ++j)
          EXPECT_FALSE(lines[i].ink.intersects(lines[j].ink)) << lines[i].text << " / " << lines[j].text;
      }
      // All ten, or the ones that fit and a last line for the rest.
      if (lines.size() < kCurves) {
        someLeftOut = true;
        EXPECT_EQ(lines.back().text, "+" + std::to_string(kCurves - (lines.size() - 1)) + language.more);
        for (std::size_t i = 0; i + 1 < lines.size(); ++i) EXPECT_NE(lines[i].text.front(), '+');
      } else {
        EXPECT_EQ(lines.size(), static_cast<std::size_t>(kCurves));
      }
    }
    EXPECT_TRUE(someLeftOut) << "no area was low enough to leave lines out";
  }
}

}  // namespace
}  // namespace zym
