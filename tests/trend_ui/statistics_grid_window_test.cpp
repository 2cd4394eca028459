/*
 * Tests the statistics grid window offscreen. The fixtures fill the shared StatisticsGrid table
 * under WorkspaceMutex; most tests then build a window, call GridChanged after the table is set,
 * and drive it with mouse events, menu actions or direct calls. Results are read back from the
 * clipboard, written files, painted pixels and shared state such as CurrentArea and StatColWidths.
 * The menu fixture adds a temporary folder, a fake file dialog and a sink that collects message
 * boxes. As that state outlives a single window, both fixtures put it back at the end.
 */
#include "client/trend/ui/statistics_grid_window.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QItemSelectionModel>
#include <QTest>

#include <QHeaderView>
#include <QWheelEvent>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "client/config/client_settings.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "common/program.h"

#include "client/model/trend_tables.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

// QApplication keeps references to argc and argv for its whole life, so they are static. Qt allows
// one application object per process, so an existing one is reused. The platform variable has to
// be set before the constructor reads it.
QApplication& GridApp() {
  static int argc = 1;
  static char name[] = "grid_window_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Gives each test three rows: row 0 stays blank, rows 1 and 2 hold times in column 4. The lock in
// SetUp ends with it, so a test takes WorkspaceMutex itself when it touches shared state.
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

// Only the first of the two copied times is expected as milliseconds: 00:00:01.500 is 1 * 1000 +
// 500 = 1500, while the second keeps its text. Lines are joined by CR LF with none after the last.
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
  // One mark entry per grid row, the blank row 0 included.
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
  // visualRect answers in viewport coordinates, so the click goes to the viewport and not to the
  // view around it.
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
  // Showing the window and switching the page may already have counted redraws; only the drag is
  // to be counted.
  redraws = 0;
  NavigatorPanel* nav = w.Navigator();
  {
    MutexLock lock(WorkspaceMutex);
    // Times are in days: one day of data with a view of a quarter day starting at its middle.
    DataStart = 45000.0;
    DataEnd = 45001.0;
    ViewStart = 45000.5;
    ViewEnd = 45000.75;
    PanelLayout.ScaleMargin = 60;
    PanelLayout.BarGraphWidth = 0;
  }
  // The frame is placed by hand so that the press at x 301 falls one pixel inside its left edge,
  // whatever was painted before.
  nav->Frame().NavLeft = 300;
  nav->Frame().NavRight = 450;
  const int y = nav->height() / 2 - 10;
  QTest::mousePress(nav, Qt::LeftButton, {}, QPoint(301, y));
  QTest::mouseMove(nav, QPoint(61, y));
  {
    MutexLock lock(WorkspaceMutex);
    // The pointer stops at x 61, one pixel right of the margin of 60. One day covers width - 60
    // pixels, so the view must start more than zero and less than two pixels' worth of time after
    // the data start.
    EXPECT_GT(ViewStart, DataStart);
    EXPECT_LT(ViewStart, DataStart + 2.0 / (nav->width() - 60));
  }
  QTest::mouseRelease(nav, Qt::LeftButton, {}, QPoint(61, y));
  // One redraw for press, move and release together: the move itself must not add one per step.
  EXPECT_EQ(redraws, 1);
}

// ---- Menu commands, colours and widths ----

QAction* MenuAction(TfrmSingalGrid& w, const std::string& text) {
  for (QAction* a : w.PopupMenu()->actions())
    if (a->text().toStdString() == text) return a;
  // The failure is recorded without ending the test, so a harmless empty action is returned and
  // the caller's trigger() has something to act on.
  ADD_FAILURE() << "no menu item " << text;
  static QAction none;
  return &none;
}

