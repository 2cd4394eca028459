// The main window offscreen: the sample recording opened from the command
// line at the first paint, the open commands and their modes, the default
// template, the template commands and the closing order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <set>

#include "client/shell/app/composition.h"
#include "client/config/client_settings.h"
#include "shell_ui/shell_ui_app.h"
#include "client/datafiles/analysis_file.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/mouse_gestures.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/trend/ui/small_windows.h"
#include <QAction>
#include "client/shell/key_commands.h"
#include "common/client/language_ini.h"
#include "common/client/language_texts.h"
#include "platform/codepage.h"
#include <QLineEdit>
#include <QTabWidget>
#include <QMenu>
#include "common/client/groups.h"
#include "tests/datafiles/data_file_fixtures.h"
#include "client/trend/ui/export_dialog.h"
#include "client/config/export_tree.h"
#include <QTimer>
#include <QToolBar>

namespace zym {
namespace {

class MainWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    ::setenv("ZYM_DRIVE_C", (dir_.path() + "/c").c_str(), 1);
    ::unsetenv("ZYM_DRIVE_W");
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
    TemplateItems.clear();
    ShuttingDown = false;
    OnlineRefreshBusy = false;
    CurvesBusy = 0;
    PlaybackStopped = -1;
    CaptionPrefix.clear();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  // The window, shown, after its first paint.
  TForm1& Start(const std::string& arg) {
    form_ = std::make_unique<TForm1>(arg, "");
    ComposeMainWindow(*form_);
    // The window installs the desktop dialog; the test answers instead.
    SetFileDialogService([this](const FileDialogRequest& r) {
      requests_.push_back(r);
      return FileDialogAnswer{answer_, 1};
    });
    form_->resize(1000, 700);
    form_->show();
    for (int i = 0; i < 200 && !form_->FirstPaintDone; ++i) QTest::qWait(10);
    EXPECT_TRUE(form_->FirstPaintDone);
    return *form_;
  }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  testing::TempDir dir_;
  std::string savedDir_;
  std::unique_ptr<TForm1> form_;
  std::vector<FileDialogRequest> requests_;
  std::vector<std::string> answer_;
  testing::MessageRecorder boxes_;
};

TEST_F(MainWindow, SampleOpensAtTheFirstPaintWithThreeDrawnAreas) {
  TForm1& f = Start(Path("sample.dat"));
  EXPECT_TRUE(f.windowTitle().endsWith("ZymClient[2024-03-05]")) << f.windowTitle().toStdString();
  EXPECT_FALSE(f.Timer1()->isActive());
  EXPECT_EQ(PlaybackStopped.load(), -1);
  std::vector<std::pair<int, uint32_t>> curves;  // area, colour
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ConfigMode, 2);
    EXPECT_FALSE(TimeStampedMode);
    ASSERT_EQ(AreasInUse, 3);
    ASSERT_EQ(OpenedDataFileCount, 1);
    for (int a = 1; a <= 3; ++a) {
      ASSERT_GT(AreaCurveCount[a], 0) << a;
      for (int c = 1; c <= AreaCurveCount[a]; ++c) {
        const TDisplaySignal& d = DisplaySignals[AreaCurves[a][c].SignalIndex];
        EXPECT_EQ(d.Count, 6000) << a << ":" << c;
        curves.push_back({a, d.Color});
      }
    }
  }
  // Every curve's colour is on the panel.
  const QImage shot = f.Panel1()->grab().toImage().convertToFormat(QImage::Format_RGB32);
  for (const auto& [area, colour] : curves) {
    const QRgb want = qRgb(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
    int hits = 0;
    for (int y = 0; y < shot.height(); ++y)
      for (int x = 100; x < shot.width(); ++x) hits += (shot.pixel(x, y) & 0xFFFFFF) == (want & 0xFFFFFF);
    EXPECT_GT(hits, 50) << "area " << area;
  }
}

// The explorer dock's width once the window has sized its docks.
int DockWidth(TForm1& f, int wanted) {
  for (int i = 0; i < 100 && std::abs(f.Panel2()->width() - wanted) > 8; ++i) QTest::qWait(10);
  return f.Panel2()->width();
}

// The explorer's width: its designed one on a first start without a
// settings file, the saved one otherwise; the saved one is what it had.
TEST_F(MainWindow, ExplorerStartsAtItsDesignedOrItsSavedWidth) {
  ASSERT_FALSE(std::filesystem::exists(Path("ZymClient.ini")));
  std::filesystem::remove(Path("config.zym"));  // its template hides the explorer
  {
    TForm1& f = Start("");
    ASSERT_TRUE(f.Panel2()->isVisible());
    EXPECT_EQ(SignalTreeWidth, kDefaultSignalTreeWidth);
    EXPECT_NEAR(DockWidth(f, kDefaultSignalTreeWidth), kDefaultSignalTreeWidth, 8);
    // Hidden and shown again, it keeps its width rather than its hint's.
    f.Action("ShowSignalTree1")->trigger();
    EXPECT_FALSE(f.Panel2()->isVisible());
    f.Action("ShowSignalTree1")->trigger();
    ASSERT_TRUE(f.Panel2()->isVisible());
    EXPECT_NEAR(DockWidth(f, kDefaultSignalTreeWidth), kDefaultSignalTreeWidth, 8);
    f.FormClose();
  }
  form_.reset();
  ResetClientSettings();
  ASSERT_TRUE(std::filesystem::exists(Path("ZymClient.ini")));
  std::ofstream(Path("ZymClient.ini"), std::ios::binary) << "[SignalTree]\r\nWidth=444\r\n";
  TForm1& f = Start("");
  EXPECT_EQ(SignalTreeWidth, 444);
  EXPECT_NEAR(DockWidth(f, 444), 444, 8);
}

