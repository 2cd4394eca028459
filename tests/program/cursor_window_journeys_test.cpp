// What lies between the cursors as the user reads it off the screen: a
// recording whose clock stood still for 20 s counted on its own stamps, the
// cursor columns emptied when the cursors go off, the exports after another
// server folder was chosen, and the grid's fixed titles and column widths.
#include <QApplication>
#include <QHeaderView>
#include <QScrollBar>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/sample_readers.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/view_changes.h"
#include "program/cursor_grid_fixture.h"
#include "program/gap_recording.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"

// A named namespace of its own: the file-local names stay apart from those
// of the other program tests compiled in the same unity batch.
namespace zym::cursor_window {
namespace {

namespace fs = std::filesystem;
using testing_support::GapRecording;
using testing_support::CursorGridTest;
using testing_support::Number;
using testing_support::ShownNumber;


// The grid's columns.
constexpr int kName = 1, kX1 = 2, kX2 = 3, kY1 = 5, kYmin = 9, kNum = 12, kAverage = 13, kP1 = 28, kUnit = 30;

// "08:00:45.300" as ms after 08:00:00; -1 when the text is no such time.
double ShownMs(const QString& text) {
  const QStringList hms = text.trimmed().split(':');
  if (hms.size() != 3) return -1;
  bool ok1 = false, ok2 = false, ok3 = false;
  const double h = hms[0].toDouble(&ok1), m = hms[1].toDouble(&ok2), s = hms[2].toDouble(&ok3);
  if (!ok1 || !ok2 || !ok3) return -1;
  return ((h - 8) * 3600 + m * 60 + s) * 1000;
}


class CursorWindowJourney : public CursorGridTest {
 protected:
  // Area 1's plot on the panel.
  QRect PlotOfArea(int area) {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = PanelLayout.AreaRect[static_cast<std::size_t>(area)];
    return QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
  }
  // The first grid row whose name ends with `name`.
  static int RowOf(const GridTexts& grid, const QString& name) {
    for (std::size_t r = 1; r < grid.size(); ++r)
      if (grid[r][kName].endsWith(name)) return static_cast<int>(r);
    return -1;
  }
  // The action of the "Select ZymServer" menu for `folder`.
  QAction* ServerItem(const std::string& folder) {
    const QString text = QString::fromStdString(folder);
    for (QAction* a : Window().findChildren<QAction*>())
      if (a->text() == text && a->isCheckable()) return a;
    return nullptr;
  }
};

// Realtime clock on, cursors on either side of the 20 s in which the clock
// stood still, then both after it (where a straight line from the first to
// the last stamp puts the samples 20 s late): Num, Ymin and Average of the
// sine's row are those of every sample whose own stamp lies from one period
// before X1 up to X2, Y1 and p1 those of the sample at X1. In English and in
// Chinese.
TEST_F(CursorWindowJourney, AGapInTheClockIsCountedOnTheSamplesOwnStamps) {
  const GapRecording rec;
  rec.Write(Path("gap.dat"));
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    TForm1& w = Start(Path("gap.dat"));
    Trigger(language);
    Trigger("Realtimeclock1");
    ASSERT_TRUE(w.Action("Realtimeclock1")->isChecked());
    TfrmSingalGrid& grid = GridWithCursors();
    const QRect plot = PlotOfArea(1);
    // The view shows the whole recording, 08:00:00 .. 08:01:29.99.
    const auto xAt = [&](double ms) { return plot.left() + static_cast<int>(ms / 89990.0 * plot.width()); };
    struct Placement {
      const char* what;
      double ms1, ms2;  // where the cursors go, near enough
    };
    for (const Placement& p : {Placement{"across the gap", 20000, 65000}, Placement{"after the gap", 55000, 65000}}) {
      SCOPED_TRACE(p.what);
      for (const auto& [cursor, ms] : {std::pair{2, p.ms2}, std::pair{1, p.ms1}}) {
        int x = xAt(ms);
        // A cursor whose time lies within 2 ms of a stamp is moved on a
        // pixel: the grid shows its time to the millisecond.
        for (int tries = 0; tries < 10; ++tries, ++x) {
          DragCursor(cursor, x);
          const GridTexts shown = ShownGrid(grid);
          ASSERT_GT(shown.size(), 1u);
          const double t = ShownMs(shown[1][cursor == 1 ? kX1 : kX2]);
          ASSERT_GE(t, 0) << shown[1][kX1].toStdString();
          const double rest = std::fmod(t, 10.0);
          if (rest >= 2 && rest <= 8) break;
        }
      }
      const GridTexts shown = ShownGrid(grid);
      const int row = RowOf(shown, "Sine");
      ASSERT_GT(row, 0) << GridText(shown);
      const std::vector<QString>& cells = shown[static_cast<std::size_t>(row)];
      const double x1 = ShownMs(cells[kX1]), x2 = ShownMs(cells[kX2]);
      ASSERT_NEAR(x1, p.ms1, 1000);
      ASSERT_NEAR(x2, p.ms2, 1000);
      // From the recording: the samples from x1 - 10 ms up to x2.
      int count = 0, atX1 = -1;
      double sum = 0, min = 1e9;
      for (int i = 0; i < GapRecording::kSamples; ++i) {
        const double t = rec.ms[static_cast<std::size_t>(i)];
        if (t <= x1 && (i + 1 == GapRecording::kSamples || x1 < rec.ms[static_cast<std::size_t>(i) + 1])) atX1 = i;
        if (!(t >= x1 - 10 && t < x2)) continue;
        ++count;
        sum += rec.sine[static_cast<std::size_t>(i)];
        min = std::min<double>(min, rec.sine[static_cast<std::size_t>(i)]);
      }
      ASSERT_GT(count, 500);
      EXPECT_EQ(cells[kNum].toInt(), count) << "Num";
      const ShownNumber ymin = Number(cells[kYmin]), average = Number(cells[kAverage]), y1 = Number(cells[kY1]);
      EXPECT_NEAR(ymin.value, min, ymin.halfUnit) << "Ymin " << cells[kYmin].toStdString();
      EXPECT_LT(min, -49.9) << "the sine reaches its trough between the cursors";
      EXPECT_NEAR(average.value, sum / count, average.halfUnit) << "Average " << cells[kAverage].toStdString();
      ASSERT_GE(atX1, 0);
      EXPECT_NEAR(y1.value, rec.sine[static_cast<std::size_t>(atX1)], y1.halfUnit) << "Y1";
      EXPECT_EQ(cells[kP1].toInt(), atX1) << "p1";
      EXPECT_EQ(cells[kUnit], "bar");
    }
    Shot(w, std::string("gap-recording-grid-") + (LangIndex ? "zh" : "en"));
    Trigger("English1");
    Stop();
  }
}

// Cursors at two places of the maximised window, then the window sized
// narrower and back, and un-maximised (smaller) and maximised again:
// while smaller the cursors stand within half a pixel's time of their
// times, and back at the old size every cell of every row (X1, X2, the
// values and every statistic, p1 and p2) is what it was. In English and in
// Chinese.
TEST_F(CursorWindowJourney, AWindowRoundTripKeepsTheCursorsAndEveryStatistic) {
  TForm1& w = Launch(Sample());
  ASSERT_TRUE(WaitFor([&] { return w.isMaximized(); }));
  TfrmSingalGrid& grid = GridWithCursors();
  // Cursor 2 beyond where the smaller window's plots end.
  const QRect plot = PlotOfArea(1);
  DragCursor(2, plot.left() + plot.width() * 85 / 100);
  DragCursor(1, plot.left() + 150);
  const GridTexts before = ShownGrid(grid);
  ASSERT_GT(before.size(), 1u);
  ASSERT_GT(before[1][kNum].toInt(), 100) << GridText(before);
  const QSize full = w.size();
  int fullWidth = 0;
  double spanMs = 0;
  const auto settle = [&](int plotWidth) {
    const bool laidOut = WaitFor([&] {
      MutexLock lock(WorkspaceMutex);
      return plotWidth < 0 ? PlotWidth != fullWidth : PlotWidth == plotWidth;
    });
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    return laidOut;
  };
  struct Way {
    const char* what;
    std::function<void()> smaller, back;
  } ways[] = {
      {"sized narrower and back",
       [&] {
         w.showNormal();
         w.resize(full.width() / 2, full.height());
       },
       [&] { w.resize(full); }},
      {"un-maximised and maximised again",
       [&] {
         w.showNormal();
         w.resize(full.width() * 7 / 10, full.height() * 8 / 10);
       },
       [&] { w.showMaximized(); }},
  };
  for (const char* language : {"English1", "Chinese1"}) {
    Trigger(language);
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    // The language's texts may widen the explorer: the plot's width in it.
    {
      MutexLock lock(WorkspaceMutex);
      fullWidth = PlotWidth;
      spanMs = (ViewEnd - ViewStart) * 86400000.0;
    }
    const GridTexts shownBefore = ShownGrid(grid);
    for (const Way& way : ways) {
      SCOPED_TRACE(std::string(language) + ": " + way.what);
      way.smaller();
      ASSERT_TRUE(settle(-1)) << "the panel was laid out anew";
      const GridTexts mid = ShownGrid(grid);
      int narrow = 0;
      {
        MutexLock lock(WorkspaceMutex);
        narrow = PlotWidth;
      }
      const double halfPixelMs = spanMs / (narrow - 1) / 2;
      ASSERT_EQ(mid.size(), before.size());
      for (std::size_t r = 1; r < mid.size(); ++r)
        for (int column : {kX1, kX2})
          EXPECT_NEAR(ShownMs(mid[r][column]), ShownMs(shownBefore[r][column]), halfPixelMs + 1)
              << "row " << r << ": " << mid[r][column].toStdString() << " against "
              << shownBefore[r][column].toStdString();
      if (std::string(way.what).find("maximised") != std::string::npos)
        Shot(w, std::string("cursors-unmaximised-") + (LangIndex ? "zh" : "en"));
      way.back();
      ASSERT_TRUE(settle(fullWidth)) << "the plot is as wide as before";
      const GridTexts after = ShownGrid(grid);
      EXPECT_TRUE(after == shownBefore) << GridDifference(after, shownBefore);
    }
    Shot(w, std::string("cursors-after-round-trips-") + (LangIndex ? "zh" : "en"));
  }
  Trigger("English1");
}

// 700 s of the sample line at 1 ms (700,000 samples) with values that
// stress arithmetic: Sine swings by about 1e-29, Ramp by up to 1e20, Steps
// between -3e38 and 3e38. The arrays are kept for the expected figures.
struct StressRecording {
  static constexpr int kSamples = 700000;
  std::vector<float> tiny, huge, edge;
  StressRecording() {
    for (int i = 0; i < kSamples; ++i) {
      tiny.push_back(static_cast<float>((i % 7 - 3) * 1.3e-29 + 0.4e-29));
      huge.push_back(static_cast<float>(((i * 37) % 11 - 5) * 2e19));
      edge.push_back(static_cast<float>((i % 2 ? 3e38 : -3e38) * ((i % 5) / 4.0)));
    }
  }
  void Write(const std::string& path) const {
    const double start = sample::Day(2024, 3, 5, 8, 0, 0);
    sample::RecordBytes head = sample::Header66(86, start, 1, 1, kSamples, 2);
    head.Raw(sample::Connection358(1, 3, 1, 1, "Sample line"))
        .Raw(sample::Channel1321("Sine", "REAL", "bar"))
        .Raw(sample::Channel1321("Ramp", "REAL", "mm"))
        .Raw(sample::Channel1321("Steps", "REAL", "kN"));
    sample::CompressedFile file(86, head.b);
    sample::Bytes stamps;
    for (int i = 0; i < kSamples; ++i) sample::PutF64(stamps, start + i / 86400000.0);
    const uint32_t clock = file.Put(stamps).offset;
    const std::vector<float>* channels[] = {&tiny, &huge, &edge};
    for (int c = 1; c <= 3; ++c) {
      const std::vector<float>& v = *channels[c - 1];
      const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
      file.Entry(1, 5, static_cast<uint16_t>(c), file.Stream(sample::FloatBytes(v)), *lo, *hi);
    }
    file.TimeEntry(0, kSamples * 8, clock);
    ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
  }
};

// The grid over values a 32-bit float cannot square: between cursors 40 px
// apart each statistics cell is the double figure of the samples counted
// (p1 and the Num after it) to the digits it shows, none "INF", none 0 for
// a figure that is not; with the cursors at the plot's ends (over 600 s and
// 600,000 samples) Num says it was skipped, its tip says why, and no figure
// is shown. In English and in Chinese.
TEST_F(CursorWindowJourney, ExtremeValuesAndASpanOverTheLimitReadAsTheyAre) {
  const StressRecording rec;
  rec.Write(Path("stress.dat"));
  TForm1& w = Start(Path("stress.dat"));
  TfrmSingalGrid& grid = GridWithCursors();
  const QRect plot = PlotOfArea(1);
  const std::vector<float>* arrays[] = {&rec.tiny, &rec.huge, &rec.edge};
  const char* names[] = {"Sine", "Ramp", "Steps"};
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    Trigger(language);
    DragCursor(2, plot.center().x() + 20);
    DragCursor(1, plot.center().x() - 20);
    GridTexts shown = ShownGrid(grid);
    for (int k = 0; k < 3; ++k) {
      SCOPED_TRACE(names[k]);
      const int row = RowOf(shown, names[k]);
      ASSERT_GT(row, 0) << GridText(shown);
      const std::vector<QString>& cells = shown[static_cast<std::size_t>(row)];
      const int p1 = cells[kP1].toInt(), n = cells[kNum].toInt();
      ASSERT_GT(n, 1000) << cells[kNum].toStdString();
      ASSERT_LE(p1 + n, StressRecording::kSamples);
      const std::vector<float>& v = *arrays[k];
      double sum = 0, max = -INFINITY, min = INFINITY;
      for (int i = p1; i < p1 + n; ++i) {
        sum += v[static_cast<std::size_t>(i)];
        max = std::max<double>(max, v[static_cast<std::size_t>(i)]);
        min = std::min<double>(min, v[static_cast<std::size_t>(i)]);
      }
      const double mean = sum / n;
      double m2 = 0;
      for (int i = p1; i < p1 + n; ++i) m2 += (v[static_cast<std::size_t>(i)] - mean) * (v[static_cast<std::size_t>(i)] - mean);
      const double variance = m2 / n;
      const std::pair<int, double> figures[] = {{8, max},  {9, min},        {10, max - min},
                                                {11, sum}, {13, mean},      {14, variance},
                                                {15, std::sqrt(variance)}};
      for (auto [column, figure] : figures) {
        const QString cell = cells[static_cast<std::size_t>(column)];
        const ShownNumber shownNumber = Number(cell.contains('E') ? QString() : cell);
        bool ok = false;
        const double value = cell.toDouble(&ok);
        ASSERT_TRUE(ok && std::isfinite(value)) << "column " << column << ": \"" << cell.toStdString() << "\"";
        // Four significant digits at least, in either form ("8.20E-058", "2.000E+020", "12.345").
        const double tolerance = cell.contains('E') ? 0.006 * std::fabs(figure) : shownNumber.halfUnit + 1e-6 * std::fabs(figure);
        EXPECT_NEAR(value, figure, tolerance) << "column " << column << ": " << cell.toStdString();
        if (figure != 0) EXPECT_GT(value * figure, 0) << "column " << column << ": " << cell.toStdString();
      }
    }
    Shot(w, std::string("grid-extreme-values-") + (LangIndex ? "zh" : "en"));
    // Over the whole recording: not computed, and why.
    DragCursor(1, plot.left() + 1);
    DragCursor(2, plot.right());
    shown = ShownGrid(grid);
    const QString notComputed = AnsiToQString(CurrentLangStr().Label[kNotComputedText]);
    const QString why = AnsiToQString(CurrentLangStr().Label[kNotComputedHint]);
    ASSERT_FALSE(notComputed.isEmpty());
    for (const char* name : names) {
      const int row = RowOf(shown, name);
      ASSERT_GT(row, 0);
      const std::vector<QString>& cells = shown[static_cast<std::size_t>(row)];
      EXPECT_EQ(cells[kNum], notComputed) << name;
      const QAbstractItemModel& model = *grid.Grid()->model();
      EXPECT_EQ(model.data(model.index(row, kNum), Qt::ToolTipRole).toString(), why) << name;
      for (int column = 8; column <= 27; ++column)
        if (column != kNum) EXPECT_TRUE(cells[static_cast<std::size_t>(column)].isEmpty()) << name << " " << column;
      EXPECT_FALSE(cells[kX1].isEmpty());
    }
    Shot(w, std::string("grid-not-computed-") + (LangIndex ? "zh" : "en"));
  }
  Trigger("English1");
}

