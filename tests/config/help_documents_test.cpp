/*
 * Checks where help documents are looked for, in which order they are offered, and what happens
 * when nothing can show them. The fixture builds a program folder and three drive folders, and
 * replaces both the desktop's document opener and the help window with recorders whose answers a
 * test chooses through accept_, acceptWhere_ and windowShows_. A test places files, calls
 * OpenHelpDocument or OpenManual, and then reads the recorded paths and notices. The folders and
 * the language come from variables shared by the whole process, so tests that change ShippedDir or
 * LangIndex put them back themselves.
 */
#include "client/config/help_documents.h"

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "common/client/language_texts.h"
#include "config/config_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

class HelpDocumentsTest : public testing::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    for (char d : {'C', 'D', 'W'}) {
      const std::string var = std::string("ZYM_DRIVE_") + d;
      const char* old = getenv(var.c_str());
      // The optional keeps an unset variable apart from one set to an empty text, so that TearDown
      // can bring back either state.
      saved_.push_back({var, old ? std::optional<std::string>(old) : std::nullopt});
      const fs::path folder = dir_ / (std::string("drive_") + d);
      fs::create_directory(folder);
      setenv(var.c_str(), folder.c_str(), 1);
    }
    fs::create_directory(dir_ / "prog");
    // The program gets a folder of its own, apart from the drives, so a path shows which place it
    // came from.
    ProgramDir = (dir_ / "prog").string();
    SetDocumentOpener([this](const std::string& path, const ViewerFailed& failed) {
      attempts_.push_back(path);
      // The callback is kept so that a test can report a viewer's failure later, after the opener
      // has already accepted the file.
      failed_ = failed;
      // With acceptWhere_ left empty the search matches any path, so accept_ alone decides.
      return accept_ && path.find(acceptWhere_) != std::string::npos;
    });
    SetHelpWindowOpener([this](const std::string& path, const std::string& notice) {
      shown_.push_back({path, notice});
      return windowShows_;
    });
  }
  void TearDown() override {
    // Both recorders capture this fixture and must be removed before it is destroyed.
    SetDocumentOpener(nullptr);
    SetHelpWindowOpener(nullptr);
    for (const auto& [var, value] : saved_) {
      if (value) {
        setenv(var.c_str(), value->c_str(), 1);
      } else {
        unsetenv(var.c_str());
      }
    }
    ProgramDirTest::TearDown();
  }
  // The folders in the order of the lookup: the program's own first, then the drives C, D and W.
  std::vector<std::string> Folders() const {
    return {(dir_ / "prog").string(), (dir_ / "drive_C").string(), (dir_ / "drive_D").string(),
            (dir_ / "drive_W").string()};
  }

  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  std::vector<std::string> attempts_;
  ViewerFailed failed_;
  bool accept_ = false;
  std::string acceptWhere_;
  std::vector<std::pair<std::string, std::string>> shown_;  // the help window's path and notice
  bool windowShows_ = true;
};

TEST_F(HelpDocumentsTest, SixteenAttemptsInOrder) {
  std::vector<std::string> expected;
  // The extension is the outer loop, so a PDF on the last drive comes before a CHM in the program
  // folder. Four extensions times four folders make sixteen.
  for (const char* ext : {".pdf", ".chm", ".hlp", ".html"}) {
    for (const std::string& folder : Folders()) {
      expected.push_back(folder + "/zym_manual" + ext);
      // Only documents that exist are offered to the opener, so all sixteen have to be written.
      testing::WriteAll(expected.back(), "doc");
    }
  }
  EXPECT_EQ(HelpDocumentCandidates("  zym_manual "), expected);
  // accept_ is still false, so each document is refused and the search runs through to the end.
  // The spaces around the name must be dropped.
  OpenHelpDocument(0, " zym_manual ");
  EXPECT_EQ(attempts_, expected);
}

TEST_F(HelpDocumentsTest, AbsentDriveIsSkipped) {
  unsetenv("ZYM_DRIVE_D");
  unsetenv("ZYM_DRIVE_W");
  // W is set but empty and D is not set at all; both count as absent. The program folder and C
  // remain, which gives 2 x 4 = 8 candidates.
  setenv("ZYM_DRIVE_W", "", 1);
  const auto candidates = HelpDocumentCandidates("m");
  EXPECT_EQ(candidates.size(), 8u);
  for (const auto& c : candidates) EXPECT_EQ(c.find("drive_D"), std::string::npos) << c;
}

