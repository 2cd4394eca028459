// Where a program finds its own folder and its installed files.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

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
    bool dataHome;           // the user has a data folder
    const char* program;     // expected, relative
    const char* shipped;     // expected, relative; "" for none
  };
  const Case cases[] = {
      {"usr/bin/ZymClient", nullptr, true, "home/zym", "usr/share/zym"},
      {"usr/bin/gatherd", nullptr, true, "home/zym", "usr/share/zym"},
      {"usr/bin/ZymClient", "mine", true, "mine", "usr/share/zym"},
      {"usr/bin/ZymClient", "", true, "home/zym", "usr/share/zym"},
      {"usr/bin/ZymClient", nullptr, false, "usr/share/zym", "usr/share/zym"},
      // No share/zym beside it: the program runs from its own folder.
      {"build/bin/ZymClient", nullptr, true, "build/bin", ""},
      {"build/client/shell/app/ZymClient", nullptr, true, "build/client/shell/app", ""},
      {"build/client/shell/app/ZymClient", "mine/", true, "mine", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.executable) + " override=" + (c.override ? c.override : "(unset)"));
    const std::string override = c.override && *c.override ? At(c.override) : std::string();
    const ProgramFolders f =
        LocateProgramFolders(At(c.executable), c.override ? override.c_str() : nullptr, c.dataHome ? At("home") : "");
    EXPECT_EQ(f.program, At(c.program));
    EXPECT_EQ(f.shipped, *c.shipped ? At(c.shipped) : std::string());
  }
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
