// The main window's rules without a window: the command line, the server
// folders and the service probe, the start settings, the template menus, the
// time-base fit and the closing wait.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "client/config/client_settings.h"
#include "client/datafiles/data_file_writer.h"
#include "client/shell/shell_state.h"
#include "common/client/language_texts.h"
#include "common/gatherd_names.h"
#include "platform/named_mutex.h"
#include "tests/datafiles/data_file_fixtures.h"

namespace zym {
namespace {

using testing::MessageRecorder;
using testing::TempDir;

// The temporary stream closes at the semicolon, so the text is on disk on return. An existing file
// is replaced. The parent folder must exist, because a failed open goes unreported.
void Touch(const std::string& path, const std::string& text = "x") { std::ofstream(path) << text; }

class ShellState : public ::testing::Test {
 protected:
  // The program folder, the template items, the command-line results and the environment are
  // process-wide, so each test starts from known values and from a program folder of its own.
  void SetUp() override {
    InitLanguageTexts();
    LangIndex = 0;
    ResetCommandLine();
    TemplateItems.clear();
    savedDir_ = ProgramDir;
    ProgramDir = dir_.path();
    ::setenv("ZYM_RUNTIME_DIR", (dir_.path() + "/run").c_str(), 1);
    std::filesystem::create_directories(dir_.path() + "/run");
    // Replaces the mode instead of adding to it: the folder ends up as 0700 whatever the umask
    // gave.
    std::filesystem::permissions(dir_.path() + "/run", std::filesystem::perms::owner_all);
    ::unsetenv("ZYM_DRIVE_W");
    ::unsetenv("ZYM_DRIVE_D");
    ::setenv("ZYM_DRIVE_C", (dir_.path() + "/c").c_str(), 1);
  }
  void TearDown() override {
    ProgramDir = savedDir_;
    ResetCommandLine();
    TemplateItems.clear();
    ::unsetenv("ZYM_DRIVE_W");
    ::unsetenv("ZYM_DRIVE_C");
  }
  TempDir dir_;
  std::string savedDir_;
};

// ---- Command line ----

TEST_F(ShellState, CommandLineKinds) {
  // A recording under names the extension rules do not know, and texts that
  // are no recording whatever they are called.
  const std::string recording = dir_.path() + "/run 7.bin";
  {
    // The inner block destroys the writer before the finished file is copied under a second name.
    DataFile86Writer w;
    ASSERT_TRUE(w.Open(recording));
    ASSERT_TRUE(w.WriteHeader(45000.5, 0, 20.0));
    ASSERT_TRUE(w.Commit()) << w.ErrorText();
  }
  const std::string noSuffix = dir_.path() + "/recording";
  std::filesystem::copy_file(recording, noSuffix);
  const std::string notes = dir_.path() + "/notes.txt";
  Touch(notes, "Zym2 rollout on stand 4.\r\n");
  // One argument and the full set of globals it must leave behind. A row names an empty string
  // where a global has to stay empty, so a value left over from another kind shows up as a
  // failure.
  struct Case {
    std::string arg;
    uint8_t kind;
    bool dataFile;
    const char* templateDir;
    const char* layout;
    bool refused;
  };
  const Case cases[] = {
      {"/d/RUN.DAT", kCmdLineData, true, "", "", false},
      {"/d/run.datx", kCmdLineData, true, "", "", false},
      {recording, kCmdLineData, true, "", "", false},
      {noSuffix, kCmdLineData, true, "", "", false},
      {"/a//b/t.zym", kCmdLineTemplate, false, "/a/b/", "", false},
      {"m.dmc", kCmdLineMeters, false, "", "m.dmc", false},
      {"/s/Line 2.DMW", kCmdLineMeters, false, "", "/s/Line 2.DMW", false},
      {notes, kCmdLineNone, false, "", "", true},
      {dir_.path() + "/missing.bin", kCmdLineNone, false, "", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arg);
    ResetCommandLine();
    // A new recorder for each row, so a box raised by an earlier argument cannot be counted here.
    MessageRecorder boxes;
    ClassifyCommandLine(c.arg);
    EXPECT_EQ(CmdLineKind, c.kind);
    EXPECT_EQ(StartedWithDataFile, c.dataFile);
    EXPECT_EQ(CmdLineDataFile, c.dataFile ? c.arg : "");
    // The folder is tidied on the way: "/a//b/t.zym" must give "/a/b/", with the double slash
    // folded and the file name cut off.
    EXPECT_EQ(CmdLineTemplateDir, c.templateDir);
    EXPECT_EQ(CmdLineLayout, c.layout);
    // Stops the test on a wrong count, because boxes[0] is read below.
    ASSERT_EQ(boxes.boxes.size(), c.refused ? 1u : 0u);
    if (c.refused) {
      EXPECT_EQ(boxes.boxes[0].caption, "System information");
      EXPECT_EQ(boxes.boxes[0].text, "\"" + c.arg + "\" is not a Zym file! is not supported by ZymClient. ");
      EXPECT_EQ(boxes.boxes[0].icon, MessageIcon::Warning);
    }
  }
}

// ---- Server folders ----

TEST_F(ShellState, ServerPathsStopAtTheFirstGapAndSelectedWinsUnlisted) {
  // Row 1 gets its slash, row 3 then repeats it and is dropped, and row 4 stays because letter
  // case counts. Row 5 is empty and ends the list, so row 6 is not reached. The Selected value
  // loses its blanks, gains a slash and becomes the data folder although no row names it.
  Touch(dir_.path() + "/ZymServer.ini",
        "[Path]\n1=/srv/a\n2=/srv/b/\n3=/srv/a/\n4=/srv/A\n5=\n6=/srv/never\nSelected=  /srv/elsewhere  \n");
  const ServerPathChoice c = ChooseServerPaths(dir_.path(), [] { return std::optional<bool>(false); });
  EXPECT_EQ(c.paths, (std::vector<std::string>{dir_.path() + "/", "/srv/a/", "/srv/b/", "/srv/A/"}));
  EXPECT_EQ(c.dataDir, "/srv/elsewhere/");
  // The position of the chosen folder in `paths`, or -1 when it is not listed there. Without an
  // ini file the program folder is chosen, and the next test expects 0.
  EXPECT_EQ(c.checked, -1);
}

TEST_F(ShellState, ServerPathsWithoutIniKeepTheProgramFolder) {
  const ServerPathChoice c = ChooseServerPaths(dir_.path(), [] { return std::optional<bool>(false); });
  EXPECT_EQ(c.paths, (std::vector<std::string>{dir_.path() + "/"}));  // drive w is absent
  EXPECT_EQ(c.dataDir, dir_.path() + "/");
  EXPECT_EQ(c.checked, 0);
}

TEST_F(ShellState, DriveWOnlyWhenLocalReachableAndNoServiceHere) {
  const std::string w = dir_.path() + "/w";
  std::filesystem::create_directories(w);
  struct Case {
    const char* name;
    std::string programDir;
    std::string drive;
    // An empty optional stands for a service state that could not be found out. It has to act like
    // a running service and keep the program folder.
    std::optional<bool> running;
    bool expectW;
  };
  const Case cases[] = {
      {"local, no service", dir_.path(), w, false, true},
      {"service runs here", dir_.path(), w, true, false},
      {"service state unknown", dir_.path(), w, std::nullopt, false},
      {"network path", "//host/share/zym", w, false, false},
      {"missing mount", dir_.path(), dir_.path() + "/not-mounted", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::setenv("ZYM_DRIVE_W", c.drive.c_str(), 1);
    // The probe is passed in as a callable, so each row fixes its answer without a real service.
    const ServerPathChoice r = ChooseServerPaths(c.programDir, [&] { return c.running; });
    EXPECT_EQ(r.dataDir, c.expectW ? c.drive + "/" : WithTrailingSlash(c.programDir));
    ASSERT_EQ(r.paths.size(), 2u);
    // Drive W is listed in all five rows, even when it is not mounted. The conditions decide only
    // whether it becomes the data folder.
    EXPECT_EQ(r.paths[1], c.drive + "/");
  }
}

// An installed client takes the service's folder when its user may read it:
// a member of the service's group needs no server list of its own.
TEST_F(ShellState, InstalledClientTakesTheServiceFolder) {
  const std::string home = dir_.path() + "/home";
  const std::string service = dir_.path() + "/var-lib-zym";
  std::filesystem::create_directories(home);
  std::filesystem::create_directories(service);
  struct Case {
    const char* name;
    // Empty means that no service folder is offered. A path that does not exist must have the same
    // result.
    std::string serviceFolder;
    std::string ini;  // ZymServer.ini of the user, empty for none
    // The service folder comes right after the program folder and before the user's own rows. A
    // row that names it again adds nothing.
    std::vector<std::string> paths;
    std::string dataDir;
  };
  const Case cases[] = {
      {"installed", service, "", {home + "/", service + "/"}, service + "/"},
      {"run from the build", "", "", {home + "/"}, home + "/"},
      {"no service folder", dir_.path() + "/absent", "", {home + "/"}, home + "/"},
      {"listed again by the user", service, "[Path]\n1=" + service + "\n2=/srv/b\n", {home + "/", service + "/", "/srv/b/"},
       service + "/"},
      {"the user selected another", service, "[Path]\n1=/srv/b\nSelected=/srv/b\n",
       {home + "/", service + "/", "/srv/b/"}, "/srv/b/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Drops the list of the row before, since an empty `ini` means that no file exists. Removing a
    // missing file is no error.
    std::filesystem::remove(home + "/ZymServer.ini");
    if (!c.ini.empty()) Touch(home + "/ZymServer.ini", c.ini);
    // The probe reports a running service and SetUp has unset drive W, so a folder beyond the
    // user's list can come only from the third argument.
    const ServerPathChoice r = ChooseServerPaths(home, [] { return std::optional<bool>(true); }, c.serviceFolder);
    EXPECT_EQ(r.paths, c.paths);
    EXPECT_EQ(r.dataDir, c.dataDir);
  }
  EXPECT_EQ(InstalledServiceFolder(), "") << "a client of the build has no shipped folder";
}

TEST_F(ShellState, ServiceProbeSeesAHolderInAnotherProcessAndNeverTakesTheMutex) {
  EXPECT_EQ(ServiceRunning(), std::optional<bool>(false));
  // `ready` carries one byte from the child saying whether it got the mutex. `release` keeps the
  // child blocked, and so the mutex held, until the parent has probed.
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on both paths, so the test framework and the fixture's cleanup
  // do not run a second time in the copied process.
  if (child == 0) {
    // Never destroyed, as _exit runs no destructors. The mutex becomes free through the end of the
    // process, which the probe after waitpid relies on.
    platform::NamedMutex held;
    // The byte is sent on failure too. The parent keeps its own copy of ready[1] open, so without
    // a byte its read would block instead of seeing the end of the pipe.
    const char ok = held.Create(kGatherdMutexName) == platform::NamedMutex::Result::Acquired ? 1 : 0;
    (void)!::write(ready[1], &ok, 1);
    if (!ok) ::_exit(1);
    char c;
    (void)!::read(release[0], &c, 1);
    ::_exit(0);
  }
  char ok = 0;
  const bool readOk = ::read(ready[0], &ok, 1) == 1;
  // Only stored here and checked after the release. An assertion that returned at this point would
  // leave the child waiting and unreaped.
  const std::optional<bool> whileHeld = ServiceRunning();
  (void)!::write(release[1], "x", 1);  // the child never outlives the test
  ASSERT_TRUE(readOk);
  ASSERT_EQ(ok, 1);
  EXPECT_EQ(whileHeld, std::optional<bool>(true));
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_EQ(ServiceRunning(), std::optional<bool>(false));
  // A service starting after any number of probes still gets its mutex.
  platform::NamedMutex service;
  EXPECT_EQ(service.Create(kGatherdMutexName), platform::NamedMutex::Result::Acquired);
  // The probe also sees a holder inside its own process.
  EXPECT_EQ(ServiceRunning(), std::optional<bool>(true));
  for (int fd : {ready[0], ready[1], release[0], release[1]}) ::close(fd);
}

TEST_F(ShellState, SelectedIsStoredOnlyBesideAnExistingServerList) {
  EXPECT_FALSE(StoreSelectedServer(dir_.path(), "/srv/x/"));
  EXPECT_FALSE(std::filesystem::exists(dir_.path() + "/ZymServer.ini"));
  Touch(dir_.path() + "/ZymServer.ini", "[Path]\n1=/srv/a\n");
  EXPECT_TRUE(StoreSelectedServer(dir_.path(), "/srv/x/"));
  // The list names only /srv/a, so /srv/x/ can come back only from the stored selection.
  const ServerPathChoice c = ChooseServerPaths(dir_.path(), [] { return std::optional<bool>(false); });
  EXPECT_EQ(c.dataDir, "/srv/x/");
}

// ---- Start settings ----

TEST_F(ShellState, StartSettingsClamps) {
  // With settings read, the grid height is capped at 600 and the tree width is kept within 80 to
  // 800: 700 and 50 become 600 and 80. With nothing read, the current values are ignored, and 135
  // and the passed 222 take their place.
  struct Case {
    bool read;
    int16_t grid, tree;
    int16_t wantGrid, wantTree;
  };
  const Case cases[] = {
      {true, 700, 50, 600, 80}, {true, 300, 900, 300, 800}, {true, 600, 80, 600, 80}, {false, 700, 900, 135, 222},
  };
  for (const Case& c : cases) {
    StatGridHeight = c.grid;
    SignalTreeWidth = c.tree;
    ApplyStartSettings(c.read, 222, kLangIdEnglishUs, false);
    EXPECT_EQ(StatGridHeight, c.wantGrid);
    EXPECT_EQ(SignalTreeWidth, c.wantTree);
  }
  ApplyStartSettings(false, 222, kLangIdChineseSimplified, false);
  EXPECT_EQ(LangIndex, 1);
  // LangIndex is global and TearDown does not restore it, so the Chinese setting is undone here.
  LangIndex = 0;
}

// ---- Template menus ----

TEST_F(ShellState, TemplateMenusListEachFileOnceCaseSensitivelyByExtensionOnly) {
  const std::string f = dir_.path() + "/";
  Touch(f + "A.ZYM");
  Touch(f + "a.zym");
  Touch(f + "x.zym.bak");
  std::filesystem::create_directories(f + "folder.zym");
  // Two of the four entries count. A.ZYM and a.zym both match because the extension ignores letter
  // case, yet they stay two files. x.zym.bak has another extension, and folder.zym is a directory.
  const std::vector<int> first = MenuFileAdd(0, f, ".zym");
  EXPECT_EQ(first.size(), 2u);
  // The program folder reached twice (as the folder and as ProgramDir).
  EXPECT_TRUE(MenuFileScan(0, f, "TForm1.FormShow", ".zym").empty());
  ASSERT_EQ(TemplateItems.size(), 2u);
  EXPECT_EQ(TemplateItems[0].path, f + "A.ZYM");
  EXPECT_EQ(TemplateItems[1].path, f + "a.zym");
  EXPECT_EQ(GetOneFile(f, ".BAK"), f + "x.zym.bak");
  // A blank folder name yields nothing instead of a search in the current directory.
  EXPECT_EQ(GetOneFile("  ", ".zym"), "");
  EXPECT_TRUE(MenuFileAdd(0, "", ".zym").empty());
  EXPECT_TRUE(MenuFileAdd(0, f + "missing/", ".zym").empty());
}

TEST_F(ShellState, OneCheckedItemAcrossMenus) {
  const std::string f = dir_.path() + "/";
  std::filesystem::create_directories(f + "Time");
  std::filesystem::create_directories(f + "Len");
  Touch(f + "a.zym");
  Touch(f + "Time/t.zym");
  Touch(f + "Len/l.zym");
  MenuFileAdd(0, f, ".zym");
  MenuFileAdd(1, f + "Time/", ".zym");
  MenuFileAdd(2, f + "Len/", ".zym");
  ASSERT_EQ(TemplateItems.size(), 3u);
  // The number runs across the menus: 1 is Time/t.zym, the second item added, although it is the
  // first in its own menu.
  CheckTemplateItemByTag(1);
  EXPECT_EQ(std::count_if(TemplateItems.begin(), TemplateItems.end(), [](auto& t) { return t.checked; }), 1);
  EXPECT_TRUE(TemplateItems[1].checked);
  CheckTemplateItemsByPath(f + "LEN/L.ZYM");  // letter case ignored
  EXPECT_FALSE(TemplateItems[1].checked);
  EXPECT_TRUE(TemplateItems[2].checked);
}

// ---- Template switch, closing, caption ----

TEST(ShellRules, TimeBaseFitsTheSpanNeverRisesNeverBelowATenth) {
  constexpr double kSec = 1.0 / 86400.0;
  // The fit is the span in milliseconds per pixel of width. 10 s over 1000 pixels gives 10, so a
  // time base of 20 drops to 10 while 5 stays. 0.01 s would give 0.01 and is raised to 0.1, as is
  // 0.05 over an empty span.
  struct Case {
    double span;  // days
    int width;
    double timeBase, want;
  };
  const Case cases[] = {
      {10 * kSec, 1000, 20, 10}, {10 * kSec, 1000, 5, 5}, {0.01 * kSec, 1000, 20, 0.1}, {0, 1000, 0.05, 0.1},
  };
  // Days near 45000 hold about 1e-6 ms of rounding.
  for (const Case& c : cases) EXPECT_NEAR(FitTimeBase(45000, 45000 + c.span, c.width, c.timeBase), c.want, 1e-4);
}

TEST(ShellRules, StuckFlagEndsTheWait) {
  std::atomic<int> polls{0};
  // The callback reports busy on each call, so only the limit of 30 can end the wait, and false
  // tells that it ran out.
  EXPECT_FALSE(WaitWhileBusy([&] { return ++polls > 0; }, 30));
  // Few polls prove that the wait pauses between them instead of spinning.
  EXPECT_LE(polls.load(), 5);
  EXPECT_TRUE(WaitWhileBusy([] { return false; }));
}

TEST(ShellRules, CaptionEndsWithTheFirstFileDate) {
  EXPECT_EQ(LoadedCaption("Untitled.zym - ", "ZymClient", testing::Day(2024, 3, 5, 8)),
            "Untitled.zym - ZymClient[2024-03-05]");
  // One minute before midnight still shows the same day, so the date is cut and not rounded.
  EXPECT_EQ(LoadedCaption("", "Z", testing::Day(1999, 12, 31, 23, 59)), "Z[1999-12-31]");
}

}  // namespace
}  // namespace zym
