// The user's first steps through the composed program: opening the sample,
// the cursors and the statistics grid, the navigator, playback and the time
// base.
#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QTreeView>
#include <QTableView>
#include <QTabWidget>
#include <QTest>
#include <QTimerEvent>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/datafiles/opened_data_files.h"
#include "client/dialogs/ui/setup_dialogs.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/view_commands.h"
#include "common/convert.h"
#include "common/view_changes.h"
#include "program/file_channel.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

constexpr double kMsPerDay = 86400000.0;

// The sample's areas: area 1 Sine and Ramp, area 2 Steps, area 3 Running.
const std::vector<std::vector<std::string>> kSampleAreas = {{"Sine", "Ramp"}, {"Steps"}, {"Running"}};

QRgb Rgb(uint32_t colorRef) { return qRgb(colorRef & 0xFF, (colorRef >> 8) & 0xFF, (colorRef >> 16) & 0xFF); }

// How many pixels of `picture` (from column `fromX`) have the colour.
int PixelsOf(const QImage& picture, uint32_t colorRef, int fromX = 0) {
  const QImage shot = picture.convertToFormat(QImage::Format_RGB32);
  const QRgb want = Rgb(colorRef) & 0xFFFFFF;
  int hits = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = fromX; x < shot.width(); ++x) hits += (shot.pixel(x, y) & 0xFFFFFF) == want;
  return hits;
}

// The three areas hold the sample's curves, each with its minute of samples,
// and each curve's colour is on the panel.
void ExpectSampleShown(TForm1& w) {
  EXPECT_TRUE(w.windowTitle().endsWith("ZymClient[2024-03-05]")) << w.windowTitle().toStdString();
  std::vector<uint32_t> colours;
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(OpenedDataFileCount, 1);
    ASSERT_EQ(AreasInUse, 3);
    for (int a = 1; a <= 3; ++a) {
      const auto& names = kSampleAreas[static_cast<std::size_t>(a - 1)];
      ASSERT_EQ(AreaCurveCount[a], static_cast<int>(names.size())) << "area " << a;
      for (int c = 1; c <= AreaCurveCount[a]; ++c) {
        const TAreaCurve& k = AreaCurves[a][c];
        EXPECT_EQ(k.Name.str(), names[static_cast<std::size_t>(c - 1)]) << a << ":" << c;
        const TDisplaySignal& d = DisplaySignals[k.SignalIndex];
        EXPECT_EQ(d.Count, 6000) << k.Name.str();
        colours.push_back(d.Color);
      }
    }
    EXPECT_NEAR((DataEnd - DataStart) * kMsPerDay, 59990, 1);
  }
  const QImage shot = w.Panel1()->grab().toImage();
  for (uint32_t colour : colours) EXPECT_GT(PixelsOf(shot, colour, 100), 50) << std::hex << colour;
}

TEST_F(ProgramTest, SampleOpensFromTheCommandLineAndFromFileOpen) {
  {
    SCOPED_TRACE("command line");
    ExpectSampleShown(Start(Sample()));
    Stop();
  }
  {
    SCOPED_TRACE("File, Open one data file");
    TForm1& w = Start();
    {
      // The default template placed the areas; nothing is loaded yet.
      MutexLock lock(WorkspaceMutex);
      EXPECT_EQ(AreasInUse, 3);
      EXPECT_EQ(OpenedDataFileCount, 0);
    }
    AnswerFileDialog(Sample());
    Trigger("Openonedatafile1");
    EXPECT_TRUE(Modals().Saw("QFileDialog"));
    ExpectSampleShown(w);
  }
}