// F11 again or Escape: every cursor column of every row empties, and stays
// empty through a zoom and a full redraw; F11 fills them again.
TEST_F(CursorWindowJourney, CursorsSwitchedOffLeaveTheirColumnsEmpty) {
  const auto cursorColumnsEmpty = [](const GridTexts& g) {
    for (std::size_t r = 1; r < g.size(); ++r)
      for (int c = kX1; c <= kP1 + 1; ++c)
        if (!g[r][static_cast<std::size_t>(c)].isEmpty()) return false;
    return true;
  };
  struct Way {
    const char* what;
    int key;
  };
  for (const Way& way : {Way{"F11 again", Qt::Key_F11}, Way{"Escape", Qt::Key_Escape}}) {
    SCOPED_TRACE(way.what);
    Start(Sample());
    TfrmSingalGrid& grid = GridWithCursors();
    GridTexts shown = ShownGrid(grid);
    ASSERT_GT(shown.size(), 2u);
    ASSERT_FALSE(shown[1][kNum].isEmpty()) << "the cursors fill the grid";
    Key(way.key);
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_FALSE(CursorsOn);
    }
    shown = ShownGrid(grid);
    EXPECT_TRUE(cursorColumnsEmpty(shown)) << GridText(shown);
    // The names, units and row numbers stay.
    EXPECT_TRUE(shown[1][kName].endsWith("Sine")) << shown[1][kName].toStdString();
    EXPECT_EQ(shown[1][kUnit], "bar");
    EXPECT_EQ(shown[1][0], "1");
    // A zoom by the mouse wheel, then a redraw of the whole panel.
    const QRect plot = PlotOfArea(1);
    QWheelEvent wheel(QPointF(plot.center()), QPointF(Panel().mapToGlobal(plot.center())), QPoint(), QPoint(0, 120),
                      Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&Panel(), &wheel);
    Panel().AllRefresh();
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    shown = ShownGrid(grid);
    EXPECT_TRUE(cursorColumnsEmpty(shown)) << GridText(shown);
    Key(Qt::Key_F11);
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    shown = ShownGrid(grid);
    EXPECT_FALSE(shown[1][kNum].isEmpty()) << "F11 fills them again";
    const GridTexts fresh = FreshGrid();
    EXPECT_TRUE(shown == fresh) << GridDifference(shown, fresh);
    Stop();
  }
}