TEST_F(MainWindow, FailedCommandLineOpenKeepsTheTemplateWorkspaceAndStopsOnlyTheTimer) {
  TForm1& f = Start(Path("missing.dat"));
  EXPECT_FALSE(f.Timer1()->isActive());
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreasInUse, 3);  // from config.zym
  EXPECT_EQ(OpenedDataFileCount, 0);
}

TEST_F(MainWindow, OpenCommandsJoinOrCompareAndTurnTheRealtimeClockOff) {
  std::filesystem::copy_file(Path("sample.dat"), Path("second.dat"));
  TForm1& f = Start("");
  struct Case {
    const char* action;
    int mode;
  };
  for (const Case& c : {Case{"ToolButton26", 2}, Case{"ToolButton48", 3}, Case{"Openonedatafile1", 2}}) {
    SCOPED_TRACE(c.action);
    {
      MutexLock lock(WorkspaceMutex);
      RealtimeClockOn = true;
    }
    answer_ = {Path("sample.dat"), Path("second.dat")};
    if (std::string(c.action) == "Openonedatafile1") answer_.pop_back();
    requests_.clear();
    f.Action(c.action)->trigger();
    ASSERT_EQ(requests_.size(), 1u);
    EXPECT_EQ(requests_[0].multiple, std::string(c.action) != "Openonedatafile1");
    EXPECT_EQ(requests_[0].filter, "(*.dat;*.dat.part)|*.dat;*.dat.part");
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ConfigMode, c.mode);
    EXPECT_FALSE(RealtimeClockOn);
    EXPECT_EQ(OpenedDataFileCount, static_cast<int>(answer_.size()));
  }
  EXPECT_EQ(LastDataFolder, dir_.path());
  // The oscilloscope item does nothing.
  requests_.clear();
  f.Action("Openoscilloscopedatafile1")->trigger();
  EXPECT_TRUE(requests_.empty());
}

TEST_F(MainWindow, DefaultTemplateIsCheckedAndItsVisibilityFlagsApplied) {
  struct Flags {
    int32_t tree, grid;
  };
  // The sample as it is made (both docks shown), then saved again with each
  // dock hidden.
  for (const Flags flags : {Flags{1, 1}, Flags{0, 0}, Flags{1, 0}, Flags{0, 1}}) {
    SCOPED_TRACE(std::to_string(flags.tree) + " " + std::to_string(flags.grid));
    ASSERT_TRUE(OpenAnalysisFile(Path("config.zym")));
    TemplateTreeShown = flags.tree;
    TemplateGridShown = flags.grid;
    std::filesystem::remove(Path("config.zym"));
    ASSERT_TRUE(SaveAnalysisFile(
        [&](const SaveDialogRequest&) -> std::optional<std::string> { return Path("config.zym"); }, 0, "Save"));
    Reset();
    TForm1& f = Start("");
    int checked = 0;
    for (std::size_t i = 0; i < TemplateItems.size(); ++i) {
      if (!TemplateItems[i].checked) continue;
      ++checked;
      EXPECT_EQ(TemplateItems[i].path, Path("config.zym"));
      EXPECT_TRUE(f.TemplateActions()[i]->isChecked());
    }
    EXPECT_EQ(checked, 1);
    EXPECT_EQ(f.Panel2()->isVisible(), flags.tree != 0);
    EXPECT_EQ(f.Panel5()->isVisible(), flags.grid != 0);
    // A second show changes nothing.
    const std::size_t items = TemplateItems.size();
    f.FormShow();
    EXPECT_EQ(TemplateItems.size(), items);
    form_.reset();
    Reset();
  }
}

// The caption names the template the workspace came from or went into,
// whichever way it was applied or saved, and keeps the date of the opened
// data files at its end.
TEST_F(MainWindow, CaptionFollowsTheTemplateAndKeepsTheDate) {
  TForm1& f = Start(Path("sample.dat"));
  const QString tail = " - ZymClient[2024-03-05]";
  EXPECT_EQ(f.windowTitle(), QString::fromStdString(Path("config.zym")) + tail);
  std::filesystem::copy_file(Path("config.zym"), Path("other.zym"));
  answer_ = {Path("other.zym")};
  f.Action("ToolButton9")->trigger();  // the open dialog
  EXPECT_EQ(f.windowTitle(), QString::fromStdString(Path("other.zym")) + tail);
  const auto item = std::find_if(TemplateItems.begin(), TemplateItems.end(),
                                 [&](const TemplateItem& t) { return t.path == Path("config.zym"); });
  ASSERT_NE(item, TemplateItems.end());
  f.TemplateActions()[static_cast<std::size_t>(item - TemplateItems.begin())]->trigger();  // the menu
  EXPECT_EQ(f.windowTitle(), QString::fromStdString(Path("config.zym")) + tail);
  f.Action("Closeanalysisfile1")->trigger();
  answer_ = {Path("saved.zym")};
  f.Action("ToolButton22")->trigger();  // a save into a new file
  EXPECT_EQ(f.windowTitle(), QString::fromStdString(Path("saved.zym")) + tail);
}

// View > Toolbar shows the toolbar's state from the start.
TEST_F(MainWindow, ToolbarItemCheckedWhileTheToolbarShows) {
  TForm1& f = Start("");
  EXPECT_TRUE(f.ToolBarRow(0)->isVisible());
  EXPECT_TRUE(f.Action("ShowToolbar1")->isChecked());
  f.Action("ShowToolbar1")->trigger();
  EXPECT_FALSE(f.ToolBarRow(0)->isVisible());
  EXPECT_FALSE(f.ToolBarRow(1)->isVisible());
  EXPECT_FALSE(f.Action("ShowToolbar1")->isChecked());
}

