// The csv imports reached through their main-window items: each item asks
// for its input, writes the data file and opens it with the window's own
// refresh (time base, areas, the unchecked realtime-clock item).
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QTest>

#include <cstdlib>
#include <filesystem>

#include "client/shell/app/composition.h"
#include "client/datafiles/analysis_file.h"
#include "shell_ui/shell_ui_app.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "common/client/groups.h"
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
    if (QAction* clock = f.Action("Userealtimeclockfordatafiles1")) {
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
    item->trigger();
    EXPECT_TRUE(boxes_.boxes.empty());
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
    if (QAction* clock = f.Action("Userealtimeclockfordatafiles1")) {
      EXPECT_FALSE(clock->isChecked());
    }
    CloseDataFiles();
  }
}

}  // namespace
}  // namespace zym
