// The readouts at their edges, as the user reads them off the screen: a
// recording whose clock was set back counted on every sample's own stamp,
// cursors released past either end of the plot, cursors with nothing between
// them, alarm columns of curves with and without limits, a second csv import
// into the same view, and a report made with the cursors off.
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/reports/ui/cylinder_forms.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_exports.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/view_changes.h"
#include "platform/report_document.h"
#include "program/cursor_grid_fixture.h"
#include "program/gap_recording.h"
#include "program/jump_back_recording.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"

// A named namespace of its own: the file-local names stay apart from those
// of the other program tests compiled in the same unity batch.
namespace zym::edge_readouts {
namespace {

namespace fs = std::filesystem;
using testing_support::GapRecording;
using testing_support::JumpBackRecording;
using testing_support::CursorGridTest;
using testing_support::Number;
using testing_support::ShownNumber;

// The grid's columns.
constexpr int kName = 1, kX1 = 2, kX2 = 3, kY1 = 5, kY2 = 6, kYmax = 8, kYmin = 9, kNum = 12, kAverage = 13,
              kNormal = 23, kAlarm = 27, kP1 = 28, kP2 = 29, kUnit = 30;

// "08:00:45.300" as ms after 08:00:00; -1 when the text is no such time.
double ShownMs(const QString& text) {
  const QStringList hms = text.trimmed().split(':');
  if (hms.size() != 3) return -1;
  bool ok1 = false, ok2 = false, ok3 = false;
  const double h = hms[0].toDouble(&ok1), m = hms[1].toDouble(&ok2), s = hms[2].toDouble(&ok3);
  if (!ok1 || !ok2 || !ok3) return -1;
  return std::round(((h - 8) * 3600 + m * 60 + s) * 1000 * 1000) / 1000;
}


// What a recording's own arrays give between two cursor times (ms after its
// start): the samples whose stamps lie from one period before the earlier up
// to the later, and at each cursor the latest sample at or before its time
// (of two with one stamp, the one recorded later).
struct FromTheFile {
  int count = 0, at1 = -1, at2 = -1;
  double sum = 0, min = 1e300, max = -1e300;
};
FromTheFile Between(const std::vector<double>& ms, const std::vector<float>& v, double x1, double x2) {
  FromTheFile f;
  const double lo = std::min(x1, x2) - 10, hi = std::max(x1, x2);
  double best1 = -1e300, best2 = -1e300;
  for (std::size_t i = 0; i < ms.size(); ++i) {
    if (ms[i] <= x1 && ms[i] >= best1) best1 = ms[i], f.at1 = static_cast<int>(i);
    if (ms[i] <= x2 && ms[i] >= best2) best2 = ms[i], f.at2 = static_cast<int>(i);
    if (!(ms[i] >= lo && ms[i] < hi)) continue;
    ++f.count;
    f.sum += v[i];
    f.min = std::min<double>(f.min, v[i]);
    f.max = std::max<double>(f.max, v[i]);
  }
  return f;
}

class EdgeReadouts : public CursorGridTest {
 protected:
  // Moves a cursor near `ms` (ms after 08:00:00 on a view of `viewMs`),
  // stepping on while its time lies within 2 ms of a 10-ms stamp: the grid
  // shows its time to the millisecond. Returns the time the grid shows.
  double PlaceCursor(TfrmSingalGrid& grid, int cursor, double ms, double viewMs) {
    const QRect plot = PlotOfArea(1);
    int x = plot.left() + static_cast<int>(ms / viewMs * plot.width());
    double t = -1;
    for (int tries = 0; tries < 10; ++tries, ++x) {
      DragCursor(cursor, x);
      const GridTexts shown = ShownGrid(grid);
      if (shown.size() < 2) return -1;
      t = ShownMs(shown[1][cursor == 1 ? kX1 : kX2]);
      const double rest = std::fmod(t, 10.0);
      if (rest >= 2 && rest <= 8) break;
    }
    return t;
  }
  QRect PlotOfArea(int area) {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = PanelLayout.AreaRect[static_cast<std::size_t>(area)];
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
  }
  static int RowOf(const GridTexts& grid, const QString& name) {
    for (std::size_t r = 1; r < grid.size(); ++r)
      if (grid[r][kName].endsWith(name)) return static_cast<int>(r);
    return -1;
  }
  // Whether the cursor's grip is drawn at panel x (the red mark at the top
  // of area 1's cursor line).
  bool GripDrawnAt(int x) {
    int top = 0;
    {
      MutexLock lock(WorkspaceMutex);
      top = PanelLayout.CursorLineTop[1];
    }
    const QImage shown = Panel().ComposeToImage(Panel().rect()).convertToFormat(QImage::Format_RGB32);
    const QColor c = shown.pixelColor(x, top + 8);
    return c.red() == 255 && c.green() == 0 && c.blue() == 0;
  }
  // The first `count` signals of connection `port`, each into an area of
  // its own by a double click in the explorer.
  void SignalsIntoAreas(TForm1& w, int port, int count) {
    QTreeWidgetItem* connection = ExplorerConnection(w, port);
    ASSERT_NE(connection, nullptr);
    ExplorerTree& tree = *w.Explorer()->TreeView1;
    for (int row = 0; row < count; ++row) {
      QTreeWidgetItem* item = connection->child(row);
      ASSERT_NE(item, nullptr);
      tree.scrollToItem(item);
      tree.setCurrentItem(item);
      QTest::mouseDClick(tree.viewport(), Qt::LeftButton, Qt::NoModifier,
                         QPoint(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y()));
    }
    QApplication::processEvents();
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreasInUse, count);
  }
  // The text of the message boxes seen since the last Forget, one per line.
  QString Boxes() {
    QString all;
    for (const ModalWatcher::Seen& s : Modals().seen())
      if (s.type == "QMessageBox") all += s.text + "\n";
    return all;
  }
};

// The clock set back by 10 s, the cursors where both stretches of the
// recording hold samples (about 31.97 s and 37.98 s), then released past
// the plot's right and left ends. Num, Ymin, Ymax, Average, Y1, Y2, p1 and
// p2 are those of the file's own stamps; the view ends at the last stamp;
// the alarm columns are filled for the sine, whose limits are set, and
// empty for the ramp (alarm checking off, no limit) and the steps (no limit).
// In English and in Chinese.
TEST_F(EdgeReadouts, AClockSetBackIsCountedOnEverySamplesOwnStamp) {
  const JumpBackRecording rec;
  rec.Write(Path("jump.dat"));
  constexpr double kViewMs = 69990;  // the whole recording: up to its last stamp
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    TForm1& w = Start(Path("jump.dat"));
    Trigger(language);
    Trigger("Realtimeclock1");
    ASSERT_TRUE(w.Action("Realtimeclock1")->isChecked());
    // The sine, the ramp and the steps as the explorer gives them, with the
    // alarm modes and limits of the recording, each in an area of its own.
    Trigger("Newanalysisfile1");
    SignalsIntoAreas(w, 1, 3);
    TfrmSingalGrid& grid = GridWithCursors();
    const double x2 = PlaceCursor(grid, 2, 37983, kViewMs);
    const double x1 = PlaceCursor(grid, 1, 31974, kViewMs);
    ASSERT_NEAR(x1, 31974, 500);
    ASSERT_NEAR(x2, 37983, 500);
    GridTexts shown = ShownGrid(grid);
    const int ramp = RowOf(shown, "Ramp"), steps = RowOf(shown, "Steps"), sine = RowOf(shown, "Sine");
    ASSERT_GT(ramp, 0) << GridText(shown);
    ASSERT_GT(steps, 0);
    ASSERT_GT(sine, 0);
    {
      SCOPED_TRACE(GridText({shown[static_cast<std::size_t>(ramp)]}));
      const std::vector<QString>& cells = shown[static_cast<std::size_t>(ramp)];
      const FromTheFile f = Between(rec.ms, rec.ramp, x1, x2);
      ASSERT_GT(f.count, 1100) << "both stretches between the cursors";
      EXPECT_EQ(cells[kNum].toInt(), f.count);
      EXPECT_EQ(Number(cells[kYmin]).value, f.min);
      EXPECT_EQ(Number(cells[kYmax]).value, f.max);
      EXPECT_GE(f.max, JumpBackRecording::kBefore) << "samples recorded after the jump count";
      EXPECT_NEAR(Number(cells[kAverage]).value, f.sum / f.count, Number(cells[kAverage]).halfUnit);
      EXPECT_EQ(cells[kP1].toInt(), f.at1);
      EXPECT_EQ(cells[kP2].toInt(), f.at2);
      EXPECT_EQ(Number(cells[kY1]).value, rec.ramp[static_cast<std::size_t>(f.at1)]);
      EXPECT_EQ(Number(cells[kY2]).value, rec.ramp[static_cast<std::size_t>(f.at2)]);
      // Alarm checking off and no limit set: no class shares.
      for (int c = 21; c <= kAlarm; ++c) EXPECT_EQ(cells[static_cast<std::size_t>(c)], "") << c;
    }
    {
      const std::vector<QString>& cells = shown[static_cast<std::size_t>(steps)];
      SCOPED_TRACE(GridText({cells}));
      EXPECT_EQ(Number(cells[kYmin]).value, -150);
      EXPECT_EQ(Number(cells[kYmax]).value, 150);
      for (int c = 21; c <= kAlarm; ++c) EXPECT_EQ(cells[static_cast<std::size_t>(c)], "") << c;
    }
    {
      const std::vector<QString>& cells = shown[static_cast<std::size_t>(sine)];
      SCOPED_TRACE(GridText({cells}));
      const FromTheFile f = Between(rec.ms, rec.sine, x1, x2);
      EXPECT_EQ(cells[kNum].toInt(), f.count);
      // Between its limits: the shares of the sine's own samples.
      int alarm = 0, normal = 0;
      const double lo = std::min(x1, x2) - 10, hi = std::max(x1, x2);
      for (std::size_t i = 0; i < rec.ms.size(); ++i) {
        if (!(rec.ms[i] >= lo && rec.ms[i] < hi)) continue;
        alarm += rec.sine[i] >= 40 || rec.sine[i] <= -40;
        normal += rec.sine[i] > -30 && rec.sine[i] < 30;
      }
      EXPECT_NEAR(Number(cells[kAlarm].chopped(1)).value, 100.0 * alarm / f.count, 0.001) << cells[kAlarm].toStdString();
      EXPECT_NEAR(Number(cells[kNormal].chopped(1)).value, 100.0 * normal / f.count, 0.001);
    }
    EXPECT_EQ(shown[static_cast<std::size_t>(ramp)][kUnit], "mm");
    const GridTexts fresh = FreshGrid();
    EXPECT_TRUE(shown == fresh) << GridDifference(shown, fresh);
    EXPECT_EQ(IndependentDifference(shown), "");

    // Released 6 px past the right end of the window, then past the left
    // end: each cursor lies on the plot's edge, its line drawn there, and
    // reads the last (first) sample at the last (first) stamp.
    const QRect plot = PlotOfArea(1);
    DragCursor(2, Panel().width() + 6);
    DragCursor(1, -6);
    shown = ShownGrid(grid);
    const std::vector<QString>& cells = shown[static_cast<std::size_t>(ramp)];
    SCOPED_TRACE(GridText({cells}));
    EXPECT_EQ(ShownMs(cells[kX2]), kViewMs) << cells[kX2].toStdString();
    EXPECT_EQ(ShownMs(cells[kX1]), 0) << cells[kX1].toStdString();
    EXPECT_EQ(cells[kP2].toInt(), JumpBackRecording::kSamples - 1);
    EXPECT_EQ(Number(cells[kY2]).value, rec.ramp.back());
    EXPECT_EQ(cells[kP1], "0");
    EXPECT_EQ(Number(cells[kY1]).value, rec.ramp.front());
    EXPECT_EQ(cells[kNum].toInt(), Between(rec.ms, rec.ramp, 0, kViewMs).count) << "every sample before the last stamp";
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_EQ(CursorX2, plot.left() + PlotWidth);
      EXPECT_EQ(CursorX1, plot.left() + 1);
    }
    EXPECT_TRUE(GripDrawnAt(plot.left() + 1));
    EXPECT_TRUE(GripDrawnAt(plot.right() - 1));
    EXPECT_EQ(IndependentDifference(shown), "");
    Shot(w, std::string("jump-back-grid-edges-") + (LangIndex ? "zh" : "en"));
    Trigger("English1");
    Stop();
  }
}

