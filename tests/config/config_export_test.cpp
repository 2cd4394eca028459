/*
 * Checks how connections and their signals are written as CSV text, and what a save does to the
 * file it replaces. The format tests build connections in memory and take one section apart into
 * lines and fields. The save tests publish a configuration or open data files, export into a
 * temporary folder and look at the bytes, the mode or what the configuration reader makes of them.
 * Message boxes go into a list instead of onto a screen, so failures can be counted. The
 * configuration, settings and services are global, so a test sets them before it exports and the
 * fixture resets the shared ones afterwards.
 */
#include "client/config/config_export.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/config/client_settings.h"
#include "common/client/language_texts.h"
#include "common/config_reader.h"
#include "common/convert.h"
#include "common/log.h"
#include "common/program.h"
#include "common/settings.h"
#include "config/tree_fixture.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using tree_test::Channel;
using tree_test::Connection;

// Splits at CR LF and drops the line ends. "a\r\n\r\n" gives "a" and "", so a blank line counts,
// while the end of the last line adds nothing. A lone LF does not split.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
    out.push_back(text.substr(start, p - start));
  if (start < text.size()) out.push_back(text.substr(start));
  return out;
}

std::vector<std::size_t> CommaPositions(const std::string& line) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < line.size(); ++i)
    if (line[i] == ',') out.push_back(i);
  return out;
}

// Where the columns after the key end (the key's own comma sits elsewhere in
// the title line: "No," is padded after its comma).
std::vector<std::size_t> ColumnEnds(const std::string& line) {
  std::vector<std::size_t> out = CommaPositions(line);
  // A line without a comma gives an empty list; erasing from an empty vector would be undefined.
  if (!out.empty()) out.erase(out.begin());
  return out;
}

// The fields of an exported channel line, trimmed, after the "CH<n>=" key.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  // Field 1 is the key, so entry k - 2 holds field k: the name is entry 0, GFlag (field 37) is
  // entry 35, and the expression (field 49) is entry 47.
  for (int k = 2; k <= 49; ++k) out.push_back(GetField(line, static_cast<int16_t>(k), ","));
  return out;
}

// Gives the text of one connection without publishing it or writing a file, which lets the format
// tests run without a save.
std::string Section(TConnection c) {
  std::string out;
  AppendConnectionSection(out, c);
  return out;
}

// Adds to the tree fixture a temporary folder, a copy of the server settings and a record of the
// message boxes raised.
class ConfigExportTest : public tree_test::TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    dir_ = testing_support::MakeTempDir("zym-export");
    InitLanguageTexts();
    savedSettings_ = ServerSettings;
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
  }
  // The sink captures this fixture, so it has to be removed before the object is destroyed. The
  // injected write failure, the dialog service and DirSignalTree are global and would otherwise
  // reach the next test.
  void TearDown() override {
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    platform::FailAtomicWriteAt(0);
    ServerSettings = savedSettings_;
    DirSignalTree.clear();
    TreeTest::TearDown();
    FlushLog();
    std::error_code ec;
    // Adds the owner's rights back first, since a folder that its owner may not write to cannot be
    // emptied. An error here is ignored.
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_);
  }
  // Binary mode leaves CR LF as it is in the file. A file that cannot be opened reads as an empty
  // string.
  std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  fs::path dir_;
  TServerSettings savedSettings_;
  // In the order raised. It starts empty for each test, but a test that loops over cases has to
  // clear it itself.
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(ConfigExportTest, ColumnsLineUpForEveryChannelCount) {
  // The key column is as wide as the longest key with its comma: "CH9=," takes 5 characters,
  // "CH10=," 6 and "CH100=," 7. "No," and "CH1=," are padded after their comma to that width, so
  // with 100 channels "No," gets four blanks and "CH1=," two.
  struct Case {
    int channels;
    std::string titleStart;
    std::string firstPrefix;
  } cases[] = {{9, "No,  Name", "CH1=,"}, {10, "No,   Name", "CH1=, "}, {100, "No,    Name", "CH1=,  "}};
  for (const Case& k : cases) {
    std::vector<TVar> channels;
    // Texts of varying length make the padding matter: the name grows from "signal number 37"
    // upwards, and the note runs from empty (i = 7) to six characters.
    for (int i = 1; i <= k.channels; ++i)
      channels.push_back(Channel("signal number " + std::to_string(i * 37), std::string(i % 7, 'n'), "REAL"));
    const std::vector<std::string> lines = Lines(Section(Connection(5, "Mill", channels)));
    // The three extra lines are the section line, the title line and the closing blank line.
    // Channel i therefore stands at index i + 1.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(k.channels) + 3) << k.channels;
    EXPECT_EQ(lines[1].substr(0, k.titleStart.size()), k.titleStart);
    EXPECT_EQ(lines[2].substr(0, k.firstPrefix.size()), k.firstPrefix);
    const std::vector<std::size_t> titleCommas = ColumnEnds(lines[1]);
    // 49 fields need 48 commas, and ColumnEnds leaves out the one after the key.
    EXPECT_EQ(titleCommas.size(), 47u);
    for (int i = 1; i <= k.channels; ++i) {
      EXPECT_EQ(ColumnEnds(lines[static_cast<std::size_t>(i) + 1]), titleCommas) << k.channels << " line " << i;
      // No comma follows the last column, so comma positions alone would not show whether it is
      // padded; the line length does.
      EXPECT_EQ(lines[static_cast<std::size_t>(i) + 1].size(), lines[1].size()) << k.channels << " line " << i;
    }
    EXPECT_EQ(lines.back(), "");  // the empty line after the last channel
  }
}