TEST_F(HelpDocumentsTest, ChmInTheProgramFolderOpensAfterThePdfAttempts) {
  testing::WriteAll(dir_ / "prog/zym_manual_English.chm", "doc");
  // Not a regular file: never handed to the desktop.
  fs::create_directory(dir_ / "drive_C/zym_manual_English.pdf");
  accept_ = true;
  acceptWhere_ = "prog";
  OpenHelpDocument(0, "zym_manual_English");
  // A single attempt shows that the missing PDFs and the folder named like one were passed over
  // without reaching the opener.
  ASSERT_EQ(attempts_.size(), 1u);
  EXPECT_EQ(attempts_[0], (dir_ / "prog/zym_manual_English.chm").string());
}

TEST_F(HelpDocumentsTest, RefusedDocumentTriesTheNextOne) {
  testing::WriteAll(dir_ / "prog/m.pdf", "doc");
  testing::WriteAll(dir_ / "drive_W/M.PDF", "doc");  // found regardless of letter case
  accept_ = true;
  // Refuses the PDF in the program folder, so the search must go on to drive W.
  acceptWhere_ = "drive_W";
  OpenHelpDocument(0, "m");
  ASSERT_EQ(attempts_.size(), 2u);
  // The path handed over has the letter case found on the disk, not that of the requested name.
  EXPECT_EQ(attempts_[1], (dir_ / "drive_W/M.PDF").string());
}

TEST_F(HelpDocumentsTest, InstalledManualOpensAfterTheUsersFolderBeforeTheDrives) {
  fs::create_directory(dir_ / "shipped");
  const std::string saved = ShippedDir;
  ShippedDir = (dir_ / "shipped").string();
  testing::WriteAll(dir_ / "shipped/zym_manual.pdf", "doc");
  testing::WriteAll(dir_ / "drive_C/zym_manual.pdf", "doc");
  const auto candidates = HelpDocumentCandidates("zym_manual");
  accept_ = true;
  OpenHelpDocument(0, "zym_manual");
  // Put back before the checks, because a failing ASSERT leaves the test at once.
  ShippedDir = saved;
  // Setting ShippedDir brings two further folders into the list, so it is 6 x 4 = 24 instead of
  // 16.
  ASSERT_EQ(candidates.size(), 24u);
  EXPECT_EQ(candidates[0], (dir_ / "prog/zym_manual.pdf").string());
  EXPECT_EQ(candidates[1], (dir_ / "shipped/zym_manual.pdf").string());
  ASSERT_EQ(attempts_.size(), 1u);
  // The copy on drive C is never offered, since the search stops at the first document accepted.
  EXPECT_EQ(attempts_[0], (dir_ / "shipped/zym_manual.pdf").string());
}

TEST_F(HelpDocumentsTest, NoDocumentNoAttempt) {
  OpenHelpDocument(0, "zym_manual");
  EXPECT_TRUE(attempts_.empty());
}