// Choosing a server folder while monitoring stops monitoring as its Off
// command does: buttons and items follow, and the next press starts it.
TEST_F(MainWindow, ChoosingAServerFolderStopsMonitoring) {
  TForm1& f = Start("");
  f.Action("ToolButton40")->trigger();
  ASSERT_NE(MonitoringOn.load(), 0);
  ASSERT_FALSE(ServerPaths.empty());
  f.ZymServerPathSubItemClick(0);
  EXPECT_EQ(MonitoringOn.load(), 0);
  EXPECT_FALSE(f.Action("ToolButton40")->isChecked());
  EXPECT_FALSE(f.Action("Monitoringonoff1")->isChecked());
  for (const char* name : {"Openonedatafile1", "ToolButton26", "Exit1"})
    EXPECT_TRUE(f.Action(name)->isEnabled()) << name;
  EXPECT_EQ(f.Action("Stopplay1")->text(), QString::fromStdString(LangStrs[0].ShowTip[10]));
  f.Action("ToolButton40")->trigger();  // starts it again
  EXPECT_NE(MonitoringOn.load(), 0);
  f.Action("ToolButton40")->trigger();
  EXPECT_EQ(MonitoringOn.load(), 0);
}

TEST_F(MainWindow, SaveCloseSaveAsAndTheTemplateSwitch) {
  TForm1& f = Start(Path("sample.dat"));
  // config.zym is held: Save asks nothing.
  f.Action("Saveanalysisfile1")->trigger();
  EXPECT_TRUE(requests_.empty());
  // Close keeps the workspace; the next Save asks.
  f.Action("Closeanalysisfile1")->trigger();
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreasInUse, 3);
  }
  std::filesystem::create_directories(Path("saved"));
  answer_ = {Path("saved/b.zym")};
  f.Action("ToolButton22")->trigger();
  ASSERT_EQ(requests_.size(), 1u);
  EXPECT_TRUE(requests_[0].save);
  EXPECT_TRUE(std::filesystem::exists(Path("saved/b.zym")));
  // Save as re-lists its folder and checks the saved file.
  answer_ = {Path("saved/c.zym")};
  f.Action("AnalysisfileSaveas1")->trigger();
  ASSERT_EQ(requests_.size(), 2u);
  int checked = 0;
  for (const TemplateItem& t : TemplateItems) {
    if (t.checked) {
      ++checked;
      EXPECT_EQ(t.path, Path("saved/c.zym"));
    }
  }
  EXPECT_EQ(checked, 1);
  EXPECT_TRUE(std::any_of(TemplateItems.begin(), TemplateItems.end(),
                          [&](const TemplateItem& t) { return t.path == Path("saved/b.zym"); }));
  // A template applied from its menu item checks only that item and fits the time base.
  const auto it = std::find_if(TemplateItems.begin(), TemplateItems.end(),
                               [&](const TemplateItem& t) { return t.path == Path("config.zym"); });
  ASSERT_NE(it, TemplateItems.end());
  const int tag = static_cast<int>(it - TemplateItems.begin());
  f.TemplateActions()[static_cast<std::size_t>(tag)]->trigger();
  EXPECT_TRUE(TemplateItems[static_cast<std::size_t>(tag)].checked);
  EXPECT_EQ(std::count_if(TemplateItems.begin(), TemplateItems.end(), [](auto& t) { return t.checked; }), 1);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreasInUse, 3);
  EXPECT_GE(TimeBase, 0.1);
  EXPECT_LE(TimeBase, (DataEnd - DataStart) * 86400000.0 / std::max(PlotWidth, 1) + 1e-9);
}

// A configuration file that cannot be read gives one box: while it is open
// the main window paints (its pending error is shown at a paint) and finds
// nothing more to show.
TEST_F(MainWindow, FailedConfigurationOpenShowsOneBox) {
  TForm1& f = Start(Path("sample.dat"));
  std::ofstream(Path("broken.csv")) << "no section here\n";
  answer_ = {Path("broken.csv")};
  std::vector<std::string> shown;
  bool open = false;
  SetMessageSink([&](const MessageBoxRequest& r) {
    shown.push_back(r.text);
    if (open) return;
    // The box's own loop: the window repaints and runs what its paint queued.
    open = true;
    f.repaint();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    open = false;
  });
  f.Action("Openconfigfile1")->trigger();
  QCoreApplication::processEvents();
  SetMessageSink([this](const MessageBoxRequest& r) { boxes_.boxes.push_back(r); });
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], CurrentLangStr().Message[62]);
  EXPECT_TRUE(ConfigError.empty());
}

TEST_F(MainWindow, FailedVersionCheckChangesNothing) {
  TForm1& f = Start(Path("sample.dat"));
  testing::TempDir other;
  const std::string bad = other.Write("bad.zym", std::string(100, 'x'));
  bool cleared = false;
  f.ClearDragPick = [&] { cleared = true; };
  f.zymSwitch(bad, -1, "test", 1);
  EXPECT_TRUE(cleared);
  ASSERT_FALSE(boxes_.boxes.empty());
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreasInUse, 3);
  EXPECT_EQ(DisplaySignals[AreaCurves[1][1].SignalIndex].Count, 6000);
}

