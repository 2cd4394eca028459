// The csv imports as a user meets them through the File menu: an export of
// another system with ISO times and a footer, a spreadsheet column file with
// quoted names and a byte-order mark, a column file of names only, and a
// European spreadsheet's csv (semicolons, decimal commas, a quoted name, a
// Chinese one in UTF-8) whose values the legends and the grid show.
#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QMessageBox>
#include <QTableView>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "client/controls/ui/ui_text.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/imports/ui/long_term_dialog.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_loading.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "program/gap_recording.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"
#include "samples/data_file_writer.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

class ImportJourneys : public ProgramTest {
 protected:
  std::string Write(const std::string& name, const std::string& bytes) {
    std::ofstream(Path(name), std::ios::binary) << bytes;
    return Path(name);
  }
  // The text of the message boxes seen since the last Forget, one per line.
  QString Boxes() {
    QString all;
    for (const ModalWatcher::Seen& s : Modals().seen())
      if (s.type == "QMessageBox") all += s.text + "\n";
    return all;
  }
  static QStringList Children(QTreeWidgetItem* item) {
    QStringList out;
    for (int i = 0; item && i < item->childCount(); ++i) out << item->child(i)->text(0);
    return out;
  }
};

TEST_F(ImportJourneys, AFooterUnderTheRowsIsNamedAndTheRowsBeforeItOpen) {
  TForm1& w = Start(Sample());
  const std::string input = Write("plant.csv",
                                  "Time,Temp,Press\r\n"
                                  "2024-01-05T09:03:07.000,20.5,1.0\r\n"
                                  "2024-01-05T09:03:07.100,20.6,1.1\r\n"
                                  "2024-01-05T09:03:07.200,20.7,1.2\r\n"
                                  "End of export,\r\n");
  Modals().Forget();
  AnswerFileDialog(input);
  Trigger("OpenExcelcsvfilewithrealtime1");
  ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
  const QString boxes = Boxes();
  EXPECT_TRUE(boxes.contains(QString::fromStdString(input))) << boxes.toStdString();
  EXPECT_TRUE(boxes.contains("Line whose time cannot be read: 5")) << boxes.toStdString();
  EXPECT_TRUE(boxes.contains("End of export,")) << boxes.toStdString();
  EXPECT_TRUE(boxes.contains("Only the rows before it are imported.")) << boxes.toStdString();
  // The rows' own date, not the import's clock, and their two signals.
  ASSERT_TRUE(WaitFor([&] { return w.windowTitle().endsWith("[2024-01-05]"); })) << w.windowTitle().toStdString();
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) != nullptr; }));
  const QStringList shown = Children(ExplorerConnection(w, 1000));
  ASSERT_EQ(shown.size(), 2) << shown.join("|").toStdString();
  EXPECT_TRUE(shown[0].contains("Temp")) << shown[0].toStdString();
  EXPECT_TRUE(shown[1].contains("Press")) << shown[1].toStdString();
}

TEST_F(ImportJourneys, ColumnFilesWithQuotedNamesOpenAndNamesOnlyAreRefused) {
  TForm1& w = Start(Sample());
  const std::string quoted =
      Write("zones.csv", "\xEF\xBB\xBF\"Temp, zone 1\",\"Press\"\r\n20.5,1.0\r\n20.6,1.1\r\n");
  AnswerFileDialog(quoted);
  Trigger("OpenExcelcsvfile1");
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) != nullptr; }));
  const QStringList shown = Children(ExplorerConnection(w, 1000));
  ASSERT_EQ(shown.size(), 2) << shown.join("|").toStdString();
  EXPECT_TRUE(shown[0].contains("Temp, zone 1")) << shown[0].toStdString();
  EXPECT_FALSE(shown[0].contains("\"")) << shown[0].toStdString();
  EXPECT_TRUE(shown[1].contains("Press")) << shown[1].toStdString();
  // The only message: the sample template's curves are not in the import.
  const QString told = Boxes();
  ASSERT_FALSE(CurrentLangStr().Label[kLabelCurvesNotInRecording].empty());
  EXPECT_TRUE(told.startsWith(QString::fromStdString(CurrentLangStr().Label[kLabelCurvesNotInRecording])))
      << told.toStdString();
  EXPECT_EQ(std::count_if(Modals().seen().begin(), Modals().seen().end(),
                          [](const ModalWatcher::Seen& s) { return s.type == "QMessageBox"; }),
            1)
      << told.toStdString();
  for (const char* curve : {"[1:1]Sine", "[1:2]Ramp", "[1:3]Steps", "[1:4]Running"})
    EXPECT_TRUE(told.contains(curve)) << told.toStdString();
  const QString title = w.windowTitle();

  // Names without rows: told, and nothing written or opened.
  const std::string namesOnly = Write("names.csv", "Temp,Press\r\n");
  Modals().Forget();
  AnswerFileDialog(namesOnly);
  Trigger("OpenExcelcsvfile1");
  ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
  const QString boxes = Boxes();
  EXPECT_TRUE(boxes.contains(QString::fromStdString(namesOnly))) << boxes.toStdString();
  EXPECT_TRUE(boxes.contains("There are no rows of values under the line of names!")) << boxes.toStdString();
  EXPECT_FALSE(fs::exists(Path("names.dat")));
  EXPECT_EQ(w.windowTitle(), title);
}

