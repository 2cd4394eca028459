// The views name the data they show: the time row names only times the plot
// shows, a curve whose signal the open recording does not hold shows no
// values of any other (and the user is told once), a curve whose channel now
// carries another signal takes that signal's name, the navigator follows
// what changed while its page was hidden, and the panel shows the
// template's areas before any recording is open; the legend names do not
// grow bolder under cursor drags.
#include <QApplication>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_loading.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "platform/codepage.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"
#include "samples/data_file_writer.h"

namespace zym {
// Named: the test programs build as one unit with the other journeys.
namespace data_names {

QString Ui(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }
QRgb Rgb(uint32_t colorRef) { return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF); }

// One signal of a written recording.
struct Channel {
  std::string name;
  std::string unit;
  std::vector<float> values;
};

// A version-86 recording of one connection at 10 ms.
void WriteRecording(const std::string& path, double start, int32_t port, const std::vector<Channel>& channels) {
  const auto samples = static_cast<uint32_t>(channels.front().values.size());
  sample::RecordBytes head = sample::Header66(86, start, 1, 10, samples, 2);
  head.Raw(sample::Connection358(port, static_cast<int16_t>(channels.size()), 10, 1, "Line"));
  for (const Channel& c : channels) head.Raw(sample::Channel1321(c.name, "REAL", c.unit));
  sample::CompressedFile file(86, head.b);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    const std::vector<float>& v = channels[i].values;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    file.Entry(static_cast<uint32_t>(port), 5, static_cast<uint16_t>(i + 1), file.Stream(sample::FloatBytes(v)), *lo,
               *hi);
  }
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

// The sample's start, 2024-03-05 08:00:00.000, and its minute of 6000 samples.
const double kSampleStart = sample::Day(2024, 3, 5, 8, 0, 0);
constexpr int kSampleCount = 6000;

class DataNames : public ProgramTest {
 protected:
  // The text of the message boxes seen since the last Forget, one per box.
  QStringList Boxes() {
    QStringList all;
    for (const ModalWatcher::Seen& s : Modals().seen())
      if (s.type == "QMessageBox") all << s.text;
    return all;
  }
  // The boxes that name curves the open recording holds no signal for.
  QStringList MissingBoxes() {
    QStringList found;
    const QString head = Ui(CurrentLangStr().Label[kLabelCurvesNotInRecording]);
    if (head.isEmpty()) return {};  // the message's own text is missing
    for (const QString& box : Boxes())
      if (box.startsWith(head)) found << box;
    return found;
  }
  void Open(const std::string& path) {
    AnswerFileDialog(path);
    Trigger("Openonedatafile1");
    ASSERT_TRUE(WaitFor([&] {
      MutexLock lock(WorkspaceMutex);
      return OpenedDataFileCount > 0 && OpenedDataFiles[0].FileName.str() == path && CurvesBusy.load() == 0;
    })) << path;
  }
  // The statistics grid as shown; the row whose name cell starts with `name`.
  std::vector<QString> GridRowNamed(const QString& name) {
    for (const std::vector<QString>& row : ShownGrid(*Window().StatisticsGrid()))
      if (row.size() > 1 && row[1].startsWith(name)) return row;
    return {};
  }
};

// ---- The navigator ----

// Pixels of one colour in the navigator's plot (right of its scale strip),
// and the number of pixel rows they lie on.
struct CurvePixels {
  int pixels = 0;
  int rows = 0;
};
CurvePixels NavigatorCurve(TfrmSingalGrid& grid, uint32_t colorRef) {
  int left = 0;
  {
    MutexLock lock(WorkspaceMutex);
    left = PanelLayout.ScaleMargin + 2;
  }
  const QImage shot = grid.Navigator()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  const QRgb want = Rgb(colorRef) & 0xFFFFFF;
  CurvePixels out;
  // The time row under the plot (13 pixels) writes in blue too.
  for (int y = 0; y < shot.height() - 13; ++y) {
    int inRow = 0;
    for (int x = left; x < shot.width(); ++x) inRow += (shot.pixel(x, y) & 0xFFFFFF) == want;
    out.pixels += inRow;
    out.rows += inRow > 0;
  }
  return out;
}

// What changes while the navigator's page is hidden shows when it comes
// back: a curve removed from area 1 is gone, and another recording of the
// same span draws its own samples.
TEST_F(DataNames, NavigatorShowsWhatChangedWhileItsPageWasHidden) {
  // The same minute as the sample: the sine is a constant 25 there, the
  // ramp rises once.
  std::vector<float> rising(kSampleCount);
  for (int i = 0; i < kSampleCount; ++i) rising[static_cast<std::size_t>(i)] = static_cast<float>(i) / 60;
  WriteRecording(Path("flat.dat"), kSampleStart, 1,
                 {{"Sine", "bar", std::vector<float>(kSampleCount, 25.0f)},
                  {"Ramp", "mm", rising},
                  {"Steps", "kN", std::vector<float>(kSampleCount, 100.0f)}});
  TForm1& w = Start(Sample());
  TfrmSingalGrid& grid = *w.StatisticsGrid();
  uint32_t sine = 0, ramp = 0;
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreaCurves[1][1].Name.str(), "Sine");
    ASSERT_EQ(AreaCurves[1][2].Name.str(), "Ramp");
    sine = DisplaySignals[AreaCurves[1][1].SignalIndex].Color;
    ramp = DisplaySignals[AreaCurves[1][2].SignalIndex].Color;
  }
  const auto show = [&](int page) {
    grid.Pages()->setCurrentIndex(page);
    QApplication::processEvents();
  };
  show(1);
  // The sine of the sample swings over the navigator's height.
  ASSERT_TRUE(WaitFor([&] { return NavigatorCurve(grid, sine).rows > 20; }));
  Shot(w, "navigator-sample");

  // Another recording of the same minute, opened while the grid's page shows.
  show(0);
  Open(Path("flat.dat"));
  show(1);
  EXPECT_TRUE(WaitFor([&] { return NavigatorCurve(grid, sine).rows <= 2; }))
      << "the navigator still draws the sample's sine over " << NavigatorCurve(grid, sine).rows << " rows";
  EXPECT_GT(NavigatorCurve(grid, sine).pixels, 100);

  // The sine taken out of area 1 by its curve menu, with the grid's page shown.
  show(0);
  QPoint legend;
  {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = LegendBoxes[1][1].Upper;
    legend = QPoint(r.Left + 10, (r.Top + r.Bottom) / 2);
  }
  QTest::mouseClick(&Panel(), Qt::RightButton, Qt::NoModifier, legend);
  ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
  Trigger("RemoveSingal1");
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreaCurveCount[1], 1);
    ASSERT_EQ(AreaCurves[1][1].Name.str(), "Ramp");
  }
  show(1);
  EXPECT_TRUE(WaitFor([&] { return NavigatorCurve(grid, sine).pixels == 0; }))
      << "the removed sine is still drawn: " << NavigatorCurve(grid, sine).pixels << " pixels";
  EXPECT_GT(NavigatorCurve(grid, ramp).pixels, 100);
  Shot(w, "navigator-after-removal");
}