TEST_F(MainWindow, ClosingJoinsWorkersWritesSettingsAndGivesUpOnAStuckFlag) {
  TForm1& f = Start("");
  std::atomic<bool> stop{false};
  std::atomic<bool> ran{false};
  f.AddWorker([&] { stop = true; }, std::thread([&] {
                while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                ran = true;
              }));
  OnlineRefreshBusy = true;  // stuck: the wait gives up
  f.FormClose();
  EXPECT_TRUE(ShuttingDown.load());
  EXPECT_TRUE(ran.load());  // joined before FormClose returned
  EXPECT_TRUE(std::filesystem::exists(Path("ZymClient.ini")));
  EXPECT_FALSE(std::filesystem::exists(Path("ZymServer.ini")));
  OnlineRefreshBusy = false;
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

// The command map: items and buttons reach the panel's commands, and the
// hooks the window fills do their work.
TEST_F(MainWindow, CommandItemsAndButtonsReachTheirCommands) {
  TForm1& f = Start(Path("sample.dat"));
  for (const char* name : {"timebased1", "XY1", "FastFourierTransform1", "Crown1", "AutoScale1", "Showorhideareagrid1",
                           "mark1", "Copy1", "AllasExcel1", "N110", "Finddata1", "Hide1", "Setwidth1", "imebased1",
                           "ToolButton56", "ToolButton58", "ToolButton61", "ToolButton50", "ToolButton51"})
    EXPECT_NE(f.Action(name), nullptr) << name;
  EXPECT_NE(f.PopupMenu1(), nullptr);
  EXPECT_NE(f.PopupMenu2(), nullptr);
  EXPECT_NE(f.PopupMenu3(), nullptr);
  // The explorer is the tree panel's content.
  ASSERT_NE(f.Explorer(), nullptr);
  EXPECT_EQ(f.Panel2()->widget(), static_cast<QWidget*>(f.Explorer()));

  {
    MutexLock lock(WorkspaceMutex);
    CurrentArea = 2;
  }
  int32_t gridOff = 0;
  {
    MutexLock lock(WorkspaceMutex);
    gridOff = GraphAreas[2].GridOff;
  }
  f.Action("Showorhideareagrid1")->trigger();
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_NE(GraphAreas[2].GridOff, gridOff);
  }
  // The X-Y button and its menu item share one command over all areas.
  f.Action("ToolButton58")->trigger();
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= AreasInUse; ++a) EXPECT_EQ(GraphAreas[a].XY, 1) << a;
  }
  f.Action("imebased1")->trigger();
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= AreasInUse; ++a) EXPECT_EQ(GraphAreas[a].PlainTrend, 1) << a;
  }
  const uint16_t marks = MarkCount;
  f.Action("mark1")->trigger();
  EXPECT_EQ(MarkCount, marks + 1);
  f.Action("Hideallmarks1")->trigger();

  // ClearDragPick forgets the pick and the drag.
  {
    MutexLock lock(WorkspaceMutex);
    SelectedArea = 2;
    SelectedCurve = 1;
    DragArea = 1;
    DragCurve = 1;
  }
  ASSERT_TRUE(f.ClearDragPick);
  f.ClearDragPick();
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(SelectedArea, 0);
    EXPECT_EQ(SelectedCurve, 0);
    EXPECT_EQ(DragArea, 0);
    EXPECT_EQ(DragCurve, 0);
  }
  // New analysis runs the panel's command: every area is emptied.
  f.Action("ToolButton24")->trigger();
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreasInUse, 0);
  }
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

// Keys typed into the window reach the command table; a focused text mark
// keeps its blank.
TEST_F(MainWindow, InstalledCommandsKeepOneActionAndOneTarget) {
  TForm1& f = Start(Path("sample.dat"));
  // A placed item gets its target; installing again replaces it.
  QAction* placed = f.Action("Openonedatafile1");
  ASSERT_NE(placed, nullptr);
  int first = 0, second = 0;
  f.SetCommand("Openonedatafile1", [&] { ++first; });
  f.SetCommand("Openonedatafile1", [&] { ++second; });
  placed->trigger();
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(f.Action("Openonedatafile1"), placed);
  // A command installed before any menu placed it is made and reachable.
  int later = 0;
  f.SetCommand("NotPlacedYet1", [&] { ++later; });
  ASSERT_NE(f.Action("NotPlacedYet1"), nullptr);
  f.Action("NotPlacedYet1")->trigger();
  EXPECT_EQ(later, 1);
}

TEST_F(MainWindow, KeyPressesReachTheTableAndAMarkKeepsItsSpace) {
  TForm1& f = Start(Path("sample.dat"));
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.Panel1()->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(f.Panel1()));

  PlaybackStopped = -1;
  QTest::keyClick(f.Panel1(), Qt::Key_Space);
  EXPECT_EQ(PlaybackStopped.load(), 0);
  EXPECT_TRUE(f.Timer1()->isActive());
  QTest::keyClick(f.Panel1(), Qt::Key_Pause);
  EXPECT_EQ(PlaybackStopped.load(), -1);
  EXPECT_FALSE(f.Timer1()->isActive());

  // Esc clears cursors, Y mark and readout.
  {
    MutexLock lock(WorkspaceMutex);
    CursorsOn = true;
    YCursorsOn = true;
    YMarkOn = true;
  }
  QTest::keyClick(f.Panel1(), Qt::Key_Escape);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_FALSE(CursorsOn);
    EXPECT_FALSE(YCursorsOn);
    EXPECT_FALSE(YMarkOn);
    EXPECT_FALSE(ReadoutOn);
  }

  // A text mark typed into: the blank lands in the mark and playback keeps its state.
  TMark* mark = f.Panel1()->AddMark();
  ASSERT_NE(mark, nullptr);
  mark->setFocus();
  QApplication::processEvents();
  ASSERT_EQ(QApplication::focusWidget(), static_cast<QWidget*>(mark));
  const QString before = mark->toPlainText();
  QTest::keyClick(mark, Qt::Key_Space);
  EXPECT_EQ(PlaybackStopped.load(), -1);
  EXPECT_EQ(mark->toPlainText(), before + " ");
}

// The arrow zoom hook: spaced by a fifth of a second on the injected clock,
// and silent while another window is active.
TEST_F(MainWindow, ArrowZoomHookIsSpacedAndSkipsTheExplorerFields) {
  TForm1& f = Start(Path("sample.dat"));
  f.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&f));
  f.Panel1()->setFocus();
  QApplication::processEvents();
  double now = 100.0;
  f.HookClock = [&now] { return now; };
  QTest::keyPress(f.Panel1(), Qt::Key_Up);
  EXPECT_EQ(f.LastHookKeyTime(), 100.0);
  now = 100.1;
  QTest::keyRelease(f.Panel1(), Qt::Key_Up);
  EXPECT_EQ(f.LastHookKeyTime(), 100.0);  // inside 0.2 s: nothing
  now = 101.0;
  QTest::keyRelease(f.Panel1(), Qt::Key_Up);
  EXPECT_EQ(f.LastHookKeyTime(), 101.0);  // the key-up of a long press acts
  // Another window active: nothing.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  now = 110.0;
  QTest::keyPress(f.Panel1(), Qt::Key_Up);
  EXPECT_EQ(f.LastHookKeyTime(), 101.0);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