// The sample on its even clock: a cursor released past the plot's right end
// lies on it and reads the last sample; one released past the left end
// lies on the first pixel and reads the first. Neither vanishes, nor reads
// a time before the recording, and X, Y and p of each name one place.
TEST_F(EdgeReadouts, CursorsReleasedPastTheEndsOfAnEvenClockLieOnThem) {
  TForm1& w = Start(Sample());
  TfrmSingalGrid& grid = GridWithCursors();
  const QRect plot = PlotOfArea(1);
  DragCursor(2, Panel().width() + 6);
  DragCursor(1, -6);
  const GridTexts shown = ShownGrid(grid);
  const int sine = RowOf(shown, "Sine");
  ASSERT_GT(sine, 0) << GridText(shown);
  const std::vector<QString>& cells = shown[static_cast<std::size_t>(sine)];
  SCOPED_TRACE(GridText({cells}));
  EXPECT_EQ(ShownMs(cells[kX2]), 59990);  // the view's end: the last sample
  EXPECT_EQ(ShownMs(cells[kX1]), 0);
  EXPECT_EQ(cells[kP2], "5999");
  EXPECT_EQ(cells[kP1], "0");
  EXPECT_EQ(cells[kY1], "0");  // the sine's first sample
  EXPECT_FALSE(cells[kY2].isEmpty());
  // 6000 samples at 10 ms: all but the last, whose step begins at X2.
  EXPECT_EQ(cells[kNum], "5999");
  EXPECT_TRUE(GripDrawnAt(plot.left() + 1));
  EXPECT_TRUE(GripDrawnAt(plot.right() - 1));
  const GridTexts fresh = FreshGrid();
  EXPECT_TRUE(shown == fresh) << GridDifference(shown, fresh);
  EXPECT_EQ(IndependentDifference(shown), "");
  Shot(w, "even-clock-cursors-at-edges");
}