// A European spreadsheet's csv through "Open Excel(csv) file with realtime":
// its three signals open with the values the file writes, as the explorer,
// the legends and the statistics grid show them, in English and in Chinese.
TEST_F(ImportJourneys, AEuropeanSpreadsheetCsvOpensWithItsValues) {
  TForm1& w = Start(Sample());
  // Rows 100 ms apart; UTF-8 without a mark, as a spreadsheet saves it.
  std::string text = "Zeit;Temperatur;\"Druck; Zone 1\";温度\r\n";
  for (int r = 0; r < 600; ++r) {
    char row[96];
    std::snprintf(row, sizeof row, "05.03.2024 08:%02d:%02d,%03d;21,5;-2,25;1.234,5\r\n", r / 600, r / 10 % 60,
                  r % 10 * 100);
    text += row;
  }
  const std::string input = Write("Ofen.csv", text);
  Modals().Forget();
  AnswerFileDialog(input);
  Trigger("OpenExcelcsvfilewithrealtime1");
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) != nullptr; }));
  const QStringList shown = Children(ExplorerConnection(w, 1000));
  ASSERT_EQ(shown.size(), 3) << shown.join("|").toStdString();
  EXPECT_TRUE(shown[0].contains("Temperatur")) << shown[0].toStdString();
  EXPECT_TRUE(shown[1].contains("Druck; Zone 1")) << shown[1].toStdString();
  EXPECT_TRUE(shown[2].contains(QString::fromUtf8("温度"))) << shown[2].toStdString();
  // The only message: the sample template's curves are not in the import.
  EXPECT_TRUE(Boxes().startsWith(QString::fromStdString(CurrentLangStr().Label[kLabelCurvesNotInRecording])))
      << Boxes().toStdString();
  EXPECT_EQ(std::count_if(Modals().seen().begin(), Modals().seen().end(),
                          [](const ModalWatcher::Seen& s) { return s.type == "QMessageBox"; }),
            1)
      << Boxes().toStdString();
  ASSERT_TRUE(WaitFor([&] { return w.windowTitle().endsWith("[2024-03-05]"); })) << w.windowTitle().toStdString();

  // Each signal an area of its own, by a double click in the explorer.
  Trigger("Newanalysisfile1");
  QTreeWidgetItem* connection = ExplorerConnection(w, 1000);
  ASSERT_NE(connection, nullptr);
  ExplorerTree& tree = *w.Explorer()->TreeView1;
  for (int row = 0; row < 3; ++row) {
    QTreeWidgetItem* item = connection->child(row);
    tree.scrollToItem(item);
    tree.setCurrentItem(item);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y()));
  }
  QApplication::processEvents();
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreasInUse, 3);
  }
  // The values as the file writes them, with the three decimals of a
  // signal that names none.
  const std::vector<std::pair<QString, QString>> want = {
      {"Temperatur", "21.500"}, {"Druck; Zone 1", "-2.250"}, {QString::fromUtf8("温度"), "1234.500"}};

  // The grid: one row a curve, the values at both cursors.
  TfrmSingalGrid& grid = *w.StatisticsGrid();
  if (!grid.isVisible()) Trigger("SignalGrid1");
  Key(Qt::Key_F11);
  ASSERT_TRUE(WaitFor([&] { return ShownGrid(grid).size() == 4 && !ShownGrid(grid)[3][5].isEmpty(); }))
      << GridText(ShownGrid(grid));
  const GridTexts cells = ShownGrid(grid);
  for (std::size_t r = 1; r <= 3; ++r) {
    SCOPED_TRACE(GridText({cells[r]}));
    EXPECT_TRUE(cells[r][1].endsWith(want[r - 1].first));
    EXPECT_EQ(cells[r][5], want[r - 1].second);
    EXPECT_EQ(cells[r][6], want[r - 1].second);
  }

  // The legend line of each area: with the cursors on, the values at both
  // cursors, their difference and the last value drawn (written over the
  // area's picture with the cursors).
  TPanelA& panel = Panel();
  int legendX = 0;
  {
    MutexLock lock(WorkspaceMutex);
    legendX = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin + 23;
  }
  QStringList legends;
  panel.SetTextRecorder([&](int x, int, const QString& drawn, uint32_t, const Canvas::TextBox&) {
    if (x == legendX) legends << drawn;
  });
  auto drawAll = [&] {
    legends.clear();
    {
      MutexLock lock(WorkspaceMutex);
      ResetAllCacheKeys();
      for (std::size_t a = 0; a < AreaDirty.size(); ++a) AreaDirty[a] = 1;
    }
    panel.AllRefresh();
    panel.ComposeToImage(panel.rect());
    return WaitFor([&] { return legends.filter("  0  ").size() >= 3; });
  };
  auto expectLegends = [&] {
    ASSERT_TRUE(drawAll()) << legends.join("|").toStdString();
    for (int a = 1; a <= 3; ++a) {
      const auto& [name, value] = want[std::size_t(a - 1)];
      const QString line =
          "[1000:" + QString::number(a) + "]" + name + "[" + value + "  " + value + "  0  " + value + "]";
      EXPECT_TRUE(legends.contains(line)) << line.toStdString() << " among " << legends.join("|").toStdString();
    }
  };
  expectLegends();
  Shot(w, "european_csv_en");

  // The Chinese interface shows the same names and values.
  Trigger("Chinese1");
  expectLegends();
  const GridTexts chinese = ShownGrid(grid);
  ASSERT_EQ(chinese.size(), cells.size());
  for (std::size_t r = 1; r < cells.size(); ++r) EXPECT_TRUE(chinese[r] == cells[r]) << GridText({chinese[r]});
  Shot(w, "european_csv_zh");
  Trigger("English1");
}

// Rows an hour apart in the middle of a realtime csv: the file opens laid out
// at its rows' own interval, and one box names the row whose time parts from
// its place, both times and the size of the jump.
TEST_F(ImportJourneys, AnHoursGapInTheRowsIsToldOnce) {
  TForm1& w = Start(Sample());
  std::string text = "Zeit;Wert\r\n";
  for (int r = 0; r < 20; ++r)
    text += "05.03.2024 0" + std::to_string(r < 10 ? 8 : 9) + ":00:0" + std::to_string(r % 10) + ";" +
            std::to_string(r) + ",5\r\n";
  const std::string input = Write("Luecke.csv", text);
  Modals().Forget();
  AnswerFileDialog(input);
  OnModal([](QWidget* box) {
    Shot(*box, "gap_box");
    ModalWatcher::Close(box);
  });
  Trigger("OpenExcelcsvfilewithrealtime1");
  ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) != nullptr; }));
  const QString boxes = Boxes();
  EXPECT_EQ(boxes.count(QString::fromStdString(input)), 1) << boxes.toStdString();
  // Row 10 (line 12) is written at 09:00:00 and laid out 10 s after the
  // first row, at the rows' one-second interval.
  for (const char* part : {"12", "2024-03-05 09:00:00.000", "1000.000", "2024-03-05 08:00:10.000", "+00:59:50.000"})
    EXPECT_TRUE(boxes.contains(part)) << part << " in " << boxes.toStdString();
}

