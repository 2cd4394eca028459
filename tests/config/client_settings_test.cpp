/*
 * Checks how the client's settings travel between global variables and ZymClient.ini. Tests write
 * an ini text or set the globals, call ReadClientIni or WriteClientIni, and compare the globals or
 * the file's text with what is expected. A read also fills in defaults for whatever the file lacks
 * or holds in a form that does not convert. Because the settings are shared by the whole process,
 * the fixture resets them before and after each test.
 */
#include "client/config/client_settings.h"

#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/client/private_profile.h"
#include "common/log.h"
#include "config/config_fixture.h"
#include "platform/atomic_file.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using testing::ReadAll;
using testing::WriteAll;

// ProgramDirTest supplies dir_, the folder that holds the ini file. Its SetUp runs first and its
// TearDown last, so the resets here happen while the base is still set up.
class ClientSettingsTest : public testing::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    ResetClientSettings();
    // The bar graph flag and the language index are put back by hand beside ResetClientSettings.
    SetBarGraph(0);
    LangIndex = 0;
  }
  void TearDown() override {
    // Clears an injected write failure even when a test stopped early at an assertion, so it
    // cannot hit the writes of the next test.
    platform::FailAtomicWriteAt(0);
    ResetClientSettings();
    SetBarGraph(0);
    LangIndex = 0;
    ClientSettingsFound = false;
    SavedLanguage.reset();
    ProgramDirTest::TearDown();
  }
  // BarGraphOn is guarded by WorkspaceMutex, so tests go through this helper and BarGraph()
  // instead of touching it directly.
  static void SetBarGraph(int32_t v) {
    MutexLock lock(WorkspaceMutex);
    BarGraphOn = v;
  }
  static int32_t BarGraph() {
    MutexLock lock(WorkspaceMutex);
    return BarGraphOn;
  }
  fs::path Ini() const { return dir_ / "ZymClient.ini"; }
};

// These are the values after a reset, before any read. Some differ from the defaults a read fills
// in: the tree width is 0 here but 330 after a read, CrownBarLeft is 0 but becomes 600, and DirDat
// is empty but becomes the program folder.
TEST_F(ClientSettingsTest, StartValuesBeforeAnyFile) {
  EXPECT_TRUE(RefreshWhenPausing.load());
  EXPECT_EQ(YAutoScaleTime, 600000.0);
  EXPECT_EQ(TreeFontSize, 8);
  EXPECT_EQ(FontCharset, 1);
  EXPECT_EQ(EndPercent, 100.0f);
  EXPECT_EQ(SignalTreeWidth, 0);
  EXPECT_EQ(CrownBarLeft, 0);
  EXPECT_TRUE(DirDat.empty());
  const int16_t widths[31] = {0,  90, 90, 90, 90, 55, 55, 55, 55, 55, 66, 55, 55, 55, 55, 55,
                              55, 66, 55, 55, 55, 46, 46, 46, 46, 46, 46, 46, 46, 46, 35};
  // Columns count from 1 to 30; element 0 is a placeholder that is not compared.
  for (int i = 1; i <= 30; ++i) EXPECT_EQ(StatColWidths[i], widths[i]) << i;
}

TEST_F(ClientSettingsTest, NoFileGivesEveryDefaultAndFalse) {
  // Everything is set to wrong values first, so the checks below prove that a read without a file
  // still stores the defaults and clears both the found flag and the saved language.
  SignalTreeWidth = 77;
  SpcLeft = SpcTop = CrownBarTop = 0;
  ClientSettingsFound = true;
  SavedLanguage = 2;
  EXPECT_FALSE(ReadClientIni());
  EXPECT_FALSE(ClientSettingsFound);
  EXPECT_FALSE(SavedLanguage.has_value());
  EXPECT_EQ(SignalTreeWidth, kDefaultSignalTreeWidth);
  EXPECT_EQ(SpcLeft, 300);
  EXPECT_EQ(SpcTop, 300);
  EXPECT_EQ(CrownBarLeft, 600);
  EXPECT_EQ(CrownBarTop, 50);
  EXPECT_EQ(FlatnessBarTop, 600);
  EXPECT_EQ(DirDat, dir_.string());
  // Reading must not create the file as a side effect.
  EXPECT_FALSE(fs::exists(Ini()));
}

