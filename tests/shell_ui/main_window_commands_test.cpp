// The main window's interfaces for other programs, offscreen: the copy-data
// command table (directly and over the bus), the monitor command socket,
// plug-ins, the quality-search launcher, the 3-s state timer and its
// watchdog, the key sender and the snapshot service.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "client/shell/app/composition.h"
#include "client/datafiles/analysis_file.h"
#include "shell_ui/shell_ui_app.h"
#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/main_window.h"
#include "client/shell/ui/main_window_commands.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/client_id.h"
#include "common/log.h"
#include "common/shared_maps.h"
#include "platform/command_socket.h"
#include "platform/local_bus.h"
#include "platform/shared_memory.h"
#include "tests/datafiles/data_file_fixtures.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, not an error, so a missing file shows up as
// a failed comparison in the caller.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Waits (serving events) until `done` holds or about 20 s passed.
template <typename F>
bool WaitFor(F done) {
  // 2000 turns of 10 ms make the 20 s. Handlers run inside qWait, so `done` may read what they
  // change without a lock.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    QTest::qWait(10);
  }
  // The last wait may have made the condition true, so it is asked once more.
  return done();
}

// Width and height from a baseline or progressive JPEG's frame header;
// nothing unless the bytes begin with SOI and end with EOI.
std::optional<std::pair<int, int>> JpegSize(const std::string& b) {
  // The size check stands first because b.size() - 2 would wrap on a shorter string. The casts
  // matter where char is signed: a raw 0xFF byte would compare as -1.
  if (b.size() < 4 || uint8_t(b[0]) != 0xFF || uint8_t(b[1]) != 0xD8 || uint8_t(b[b.size() - 2]) != 0xFF ||
      uint8_t(b[b.size() - 1]) != 0xD9)
    return std::nullopt;
  // Starts behind the two SOI bytes and hops from segment to segment. A segment's length counts
  // its own two bytes but not the two marker bytes, so FF E0 00 10 at offset 2 leads to 2 + 2 + 16
  // = 20.
  std::size_t at = 2;
  while (at + 9 < b.size()) {
    if (uint8_t(b[at]) != 0xFF) return std::nullopt;
    const uint8_t marker = uint8_t(b[at + 1]);
    const std::size_t length = (uint8_t(b[at + 2]) << 8) | uint8_t(b[at + 3]);
    // The frame header holds the height at +5 and the width at +7, both high byte first. The pair
    // is returned the other way round, width first.
    if (marker == 0xC0 || marker == 0xC2)
      return std::pair<int, int>{(uint8_t(b[at + 7]) << 8) | uint8_t(b[at + 8]),
                                 (uint8_t(b[at + 5]) << 8) | uint8_t(b[at + 6])};
    at += 2 + length;
  }
  // Reached when the segments run out before one of the two accepted frame headers, as with a JPEG
  // of another coding.
  return std::nullopt;
}

// Fixture for tests that need a whole main window. The program keeps its state in globals, so
// SetUp points the folders and environment at a temporary place and clears that state, and
// TearDown undoes both. No window is made in SetUp: a test first lays out the files the window
// should find and then calls Start().
class WindowCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    ::setenv("ZYM_DRIVE_C", (dir_.path() + "/c").c_str(), 1);
    ::unsetenv("ZYM_DRIVE_W");
    // A runtime folder of this test alone: its bus and command socket.
    fs::create_directories(Path("run"));
    fs::permissions(Path("run"), fs::perms::owner_all);
    // Copied into a string at once, because the following setenv may invalidate the pointer getenv
    // returned. Empty stands for "was not set".
    savedRuntime_ = std::getenv("ZYM_RUNTIME_DIR") ? std::getenv("ZYM_RUNTIME_DIR") : "";
    ::setenv("ZYM_RUNTIME_DIR", Path("run").c_str(), 1);
    fs::copy_file(std::string(ZYM_RUN_DIR) + "/sample.dat", Path("sample.dat"));
    fs::copy_file(std::string(ZYM_RUN_DIR) + "/config.zym", Path("template.zym"));
    Reset();
  }
  void TearDown() override {
    // The window goes first, while the program folder, the runtime folder and the globals it works
    // with are still those of the test.
    form_.reset();
    SetFileDialogService(nullptr);
    SetBusyCursorService(nullptr);
    Reset();
    ProgramDir = savedDir_;
    ::unsetenv("ZYM_DRIVE_C");
    if (savedRuntime_.empty())
      ::unsetenv("ZYM_RUNTIME_DIR");
    else
      ::setenv("ZYM_RUNTIME_DIR", savedRuntime_.c_str(), 1);
  }
  // Brings the process-wide state to one known starting point. It runs before and after each test,
  // so neither a failed test nor another suite in the same process can leak an open file or a flag
  // into the next one.
  static void Reset() {
    CloseAnalysisFile();
    CloseDataFiles();
    TemplateItems.clear();
    ShuttingDown = false;
    OnlineRefreshBusy = false;
    CurvesBusy = 0;
    MonitoringOn = 0;
    // -1 means stopped; the tests use 0 for playback that is running.
    PlaybackStopped = -1;
    CaptionPrefix.clear();
    MonitorFilePath.clear();
    ClientId.clear();
    ServerDataDir.clear();
    ResetKeySender();
    // Held to the end of the function, so it covers the workspace reset alone; the files above are
    // closed without it.
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  // Builds, composes and shows the window, then serves events for up to 2 s (200 turns of 10 ms)
  // until the first paint is done. It returns even if that paint did not come, so a test that
  // depends on it fails at its own checks.
  TForm1& Start() {
    form_ = std::make_unique<TForm1>("", "");
    ComposeMainWindow(*form_);
    form_->resize(1000, 700);
    form_->show();
    for (int i = 0; i < 200 && !form_->FirstPaintDone; ++i) QTest::qWait(10);
    return *form_;
  }
  // Dereferences the window, so Start() has to come first.
  MainWindowCommands& Commands() { return *CommandInterfaces(*form_); }
  std::string Path(const std::string& name) const { return dir_.path() + "/" + name; }

  // Declared first and so destroyed last: the folder object outlives the window and the recorder
  // below.
  testing::TempDir dir_;
  std::string savedDir_, savedRuntime_;
  std::unique_ptr<TForm1> form_;
  // Collects the message boxes the program asks for, so tests can check their number, caption and
  // text, or that there were none.
  testing::MessageRecorder boxes_;
};