// A column csv whose rows write decimals both ways cannot be read without a
// guess: the box names the file, the line and the cell, and nothing opens.
TEST_F(ImportJourneys, BothDecimalMarksAreRefusedAtTheirLine) {
  TForm1& w = Start(Sample());
  const QString title = w.windowTitle();
  const std::string input = Write("gemischt.csv", "Temp;Druck\r\n1,5;2\r\n2,5;3\r\n3.5;4\r\n");
  Modals().Forget();
  AnswerFileDialog(input);
  OnModal([](QWidget* box) {
    Shot(*box, "decimal_marks_box");
    ModalWatcher::Close(box);
  });
  Trigger("OpenExcelcsvfile1");
  ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
  const QString boxes = Boxes();
  EXPECT_TRUE(boxes.contains(QString::fromStdString(input))) << boxes.toStdString();
  EXPECT_TRUE(boxes.contains("4") && boxes.contains("3.5")) << boxes.toStdString();
  EXPECT_FALSE(fs::exists(Path("gemischt.dat")));
  EXPECT_EQ(w.windowTitle(), title);
}


// A logger's ";" file whose every mark could be a decimal point or a group
// of thousands ("1.013", "21.500": no cell with a leading zero or another
// count of decimals): the box names the file, the line, the column and the
// cell, and nothing is written or opened; it is never read 1000 times too
// large. The same file with tabs and with commas alike.
TEST_F(ImportJourneys, AMarkThatMayGroupIsRefusedNotReadAThousandTimesTooLarge) {
  TForm1& w = Start(Sample());
  const QString title = w.windowTitle();
  for (const char* separator : {";", "\t", ","}) {
    SCOPED_TRACE(separator);
    const std::string s = separator;
    const std::string input = Write("Logger.csv", "Druck" + s + "Temp\r\n1.013" + s + "21.500\r\n1.250" + s +
                                                      "22.250\r\n2.125" + s + "23.125\r\n");
    Modals().Forget();
    AnswerFileDialog(input);
    OnModal([](QWidget* box) {
      Shot(*box, "ambiguous_mark_box");
      ModalWatcher::Close(box);
    });
    Trigger("OpenExcelcsvfile1");
    ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
    const QString boxes = Boxes();
    EXPECT_TRUE(boxes.contains(QString::fromStdString(input))) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("Line 2, column 1: \"1.013\" may be a decimal or a group of thousands"))
        << boxes.toStdString();
    EXPECT_FALSE(fs::exists(Path("Logger.dat")));
    EXPECT_EQ(w.windowTitle(), title);
    EXPECT_EQ(ExplorerConnection(w, 1000), nullptr);
  }
}

// Files as plants save them, each through its import: a French
// spreadsheet's csv with its "sep=" line and thousands grouped by no-break
// spaces, a spreadsheet's "Unicode Text" (UTF-16 with tabs), a German spreadsheet's csv in its own
// code page, and a logger's csv with the date and the time of day in two
// columns. Each opens with its names and the values its rows write, as the
// explorer and the statistics grid show them.
TEST_F(ImportJourneys, FilesAsPlantsSaveThemOpenWithTheirNamesAndValues) {
  struct Case {
    const char* name;
    const char* command;
    std::string file;
    std::string bytes;
    std::vector<std::pair<QString, QString>> want;  // name, value at the cursors
    QString told;                                   // a box must say this ("" for none)
  };
  auto utf16 = [](const std::u16string& text) {
    std::string out = "\xFF\xFE";
    for (char16_t u : text) out += static_cast<char>(u & 0xFF), out += static_cast<char>(u >> 8);
    return out;
  };
  std::u16string unicodeText = u"Zeit\tTemp\tDruck\r\n";
  std::string latin = "W\xE4rme;Temperatur \xB0" "C\r\n";
  std::string logger = "Datum;Uhrzeit;Temp;Druck\r\n";
  for (int r = 0; r < 300; ++r) {
    char row[96];
    std::snprintf(row, sizeof row, "05.03.2024 08:%02d:%02d,%03d\t21,5\t1,013\r\n", r / 600, r / 10 % 60, r % 10 * 100);
    for (const char* c = row; *c; ++c) unicodeText += static_cast<char16_t>(static_cast<unsigned char>(*c));
    latin += "21,5;(1.234,5)\r\n";
    std::snprintf(row, sizeof row, "05.03.2024;08:%02d:%02d;21,5;-2,25\r\n", r / 60, r % 60);
    logger += row;
  }
  // A French spreadsheet's csv: Excel's "sep=" line, a quoted name across a
  // line break, thousands grouped by narrow and plain no-break spaces (UTF-8
  // with its mark).
  std::string french = "\xEF\xBB\xBFsep=;\r\n\"Temp\nzone 1\";Menge\r\n";
  for (int r = 0; r < 300; ++r) french += "1\xE2\x80\xAF" "234,5;1\xC2\xA0" "000\xC2\xA0" "000,25\r\n";
  const Case cases[] = {
      {"French, sep= and no-break spaces", "OpenExcelcsvfile1", "francais.csv", french,
       {{"Temp zone 1", "1234.500"}, {"Menge", "1000000.250"}}, ""},
      {"Unicode Text", "OpenExcelcsvfilewithrealtime1", "unicode.csv", utf16(unicodeText),
       {{"Temp", "21.500"}, {"Druck", "1.013"}}, ""},
      {"Windows-1252", "OpenExcelcsvfile1", "waerme.csv", latin,
       {{"Waerme", "21.500"}, {QString::fromUtf8("Temperatur °C"), "-1234.500"}}, "Line 1, column 1: Waerme"},
      {"date and time in two columns", "OpenExcelcsvfilewithrealtime1", "logger.csv", logger,
       {{"Temp", "21.500"}, {"Druck", "-2.250"}}, ""},
  };
  TForm1& w = Start(Sample());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Write(c.file, c.bytes);
    Modals().Forget();
    AnswerFileDialog(input);
    Trigger(c.command);
    ASSERT_TRUE(WaitFor([&] {
      QTreeWidgetItem* con = ExplorerConnection(w, 1000);
      return con && Children(con).join("|").contains(c.want[0].first);
    }));
    const QStringList shown = Children(ExplorerConnection(w, 1000));
    ASSERT_EQ(shown.size(), static_cast<int>(c.want.size())) << shown.join("|").toStdString();
    for (std::size_t k = 0; k < c.want.size(); ++k)
      EXPECT_TRUE(shown[int(k)].endsWith(c.want[k].first)) << shown[int(k)].toStdString();
    if (!c.told.isEmpty()) {
      EXPECT_TRUE(Boxes().contains(c.told)) << Boxes().toStdString();
    }
    if (std::string(c.command) == "OpenExcelcsvfilewithrealtime1") {
      EXPECT_TRUE(w.windowTitle().endsWith("[2024-03-05]")) << w.windowTitle().toStdString();
    }

    // Each signal an area of its own; the grid shows the values at both cursors.
    Trigger("Newanalysisfile1");
    QTreeWidgetItem* connection = ExplorerConnection(w, 1000);
    ASSERT_NE(connection, nullptr);
    ExplorerTree& tree = *w.Explorer()->TreeView1;
    for (int row = 0; row < connection->childCount(); ++row) {
      QTreeWidgetItem* item = connection->child(row);
      tree.scrollToItem(item);
      tree.setCurrentItem(item);
      QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                         QPoint(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y()));
    }
    QApplication::processEvents();
    TfrmSingalGrid& grid = *w.StatisticsGrid();
    if (!grid.isVisible()) Trigger("SignalGrid1");
    const std::size_t rows = c.want.size() + 1;
    Key(Qt::Key_F11);
    ASSERT_TRUE(WaitFor([&] { return ShownGrid(grid).size() == rows && !ShownGrid(grid)[rows - 1][5].isEmpty(); }))
        << GridText(ShownGrid(grid));
    const GridTexts cells = ShownGrid(grid);
    for (std::size_t r = 1; r < rows; ++r) {
      SCOPED_TRACE(GridText({cells[r]}));
      EXPECT_TRUE(cells[r][1].endsWith(c.want[r - 1].first));
      EXPECT_EQ(cells[r][5], c.want[r - 1].second);
      EXPECT_EQ(cells[r][6], c.want[r - 1].second);
    }
    Shot(w, std::string("plant_file_") + c.file);
    Key(Qt::Key_F11);
  }
}