TEST_F(ClientSettingsTest, OnlyTheTreeWidthGivenEverythingElseDefaults) {
  WriteAll(Ini(), "[SignalTree]\r\nWidth=900\r\n");
  // These three are spoiled so that their defaults below must come from the read and not from the
  // reset in SetUp.
  RefreshWhenPausing = false;
  TreeFontSize = 20;
  StatColWidths[30] = 1;
  ASSERT_TRUE(ReadClientIni());
  EXPECT_TRUE(ClientSettingsFound);
  EXPECT_FALSE(SavedLanguage.has_value());
  EXPECT_EQ(SignalTreeWidth, 900);  // the main window clamps, not the reader
  EXPECT_EQ(StatGridHeight, 230);
  EXPECT_EQ(StatColWidths, kDefaultStatColWidths);
  EXPECT_TRUE(RefreshWhenPausing.load());
  EXPECT_EQ(BarGraph(), 0);
  EXPECT_FALSE(VarWidthFixed);
  EXPECT_EQ(YAutoScaleTime, 600000.0);
  EXPECT_EQ(TreeFontSize, 8);
  EXPECT_EQ(FontCharset, 1);
  for (const std::string* dir : {&DirDat, &DirDatSearch, &DirZym, &DirDmc, &DirSignalTree, &DirDatExport}) {
    EXPECT_EQ(*dir, dir_.string());
  }
  EXPECT_EQ(CrownBarLeft, 600);
  EXPECT_EQ(CrownBarTop, 50);
  EXPECT_EQ(FlatnessBarLeft, 50);
  EXPECT_EQ(FlatnessBarTop, 600);
  EXPECT_EQ(SpcLeft, 300);
  EXPECT_EQ(SpcTop, 300);
  EXPECT_EQ(StartPercent, 0.0f);
  EXPECT_EQ(EndPercent, 100.0f);
}

TEST_F(ClientSettingsTest, FolderDefaultHasNoTrailingSeparator) {
  ProgramDir = dir_.string() + "/";
  // An empty file still counts as found: the read returns true and each folder falls back to the
  // program folder, here without the slash that ProgramDir ends in.
  WriteAll(Ini(), "");
  ASSERT_TRUE(ReadClientIni());
  EXPECT_EQ(DirZym, dir_.string());
}

TEST_F(ClientSettingsTest, FileNameFoundRegardlessOfCase) {
  // Section and key are in lower case too, and the lines end in a bare line feed, so the file's
  // name is not the only thing matched loosely.
  WriteAll(dir_ / "zymclient.INI", "[signaltree]\nwidth=444\n");
  ASSERT_TRUE(ReadClientIni());
  EXPECT_EQ(SignalTreeWidth, 444);
}

TEST_F(ClientSettingsTest, ValuesThatDoNotConvertReadAsDefaults) {
  struct Case {
    const char* line;  // in its section
    const char* section;
    std::function<bool()> check;
  };
  // Conversion is all or nothing: "12abc" gives the default, not 12. The ranges follow the type of
  // the setting: 40000 exceeds a signed 16-bit width, 256 and -1 miss an unsigned 8-bit font size,
  // 3000000000 exceeds a signed 32-bit position, and 1e39 exceeds a float. For Pausing 0 means off
  // and other numbers mean on, while an Indicator of 1 is held in memory as -1.
  const std::vector<Case> cases = {
      {"Pausing=0", "OnlineDataRefresh", [] { return !RefreshWhenPausing; }},
      {"Pausing=5", "OnlineDataRefresh", [] { return RefreshWhenPausing.load(); }},
      {"Pausing=-1", "OnlineDataRefresh", [] { return RefreshWhenPausing.load(); }},
      {"Pausing=no", "OnlineDataRefresh", [] { return RefreshWhenPausing.load(); }},
      {"Width=abc", "SignalTree", [] { return SignalTreeWidth == 330; }},
      {"Width=12abc", "SignalTree", [] { return SignalTreeWidth == 330; }},
      {"Width=", "SignalTree", [] { return SignalTreeWidth == 330; }},
      {"Width=0x20", "SignalTree", [] { return SignalTreeWidth == 330; }},
      {"Width=40000", "SignalTree", [] { return SignalTreeWidth == 330; }},  // beyond 16 bits
      {"Width=-40", "SignalTree", [] { return SignalTreeWidth == -40; }},
      {"Width=+40", "SignalTree", [] { return SignalTreeWidth == 40; }},
      {"fontSize=256", "TreeView", [] { return TreeFontSize == 8; }},  // beyond 8 bits
      {"fontSize=-1", "TreeView", [] { return TreeFontSize == 8; }},
      {"fontSize=12", "TreeView", [] { return TreeFontSize == 12; }},
      {"Left=3000000000", "Crown", [] { return CrownBarLeft == 600; }},
      {"Left=-20", "Crown", [] { return CrownBarLeft == -20; }},
      {"Time=1,5", "YAutoScale", [] { return YAutoScaleTime == 600000.0; }},  // no comma decimals
      {"Time=1.5", "YAutoScale", [] { return YAutoScaleTime == 1.5; }},
      {"Time=nan", "YAutoScale", [] { return YAutoScaleTime == 600000.0; }},
      {"Time=1e999", "YAutoScale", [] { return YAutoScaleTime == 600000.0; }},
      {"EndPercent=1e39", "System", [] { return EndPercent == 100.0f; }},  // beyond a float
      {"EndPercent=99.5", "System", [] { return EndPercent == 99.5f; }},
      {"LoadThreads=2", "System", [] { return LoadThreads == 2; }},
      {"LoadThreads=two", "System", [] { return LoadThreads == 0; }},  // one per core
      {"Indicator=1", "Indicator", [] { return BarGraph() == -1; }},
      {"Indicator=x", "Indicator", [] { return BarGraph() == 0; }},
      {"dat=", "DefaultDir", [this] { return DirDat == dir_.string(); }},
  };
  for (const Case& c : cases) {
    // Without this reset a value from the previous case could satisfy the check. It also leaves
    // the tree width at 0, so a width of 330 must have been stored by the read.
    ResetClientSettings();
    SetBarGraph(0);
    WriteAll(Ini(), std::string("[") + c.section + "]\r\n" + c.line + "\r\n");
    ASSERT_TRUE(ReadClientIni());
    EXPECT_TRUE(c.check()) << c.section << " " << c.line;
  }
}

