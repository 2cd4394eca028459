/*
 * Tests language.ini as a round trip: WriteLanguageIni puts the English texts of LangStrs[0] into
 * the current directory, and ReadLanguageIni or ReadLanguageIniText fills the custom language
 * LangStrs[3] from such a file. Reading is tried on full files, on files with rows or sections
 * left out, and on damaged ones, where a refusal must leave LangStrs[3] as it was. The fixture
 * gives each test its own directory and reset texts, because the current directory, the texts and
 * the simulated write failure are shared by the whole process.
 */
#include "common/client/language_ini.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/client/language_texts.h"
#include "common/client/private_profile.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// The piece after the last CR LF is kept as well, so a text that ends in CR LF gives an empty last
// line: "a" with CR LF becomes "a" and "".
std::vector<std::string> SplitCrLf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  for (std::size_t end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2) {
    lines.push_back(text.substr(pos, end - pos));
  }
  lines.push_back(text.substr(pos));
  return lines;
}

// Every table section with one key that no row has, so rows fall back to English.
std::string TableSectionsExcept(std::string_view skip, std::string_view body = "9999=_unused\r\n") {
  // Key 9999 lies past the largest table, Label with rows 0 to 1000, so the default body makes a
  // section count as present without setting a row. An empty skip leaves no table out. The single
  // texts get no section here.
  std::string out;
  for (const char* name : LangTableNames) {
    if (name != skip) out += std::string("[") + name + "]\r\n" + std::string(body);
  }
  return out;
}

// Each test runs in its own empty current directory with fresh texts.
class LanguageIni : public ::testing::Test {
 protected:
  void SetUp() override {
    oldCwd_ = fs::current_path();
    dir_ = zym::testing_support::MakeTempDir("zym_langini_");
    fs::current_path(dir_);
    // InitLanguageTexts does not touch LangStrs[3], so without this reset a custom text read by
    // one test would still be there in the next.
    for (auto& lang : LangStrs) lang = TLangStr{};
    InitLanguageTexts();
  }
  void TearDown() override {
    // Disarms the simulated failure even if a test stopped early, so that it can't hit a write in
    // a later test.
    platform::FailAtomicWriteAt(0);
    fs::current_path(oldCwd_);
    fs::remove_all(dir_);
  }
  fs::path oldCwd_, dir_;
};

TEST_F(LanguageIni, WrittenFileStartsAsUsersKnowIt) {
  WriteLanguageIni();
  ASSERT_EQ(LanguageIniPath(), (dir_ / "language.ini").string());
  const std::string text = ReadAll(dir_ / "language.ini");
  const auto lines = SplitCrLf(text);
  ASSERT_GT(lines.size(), 40u);
  EXPECT_EQ(lines[0], "[File]");
  EXPECT_EQ(lines[1], "0=_&File");
  EXPECT_EQ(lines[2], "1=_Shift down 5mil");
  EXPECT_EQ(lines[31], "30=_Create and open the third open uncompressed data file");
  EXPECT_EQ(lines[32], "");
  EXPECT_EQ(lines[33], "[Analysis]");
  EXPECT_EQ(lines[34], "0=_&Analysis");
  EXPECT_EQ(lines[35], "");
  EXPECT_EQ(lines[36], "[Play]");
  EXPECT_TRUE(text.ends_with("[SoftName]\r\n0=_ZymClient\r\n\r\n"));

  std::vector<std::string> sections;
  for (const auto& line : lines) {
    if (line.starts_with("[")) sections.push_back(line);
  }
  // The 14 tables come first, then the eight single texts that have a section; the other five are
  // not written.
  const std::vector<std::string> expected = {
      "[File]", "[Analysis]", "[Play]", "[View]", "[Record]", "[Control]", "[GraphMode]", "[Zoom]",
      "[Setup]", "[Help]", "[Popu]", "[ShowTip]", "[Label]", "[Message]", "[Corporation]", "[Confirm]",
      "[Cancel]", "[Close]", "[About]", "[Copyright]", "[Comment]", "[SoftName]"};
  EXPECT_EQ(sections, expected);
  // An empty row is still written, as a lone underscore, so reading it back gives an empty text
  // and not the English fallback.
  EXPECT_NE(text.find("\r\n30=_\r\n31=_ is not a Zym data file!\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n995=_\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n1000=_\r\n\r\n[Message]"), std::string::npos);
  EXPECT_NE(text.find("\r\n9=_ is not a digital meters config file!\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\n4=_Request ZymServer<CR>End the current data file\r\n"), std::string::npos);
  // Trailing blanks survive the reader's trimming inside quotes.
  EXPECT_NE(text.find("\r\n77=\"_Standard time view all area \"\r\n"), std::string::npos);
  for (std::size_t i = text.find('\n'); i != std::string::npos; i = text.find('\n', i + 1)) {
    ASSERT_EQ(text[i - 1], '\r') << "bare line feed at " << i;
  }
}

