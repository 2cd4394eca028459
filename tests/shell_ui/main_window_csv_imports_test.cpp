// The csv imports reached through their main-window items: each item asks
// for its input, writes the data file and opens it with the window's own
// refresh (time base, areas, the unchecked realtime-clock item, the caption),
// and the screen shows nothing of the file shown before.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <tuple>

#include "client/shell/app/composition.h"
#include "client/datafiles/analysis_file.h"
#include "shell_ui/shell_ui_app.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/curve_loading.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "tests/datafiles/data_file_fixtures.h"

namespace zym {
namespace {

class MainWindowCsvImports : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    ::setenv("ZYM_DRIVE_C", (dir_.path() + "/c").c_str(), 1);
    for (const char* f : {"sample.dat", "config.zym"})
      std::filesystem::copy_file(std::string(ZYM_RUN_DIR) + "/" + f, dir_.path() + "/" + f);
    Reset();
  }
  void TearDown() override {
    form_.reset();
    SetFileDialogService(nullptr);
    SetBusyCursorService(nullptr);
    Reset();
    ProgramDir = savedDir_;
    ::unsetenv("ZYM_DRIVE_C");
  }
  static void Reset() {
    CloseAnalysisFile();
    CloseDataFiles();
    ShuttingDown = false;
    CurvesBusy = 0;
    PlaybackStopped = -1;
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  testing::TempDir dir_;
  std::string savedDir_;
  std::unique_ptr<TForm1> form_;
  std::vector<std::string> answer_;
  testing::MessageRecorder boxes_;
};

// The only boxes of an import under the sample template: the one that names
// the template's curves the imported file holds no signal for.
::testing::AssertionResult OnlyMissingCurvesTold(const std::vector<MessageBoxRequest>& boxes) {
  const std::string head = CurrentLangStr().Label[kLabelCurvesNotInRecording];
  if (head.empty()) return ::testing::AssertionFailure() << "the message has no text of its own";
  if (boxes.size() != 1) return ::testing::AssertionFailure() << boxes.size() << " boxes";
  if (boxes[0].text.rfind(head, 0) != 0) return ::testing::AssertionFailure() << boxes[0].text;
  return ::testing::AssertionSuccess();
}

TEST_F(MainWindowCsvImports, EachItemImportsAndOpens) {
  form_ = std::make_unique<TForm1>("", "");
  ComposeMainWindow(*form_);
  TForm1& f = *form_;
  SetFileDialogService([this](const FileDialogRequest&) { return FileDialogAnswer{answer_, 1}; });
  f.resize(1000, 700);
  f.show();
  for (int i = 0; i < 200 && !f.FirstPaintDone; ++i) QTest::qWait(10);
  std::filesystem::create_directory(Path("run"));
  struct Case {
    const char* item;
    std::string input, text, target;
  };
  const Case cases[] = {
      {"OpenExcelcsvfile1", "col.csv", "a,b\n1,2\n3,4\n", "col.dat"},
      {"OpenExcelcsvfilewithrealtime1", "rt.csv", "t,a\n2024-01-01 00:00:00,1\n2024-01-01 00:00:01,2\n",
       "rt_realtime.dat"},
      {"OpenExcelcsvfileofexportedbyZym1", "ex.csv",
       "s\r\ne\r\n\r\n\r\n,a,\r\n,,\r\n,,\r\n,10.000ms,\r\n,REAL,\r\n,4,\r\n,,\r\n2024-01-01 00:00:00.000,1,\r\n",
       "ex_realtime.dat"},
      {"Opencommaseparateddatafiles1", "run/a.txt", "1\n2\n", "run.dat"},
      {"OpenExcelrowcsv1", "rows.csv", "h\nn,,,,,,,,,,,0.01,2,1,2,\n", "rows.dat"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    QAction* item = f.Action(c.item);
    ASSERT_NE(item, nullptr);
    if (QAction* clock = f.Action("Realtimeclock1")) {
      clock->setCheckable(true);
      clock->setChecked(true);
    }
    {
      MutexLock lock(WorkspaceMutex);
      RealtimeClockOn = true;
    }
    MonitoringOn = 1;
    PlaybackStopped = 0;
    answer_ = {dir_.Write(c.input, c.text)};
    boxes_.boxes.clear();
    item->trigger();
    EXPECT_TRUE(OnlyMissingCurvesTold(boxes_.boxes));
    {
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(OpenedDataFileCount, 1);
      EXPECT_EQ(OpenedDataFiles[0].FileName.str(), Path(c.target));
      EXPECT_EQ(ConfigMode, 2);
      EXPECT_FALSE(RealtimeClockOn);
      for (int i = 1; i <= 32; ++i)
        if (const TDisplaySignal* d = FindDisplaySignal(i)) {
          EXPECT_EQ(d->StartTime, kNoStartTime) << i;
        }
    }
    EXPECT_EQ(MonitoringOn.load(), 0);
    EXPECT_EQ(PlaybackStopped.load(), -1);
    if (QAction* clock = f.Action("Realtimeclock1")) {
      EXPECT_FALSE(clock->isChecked());
    }
    CloseDataFiles();
  }
}

// A curve export with an analog and a text column, from 2024-02-03.
const char kTextExport[] =
    "Start time:2024-02-03 04:05:06.000\r\n"
    "  End time:2024-02-03 04:05:06.030\r\n"
    "\r\n"
    "\r\n"
    ",level,grade,\r\n"
    ",,,\r\n"
    ",mm,,\r\n"
    ",10.000ms,10.000ms,\r\n"
    ",REAL,CHAR,\r\n"
    ",4,10,\r\n"
    ",,,\r\n"
    "2024-02-03 04:05:06.000,1.5,Q235,\r\n"
    "2024-02-03 04:05:06.010,2,Q235,\r\n"
    "2024-02-03 04:05:06.020,3,Q345,\r\n"
    "2024-02-03 04:05:06.030,2,Q345,\r\n";

// After an import the window shows only the imported file: its start date in
// the caption, and no value, statistic, grid row or text of the recording the
// template's curves showed before.
TEST_F(MainWindowCsvImports, AnImportLeavesNothingOfTheFileBefore) {
  form_ = std::make_unique<TForm1>(Path("sample.dat"), "");
  ComposeMainWindow(*form_);
  TForm1& f = *form_;
  SetFileDialogService([this](const FileDialogRequest&) { return FileDialogAnswer{answer_, 1}; });
  f.resize(1000, 700);
  f.show();
  for (int i = 0; i < 200 && !f.FirstPaintDone; ++i) QTest::qWait(10);
  ASSERT_TRUE(f.windowTitle().endsWith("[2024-03-05]")) << f.windowTitle().toStdString();
  f.Action("N8")->trigger();  // cursors on: values, statistics and the grid filled
  const auto sineHasNumbers = [] {
    MutexLock lock(WorkspaceMutex);
    return AreaCurves[1][1].StatCount > 0 && LastDrawnValue[1][1] != 0 && StatisticsGrid.rows.size() > 2 &&
           StatisticsGrid.rows[1][12] != "0";
  };
  ASSERT_TRUE(sineHasNumbers());

  // The template's curves are the sample's: the import has none of them.
  answer_ = {dir_.Write("ex.csv", kTextExport)};
  f.Action("OpenExcelcsvfileofexportedbyZym1")->trigger();
  EXPECT_TRUE(OnlyMissingCurvesTold(boxes_.boxes));
  EXPECT_TRUE(f.windowTitle().endsWith("[2024-02-03]")) << f.windowTitle().toStdString();
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_EQ(OpenedDataFiles[0].FileName.str(), Path("ex_realtime.dat"));
    for (int a = 1; a <= AreasInUse; ++a)
      for (int c = 1; c <= AreaCurveCount[a]; ++c) {
        SCOPED_TRACE(std::to_string(a) + ":" + std::to_string(c));
        const TAreaCurve& k = AreaCurves[a][c];
        EXPECT_EQ(k.StatCount, 0);
        EXPECT_EQ(k.StatMax, 0);
        EXPECT_EQ(k.StatSum, 0);
        EXPECT_TRUE(std::isnan(LastDrawnValue[a][c])) << LastDrawnValue[a][c];
      }
    // Curves without samples show no values at all, not zeros.
    EXPECT_EQ(LegendValueText(1, 1), "");
    // One grid row per curve, none with a number of the sample, nor a zero.
    ASSERT_EQ(StatisticsGrid.rows.size(), 5u);
    for (std::size_t r = 1; r < StatisticsGrid.rows.size(); ++r) {
      for (int column = 2; column < 30; ++column)
        EXPECT_TRUE(StatisticsGrid.rows[r][column].empty())
            << r << ":" << column << " " << StatisticsGrid.rows[r][column];
    }
  }

  // The import's text signal, shown at the cursors; then another import
  // without it while the cursors are off: its texts go with the file.
  NewCurve grade;
  grade.name = "grade";
  grade.port = 1000;
  grade.channel = 2;
  grade.channelCount = 2;
  grade.signalClass = kClassText;
  grade.stringLength = 10;
  grade.area = 3;
  grade.connIndex = 1;
  grade.period = 10;
  ASSERT_TRUE(AddCurve(0, grade));
  int slot = 0;
  {
    MutexLock lock(WorkspaceMutex);
    slot = AreaCurveCount[3];
    CursorPlotX1 = CursorPlotX2 = 5;  // at the first sample
    RefreshStatisticsGrid();
    ASSERT_EQ(Trim(Cursor1Texts[3][slot]), "Q235");
  }
  f.Action("N8")->trigger();  // cursors off
  answer_ = {dir_.Write("col.csv", "a\n1\n3\n")};
  f.Action("OpenExcelcsvfile1")->trigger();
  MutexLock lock(WorkspaceMutex);
  ASSERT_FALSE(CursorsOn);
  EXPECT_EQ(OpenedDataFiles[0].FileName.str(), Path("col.dat"));
  EXPECT_EQ(Cursor1Texts[3][slot], "");
  EXPECT_EQ(Cursor2Texts[3][slot], "");
  ASSERT_EQ(StatisticsGrid.rows.size(), 6u);
  EXPECT_EQ(StatisticsGrid.rows[5][5], "");
}

// A recording of two stations at 120 ms and 2 ms, converted and opened
// through "Open the third custom format data file": each station's two
// minutes fill the areas' whole width, the slow one included (at the common
// 2 ms it would end after a sixtieth of it).
TEST_F(MainWindowCsvImports, AMixedRateRecordingIsDrawnOnEachStationsTime) {
  std::string datx;
  const auto put = [&datx](const auto v) { datx.append(reinterpret_cast<const char*>(&v), sizeof v); };
  put(int16_t{2});
  for (const auto& [port, samples, name] : {std::tuple{11, 1000, 'A'}, std::tuple{12, 60000, 'B'}}) {
    put(int32_t{port});
    put(int32_t{samples});
    put(int16_t{1});
    std::string head(51, '\0');
    head[0] = 1;
    head[1] = name;
    datx += head;
  }
  for (int samples : {1000, 60000}) {
    std::string head(114, '\0');
    head[0] = 1;
    head[1] = 's';
    datx += head;
    for (int i = 0; i < samples; ++i) put(static_cast<float>(std::sin(2 * M_PI * i / samples)));
  }
  form_ = std::make_unique<TForm1>(Path("sample.dat"), "");
  ComposeMainWindow(*form_);
  TForm1& f = *form_;
  SetFileDialogService([this](const FileDialogRequest&) { return FileDialogAnswer{answer_, 1}; });
  f.resize(1000, 700);
  f.show();
  for (int i = 0; i < 200 && !f.FirstPaintDone; ++i) QTest::qWait(10);
  answer_ = {dir_.Write("mix.datx", datx)};
  f.Action("OpenThirdPartyData1")->trigger();
  ASSERT_TRUE(OnlyMissingCurvesTold(boxes_.boxes));
  for (const auto& [port, area] : {std::pair{11, 1}, std::pair{12, 2}}) {
    NewCurve c;
    c.name = "s";
    c.port = port;
    c.channel = 1;
    c.channelCount = 1;
    c.area = static_cast<int16_t>(area);
    c.connIndex = static_cast<int16_t>(area);
    c.period = 2;  // what the opened configuration's tree offers
    ASSERT_TRUE(AddCurve(0, c));
  }
  f.RecomputeAllAreas();
  const QImage shot = f.Panel1()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  MutexLock lock(WorkspaceMutex);
  for (int area : {1, 2}) {
    SCOPED_TRACE(area);
    const TAreaCurve& k = AreaCurves[area][AreaCurveCount[area]];
    EXPECT_EQ(k.Period, area == 1 ? 120.0 : 2.0);
    const uint32_t colour = DisplaySignals[k.SignalIndex].Color;
    const QRgb want = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    // The curve's colour in the last quarter of the area's plot.
    const TAreaRect& r = PanelLayout.AreaRect[area];
    const int from = r.Right - (r.Right - PanelLayout.AreaPlotX[area]) / 4;
    int hits = 0;
    for (int y = r.Top; y < r.Bottom && y < shot.height(); ++y)
      for (int x = from; x < r.Right && x < shot.width(); ++x) hits += (shot.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    EXPECT_GT(hits, 20);
  }
}

}  // namespace
}  // namespace zym