// The sample open, then another server folder chosen from the menu, its
// configuration without the sample's connection or with it at 1 ms: the
// panel and the grid still show the sample (the grid as a fresh pass and as
// the samples give it), and "All as Excel" writes its minute (6000 rows
// from 08:00:00.000 to 08:00:59.990), "All as Binary" its samples, "x1~x2 as
// Excel" as many rows as the grid counts between the cursors.
TEST_F(CursorWindowJourney, ExportsAfterAnotherServerFolderWriteWhatTheScreenShows) {
  struct Server {
    const char* what;
    const char* head;  // the configuration's connection
  };
  for (const Server& other : {Server{"without the sample's connection", "[7,2CH,10.000ms,1.2.3.4,21,Plc,1.2.3.5]"},
                              Server{"with it at 1 ms", "[1,2CH,1.000ms,1.2.3.4,21,Plc,1.2.3.5]"}}) {
    SCOPED_TRACE(other.what);
    const std::string server = Path("server");
    fs::create_directories(server);
    std::ofstream(fs::path(server) / "Config.csv", std::ios::binary)
        << other.head << "\r\nName,Adr/note,Unit\r\n"
        << "CH1=,Saw,,,,,,REAL\r\nCH2=,Level,,,,,,REAL\r\n[Database]\r\nDatabaseType=0\r\n";
    std::ofstream(Path("ZymServer.ini"), std::ios::binary) << "[Path]\r\n1=" << server << "\r\n";
    TForm1& w = Start(Sample());
    TfrmSingalGrid& grid = GridWithCursors();
    const GridTexts before = ShownGrid(grid);
    QAction* item = ServerItem(server + "/");
    ASSERT_NE(item, nullptr) << "the server folder is in the menu";
    item->trigger();
    DeliverAnnouncedChanges();
    QApplication::processEvents();
    ASSERT_TRUE(item->isChecked());
    const GridTexts shown = ShownGrid(grid);
    EXPECT_TRUE(shown == before) << "the grid still shows the sample: " << GridDifference(shown, before);
    const GridTexts fresh = FreshGrid();
    EXPECT_TRUE(shown == fresh) << GridDifference(shown, fresh);
    EXPECT_EQ(IndependentDifference(shown), "");

    const auto lines = [](const std::string& path) {
      std::ifstream in(path, std::ios::binary);
      std::vector<std::string> out;
      for (std::string line; std::getline(in, line);) out.push_back(line);
      return out;
    };
    // All as Excel: the head, 7 head lines, one row per sample.
    AnswerFileDialog(Path("all"));
    Trigger("AllasExcel1");
    std::vector<std::string> all = lines(Path("all.csv"));
    ASSERT_EQ(all.size(), 4u + 7u + 6000u) << (all.empty() ? "no file" : all[0]);
    EXPECT_EQ(all[0], "Start time:2024-03-05 08:00:00.000\r");
    EXPECT_EQ(all[1], "  End time:2024-03-05 08:00:59.990\r");
    EXPECT_EQ(all[11].substr(0, 24), "2024-03-05 08:00:00.000,");
    EXPECT_EQ(all.back().substr(0, 24), "2024-03-05 08:00:59.990,");
    // x1~x2 as Excel: the rows the grid counts.
    const int sine = RowOf(shown, "Sine");
    ASSERT_GT(sine, 0);
    const int counted = shown[static_cast<std::size_t>(sine)][kNum].toInt();
    ASSERT_GT(counted, 100);
    AnswerFileDialog(Path("x1x2"));
    Trigger("x1x2asExcel1");
    EXPECT_EQ(lines(Path("x1x2.csv")).size(), 4u + 7u + static_cast<std::size_t>(counted));
    // All as Binary: every sample of every curve, starting where the sample does.
    AnswerFileDialog(Path("all"));
    Trigger("AllasBinary1");
    ASSERT_TRUE(fs::exists(Path("all.dat")));
    Shot(w, "exports-after-server-folder");
    Stop();
    ASSERT_TRUE(OpenDataFiles(0, Path("all.dat"), false, false));
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_GE(OpenedDataFileCount, 1);
      EXPECT_NEAR(OpenedDataFiles[0].StartTime, sample::Day(2024, 3, 5, 8, 0, 0), 1e-9);
    }
    sReadCompressed(0, 0, 1000, 1, kClassAnalog, 0, 0, 1, 10, 100, 0);
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(DisplaySignals[100].Count, 6000) << "the sine's minute";
      for (int i : {0, 250, 5999})
        EXPECT_NEAR(Samples[100][static_cast<std::size_t>(i)], 50 * std::sin(2 * M_PI * i * 0.01 / 10.0), 1e-3) << i;
    }
    CloseDataFiles();
    for (const char* f : {"all.csv", "all.dat", "x1x2.csv"}) fs::remove(Path(f));
  }
}