// Both cursors in the 20 s in which the clock stood still: the rows count
// nothing and say so (Num 0, no figure), each cursor reads the last sample
// before the gap, and both x1~x2 exports say that nothing lies between the
// cursors, ask for no file and write none. In English and in Chinese.
TEST_F(EdgeReadouts, NothingBetweenTheCursorsIsShownAndExportedAsNothing) {
  const GapRecording rec;
  rec.Write(Path("gap.dat"));
  constexpr double kViewMs = 89990;
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    TForm1& w = Start(Path("gap.dat"));
    Trigger(language);
    Trigger("Realtimeclock1");
    TfrmSingalGrid& grid = GridWithCursors();
    const double x2 = PlaceCursor(grid, 2, 45000, kViewMs);
    const double x1 = PlaceCursor(grid, 1, 35000, kViewMs);
    ASSERT_GT(x1, 30000);
    ASSERT_LT(x2, 50000);
    const GridTexts shown = ShownGrid(grid);
    ASSERT_GT(shown.size(), 4u) << GridText(shown);
    for (std::size_t r = 1; r < shown.size(); ++r) {
      SCOPED_TRACE(GridText({shown[r]}));
      EXPECT_EQ(shown[r][kNum], "0");
      for (int c = kYmax; c <= kAlarm; ++c)
        if (c != kNum) {
          EXPECT_EQ(shown[r][static_cast<std::size_t>(c)], "") << c;
        }
      EXPECT_EQ(shown[r][kP1], QString::number(GapRecording::kBefore - 1));
      EXPECT_EQ(shown[r][kP2], QString::number(GapRecording::kBefore - 1));
      EXPECT_FALSE(shown[r][kX1].isEmpty());
    }
    const int sine = RowOf(shown, "Sine");
    ASSERT_GT(sine, 0);
    EXPECT_NEAR(Number(shown[static_cast<std::size_t>(sine)][kY1]).value, rec.sine[GapRecording::kBefore - 1],
                Number(shown[static_cast<std::size_t>(sine)][kY1]).halfUnit);
    Shot(w, std::string("nothing-between-cursors-") + (LangIndex ? "zh" : "en"));

    const QString nothing = AnsiToQString(CurrentLangStr().Label[kLabelNothingBetweenCursors]);
    ASSERT_FALSE(nothing.isEmpty());
    for (const char* item : {"x1x2asExcel1", "x1x2asBinary1"}) {
      SCOPED_TRACE(item);
      Modals().Forget();
      Trigger(item);
      QApplication::processEvents();
      EXPECT_TRUE(Boxes().contains(nothing)) << Boxes().toStdString();
      EXPECT_FALSE(Modals().Saw("QFileDialog")) << "no file is asked for";
    }
    for (const auto& e : fs::directory_iterator(Folder()))
      EXPECT_NE(e.path().extension(), ".csv") << e.path();
    Trigger("English1");
    Stop();
  }
}