TEST_F(WindowCommands, CopyDataCommandTable) {
  TForm1& f = Start();
  MainWindowCommands& c = Commands();
  int toggles = 0, marksCleared = 0;
  // The button's command is replaced by a counter. It leaves MonitoringOn alone, which is why the
  // test sets that flag by hand around command 3.
  f.SetCommand("ToolButton40", [&] { ++toggles; });
  f.ClearMarks = [&] { ++marksCleared; };
  fs::copy_file(Path("sample.dat"), Path("a.dat"));
  fs::copy_file(Path("sample.dat"), Path("b.dat"));
  std::ofstream(Path("notes.zym")) << "not a template";

  // Enabling: "0", and anything that does not read as a number.
  for (const char* text : {"0", "abc", "0,whatever"}) {
    // Disabled again for each text, since the previous turn enabled the window.
    f.setEnabled(false);
    c.WMCopyData(text);
    EXPECT_TRUE(f.isEnabled()) << text;
  }
  // Open: one file per command, the state of a fresh opening.
  for (const std::string& text : {"1," + Path("a.dat"), "1," + Path("a.dat") + "," + Path("b.dat")}) {
    // Both flags start at the opposite of what is expected, so the checks below cannot pass on
    // values left by the turn before.
    MonitoringOn = 1;
    PlaybackStopped = 0;
    marksCleared = 0;
    c.WMCopyData(text);
    EXPECT_EQ(MonitoringOn.load(), 0) << text;
    EXPECT_EQ(PlaybackStopped.load(), -1) << text;
    EXPECT_EQ(marksCleared, 1) << text;
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ConfigMode, 2);
    // The second text names two files, yet just the first, a.dat, may be open.
    ASSERT_EQ(OpenedDataFileCount, 1) << text;
    EXPECT_EQ(OpenedDataFiles[0].FileName.str(), Path("a.dat")) << text;
  }
  marksCleared = 0;
  c.WMCopyData("1," + Path("missing.dat"));  // a failed open still clears the marks
  EXPECT_EQ(marksCleared, 1);
  // "Enable UPA" exactly for "1".
  struct Upa {
    const char* text;
    bool on;
  };
  // Each "off" case follows an "on" case, so it has to change the flag and cannot pass by finding
  // it off already. "2, 1 " shows that blanks around the number do no harm, and a bare "2" counts
  // as off.
  for (const Upa& u : {Upa{"2,1", true}, Upa{"2,0", false}, Upa{"2,1", true}, Upa{"2,", false}, Upa{"2,1", true},
                       Upa{"2,x", false}, Upa{"2, 1 ", true}, Upa{"2", false}}) {
    c.WMCopyData(u.text);
    {
      // The block ends the lock before the menu item is looked at; the flag and the check mark
      // must agree.
      MutexLock lock(WorkspaceMutex);
      EXPECT_EQ(EnableUPA != 0, u.on) << u.text;
    }
    ASSERT_TRUE(f.Action("EnableUPA1"));
    EXPECT_EQ(f.Action("EnableUPA1")->isChecked(), u.on) << u.text;
  }
  // Monitoring off only while it runs.
  MonitoringOn = 0;
  c.WMCopyData("3");
  EXPECT_EQ(toggles, 0);
  MonitoringOn = 1;
  // The trailing comma with nothing behind it reads the same as a plain "3".
  c.WMCopyData("3,");
  EXPECT_EQ(toggles, 1);
  MonitoringOn = 0;
  // Pause.
  PlaybackStopped = 0;
  c.WMCopyData("4");
  EXPECT_EQ(PlaybackStopped.load(), -1);
  // A template: a bad one changes nothing, a good one is applied.
  f.NewAnalysisClick();
  c.WMCopyData("5," + Path("notes.zym"));
  {
    MutexLock lock(WorkspaceMutex);
    // NewAnalysisClick left no areas in use, so a count other than 0 here would come from the
    // rejected file.
    EXPECT_EQ(AreasInUse, 0);
  }
  EXPECT_FALSE(boxes_.boxes.empty());  // the version check says why
  c.WMCopyData("5," + Path("template.zym"));
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreasInUse, 3);
  }
  // Accepted and ignored; unknown numbers ignored.
  f.setEnabled(false);
  // The window is disabled and playback is running, so an ignored number mistaken for command 0 or
  // 4 would show in the checks below.
  PlaybackStopped = 0;
  for (const char* text : {"100,7", "6,x", "-1", "99"}) c.WMCopyData(text);
  EXPECT_FALSE(f.isEnabled());
  EXPECT_EQ(PlaybackStopped.load(), 0);
  EXPECT_EQ(toggles, 1);
}