// The server folder chosen before the curves hold any sample: the exports
// say why they write nothing instead of writing reversed times.
TEST_F(CursorWindowJourney, AnExportWithoutSamplesSaysWhy) {
  Start();
  Modals().Forget();
  Trigger("AllasExcel1");
  QApplication::processEvents();
  bool told = false;
  const QString why = AnsiToQString(CurrentLangStr().Label[875]);
  for (const ModalWatcher::Seen& s : Modals().seen()) told = told || (s.type == "QMessageBox" && s.text.contains(why));
  EXPECT_TRUE(told) << "a box says why nothing is written";
  EXPECT_FALSE(Modals().Saw("QFileDialog")) << "no file is asked for";
}

// Eight curves in area 1, the grid scrolled to its last row: the column
// titles stay in view above the rows. A column widened by dragging its
// title's edge keeps its width for the next start (ZymClient.ini).
TEST_F(CursorWindowJourney, TheTitlesStayAboveEightScrolledCurvesAndAWidenedColumnIsKept) {
  // The default template: eight curves of the sample in area 1.
  WriteTemplate("config.zym", 1, 8);
  TForm1& w = Start(Sample());
  TfrmSingalGrid& grid = GridWithCursors();
  QTableView& view = *grid.Grid();
  ASSERT_TRUE(WaitFor([&] { return view.model()->rowCount() == 9; })) << view.model()->rowCount();
  for (const char* language : {"English1", "Chinese1"}) {
    SCOPED_TRACE(language);
    Trigger(language);
    QApplication::processEvents();
    view.scrollToBottom();
    QApplication::processEvents();
    ASSERT_GT(view.verticalScrollBar()->value(), 0) << "the rows scroll";
    QHeaderView& titles = *view.horizontalHeader();
    EXPECT_TRUE(titles.isVisible());
    EXPECT_GE(titles.mapTo(&view, QPoint(0, 0)).y(), 0);
    EXPECT_LT(titles.mapTo(&view, QPoint(0, 0)).y(), 4) << "the titles stand at the top of the grid";
    const TLangStr& t = CurrentLangStr();
    EXPECT_EQ(titles.model()->headerData(kNum, Qt::Horizontal).toString(), AnsiToQString(t.Label[554]));
    EXPECT_EQ(titles.model()->headerData(kAverage, Qt::Horizontal).toString(), AnsiToQString(t.Label[1]));
    // The first row shown is a curve's, below the titles.
    const int top = view.rowAt(0);
    EXPECT_GT(top, 1) << "scrolled past the first rows";
    EXPECT_FALSE(view.isRowHidden(8));
    Shot(w, std::string("grid-titles-eight-curves-") + (LangIndex ? "zh" : "en"));
  }
  Trigger("English1");
  // The edge between "Average" and "Variance" dragged 40 px to the right.
  QHeaderView& titles = *view.horizontalHeader();
  const int before = view.columnWidth(kAverage);
  const int edge = titles.sectionViewportPosition(kAverage) + before - 1;
  const int y = titles.height() / 2;
  QTest::mousePress(titles.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge, y));
  for (int step = 1; step <= 4; ++step) {
    QMouseEvent move(QEvent::MouseMove, QPointF(edge + 10 * step, y), titles.viewport()->mapToGlobal(QPointF(edge + 10 * step, y)),
                     Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(titles.viewport(), &move);
  }
  QTest::mouseRelease(titles.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(edge + 40, y));
  const int widened = view.columnWidth(kAverage);
  EXPECT_EQ(widened, before + 40);
  Stop();
  std::ifstream ini(Path("ZymClient.ini"), std::ios::binary);
  std::stringstream text;
  text << ini.rdbuf();
  EXPECT_NE(text.str().find("GridColWidth13=" + std::to_string(widened)), std::string::npos) << text.str();
  Start(Sample());
  QTableView& again = *Window().StatisticsGrid()->Grid();
  EXPECT_TRUE(WaitFor([&] { return again.columnWidth(kAverage) == widened; })) << again.columnWidth(kAverage);
}