// F11 brings the cursors; dragging x1 refills the statistics grid: one row
// per curve under the 31 header texts, its values those of the cursor
// statistics. The navigator page shows area 1 over the whole span.
TEST_F(ProgramTest, CursorsFillTheStatisticsGridAndTheNavigatorShowsAreaOne) {
  TForm1& w = Start(Sample());
  TfrmSingalGrid& grid = *w.StatisticsGrid();
  // The grid shows (the template docks it; else View, Statistics shows it);
  // the explorer is put away for the panel's full width.
  if (!grid.isVisible()) Trigger("SignalGrid1");
  ASSERT_TRUE(grid.isVisible());
  if (w.Panel2()->isVisible()) Trigger("ShowSignalTree1");
  ASSERT_FALSE(w.Panel2()->isVisible());
  Key(Qt::Key_F11);
  int x1 = 0, top = 0;
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
    x1 = CursorX1;
    top = PanelLayout.CursorLineTop[1] + 4;
  }
  DragOnPanel({x1, top}, {x1 + 150, top});
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(CursorX1, x1 + 150);
  }
  Shot(w, "main-window-cursors-en");
  Shot(grid, "statistics-grid-en");
  QAbstractItemModel& model = *grid.Grid()->model();
  const std::array<const char*, kGridColumns> headers = {
      "",      "SignalName", "X1",       "X2",    "X2-X1", "Y1",   "Y2",       "Y2-Y1",  "Ymax",   "Ymin",
      "Ymax-Ymin", "Sum",    "Num",      "Average", "Variance", "Std dev", "Skewness", "Kurtosis", "Q1", "Median",
      "Q3",    ">=HH",       "HH~HI",    "Normal", "LO~LL", "<=LL", "Warning", "Alarm", "p1", "p2", "Unit"};
  ASSERT_EQ(model.columnCount(), kGridColumns);
  for (int c = 0; c < kGridColumns; ++c)
    EXPECT_EQ(model.data(model.index(0, c)).toString().toStdString(), headers[static_cast<std::size_t>(c)]) << c;
  // The copy of the whole grid carries the same header line.
  grid.CopyGrid();
  const QString copied = QApplication::clipboard()->text();
  EXPECT_TRUE(copied.startsWith("\tSignalName\tX1\tX2\tX2-X1\tY1\tY2\tY2-Y1\tYmax\tYmin\tYmax-Ymin\tSum\tNum\tAverage"))
      << copied.left(200).toStdString();
  // One row per curve, in area order, each holding what the statistics computed.
  ASSERT_EQ(model.rowCount(), 5);
  struct Expected {
    int area, slot;
    std::string name, max, min, count, mean;
    int32_t counted;
  };
  std::vector<Expected> expected;
  std::array<uint32_t, 2> areaOneColours{};
  double span = 0;
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= 3; ++a)
      for (int c = 1; c <= AreaCurveCount[a]; ++c) {
        const TAreaCurve& k = AreaCurves[a][c];
        const auto value = [&](double v) { return FormatFigure(static_cast<int8_t>(k.Decimals), v, 1e12); };
        expected.push_back({a, c, "[1:" + std::to_string(k.Channel) + "]" + k.Name.str(), value(k.StatMax),
                            value(k.StatMin), std::to_string(k.StatCount), value(k.StatMean), k.StatCount});
        const int row = static_cast<int>(expected.size());
        EXPECT_EQ(GridRowCurve[row].Area, a);
        EXPECT_EQ(GridRowCurve[row].Slot, c);
      }
    for (int c = 1; c <= 2; ++c) areaOneColours[c - 1] = DisplaySignals[AreaCurves[1][c].SignalIndex].Color;
    span = std::abs(CursorTime2 - CursorTime1) * kMsPerDay;
  }
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    const int row = static_cast<int>(i) + 1;
    const auto cell = [&](int column) { return model.data(model.index(row, column)).toString().toStdString(); };
    EXPECT_EQ(cell(1), e.name);
    EXPECT_EQ(cell(8), e.max);
    EXPECT_EQ(cell(9), e.min);
    EXPECT_EQ(cell(12), e.count);
    EXPECT_EQ(cell(13), e.mean);
    // The samples of 10 ms between the two cursors.
    EXPECT_NEAR(e.counted, span / 10, 3);
  }
  // The navigator page: area 1's two curves over the whole span, across
  // the page's whole width (its right quarter shows them too).
  grid.Pages()->setCurrentIndex(1);
  NavigatorPanel& navigator = *grid.Navigator();
  const auto rightQuarter = [&] {
    const QImage shot = navigator.grab().toImage();
    return shot.copy(shot.width() * 3 / 4, 0, shot.width() / 4, shot.height());
  };
  const auto shows = [&] {
    const QImage right = rightQuarter();
    return PixelsOf(right, areaOneColours[0]) > 10 && PixelsOf(right, areaOneColours[1]) > 10;
  };
  EXPECT_TRUE(WaitFor(shows));
  Shot(grid, "navigator-en");
}