// Gives the fields distinct values where it can, so that two swapped columns show up as a
// mismatch. Offset and Gain are expected with six decimals, the limits, jValue and the head and
// tail values with three, and jOp 3 as the sign ">=".
TEST_F(ConfigExportTest, EveryColumnFormat) {
  TVar v = Channel("speed", "DB1.DBD0", "REAL");
  v.Unit = "m/s";
  v.Len = 4;
  v.Offset = 1.5f;
  v.Gain = 2;
  v.ALM = 1;
  v.HH = 90.5f;
  v.HI = 80;
  v.LO = -20.25f;
  v.LL = 0;
  v.Opr = 2;
  v.Zym_symbol = "sym";
  v.Area = 3;
  // The largest unsigned value is written as a signed number, so the column reads -1.
  v.jPort = 0xFFFFFFFFu;
  v.jCH = 8;
  v.jOp = 3;
  v.jValue = 4.5f;
  v.vPort = 9;
  v.vCH = -10;
  v.tPort = 11;
  v.tCH = 12;
  v.Rev = 1;
  v.Syn = 1;
  v.PLCBit = -3;
  v.sHead = 1.25f;
  v.sTail = 2;
  v.mHead = 3;
  v.mTail = 4;
  v.Dec = 2;
  v.Stat = 1;
  v.Rate = 4;
  v.ModbusAdr = " 40001 ";
  v.Group = "grp";
  // Bits 1 and 2 are set by hand and make 6. The signal's own texts add bits 0, 13 and 15, so the
  // column reads 6 + 1 + 8192 + 32768 = 40967.
  v.GFlag = 0x0006;
  v.Trend = 60;
  v.sChk = 8;
  v.TableName = "tbl";
  v.TableNote = "tnote";
  v.CodeA = "CA";
  v.NameA = "NA";
  v.CodeB = "CB";
  v.NameB = "NB";
  v.CodeC = "CC";
  v.NameC = "NC";
  v.id = "id7";
  v.Expressions = " [1:2]+3 ";
  const std::vector<std::string> lines = Lines(Section(Connection(5, "Mill", {v})));
  const std::vector<std::string> expected = {
      "speed", "DB1.DBD0", "m/s", "4", "1.500000", "2.000000", "REAL", "1", "90.500", "80.000", "-20.250", "0.000",
      "2", "sym", "3", "-1", "8", ">=", "4.500", "9", "-10", "11", "12", "1", "1", "-3", "1.250", "2.000", "3.000",
      "4.000", "2", "1", "4", "40001", "grp", "40967", "60", "8", "tbl", "tnote", "CA", "NA", "CB", "NB", "CC", "NC",
      "id7", "[1:2]+3"};
  EXPECT_EQ(Fields(lines[2]), expected);
  // "%-3d" columns are three wide and keep their own blanks.
  EXPECT_NE(lines[2].find(",4  ,1.500000,"), std::string::npos) << lines[2];
  // Headings are padded to the widest value below them: "1.500000" has eight characters, so
  // "Offset" gets two blanks and "Gain" four. "Len" is already three wide and gets none.
  EXPECT_NE(lines[1].find(",Len,Offset  ,Gain    ,Type,ALM,"), std::string::npos) << lines[1];
  // Twelve characters are the comma and the eleven letters. The heading is longer than "[1:2]+3",
  // so it sets the width and ends the line with neither blank nor comma.
  EXPECT_EQ(lines[1].substr(lines[1].size() - 12), ",Expressions");
}