class MainWindowLanguage : public MainWindow {
 protected:
  void SetUp() override {
    MainWindow::SetUp();
    savedLang_ = LangIndex;
    savedCharset_ = FontCharset;
    savedTree_ = TreeFontSize;
    const char* lang = std::getenv("LANG");
    savedLocale_ = lang ? lang : "";
    ::setenv("LANG", "en_US.UTF-8", 1);
    cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(cwd_);
    MainWindow::TearDown();
    LangIndex = savedLang_;
    FontCharset = savedCharset_;
    TreeFontSize = savedTree_;
    if (savedLocale_.empty()) ::unsetenv("LANG");
    else ::setenv("LANG", savedLocale_.c_str(), 1);
  }
  int16_t savedLang_ = 0;
  uint8_t savedCharset_ = 1;
  uint8_t savedTree_ = 8;
  std::string savedLocale_;
  std::filesystem::path cwd_;
};

TEST_F(MainWindowLanguage, ChineseCaptionsEnglishHintsAndBack) {
  ::unsetenv("LC_ALL");
  ::unsetenv("LC_MESSAGES");
  TForm1& f = Start("");
  ASSERT_EQ(LangIndex, 0);
  EXPECT_EQ(f.Action("AboutZymClient1")->text(), QString("About ZymClient..."));
  TreeFontSize = 9;
  FontCharset = 1;
  f.Chinese1Click();
  EXPECT_EQ(LangIndex, 1);
  EXPECT_EQ(FontCharset, 134);
  EXPECT_EQ(TreeFontSize, 10);
  EXPECT_TRUE(f.Action("Chinese1")->isChecked());
  EXPECT_FALSE(f.Action("English1")->isChecked());
  EXPECT_EQ(f.Action("Compare1")->text(),
            QString::fromStdString(platform::AnsiToUtf8(LangStrs[1].Label[500] + "...")));
  EXPECT_EQ(f.Action("ToolButton48")->toolTip(), QString::fromStdString(LangStrs[0].Label[500]));
  // A current item rebuilds nothing: a caption changed by hand stays.
  f.Action("Compare1")->setText("by hand");
  f.Chinese1Click();
  EXPECT_EQ(f.Action("Compare1")->text(), QString("by hand"));
  f.English1Click();
  EXPECT_EQ(FontCharset, 1);
  EXPECT_EQ(TreeFontSize, 8);
  EXPECT_EQ(f.Action("Compare1")->text(), QString::fromStdString(LangStrs[0].Label[500] + "..."));
}

TEST_F(MainWindowLanguage, CustomLanguageWritesAFreshFileAfterADelete) {
  TForm1& f = Start("");
  f.Englishstringtodlanguageini1Click();
  ASSERT_TRUE(std::filesystem::exists(LanguageIniPath()));
  f.Deletelanguageini1Click();
  EXPECT_FALSE(std::filesystem::exists(LanguageIniPath()));
  f.CustomLang1Click();
  EXPECT_TRUE(std::filesystem::exists(LanguageIniPath()));
  EXPECT_EQ(LangIndex, 3);
  EXPECT_EQ(FontCharset, 1);
  EXPECT_EQ(LangStrs[3].Label[500], LangStrs[0].Label[500]);
  EXPECT_TRUE(f.Action("CustomLang1")->isChecked());
}

TEST_F(MainWindowLanguage, KeysSwitchLanguage) {
  TForm1& f = Start("");
  EXPECT_TRUE(f.FormKeyDown('C', kModCtrl | kModShift));
  EXPECT_EQ(LangIndex, 1);
  EXPECT_TRUE(f.FormKeyDown('E', kModCtrl | kModShift));
  EXPECT_EQ(LangIndex, 0);
}

// "Export data from file..." stands in the File menu and in the area popup's
// "Export data" submenu, behind its export items and ahead of the compare
// data; both items show the export dialog modally, which closes with its
// window state normal.
TEST_F(MainWindow, ExportDataItemsShowTheExportDialog) {
  TForm1& f = Start("");
  EXPECT_TRUE(f.MenuByName("F1")->actions().contains(f.Action("Exportdatafromfile2")));
  QMenu* exportData = f.MenuByName("Exportanalysisdata1");
  ASSERT_NE(exportData, nullptr);
  EXPECT_TRUE(f.MenuByName("PopupMenu2")->actions().contains(exportData->menuAction()));
  const QList<QAction*> items = exportData->actions();
  const qsizetype at = items.indexOf(f.Action("Exportdatafromfile1"));
  ASSERT_GE(at, 1);
  EXPECT_EQ(items[at - 1], f.Action("AllwithasBinary1"));
  ASSERT_LT(at + 2, items.size());
  EXPECT_TRUE(items[at + 1]->isSeparator());
  EXPECT_EQ(items[at + 2], f.Action("Addsamecomparedata1"));
  EXPECT_EQ(f.Action("Exportdatafromfile1")->text(), f.Action("Exportdatafromfile2")->text());
  EXPECT_TRUE(f.Action("Exportdatafromfile1")->isEnabled());
  for (const char* name : {"Exportdatafromfile2", "Exportdatafromfile1"}) {
    SCOPED_TRACE(name);
    bool shown = false;
    QTimer::singleShot(0, [&] {
      shown = ExportDialog().isVisible() && ExportDialog().isModal();
      ExportDialog().reject();
    });
    ASSERT_NE(f.Action(name), nullptr);
    f.Action(name)->trigger();
    EXPECT_TRUE(shown);
    EXPECT_FALSE(ExportDialog().isVisible());
    EXPECT_EQ(ExportDialog().windowState(), Qt::WindowNoState);
  }
}

}  // namespace
}  // namespace zym