TEST_F(WindowCommands, CopyDataAndRaiseArriveOverTheBus) {
  TForm1& f = Start();
  const auto windows = platform::FindWindowByClass(kMainWindowClass);
  // The runtime folder belongs to this test, so windows of other running programs are not found
  // here.
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].handle, static_cast<uint32_t>(::getpid()));
  f.setEnabled(false);
  // The explicit length of 9 keeps the NUL and the seven letters behind it in the message; a
  // string built from the literal alone would end after "0". "Sent" speaks for the delivery, while
  // the effect comes once events are served, hence the wait.
  ASSERT_EQ(platform::SendCopyData(windows[0], std::string("0\0garbage", 9)), platform::PostResult::Sent);
  EXPECT_TRUE(WaitFor([&] { return f.isEnabled(); }));
  // Other registered messages go to the window's hook (the online link's).
  std::vector<std::string> seen;
  Commands().OnBusMessage = [&](uint32_t, const platform::BusDatagram& m) { seen.push_back(m.name); };
  const uint32_t id = platform::RegisterMessage("SomeLiveData");
  ASSERT_EQ(platform::PostBusMessage(windows[0], id, 1, 2), platform::PostResult::Sent);
  EXPECT_TRUE(WaitFor([&] { return !seen.empty(); }));
  EXPECT_EQ(seen, std::vector<std::string>{"SomeLiveData"});
}

TEST_F(WindowCommands, MonitorSocketTogglesOnceThenRefuses) {
  TForm1& f = Start();
  int toggles = 0;
  f.SetCommand("ToolButton40", [&] { ++toggles; });
  const std::string path = platform::CommandSocketPath(kMonitorPipeName);
  const int fd = platform::ConnectCommandSocket(path);
  ASSERT_GE(fd, 0);
  // One byte is enough to toggle. MSG_NOSIGNAL turns a write to a closed peer into an error
  // return, where SIGPIPE would end the whole test program.
  ASSERT_EQ(::send(fd, "x", 1, MSG_NOSIGNAL), 1);
  EXPECT_TRUE(WaitFor([&] { return toggles == 1; }));
  ::close(fd);
  EXPECT_TRUE(WaitFor([&] { return Commands().MonitorPipeFinished(); }));
  EXPECT_LT(platform::ConnectCommandSocket(path), 0);  // one connection per run
  // Gives a late second toggle the time to arrive before the count is checked again.
  QTest::qWait(150);
  EXPECT_EQ(toggles, 1);
}

TEST_F(WindowCommands, SecondInstanceGoesOnWithoutTheSocket) {
  // Takes the socket path before the window starts, as a first instance would. The window must
  // then count its own socket as finished at once and say nothing to the user.
  platform::CommandSocketListener holder;
  ASSERT_EQ(holder.Listen(platform::CommandSocketPath(kMonitorPipeName)), platform::ListenResult::Listening);
  Start();
  EXPECT_TRUE(Commands().MonitorPipeFinished());
  EXPECT_TRUE(boxes_.boxes.empty());
}