// The group mask is written whole: the bits set by hand (0, 13 and 15
// among them) and those the signal's texts give it.
TEST_F(ConfigExportTest, GroupBitsAreWrittenWhole) {
  TVar a = Channel("a"), b = Channel("b"), c = Channel("c"), d = Channel("d");
  // Bits 15 and 0 make 32768 + 1 = 32769. Signal d below gets 4 by hand and 32768 from its code,
  // together 32772.
  a.GFlag = 0x8001;
  b.GFlag = 3;
  c.Group = "Drives";  // bit 0 from its text
  d.GFlag = 4;
  d.CodeC = "M1";  // bit 15 from its code
  const std::vector<std::string> lines = Lines(Section(Connection(5, "Mill", {a, b, c, d})));
  EXPECT_EQ(Fields(lines[2])[35], "32769");
  EXPECT_EQ(Fields(lines[3])[35], "3");
  EXPECT_EQ(Fields(lines[4])[35], "1");
  EXPECT_EQ(Fields(lines[5])[35], "32772");
  // Five characters wide, from the widest mask.
  const std::size_t at = lines[1].find(",GFlag,");
  // The position found in the title line is used on a channel line next, which works because the
  // columns line up. Without this check, npos would make substr throw.
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(lines[3].substr(at, 7), ",3    ,");
}

// A period is written with three decimals, as 10.000ms, but 0.0625 keeps its fourth so that the
// value is not rounded. Kind 12 changes the caption of the name column to "Item Id".
TEST_F(ConfigExportTest, SectionLineTimeBaseAndNameCaption) {
  TConnection fast = Connection(5, "Fast", {Channel("x")}, 0.0625);
  TConnection opc = Connection(6, "Opc", {Channel("y")}, 10);
  opc.Kind = 12;
  const std::vector<std::string> a = Lines(Section(fast));
  const std::vector<std::string> b = Lines(Section(opc));
  EXPECT_EQ(a[0].substr(0, 17), "[5,1CH,0.0625ms,,");
  EXPECT_EQ(b[0].substr(0, 16), "[6,1CH,10.000ms,");
  EXPECT_EQ(a[1].substr(0, 9), "No,  Name");
  EXPECT_EQ(b[1].substr(0, 12), "No,  Item Id");
}

// Without channels the section line, the title line and the blank line remain, and the key column
// keeps the width it has for one-digit channel numbers.
TEST_F(ConfigExportTest, ConnectionWithoutChannels) {
  const std::vector<std::string> lines = Lines(Section(Connection(5, "Empty", {})));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1].substr(0, 9), "No,  Name");
  EXPECT_EQ(lines[2], "");
}

TEST_F(ConfigExportTest, CleanExportText) {
  // A colon becomes a blank, inside brackets too. Commas depend on where the first one stands: in
  // "[1:2,3]x,y" it lies within the brackets and both commas stay, even the one in "x,y". In
  // "x,[1,2]" and "[1]a,b" it lies outside and the commas become blanks, including the one inside
  // "[1,2]".
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a:b,c", "a b c"},          {"[1:2,3]x,y", "[1 2,3]x,y"}, {"x,[1,2]", "x [1 2]"},
      {"[1]a,b", "[1]a b"},        {"plain", "plain"},          {"", ""},
      {"],[", "] ["},
  };
  for (const Case& k : cases) EXPECT_EQ(CleanExportText(k.in), k.out) << k.in;
}