// ---- The time row ----

// A time of day "hh:mm:ss.zzz" in a label, as milliseconds of the day; -1
// when the text holds none.
double LabelMs(const QString& text) {
  static const QRegularExpression time(R"((\d\d):(\d\d):(\d\d)\.(\d\d\d))");
  const QRegularExpressionMatch m = time.match(text);
  if (!m.hasMatch()) return -1;
  return ((m.captured(1).toInt() * 60 + m.captured(2).toInt()) * 60 + m.captured(3).toInt()) * 1000.0 +
         m.captured(4).toInt();
}

// After a few steps of playback the recording is shown from its start
// again: the first time label of the row under the areas and of the
// navigator names no time before the recording's first sample at
// 08:00:00.000, and the labels that follow are there.
TEST_F(DataNames, FirstTimeLabelNamesNoTimeBeforeTheRecording) {
  TForm1& w = Start(Sample());
  TPanelA& panel = Panel();
  const double start = 8 * 3600000.0;
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    Trigger(language);
    std::vector<double> labels;  // ms of the day, of the row under the lowest area
    std::vector<double> others;  // of the other pictures: the navigator, the areas above
    int rowY = -1;
    {
      MutexLock lock(WorkspaceMutex);
      rowY = GraphAreas[AreasInUse].Height;
    }
    const QPaintDevice* lowest = &panel.AreaPicture(3);
    panel.SetTextRecorder([&](int, int y, const QString& text, uint32_t, const Canvas::TextBox& box) {
      const double ms = LabelMs(text);
      if (ms < 0) return;
      if (box.device == lowest && y == rowY) labels.push_back(ms);
      else if (box.device != lowest) others.push_back(ms);
    });
    for (int i = 0; i < 3; ++i) Trigger("Playstepbystep1");
    labels.clear();
    others.clear();
    w.StatisticsGrid()->Pages()->setCurrentIndex(1);
    // The navigator's page may redraw the areas still at the last step:
    // only the pictures after the jump to the start are looked at.
    QApplication::processEvents();
    labels.clear();
    Trigger("Gobegin1");
    ASSERT_TRUE(WaitFor([&] { return labels.size() >= 3 && !others.empty(); }))
        << labels.size() << " labels under the areas, " << others.size() << " elsewhere";
    Shot(w, std::string("time-row-first-label-") + language);
    std::sort(labels.begin(), labels.end());
    EXPECT_GE(labels.front(), start) << "the first label names a time before the recording";
    // One label per grid step: the first stands within the plot's first
    // tenth of the minute shown, not pushed out by one that was not there.
    EXPECT_LT(labels.front(), start + 60000.0 / 5);
    // None left out between them: the labels are one grid step apart.
    for (std::size_t i = 2; i < labels.size(); ++i)
      EXPECT_NEAR(labels[i] - labels[i - 1], labels[1] - labels[0], 2.0) << "a label is missing before label " << i;
    for (double ms : others) EXPECT_GE(ms, start) << "a navigator label names a time before the recording";
    panel.SetTextRecorder({});
    w.StatisticsGrid()->Pages()->setCurrentIndex(0);
  }
  Trigger("English1");
}