// A realtime csv of two signals, 600 rows 100 ms apart from 08:00:00, each
// signal at one value throughout (the decimals as a European spreadsheet
// writes them).
std::string ConstantCsv(const char* temp, const char* press) {
  std::string text = "Zeit;Temp;Druck\r\n";
  for (int r = 0; r < 600; ++r) {
    char row[96];
    std::snprintf(row, sizeof row, "05.03.2024 08:%02d:%02d,%03d;%s;%s\r\n", r / 600, r / 10 % 60, r % 10 * 100, temp,
                  press);
    text += row;
  }
  return text;
}

// Two csv imports into one view: the first file's two signals each in an
// area of their own with the cursors on, then the second file, with the
// same columns and other values, opened over them. Without a resize or any
// other redraw, every area shows its curve again and every legend the
// values the second file holds, the last drawn value among them.
TEST_F(EdgeReadouts, ASecondCsvImportIntoTheSameViewDrawsEveryAreaAndItsValues) {
  TForm1& w = Start(Sample());
  std::ofstream(Path("first.csv"), std::ios::binary) << ConstantCsv("804,55", "2,5");
  std::ofstream(Path("second.csv"), std::ios::binary) << ConstantCsv("900,25", "-1,75");
  AnswerFileDialog(Path("first.csv"));
  Trigger("OpenExcelcsvfilewithrealtime1");
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) != nullptr; }));
  Trigger("Newanalysisfile1");
  SignalsIntoAreas(w, 1000, 2);
  GridWithCursors();
  TPanelA& panel = Panel();
  int legendX = 0;
  {
    MutexLock lock(WorkspaceMutex);
    legendX = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin + 23;
  }
  // The legend lines as they are written (the values with the cursors over
  // the area's picture), the latest last.
  QStringList legends;
  panel.SetTextRecorder([&](int x, int, const QString& drawn, uint32_t, const Canvas::TextBox&) {
    if (x == legendX) legends << drawn;
  });
  const std::vector<std::pair<QString, QString>> want = {{"Temp", "900.250"}, {"Druck", "-1.750"}};
  for (int round = 1; round <= 2; ++round) {
    SCOPED_TRACE("import " + std::to_string(round));
    legends.clear();
    Modals().Forget();
    AnswerFileDialog(Path("second.csv"));
    Trigger("OpenExcelcsvfilewithrealtime1");
    ASSERT_TRUE(WaitFor([&] {
      MutexLock lock(WorkspaceMutex);
      return CurvesBusy.load() == 0 && AreasInUse == 2 && DisplaySignals[AreaCurves[2][1].SignalIndex].Count == 600;
    }));
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    const QImage shown = panel.ComposeToImage(panel.rect()).convertToFormat(QImage::Format_RGB32);
    for (int a = 1; a <= 2; ++a) {
      SCOPED_TRACE("area " + std::to_string(a));
      const auto& [name, value] = want[static_cast<std::size_t>(a - 1)];
      const QString head = "[1000:" + QString::number(a) + "]" + name + "[";
      const QStringList lines = legends.filter(head);
      ASSERT_FALSE(lines.isEmpty()) << "the area's legend was written again: " << legends.join("|").toStdString();
      const QString line = head + value + "  " + value + "  0  " + value + "]";
      EXPECT_EQ(lines.back().toStdString(), line.toStdString()) << lines.join("|").toStdString();
      // The curve's own colour within the area's plot.
      QRect plot;
      uint32_t colour = 0;
      {
        MutexLock lock(WorkspaceMutex);
        const TAreaRect r = PanelLayout.AreaRect[static_cast<std::size_t>(a)];
        plot = QRect(QPoint(r.Left, r.Top), QPoint(r.Right - 1, r.Bottom - 1));
        colour = DisplaySignals[AreaCurves[a][1].SignalIndex].Color;
      }
      const QColor c(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
      int pixels = 0;
      for (int y = plot.top(); y <= plot.bottom(); ++y)
        for (int x = plot.left() + 30; x <= plot.right() - 30; ++x) pixels += shown.pixelColor(x, y) == c;
      EXPECT_GT(pixels, plot.width() / 2) << "the curve is drawn across the plot";
    }
    Shot(w, "second-csv-import-" + std::to_string(round));
  }
}