TEST_F(ConfigExportTest, CleanedTextsAreStoredBackAndPublished) {
  TVar v = Channel("a:b,c", "[1:2,3]x,y");
  v.Unit = "m,s";
  v.Zym_symbol = "a,b";
  tree_test::Publish({Connection(5, "Mill", {v})});
  const fs::path file = dir_ / "out.csv";
  ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
  // The export changes the published configuration as well as the file, so the texts in memory
  // match those saved. Connections and Vars count from 1.
  const TVar& stored = CurrentConnectionConfig()->Connections[1].Vars[1];
  EXPECT_EQ(stored.Name.str(), "a b c");
  EXPECT_EQ(stored.Note.str(), "[1 2,3]x,y");
  EXPECT_EQ(stored.Unit.str(), "m s");
  // In a symbol a comma turns into a backquote, not a blank.
  EXPECT_EQ(stored.Zym_symbol.str(), "a`b");
  const std::string line = Lines(Read(file))[2];
  EXPECT_EQ(Fields(line)[0], "a b c");
  // The note still holds commas of its own, which makes field numbers after it unreliable, so the
  // raw text is searched together with the start of the next column.
  EXPECT_NE(line.find(",[1 2,3]x,y,m s "), std::string::npos) << line;
  EXPECT_NE(line.find(",a`b  ,"), std::string::npos) << line;
}

TEST_F(ConfigExportTest, DuplicatePortsAreBothWritten) {
  tree_test::Publish({Connection(5, "First", {Channel("a")}), Connection(5, "Second", {Channel("b")})});
  const fs::path file = dir_ / "dup.csv";
  ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
  const std::string text = Read(file);
  EXPECT_NE(text.find(",First]"), std::string::npos);
  EXPECT_NE(text.find(",Second]"), std::string::npos);
  // "Export Connection..." still finds a connection by its port: the first.
  std::string one;
  EXPECT_TRUE(ExportConnectionCsv(one, 0, 5));
  EXPECT_NE(one.find(",First]"), std::string::npos);
  EXPECT_FALSE(ExportConnectionCsv(one, 0, 77));
}

// In mode 3 the second argument picks an opened file by its row, counted from 0, and the
// connections in memory are left out of the export.
TEST_F(ConfigExportTest, ModeThreeWritesTheRowsFileAndCleansItsCopy) {
  tree_test::Publish({Connection(5, "Memory", {Channel("m")})});
  OpenFiles({tree_test::DataFile("/d/a.dat", {Connection(7, "FileA", {Channel("x:y")})}),
             tree_test::DataFile("/d/b.dat", {Connection(8, "FileB", {Channel("z")})})});
  SetMode(3);
  const fs::path file = dir_ / "m3.csv";
  ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
  std::string text = Read(file);
  EXPECT_NE(text.find(",FileA]"), std::string::npos);
  EXPECT_EQ(text.find(",FileB]"), std::string::npos);
  EXPECT_EQ(text.find(",Memory]"), std::string::npos);
  {
    // OpenedDataFiles is read under its mutex. The block ends the lock before the next export
    // starts.
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(OpenedDataFiles[0].FileConnections[1].Vars[1].Name.str(), "x y");
  }
  ASSERT_TRUE(ExportConfigurationCsv(file.string(), 1));
  EXPECT_NE(Read(file).find(",FileB]"), std::string::npos);
  // Two files are open, so rows 0 and 1 exist. Row 2 still succeeds and writes the settings
  // sections, but no channel line.
  ASSERT_TRUE(ExportConfigurationCsv(file.string(), 2));  // out of range: settings only
  text = Read(file);
  EXPECT_EQ(text.find("CH1="), std::string::npos);
  EXPECT_NE(text.find("[FileName]"), std::string::npos);
  std::string one;
  // The search by port stays within the given row: port 8 belongs to the second file, so row 0
  // does not find it.
  EXPECT_TRUE(ExportConnectionCsv(one, 1, 8));
  EXPECT_FALSE(ExportConnectionCsv(one, 0, 8));
}