// ---- A recording without the template's signals ----

// The simulation file under the sample template holds none of the
// template's signals: one message after the open names all four, and their
// grid rows and legend lines show no values (no zeros, no times of an empty
// window), also with the cursors on. Pictures in English and in Chinese.
TEST_F(DataNames, SimulationFileUnderTheSampleTemplateSaysWhichSignalsItLacks) {
  TForm1& w = Start(Sample());
  struct Language {
    const char* item;
    const char* shot;
  };
  for (const Language& language : {Language{"English1", "missing-signals-en"}, Language{"Chinese1", "missing-signals-zh"}}) {
    SCOPED_TRACE(language.item);
    Trigger(language.item);
    Modals().Forget();
    OnModal([&](QWidget* modal) {
      if (qobject_cast<QMessageBox*>(modal)) Shot(*modal, std::string(language.shot) + "-message");
    });
    Trigger("Createsimulationdata1");
    ASSERT_TRUE(WaitFor([&] {
      MutexLock lock(WorkspaceMutex);
      return OpenedDataFileCount > 0 && OpenedDataFiles[0].FileName.str().find(" Simu") != std::string::npos &&
             CurvesBusy.load() == 0;
    }));
    ASSERT_TRUE(WaitFor([&] { return !MissingBoxes().isEmpty(); })) << Boxes().join("\n").toStdString();
    EXPECT_EQ(MissingBoxes().size(), 1) << Boxes().join("\n").toStdString();
    const QString box = MissingBoxes().front();
    for (const char* curve : {"[1:1]Sine", "[1:2]Ramp", "[1:3]Steps", "[1:4]Running"})
      EXPECT_TRUE(box.contains(curve)) << curve << " not named in: " << box.toStdString();

    Trigger("N8");  // the cursors on
    for (const char* curve : {"[1:1]Sine", "[1:2]Ramp", "[1:3]Steps", "[1:4]Running"}) {
      std::vector<QString> row;
      WaitFor([&] {
        row = GridRowNamed(curve);
        return !row.empty();
      });
      ASSERT_EQ(row.size(), static_cast<std::size_t>(kGridColumns)) << curve;
      for (int c = 2; c <= 29; ++c) EXPECT_TRUE(row[static_cast<std::size_t>(c)].isEmpty()) << curve << " column " << c << ": " << row[static_cast<std::size_t>(c)].toStdString();
    }
    {
      MutexLock lock(WorkspaceMutex);
      for (int c = 1; c <= AreaCurveCount[1]; ++c) EXPECT_EQ(LegendValueText(1, c), "") << "curve " << c;
    }
    Shot(w, language.shot);
    Trigger("N8");
    // The sample again for the next language.
    Open(Sample());
  }
  Trigger("English1");
}

