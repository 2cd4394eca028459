/*
 * Runs LoadConfiguration and OpenConfigFile on files written to a temporary server folder and
 * checks which file was taken and what was rebuilt from it. The fixture points the program folder
 * at the temporary directory, registers an in-memory signal tree and puts recorders in place of
 * the message box, curve list and array sizing hooks. A test writes its files, prepares the
 * workspace globals, calls the loader and then compares mode, path, tree, counters and area
 * curves. Curves and mode are touched under WorkspaceMutex, which the tests release before they
 * call the loader. TearDown removes the hooks and puts the environment and folders back.
 */
#include "client/config/load_configuration.h"
#include "client/datafiles/opened_data_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <tuple>

#include "client/config/client_settings.h"
#include "common/client/language_texts.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/program.h"
#include "config/tree_fixture.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using tree_test::Channel;
using tree_test::Connection;

// The 5 in the first line becomes the connection's port and 10.000ms its period: the tests below
// expect Port 5 and a curve Period of 10.
const char* const kCsv = "[5,2CH,10.000ms,192.168.0.10,21,Mill,192.168.0.216]\r\nName,Adr/note,Unit\r\n"
                         "CH1=,speed,DB1.DBD0,m/s,4,0,2,REAL\r\nCH2=,torque,DB1.DBD4,kNm,4,0,2,REAL\r\n"
                         "[Database]\r\nDatabaseType=0\r\n";

class LoadConfigurationTest : public tree_test::TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    dir_ = testing_support::MakeTempDir("zym-load");
    // getenv returns a pointer into the environment, which the setenv below may invalidate, so the
    // value is copied into a string. nullopt records that the variable was unset, which differs
    // from set but empty.
    const char* before = std::getenv("ZYM_PROGRAM_DIR");
    programDirBefore_ = before ? std::optional<std::string>(before) : std::nullopt;
    // Saved before InitProgramDir runs with the temporary folder in the environment, so that
    // TearDown can put both strings back.
    foldersBefore_ = {ProgramDir, ShippedDir};
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
    InitLanguageTexts();
    server_ = dir_ / "server";
    fs::create_directory(server_);
    // The trailing slash is part of the value: the tests form the expected paths as folder_ plus
    // the file name.
    folder_ = server_.string() + "/";
    RegisterSignalTree(TreeRole::Signals, &signals_);
    // The sink captures this, so it must be removed before the fixture object goes away.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    SetClearCurveListHandler([] { ++clears_; });
    SetConnectionStateArraysSizer([] { ++sizings_; });
    // The counters are static, which lets the hooks above work without a capture. They therefore
    // survive from test to test and have to be zeroed here.
    clears_ = sizings_ = 0;
    ConfigError.clear();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    SetClearCurveListHandler(nullptr);
    SetConnectionStateArraysSizer(nullptr);
    DirSignalTree.clear();
    {
      // The inner scope gives the mutex back before the base TearDown and FlushLog run.
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
    }
    TreeTest::TearDown();
    // Flushed while the temporary folder still exists; it is removed as the last step.
    FlushLog();
    // The tests after this one log where they did before it, not into its
    // removed folder.
    if (programDirBefore_)
      setenv("ZYM_PROGRAM_DIR", programDirBefore_->c_str(), 1);
    else
      unsetenv("ZYM_PROGRAM_DIR");
    std::tie(ProgramDir, ShippedDir) = foldersBefore_;
    fs::remove_all(dir_);
  }
  // Binary mode keeps the CR LF pairs and zero bytes as given. The stream is a temporary, so the
  // file is closed and complete when this returns.
  void Write(const std::string& name, const std::string& bytes) {
    std::ofstream(server_ / name, std::ios::binary) << bytes;
  }
  // Takes WorkspaceMutex itself, as ModeAndPath does, so the tests call both outside their own
  // locked scopes.
  void SetModeAndPath(int16_t mode, const std::string& path) {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = mode;
    ConfigPath = path;
  }
  std::pair<int16_t, std::string> ModeAndPath() {
    MutexLock lock(WorkspaceMutex);
    return {ConfigMode, ConfigPath};
  }
  // Area 1: a curve on port 5 and a logical one (port -1) with its own period.
  void PutCurves() {
    MutexLock lock(WorkspaceMutex);
    TAreaCurve& a = AreaCurves[1][1];
    a.Port = 5;
    a.Channel = 1;
    a.Period = 123;
    // 9 is a marker: the configurations used here have one or two connections, so a curve that
    // still shows 9 was not bound again.
    a.ConnIndex = 9;
    TAreaCurve& b = AreaCurves[1][2];
    b.Port = -1;
    b.Channel = 2;
    b.Period = 250;
    b.ConnIndex = 9;
    AreaCurveCount[1] = 2;
    // Zeroed so that a later value of 1 can only come from the load counting the areas again.
    AreasInUse = 0;
  }

  fs::path dir_, server_;
  std::optional<std::string> programDirBefore_;
  std::pair<std::string, std::string> foldersBefore_;
  std::string folder_;
  MemoryTree signals_;
  std::vector<MessageBoxRequest> boxes_;
  static inline int clears_ = 0;
  static inline int sizings_ = 0;
};

