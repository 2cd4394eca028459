/*
 * Runs the alarm window against a temporary program folder and a configuration with one monitored
 * variable. Values go in through the alarm engine, which changes the realtime grid, and the tests
 * read the outcome from the grid, the table view, the painted pixels or the history files. Mouse
 * clicks on the tool buttons stand for the user, and a replaced file dialog service answers for
 * the open dialog. Engine, log queue and program folder are global state, so the fixture resets
 * them around each window test. The cell colours are checked separately on a bare grid.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <filesystem>
#include <memory>

#include "client/alarms/alarm_engine.h"
#include "client/alarms/alarm_log.h"
#include "client/alarms/ui/alarm_window.h"
#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// Qt allows one application object per process, so an existing one is reused. The arguments are
// static because QApplication keeps referring to them for as long as it lives.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char arg0[] = "test_alarms_ui";
  static char* argv[] = {arg0, nullptr};
  return new QApplication(argc, argv);
}

class SilentSound : public AlarmSound {
 public:
  bool Play(const std::string&, std::stop_token) override { return true; }
};

// A TDateTime counts days, so seconds are divided by 86400. The base time falls in hour 10 of
// 2024-03-05, which is where the folder and file names expected below come from.
TDateTime At(double seconds) { return EncodeTDateTime(2024, 3, 5, 10, 15, 30, 250) + seconds / 86400.0; }

class AlarmWindowTest : public ::testing::Test {
 protected:
  // The order matters: the application must exist before a widget does, and the program folder,
  // the texts and the configuration must be in place before the window is built.
  void SetUp() override {
    App();
    InitLanguageTexts();
    LangIndex = 0;
    dir_ = testing_support::MakeTempDir("zym-alarmwin-");
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.string();
    ResetAlarmEngine();
    AlarmQueueReset();
    TConnection c;
    c.Port = 7;
    c.Note = "CPU 1";
    // Variable 0 keeps its defaults and variable 1 carries the limits: HH 80, HI 60, LO -60, LL
    // -80. With these, 50 is a normal value and 90 is an HH alarm.
    c.Vars.resize(2);
    TVar& v = c.Vars[1];
    v.Name = "Temp";
    v.ALM = 1;
    v.HH = 80;
    v.HI = 60;
    v.LO = -60;
    v.LL = -80;
    c.CH = 1;
    config_ = config_test::UseConnections({c});
    window_ = std::make_unique<TfrmAlarm>(nullptr, &sound_);
  }
  // The window goes first, because ending it writes the remaining rows below ProgramDir. Restoring
  // the folder earlier would put those files outside the temporary directory.
  void TearDown() override {
    window_.reset();
    ResetAlarmEngine();
    AlarmQueueReset();
    ProgramDir = savedProgramDir_;
    fs::remove_all(dir_);
  }
  void Check(double seconds, float value) {
    AlarmCheckSignal(*config_, 1, 1, kAlarmLogName, AlarmStringGrid, At(seconds), value);
  }
  // The grid counts its caption as row 0 while the view's model leaves it out, so grid row 1 is
  // model row 0.
  QPoint CellCenter(QTableView* view, int gridRow, int col) {
    return view->visualRect(view->model()->index(gridRow - 1, col)).center();
  }

  fs::path dir_;
  std::string savedProgramDir_;
  config_test::ScopedConnectionConfig scopedConfig_;
  ConnectionConfigPtr config_;
  SilentSound sound_;
  std::unique_ptr<TfrmAlarm> window_;
};

TEST_F(AlarmWindowTest, CreationSwitchesCheckingOnAndShowingLabelsTheWindow) {
  EXPECT_EQ(AlarmEnabled.load(), 1);
  EXPECT_EQ(AlarmVoiceEnabled.load(), 1);
  EXPECT_EQ(AlarmAutoScroll.load(), 1);
  EXPECT_TRUE(window_->ToolButton1->isChecked());
  EXPECT_TRUE(window_->ToolButton2->isChecked());
  EXPECT_TRUE(window_->ToolButton9->isChecked());
  EXPECT_EQ(AlarmStringGrid, &window_->RealtimeGrid());
  // One entry for each of the two configured variables, the unmonitored one included.
  EXPECT_EQ(LastValues.size(), 2u);
  window_->show();
  EXPECT_EQ(window_->size(), QSize(1252, 573));
  EXPECT_TRUE(fs::is_directory(dir_ / "msAlarm"));
  EXPECT_EQ(window_->PageControl1->tabText(0).toStdString(), "Realtime alarm logging");
  EXPECT_EQ(window_->PageControl1->tabText(1).toStdString(), "History alarm list");
  EXPECT_EQ(window_->ToolButton3->toolTip().toStdString(), "Open historical data...");
  QTableView* view = window_->GridView(0);
  EXPECT_EQ(view->model()->headerData(4, Qt::Horizontal).toString().toStdString(), "Variable name");
  EXPECT_EQ(view->model()->columnCount(), 18);
  EXPECT_EQ(view->columnWidth(4), 130);
  EXPECT_EQ(view->rowHeight(0), 16);
  // Tabs: the active one bold, size 9 unless the character set is 1.
  EXPECT_TRUE(window_->TabBar->TabFont(0).bold());
  EXPECT_FALSE(window_->TabBar->TabFont(1).bold());
  EXPECT_EQ(window_->TabBar->CaptionTop(0), 5);
  EXPECT_EQ(window_->TabBar->CaptionTop(1), 3);
  EXPECT_EQ(window_->TabBar->TabFont(0).pointSize(), FontCharset == 1 ? 8 : 9);
}

TEST_F(AlarmWindowTest, LastMessageRightAfterTheFirstShowSelectsRowOne) {
  window_->show();
  // No alarm has come yet, so the last row is the empty row 1, shown by the view as row 0.
  QTest::mouseClick(window_->ToolButton7, Qt::LeftButton);
  EXPECT_EQ(window_->RealtimeGrid().CurrentRow(), 1);
  EXPECT_EQ(window_->GridView(0)->currentIndex().row(), 0);
}

TEST_F(AlarmWindowTest, MessageButtonsWalkTheRows) {
  window_->show();
  // Each pass raises HH at 90 and ends it at 50. Three events, the caption and the empty last row
  // make 5 rows.
  for (int i = 0; i < 3; ++i) {
    Check(2 * i + 1, 90);
    Check(2 * i + 2, 50);
  }
  AlarmGrid& g = window_->RealtimeGrid();
  ASSERT_EQ(g.RowCount(), 5);
  EXPECT_EQ(g.CurrentRow(), 4);  // auto-scroll: the empty row after the newest event
  QTest::mouseClick(window_->ToolButton4, Qt::LeftButton);
  EXPECT_EQ(g.CurrentRow(), 1);
  // Already on the first row, so stepping back stays there.
  QTest::mouseClick(window_->ToolButton5, Qt::LeftButton);
  EXPECT_EQ(g.CurrentRow(), 1);
  QTest::mouseClick(window_->ToolButton6, Qt::LeftButton);
  EXPECT_EQ(g.CurrentRow(), 2);
  QTest::mouseClick(window_->ToolButton7, Qt::LeftButton);
  // Stepping forward from the last row stays on row 4.
  QTest::mouseClick(window_->ToolButton6, Qt::LeftButton);
  EXPECT_EQ(g.CurrentRow(), 4);
  // No auto-scroll while the history page is shown.
  window_->PageControl1->setCurrentIndex(1);
  QTest::mouseClick(window_->ToolButton4, Qt::LeftButton);
  window_->PageControl1->setCurrentIndex(0);
  // Puts the realtime grid on row 1 before the page changes. The new event must leave it there,
  // whereas auto-scroll would have moved it to the end.
  QTest::mouseClick(window_->ToolButton4, Qt::LeftButton);
  window_->PageControl1->setCurrentIndex(1);
  Check(20, 90);
  EXPECT_EQ(g.CurrentRow(), 1);
}

TEST_F(AlarmWindowTest, ARightClickOnTheCaptionRowOrColumnZeroChangesNothing) {
  window_->show();
  Check(1, 50);
  Check(2, 90);
  QTableView* view = window_->GridView(0);
  QTest::mouseClick(window_->ToolButton7, Qt::LeftButton);
  const int before = window_->RealtimeGrid().CurrentRow();
  const int highlighted = window_->HighlightedRow(0);  // the selection of the last row highlights it
  // Row 1 holds the event and row 2 is the empty last one. The clicks below aim at the caption and
  // at row 1, so a wrongly accepted click would show as a change.
  ASSERT_EQ(highlighted, 2);
  QHeaderView* header = view->horizontalHeader();
  // Five pixels inside the caption of column 4, clear of the section's edge.
  QTest::mousePress(header->viewport(), Qt::RightButton, {}, QPoint(header->sectionViewportPosition(4) + 5, 5));
  QTest::mousePress(view->viewport(), Qt::RightButton, {}, CellCenter(view, 1, 0));
  EXPECT_EQ(window_->HighlightedRow(0), highlighted);
  EXPECT_EQ(window_->RealtimeGrid().CurrentRow(), before);
  // A data cell right of column 0 becomes the highlighted row.
  QTest::mousePress(view->viewport(), Qt::RightButton, {}, CellCenter(view, 1, 4));
  EXPECT_EQ(window_->HighlightedRow(0), 1);
  EXPECT_EQ(window_->RealtimeGrid().CurrentRow(), 1);
}

TEST_F(AlarmWindowTest, AClearedHHRowIsRedWithTheGreenIcon) {
  window_->show();
  Check(1, 50);
  Check(2, 90);
  Check(3, 50);
  QTableView* view = window_->GridView(0);
  // HH lasted from second 2 to second 3. A filled duration marks the event as over, which turns
  // the icon from red to green while the row stays red.
  ASSERT_EQ(window_->RealtimeGrid().Cell(1, 16), "00:00:01.000");
  // Lets pending events run, so that the view is up to date before its picture is taken.
  QTest::qWait(0);
  const QImage image = view->viewport()->grab().toImage();
  const QRect status = view->visualRect(view->model()->index(0, 15));
  const QRect level = view->visualRect(view->model()->index(0, 7));
  // The icon's middle, and a corner of another cell of the row.
  const QColor icon = image.pixelColor(status.left() + status.width() / 2, status.top() + 8);
  EXPECT_GT(icon.green(), 120);
  EXPECT_LT(icon.red(), 60);
  // The corner lies outside the text and the icon, so it shows the plain row colour.
  EXPECT_EQ(image.pixelColor(level.left() + 1, level.top() + 1), QColor(255, 0, 0));
  EXPECT_EQ(image.pixelColor(status.left() + 1, status.top() + 1), QColor(255, 0, 0));
}

// One cell state and its expected look. A highlighted value of 0 means no row, as row 0 is the
// caption; brush and text are written as 0xRRGGBB.
struct LookCase {
  const char* level;
  const char* duration;
  int col;
  bool selected;
  int highlighted;
  uint32_t brush;
  uint32_t text;
  AlarmIcon icon;
};

TEST(AlarmCellStyleTable, ColoursIconsAndAlignment) {
  AlarmGrid grid;
  // The caption and two data rows: the cases style row 1, and a highlight on row 2 must not affect
  // it.
  grid.SetRowCount(3);
  const LookCase cases[] = {
      {"HH", "", 4, false, 0, 0xFF0000, 0xFFFFFF, AlarmIcon::None},
      {"LL", "", 15, false, 0, 0xFF0000, 0xFFFFFF, AlarmIcon::Red},
      {"HH", "00:00:01.000", 15, false, 0, 0xFF0000, 0xFFFFFF, AlarmIcon::Green},
      {"HI", "", 15, false, 0, 0xFFFF00, 0, AlarmIcon::Yellow},
      {"LO", "", 4, false, 0, 0xFFFF00, 0, AlarmIcon::None},
      {"", "", 15, false, 0, 0xFFFFFF, 0, AlarmIcon::None},
      // Selected: the selection colour, and the text stays black.
      {"HH", "", 4, true, 0, 0x8080FF, 0, AlarmIcon::None},
      // Highlighted after the red text was chosen: white text on the highlight.
      {"HH", "", 4, false, 1, 0x8080FF, 0xFFFFFF, AlarmIcon::None},
      {"HH", "", 4, false, 2, 0xFF0000, 0xFFFFFF, AlarmIcon::None},
  };
  // Level and duration are written anew for each case, so nothing carries over from the case
  // before.
  for (const LookCase& k : cases) {
    grid.SetCell(1, 7, k.level);
    grid.SetCell(1, 16, k.duration);
    const AlarmCellLook look = AlarmCellStyle(grid, 1, k.col, k.selected, k.highlighted);
    SCOPED_TRACE(std::string(k.level) + " col " + std::to_string(k.col));
    EXPECT_EQ(look.brush, k.brush);
    EXPECT_EQ(look.textColor, k.text);
    EXPECT_EQ(look.icon, k.icon);
    // Column 15 shows its state by the icon alone, so no text is drawn there.
    EXPECT_EQ(look.drawText, k.col != 15);
  }
  EXPECT_TRUE(AlarmCellStyle(grid, 1, 0, false, 0).buttonFace);
  EXPECT_TRUE(AlarmCellStyle(grid, 1, 0, false, 0).bold);
  EXPECT_TRUE(AlarmCellStyle(grid, 1, 4, false, 0).align & Qt::AlignLeft);
  EXPECT_TRUE(AlarmCellStyle(grid, 1, 17, false, 0).align & Qt::AlignLeft);
  EXPECT_TRUE(AlarmCellStyle(grid, 1, 6, false, 0).align & Qt::AlignHCenter);
}

TEST_F(AlarmWindowTest, ClosingTurnsCheckingOffUntilAlarmEnableIsPressed) {
  window_->show();
  Check(1, 50);
  window_->reject();
  EXPECT_FALSE(window_->isVisible());
  EXPECT_EQ(AlarmEnabled.load(), 0);
  EXPECT_FALSE(window_->ToolButton2->isChecked());
  // This would be an HH alarm, but checking is off, so the grid keeps its caption and empty row.
  Check(2, 90);
  EXPECT_EQ(window_->RealtimeGrid().RowCount(), 2);
  window_->show();  // showing again does not turn it back on
  Check(3, 50);
  Check(4, 90);
  EXPECT_EQ(window_->RealtimeGrid().RowCount(), 2);
  QTest::mouseClick(window_->ToolButton2, Qt::LeftButton);
  EXPECT_EQ(AlarmEnabled.load(), 1);
  EXPECT_TRUE(window_->ToolButton2->isChecked());
  // Checking is on again: 50 is normal and 90 raises an event, which brings the grid to 3 rows.
  Check(5, 50);
  Check(6, 90);
  EXPECT_EQ(window_->RealtimeGrid().RowCount(), 3);
}

TEST_F(AlarmWindowTest, EndingTheWindowWritesTheRowsStillInTheGrid) {
  window_->show();
  Check(1, 50);
  Check(2, 90);
  // 70 is below the HH limit of 80 but above the HI limit of 60. The file is expected to hold a
  // single row, the HH event with its duration from second 2 to second 3.
  Check(3, 70);
  // Ending the window here, ahead of TearDown, lets the test read the file while the temporary
  // folder still exists. No flush is called; the window has to see to the writing itself.
  window_.reset();
  EXPECT_EQ(AlarmStringGrid, nullptr);
  const fs::path file = dir_ / "msAlarm" / "2024-03-05" / "2024-03-05_10_msAlarm.ini";
  ASSERT_TRUE(fs::exists(file));
  std::vector<AlarmGrid::Row> rows;
  // The rows arrive in batches, so they are appended rather than assigned.
  ReadAlarmHistory({file.string()}, [&](std::vector<AlarmGrid::Row> b) { rows.insert(rows.end(), b.begin(), b.end()); },
                   {}, 0);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][7], "HH");
  EXPECT_EQ(rows[0][16], "00:00:01.000");
}

TEST_F(AlarmWindowTest, OpenLoadsTheChosenFilesIntoTheHistoryPage) {
  window_->show();
  Check(1, 50);
  Check(2, 90);
  Check(3, 50);
  AlarmLogQueueRows(window_->RealtimeGrid(), 1, 1, kAlarmLogName);
  // Writes the queued row at once, so the file exists before the dialog offers it.
  AlarmLogFlush();
  const fs::path file = dir_ / "msAlarm" / "2024-03-05" / "2024-03-05_10_msAlarm.ini";
  FileDialogRequest asked;
  // The service holds references to local variables, so it has to be taken out again before the
  // test returns.
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked = r;
    return FileDialogAnswer{{file.string()}, 1};
  });
  QTest::mouseClick(window_->ToolButton3, Qt::LeftButton);
  // Loading may still be going on after the click; the history grid can be compared once this
  // returns.
  window_->WaitHistoryLoaded();
  SetFileDialogService({});
  EXPECT_EQ(window_->PageControl1->currentIndex(), 1);
  EXPECT_TRUE(asked.multiple);
  EXPECT_EQ(asked.filter, "(*.ini)|*.ini");
  EXPECT_EQ(asked.title, "Open history alarm list");
  const AlarmGrid& h = window_->HistoryGrid();
  // The caption and the one event; the view's model below counts the event alone.
  ASSERT_EQ(h.RowCount(), 2);
  EXPECT_EQ(h.Cell(1, 4), "Temp");
  EXPECT_EQ(h.Cell(1, 16), "00:00:01.000");
  EXPECT_EQ(window_->GridView(1)->model()->rowCount(), 1);
  // The next dialog starts in the folder of the chosen file.
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked = r;
    // An answer without files stands for a cancelled dialog: the start folder is still recorded,
    // and the loaded history must remain.
    return FileDialogAnswer{};
  });
  QTest::mouseClick(window_->ToolButton3, Qt::LeftButton);
  SetFileDialogService({});
  EXPECT_EQ(asked.folder, file.parent_path().string());
  EXPECT_EQ(h.RowCount(), 2);
}

}  // namespace
}  // namespace zym