// Help > Manual: the installed HTML manual of the language, else the English
// one, to the desktop's viewer; the help window when no viewer takes it or the
// viewer fails, a message when that cannot show it either; a message that
// names where it belongs when there is none.
TEST_F(HelpDocumentsTest, ManualGoesToTheViewerElseTheHelpWindowElseAMessage) {
  fs::create_directories(dir_ / "usr/share/zym");
  fs::create_directories(dir_ / "usr/share/doc/zym");
  const std::string saved = ShippedDir;
  const int16_t savedLang = LangIndex;
  // Fills the language texts that the expected notices and messages are read from.
  InitLanguageTexts();
  ShippedDir = (dir_ / "usr/share/zym").string();
  // The documentation folder is derived from ShippedDir: usr/share/zym leads to usr/share/doc/zym.
  EXPECT_EQ(DocumentationDir(), (dir_ / "usr/share/doc/zym").string());
  std::vector<MessageBoxRequest> boxes;
  // The sink refers to the local list, so it is removed at the end of the test, before the list
  // goes away.
  SetMessageSink([&boxes](const MessageBoxRequest& r) { boxes.push_back(r); });
  const std::string english = (dir_ / "usr/share/doc/zym/zym_manual_English.html").string();
  const std::string chinese = (dir_ / "usr/share/doc/zym/zym_manual.html").string();
  // FailsLater accepts the manual at first and reports the failure through the callback
  // afterwards.
  enum class Viewer { Takes, Missing, FailsLater };
  enum class Then { Viewer, Window, CannotOpen, NotFound };
  struct Case {
    int16_t lang;
    bool englishThere, chineseThere;
    Viewer viewer;
    bool windowShows;
    std::string handed;  // the manual handed to the viewer or the window
    Then then;
  };
  // Language 1 prefers the manual without a suffix and falls back to the English one. Language 0
  // has no such fallback: with only the other manual there, the outcome is NotFound.
  const Case cases[] = {
      {0, true, false, Viewer::Takes, true, english, Then::Viewer},
      {1, true, true, Viewer::Takes, true, chinese, Then::Viewer},
      {1, true, false, Viewer::Takes, true, english, Then::Viewer},
      {0, true, false, Viewer::Missing, true, english, Then::Window},
      {1, true, true, Viewer::FailsLater, true, chinese, Then::Window},
      {0, true, false, Viewer::Missing, false, english, Then::CannotOpen},
      {0, false, true, Viewer::Takes, true, "", Then::NotFound},
      {1, false, false, Viewer::Takes, true, "", Then::NotFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.lang) + " " + std::to_string(c.englishThere) + std::to_string(c.chineseThere) +
                 " viewer " + std::to_string(static_cast<int>(c.viewer)));
    // Both files are removed first, so each row sees only the manuals it asks for.
    fs::remove(english);
    fs::remove(chinese);
    if (c.englishThere) testing::WriteAll(english, "<html></html>");
    if (c.chineseThere) testing::WriteAll(chinese, "<html></html>");
    LangIndex = c.lang;
    // True for FailsLater as well, because that viewer does take the file to begin with.
    accept_ = c.viewer != Viewer::Missing;
    windowShows_ = c.windowShows;
    attempts_.clear();
    shown_.clear();
    boxes.clear();
    failed_ = nullptr;
    OpenManual(0);
    if (c.viewer == Viewer::FailsLater) {
      // OpenManual must have passed on a callback, as calling an empty one would throw.
      ASSERT_TRUE(failed_);
      EXPECT_TRUE(shown_.empty());  // nothing until the viewer says so
      failed_(c.handed, "xdg-open ended with exit code 3");
    }
    switch (c.then) {
      case Then::Viewer:
        ASSERT_EQ(attempts_.size(), 1u);
        EXPECT_EQ(attempts_[0], c.handed);
        EXPECT_TRUE(shown_.empty());
        EXPECT_TRUE(boxes.empty());
        break;
      case Then::Window:
        ASSERT_EQ(shown_.size(), 1u);
        EXPECT_EQ(shown_[0].first, c.handed);
        // Without this check an empty label would equal an empty notice and the comparison would
        // prove nothing.
        EXPECT_FALSE(LangStrs[c.lang].Label[970].empty());
        EXPECT_EQ(shown_[0].second, LangStrs[c.lang].Label[970]);
        EXPECT_TRUE(boxes.empty());
        break;
      case Then::CannotOpen:
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(LangStrs[c.lang].Label[971].empty());
        // The message is the label, a carriage return and the path of the manual that could not be
        // shown.
        EXPECT_EQ(boxes[0].text, LangStrs[c.lang].Label[971] + "\r" + c.handed);
        EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
        break;
      case Then::NotFound:
        EXPECT_TRUE(attempts_.empty());
        EXPECT_TRUE(shown_.empty());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_FALSE(LangStrs[c.lang].Label[874].empty());
        // The message names the English manual whatever the language, as the last row shows with
        // language 1.
        EXPECT_EQ(boxes[0].text, LangStrs[c.lang].Label[874] + "\r" + english);
        EXPECT_EQ(boxes[0].icon, MessageIcon::Warning);
        break;
    }
  }
  SetMessageSink(nullptr);
  ShippedDir = saved;
  LangIndex = savedLang;
}

TEST_F(HelpDocumentsTest, NameFollowsTheLanguage) {
  const int16_t saved = LangIndex;
  // Only language 1 uses the name without a suffix; 0, 2 and 3 share the English one.
  const std::pair<int16_t, const char*> cases[] = {
      {0, "zym_manual_English"}, {1, "zym_manual"}, {2, "zym_manual_English"}, {3, "zym_manual_English"}};
  for (const auto& [lang, name] : cases) {
    LangIndex = lang;
    EXPECT_EQ(HelpDocumentName(), name) << lang;
  }
  LangIndex = saved;
}

}  // namespace
}  // namespace zym