TEST_F(ConfigExportTest, FileIsOwnerOnlyAndAFailedWriteKeepsTheOldOne) {
  // A stored password is what makes the new file readable by its owner only.
  ServerSettings.csvTarget.Password = "secret";
  tree_test::Publish({Connection(5, "Mill", {Channel("a")})});
  const fs::path file = dir_ / "keep.csv";
  ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
  struct stat st;
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const std::string before = Read(file);

  // A different configuration is published before the failing save; with the same one, an
  // overwritten file would look just like a kept one.
  tree_test::Publish({Connection(6, "Other", {Channel("b")})});
  platform::FailAtomicWriteAt(1);
  EXPECT_FALSE(ExportConfigurationCsv(file.string(), 0));
  EXPECT_EQ(Read(file), before);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, file.string() + " is error!\r\rThe disk is full.");
  EXPECT_EQ(boxes_[0].caption, "System information");

  // The export does not create a missing folder. It fails and names the folder in the message.
  const fs::path missing = dir_ / "no" / "such.csv";
  EXPECT_FALSE(ExportConfigurationCsv(missing.string(), 0));
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[1].text, missing.string() + " is error!\r\rThe folder " + (dir_ / "no").string() + " does not exist.");

  // A link whose target lies in a folder that is gone: the target is named.
  const fs::path link = dir_ / "lnk.csv";
  // A relative link target counts from the folder of the link, so the message is expected to name
  // dir_/gone/Config.csv.
  fs::create_symlink("gone/Config.csv", link);
  EXPECT_FALSE(ExportConfigurationCsv(link.string(), 0));
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[2].text, link.string() + " is error!\r\r" + link.string() + " is a link to " +
                                (dir_ / "gone" / "Config.csv").string() + ", whose folder " +
                                (dir_ / "gone").string() + " does not exist.");
}