class Plugins : public WindowCommands {
 protected:
  // A plug-in that writes its arguments and pid, then waits to be ended.
  void WritePlugin(const std::string& name) {
    // $0 is the script's own path, so both files land next to it. The arguments are written before
    // the pid, so a filled pid file means they are complete. exec keeps the shell's pid for the
    // sleep, so killing that pid ends the plug-in itself and leaves no child behind.
    std::ofstream(Path(name)) << "#!/bin/sh\necho \"$@\" > \"$0.args\"\necho $$ > \"$0.pid\"\nexec sleep 60\n";
    fs::permissions(Path(name), fs::perms::owner_all);
  }
};

TEST_F(Plugins, MenuListsPlugFilesOnly) {
  // The prefix and the extension match in either case, but the prefix has to be at the start of
  // the name. The folder made below has a fitting name and must still be left out.
  for (const char* name : {"PLUGa.exe", "plugB.EXE", "xPLUG.exe", "PLUGa.txt"}) std::ofstream(Path(name)) << "x";
  fs::create_directory(Path("PLUGdir.exe"));
  Start();
  std::vector<std::string> captions;
  for (QAction* a : form_->findChild<QMenu*>("Plugins1")->actions()) captions.push_back(a->text().toStdString());
  // Folder order is not defined, so the captions are sorted; "P" comes before "p".
  std::sort(captions.begin(), captions.end());
  // The caption drops ".exe" in lower case, while ".EXE" stays part of it.
  EXPECT_EQ(captions, (std::vector<std::string>{"PLUGa", "plugB.EXE"}));
  for (const PluginEntry& e : Commands().PluginItems()) EXPECT_EQ(fs::path(e.path).parent_path(), fs::path(dir_.path()));
}

TEST_F(Plugins, PluginGetsTheHandleAndTheWindowWaitsForCommandZeroOrItsEnd) {
  WritePlugin("PLUGtest.exe");
  TForm1& f = Start();
  MainWindowCommands& c = Commands();
  ASSERT_EQ(c.PluginItems().size(), 1u);
  // It reports back with command 0.
  c.pluginsSubItemClick(0);
  EXPECT_FALSE(f.isEnabled());
  // The shell creates the file before echo fills it, so existence alone is not enough: the size
  // must be above 0 before the pid is read.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("PLUGtest.exe.pid")) && fs::file_size(Path("PLUGtest.exe.pid")) > 0; }));
  EXPECT_EQ(ReadAll(Path("PLUGtest.exe.args")), std::to_string(::getpid()) + "\n");  // the handle alone
  // The plug-in is still running and has not reported, so the window must stay disabled meanwhile.
  QTest::qWait(50);
  EXPECT_FALSE(f.isEnabled());
  c.WMCopyData("0");
  EXPECT_TRUE(f.isEnabled());
  ::kill(std::stoi(ReadAll(Path("PLUGtest.exe.pid"))), SIGKILL);
  // It ends without reporting (a crash): its end enables the window.
  fs::remove(Path("PLUGtest.exe.pid"));
  c.pluginsSubItemClick(0);
  EXPECT_FALSE(f.isEnabled());
  // The old pid file was removed before this start; otherwise this wait would end at once and the
  // kill would go to the first plug-in's pid.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("PLUGtest.exe.pid")) && fs::file_size(Path("PLUGtest.exe.pid")) > 0; }));
  ::kill(std::stoi(ReadAll(Path("PLUGtest.exe.pid"))), SIGKILL);
  EXPECT_TRUE(WaitFor([&] { return f.isEnabled(); }));
}

TEST_F(Plugins, VanishedOrUnstartableFileLeavesTheWindowEnabled) {
  WritePlugin("PLUGgone.exe");
  std::ofstream(Path("PLUGbad.exe")) << "#!/bin/sh\n";  // not executable
  fs::permissions(Path("PLUGbad.exe"), fs::perms::owner_read | fs::perms::owner_write);
  TForm1& f = Start();
  MainWindowCommands& c = Commands();
  ASSERT_EQ(c.PluginItems().size(), 2u);
  // Removed after the menu was filled, so its entry remains and the start itself has to cope with
  // the missing file.
  fs::remove(Path("PLUGgone.exe"));
  // Both entries are tried, so it does not matter which of them is listed first.
  for (int tag = 0; tag < 2; ++tag) {
    c.pluginsSubItemClick(tag);
    EXPECT_TRUE(f.isEnabled()) << c.PluginItems()[tag].path;
  }
  // A started plug-in would have written this file, so its absence shows that nothing ran.
  EXPECT_FALSE(fs::exists(Path("PLUGgone.exe.args")));
  EXPECT_TRUE(boxes_.boxes.empty());
}