// ---- A channel that now carries another signal ----

// Two csv files whose columns are swapped: the curves of the first file's
// Temp and Press (port 1000, channels 1 and 2) show, after the second file,
// the names of what their channels hold now, and the values beside those
// names are the named signal's.
TEST_F(DataNames, CurvesOfSwappedCsvColumnsNameWhatTheyDraw) {
  const auto csv = [&](const std::string& name, const std::string& first, double a, const std::string& second,
                       double b) {
    std::ofstream out(Path(name), std::ios::binary);
    out << "Time," << first << "," << second << "\r\n";
    for (int i = 0; i < 5; ++i) out << "2024-01-05T09:03:0" << i << ".000," << a << "," << b << "\r\n";
    return Path(name);
  };
  const std::string x = csv("X.csv", "Temp", 20.5, "Press", 1.5);
  const std::string y = csv("Y.csv", "Press", 1.5, "Temp", 20.5);
  TForm1& w = Start(Sample());
  AnswerFileDialog(x);
  Trigger("OpenExcelcsvfilewithrealtime1");
  ASSERT_TRUE(WaitFor([&] { return ExplorerConnection(w, 1000) != nullptr; }));
  DragSignalsOntoArea(1000, {0, 1}, 1);
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(AreaCurves[1][AreaCurveCount[1] - 1].Name.str(), "Temp");
    ASSERT_EQ(AreaCurves[1][AreaCurveCount[1]].Name.str(), "Press");
  }
  Trigger("N8");  // the cursors on: the grid shows values
  AnswerFileDialog(y);
  Trigger("OpenExcelcsvfilewithrealtime1");
  ASSERT_TRUE(WaitFor([&] {
    MutexLock lock(WorkspaceMutex);
    return OpenedDataFileCount > 0 && OpenedDataFiles[0].FileName.str().find("Y") != std::string::npos &&
           CurvesBusy.load() == 0;
  }));
  // The legend lines as the panel writes them now: "[port:channel]name",
  // with the values beside the name on the cursors' layer.
  std::map<std::string, std::string> legend;
  Panel().SetTextRecorder([&](int, int, const QString& text, uint32_t, const Canvas::TextBox&) {
    if (!text.startsWith("[1000:")) return;
    const int port = text.indexOf(']') + 1;
    legend[(text.left(port) + text.mid(port).section('[', 0, 0)).toStdString()] = text.toStdString();
  });
  {
    MutexLock lock(WorkspaceMutex);
    ResetAllCacheKeys();
    for (std::size_t a = 0; a < AreaDirty.size(); ++a) AreaDirty[a] = 1;
  }
  Panel().AllRefresh();
  struct Expect {
    const char* shown;  // the name a channel's curve carries now
    const char* gone;   // the name it carried before
    double value;       // the value of the signal it holds now
  };
  for (const Expect& e : {Expect{"[1000:1]Press", "[1000:1]Temp", 1.5}, Expect{"[1000:2]Temp", "[1000:2]Press", 20.5}}) {
    SCOPED_TRACE(e.shown);
    std::vector<QString> row;
    ASSERT_TRUE(WaitFor([&] {
      row = GridRowNamed(e.shown);
      return row.size() > 6 && !row[5].isEmpty();
    })) << GridText(ShownGrid(*w.StatisticsGrid()));
    EXPECT_TRUE(GridRowNamed(e.gone).empty()) << e.gone << " still named in the grid";
    EXPECT_NEAR(row[5].toDouble(), e.value, 1e-6) << "Y1 of " << e.shown << ": " << row[5].toStdString();
    EXPECT_NEAR(row[6].toDouble(), e.value, 1e-6) << "Y2 of " << e.shown << ": " << row[6].toStdString();
  }
  ASSERT_TRUE(WaitFor([&] { return legend.count("[1000:1]Press") && legend.count("[1000:2]Temp"); }));
  EXPECT_EQ(legend.count("[1000:1]Temp"), 0u) << legend["[1000:1]Temp"];
  EXPECT_EQ(legend.count("[1000:2]Press"), 0u) << legend["[1000:2]Press"];
  Panel().SetTextRecorder({});
}