// A cell that is no number in the file's own form refuses the import: the
// box names the file, the line, the column and the cell, in English and in
// Chinese, and nothing is written or opened.
TEST_F(ImportJourneys, ACellThatIsNoNumberIsRefusedAtItsPlace) {
  TForm1& w = Start(Sample());
  const QString title = w.windowTitle();
  const std::string input = Write("Messung.csv", "Temp;Druck\r\n1,5;2\r\n2,5;n/a\r\n");
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    Trigger(language);
    Modals().Forget();
    AnswerFileDialog(input);
    OnModal([language](QWidget* box) {
      Shot(*box, std::string("misfit_box_") + language);
      ModalWatcher::Close(box);
    });
    Trigger("OpenExcelcsvfile1");
    ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
    const QString boxes = Boxes();
    EXPECT_TRUE(boxes.contains(QString::fromStdString(input))) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains("n/a") && boxes.contains("3") && boxes.contains("2")) << boxes.toStdString();
    EXPECT_FALSE(fs::exists(Path("Messung.dat")));
  }
  Trigger("English1");
  EXPECT_EQ(w.windowTitle(), title);
}


// The seconds merge of long-term data opens on the longest range its first
// time base takes: its calendars show 31 days up to today, the maximum its
// own field gives. Ok takes that range and starts the merge (no box that the
// span is too much), whose progress the test cancels. In the Chinese
// interface every caption and button reads the Chinese text of the
// language table, the merge's progress window too.
TEST_F(ProgramTest, LongTermMergeOpensOnARangeItsOkTakesInTheInterfacesLanguage) {
  for (const bool chinese : {false, true}) {
    SCOPED_TRACE(chinese ? "Chinese" : "English");
    Start(Sample());
    if (chinese) Trigger("Chinese1");
    const TLangStr& t = LangStrs[chinese ? 1 : 0];
    fs::create_directories(Path("bigdata"));
    Modals().Forget();
    bool seen = false;
    QString progress, cancel;
    OnModal([&](QWidget* modal) {
      auto* d = dynamic_cast<TfrmLongTerm*>(modal);
      ASSERT_NE(d, nullptr);
      seen = true;
      const QDate start = d->MonthCalendar1->selectedDate(), end = d->MonthCalendar2->selectedDate();
      EXPECT_EQ(end, QDate::currentDate());
      EXPECT_EQ(start.daysTo(end) + 1, d->Edit1->text().toInt()) << d->Edit1->text().toStdString();
      EXPECT_EQ(d->Label2->text(), UiText(t.Label[94]));
      EXPECT_EQ(d->Button1->text(), UiText(t.Label[921]));
      EXPECT_EQ(d->Button1->toolTip(), UiText(t.Label[922]));
      EXPECT_EQ(d->BitBtn1->text(), UiText(t.Confirm));
      EXPECT_EQ(d->BitBtn2->text(), UiText(t.Cancel));
      if (chinese) {
        for (const QString& shown : {d->Label2->text(), d->Button1->text(), d->BitBtn1->text(), d->BitBtn2->text()})
          EXPECT_FALSE(shown.contains(QRegularExpression("[A-Za-z]{2}"))) << shown.toStdString();
      }
      Shot(*d, chinese ? "long-term-merge-zh" : "long-term-merge-en");
      // The folder of the snapshots, as its button chooses it.
      AnswerFileDialog(Path("bigdata"));
      QTest::mouseClick(d->Button1, Qt::LeftButton);
      ASSERT_EQ(d->Edit4->text().toStdString(), Path("bigdata") + "/");
      // The merge's progress (which the watcher leaves alone), read and
      // cancelled once it shows.
      QTimer watch;
      QObject::connect(&watch, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
          auto* p = qobject_cast<QProgressDialog*>(top);
          if (!p || !p->isVisible() || p->wasCanceled()) continue;
          progress = p->labelText();
          for (QPushButton* b : p->findChildren<QPushButton*>()) cancel = b->text();
          p->cancel();
        }
      });
      watch.start(5);
      QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
      watch.stop();
      EXPECT_EQ(d->LastResult().outcome, MergeOutcome::kCancelled);
    });
    Trigger("Secondsmergeoflongtermdata");
    EXPECT_TRUE(seen);
    std::vector<std::string> boxes;
    for (const ModalWatcher::Seen& s : Modals().seen())
      if (s.type == "QMessageBox") boxes.push_back(s.text.toStdString());
    EXPECT_EQ(boxes, std::vector<std::string>{}) << "Ok refused the range the window opened on";
    EXPECT_EQ(progress, UiText(t.Label[529])) << "the merge did not start";
    EXPECT_EQ(cancel, UiText(t.Cancel));
    Stop();
  }
}