TEST_F(WindowCommands, QualitySearchIsRaisedElseStartedElseReported) {
  TForm1& f = Start();
  // Neither window nor program: the box.
  f.Action("ToolButton62")->trigger();
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].caption, SystemRuleLangStr().Message[0]);
  EXPECT_EQ(boxes_.boxes[0].text, "Tolvar.exe " + SystemRuleLangStr().Label[661] + " !");
  // The program: started in the program folder.
  std::ofstream(Path("Tolvar.exe")) << "#!/bin/sh\npwd > started.txt\n";
  fs::permissions(Path("Tolvar.exe"), fs::perms::owner_all);
  f.Action("ToolButton62")->trigger();
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("started.txt")) && fs::file_size(Path("started.txt")) > 0; }));
  // Compared with the canonical path, since the temporary folder may be reached through a symbolic
  // link.
  EXPECT_EQ(ReadAll(Path("started.txt")), fs::canonical(dir_.path()).string() + "\n");
  // Its window is running: it is asked to come to the front, nothing starts.
  fs::remove(Path("started.txt"));
  platform::BusListener quality;
  // The test listens under the search window's class, so the main window finds one that is
  // running.
  ASSERT_TRUE(quality.Listen(kQualitySearchClass, 4711));
  std::vector<uint32_t> ids;
  quality.SetHandlers([&](uint32_t id, const platform::BusDatagram&) { ids.push_back(id); }, nullptr);
  f.Action("ToolButton62")->trigger();
  // This listener is served by hand: its handler runs from DispatchPending(), so the wait has to
  // call it on each turn.
  EXPECT_TRUE(WaitFor([&] { return quality.DispatchPending() > 0 || !ids.empty(); }));
  EXPECT_EQ(ids, std::vector<uint32_t>{platform::RegisterMessage(platform::kRaiseWindowMessage)});
  // Time for a wrongly started program to write its file.
  QTest::qWait(100);
  EXPECT_FALSE(fs::exists(Path("started.txt")));
  // Still the one box from the first step.
  EXPECT_EQ(boxes_.boxes.size(), 1u);
}

TEST_F(WindowCommands, StateTimerMarksAndPictures) {
  TForm1& f = Start();
  MainWindowCommands& c = Commands();
  struct Case {
    bool grid, names, stamped, stopped, allAuto;
  };
  // The second case is the exact inverse of the first, so each mark and picture has to change
  // between them and a value that is stuck fails in one of the two.
  for (const Case& k : {Case{true, false, true, false, true}, Case{false, true, false, true, false}}) {
    {
      MutexLock lock(WorkspaceMutex);
      for (int a = 1; a <= kMaxAreas; ++a) GraphAreas[a].GridOff = 1;
      // Area 17 lies beyond the two areas in use, and its grid alone is enough to check the item.
      if (k.grid) GraphAreas[17].GridOff = 0;  // any one of the 32
      NamesShown = k.names;
      TimeStampedMode = k.stamped;
      AreasInUse = 2;
      AutoScaleOn[1] = 1;
      AutoScaleOn[2] = k.allAuto;
      // Area 3 is off in both cases. With AreasInUse at 2 it must not count, or the first case
      // could not report "all".
      AutoScaleOn[3] = 0;  // not used
    }
    PlaybackStopped = k.stopped ? -1 : 0;
    // Called directly, so the test does not have to wait for the 3 s interval; the timer's own
    // settings are checked at the end.
    c.Timer3Timer();
    SCOPED_TRACE(k.grid);
    EXPECT_EQ(f.Action("GridONOFF1")->isChecked(), k.grid);
    EXPECT_EQ(f.Action("ToolButton32")->isChecked(), k.grid);
    EXPECT_EQ(f.Action("VariablenamedisplayOnOff1")->isChecked(), k.names);
    EXPECT_EQ(f.Action("ToolButton42")->isChecked(), k.names);
    EXPECT_EQ(f.Action("isRealtimeData1")->isChecked(), k.stamped);
    EXPECT_EQ(f.Action("ToolButton8")->property("imageIndex").toInt(), k.stamped ? 73 : 83);
    EXPECT_EQ(f.Action("ToolButton1")->property("imageIndex").toInt(), k.stopped ? 87 : 12);
    EXPECT_EQ(f.Action("AutoScaleallselected1")->isChecked(), k.allAuto);
    EXPECT_EQ(f.Action("ToolButton54")->property("imageIndex").toInt(), k.allAuto ? 91 : 52);
    EXPECT_EQ(f.Action("ToolButton61")->property("imageIndex").toInt(), k.allAuto ? 70 : 90);
    // Every picture the timer asks for exists: the buttons keep showing a
    // picture instead of their long texts.
    for (const char* name : {"ToolButton8", "ToolButton1", "ToolButton54", "ToolButton61"}) {
      EXPECT_FALSE(f.Action(name)->icon().isNull()) << name;
      EXPECT_FALSE(TForm1::Picture(f.Action(name)->property("imageIndex").toInt()).isNull()) << name;
    }
  }
  EXPECT_EQ(c.Timer3()->interval(), 3000);
  EXPECT_TRUE(c.Timer3()->isActive());
}