// A connection the load refused is written back as it stood by the save,
// beside the connections that loaded, whatever refused it (a signal line
// split by a spreadsheet's quotes, a period of 0 ms, a period quoted with its
// decimal comma, a line that is no signal line), also from a text of line
// feeds alone (written back with CR LF); it is refused again, as before,
// when the file is read, and a second save writes the same file.
TEST_F(ConfigExportTest, EveryRefusedConnectionSurvivesASave) {
  struct Case {
    const char* name;
    std::string refused;  // as it stands in the file, with CR LF
    const char* end;      // the file's line end
  } cases[] = {
      {"quotes split a signal line",
       "[9,2CH,10.000ms,1.2.3.4,21,Sheet,1.2.3.5]\r\nCH1=,first,DB1,C,0,0.000000,4.000000,INT,0\r\n"
       "CH2=,\"Temp, zone 1\",\"a,b\",C,0,0.000000,4.000000,INT,0",
       "\r\n"},
      {"a period of 0 ms", "[9,2CH,0.000ms,1.2.3.4,21,Zero,1.2.3.5]\r\nCH1=,first\r\nCH2=,second", "\r\n"},
      {"a quoted period", "[9,2CH,\"10,000ms\",1.2.3.4,21,Sheet,1.2.3.5]\r\nCH1=,first\r\nCH2=,second", "\r\n"},
      {"a line that is no signal line", "[9,2CH,10.000ms,1.2.3.4,21,Hand,1.2.3.5]\r\nCH1=,first\r\nCH2,second", "\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    const fs::path file = dir_ / "Config.csv";
    // The refused connection stands between two that load, which shows that reading goes on after
    // it and that both neighbours survive the save.
    std::string text = "[7,1CH,10.000ms,1.2.3.4,21,Good,1.2.3.5]\r\nCH1=,g\r\n\r\n" + c.refused + "\r\n\r\n" +
                       "[6,1CH,10.000ms,1.2.3.4,21,After,1.2.3.5]\r\nCH1=,h\r\n";
    // The loop ends because the replacement "\n" contains no CR LF that could be found again.
    if (std::string(c.end) != "\r\n")
      for (std::size_t p; (p = text.find("\r\n")) != std::string::npos;) text.replace(p, 2, c.end);
    // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
    // closed before it is read.
    std::ofstream(file, std::ios::binary) << text;
    ASSERT_TRUE(ReadConfigCsv(file.string()));
    // Reading still reports success. The refusal shows in the count, 2 of 3, and in the one
    // message box.
    ASSERT_EQ(CurrentConnectionConfig()->ConnectionCount, 2);
    ASSERT_EQ(boxes_.size(), 1u);
    ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
    const std::string saved = Read(file);
    // The expected text has CR LF in each case, so this also covers the file that came in with LF
    // alone.
    EXPECT_NE(saved.find(c.refused + "\r\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("[7,1CH,"), std::string::npos);
    EXPECT_NE(saved.find("[6,1CH,"), std::string::npos);
    ASSERT_TRUE(ReadConfigCsv(file.string()));
    EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 2);
    ASSERT_EQ(boxes_.size(), 2u);  // refused again, for the same cause
    // Compares the messages from the closing bracket on, and what stands before it may differ. If
    // "]\r\r" is missing, substr throws and the test fails.
    const auto cause = [](const std::string& box) { return box.substr(box.find("]\r\r")); };
    EXPECT_EQ(cause(boxes_[1].text), cause(boxes_[0].text));
    ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
    EXPECT_EQ(Read(file), saved);
  }
}

TEST_F(ConfigExportTest, RoundTripThroughTheReader) {
  TVar a = Channel("speed", "DB1.DBD0");
  a.jPort = 0xFFFFFFFFu;
  a.jCH = 3;
  a.vPort = 7;
  a.tPort = 0xFFFFFFFFu;
  // 0.5 and 12.25 are exact in binary and fit the decimals written, so they can be compared for
  // equality after the trip through text.
  a.Offset = 0.5f;
  a.HH = 12.25f;
  a.PLCBit = -1;
  a.Group = "Stand 1";
  // The colon has to survive here: an expression is not cleaned the way a name is.
  a.Expressions = "[1:2]*2";
  a.Rate = 1;
  TVar b = Channel("flag", "DB1.DBX4.0", "BIT");
  b.Rate = 1;
  TConnection c = Connection(5, "Mill", {a, b});
  c.PLC_IP = "10.1.1.5";
  c.Slot = 3;
  tree_test::Publish({c, Connection(6, "Second", {Channel("x")})});
  const fs::path file = dir_ / "rt.csv";
  ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
  // Taken after the export, which may have cleaned texts, and before the read, which publishes a
  // new configuration. Taken later, it would be compared with itself.
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  ASSERT_TRUE(ReadConfigCsv(file.string()));
  const ConnectionConfigPtr after = CurrentConnectionConfig();
  ASSERT_EQ(after->ConnectionCount, 2);
  for (int i = 1; i <= 2; ++i) {
    const TConnection& x = before->Connections[i];
    const TConnection& y = after->Connections[i];
    EXPECT_EQ(x.Port, y.Port);
    EXPECT_EQ(x.CH, y.CH);
    EXPECT_EQ(x.TBase, y.TBase);
    EXPECT_EQ(x.Note.str(), y.Note.str());
    EXPECT_EQ(x.PLC_IP.str(), y.PLC_IP.str());
    EXPECT_EQ(x.Slot, y.Slot);
    for (int j = 1; j <= x.CH; ++j) {
      const TVar& p = x.Vars[j];
      const TVar& q = y.Vars[j];
      EXPECT_EQ(p.Name.str(), q.Name.str());
      EXPECT_EQ(p.Note.str(), q.Note.str());
      EXPECT_EQ(p.Type.str(), q.Type.str());
      EXPECT_EQ(p.jPort, q.jPort);
      EXPECT_EQ(p.jCH, q.jCH);
      EXPECT_EQ(p.vPort, q.vPort);
      EXPECT_EQ(p.tPort, q.tPort);
      EXPECT_EQ(p.Offset, q.Offset);
      EXPECT_EQ(p.HH, q.HH);
      EXPECT_EQ(p.PLCBit, q.PLCBit);
      EXPECT_EQ(p.Group.str(), q.Group.str());
      EXPECT_EQ(p.Expressions.str(), q.Expressions.str());
      EXPECT_EQ(p.Gain, q.Gain);
    }
  }
  // The loop shows that both sides agree; this shows that the -1 in the file becomes the full
  // unsigned value again.
  EXPECT_EQ(after->Connections[1].Vars[1].jPort, 0xFFFFFFFFu);
  EXPECT_NE(Read(file).find(",-1   ,3  ,"), std::string::npos);
}

TEST_F(ConfigExportTest, MenuCommandAsksAndHoldsTheCurvesBusy) {
  tree_test::Publish({Connection(5, "Mill", {Channel("a")})});
  DirSignalTree = dir_.string();
  const fs::path file = dir_ / "sub" / "menu.csv";
  fs::create_directory(dir_ / "sub");
  std::vector<FileDialogRequest> asked;
  int32_t busyDuring = 0;
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked.push_back(r);
    // Sampled inside the dialog, because the flag is clear again by the time the command returns.
    busyDuring = CurvesBusy.load();
    return FileDialogAnswer{{file.string()}, 1};
  });
  Exportsignaltree1Click(0);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].save);
  EXPECT_EQ(asked[0].title, "Save config as");
  EXPECT_EQ(asked[0].filter, "(*.csv)|*.csv");
  EXPECT_EQ(asked[0].fileName, "Untitled");
  EXPECT_EQ(asked[0].folder, dir_.string());
  EXPECT_NE(busyDuring, 0);
  EXPECT_EQ(CurvesBusy.load(), 0);
  // The folder of the chosen file becomes the starting folder for the next dialog.
  EXPECT_EQ(DirSignalTree, (dir_ / "sub").string());
  EXPECT_TRUE(fs::exists(file));

  // Cancelled: nothing written, the flag cleared all the same.
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return FileDialogAnswer{};
  });
  Exportsignaltree1Click(0);
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_EQ(CurvesBusy.load(), 0);

  // While the curves are busy nothing is asked.
  CurvesBusy = -1;
  Exportsignaltree1Click(0);
  EXPECT_EQ(asked.size(), 2u);
  // The command leaves a flag alone that it did not set itself.
  EXPECT_EQ(CurvesBusy.load(), -1);
  CurvesBusy = 0;
}