// Space plays: each tick of Timer1 moves the view by the playback step, once.
TEST_F(ProgramTest, PlaybackMovesTheViewOneStepPerTick) {
  TForm1& w = Start(Sample());
  // A zoom rectangle over a third of area 1 leaves room to play.
  ZoomIntoArea(1);
  Key(Qt::Key_Space);
  QTimer& timer = *w.Timer1();
  ASSERT_TRUE(timer.isActive());
  double start = 0, step = 0;
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(PlaybackStopped.load(), 0);
    start = ViewStart;
    step = PlaybackStepMs;
    EXPECT_EQ(step, 150.0);
    // Twenty steps stay short of the end.
    ASSERT_LT(ViewEnd + 20 * step / kMsPerDay, DataEnd);
  }
  // Twenty ticks of the timer, as its clock would deliver them.
  for (int i = 0; i < 20; ++i) {
    QTimerEvent tick(timer.timerId());
    QCoreApplication::sendEvent(&timer, &tick);
  }
  {
    MutexLock lock(WorkspaceMutex);
    // Each addition to a day count near 45000 rounds to about 0.6 us.
    EXPECT_NEAR((ViewStart - start) * kMsPerDay, 20 * step, 0.05);
  }
  Key(Qt::Key_Pause);
  EXPECT_FALSE(timer.isActive());
  EXPECT_EQ(PlaybackStopped.load(), -1);
}

// Setup, "System time base setup": a base period of 20 ms instead of 10
// doubles the span and the view's distances from the data start; 40 ms per
// pixel sets the window and shows on the scale buttons.
TEST_F(ProgramTest, TimeBaseDialogRescalesTheSpanAndTheWindow) {
  TForm1& w = Start(Sample());
  double dataStart = 0, span = 0;
  int plotWidth = 0;
  {
    MutexLock lock(WorkspaceMutex);
    dataStart = DataStart;
    span = DataEnd - DataStart;
    plotWidth = PlotWidth;
  }
  OnModal([](QWidget* modal) {
    auto* dialog = dynamic_cast<TfrmSetTimeBase*>(modal);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->Edit2->text(), "10.000");
    dialog->Edit2->setText("20.000");
    dialog->Edit1->setText("40.000");
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
  });
  Trigger("SetupSystemTimebase1");
  ASSERT_TRUE(Modals().Saw("zym::TfrmSetTimeBase"));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(DataStart, dataStart);
    EXPECT_NEAR((DataEnd - DataStart) / span, 2.0, 1e-9);
    EXPECT_EQ(TimeBase, 40.0);
    EXPECT_NEAR((ViewEnd - ViewStart) * kMsPerDay, plotWidth * 40.0, 1e-3);
    for (int a = 1; a <= AreasInUse; ++a)
      for (int c = 1; c <= AreaCurveCount[a]; ++c) EXPECT_EQ(AreaCurves[a][c].Period, 20.0) << a << ":" << c;
  }
  // The time-base buttons show the new time per pixel.
  QToolButton* button = w.ToolBarRow(0)->findChild<QToolButton*>("ToolButton43");
  if (!button) button = w.ToolBarRow(1)->findChild<QToolButton*>("ToolButton43");
  ASSERT_NE(button, nullptr);
  EXPECT_TRUE(button->toolTip().contains("(40.000ms)")) << button->toolTip().toStdString();
}

// A template saved with "Save analysis as" under a name typed without its
// extension is written as "<name>.zym", so that "Open analysis file" (which
// lists "*.zym") shows it among the files it offers.
TEST_F(ProgramTest, TemplateSavedWithoutExtensionIsOfferedByOpenAnalysis) {
  TForm1& w = Start(Sample());
  std::filesystem::create_directories(Path("templates"));
  std::ofstream(Path("templates/notes")) << "not a template";
  AnswerFileDialog(Path("templates/plant"));
  Trigger("AnalysisfileSaveas1");
  EXPECT_TRUE(std::filesystem::exists(Path("templates/plant.zym")));
  EXPECT_FALSE(std::filesystem::exists(Path("templates/plant")));

  // The names the open dialog's file view shows, enabled (not filtered out).
  const auto offered = [](QFileDialog& dialog) {
    std::vector<std::string> names;
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(dialog.findChild<QListView*>("listView")),
                                    static_cast<QAbstractItemView*>(dialog.findChild<QTreeView*>("treeView"))}) {
      if (!view || !view->isVisible()) continue;
      const QAbstractItemModel* model = view->model();
      for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
        const QModelIndex i = model->index(r, 0, view->rootIndex());
        if (i.flags() & Qt::ItemIsEnabled) names.push_back(i.data().toString().toStdString());
      }
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  std::vector<std::string> shown;
  OnModal([&](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
    EXPECT_EQ(dialog->directory().absolutePath().toStdString(), Path("templates"));
    WaitFor([&] { return !offered(*dialog).empty(); });
    shown = offered(*dialog);
    TypeFileNameAndConfirm(*dialog, "plant.zym");
  });
  Trigger("Openanalysisfile1");
  EXPECT_EQ(shown, std::vector<std::string>{"plant.zym"});
  EXPECT_TRUE(w.isVisible());
}