TEST_F(WindowCommands, StateTimerWritesTheRemovedMonitorListAgain) {
  TForm1& f = Start();
  const std::vector<std::string> files{Path("sample.dat")};
  f.OpenMemo_OpenDialog(nullptr, &files, 2);
  f.zymSwitch(Path("template.zym"), -1, "", 0);
  fs::create_directories(Path("server"));
  ServerDataDir = Path("server") + "/";
  ClientId = "0123456789abcdef";
  MonitoringOn = 1;
  // Reset() left MonitorFilePath empty, so the path checked next comes from this call.
  UpdateMonitorList();
  ASSERT_FALSE(MonitorFilePath.empty());
  ASSERT_TRUE(fs::exists(MonitorFilePath));
  fs::remove(MonitorFilePath);
  Commands().Timer3Timer();
  EXPECT_TRUE(fs::exists(MonitorFilePath));
  // Switched off while the window still exists; TearDown clears the flag after the window is gone.
  MonitoringOn = 0;
}

class Watchdog : public WindowCommands {
 protected:
  // Shows a real box without blocking, unlike exec(). The box deletes itself when closed, so a
  // caller that looks at it later must hold it in a QPointer, and one that stays open has to be
  // deleted by hand.
  QMessageBox* Box(const QString& title, const QString& text) {
    auto* box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    QTest::qWait(20);
    return box;
  }
};

TEST_F(Watchdog, MemoryErrorBoxLogsAndEndsTheProgram) {
  // The child runs this test again from its start in a new process (its
  // own temporary folder): it writes its log into the folder named here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Set only when absent. The parent puts its own folder here; the child inherits the variable and
  // keeps it, although its own dir_ is a different folder.
  if (!std::getenv("ZYM_TEST_WATCHDOG_DIR")) ::setenv("ZYM_TEST_WATCHDOG_DIR", dir_.path().c_str(), 1);
  const std::string logDir = std::getenv("ZYM_TEST_WATCHDOG_DIR");
  const LogTime now = LogTime::Now();
  // The statement runs in the child alone, so the parent has no window; it just reads the log the
  // child left.
  EXPECT_EXIT(
      {
        ProgramDir = logDir;
        Start();
        {
          MutexLock lock(WorkspaceMutex);
          CursorsOn = true;
          DynamicStatOn = false;
          DynamicGridRefreshOn = false;
        }
        MonitoringOn = 1;
        Box("ZymClient", "Access violation at address 00402A in module 'x.exe'. Read of address 00000000.");
        // The program ends without unwinding: the child's own folder goes
        // first (its log goes to the parent's).
        if (dir_.path() != logDir) {
          // With an error code the removal cannot throw, which would make the death test fail for
          // a reason of its own.
          std::error_code ec;
          fs::remove_all(dir_.path(), ec);
        }
        Commands().Watchdog();
      },
      ::testing::ExitedWithCode(EXIT_FAILURE), "");
  ::unsetenv("ZYM_TEST_WATCHDOG_DIR");
  // The child ended without any cleanup, as after a memory error: the
  // IndexMap it made stays behind it.
  platform::RemoveSharedMemory(kIndexMapName);
  const std::string log = ReadAll(LogFilePath(now));
  // The values mirror the state set in the child: monitoring and cursors on give 1 and 1, the two
  // dynamic switches off give 0 and 0.
  EXPECT_NE(log.find(", ZymClient, 1000, memory error!OnLineStatus=1,x1x2Show=1,dynamicStatEnable=0,"
                     "dynamicStatGridRefreshEnable=0."),
            std::string::npos)
      << log;
}

TEST_F(Watchdog, InvalidPointerBoxIsClosedByEnterOthersAreLeftAlone) {
  Start();
  // Each of these two boxes misses one condition: the first has the right title but lacks the
  // "Read of address" sentence of the fatal text, the second has the right text under another
  // program's title.
  QPointer<QMessageBox> leftA = Box("ZymClient", "Access violation at address 00402A in module 'x.exe'.");
  QPointer<QMessageBox> leftB = Box("Another program", "Invalid pointer operation.");
  Commands().Watchdog();
  // Lets a key press that was queued by mistake reach the boxes before they are checked.
  QTest::qWait(50);
  EXPECT_TRUE(leftA && leftA->isVisible());
  EXPECT_TRUE(leftB && leftB->isVisible());
  QPointer<QMessageBox> closed = Box("ZymClient", "Invalid pointer operation.");
  Commands().Watchdog();
  // The pointer is tested first, because closing deletes the box and sets it to null.
  EXPECT_TRUE(WaitFor([&] { return !closed || !closed->isVisible(); }));
  EXPECT_TRUE(leftA && leftA->isVisible());
  delete leftA;
  delete leftB;
}