// Both files are present with different ports, 9 in online.cfg and 5 in Config.csv, so the port
// shows which one was read. Mode 2 goes with online.cfg, mode 1 with the text file.
TEST_F(LoadConfigurationTest, OnlineCfgWinsOverConfigCsv) {
  Write("online.cfg", config_test::OnlineCfgBytes(Connection(9, "Online", {Channel("a"), Channel("b")}, 20)));
  Write("Config.csv", kCsv);
  {
    ConnectionConfig c;
    c.FramesPerMap = 1;  // must be recomputed for the new list
    PublishConnectionConfig(std::move(c));
  }
  LoadConfiguration(0, folder_);
  EXPECT_EQ(ModeAndPath(), std::make_pair(int16_t{2}, folder_ + "online.cfg"));
  const ConnectionConfigPtr cfg = CurrentConnectionConfig();
  ASSERT_EQ(cfg->ConnectionCount, 1);
  EXPECT_EQ(cfg->Connections[1].Port, 9);
  EXPECT_GT(cfg->FramesPerMap, 1);
  // One load that takes a file sizes the arrays once; the test without any file expects 0.
  EXPECT_EQ(sizings_, 1);
  EXPECT_EQ(signals_.RootAt(0)->Caption(), folder_ + "online.cfg");
  EXPECT_EQ(signals_.RootAt(0)->Child(0)->Caption(), "9:Online");
}

TEST_F(LoadConfigurationTest, ConfigCsvFoundRegardlessOfCase) {
  Write("config.CSV", kCsv);
  LoadConfiguration(0, folder_);
  // The recorded path keeps the spelling found on disk, not the usual Config.csv.
  EXPECT_EQ(ModeAndPath(), std::make_pair(int16_t{1}, folder_ + "config.CSV"));
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Port, 5);
}

TEST_F(LoadConfigurationTest, RefusedOnlineCfgFallsBackToConfigCsv) {
  // The file exists but its content is refused, so the choice depends on a successful read and not
  // on the name being there.
  Write("online.cfg", std::string(40, '\0'));
  Write("Config.csv", kCsv);
  LoadConfiguration(0, folder_);
  EXPECT_EQ(ModeAndPath(), std::make_pair(int16_t{1}, folder_ + "Config.csv"));
}

TEST_F(LoadConfigurationTest, NeitherFileKeepsModeAndPathYetRebuildsEverything) {
  SetModeAndPath(2, "/old/online.cfg");
  tree_test::Publish({Connection(5, "Mill", {Channel("speed")}, 10), Connection(6, "Six", {Channel("x")}, 40)});
  PutCurves();
  {
    MutexLock lock(WorkspaceMutex);
    // Moved from port 5 to port 6, the second connection with period 40. Index 2 and period 40
    // below then prove a lookup by port, since neither value was there before.
    AreaCurves[1][1].Port = 6;
  }
  LoadConfiguration(0, folder_);
  EXPECT_EQ(ModeAndPath(), std::make_pair(int16_t{2}, std::string("/old/online.cfg")));
  EXPECT_EQ(sizings_, 0);
  EXPECT_EQ(signals_.RootAt(0)->Caption(), "/old/online.cfg");
  EXPECT_EQ(signals_.RootAt(0)->ChildCount(), 2);
  MutexLock lock(WorkspaceMutex);
  // The groups path follows ConfigPath even though no file was read in this load.
  EXPECT_EQ(GroupsConfigPath, "/old/online.cfg");
  EXPECT_EQ(AreasInUse, 1);
  EXPECT_EQ(AreaCurves[1][1].ConnIndex, 2);
  EXPECT_EQ(AreaCurves[1][1].Period, 40);
}

TEST_F(LoadConfigurationTest, CurvesRebindToTheirConnectionsAndLogicalOnesKeepTheirPeriod) {
  Write("Config.csv", kCsv);
  PutCurves();
  LoadConfiguration(0, folder_);
  MutexLock lock(WorkspaceMutex);
  // The curve on port 5 finds connection 1 and takes its 10 ms. The curve on port -1 finds no
  // connection in this file, so its index goes from 9 to 0 while its own 250 stays.
  EXPECT_EQ(AreaCurves[1][1].ConnIndex, 1);
  EXPECT_EQ(AreaCurves[1][1].Period, 10);
  EXPECT_EQ(AreaCurves[1][2].ConnIndex, 0);
  EXPECT_EQ(AreaCurves[1][2].Period, 250);
}