// Adds to the grid fixture what the menu commands touch outside the window: files, dialogs,
// message boxes and the column widths.
class GridMenuTest : public GridWindowTest {
 protected:
  void SetUp() override {
    GridWindowTest::SetUp();
    // mkdtemp writes the final name over the X characters, so the pattern must be a writable array
    // and is copied to dir_ afterwards.
    char pattern[] = "/tmp/zym-grid.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
  }
  void TearDown() override {
    // The message sink captures this fixture, so both hooks are emptied before it goes away. The
    // widths are global too and would carry over into the next test.
    SetFileDialogService({});
    SetMessageSink({});
    StatColWidths = kDefaultStatColWidths;
    std::string cmd = "rm -rf '" + dir_ + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    GridWindowTest::TearDown();
  }
  // The path is captured by value because the service is called long after Answer has returned.
  void Answer(const std::string& path) {
    SetFileDialogService([path](const FileDialogRequest&) {
      FileDialogAnswer a;
      a.paths = {path};
      return a;
    });
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  std::string dir_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(GridMenuTest, CsvExportThroughTheMenu) {
  {
    MutexLock lock(WorkspaceMutex);
    StatisticsGrid.rows.assign(2, GridRow{});
    StatisticsGrid.rows[1][1] = "Flow, left";
  }
  TfrmSingalGrid w;
  w.GridChanged();
  // The dialog answers without an extension; the export is expected to add .csv.
  Answer(dir_ + "/grid");
  MenuAction(w, CurrentLangStr().Popu[61] + "...")->trigger();
  const std::string text = Read(dir_ + "/grid.csv");
  ASSERT_FALSE(text.empty());
  std::vector<std::string> lines;
  std::size_t from = 0;
  // Each round stores the text up to a CR LF and moves behind it. At the end, from stands after
  // the last line break, so comparing it with the size proves that the file ends with one.
  for (std::size_t at; (at = text.find("\r\n", from)) != std::string::npos; from = at + 2)
    lines.push_back(text.substr(from, at - from));
  EXPECT_EQ(from, text.size());
  ASSERT_EQ(lines.size(), 2u);
  // Each of the 31 columns is followed by a comma, the last one too. The data line has 32 because
  // one more comma sits inside the quoted name.
  EXPECT_EQ(std::count(lines[0].begin(), lines[0].end(), ','), 31);
  EXPECT_EQ(lines[0].back(), ',');
  // The name with a comma stays one field.
  EXPECT_EQ(lines[1].find("\"Flow, left\","), lines[1].find(',') + 1);
  EXPECT_EQ(std::count(lines[1].begin(), lines[1].end(), ','), 32);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(GridMenuTest, UnwritableCsvGivesTheBox) {
  TfrmSingalGrid w;
  // The folder does not exist, so the file cannot be created. The name already ends in .csv and
  // must appear unchanged in the box.
  const std::string name = dir_ + "/missing/grid.csv";
  Answer(name);
  MenuAction(w, CurrentLangStr().Popu[61] + "...")->trigger();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, CurrentLangStr().Message[0]);
  EXPECT_EQ(boxes_[0].text, name + "\r\r" + CurrentLangStr().Message[1]);
}

// A curve fit table in memory. Row 0 stands for the heading and row 1 is numbered but still empty,
// so the first value can go there without a new row.
class FakeFit : public CurveFitTable {
 public:
  int RowCount() const override { return static_cast<int>(rows.size()); }
  std::string Cell(int c, int r) const override { return rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)]; }
  void SetCell(int c, int r, const std::string& t) override { rows[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)] = t; }
  void AppendRow() override { rows.push_back({}); }
  std::vector<std::array<std::string, 3>> rows = {{"", "", ""}, {"1", "", ""}};
};

TEST_F(GridMenuTest, AddToFitTwiceFillsTwoRows) {
  TfrmSingalGrid w;
  FakeFit fit;
  TfrmSingalGrid::Hooks hooks;
  hooks.curveFit = [&] { return &fit; };
  w.SetHooks(hooks);
  w.resize(800, 300);
  w.show();
  w.GridChanged();
  const std::string item = CurrentLangStr().Label[506] + " " + CurrentLangStr().Label[59] + ".x";
  // The click chooses the cell that the menu item sends. The first time fills the empty row 1; the
  // second finds no free row, so row 2 is appended and numbered 2.
  for (int row : {1, 2}) {
    const QRect cell = w.Grid()->visualRect(w.Grid()->model()->index(row, 4));
    QTest::mouseClick(w.Grid()->viewport(), Qt::LeftButton, {}, cell.center());
    MenuAction(w, item)->trigger();
  }
  ASSERT_EQ(fit.rows.size(), 3u);
  EXPECT_EQ(fit.rows[1][1], "00:00:01.500");
  EXPECT_EQ(fit.rows[2][1], "00:00:02.000");
  EXPECT_EQ(fit.rows[2][0], "2");
}