TEST_F(ClientSettingsTest, SavedLanguageReachesTheStartLanguage) {
  WriteAll(Ini(), "[System]\r\nCurrentlang=2\r\n");
  ASSERT_TRUE(ReadClientIni());
  ASSERT_TRUE(SavedLanguage.has_value());
  EXPECT_EQ(*SavedLanguage, 2);
  // The second read has to remove the 2 of the first one; a value that does not convert leaves no
  // saved language at all.
  WriteAll(Ini(), "[System]\r\nCurrentlang=two\r\n");
  ASSERT_TRUE(ReadClientIni());
  EXPECT_FALSE(SavedLanguage.has_value());
}

// Keys of the file in order, "section/key".
std::vector<std::string> KeysInOrder(const std::string& text) {
  std::vector<std::string> out;
  std::string section;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = text.find("\r\n", pos);
    // A last line without a line break runs to the end of the text; pos then lands past the end,
    // which stops the loop.
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(pos, end - pos);
    pos = end + 2;
    if (!line.empty() && line[0] == '[') {
      // The count leaves out both brackets: in "[Stat]" the closing one is at 5, so 4 characters
      // are taken from position 1.
      section = line.substr(1, line.find(']') - 1);
    } else if (line.find('=') != std::string::npos && line[0] != ';') {
      out.push_back(section + "/" + line.substr(0, line.find('=')));
    }
  }
  return out;
}