TEST_F(LanguageIni, EnglishWrittenAndReadBackIsIdentical) {
  WriteLanguageIni();
  ASSERT_TRUE(ReadLanguageIni(LanguageIniPath()));
  for (int t = 0; t < kLangTableCount; ++t) {
    const auto en = LangTable(LangStrs[0], t);
    const auto custom = LangTable(LangStrs[3], t);
    for (std::size_t r = 0; r < en.size(); ++r) EXPECT_EQ(custom[r], en[r]) << LangTableNames[t] << " " << r;
  }
  for (int s : {0, 1, 6, 7, 9, 10, 11, 12}) {
    EXPECT_EQ(*LangSingle(LangStrs[3], s), *LangSingle(LangStrs[0], s)) << LangSingleNames[s];
  }
  for (int s : {2, 3, 4, 5, 8}) EXPECT_EQ(*LangSingle(LangStrs[3], s), "") << LangSingleNames[s];
}

// The writer's "_" is the writer's own: the reader removes one, and only one.
TEST_F(LanguageIni, ReaderRemovesTheLeadingUnderscore) {
  ASSERT_TRUE(ReadLanguageIniText(TableSectionsExcept("File") +
                                  "[File]\r\n0=_&Datei\r\n1=Plain\r\n2=__twice\r\n3=_\r\n"
                                  "[About]\r\n0=_Info\r\n"));
  EXPECT_EQ(LangStrs[3].File[0], "&Datei");
  EXPECT_EQ(LangStrs[3].File[1], "Plain");
  EXPECT_EQ(LangStrs[3].File[2], "_twice");
  // Shows the difference between an empty value and a missing key: the first gives an empty text,
  // the second the English one.
  EXPECT_EQ(LangStrs[3].File[3], "");
  EXPECT_EQ(LangStrs[3].About, "Info");
}

// Line feeds are coded, so the one row with CR LF pairs stays on its line.
TEST_F(LanguageIni, LineFeedsAreCodedAndDecoded) {
  const std::string text = LanguageIniText();
  const auto at = text.find("\r\n265=\"_Calibration method");
  ASSERT_NE(at, std::string::npos);
  // Searches from at + 2 because the match itself begins with a CR LF, which would be found again
  // as the end of the line.
  const auto lineEnd = text.find("\r\n", at + 2);
  EXPECT_NE(text.substr(at, lineEnd - at).find("<CR><LF>1 Set k and b"), std::string::npos);
  EXPECT_EQ(text.compare(lineEnd, 7, "\r\n266=_"), 0);

  ASSERT_TRUE(ReadLanguageIniText(TableSectionsExcept("Label") +
                                  "[Label]\r\n0=_one<CR><LF>two\r\n1=_one<CR>two\r\n2=_<LF>\r\n"
                                  "[About]\r\n0=_a<CR>b<LF>c\r\n"));
  EXPECT_EQ(LangStrs[3].Label[0], "one\r\ntwo");
  EXPECT_EQ(LangStrs[3].Label[1], "one\rtwo");  // files without <LF> read as before
  EXPECT_EQ(LangStrs[3].Label[2], "\n");
  EXPECT_EQ(LangStrs[3].About, "a<CR>b<LF>c");  // singles are taken unchanged
}

TEST_F(LanguageIni, MissingRowsAndSinglesTakeTheEnglishText) {
  ASSERT_TRUE(ReadLanguageIniText(TableSectionsExcept("File") + "[File]\r\n0=_Fichier\r\n"));
  EXPECT_EQ(LangStrs[3].File[0], "Fichier");
  for (std::size_t r = 1; r < LangStrs[0].File.size(); ++r) EXPECT_EQ(LangStrs[3].File[r], LangStrs[0].File[r]);
  EXPECT_EQ(LangStrs[3].Label[265], LangStrs[0].Label[265]);
  EXPECT_EQ(LangStrs[3].Label[995], "");
  EXPECT_EQ(LangStrs[3].Message[9], " is not a digital meters config file!");
  EXPECT_EQ(LangStrs[3].Popu[77], "Standard time view all area ");
  EXPECT_EQ(LangStrs[3].Corporation, "ZymClient developers");
  EXPECT_EQ(LangStrs[3].SoftName, "ZymClient");
  // Exit has no section in the file format, so no English text is filled in for it, unlike
  // SoftName above.
  EXPECT_EQ(LangStrs[3].Exit, "");
}

TEST_F(LanguageIni, FilesLackingATableSectionAreRefused) {
  // A refused file must leave the custom language as it was, which this marker shows.
  LangStrs[3].File[0] = "before";
  // A section counts only with at least one key: a bare header, a comment line or a line without
  // '=' is not enough. The last text starts with a NUL byte, so its length is passed; without it
  // the string would end at once.
  const std::string cases[] = {
      TableSectionsExcept("Label") + "[Label]\r\n",             // present but without a key
      TableSectionsExcept("Label") + "[Label]\r\n; 0=_x\r\nno key here\r\n",
      TableSectionsExcept("Message"),                            // missing
      "",
      std::string("\0\xff[File\r\n=\r\n[", 12),
  };
  for (const auto& text : cases) {
    EXPECT_FALSE(ReadLanguageIniText(text)) << text;
    EXPECT_EQ(LangStrs[3].File[0], "before");
  }
  EXPECT_FALSE(ReadLanguageIni((dir_ / "absent.ini").string()));
  EXPECT_FALSE(ReadLanguageIni(dir_.string()));
  EXPECT_EQ(LangStrs[3].File[0], "before");
  EXPECT_TRUE(ReadLanguageIniText(TableSectionsExcept("")));  // singles need no section
}

