#include "client/trend/ui/statistics_grid_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTest>

#include <cstdlib>

#include "client/model/trend_tables.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

QApplication& GridApp() {
  static int argc = 1;
  static char name[] = "grid_window_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class GridWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GridApp();
    InitLanguageTexts();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    StatisticsGrid.rows.assign(3, GridRow{});
    StatisticsGrid.rows[1][4] = "00:00:01.500";
    StatisticsGrid.rows[2][4] = "00:00:02.000";
    StatisticsGrid.rows[1][1] = "S1";
  }
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    StatisticsGrid.rows.assign(2, GridRow{});
    ResetTrendWorkspace();
  }
};

TEST_F(GridWindowTest, CopySelectedWithConvert) {
  TfrmSingalGrid w;
  w.resize(800, 300);
  w.show();
  w.GridChanged();
  {
    MutexLock lock(WorkspaceMutex);
    CurrentArea = 0;  // as after a click in the grid: the selection is copied
  }
  QItemSelectionModel* sel = w.Grid()->selectionModel();
  sel->select(w.Grid()->model()->index(1, 4), QItemSelectionModel::Select);
  sel->select(w.Grid()->model()->index(2, 4), QItemSelectionModel::Select);
  w.CopySelected(true);
  ASSERT_EQ(w.GridMarks.size(), 3u);
  EXPECT_EQ(w.GridMarks[1][4], 1);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "1500\r\n00:00:02.000");
}

TEST_F(GridWindowTest, ClickInTheGridClearsCurrentArea) {
  TfrmSingalGrid w;
  w.resize(800, 300);
  w.show();
  w.GridChanged();
  {
    MutexLock lock(WorkspaceMutex);
    CurrentArea = 3;
  }
  const QRect cell = w.Grid()->visualRect(w.Grid()->model()->index(1, 2));
  QTest::mouseClick(w.Grid()->viewport(), Qt::LeftButton, {}, cell.center());
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(CurrentArea, 0);
}

TEST_F(GridWindowTest, TabsAndMenuTakeTheLanguageTexts) {
  TfrmSingalGrid w;
  const TLangStr& l = CurrentLangStr();
  EXPECT_EQ(w.Pages()->tabText(0).toStdString(), l.Label[5]);
  EXPECT_EQ(w.Pages()->tabText(1).toStdString(), l.Label[6]);
  EXPECT_EQ(w.PopupMenu()->actions().back()->text().toStdString(), l.Label[506] + " " + l.Label[59] + ".y");
  EXPECT_EQ(w.Pages()->tabPosition(), QTabWidget::South);
}

TEST_F(GridWindowTest, NavigatorDragMovesTheViewAndRedrawsOnRelease) {
  TfrmSingalGrid w;
  int redraws = 0;
  TfrmSingalGrid::Hooks hooks;
  hooks.redrawAreas = [&] { ++redraws; };
  w.SetHooks(hooks);
  w.resize(800, 300);
  w.show();
  w.Pages()->setCurrentIndex(1);
  redraws = 0;
  NavigatorPanel* nav = w.Navigator();
  {
    MutexLock lock(WorkspaceMutex);
    DataStart = 45000.0;
    DataEnd = 45001.0;
    ViewStart = 45000.5;
    ViewEnd = 45000.75;
    PanelLayout.ScaleMargin = 60;
    PanelLayout.BarGraphWidth = 0;
  }
  nav->Frame().NavLeft = 300;
  nav->Frame().NavRight = 450;
  const int y = nav->height() / 2 - 10;
  QTest::mousePress(nav, Qt::LeftButton, {}, QPoint(301, y));
  QTest::mouseMove(nav, QPoint(61, y));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_GT(ViewStart, DataStart);
    EXPECT_LT(ViewStart, DataStart + 2.0 / (nav->width() - 60));
  }
  QTest::mouseRelease(nav, Qt::LeftButton, {}, QPoint(61, y));
  EXPECT_EQ(redraws, 1);
}

}  // namespace
}  // namespace zym