// A Swiss spreadsheet's csv groups its thousands with U+2019 (Windows-1252
// 0x92): saved as UTF-8, in its own code page and as Unicode text, each
// opens through the File menu with the values its cells write, as the
// grid shows them; the only box is the sample template's curves. A cell
// whose digits go on behind a character no grammar knows is refused with
// its line, column and cell, and nothing opens.
TEST_F(ImportJourneys, ASwissFileGroupedByApostrophesOpensWithItsValues) {
  struct Case {
    const char* name;
    const char* command;
    std::string file;
    std::string bytes;
  };
  auto rows = [](const std::string& header, const std::string& first, const std::string& row) {
    std::string text = header + "\r\n";
    for (int r = 0; r < 300; ++r) {
      char stamp[64];
      std::snprintf(stamp, sizeof stamp, "05.03.2024 08:%02d:%02d", r / 60, r % 60);
      text += (first.empty() ? std::string() : std::string(stamp) + first) + row + "\r\n";
    }
    return text;
  };
  auto utf16 = [](const std::string& ascii, const std::string& group) {
    // The text with every "'" written as U+2019, in UTF-16 LE with its mark.
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
      if (c == '\'') out += group;
      else out += c, out += '\0';
    }
    return out;
  };
  auto replace = [](std::string text, const std::string& with) {
    for (std::size_t at = text.find('\''); at != std::string::npos; at = text.find('\'', at + with.size()))
      text.replace(at, 1, with);
    return text;
  };
  const std::string column = rows("Betrag;Menge", "", "1'234.50;-12'345.75");
  const std::string realtime = rows("Zeit;Betrag;Menge", ";", "1'234.50;-12'345.75");
  const Case cases[] = {
      {"UTF-8", "OpenExcelcsvfile1", "betrag_utf8.csv", replace(column, "\xE2\x80\x99")},
      {"Windows-1252, realtime", "OpenExcelcsvfilewithrealtime1", "betrag_ansi.csv", replace(realtime, "\x92")},
      {"Unicode text", "OpenExcelcsvfile1", "betrag_unicode.csv", utf16(column, std::string("\x19\x20", 2))},
  };
  // The values as the cells write them, with the grid's three decimals.
  const std::vector<std::pair<QString, QString>> want = {{"Betrag", "1234.500"}, {"Menge", "-12345.750"}};
  TForm1& w = Start(Sample());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Write(c.file, c.bytes);
    Modals().Forget();
    AnswerFileDialog(input);
    Trigger(c.command);
    ASSERT_TRUE(WaitFor([&] {
      QTreeWidgetItem* con = ExplorerConnection(w, 1000);
      return con && Children(con).join("|").contains("Menge");
    }));
    const QStringList shown = Children(ExplorerConnection(w, 1000));
    ASSERT_EQ(shown.size(), 2) << shown.join("|").toStdString();
    // No box but the template's: nothing was cut, nothing refused.
    for (const ModalWatcher::Seen& seen : Modals().seen())
      if (seen.type == "QMessageBox") {
        EXPECT_TRUE(seen.text.startsWith(QString::fromStdString(CurrentLangStr().Label[kLabelCurvesNotInRecording])))
            << seen.text.toStdString();
      }

    Trigger("Newanalysisfile1");
    QTreeWidgetItem* connection = ExplorerConnection(w, 1000);
    ASSERT_NE(connection, nullptr);
    ExplorerTree& tree = *w.Explorer()->TreeView1;
    for (int row = 0; row < connection->childCount(); ++row) {
      QTreeWidgetItem* item = connection->child(row);
      tree.scrollToItem(item);
      tree.setCurrentItem(item);
      QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                         QPoint(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y()));
    }
    QApplication::processEvents();
    TfrmSingalGrid& grid = *w.StatisticsGrid();
    if (!grid.isVisible()) Trigger("SignalGrid1");
    Key(Qt::Key_F11);
    ASSERT_TRUE(WaitFor([&] { return ShownGrid(grid).size() == 3 && !ShownGrid(grid)[2][5].isEmpty(); }))
        << GridText(ShownGrid(grid));
    const GridTexts cells = ShownGrid(grid);
    for (std::size_t r = 1; r < 3; ++r) {
      SCOPED_TRACE(GridText({cells[r]}));
      EXPECT_TRUE(cells[r][1].endsWith(want[r - 1].first));
      EXPECT_EQ(cells[r][5], want[r - 1].second);
      EXPECT_EQ(cells[r][6], want[r - 1].second);
    }
    Shot(w, std::string("swiss_") + c.file);
    Key(Qt::Key_F11);
  }

  // A middle dot is no group of any grammar: the cell is refused at its
  // place, in English and in Chinese, and nothing is written or opened.
  const QString title = w.windowTitle();
  const std::string dotted = Write("punkt.csv", "Betrag;Menge\r\n1\xC2\xB7" "234,5;2\r\n");
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    Trigger(language);
    Modals().Forget();
    AnswerFileDialog(dotted);
    OnModal([language](QWidget* box) {
      Shot(*box, std::string("middle_dot_box_") + language);
      ModalWatcher::Close(box);
    });
    Trigger("OpenExcelcsvfile1");
    ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
    const QString boxes = Boxes();
    EXPECT_TRUE(boxes.contains(QString::fromStdString(dotted))) << boxes.toStdString();
    EXPECT_TRUE(boxes.contains(QString::fromUtf8("1·234,5"))) << boxes.toStdString();
    // The box's language follows the system's (the message-box rule).
    EXPECT_TRUE(boxes.contains("Line 2, column 1") || boxes.contains(QString::fromUtf8("第 2 行第 1 列")))
        << boxes.toStdString();
    EXPECT_FALSE(fs::exists(Path("punkt.dat")));
  }
  Trigger("English1");
  EXPECT_EQ(w.windowTitle(), title);
}