TEST_F(GridMenuTest, SelectedCellScrollBarColouredHighlightedRowYellow) {
  TfrmSingalGrid w;
  w.resize(800, 300);
  w.show();
  w.GridChanged();
  {
    MutexLock lock(WorkspaceMutex);
    CurrentArea = 0;  // as after a click in the grid: no area rows shown
  }
  // The fixture puts no text in column 8, so the pixel at the cell's centre shows the background
  // and no glyph.
  const QModelIndex cell = w.Grid()->model()->index(1, 8);
  w.Grid()->selectionModel()->select(cell, QItemSelectionModel::ClearAndSelect);
  ASSERT_TRUE(w.Grid()->selectionModel()->isSelected(cell));
  QImage img = w.Grid()->viewport()->grab().toImage();
  const QRect r = w.Grid()->visualRect(cell);
  EXPECT_EQ(img.pixel(r.center()), QApplication::palette().color(QPalette::Mid).rgb());
  EXPECT_EQ(img.pixel(w.Grid()->visualRect(w.Grid()->model()->index(2, 8)).center()), qRgb(255, 255, 255));
  {
    MutexLock lock(WorkspaceMutex);
    // Ties grid row 2 to the pair 3, 4 that is highlighted below. The selected cell is in row 1,
    // so the selection colour cannot hide the yellow.
    GridRowCurve[2] = {3, 4};
  }
  w.GridChanged();  // the row's curve, as a fill announces it
  w.SetHighlightedCurve(3, 4);
  img = w.Grid()->viewport()->grab().toImage();
  EXPECT_EQ(img.pixel(w.Grid()->visualRect(w.Grid()->model()->index(2, 8)).center()), qRgb(255, 255, 0));
}

TEST_F(GridMenuTest, WidthsKeptWheelEmptiesEdit1ActiveTabBold) {
  TfrmSingalGrid w;
  w.resize(800, 300);
  w.show();
  // Resizing a section must write through to StatColWidths, otherwise the refill by GridChanged
  // would lose the user's width.
  w.Grid()->horizontalHeader()->resizeSection(3, 123);
  EXPECT_EQ(StatColWidths[3], 123);
  w.GridChanged();
  EXPECT_EQ(w.Grid()->columnWidth(3), 123);
  MenuAction(w, CurrentLangStr().Label[495])->trigger();
  EXPECT_EQ(w.Grid()->columnWidth(3), kDefaultStatColWidths[3]);
  EXPECT_EQ(StatColWidths[3], kDefaultStatColWidths[3]);

  EXPECT_EQ(w.Edit1()->text(), "0");
  EXPECT_TRUE(w.Edit1()->isHidden());
  const QPoint at = w.Grid()->viewport()->rect().center();
  // An angle delta of -120 is one wheel notch towards the user. sendEvent delivers it before
  // returning, so the text can be checked at once.
  QWheelEvent e(QPointF(at), QPointF(w.Grid()->viewport()->mapToGlobal(at)), QPoint(), QPoint(0, -120), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(w.Grid()->viewport(), &e);
  EXPECT_TRUE(w.Edit1()->text().isEmpty());

  auto* bar = dynamic_cast<OwnerDrawnTabBar*>(w.Pages()->tabBar());
  ASSERT_NE(bar, nullptr);
  w.Pages()->setCurrentIndex(1);
  EXPECT_TRUE(bar->TabFont(1).bold());
  EXPECT_FALSE(bar->TabFont(0).bold());
}

}  // namespace
}  // namespace zym