// The save replaces a file with the permission bits its owner gave it; a new
// file gets those of the folder's usual files, unless it holds passwords:
// then it is readable by its owner only, and the log says why.
TEST_F(ConfigExportTest, SaveKeepsAReplacedFilesModeAndMakesANewOneWithPasswordsOwnerOnly) {
  tree_test::Publish({Connection(5, "Mill", {Channel("a")})});
  const std::string programDirBefore = ProgramDir;
  ProgramDir = dir_.string();
  // With this mask a new file gets 0666 without 022, which is 0644, whatever mask the test run was
  // started with. Mask and program folder belong to the whole process, so both are put back at the
  // end.
  const mode_t maskBefore = ::umask(022);
  const struct {
    const char* name;
    mode_t before;  // 0: no file yet
    bool passwords;
    mode_t after;
    bool logged;
  } cases[] = {
      {"new.csv", 0, false, 0644, false},
      {"newSecret.csv", 0, true, 0600, true},
      {"shared.csv", 0644, true, 0644, false},
      {"group.csv", 0640, false, 0640, false},
      {"private.csv", 0600, false, 0600, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir_ / c.name;
    // The mode is set by chmod after writing, since a file made by the stream would get 0644 under
    // the mask above.
    if (c.before) {
      std::ofstream(file, std::ios::binary) << "an earlier save";
      ::chmod(file.c_str(), c.before);
    }
    // The two texts differ in their third field, which is empty or holds a quoted password with a
    // comma inside the quotes.
    ServerSettings.SourceDir[2] = c.passwords ? "host2,u2,\"p,w\",/d2,3" : "host2,u2,,/d2,3";
    ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, c.after);
    // Waiting lines have to reach the log file before it is read. The search includes the file's
    // path, so a line logged for an earlier case does not count.
    FlushLog();
    const std::string log = Read(LogFilePath(LogTime::Now()));
    const bool logged = log.find(file.string() + ": new file readable by its owner only (mode 0600)") != std::string::npos;
    EXPECT_EQ(logged, c.logged);
  }
  ::umask(maskBefore);
  ProgramDir = programDirBefore;
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace zym