// Names in a code page the file does not name: traditional Chinese of a
// Big5 file, Cyrillic of Windows-1251 and Polish of Windows-1250 open under
// their own names in the explorer, and no box claims that recordings
// cannot store letters they store; the one letter GBK lacks (ś) is told as
// such, in English and in Chinese.
TEST_F(ImportJourneys, NamesOpenInTheCodePageTheirFileIsWrittenIn) {
  struct Case {
    const char* name;
    const char* command;
    std::string file;
    std::string bytes;
    std::vector<QString> names;  // as the explorer shows them
    QString told;                // a box must say this ("" for none)
  };
  std::string big5 = "\xAE\xC9\xB6\xA1,\xB6\x69\xA4\xF4\xB7\xC5\xAB\xD7,\xA5\x58\xA4\xF4\xC0\xA3\xA4\x4F\r\n";  // 時間,進水溫度,出水壓力
  std::string cyrillic = "\xD2\xE5\xEC\xEF\xE5\xF0\xE0\xF2\xF3\xF0\xE0;\xC4\xE0\xE2\xEB\xE5\xED\xE8\xE5\r\n";  // Температура;Давление
  std::string polish = "Ci\x9Cnienie;Temperatura\r\n";  // Ciśnienie in Windows-1250
  for (int r = 0; r < 120; ++r) {
    char stamp[48];
    std::snprintf(stamp, sizeof stamp, "2024-03-05 08:%02d:%02d", r / 60, r % 60);
    big5 += std::string(stamp) + ",21.5,1.013\r\n";
    cyrillic += "21,5;1,013\r\n";
    polish += "1,013;21,5\r\n";
  }
  const Case cases[] = {
      {"Big5", "OpenExcelcsvfilewithrealtime1", "big5.csv", big5,
       {QString::fromUtf8("進水溫度"), QString::fromUtf8("出水壓力")}, ""},
      {"Windows-1251", "OpenExcelcsvfile1", "cyrillic.csv", cyrillic,
       {QString::fromUtf8("Температура"), QString::fromUtf8("Давление")}, ""},
      {"Windows-1250", "OpenExcelcsvfile1", "polish.csv", polish, {"Cisnienie", "Temperatura"},
       "Line 1, column 1: Cisnienie"},
  };
  TForm1& w = Start(Sample());
  const QString cannotStore = QString::fromStdString(CurrentLangStr().Label[912]);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string input = Write(c.file, c.bytes);
    Modals().Forget();
    AnswerFileDialog(input);
    Trigger(c.command);
    ASSERT_TRUE(WaitFor([&] {
      QTreeWidgetItem* con = ExplorerConnection(w, 1000);
      return con && Children(con).join("|").contains(c.names.back());
    })) << Children(ExplorerConnection(w, 1000)).join("|").toStdString();
    const QStringList shown = Children(ExplorerConnection(w, 1000));
    ASSERT_EQ(shown.size(), static_cast<int>(c.names.size())) << shown.join("|").toStdString();
    for (std::size_t k = 0; k < c.names.size(); ++k)
      EXPECT_TRUE(shown[int(k)].endsWith(c.names[k])) << shown[int(k)].toStdString();
    const QString boxes = Boxes();
    if (c.told.isEmpty()) {
      EXPECT_FALSE(boxes.contains(cannotStore)) << boxes.toStdString();
    } else {
      EXPECT_TRUE(boxes.contains(cannotStore) && boxes.contains(c.told)) << boxes.toStdString();
    }
    Shot(w, std::string("names_") + c.file);
  }

  // The tree in the Chinese interface shows the same names.
  Trigger("Chinese1");
  QTreeWidgetItem* connection = ExplorerConnection(w, 1000);
  ASSERT_NE(connection, nullptr);
  EXPECT_TRUE(Children(connection).join("|").contains("Cisnienie")) << Children(connection).join("|").toStdString();
  Shot(w, "names_zh");
  Trigger("English1");

  // Capitals of Windows-1251 read as common characters of GBK as well: the
  // box lists the name whose code page could not be told, with the empty
  // cell and the value the recording rounds, before the file opens.
  const std::string untold = Write("untold.csv", "\xC4\xC0\xC2\xCB\xC5\xCD\xC8\xC5;Temp\r\n2147483647;\r\n1;2\r\n");
  Modals().Forget();
  AnswerFileDialog(untold);
  OnModal([](QWidget* box) {
    Shot(*box, "untold_box");
    ModalWatcher::Close(box);
  });
  Trigger("OpenExcelcsvfile1");
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) && Boxes().contains("untold.csv"); }));
  const QString boxes = Boxes();
  for (const char* part : {"could not be told from the file; they were read as GBK", "Line 1, column 1: ",
                           "1 empty cells are stored as 0; the first is in line 2, column 2.",
                           "line 2, column 1: \"2147483647\" is stored as 2147483648."})
    EXPECT_TRUE(boxes.contains(part)) << part << " in " << boxes.toStdString();
}

// ---- Curve exports of several clocks read back ----

using testing_support::GapRecording;

const double kClocksStart = sample::Day(2024, 3, 5, 8, 0, 0);

// One connection of a recording: its tracks' values (name, values), at its period from the
// start, or (own-clock kind) at its own stamps, ms after the start.
struct RecordedClock {
  int32_t port = 0;
  double periodMs = 10;
  uint16_t kind = 1;
  std::vector<double> ms;  // own stamps; empty: the even clock
  std::vector<std::pair<std::string, std::vector<float>>> tracks;
};