// A number wider than its cell is shown shorter, never cut: the average of
// a signal of a few ten-thousandths in a narrow column.
TEST_F(CursorWindowJourney, ANumberTooWideForItsCellLosesDigitsNotItsValue) {
  Start(Sample());
  TfrmSingalGrid& grid = GridWithCursors();
  QTableView& view = *grid.Grid();
  const GridTexts shown = ShownGrid(grid);
  const int row = RowOf(shown, "Sine");
  ASSERT_GT(row, 0);
  struct Case {
    int column, width;
  };
  for (const Case& c : {Case{kAverage, 30}, Case{kAverage, 22}, Case{14, 26}, Case{11, 24}}) {
    view.setColumnWidth(c.column, c.width);
    const QString full = shown[static_cast<std::size_t>(row)][static_cast<std::size_t>(c.column)];
    const QString drawn = grid.ShownText(row, c.column);
    SCOPED_TRACE(full.toStdString() + " in " + std::to_string(c.width) + " px: " + drawn.toStdString());
    EXPECT_FALSE(drawn.contains("...") || drawn.contains(QChar(0x2026)));
    EXPECT_LE(view.fontMetrics().horizontalAdvance(drawn), c.width);
    if (drawn == "#") continue;
    bool ok = false;
    const double v = drawn.toDouble(&ok), f = full.toDouble();
    ASSERT_TRUE(ok);
    // Fewer digits: the same number to the digits shown.
    EXPECT_NEAR(v, f, std::fabs(f) * 0.06 + 1e-12);
  }
}

}  // namespace
}  // namespace zym::cursor_window