#include <QMenuBar>
#include <QToolBar>
#include <QToolButton>
#include "client/online/online_link.h"
#include "client/shell/command_map.h"
#include "client/editors/ui/logical_def_form.h"
#include "client/trend/layout.h"
#include "client/trend/view_commands.h"
#include <QEnterEvent>

namespace zym {
namespace {

// Every row of the command map is built, in its menu or toolbar row, and
// every item and button either has a target, waits on the list for the part
// of the client that supplies it, or only shows a state.
TEST_F(MainWindow, EveryCommandExistsAndIsConnectedOrListed) {
  TForm1& f = Start("");
  const QStringList order = {"F1",      "Analysis1", "Search2", "Control1", "Search1",          "Record1", "GraphMode1",
                             "Zoom1",   "Control2",  "Setup3",  "SelectZymServer1", "Plugins1", "Help1"};
  QStringList bar;
  for (QAction* a : f.menuBar()->actions()) bar << a->objectName();
  EXPECT_EQ(bar, order);
  std::set<QString> pictures;
  std::vector<QImage> images;
  int row = 0;
  for (const CommandRow& r : CommandMap()) {
    const QString name = r.name;
    switch (r.kind) {
      case CommandKind::Menu:
        EXPECT_NE(f.MenuByName(name), nullptr) << r.name;
        break;
      case CommandKind::RowBreak:
        row = 1;
        break;
      case CommandKind::Separator:
        break;
      case CommandKind::Item:
      case CommandKind::Button: {
        QAction* a = f.Action(name);
        ASSERT_NE(a, nullptr) << r.name;
        const bool state = (r.flags & kNoHandler) != 0;
        const bool listed = OwnerOfOpenCommand(r.name) != nullptr;
        EXPECT_TRUE(f.IsConnected(name) || listed || state) << r.name;
        EXPECT_FALSE(state && f.IsConnected(name)) << r.name;
        // Waiting or state-only items are disabled.
        if (!f.IsConnected(name)) {
          EXPECT_FALSE(a->isEnabled()) << r.name;
        }
        if (r.kind == CommandKind::Item) {
          EXPECT_TRUE(f.MenuByName(r.parent)->actions().contains(a)) << r.name;
        } else {
          EXPECT_TRUE(f.ToolBarRow(row)->actions().contains(a)) << r.name;
          auto* button = f.ToolBarRow(row)->findChild<QToolButton*>(name);
          EXPECT_NE(button, nullptr) << r.name;
          if (*r.twin) {
            EXPECT_EQ(a, f.Action(r.twin)) << r.name;
          }
          images.push_back(TForm1::Picture(r.picture).pixmap(20, 20).toImage());
        }
        break;
      }
    }
  }
  // Each button's picture is its own.
  for (std::size_t i = 0; i < images.size(); ++i)
    for (std::size_t j = i + 1; j < images.size(); ++j) EXPECT_NE(images[i], images[j]) << i << " " << j;
  // Connecting takes a command off the list: enabled, connected. (Once every
  // listed command has its target, there is none left waiting.)
  for (const OpenCommand& c : CommandsConnectedElsewhere()) {
    const QString waiting = c.name;
    if (f.IsConnected(waiting)) continue;
    int calls = 0;
    f.SetCommand(waiting, [&] { ++calls; });
    EXPECT_TRUE(f.IsConnected(waiting));
    EXPECT_TRUE(f.Action(waiting)->isEnabled());
    f.Action(waiting)->trigger();
    EXPECT_EQ(calls, 1);
    break;
  }
  int runs = 0;
  f.SetCommand("Searchdatafiles1", [&] { ++runs; });
  f.Action("Searchdatafiles1")->trigger();
  EXPECT_EQ(runs, 1);
  // A button and its item are one command: installing by the button's name
  // replaces the item's target.
  int viaButton = 0;
  f.SetCommand("ToolButton49", [&] { ++viaButton; });
  f.Action("Searchdatafiles1")->trigger();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(viaButton, 1);
}

// The view toggles, each driven through its menu item and through its tool
// button: flags, check marks and pressed states agree afterwards.
TEST_F(MainWindow, ToggleRulesThroughItemAndButton) {
  TForm1& f = Start(Path("sample.dat"));
  struct Pair {
    const char* item;
    const char* button;
  };
  const Pair pairs[] = {{"ValueDisplayONOFF1", "ToolButton36"}, {"YmarkF121", "ToolButton53"}};
  for (int way = 0; way < 2; ++way) {
    auto press = [&](const Pair& p) { f.Action(way == 0 ? p.item : p.button)->trigger(); };
    auto button = [&](const char* name) { return f.ToolBarRow(1)->findChild<QToolButton*>(name); };
    {
      MutexLock lock(WorkspaceMutex);
      ReadoutOn = false;
      YMarkOn = false;
    }
    f.SyncViewChecks();
    // Readout on, then Y mark on: the readout goes off.
    press(pairs[0]);
    press(pairs[1]);
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_TRUE(YMarkOn) << way;
      EXPECT_FALSE(ReadoutOn) << way;
    }
    EXPECT_FALSE(f.Action("ValueDisplayONOFF1")->isChecked());
    EXPECT_FALSE(button("ToolButton36")->isChecked());
    EXPECT_TRUE(button("ToolButton53")->isChecked());
    // And back: the readout on switches the Y mark off; off leaves the other.
    press(pairs[0]);
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_TRUE(ReadoutOn) << way;
      EXPECT_FALSE(YMarkOn) << way;
    }
    EXPECT_FALSE(button("ToolButton53")->isChecked());
    EXPECT_TRUE(f.Action("ToolButton36")->isChecked());
    press(pairs[0]);
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_FALSE(ReadoutOn);
      EXPECT_FALSE(YMarkOn);
    }