// A version-86 recording of the clocks; the own-clock ones with their time
// arrays and the file with a common array of every moment of any.
void WriteClocks(const std::string& path, const std::vector<RecordedClock>& clocks) {
  sample::RecordBytes head = sample::Header66(86, kClocksStart, static_cast<int16_t>(clocks.size()),
                                              clocks.front().periodMs,
                                              static_cast<uint32_t>(clocks.front().tracks.front().second.size()), 2);
  for (const RecordedClock& c : clocks) {
    head.Raw(sample::Connection358(c.port, static_cast<int16_t>(c.tracks.size()), c.periodMs, c.kind, "Line"));
    for (const auto& [name, values] : c.tracks) head.Raw(sample::Channel1321(name, "REAL", "m"));
  }
  sample::CompressedFile file(86, head.b);
  std::set<double> moments;
  for (const RecordedClock& c : clocks) {
    for (std::size_t j = 0; j < c.tracks.size(); ++j) {
      const std::vector<float>& v = c.tracks[j].second;
      const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      file.Entry(static_cast<uint32_t>(c.port), 5, static_cast<uint16_t>(j + 1), file.Stream(sample::FloatBytes(v)),
                 *lo, *hi);
    }
    if (c.ms.empty()) continue;
    sample::Bytes stamps;
    for (const double t : c.ms) {
      sample::PutF64(stamps, kClocksStart + t / 86400000.0);
      moments.insert(t);
    }
    file.TimeEntry(static_cast<uint32_t>(c.port), static_cast<uint32_t>(stamps.size()), file.Put(stamps).offset);
  }
  if (!moments.empty()) {
    sample::Bytes stamps;
    for (const double t : moments) sample::PutF64(stamps, kClocksStart + t / 86400000.0);
    file.TimeEntry(0, static_cast<uint32_t>(stamps.size()), file.Put(stamps).offset);
  }
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

// The cells of a curve export, read as text: each column's name and, for
// each cell that holds something, its row's ms after kClocksStart and the
// cell. Numbers only (no quoted fields in these files).
struct CsvColumn {
  std::string name;
  std::vector<std::pair<double, std::string>> cells;
};
std::vector<CsvColumn> ReadExportCells(const std::string& path) {
  std::vector<CsvColumn> columns;
  std::ifstream in(path, std::ios::binary);
  int lineNo = 0;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::vector<std::string> fields;
    std::size_t from = 0;
    for (std::size_t at; (at = line.find(',', from)) != std::string::npos; from = at + 1)
      fields.push_back(line.substr(from, at - from));
    if (lineNo == 5)
      for (std::size_t k = 1; k < fields.size(); ++k) columns.push_back({fields[k], {}});
    if (lineNo < 12 || fields.empty() || fields[0].size() != 23) continue;
    const std::string& t = fields[0];  // yyyy-mm-dd hh:mm:ss.zzz
    const double ms = ((std::stoi(t.substr(11, 2)) - 8) * 3600.0 + std::stoi(t.substr(14, 2)) * 60.0 +
                       std::stoi(t.substr(17, 2))) * 1000.0 + std::stoi(t.substr(20, 3));
    for (std::size_t k = 1; k < fields.size() && k <= columns.size(); ++k)
      if (!fields[k].empty()) columns[k - 1].cells.emplace_back(ms, fields[k]);
  }
  return columns;
}

class ClockReimportJourney : public ImportJourneys {
 protected:
  // The signal at `row` of connection `port`, into an area of its own by a
  // double click on its text in the explorer.
  void IntoArea(int port, int row) {
    TForm1& w = Window();
    QTreeWidgetItem* connection = ExplorerConnection(w, port);
    ASSERT_NE(connection, nullptr) << "no connection " << port << " in the explorer";
    ASSERT_LT(row, connection->childCount());
    ExplorerTree& tree = *w.Explorer()->TreeView1;
    QTreeWidgetItem* item = connection->child(row);
    tree.scrollToItem(item);
    tree.setCurrentItem(item);
    QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                       QPoint(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y()));
    QApplication::processEvents();
  }
  // What area `area` holds: its curve's name and each sample's ms after
  // kClocksStart (its stamp on the realtime clock, else its slot's start
  // and its curve's period) with its value.
  struct Held {
    std::string name;
    std::vector<std::pair<double, float>> samples;
  };
  static Held InArea(int area) {
    Held h;
    MutexLock lock(WorkspaceMutex);
    const TAreaCurve& k = AreaCurves[area][1];
    h.name = k.Name.str();
    const std::size_t s = static_cast<std::size_t>(k.SignalIndex);
    const std::vector<TDateTime>* stamps = nullptr;
    if (TimeStampedMode) stamps = UsesRealtimeClock(k.ConnIndex) ? &ConnectionStamps[0] : &Stamps[s];
    for (int32_t i = 0; i < DisplaySignals[s].Count && static_cast<std::size_t>(i) < Samples[s].size(); ++i) {
      double t = 0;
      if (stamps) {
        if (static_cast<std::size_t>(i) >= stamps->size()) break;
        t = (*stamps)[static_cast<std::size_t>(i)];
      } else {
        t = DisplaySignals[s].StartTime + i * k.Period / 86400000.0;
      }
      h.samples.emplace_back(std::round((t - kClocksStart) * 86400000.0 * 1000) / 1000, Samples[s][std::size_t(i)]);
    }
    return h;
  }
};