// The step response report run with the cursors off (it asks for none): the
// document is dated by the recording the picture shows, 2024-03-05, not by
// a cursor time nobody set.
TEST_F(EdgeReadouts, AReportWithTheCursorsOffIsDatedByItsRecording) {
  for (const auto& e : fs::directory_iterator(ZYM_TEMPLATE_DIR))
    if (e.path().extension() == ".docx") fs::copy_file(e.path(), fs::path(Folder()) / e.path().filename());
  Start(Sample());
  // Area 1 takes the ramp as its second curve: the step form needs two.
  DragSignalsOntoArea(1, {1}, 1);
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_FALSE(CursorsOn);
    ASSERT_GE(AreaCurveCount[1], 2);
  }
  OnModal([](QWidget* modal) {
    auto* form = dynamic_cast<CylinderRunForm*>(modal);
    ASSERT_NE(form, nullptr) << modal->metaObject()->className();
    form->SetItemIndex(0);
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    if (form->isVisible()) form->reject();
  });
  AnswerFileDialog(Path("step.docx"));
  Trigger("PositionStepresponse1");
  ASSERT_TRUE(fs::exists(Path("step.docx")));
  ReportDocument d;
  ASSERT_TRUE(d.OpenFile(Path("step.docx"))) << d.Error();
  const std::string text = d.PlainText();
  EXPECT_NE(text.find("Date: 2024-03-05"), std::string::npos) << text;
  EXPECT_EQ(text.find("1899"), std::string::npos) << text;
  if (const char* shots = std::getenv("ZYM_SHOTS_DIR"); shots && *shots)
    fs::copy_file(Path("step.docx"), fs::path(shots) / "step-cursors-off.docx", fs::copy_options::overwrite_existing);
}

}  // namespace
}  // namespace zym::edge_readouts