// Records the key events it receives.
class KeyRecorder : public QWidget {
 public:
  // One received event. The defaulted comparison lets a test compare whole sequences, so an extra,
  // missing or reordered event fails.
  struct Key {
    QEvent::Type type;
    int key;
    bool shift;
    bool operator==(const Key&) const = default;
  };
  std::vector<Key> keys;

 protected:
  void keyPressEvent(QKeyEvent* e) override { Record(e); }
  void keyReleaseEvent(QKeyEvent* e) override { Record(e); }

 private:
  // The shift state is taken from the event itself, not from the keyboard, since that is what a
  // receiving widget would go by.
  void Record(QKeyEvent* e) { keys.push_back({e->type(), e->key(), e->modifiers().testFlag(Qt::ShiftModifier)}); }
};

TEST_F(WindowCommands, KeySenderTypesIntoTheFocusedWidget) {
  App();
  KeyRecorder w;
  w.setFocusPolicy(Qt::StrongFocus);
  w.show();
  w.activateWindow();
  // Without an active window there is no focus widget, and the keys would have no receiver.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.setFocus();
  ASSERT_EQ(QApplication::focusWidget(), &w);
  using K = KeyRecorder::Key;
  const auto P = QEvent::KeyPress, R = QEvent::KeyRelease;
  struct Case {
    std::vector<std::string> texts;
    // The result of the last text alone: true for plain characters, false for an FK_ name or an
    // empty text. So "FK_Shift", "b", "FK_Shift" expects false although "b" was typed.
    bool result;
    std::vector<K> keys;
  };
  const Case cases[] = {
      {{"fk_enter"}, false, {{P, Qt::Key_Return, false}, {R, Qt::Key_Return, false}}},
      // Qt's convention: a modifier key's event shows the state after it.
      {{"FK_Shift", "FK_Shift"}, false, {{P, Qt::Key_Shift, true}, {R, Qt::Key_Shift, false}}},
      {{"A"}, true, {{P, Qt::Key_Shift, true}, {P, Qt::Key_A, true}, {R, Qt::Key_A, true}, {R, Qt::Key_Shift, false}}},
      {{"FK_Shift", "b", "FK_Shift"}, false,
       {{P, Qt::Key_Shift, true}, {P, Qt::Key_B, true}, {R, Qt::Key_B, true}, {R, Qt::Key_Shift, false}}},
      {{"a1"}, true, {{P, Qt::Key_A, false}, {R, Qt::Key_A, false}, {P, Qt::Key_1, false}, {R, Qt::Key_1, false}}},
      {{"FK_CAPSLOCK", "FK_CAPSLOCK"}, false, {}},
      {{""}, false, {}},
  };
  // FK_Shift works as a switch: the first one presses, the second releases. Each case that uses it
  // does so twice, so the next case starts with shift up. "A" brings its own shift press and
  // release.
  for (const Case& c : cases) {
    w.keys.clear();
    bool result = false;
    for (const std::string& t : c.texts) result = SendNamedKey(t, true);
    EXPECT_EQ(result, c.result) << c.texts[0];
    EXPECT_EQ(w.keys, c.keys) << c.texts[0];
  }
  EXPECT_TRUE(boxes_.boxes.empty());
  // A character the layout cannot type: the box, and nothing typed.
  w.keys.clear();
  // True although nothing is typed: the result tells the kind of text, not success.
  EXPECT_TRUE(SendNamedKey("\xE9", true));
  EXPECT_TRUE(w.keys.empty());
  ASSERT_EQ(boxes_.boxes.size(), 1u);
  EXPECT_EQ(boxes_.boxes[0].caption, "SendKeys");
  EXPECT_EQ(boxes_.boxes[0].text, "Invalid KeyName");
  // FK_ClearText empties a focused line edit.
  QLineEdit edit("text");
  edit.show();
  edit.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&edit));
  edit.setFocus();
  EXPECT_FALSE(SendNamedKey("FK_ClearText", true));
  EXPECT_TRUE(edit.text().isEmpty());
}

class Snapshots : public WindowCommands {
 protected:
  // The base comes first because it supplies the template and the sample copied here. The folders
  // must be there before Start(), as the service does not run without them. E.dat serves the
  // "Time" templates and gives E.T1.jpg; E.Len.dat serves the "Len" ones and gives E.Len.L1.jpg.
  void SetUp() override {
    WindowCommands::SetUp();
    for (const char* folder : {"Time", "Len"}) fs::create_directory(Path(folder));
    for (const char* t : {"Time/T1.zym", "Time/T2.zym", "Len/L1.zym"}) fs::copy_file(Path("template.zym"), Path(t));
    fs::create_directory(Path("data"));
    fs::copy_file(Path("sample.dat"), Path("data/E.dat"));
    fs::copy_file(Path("sample.dat"), Path("data/E.Len.dat"));
  }
  // The service restarted with a period of the test's choosing.
  MainWindowCommands& Restart(std::chrono::milliseconds period) {
    MainWindowCommands& c = Commands();
    // Stopped first, so the new period replaces the one the window started with. Job files are
    // written before this call, so the first cycle finds them.
    c.StopSnapshotService();
    c.StartSnapshotService(period);
    return c;
  }
};