    // x1 x2 on: at one and three quarters of the plot; off keeps them.
    int32_t base = 0, plot = 0;
    {
      MutexLock lock(WorkspaceMutex);
      CursorsOn = false;
      CursorX1 = 5;
      CursorX2 = 6;
      base = PanelLayout.PanelMargin + PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin;
      plot = PlotWidth;
    }
    ASSERT_GT(plot, 0);
    f.Action(way == 0 ? "N8" : "ToolButton6")->trigger();
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_TRUE(CursorsOn);
      EXPECT_EQ(CursorX1, base + plot / 4);
      EXPECT_EQ(CursorX2, base + plot * 3 / 4);
      CursorX1 = 11;
    }
    EXPECT_TRUE(button("ToolButton6")->isChecked());
    f.Action(way == 0 ? "N8" : "ToolButton6")->trigger();
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_FALSE(CursorsOn);
      EXPECT_EQ(CursorX1, 11);
    }
    EXPECT_FALSE(f.Action("N8")->isChecked());

    // Bar-graph style with the bar graph off switches it on first.
    {
      MutexLock lock(WorkspaceMutex);
      BarGraphOn = 0;
    }
    f.SyncViewChecks();
    f.Action(way == 0 ? "SelectBargraph1" : "ToolButton2")->trigger();
    {
      MutexLock lock(WorkspaceMutex);
      EXPECT_NE(BarGraphOn, 0);
    }
    EXPECT_TRUE(button("ToolButton12")->isChecked());
    EXPECT_TRUE(f.Action("SwitchBargraph1")->isChecked());
  }

  // The automatic colour map ends in scheme 2 from every scheme.
  for (int scheme = 1; scheme <= 4; ++scheme) {
    {
      MutexLock lock(WorkspaceMutex);
      ColourScheme = scheme;
    }
    f.Action("ToolButton70")->trigger();
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ColourScheme, 2) << scheme;
  }

  // The signal tree refuses while curves are rebuilt.
  const bool shown = f.Panel2()->isVisibleTo(&f);
  CurvesBusy = -1;
  f.Action("ToolButton11")->trigger();
  EXPECT_EQ(f.Panel2()->isVisibleTo(&f), shown);
  CurvesBusy = 0;
  f.Action("ShowSignalTree1")->trigger();
  EXPECT_NE(f.Panel2()->isVisibleTo(&f), shown);
  EXPECT_EQ(f.Action("ToolButton11")->isChecked(), !shown);

  // The toolbar item hides both rows.
  f.Action("ShowToolbar1")->trigger();
  EXPECT_FALSE(f.ToolBarRow(0)->isVisibleTo(&f));
  EXPECT_FALSE(f.ToolBarRow(1)->isVisibleTo(&f));
  EXPECT_FALSE(f.Action("ShowToolbar1")->isChecked());
  f.Action("ShowToolbar1")->trigger();
  EXPECT_TRUE(f.ToolBarRow(1)->isVisibleTo(&f));
}

// The panel pops up the window's curve and area menus and checks the area
// menu's kind items; the pointer over a time-base button shows the time base.
TEST_F(MainWindow, PanelGetsThePopupsAndTheTimeBaseButtons) {
  TForm1& f = Start(Path("sample.dat"));
  EXPECT_EQ(f.Panel1()->PopupMenuA.data(), f.PopupMenu1());
  EXPECT_EQ(f.Panel1()->PopupMenuB.data(), f.PopupMenu2());
  EXPECT_EQ(f.Panel1()->MenuItems[27].data(), f.Action("Showorhideareagrid1"));
  EXPECT_EQ(f.Panel1()->MenuItems[1].data(), nullptr);
  std::array<std::string, 4> hints;
  {
    MutexLock lock(WorkspaceMutex);
    hints = TimeBaseHints();
  }
  auto* button = f.ToolBarRow(1)->findChild<QToolButton*>("ToolButton44");
  ASSERT_NE(button, nullptr);
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
  QApplication::sendEvent(button, &enter);
  EXPECT_EQ(button->toolTip(), QString::fromStdString(hints[1]).replace('\r', '\n'));
}

// The curve colour item hands the chosen colour to the picked curve; the
// remove-area item deletes the current area.
TEST_F(MainWindow, CurveColourAndRemoveAreaReachThePanel) {
  TForm1& f = Start(Path("sample.dat"));
  int areas = 0;
  {
    MutexLock lock(WorkspaceMutex);
    PickedArea = 1;
    PickedCurve = 1;
    PickedPressArea = 1;
    CurrentArea = 1;
    areas = AreasInUse;
  }
  f.PickColor = [](uint32_t& colour) {
    colour = 0x00123456;
    return true;
  };
  f.Action("Modifycolor1")->trigger();
  {
    MutexLock lock(WorkspaceMutex);
    const TAreaCurve* k = FindAreaCurve(1, 1);
    ASSERT_NE(k, nullptr);
    const TDisplaySignal* d = FindDisplaySignal(k->SignalIndex);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->Color, 0x00123456u);
  }
  ASSERT_GE(areas, 2);
  f.Action("Removegrapharea1")->trigger();
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreasInUse, areas - 1);
}