// The cursors on, a rectangle zoom into area 1, then Zoom out all (F5): the
// whole minute is drawn again (its pictures taken from the cache), and each
// legend's last value is again the value the file holds where the whole
// view ends, not that of the zoomed view's end.
TEST_F(ProgramTest, LegendsAfterAZoomOutReadTheWholeViewsLastValues) {
  Start(Sample());
  Key(Qt::Key_F11);
  TPanelA& panel = Panel();
  int legendX = 0;
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
    legendX = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin + 23;
  }
  QStringList legends;
  panel.SetTextRecorder([&](int x, int, const QString& drawn, uint32_t, const Canvas::TextBox&) {
    if (x == legendX) legends << drawn;
  });
  // The last value of each analog legend line as the panel writes it, by
  // the curve's name: "[1:2]Ramp[v1  v2  v2-v1  last mm]" gives "last mm".
  struct Line {
    QString name;
    int area, curve;
    uint16_t channel;  // in the file
  };
  const std::vector<Line> lines = {{"Sine", 1, 1, 1}, {"Ramp", 1, 2, 2}, {"Steps", 2, 1, 3}};
  auto shownLast = [&](const QString& name) {
    for (const QString& text : legends)
      if (text.contains("]" + name + "[")) return text.mid(text.lastIndexOf("  ") + 2).chopped(1).toStdString();
    return std::string();
  };
  auto drawn = [&] {
    legends.clear();
    panel.AllRefresh();
    panel.ComposeToImage(panel.rect());
    return WaitFor([&] {
      return std::all_of(lines.begin(), lines.end(), [&](const Line& l) { return !shownLast(l.name).empty(); });
    });
  };
  // What each line must end with: the file's value at the last sample at
  // or before the view's end, on the file's 10-ms clock from 08:00:00 (the
  // whole view ends at the last sample, 59.990 s, and shows it).
  auto atViewEnd = [&](const Line& l) {
    const std::vector<float> v = testing_support::FileChannel(Sample(), 1, l.channel);
    MutexLock lock(WorkspaceMutex);
    const TAreaCurve& k = AreaCurves[l.area][l.curve];
    const double ms = (ViewEnd - DataStart) * kMsPerDay;
    const auto last = static_cast<std::size_t>(std::floor(ms / 10 + 1e-4));
    EXPECT_LT(last, v.size());
    if (last >= v.size()) return std::string();
    return FormatValue(static_cast<int8_t>(k.Decimals), v[last], 1e12f) + k.Unit.str();
  };
  // The file's last sample (index 5999, at 59.990 s).
  auto lastOfFile = [&](const Line& l) {
    const std::vector<float> v = testing_support::FileChannel(Sample(), 1, l.channel);
    MutexLock lock(WorkspaceMutex);
    const TAreaCurve& k = AreaCurves[l.area][l.curve];
    return v.empty() ? std::string() : FormatValue(static_cast<int8_t>(k.Decimals), v.back(), 1e12f) + k.Unit.str();
  };
  ASSERT_TRUE(drawn()) << legends.join("|").toStdString();
  std::vector<std::string> whole;
  for (const Line& l : lines) {
    whole.push_back(shownLast(l.name));
    EXPECT_EQ(whole.back(), atViewEnd(l)) << l.name.toStdString() << " on opening";
    EXPECT_EQ(whole.back(), lastOfFile(l)) << l.name.toStdString() << " on opening";
  }

  ZoomIntoArea(1);
  DeliverAnnouncedChanges();
  ASSERT_TRUE(drawn()) << legends.join("|").toStdString();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_NE(shownLast(lines[i].name), whole[i]) << lines[i].name.toStdString() << " zoomed";
    EXPECT_EQ(shownLast(lines[i].name), atViewEnd(lines[i])) << lines[i].name.toStdString() << " zoomed";
  }

  Key(Qt::Key_F5);
  DeliverAnnouncedChanges();
  ASSERT_TRUE(drawn()) << legends.join("|").toStdString();
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(shownLast(lines[i].name), whole[i]) << lines[i].name.toStdString() << " after Zoom out all";
    EXPECT_EQ(shownLast(lines[i].name), atViewEnd(lines[i])) << lines[i].name.toStdString() << " after Zoom out all";
  }
  Shot(Window(), "legends-after-zoom-out-all-en");
}

}  // namespace
}  // namespace zym