TEST_F(Snapshots, JobMakesEveryPictureTimeFirstAndKeepsExistingOnes) {
  Start();
  ASSERT_TRUE(Commands().SnapshotServiceRunning());
  const std::string e = Path("data/E");
  std::ofstream(e + ".T2.jpg") << "keep";
  // Windows line ends and an empty line must not disturb the reading of the job.
  std::ofstream(Path("job.tesk")) << e << "\r\n\r\n";
  bool jobGoneFirst = true;
  Restart(std::chrono::milliseconds(50));
  ASSERT_TRUE(WaitFor([&] {
    // Looked at on each turn of the wait: a picture beside a job file that still exists means the
    // job was not removed before the work began.
    if (fs::exists(e + ".T1.jpg") && fs::exists(Path("job.tesk"))) jobGoneFirst = false;
    // The "Len" picture comes last, so the wait ends on it.
    return fs::exists(e + ".Len.L1.jpg");
  }));
  EXPECT_TRUE(jobGoneFirst);
  EXPECT_FALSE(fs::exists(Path("job.tesk")));
  EXPECT_EQ(ReadAll(e + ".T2.jpg"), "keep");
  const QSize panel = form_->Panel1()->size();
  for (const std::string& p : {e + ".T1.jpg", e + ".Len.L1.jpg"}) {
    const auto size = JpegSize(ReadAll(p));
    ASSERT_TRUE(size) << p;
    EXPECT_EQ(size->first, panel.width()) << p;
    EXPECT_EQ(size->second, panel.height()) << p;
  }
  // "Not later" rather than "earlier", since both files may carry the same time stamp.
  EXPECT_LE(fs::last_write_time(e + ".T1.jpg"), fs::last_write_time(e + ".Len.L1.jpg"));
}

TEST_F(Snapshots, OneJobPerCycleAndMissingDataSkipped) {
  Start();
  fs::remove(Path("data/E.dat"));  // only the "Len" pictures
  std::ofstream(Path("a.tesk")) << Path("data/E") << "\n" << Path("data/none") << "\n";
  std::ofstream(Path("b.tesk")) << Path("data/E") << "\n";
  // With an hour between cycles just the first one falls into the test, and it starts without
  // waiting for the period.
  Restart(std::chrono::hours(1));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("data/E.Len.L1.jpg")); }));
  // The cycle's one job is done once its file is gone; the other waits for
  // the next cycle, an hour away.
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("a.tesk")) + fs::exists(Path("b.tesk")) <= 1; }));
  // Adds two booleans: exactly one job is left. Which one is not fixed, and both name data/E, so
  // the picture above appears either way.
  EXPECT_EQ(fs::exists(Path("a.tesk")) + fs::exists(Path("b.tesk")), 1);
  EXPECT_FALSE(fs::exists(Path("data/E.T1.jpg")));
}

TEST_F(Snapshots, ClosingGivesARunningJobUp) {
  Start();
  std::ofstream job(Path("job.tesk"));
  // Eight recordings with two "Time" templates make 16 pictures, so the job still has work left
  // when the first one appears.
  for (int i = 0; i < 8; ++i) {
    const std::string e = Path("data/E" + std::to_string(i));
    fs::copy_file(Path("sample.dat"), e + ".dat");
    job << e << "\n";
  }
  // Closed before the service starts, or lines still in the stream's buffer would be absent from
  // the job it reads.
  job.close();
  Restart(std::chrono::hours(1));
  ASSERT_TRUE(WaitFor([&] { return fs::exists(Path("data/E0.T1.jpg")); }));
  form_->close();  // returns: the service thread is stopped and joined
  EXPECT_FALSE(Commands().SnapshotServiceRunning());
}

TEST_F(WindowCommands, NoSnapshotServiceWithoutLenFolder) {
  fs::create_directory(Path("Time"));
  std::ofstream(Path("job.tesk")) << "x\n";
  Start();
  EXPECT_FALSE(Commands().SnapshotServiceRunning());
  // A direct call must be refused as well, not just the start made with the window.
  Commands().StartSnapshotService(std::chrono::milliseconds(10));
  EXPECT_FALSE(Commands().SnapshotServiceRunning());
  // The job stays where it is, since no service took it.
  EXPECT_TRUE(fs::exists(Path("job.tesk")));
}

}  // namespace
}  // namespace zym