TEST_F(ClientSettingsTest, FirstWriteHoldsEveryKeyInTableOrder) {
  // There is no file yet, so this read fails but fills the settings with defaults, which the write
  // below then puts out.
  ASSERT_FALSE(ReadClientIni());
  DirDat = dir_.string();
  LangIndex = 1;
  YAutoScaleTime = 0.1;
  StartPercent = 0.3f;
  SetBarGraph(-1);
  ASSERT_TRUE(WriteClientIni());
  const std::string text = ReadAll(Ini());
  // The expected keys are listed in the order the writer goes through its settings, which is not
  // yet their order in the file.
  std::vector<std::string> expected = {"SignalTree/Width", "Stat/GridHeight"};
  for (int i = 1; i <= 30; ++i) expected.push_back("Stat/GridColWidth" + std::to_string(i));
  for (const char* k : {"OnlineDataRefresh/Pausing", "Indicator/Indicator", "VarWidthFixed/VarWidthFixed",
                        "YAutoScale/Time", "TreeView/fontSize", "System/Charset", "DefaultDir/dat",
                        "DefaultDir/datSearch", "DefaultDir/zym", "DefaultDir/dmc", "DefaultDir/SignalTree",
                        "DefaultDir/datExport", "DefaultDir/report", "Crown/Left", "Crown/Top", "Flatness/Left",
                        "Flatness/Top", "SPC/Left", "SPC/Top", "System/StartPercent", "System/EndPercent",
                        "Search/ArchiveRoot",
                        "MainWindow/Left", "MainWindow/Top", "MainWindow/Right", "MainWindow/Bottom",
                        "MainWindow/Maximized", "System/LoadThreads", "System/Currentlang"}) {
    expected.push_back(k);
  }
  // Written in table order: a key of a section already in the file (System's
  // later keys) joins the end of that section.
  std::vector<std::string> inFileOrder;
  // Sections are collected by first appearance and the keys then grouped under them. System, for
  // instance, first appears with Charset, so StartPercent, EndPercent, LoadThreads and Currentlang
  // move up to follow it, ahead of DefaultDir.
  std::vector<std::string> sections;
  for (const std::string& k : expected) {
    const std::string section = k.substr(0, k.find('/'));
    if (std::find(sections.begin(), sections.end(), section) == sections.end()) sections.push_back(section);
  }
  for (const std::string& section : sections) {
    for (const std::string& k : expected) {
      if (k.substr(0, k.find('/')) == section) inFileOrder.push_back(k);
    }
  }
  // Comparing whole lists also catches a key that is written twice or is not in the table.
  EXPECT_EQ(KeysInOrder(text), inFileOrder) << text;
  const PrivateProfile ini(text);
  for (const std::string& k : expected) {
    const std::size_t slash = k.find('/');
    EXPECT_TRUE(ini.Find(k.substr(0, slash), k.substr(slash + 1)).has_value()) << k;
  }
  EXPECT_EQ(ini.Find("Stat", "GridColWidth30"), "35");
  // The flag is -1 in memory but 1 in the file, and the read further down turns it back into -1.
  EXPECT_EQ(ini.Find("Indicator", "Indicator"), "1");
  EXPECT_EQ(ini.Find("OnlineDataRefresh", "Pausing"), "1");
  EXPECT_EQ(ini.Find("System", "Currentlang"), "1");
  EXPECT_EQ(ini.Find("DefaultDir", "dat"), dir_.string());

  // Everything read back as written, floats to the last bit.
  ResetClientSettings();
  // Cleared so that the values compared below can come from nowhere but the file.
  SetBarGraph(0);
  ASSERT_TRUE(ReadClientIni());
  // Neither 0.1 nor 0.3f is exact in binary, so equality here means the decimal text had enough
  // digits to give back the same number.
  EXPECT_EQ(YAutoScaleTime, 0.1);
  EXPECT_EQ(StartPercent, 0.3f);
  EXPECT_EQ(BarGraph(), -1);
  // The write took LangIndex, but the read hands the number over in SavedLanguage.
  EXPECT_EQ(*SavedLanguage, 1);
}

TEST_F(ClientSettingsTest, FloatsAreWrittenWithAPointWhateverTheLocale) {
  const char* old = setlocale(LC_ALL, nullptr);
  // A later setlocale call may overwrite the returned string, so it is copied before the locale
  // changes.
  const std::string saved = old ? old : "C";
  if (!setlocale(LC_ALL, "de_DE.UTF-8")) GTEST_SKIP() << "no German locale here";
  YAutoScaleTime = 1.25;
  const bool ok = WriteClientIni();
  // Restored before the assertion, which would otherwise leave the test early with the German
  // locale still in force.
  setlocale(LC_ALL, saved.c_str());
  ASSERT_TRUE(ok);
  EXPECT_EQ(PrivateProfile(ReadAll(Ini())).Find("YAutoScale", "Time"), "1.25");
}

// Numbers are written in plain decimal notation, never with an exponent,
// and read back to the last bit.
TEST_F(ClientSettingsTest, FloatsAreWrittenInPlainDecimals) {
  // The texts are also the short ones: 0.3f is written as "0.3" and not with the further digits of
  // its binary value, and whole numbers carry no ".0".
  const struct {
    double time;
    float percent;
    const char* timeText;
    const char* percentText;
  } cases[] = {{600000.0, 100.0f, "600000", "100"},
               {3600000.0, 0.5f, "3600000", "0.5"},
               {0.1, 0.3f, "0.1", "0.3"},
               {1e-7, 1e-5f, "0.0000001", "0.00001"},
               {1e20, 2e9f, "100000000000000000000", "2000000000"}};
  for (const auto& c : cases) {
    YAutoScaleTime = c.time;
    EndPercent = c.percent;
    ASSERT_TRUE(WriteClientIni());
    const PrivateProfile ini(ReadAll(Ini()));
    EXPECT_EQ(ini.Find("YAutoScale", "Time"), c.timeText);
    EXPECT_EQ(ini.Find("System", "EndPercent"), c.percentText);
    // The reset puts back 600000 and 100, so for the other numbers a match after the read shows
    // that they came from the file.
    ResetClientSettings();
    ASSERT_TRUE(ReadClientIni());
    EXPECT_EQ(YAutoScaleTime, c.time) << c.timeText;
    EXPECT_EQ(EndPercent, c.percent) << c.percentText;
  }
}

