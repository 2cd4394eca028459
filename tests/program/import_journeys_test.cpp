// The csv imports as a user meets them through the File menu: an export of
// another system with ISO times and a footer, a spreadsheet column file with
// quoted names and a byte-order mark, and a column file of names only.
#include <QMessageBox>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "client/shell/ui/main_window.h"
#include "client/trend/curve_loading.h"
#include "common/client/language_texts.h"
#include "program/program_fixture.h"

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

}  // namespace
}  // namespace zym
