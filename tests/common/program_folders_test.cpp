// Where a program finds its own folder and its installed files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/program.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

class ProgramFoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = testing_support::MakeTempDir("zym-folders-");
    // An installed prefix, and a build folder that only looks like one.
    fs::create_directories(root_ / "usr/bin");
    fs::create_directories(root_ / "usr/share/zym");
    fs::create_directories(root_ / "build/bin");
  }
  void TearDown() override {
    ProgramDir = savedProgram_;
    ShippedDir = savedShipped_;
    fs::remove_all(root_);
  }
  std::string At(const std::string& rel) const { return (root_ / rel).string(); }
  static void Touch(const std::string& path) { std::ofstream(path) << "x"; }

  fs::path root_;
  std::string savedProgram_ = ProgramDir;
  std::string savedShipped_ = ShippedDir;
};

TEST_F(ProgramFoldersTest, InstalledProgramWritesInTheUsersFolderAndReadsTheShippedOne) {
  struct Case {
    const char* executable;  // relative to the scratch root
    const char* override;    // ZYM_PROGRAM_DIR, relative; nullptr: unset
    const char* state;       // the unit's state folder, relative; "" for none
    std::vector<std::string> dataHomes;  // relative
    std::vector<std::string> candidates;  // expected, relative; the first is the program folder
    const char* shipped;     // expected, relative; "" for none
  };
  const Case cases[] = {
      {"usr/bin/ZymClient", nullptr, "", {"home"}, {"home/zym"}, "usr/share/zym"},
      {"usr/bin/gatherd", nullptr, "", {"home"}, {"home/zym"}, "usr/share/zym"},
      {"usr/bin/ZymClient", "mine", "", {"home"}, {"mine"}, "usr/share/zym"},
      {"usr/bin/ZymClient", "", "", {"home"}, {"home/zym"}, "usr/share/zym"},
      // Without a data folder there is nothing to write to: never the
      // shipped folder, which is not the user's.
      {"usr/bin/ZymClient", nullptr, "", {}, {}, "usr/share/zym"},
      // The data folders in order, the same one once.
      {"usr/bin/gatherd", nullptr, "", {"data", "", "home/", "data"}, {"data/zym", "home/zym"}, "usr/share/zym"},
      // A service's state folder comes first.
      {"usr/bin/gatherd", nullptr, "var/lib/zym", {"home"}, {"var/lib/zym", "home/zym"}, "usr/share/zym"},
      {"usr/bin/gatherd", "mine", "var/lib/zym", {"home"}, {"mine"}, "usr/share/zym"},
      // No share/zym beside it: the program runs from its own folder.
      {"build/bin/ZymClient", nullptr, "", {"home"}, {"build/bin"}, ""},
      {"build/client/shell/app/ZymClient", nullptr, "var/lib/zym", {"home"}, {"build/client/shell/app"}, ""},
      {"build/client/shell/app/ZymClient", "mine/", "", {"home"}, {"mine"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " override=" + (c.override ? c.override : "(unset)") +
                 " state=" + c.state);
    const std::string override = c.override && *c.override ? At(c.override) : std::string();
    FolderSources sources;
    sources.programDirOverride = c.override ? override.c_str() : nullptr;
    sources.serviceState = *c.state ? At(c.state) : std::string();
    for (const std::string& home : c.dataHomes) sources.dataHomes.push_back(home.empty() ? home : At(home));
    const ProgramFolders f = LocateProgramFolders(At(c.executable), sources);
    std::vector<std::string> expected;
    for (const std::string& rel : c.candidates) expected.push_back(At(rel));
    EXPECT_EQ(f.candidates, expected);
    EXPECT_EQ(f.program, expected.empty() ? std::string() : expected.front());
    EXPECT_EQ(f.shipped, *c.shipped ? At(c.shipped) : std::string());
  }
}

// The first folder that can be made and written wins; a user folder made
// here is the user's alone.
TEST_F(ProgramFoldersTest, FirstWritableFolderSkipsWhatCannotBeMade) {
  Touch(At("plain"));
  std::string why;
  EXPECT_EQ(FirstWritableFolder({At("plain/zym"), At("home/zym")}, &why), At("home/zym"));
  EXPECT_EQ(fs::status(root_ / "home/zym").permissions() & fs::perms::all, fs::perms::owner_all);
  // An existing folder keeps its mode.
  fs::permissions(root_ / "usr/share/zym", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(FirstWritableFolder({At("usr/share/zym")}, &why), At("usr/share/zym"));
  EXPECT_EQ(fs::status(root_ / "usr/share/zym").permissions() & fs::perms::all,
            fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  EXPECT_EQ(FirstWritableFolder({At("plain/zym")}, &why), "");
  EXPECT_NE(why.find(At("plain/zym") + " cannot be created"), std::string::npos) << why;
  EXPECT_EQ(FirstWritableFolder({}, &why), "");
}

TEST_F(ProgramFoldersTest, ProgramFileIsTheUsersCopyElseTheShippedOne) {
  fs::create_directories(root_ / "home/zym");
  ProgramDir = At("home/zym");
  ShippedDir = At("usr/share/zym");
  Touch(At("usr/share/zym/Daily.docx"));
  Touch(At("usr/share/zym/Shift.docx"));
  Touch(At("home/zym/shift.docx"));  // the user's own, found regardless of letter case
  EXPECT_EQ(FindProgramFile("daily.DOCX"), At("usr/share/zym/Daily.docx"));
  EXPECT_EQ(FindProgramFile("Shift.docx"), At("home/zym/shift.docx"));
  EXPECT_EQ(FindProgramFile("missing.docx"), At("home/zym/missing.docx"));
  // Run from the build: only the program's folder counts.
  ShippedDir.clear();
  EXPECT_EQ(FindProgramFile("Daily.docx"), At("home/zym/Daily.docx"));
}

}  // namespace
}  // namespace zym