// ---- Redraws ----

// With the cursors on, every drag of a cursor writes the legends again: the
// names look as they did before the drags, not bolder for each one.
TEST_F(DataNames, LegendNamesLookTheSameAfterCursorDrags) {
  TForm1& w = Start(Sample());
  Trigger("N8");  // the cursors on
  QRect name;
  int top = 0, from = 0;
  {
    MutexLock lock(WorkspaceMutex);
    const TPanelLayout& L = PanelLayout;
    // The start of area 1's first legend line, "[1:1]Si": its name, which
    // the drags leave as it is.
    name = QRect(L.AreaX[1] + L.ButtonStripWidth + L.ScaleMargin + 23, L.AreaY[1] + 5, 36, 14);
    top = L.CursorLineTop[1] + 4;
    from = CursorX1;
  }
  const QImage before = Panel().grab(name).toImage().convertToFormat(QImage::Format_RGB32);
  for (int step = 1; step <= 6; ++step) {
    const int to = from + 15 * step;
    DragOnPanel({to - 15, top}, {to, top});
  }
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(CursorX1, from + 90) << "the cursor was not dragged";
  }
  const QImage after = Panel().grab(name).toImage().convertToFormat(QImage::Format_RGB32);
  EXPECT_TRUE(after == before) << "the legend name changed under the drags";
  Shot(w, "legend-after-cursor-drags");
}

// ---- Without a recording ----

// Started without a recording, the panel shows the template's areas at
// once: their legend names are written and their frames drawn, with no
// pause and no resize first.
TEST_F(DataNames, PanelShowsTheTemplatesAreasAtStartWithoutARecording) {
  TForm1& w = Start();
  TPanelA& panel = Panel();
  int areas = 0;
  {
    MutexLock lock(WorkspaceMutex);
    areas = AreasInUse;
    ASSERT_EQ(areas, 3);
  }
  // What the panel shows: each area's picture holds its legend line in the
  // colour of its first curve.
  for (int a = 1; a <= areas; ++a) {
    SCOPED_TRACE("area " + std::to_string(a));
    uint32_t colour = 0;
    QRect plot;
    {
      MutexLock lock(WorkspaceMutex);
      colour = DisplaySignals[AreaCurves[a][1].SignalIndex].Color;
      const TAreaRect& r = PanelLayout.AreaRect[a];
      plot = QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
    }
    const QRgb want = Rgb(colour) & 0xFFFFFF;
    int hits = 0;
    EXPECT_TRUE(WaitFor([&] {
      const QImage shot = panel.grab(plot).toImage().convertToFormat(QImage::Format_RGB32);
      hits = 0;
      for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) hits += (shot.pixel(x, y) & 0xFFFFFF) == want;
      return hits > 20;
    })) << "the area's legend is not shown (" << hits << " pixels of its colour)";
  }
  Shot(w, "template-without-recording");
}

}  // namespace data_names
}  // namespace zym
