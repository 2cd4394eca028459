/*
 * Tests note lookup on a real directory tree: the fixture builds a program folder and a drive
 * folder, points the drive variables at them, and fills them with small files. The tests take the
 * list from ExpertNotesFolders and hand it to ScanNotes, which appends to one shared topic list,
 * or to FindNoteFile, which searches the same list for one file. Folder order matters, because
 * what the program folder offers hides a note of the same name on the drive. Environment variables
 * belong to the whole process, so the old values are put back after each test.
 */
#include "client/reports/expert_notes.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

class ExpertNotes : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-notes-");
    program_ = dir_ / "program";
    drive_ = dir_ / "d";
    fs::create_directories(program_);
    fs::create_directories(drive_);
    const char* c = getenv("ZYM_DRIVE_C");
    if (c) savedC_ = c;
    const char* d = getenv("ZYM_DRIVE_D");
    if (d) savedD_ = d;
    // Drive C is the program folder itself: the same directory is listed once.
    setenv("ZYM_DRIVE_C", program_.c_str(), 1);
    setenv("ZYM_DRIVE_D", drive_.c_str(), 1);
    unsetenv("ZYM_DRIVE_W");
  }
  void TearDown() override {
    if (savedC_.empty()) unsetenv("ZYM_DRIVE_C"); else setenv("ZYM_DRIVE_C", savedC_.c_str(), 1);
    if (savedD_.empty()) unsetenv("ZYM_DRIVE_D"); else setenv("ZYM_DRIVE_D", savedD_.c_str(), 1);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  // Makes the parent folders first, since an ofstream does not create them and would fail without
  // a word.
  static void Touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }
  // One list is passed through every folder, so later folders see the notes already found and can
  // leave out duplicates.
  std::vector<NoteTopic> ScanAll() {
    std::vector<NoteTopic> topics;
    for (const std::string& f : ExpertNotesFolders(program_.string())) ScanNotes(f, topics);
    return topics;
  }
  fs::path dir_, program_, drive_;
  std::string savedC_, savedD_;
};

TEST_F(ExpertNotes, TopicsAndNotesAcrossFolders) {
  Touch(program_ / "Expertise" / "Mill" / "Rolling.txt");
  Touch(program_ / "Expertise" / "Mill" / "Rolling.jpg");
  Touch(program_ / "Expertise" / "Mill" / "a.b.txt");
  // Differs from the program folder's note only in letter case, so it must not be listed a second
  // time.
  Touch(drive_ / "Expertise" / "mill" / "ROLLING.txt", "drive");
  Touch(drive_ / "Expertise" / "mill" / "Gap.txt");
  Touch(drive_ / "Expertise" / ".hidden" / "x.txt");
  Touch(drive_ / "Expertise" / "plain.txt");
  // A link to a topic folder must not become a third topic.
  fs::create_directory_symlink(program_ / "Expertise" / "Mill", drive_ / "Expertise" / "Link");

  EXPECT_EQ(ExpertNotesFolders(program_.string()).size(), 2u);
  const auto topics = ScanAll();
  ASSERT_EQ(topics.size(), 2u);
  EXPECT_EQ(topics[0].name, "Mill");
  // The jpg beside Rolling.txt adds no second entry, and a.b.txt is listed as a, cut at its first
  // dot.
  EXPECT_EQ(topics[0].notes, (std::vector<std::string>{"Rolling", "a"}));
  EXPECT_EQ(topics[1].name, "mill");
  EXPECT_EQ(topics[1].notes, (std::vector<std::string>{"Gap"}));
  // Scanning again gives the same tree.
  EXPECT_EQ(ScanAll().size(), 2u);

  const auto folders = ExpertNotesFolders(program_.string());
  const std::string text = FindNoteFile(folders, "mill", "rolling", ".txt");
  ASSERT_FALSE(text.empty());
  // Three steps up from the file pass the topic and Expertise, which shows which root won: the
  // program folder, although the drive's mill folder matches the asked topic exactly.
  EXPECT_EQ(fs::path(text).parent_path().parent_path().parent_path(), program_);
  EXPECT_EQ(fs::path(FindNoteFile(folders, "mill", "Gap", ".txt")).parent_path().parent_path().parent_path(),
            drive_);
  EXPECT_EQ(FindNoteFile(folders, "mill", "Gap", ".jpg"), "");
  EXPECT_EQ(FindNoteFile(folders, "none", "Gap", ".txt"), "");
}

TEST_F(ExpertNotes, MissingFoldersAddNothing) {
  EXPECT_TRUE(ExpertNotesFolders(program_.string()).empty());
  std::vector<NoteTopic> topics;
  ScanNotes((dir_ / "nowhere").string(), topics);
  EXPECT_TRUE(topics.empty());
}

}  // namespace
}  // namespace zym