// Curves of several clocks exported with "All as Excel" and opened again
// with File, "Open Excel(csv) file exported by Zym": a 10 ms and a 100 ms
// connection, a curve added 3.27 s after the first (a connection of its own
// stamps, as a curve added while monitoring), a recording whose clock stood
// still for 20 s, and one curve alone, as exports of one clock always were.
// Every sample the re-imported file holds stands at the time of its row in
// the csv with the value of its cell, and there is none where the cell was
// empty: the counts are the cells'. The curves of one set of moments form one
// connection (1000, 1001, ...); a file whose samples only its time arrays
// place opens on the realtime clock, the others as before without it, and so
// does the file left as it is after "No" to overwriting it.
TEST_F(ClockReimportJourney, ExportsOfSeveralClocksComeBackWithEverySampleAtItsTime) {
  auto values = [](int n, float first, float step) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(first + step * static_cast<float>(i));
    return v;
  };
  // Live-style stamps: 10 ms steps with a tick now and then 1 ms late.
  std::vector<double> liveMs;
  for (int i = 0; i < 1200; ++i) liveMs.push_back(i * 10.0 + (i % 7 == 3 ? 1 : 0));
  const std::vector<double> echoMs(liveMs.begin() + 327, liveMs.end());
  const std::vector<RecordedClock> twoClocks = {
      {5, 10, 1, {}, {{"Fast", values(3000, -3.5f, 0.25f)}}},
      {6, 100, 1, {}, {{"Slow", values(300, 1000.5f, 1.0f)}}},
  };
  const std::vector<RecordedClock> addedLater = {
      {5, 10, 0, liveMs, {{"Counter", values(1200, 1, 1)}}},
      {7, 10, 0, echoMs, {{"Echo", values(1200 - 327, 328, 1)}}},
  };
  struct Case {
    const char* what;
    std::function<void(const std::string&)> write;
    bool clock;                                  // the realtime clock on for the export
    std::vector<std::pair<int, int>> picked;     // port, row in the explorer
    std::size_t connections;                     // of the re-imported file
    bool clockAfter;                             // the realtime clock after the import
  };
  const GapRecording gap;
  const Case cases[] = {
      {"10 ms and 100 ms", [&](const std::string& p) { WriteClocks(p, twoClocks); }, false, {{5, 0}, {6, 0}}, 2,
       false},
      {"a curve added later", [&](const std::string& p) { WriteClocks(p, addedLater); }, true, {{5, 0}, {7, 0}}, 2,
       true},
      {"a gap", [&](const std::string& p) { gap.Write(p); }, true, {{1, 0}, {1, 2}}, 1, true},
      {"one clock, as before", [&](const std::string& p) { WriteClocks(p, twoClocks); }, false, {{5, 0}}, 1, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = "clocks" + std::to_string(++n);
    c.write(Path(name + ".dat"));
    Stop();
    TForm1& w = Start(Path(name + ".dat"));
    if (c.clock) {
      Trigger("Realtimeclock1");
      ASSERT_TRUE(w.Action("Realtimeclock1")->isChecked());
    }
    Trigger("Newanalysisfile1");
    for (const auto& [port, row] : c.picked) IntoArea(port, row);
    AnswerFileDialog(Path(name));
    Trigger("AllasExcel1");
    const std::string csv = Path(name + ".csv");
    ASSERT_TRUE(fs::exists(csv));
    const std::vector<CsvColumn> columns = ReadExportCells(csv);
    ASSERT_EQ(columns.size(), c.picked.size());
    for (const CsvColumn& column : columns) ASSERT_GT(column.cells.size(), 100u) << column.name;

    Modals().Forget();
    AnswerFileDialog(csv);
    Trigger("OpenExcelcsvfileofexportedbyZym1");
    ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) != nullptr; })) << Boxes().toStdString();
    EXPECT_EQ(w.Action("Realtimeclock1")->isChecked(), c.clockAfter);
    for (std::size_t g = 0; g <= c.connections; ++g)
      EXPECT_EQ(ExplorerConnection(w, 1000 + static_cast<int>(g)) != nullptr, g < c.connections) << 1000 + g;

    // Every re-imported curve in an area of its own.
    Trigger("Newanalysisfile1");
    for (std::size_t g = 0; g < c.connections; ++g) {
      QTreeWidgetItem* connection = ExplorerConnection(w, 1000 + static_cast<int>(g));
      if (!connection) continue;  // told above
      for (int row = 0; row < connection->childCount(); ++row) IntoArea(1000 + static_cast<int>(g), row);
    }
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(AreasInUse, static_cast<int>(columns.size()));
    }
    Shot(w, "reimport_" + name);
    for (int area = 1; area <= static_cast<int>(columns.size()); ++area) {
      const Held held = InArea(area);
      SCOPED_TRACE(held.name);
      const auto column = std::find_if(columns.begin(), columns.end(),
                                       [&](const CsvColumn& col) { return col.name == held.name; });
      ASSERT_NE(column, columns.end());
      EXPECT_EQ(held.samples.size(), column->cells.size()) << "samples where the csv holds cells";
      int wrong = 0;
      std::string first;
      for (std::size_t k = 0; k < std::min(held.samples.size(), column->cells.size()); ++k) {
        const auto& [ms, cell] = column->cells[k];
        const float value = static_cast<float>(std::strtod(cell.c_str(), nullptr));
        if (std::fabs(held.samples[k].first - ms) <= 0.01 && held.samples[k].second == value) continue;
        if (first.empty())
          first = "sample " + std::to_string(k) + " at " + std::to_string(held.samples[k].first) + " ms: " +
                  std::to_string(held.samples[k].second) + " where the csv holds " + cell + " at " +
                  std::to_string(ms) + " ms";
        ++wrong;
      }
      EXPECT_EQ(wrong, 0) << first;
    }
    if (!c.clockAfter) continue;
    // The same csv once more, the clock switched off meanwhile, and "No" to
    // overwriting the file it gave: the file opens as it is, and again on
    // the realtime clock, which alone shows its samples at their times.
    Trigger("Realtimeclock1");
    ASSERT_FALSE(w.Action("Realtimeclock1")->isChecked());
    bool asked = false;
    AnswerFileDialog(csv);
    OnModal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr) << TypeName(*modal).toStdString();
      asked = true;
      box->button(QMessageBox::No)->click();
    });
    Trigger("OpenExcelcsvfileofexportedbyZym1");
    EXPECT_TRUE(asked);
    EXPECT_TRUE(w.Action("Realtimeclock1")->isChecked());
  }
}

// An export whose curves stand at more sets of moments than a data file
// holds connections: the File menu's re-import refuses it with its line and
// the number of connections, in English and in Chinese, and writes nothing.
TEST_F(ImportJourneys, AnExportOfMoreClocksThanConnectionsIsRefused) {
  TForm1& w = Start(Sample());
  const QString title = w.windowTitle();
  std::string csv = "Start time:2024-03-05 08:00:00.000\r\n  End time:2024-03-05 08:00:01.010\r\n\r\n\r\n";
  for (const char* head : {"c", "", "", "10.000ms", "REAL", "4", ""}) {
    csv += ",";
    for (int j = 0; j <= kMaxConnections; ++j) csv += (*head == 'c' ? "c" + std::to_string(j) : head) + ",";
    csv += "\r\n";
  }
  for (int r = 0; r <= kMaxConnections; ++r) {
    char time[40];
    std::snprintf(time, sizeof time, "2024-03-05 08:00:%02d.%03d,", r / 100, r % 100 * 10);
    csv += time;
    for (int j = 0; j <= kMaxConnections; ++j) csv += (j == r ? "2.5" : "") + std::string(",");
    csv += "\r\n";
  }
  const std::string input = Write("clocks.csv", csv);
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    Trigger(language);
    Modals().Forget();
    AnswerFileDialog(input);
    OnModal([language](QWidget* box) {
      Shot(*box, std::string("clocks_box_") + language);
      ModalWatcher::Close(box);
    });
    Trigger("OpenExcelcsvfileofexportedbyZym1");
    ASSERT_TRUE(WaitFor([&] { return !Boxes().isEmpty(); }));
    const QString boxes = Boxes();
    EXPECT_TRUE(boxes.contains(QString::fromStdString(input)) && boxes.contains("5") && boxes.contains("100"))
        << boxes.toStdString();
    EXPECT_FALSE(fs::exists(Path("clocks_realtime.dat")));
  }
  Trigger("English1");
  EXPECT_EQ(w.windowTitle(), title);
}

}  // namespace
}  // namespace zym