TEST_F(LanguageIni, ValuesAreReadWithPrivateProfileRules) {
  ASSERT_TRUE(ReadLanguageIniText(
      TableSectionsExcept("Help") +
      "[ hElP ]\n"                        // names without regard to case, blanks around them dropped
      "  0  =  _trimmed  \t\n"            // blanks around the value dropped
      "1=\"_ quoted \"\n"                 // one pair of quotes removed
      "2='_single'\n"
      "3=\"_unbalanced\n"
      "4=_first\n4=_second\n"             // the first occurrence wins
      "5=_a=b\n"                          // the value runs from the first '='
      "6=_" + std::string(3000, 'x') + "\n"
      "[help]\n7=_continued\n"));
  const auto& help = LangStrs[3].Help;
  EXPECT_EQ(help[0], "trimmed");
  // The quotes go first and the underscore after them, so the blanks inside the quotes survive.
  EXPECT_EQ(help[1], " quoted ");
  EXPECT_EQ(help[2], "single");
  // With no closing quote nothing is stripped, and the underscore is then not the first character,
  // so it stays too.
  EXPECT_EQ(help[3], "\"_unbalanced");
  EXPECT_EQ(help[4], "first");
  EXPECT_EQ(help[5], "a=b");
  // The limit applies before the underscore is removed: of 3001 characters 2047 are kept, which
  // leaves 2046 times x.
  EXPECT_EQ(help[6], std::string(PrivateProfile::kMaxValue - 1, 'x'));  // 2047 with the "_"
  EXPECT_EQ(help[7], "continued");
}

// Texts are data: a text full of format directives passes through unchanged.
TEST_F(LanguageIni, FormatDirectivesInTextsAreKeptVerbatim) {
  LangStrs[0].Label[5] = "%s%n%d %% %x";
  LangStrs[0].Comment = "100% %s";
  WriteLanguageIni();
  EXPECT_NE(ReadAll(dir_ / "language.ini").find("\r\n5=_%s%n%d %% %x\r\n"), std::string::npos);
  ASSERT_TRUE(ReadLanguageIni(LanguageIniPath()));
  EXPECT_EQ(LangStrs[3].Label[5], "%s%n%d %% %x");
  EXPECT_EQ(LangStrs[3].Comment, "100% %s");
}

TEST_F(LanguageIni, OnePlaceInTheCurrentDirectoryForWritingReadingAndDeleting) {
  EXPECT_FALSE(DeleteLanguageIni());
  std::ofstream(dir_ / "Language.INI", std::ios::binary) << TableSectionsExcept("", "0=_Old\r\n");
  EXPECT_EQ(LanguageIniPath(), (dir_ / "Language.INI").string());
  ASSERT_TRUE(ReadLanguageIni(LanguageIniPath()));
  EXPECT_EQ(LangStrs[3].Label[0], "Old");

  WriteLanguageIni();  // replaces the file found, whatever its letter case
  // Where letter case matters, no lower-case file may appear beside the one found; where it does
  // not, both names must lead to the same file.
  EXPECT_FALSE(fs::exists(dir_ / "language.ini") && !fs::equivalent(dir_ / "language.ini", dir_ / "Language.INI"));
  ASSERT_TRUE(ReadLanguageIni(LanguageIniPath()));
  EXPECT_EQ(LangStrs[3].Label[0], "SignalName");

  EXPECT_TRUE(DeleteLanguageIni());
  EXPECT_FALSE(fs::exists(dir_ / "Language.INI"));
  EXPECT_FALSE(DeleteLanguageIni());
}

TEST_F(LanguageIni, WriteCutShortKeepsThePreviousFile) {
  const std::string previous = TableSectionsExcept("", "0=_Translated\r\n");
  std::ofstream(dir_ / "language.ini", std::ios::binary) << previous;
  // Armed with 1 the next write fails, so the old file must stay whole; 0 turns the failure off
  // again.
  platform::FailAtomicWriteAt(1);
  WriteLanguageIni();
  platform::FailAtomicWriteAt(0);
  EXPECT_EQ(ReadAll(dir_ / "language.ini"), previous);

  WriteLanguageIni();
  EXPECT_EQ(ReadAll(dir_ / "language.ini"), LanguageIniText());
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"language.ini"}) << "no temporary left behind";
}

TEST_F(LanguageIni, UnwritablePlaceIsIgnoredQuietly) {
  fs::create_directory(dir_ / "language.ini");  // a folder where the file should be
  WriteLanguageIni();
  EXPECT_TRUE(fs::is_directory(dir_ / "language.ini"));
  EXPECT_FALSE(ReadLanguageIni(LanguageIniPath()));
}

}  // namespace
}  // namespace zym