// Monitoring through its button: the link runs, the file and playback items
// are disabled, Stop/Play follows; the play button then pauses and resumes the
// online view; the live-data message reaches the link.
TEST_F(MainWindow, MonitoringButtonDrivesTheLinkAndThePlayButtonPauses) {
  TForm1& f = Start("");
  f.Action("ToolButton40")->trigger();
  ASSERT_NE(MonitoringOn.load(), 0);
  EXPECT_TRUE(f.Action("Monitoringonoff1")->isChecked());
  for (const char* name : {"Openonedatafile1", "Addnewdatafile1", "Gobegin1", "ToolButton26", "ToolButton19", "Exit1"})
    EXPECT_FALSE(f.Action(name)->isEnabled()) << name;
  EXPECT_TRUE(f.Action("ToolButton1")->isEnabled());
  EXPECT_EQ(f.Action("Stopplay1")->text(), QString::fromStdString(LangStrs[0].Play[4]));
  PlaybackStopped = 0;
  f.Action("ToolButton1")->trigger();
  EXPECT_NE(PlaybackStopped.load(), 0);
  f.Action("Stopplay1")->trigger();
  EXPECT_EQ(PlaybackStopped.load(), 0);
  // A language switch keeps the monitoring caption.
  f.Chinese1Click();
  f.English1Click();
  EXPECT_EQ(f.Action("Stopplay1")->text(), QString::fromStdString(LangStrs[0].Play[4]));

  f.DispatchBusMessage(f.Online().LiveDataMessage(), 7, 1u << 16);
  EXPECT_EQ(f.Online().Announcement(), std::make_pair(7, 1 << 16));

  f.Action("Monitoringonoff1")->trigger();
  EXPECT_EQ(MonitoringOn.load(), 0);
  EXPECT_FALSE(f.Action("ToolButton40")->isChecked());
  for (const char* name : {"Openonedatafile1", "Gobegin1", "ToolButton26", "Exit1"})
    EXPECT_TRUE(f.Action(name)->isEnabled()) << name;
  EXPECT_EQ(f.Action("Stopplay1")->text(), QString::fromStdString(LangStrs[0].ShowTip[10]));
}

TEST_F(MainWindowLanguage, MainMenuAndComposedCaptionsFollowTheLanguage) {
  TForm1& f = Start("");
  {
    MutexLock lock(WorkspaceMutex);
    ConnMinTimeBase = 0.03;
  }
  f.Chinese1Click();
  auto ansi = [](const std::string& s) { return QString::fromStdString(platform::AnsiToUtf8(s)); };
  // Every menu of the bar and every item reads its Chinese text.
  EXPECT_EQ(f.MenuByName("Control1")->title(), ansi(LangStrs[1].Play[0]));
  EXPECT_EQ(f.MenuByName("Help1")->title(), ansi(LangStrs[1].Help[0]));
  EXPECT_EQ(f.Action("Gobegin1")->text(), ansi(LangStrs[1].Play[1]));
  EXPECT_EQ(f.Action("Set1")->text(), ansi(LangStrs[1].Setup[9] + "..."));
  EXPECT_EQ(f.Action("RemoveSingal1")->text(), ansi(LangStrs[1].Popu[69]));
  EXPECT_EQ(f.Action("N110")->text(), QString("* (-1)"));
  // The hints stay English on a system that is not Chinese.
  EXPECT_EQ(f.Action("ToolButton19")->toolTip(), QString::fromStdString(LangStrs[0].ShowTip[12]));
  f.English1Click();
  EXPECT_EQ(f.Action("RestominconnTB1")->text(), QString("Set time interval to 0.030ms"));
  EXPECT_EQ(f.Action("AboutZymClient1")->text(), QString("About ZymClient..."));
  EXPECT_TRUE(f.Action("Fastfouriorsetup1")->text().startsWith("Signal frequency less than"));
  EXPECT_TRUE(f.Action("Fastfouriorsetup1")->text().contains("Hz"));
  EXPECT_EQ(f.Action("Stopplay1")->text(), QString::fromStdString(LangStrs[0].ShowTip[10]));
  EXPECT_EQ(f.Action("ToolButton64")->toolTip(),
            QString::fromStdString(LangStrs[0].Label[771] + " - " + LangStrs[0].Label[770]));
  EXPECT_EQ(f.Action("Createconlinedata1")->text(), QString::fromStdString(LangStrs[0].Record[2]));
  // The explorer's last two pages and the logical editor's tree fonts.
  ASSERT_NE(f.Explorer()->PageControl1, nullptr);
  ASSERT_GE(f.Explorer()->PageControl1->count(), 11);
  EXPECT_EQ(f.Explorer()->PageControl1->tabText(9), QString::fromStdString(LangStrs[0].Label[738]));
  EXPECT_EQ(f.Explorer()->PageControl1->tabText(10), QString::fromStdString(LangStrs[0].Label[785]));
  TreeFontSize = 12;
  f.Chinese1Click();
  EXPECT_EQ(TreeFontSize, 12);
  EXPECT_EQ(LogicalDefForm()->TreeView1->font().pointSize(), 12);
  EXPECT_EQ(LogicalDefForm()->TreeView2->font().pointSize(), 12);
}

// The sample recording's "Running" is stored as a bit signal: the data files
// read it as one, and the export dialog lists it with the bit picture (an
// analog node would export nothing of it).
TEST_F(MainWindow, TheSamplesRunningSignalIsABitSignal) {
  TForm1& f = Start(Path("sample.dat"));
  {
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    ASSERT_GE(config->Connections.size(), 2u);
    ASSERT_GE(config->Connections[1].Vars.size(), 5u);
    const TVar& running = config->Connections[1].Vars[4];
    EXPECT_EQ(running.Name.str(), "Running");
    EXPECT_EQ(running.Type.str(), "BIT");
    EXPECT_EQ(running.IsBit, 1);
    EXPECT_EQ(running.TypeCode, 9);
  }
  int image = -1;
  QTimer::singleShot(0, [&] {
    ExportTreeView* tree = ExportDialog().TreeView1();
    if (tree->topLevelItem(0) && tree->topLevelItem(0)->childCount() > 0 &&
        tree->topLevelItem(0)->child(0)->childCount() > 3)
      if (auto* node = dynamic_cast<TreeNode*>(tree->topLevelItem(0)->child(0)->child(3))) image = node->StateIndex();
    ExportDialog().reject();
  });
  f.Action("Exportdatafromfile2")->trigger();
  EXPECT_EQ(image, kExportBitImage);
}

}  // namespace
}  // namespace zym