TEST_F(ClientSettingsTest, RewriteKeepsForeignLinesAndReplacesInPlace) {
  WriteAll(Ini(),
           "; written by hand\r\n"
           "[signaltree]\r\n"
           "WIDTH=500\r\n"
           "Mine=keep\r\n"
           "\r\n"
           "[Other]\r\n"
           "x=1\r\n");
  ASSERT_TRUE(ReadClientIni());
  // Differs from both the 500 in the file and the default of 330, so the new text can only come
  // from this assignment.
  SignalTreeWidth = 610;
  ASSERT_TRUE(WriteClientIni());
  const std::string text = ReadAll(Ini());
  // rfind with position 0 tests for a prefix. The old lines come first with just the number
  // changed, the key keeps its spelling WIDTH, and sections the file lacked start after the last
  // old line.
  EXPECT_EQ(text.rfind("; written by hand\r\n[signaltree]\r\nWIDTH=610\r\nMine=keep\r\n\r\n[Other]\r\nx=1\r\n[Stat]\r\n", 0),
            0u)
      << text;
  // The search minds case, so WIDTH=610 does not match, nor do the column keys, which have a
  // number between "Width" and the equals sign.
  EXPECT_EQ(text.find("Width="), std::string::npos);  // no second Width
}

TEST_F(ClientSettingsTest, GbkFolderNamesRoundTrip) {
  const std::string gbk = "/data/\xca\xfd\xbe\xdd/\xc5\xc0";  // bytes of a GBK folder name
  DirDatExport = gbk;
  ASSERT_TRUE(WriteClientIni());
  // Emptied so that the bytes compared below must have come through the file unchanged.
  DirDatExport.clear();
  ASSERT_TRUE(ReadClientIni());
  EXPECT_EQ(DirDatExport, gbk);
}

TEST_F(ClientSettingsTest, ArchiveRootRoundTripsAndIsEmptyWhenAbsent) {
  ArchiveRoot = "/mnt/archive";
  ASSERT_TRUE(WriteClientIni());
  EXPECT_NE(ReadAll(Ini()).find("[Search]\r\nArchiveRoot=/mnt/archive\r\n"), std::string::npos);
  ArchiveRoot.clear();
  ASSERT_TRUE(ReadClientIni());
  EXPECT_EQ(ArchiveRoot, "/mnt/archive");
  // This file has no Search section, so the root from the previous read must be cleared and not
  // carried over.
  WriteAll(Ini(), "[System]\r\nCharset=1\r\n");
  ASSERT_TRUE(ReadClientIni());
  EXPECT_EQ(ArchiveRoot, "");  // no folder default: an empty root disables the jump
}

TEST_F(ClientSettingsTest, LineBreaksInAFolderCannotAddKeys) {
  // Written as it stands, this text would open a section and set a width of its own. Each carriage
  // return and line feed becomes one blank, hence the two blanks in the expected value, and the
  // later equals sign stays part of the folder text.
  DirDat = "/a\r\n[SignalTree]\r\nWidth=1";
  SignalTreeWidth = 400;
  ASSERT_TRUE(WriteClientIni());
  ASSERT_TRUE(ReadClientIni());
  EXPECT_EQ(SignalTreeWidth, 400);
  EXPECT_EQ(DirDat, "/a  [SignalTree]  Width=1");
}

TEST_F(ClientSettingsTest, FailedWriteIsReportedAndTheOldFileStays) {
  const std::string old = "[SignalTree]\r\nWidth=500\r\n";
  WriteAll(Ini(), old);
  SignalTreeWidth = 610;
  if (geteuid() == 0) {
    // Permission bits do not stop root: fail the write itself.
    platform::FailAtomicWriteAt(1);
  } else {
    // Without write permission on the folder no new file can be created in it, which makes the
    // save fail for an ordinary user.
    fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  }
  EXPECT_FALSE(WriteClientIni());
  // Both ways of failing are undone before the checks, whichever was used. The folder needs its
  // permissions back before the log is flushed, because the log files are looked for in it.
  platform::FailAtomicWriteAt(0);
  fs::permissions(dir_, fs::perms::owner_all);
  EXPECT_EQ(ReadAll(Ini()), old);
  FlushLog();
  std::string log;
  for (const auto& e : fs::directory_iterator(dir_)) {
    // The log's file name is not assumed: the text of each .log file in the folder is joined and
    // searched for the name of the function that failed.
    if (e.path().extension() == ".log") log += ReadAll(e.path());
  }
  EXPECT_NE(log.find("WriteClientIni"), std::string::npos) << log;
}

}  // namespace
}  // namespace zym