// With a recording open, a curve that shows its samples keeps the binding
// of its file (connection index and period); one without samples follows
// the new configuration.
TEST_F(LoadConfigurationTest, CurvesShowingARecordingKeepTheBindingOfTheirFile) {
  Write("Config.csv", kCsv);
  PutCurves();
  int32_t openedBefore = 0;
  {
    MutexLock lock(WorkspaceMutex);
    openedBefore = OpenedDataFileCount;
    // A count above zero stands for an open recording; without it both curves would follow the new
    // configuration.
    OpenedDataFileCount = 1;
    TAreaCurve& shown = AreaCurves[1][1];
    shown.SignalIndex = 7;
    DisplaySignals[7].Count = 300;
    TAreaCurve& empty = AreaCurves[1][3];
    // A full copy, port 5 and index 9 included. The two curves then differ in their signal alone,
    // 300 samples against none, and that decides which one is bound again.
    empty = shown;
    empty.SignalIndex = 8;
    DisplaySignals[8].Count = 0;
    AreaCurveCount[1] = 3;
  }
  LoadConfiguration(0, folder_);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(AreaCurves[1][1].ConnIndex, 9);
  EXPECT_EQ(AreaCurves[1][1].Period, 123);
  EXPECT_EQ(AreaCurves[1][3].ConnIndex, 1);
  EXPECT_EQ(AreaCurves[1][3].Period, 10);
  // Put back by hand, still under the lock, so that later tests do not start with an open
  // recording.
  OpenedDataFileCount = openedBefore;
  DisplaySignals[7].Count = 0;
  AreaCurves[1][1].SignalIndex = 0;
  AreaCurves[1][3] = TAreaCurve{};
}

TEST_F(LoadConfigurationTest, OpenConfigFileAsksAndLoadsTheChosenText) {
  std::vector<FileDialogRequest> asked;
  std::string answer = (server_ / "mine.csv").string();
  // The lambda holds answer by reference: assigning a new path to it further down changes what the
  // next dialog returns.
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return FileDialogAnswer{{answer}, 1};
  });
  DirSignalTree = "/start/here";
  Write("mine.csv", kCsv);
  // Values that differ from the expected result, so the check of mode 1 and the chosen path cannot
  // pass by leftover state.
  SetModeAndPath(3, "");
  PutCurves();
  OpenConfigFile(0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Open config file");
  EXPECT_EQ(asked[0].filter, "(*.csv)|*.csv");
  EXPECT_EQ(asked[0].fileName, "Untitled.csv");
  EXPECT_EQ(asked[0].folder, "/start/here");
  EXPECT_FALSE(asked[0].save);
  // The start folder moves to the folder of the chosen file, ready for the next dialog.
  EXPECT_EQ(DirSignalTree, server_.string());
  EXPECT_EQ(ModeAndPath(), std::make_pair(int16_t{1}, answer));
  EXPECT_EQ(signals_.RootAt(0)->Caption(), answer);
  EXPECT_EQ(clears_, 1);
  EXPECT_TRUE(boxes_.empty());
  {
    // The curves of the areas are not re-bound by the menu command.
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(AreaCurves[1][1].ConnIndex, 9);
    EXPECT_EQ(GroupsConfigPath, answer);
  }

  // A text the reader refuses: the box, and the pending error emptied.
  Write("bad.csv", "no sections at all");
  answer = (server_ / "bad.csv").string();
  OpenConfigFile(0);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "The imported excel configure is error! ");
  EXPECT_EQ(boxes_[0].caption, "System information");
  EXPECT_EQ(boxes_[0].icon, MessageIcon::Information);
  EXPECT_TRUE(ConfigError.empty());
  // The refused text leaves the path of the last good load in place.
  EXPECT_EQ(ModeAndPath().second, (server_ / "mine.csv").string());

  // A file that vanished, or a cancelled dialog: nothing.
  answer = (server_ / "gone.csv").string();
  // gone.csv was never written, so the dialog returns a path that cannot be opened. No second box
  // appears for it.
  OpenConfigFile(0);
  answer.clear();
  // The default answer stands for a cancelled dialog. It also replaces the lambda that refers to
  // locals of this test.
  SetFileDialogService([](const FileDialogRequest&) { return FileDialogAnswer{}; });
  OpenConfigFile(0);
  EXPECT_EQ(boxes_.size(), 1u);
  // Still the one call from loading mine.csv: the refused, missing and cancelled attempts did not
  // clear the curve list.
  EXPECT_EQ(clears_, 1);
}

}  // namespace
}  // namespace zym
