/*
 * Runs tag lists from WinCC exports, single WinCC lists and KEPServerEX through the importers and
 * checks the connections and signals that result. Most tests write small CSV files, import them
 * and read the published result through CurrentConnectionConfig; the tests of limits and frame
 * lengths fill a TagImport draft with ParseWinCCExport and hand it to PublishTagImport. The
 * fixture first publishes a connection named Before, whose survival shows that a failed import
 * changed nothing. A derived fixture scripts the file dialog, so the menu commands can be run with
 * their message boxes collected.
 */
#include "client/config/tag_import.h"
#include "common/frame_layout.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "client/config/client_settings.h"
#include "client/config/config_export.h"
#include "client/config/load_configuration.h"
#include "client/config/tag_file.h"
#include "client/config/tag_import_commands.h"
#include "common/client/language_texts.h"
#include "common/config_reader.h"
#include "common/log.h"
#include "common/text_ops.h"
#include "common/var_line.h"
#include "config/tree_fixture.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

// How a fixture file is stored.
enum class Form { Ansi, LfOnly, NoFinalBreak, Utf16Le, Utf16Be };

// UTF-8 (BMP only) to UTF-16 code units.
std::vector<uint16_t> Utf16Units(const std::string& utf8) {
  // The lead byte alone gives the length of a sequence, and the bytes after it are read by index,
  // so the input has to be complete, valid UTF-8.
  std::vector<uint16_t> out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      out.push_back(b);
      i += 1;
    } else if (b < 0xE0) {
      out.push_back(static_cast<uint16_t>((b & 0x1F) << 6 | (utf8[i + 1] & 0x3F)));
      i += 2;
    } else {
      // Example: E6 B8 A9 gives 0x6000 | 0x0E00 | 0x29 = 0x6E29.
      out.push_back(static_cast<uint16_t>((b & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F)));
      i += 3;
    }
  }
  return out;
}

// `lines` hold UTF-8 for the UTF-16 forms; `ansiLines` the same in GBK.
std::string Encode(const std::vector<std::string>& utf8Lines, const std::vector<std::string>& ansiLines, Form form) {
  std::string joined;
  // The UTF-16 forms need the UTF-8 lines because Utf16Units decodes UTF-8; the byte forms store
  // the GBK lines unchanged.
  const std::vector<std::string>& lines = (form == Form::Utf16Le || form == Form::Utf16Be) ? utf8Lines : ansiLines;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    joined += lines[i];
    // LfOnly ends the last line with a break too. NoFinalBreak puts CR LF between lines but not
    // after the last, so six lines get five breaks.
    if (form == Form::LfOnly) joined += "\n";
    else if (form != Form::NoFinalBreak || i + 1 < lines.size()) joined += "\r\n";
  }
  if (form != Form::Utf16Le && form != Form::Utf16Be) return joined;
  const bool be = form == Form::Utf16Be;
  // The byte order mark U+FEFF is put in front as raw bytes, since the loop below writes just the
  // text.
  std::string out = be ? "\xFE\xFF" : "\xFF\xFE";
  for (uint16_t u : Utf16Units(joined)) {
    // The unit 0x6E29 becomes 6E 29 in big-endian form and 29 6E in little-endian form.
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += be ? hi : lo;
    out += be ? lo : hi;
  }
  return out;
}

const char* const kChineseUtf8 = "\xE6\xB8\xA9\xE5\xBA\xA6";  // "temperature", two characters
// The same two characters in GBK, two bytes each. Signal names are expected in this form whichever
// way the file was stored, UTF-16 included.
const char* const kChineseGbk = "\xCE\xC2\xB6\xC8";

// The line that starts with an apostrophe makes no connection, but the blank line does, with an
// empty name. Con1 stands there twice on purpose: a signal that names it has to arrive in both
// connections.
std::vector<std::string> CexLines() {
  return {"'Connection,Unit,Other,Parameter",
          "Con1,TCP/IP,x,\"S7,10.1.1.5,x,x,3\"",
          "Con2,OMS+,x,\"S7,10.1.1.6,x,x,1\"",
          "Con3,MPI,x,x",
          "",
          "Con1,TCP/IP,x,\"S7,10.1.1.7,x,x,2\""};
}

// The rows cover address spellings and type codes: "DB10,D4.1" with type 1 is expected as
// DB10.DBX4.1, and a:b:%DB1.DW4 as DB1.DBW4. Codes 3, 4, 5, 8 and 10 stand for BYTE, INT, WORD,
// REAL and STRING; 99 is kept as text. @Skip and the signal of connection * are expected in the
// OPC import but not in the S7 one, and the signal of NoSuchCon in neither.
std::vector<std::string> VexLines(const std::string& chinese) {
  return {"'Name,Connection,Symbol,Address,Other,Type,Length",
          "Bit1,Con1,s1,\"DB10,D4.1\",x,1,0",
          "Byte1,Con2,s2,\"DB10,DBB2\",x,3,0",
          "Word1,Con3,s3,a:b:%DB1.DW4,x,5,0",
          "@Skip,Con1,,DB1.DBW0,x,4,0",
          "Real1,Con2,\"a,b\",DB1.DBD10,x,8,0",
          "Str1,Con3,s,DB2.DBB0,x,10,32",
          "Str2,Con3,s,DB2.DBB0,x,11,0",
          "Any,*,,DB5.DBW0,x,4,0",
          "None,NoSuchCon,,,x,8,0",
          chinese + ",Con2,,DB3.DBD0,x,99,10"};
}

struct SignalRow {
  int connection;
  std::string name, note, type, symbol;
  // A negative value means the length is not compared.
  int len;
  bool bit, text;
};

class TagImportTest : public tree_test::TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    dir_ = testing_support::MakeTempDir("zym-tags");
    InitLanguageTexts();
    // The settings are global and an import overwrites them, so a copy is kept for tear-down. The
    // values set next differ from what an import leaves, for example 90 days against 30, which
    // makes both a reset and its absence visible.
    savedSettings_ = ServerSettings;
    ServerSettings.Days = 90;
    ServerSettings.Prefix = "P";
    ServerSettings.IpA = "1.2.3.4";
    ServerSettings.Auto = true;
    ConfigError.clear();
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    SetClearCurveListHandler([] { ++clears_; });
    SetConnectionStateArraysSizer([] { ++sizings_; });
    clears_ = sizings_ = 0;
    // ExpectUnchanged looks for this connection by its note, so the text and the single connection
    // have to match what it checks.
    tree_test::Publish({tree_test::Connection(77, "Before", {tree_test::Channel("old")})});
  }
  void TearDown() override {
    // The message sink, and in the derived fixture the dialog service, hold a pointer to this
    // object, so they are removed before it is destroyed.
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    SetClearCurveListHandler(nullptr);
    SetConnectionStateArraysSizer(nullptr);
    SetLiveMonitoringSource(nullptr);
    ServerSettings = savedSettings_;
    DirSignalTree.clear();
    ConfigError.clear();
    TreeTest::TearDown();
    FlushLog();
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    // The stream is a temporary: it is closed at the end of this statement, so the bytes are in
    // the file before an importer opens it. Binary mode keeps line breaks and UTF-16 bytes as
    // given.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // Writes the three files that make up an export and returns the path of the _vex one. The _dex
  // file may be empty but has to exist, because the import refuses an incomplete set. The
  // connection lines are plain ASCII and therefore serve as both encodings.
  std::string WriteExport(const std::string& base, Form form) {
    Write(base + "_cex.csv", Encode(CexLines(), CexLines(), form));
    Write(base + "_dex.csv", "");
    return Write(base + "_vex.csv", Encode(VexLines(kChineseUtf8), VexLines(kChineseGbk), form));
  }
  void ExpectUnchanged() {
    const ConnectionConfigPtr c = CurrentConnectionConfig();
    EXPECT_EQ(c->ConnectionCount, 1);
    EXPECT_EQ(c->Connections[1].Note.str(), "Before");
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ConfigMode, 1);
    EXPECT_EQ(ConfigPath, "/srv/Config.csv");
  }
  // Rows of one connection must stand in the order of its signals, while rows of different
  // connections may be mixed. The closing loop compares the number of rows with CH, so a signal
  // without a row fails as well, and a connection without rows must be empty.
  static void ExpectSignals(const ConnectionConfig& c, const std::vector<SignalRow>& rows) {
    // Connections count from 1, so slot 0 stays unused.
    std::vector<int> seen(static_cast<std::size_t>(c.ConnectionCount) + 1, 0);
    for (const SignalRow& r : rows) {
      ASSERT_LE(r.connection, c.ConnectionCount);
      const TConnection& con = c.Connections[static_cast<std::size_t>(r.connection)];
      // Counting up first gives the index from 1 that Vars uses: a connection's first row is
      // compared with Vars[1].
      const int j = ++seen[static_cast<std::size_t>(r.connection)];
      ASSERT_LE(j, con.CH) << r.name;
      const TVar& v = con.Vars[static_cast<std::size_t>(j)];
      EXPECT_EQ(v.Name.str(), r.name);
      EXPECT_EQ(v.Note.str(), r.note) << r.name;
      EXPECT_EQ(v.Type.str(), r.type) << r.name;
      EXPECT_EQ(v.Zym_symbol.str(), r.symbol) << r.name;
      if (r.len >= 0) {  // the layout sets the others' sizes
        EXPECT_EQ(v.Len, r.len) << r.name;
      }
      EXPECT_EQ(v.IsBit, r.bit) << r.name;
      EXPECT_EQ(v.IsString, r.text) << r.name;
      EXPECT_EQ(v.Gain, 1.0f) << r.name;
    }
    for (int i = 1; i <= c.ConnectionCount; ++i)
      EXPECT_EQ(c.Connections[static_cast<std::size_t>(i)].CH, seen[static_cast<std::size_t>(i)]) << "connection " << i;
  }
  // Export, read back, compare what the import set.
  void ExpectRoundTrip() {
    // This snapshot supplies the number of connections. The fields are compared between the
    // configuration as it stands after the export and the one published by reading the file back.
    const ConnectionConfigPtr before = CurrentConnectionConfig();
    const fs::path file = dir_ / "roundtrip.csv";
    ASSERT_TRUE(ExportConfigurationCsv(file.string(), 0));
    const ConnectionConfigPtr exported = CurrentConnectionConfig();
    ASSERT_TRUE(ReadConfigCsv(file.string()));
    const ConnectionConfigPtr after = CurrentConnectionConfig();
    ASSERT_EQ(after->ConnectionCount, before->ConnectionCount);
    // In memory a backtick stands for a comma inside a text, and reading the file back gives real
    // commas: a`b is expected as a,b. So the exported side is converted before comparing.
    auto commas = [](const std::string& s) { return text::ReplaceAll(s, "`", ","); };
    for (int i = 1; i <= before->ConnectionCount; ++i) {
      const TConnection& x = exported->Connections[static_cast<std::size_t>(i)];
      const TConnection& y = after->Connections[static_cast<std::size_t>(i)];
      EXPECT_EQ(x.Port, y.Port);
      EXPECT_EQ(x.Kind, y.Kind);
      EXPECT_EQ(x.Swap, y.Swap);
      EXPECT_EQ(x.Note.str(), y.Note.str());
      EXPECT_EQ(x.PLC_IP.str(), y.PLC_IP.str());
      EXPECT_EQ(x.PC_IP.str(), y.PC_IP.str());
      EXPECT_EQ(x.Slot, y.Slot);
      ASSERT_EQ(x.CH, y.CH) << i;
      for (int j = 1; j <= x.CH; ++j) {
        const TVar& p = x.Vars[static_cast<std::size_t>(j)];
        const TVar& q = y.Vars[static_cast<std::size_t>(j)];
        EXPECT_EQ(commas(p.Name.str()), q.Name.str());
        EXPECT_EQ(commas(p.Note.str()), q.Note.str());
        EXPECT_EQ(commas(p.Zym_symbol.str()), q.Zym_symbol.str());
        // A type can be held as a bare code such as 11, so it has to come back in its normalised
        // spelling, not letter for letter.
        EXPECT_EQ(NormalizeTypeName(p.Type.str()), q.Type.str());
        if (q.IsString) {  // the reader's layout sizes the others
          EXPECT_EQ(p.Len, q.Len);
        }
        EXPECT_EQ(p.Gain, q.Gain);
      }
    }
  }
  fs::path dir_;
  TServerSettings savedSettings_;
  std::vector<MessageBoxRequest> boxes_;
  // Static because the counting handlers are lambdas without a capture and cannot reach a fixture
  // object. SetUp therefore zeroes both counters for each test.
  static inline int clears_ = 0;
  static inline int sizings_ = 0;
};

TEST_F(TagImportTest, WinCCExportForS7InEveryFileForm) {
  // The same export is imported once per form, each time over the result of the form before, and
  // has to give the same configuration.
  const Form forms[] = {Form::Ansi, Form::LfOnly, Form::NoFinalBreak, Form::Utf16Le, Form::Utf16Be};
  for (Form form : forms) {
    SCOPED_TRACE(static_cast<int>(form));
    const std::string vex = WriteExport("plant", form);
    {
      // Set again in every pass, so that each import has to bring the empty range back itself.
      MutexLock lock(WorkspaceMutex);
      DataStart = 1;
      DataEnd = 2;
    }
    ASSERT_EQ(ImportWinCCTags(vex), kImportDone) << ConfigError;
    const ConnectionConfigPtr c = CurrentConnectionConfig();
    ASSERT_EQ(c->ConnectionCount, 5);
    struct Con {
      int port, kind;
      const char* note;
      const char* plc;
      int slot;
    } cons[] = {{1000, 21, "Con1", "10.1.1.5", 3}, {1100, 27, "Con2", "10.1.1.6", 1}, {1200, 25, "Con3", "", 0},
                {1300, 25, "", "", 0},             {1400, 21, "Con1", "10.1.1.7", 2}};
    for (int i = 1; i <= 5; ++i) {
      const TConnection& con = c->Connections[i];
      EXPECT_EQ(con.Port, cons[i - 1].port);
      EXPECT_EQ(con.Kind, cons[i - 1].kind);
      EXPECT_EQ(con.Note.str(), cons[i - 1].note);
      EXPECT_EQ(con.PLC_IP.str(), cons[i - 1].plc);
      EXPECT_EQ(con.Slot, cons[i - 1].slot);
      EXPECT_EQ(con.Swap, 1);
      EXPECT_EQ(con.TBase, 10.0);
    }
    // Bit1 appears under connections 1 and 5 because both are named Con1. Connection 4 comes from
    // the blank line and has no row, so it must have no signals.
    ExpectSignals(*c, {{1, "Bit1", "DB10.DBX4.1", "BIT", "s1", -1, true, false},
                       {5, "Bit1", "DB10.DBX4.1", "BIT", "s1", -1, true, false},
                       {2, "Byte1", "DB10.DBB2", "BYTE", "s2", -1, false, false},
                       {2, "Real1", "DB1.DBD10", "REAL", "a`b", -1, false, false},
                       {2, kChineseGbk, "DB3.DBD0", "99", "", -1, false, false},
                       {3, "Word1", "DB1.DBW4", "WORD", "s3", -1, false, false},
                       {3, "Str1", "DB2.DBB0", "STRING", "s", 32, false, true},
                       {3, "Str2", "DB2.DBB0", "11", "s", -1, false, false}});
    EXPECT_EQ(c->BasePeriod, 10.0);
    // SetUp gives the settings their other values once, so the first pass proves the reset and the
    // later ones confirm that it holds.
    EXPECT_EQ(ServerSettings.Days, 30);
    EXPECT_EQ(ServerSettings.Prefix, "");
    EXPECT_EQ(ServerSettings.IpA, "");
    EXPECT_FALSE(ServerSettings.Auto);
    EXPECT_EQ(ServerSettings.LastTime, 600000);
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(DataStart, kEmptyDataStart);
    EXPECT_EQ(DataEnd, kEmptyDataEnd);
  }
  // Stands after the loop, so it exports and rereads the result of the last form, big-endian
  // UTF-16.
  ExpectRoundTrip();
}

TEST_F(TagImportTest, AnyFileOfTheExportNamesIt) {
  const std::string vex = WriteExport("plant", Form::Ansi);
  ASSERT_EQ(ImportWinCCTags(vex), kImportDone);
  // Keeps the first result readable while the next import publishes another, so the two can be
  // compared.
  const ConnectionConfigPtr viaVex = CurrentConnectionConfig();
  ASSERT_EQ(ImportWinCCTags((dir_ / "plant_cex.csv").string()), kImportDone);
  config_test::ExpectSameConfig(*viaVex, *CurrentConnectionConfig());
  ASSERT_EQ(ImportWinCCTags((dir_ / "plant_dex.csv").string()), kImportDone);
}

TEST_F(TagImportTest, FailuresLeaveEverythingAsItWas) {
  // A complete export lies beside the wrong names, so plant.csv and plant_VEX.csv are refused for
  // their names alone; the suffix has to be in lower case.
  WriteExport("plant", Form::Ansi);
  // No half_dex.csv is written, which makes this set incomplete.
  Write("half_cex.csv", "Con1,TCP/IP\r\n");
  Write("half_vex.csv", "");
  // A folder with the expected name passes the check that the file exists and then fails on
  // reading. That separates the unreadable result from the one for an incomplete set.
  fs::create_directory(dir_ / "dircex_cex.csv");
  Write("dircex_dex.csv", "");
  Write("dircex_vex.csv", "");
  Write("dirvex_cex.csv", "Con1,TCP/IP\r\n");
  Write("dirvex_dex.csv", "");
  fs::create_directory(dir_ / "dirvex_vex.csv");
  const std::string d = dir_.string() + "/";
  struct Case {
    std::string file;
    int16_t result;
    std::string error;
  } cases[] = {
      {d + "plant.csv", kImportNotExportName, "\"" + d + "plant.csv\" is not a normal WinCC tag file!"},
      {d + "plant_VEX.csv", kImportNotExportName, "\"" + d + "plant_VEX.csv\" is not a normal WinCC tag file!"},
      {d + "half_cex.csv", kImportFileMissing,
       "\"" + d + "half_cex.csv\" or\r\"" + d + "half_dex.csv\" or\r\"" + d + "half_vex.csv\"\r\ris not existing!"},
      {d + "dircex_vex.csv", kImportFileUnreadable, d + "dircex_cex.csv is error!"},
      {d + "dirvex_cex.csv", kImportFileUnreadable, d + "dirvex_vex.csv is error!"},
  };
  for (const Case& k : cases) {
    // Both importers must refuse in the same way, with the same code and text. ConfigError is
    // emptied before each call so that a text left by the previous one cannot satisfy the
    // comparison.
    for (auto import : {ImportWinCCTags, ImportWinCCTagsAsOpc}) {
      ConfigError.clear();
      EXPECT_EQ(import(k.file), k.result) << k.file;
      EXPECT_EQ(ConfigError, k.error);
      ExpectUnchanged();
      // An import that succeeds sets 30 days, so 90 shows that the settings were not reset before
      // the failure.
      EXPECT_EQ(ServerSettings.Days, 90);
    }
  }
}

TEST_F(TagImportTest, WinCCExportForOpc) {
  const std::string vex = WriteExport("plant", Form::Ansi);
  ASSERT_EQ(ImportWinCCTagsAsOpc(vex), kImportDone) << ConfigError;
  const ConnectionConfigPtr c = CurrentConnectionConfig();
  // The OPC import puts a connection for internal tags in front of the five from the file, so
  // Con1, first in the S7 import, is number 2 here.
  ASSERT_EQ(c->ConnectionCount, 6);
  const char* notes[] = {"Internal tags", "Con1", "Con2", "Con3", "", "Con1"};
  for (int i = 1; i <= 6; ++i) {
    const TConnection& con = c->Connections[i];
    EXPECT_EQ(con.Port, 1000 + 100 * (i - 1));
    EXPECT_EQ(con.Kind, 12);
    EXPECT_EQ(con.Swap, 0);
    EXPECT_EQ(con.Note.str(), notes[i - 1]);
  }
  EXPECT_EQ(c->Connections[2].PLC_IP.str(), "10.1.1.5");
  EXPECT_EQ(c->Connections[2].Slot, 3);
  // The signal of connection * goes to the internal tags. Type 11 becomes STRING with length 20
  // although the file says 0, whereas the S7 import keeps it as 11.
  ExpectSignals(*c, {{1, "Any", "DB5.DBW0", "INT", "", -1, false, false},
                     {2, "Bit1", "DB10.DBX4.1", "BIT", "s1", -1, true, false},
                     {2, "@Skip", "DB1.DBW0", "INT", "", -1, false, false},
                     {6, "Bit1", "DB10.DBX4.1", "BIT", "s1", -1, true, false},
                     {6, "@Skip", "DB1.DBW0", "INT", "", -1, false, false},
                     {3, "Byte1", "DB10.DBB2", "BYTE", "s2", -1, false, false},
                     {3, "Real1", "DB1.DBD10", "REAL", "a`b", -1, false, false},
                     {3, kChineseGbk, "DB3.DBD0", "99", "", -1, false, false},
                     {4, "Word1", "DB1.DBW4", "WORD", "s3", -1, false, false},
                     {4, "Str1", "DB2.DBB0", "STRING", "s", 32, false, true},
                     {4, "Str2", "DB2.DBB0", "STRING", "s", 20, false, true}});
  ExpectRoundTrip();
}

TEST_F(TagImportTest, ReaderRules) {
  // Whole lines whatever ends them; a last line without a break counts.
  const std::vector<std::string_view> lines = SplitTagLines("a,10\r\nb\nc\rd");
  // CR LF counts as one break, so no empty line appears between "a,10" and "b".
  EXPECT_EQ(lines, (std::vector<std::string_view>{"a,10", "b", "c", "d"}));
  // A lone break is one empty line, while an empty text has no line at all. The difference matters
  // because a blank line in a connection list makes a connection.
  EXPECT_EQ(SplitTagLines("\r\n"), std::vector<std::string_view>{""});
  EXPECT_TRUE(SplitTagLines("").empty());
  // The quoted text alone changes, even where it also stands unquoted.
  EXPECT_EQ(ApplyQuoteRule("A,B,\"A,B\""), "A,B, A`B ");
  // A quote that is not closed reaches to the end of the text: the opening mark becomes a blank
  // and the comma behind it a backtick.
  EXPECT_EQ(ApplyQuoteRule("x,\"a,b"), "x, a`b");
  // Without a mark only NUL bytes go; 0xFE is a GBK trail byte.
  EXPECT_EQ(DecodeTagText(std::string("a\0\xFE\x81\xFE", 5)), "a\xFE\x81\xFE");
  EXPECT_EQ(DecodeTagText("\xEF\xBB\xBF" "abc"), "abc");
  // Texts are cut at a character boundary.
  EXPECT_EQ(CutText("ab\xCE\xC2", 3, CharWidthRule::DoubleByte), "ab");
  // The limit counts bytes. The two-byte character ends at byte 4, so it stays with a limit of 4,
  // while a limit of 3 would cut through it and drops it whole.
  EXPECT_EQ(CutText("ab\xCE\xC2", 4, CharWidthRule::DoubleByte), "ab\xCE\xC2");
  EXPECT_EQ(CutText("a\xE6\xB8\xA9", 3, CharWidthRule::Utf8), "a");
  EXPECT_EQ(CutText("abcd", 3, CharWidthRule::SingleByte), "abc");
}

TEST_F(TagImportTest, LongChineseNamesAreCutAtACharacterBoundary) {
  // The single leading byte puts character ends at odd offsets: 1 + 2 × 79 = 159. A cut at 160
  // would split the next character, so 159 bytes are expected to remain.
  std::string name = "x";
  for (int i = 0; i < 100; ++i) name += kChineseGbk;
  Write("cut_cex.csv", "Con1,TCP/IP\r\n");
  Write("cut_dex.csv", "");
  const std::string vex = Write("cut_vex.csv", name + ",Con1,,DB1.DBD0,x,8,0\r\n");
  ASSERT_EQ(ImportWinCCTags(vex), kImportDone);
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Vars[1].Name.str(), name.substr(0, 159));
}

TEST_F(TagImportTest, LimitsDropTheRestAndSaySo) {
  std::string cex, vex;
  // Two entries beyond each limit, 100 connections and 30000 signals, so that the dropped counts
  // can be told from a mere flag.
  for (int i = 0; i < 102; ++i) cex += "C" + std::to_string(i) + ",TCP/IP\r\n";
  for (int i = 0; i < 30002; ++i) vex += "t,C0,,DB1.DBD0,x,8,0\r\n";
  // The draft is filled without touching the published configuration. Parsing applies the limits
  // on counts; the frame lengths are dealt with when the draft is published.
  TagImport t = StartTagImport();
  ParseWinCCExport(cex, vex, WinCCAccess::S7, t);
  EXPECT_EQ(t.config.ConnectionCount, 100);
  EXPECT_EQ(t.droppedConnections, 2);
  EXPECT_EQ(t.config.Connections[1].CH, 30000);
  EXPECT_EQ(t.droppedSignals, 2);
  ConfigError.clear();
  PublishTagImport(t, "plant_vex.csv");
  // Connection 1's frames would need four connections and the list has room
  // for none: it is left out rather than saved as gatherd could not serve it.
  EXPECT_EQ(ConfigError,
            "plant_vex.csv: connection 1 (C0, port 1000) was left out: its frames of 120,014 bytes exceed 32,767 "
            "and it cannot be split into connections that fit (at most 100).\r"
            "plant_vex.csv: 2 connections beyond 100 and 2 signals beyond 30000 per connection were left out.");
  // The connections behind the dropped one move up, so C1 is now the first.
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 99);
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Note.str(), "C1");
}

// An import never makes a connection whose frames gatherd cannot lay out:
// one too long is split into connections that each fit, in its place, the
// signals in their order; one that cannot be laid out at all is left out.
TEST_F(TagImportTest, ConnectionsTooLongForTheirFramesAreSplitOrLeftOut) {
  struct Case {
    std::string name;
    std::vector<std::pair<int, std::string>> tags;  // count, type code and length
    std::vector<int> channels;                       // of the connections made, C0's parts, then C1
    std::vector<int> ports;
    std::string message;
  };
  // In these cases a frame is 14 bytes longer than its values. 8189 REAL need 4 × 8189 + 14 =
  // 32,770 bytes and are split; 8188 need 32,766 and fit. The mixed case adds up to 8 × 20000 + 3
  // × 4001 + 14 = 172,017, and a single text of 32767 to 32768 + 14 = 32,782, which no split can
  // shorten.
  const Case cases[] = {
      {"8189 REAL: frames of 32,770 bytes", {{8189, "8,0"}}, {8188, 1, 1}, {1000, 1001, 1100},
       "p_vex.csv: connection 1 (C0, port 1000) has frames of 32,770 bytes, over 32,767; it was split into 2 "
       "connections (ports 1000, 1001)."},
      // The raw frame is the longer one: 8 bytes a DOUBLE, 4,094 of them a part,
      // and the strings (1 + 4000 bytes) no longer fit behind the last 3,624.
      {"20000 DOUBLE and 3 strings", {{20000, "9,0"}, {3, "10,4000"}}, {4094, 4094, 4094, 4094, 3624, 3, 1},
       {1000, 1001, 1002, 1003, 1004, 1005, 1100},
       "p_vex.csv: connection 1 (C0, port 1000) has frames of 172,017 bytes, over 32,767; it was split into 6 "
       "connections (ports 1000, 1001, 1002, 1003, 1004, 1005)."},
      {"8188 REAL fit", {{8188, "8,0"}}, {8188, 1}, {1000, 1100}, ""},
      {"a text of negative length", {{2, "8,0"}, {1, "10,-5"}}, {1}, {1100},
       "p_vex.csv: connection 1 (C0, port 1000) was left out: a text signal has a negative length."},
      {"one text longer than a frame", {{1, "10,32767"}}, {1}, {1100},
       "p_vex.csv: connection 1 (C0, port 1000) was left out: its frames of 32,782 bytes exceed 32,767 and it "
       "cannot be split into connections that fit (at most 100)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string vex;
    // The number runs on across the groups of tags, so names stay unique and show the file order:
    // the three strings behind 20000 DOUBLE are t20001 to t20003.
    int n = 0;
    for (const auto& [count, type] : c.tags)
      for (int k = 0; k < count; ++k) vex += "t" + std::to_string(++n) + ",C0,,DB1.DBD0,x," + type + "\r\n";
    // A second connection that fits shows that its neighbour is kept whatever happens to C0. The
    // parts of C0 take the ports after 1000, and C1 stays on 1100.
    vex += "last,C1,,DB1.DBD0,x,8,0\r\n";
    TagImport t = StartTagImport();
    ParseWinCCExport("C0,TCP/IP\r\nC1,TCP/IP\r\n", vex, WinCCAccess::S7, t);
    ConfigError.clear();
    PublishTagImport(t, "p_vex.csv");
    EXPECT_EQ(ConfigError, c.message);
    const ConnectionConfigPtr cfg = CurrentConnectionConfig();
    // Has to stop the test on a mismatch, since the loop below indexes the expected channels and
    // ports by connection.
    ASSERT_EQ(cfg->ConnectionCount, static_cast<int>(c.channels.size()));
    int first = 1;  // C0's signals keep their order across the parts
    for (int i = 1; i <= cfg->ConnectionCount; ++i) {
      const TConnection& con = cfg->Connections[static_cast<std::size_t>(i)];
      EXPECT_EQ(con.CH, c.channels[static_cast<std::size_t>(i - 1)]) << i;
      EXPECT_EQ(con.Port, c.ports[static_cast<std::size_t>(i - 1)]) << i;
      EXPECT_GT(con.ValueFrameLen, 0) << "gatherd lays it out, " << i;
      EXPECT_TRUE(MeasureFrameFit(con).fits()) << i;
      // Each part keeps the note C0. With 20000 DOUBLE and 3 strings the parts must begin at t1,
      // t4095, t8189, t12283, t16377 and t20001.
      if (con.Note.str() == "C0" && con.CH > 0) {
        EXPECT_EQ(con.Vars[1].Name.str(), "t" + std::to_string(first)) << i;
        first += con.CH;
      }
    }
  }
}

// Through the command: the one message about a connection that was split
// says so, without first calling it not served.
TEST_F(TagImportTest, SplitConnectionIsToldOnceAsSplit) {
  Write("long_cex.csv", "C0,TCP/IP\r\n");
  Write("long_dex.csv", "");
  std::string vex;
  // One REAL more than the 8188 that fit into a frame, the smallest number that forces a split.
  for (int k = 1; k <= 8189; ++k) vex += "t" + std::to_string(k) + ",C0,,DB1.DBD0,x,8,0\r\n";
  const std::string file = Write("long_vex.csv", vex);
  ASSERT_EQ(ImportWinCCTags(file), kImportDone);
  // The whole text is compared, so a second message before or after this one would fail the test.
  EXPECT_EQ(ConfigError, file + ": connection 1 (C0, port 1000) has frames of 32,770 bytes, over 32,767; it was "
                                "split into 2 connections (ports 1000, 1001).");
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 2);
}

TEST_F(TagImportTest, SingleList) {
  // The list has three heading lines. A file with nothing behind them is a successful import of
  // zero connections, not an error.
  const std::string header = "h1\r\nh2\r\nh3\r\n";
  const std::string empty = Write("empty.csv", header);
  ASSERT_TRUE(ImportWinCCSingleList(empty));
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 0);

  // B1 with type 1 and S1 with connection * are expected to be left out. The suffix .QC is dropped
  // and the comma becomes a dot, so "DB1,DBD4.QC" turns into DB1.DBD4. The last line has no break
  // and still counts.
  const std::string list = Write("list.csv", header +
                                                 "T1,PLC1,\"DB1,DBD4.QC\",x,8\r\n"
                                                 "T2,PLC1,\"DB1,DBD8\",x,8\r\n"
                                                 "B1,PLC1,\"DB1,DBX0.0\",x,1\r\n"
                                                 "S1,*,\"DB1,DBD0\",x,8\r\n"
                                                 "T3,PLC2,\"DB2,DBD0\",x,8");
  ASSERT_TRUE(ImportWinCCSingleList(list));
  const ConnectionConfigPtr c = CurrentConnectionConfig();
  ASSERT_EQ(c->ConnectionCount, 2);
  const TConnection& first = c->Connections[1];
  // The list names a connection but gives no details of it, so the values checked here are ones
  // the import fills in. Ports are 1000 apart here, not 100 as with a full export.
  EXPECT_EQ(first.Port, 1000);
  EXPECT_EQ(first.Kind, 21);
  EXPECT_EQ(first.Slot, 2);
  EXPECT_EQ(first.Swap, 1);
  EXPECT_EQ(first.PLC_IP.str(), "192.168.0.100");
  EXPECT_EQ(first.PC_IP.str(), "192.168.0.216");
  EXPECT_EQ(c->Connections[2].Port, 2000);
  ExpectSignals(*c, {{1, "T1", "DB1.DBD4", "REAL", "", 0, false, false},
                     {1, "T2", "DB1.DBD8", "REAL", "", 0, false, false},
                     {2, "T3", "DB2.DBD0", "REAL", "", 0, false, false}});
  ExpectRoundTrip();

  ConfigError.clear();
  EXPECT_FALSE(ImportWinCCSingleList((dir_ / "missing.csv").string()));
  EXPECT_EQ(ConfigError, (dir_ / "missing.csv").string() + " is error!");
  // A file that cannot be read leaves the earlier configuration of two connections in place.
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 2);
}

TEST_F(TagImportTest, KepServerTagLists) {
  auto line = [](const std::string& name, const std::string& address, const std::string& type,
                 const std::string& symbol) {
    // Builds a row of 16 quoted fields: name, address and type, then twelve empty ones, and the
    // symbol as the last.
    std::string s = "\"" + name + "\",\"" + address + "\",\"" + type + "\"";
    for (int f = 4; f <= 15; ++f) s += ",\"\"";
    return s + ",\"" + symbol + "\"";
  };
  // The heading, the blank line and the unquoted T6 row are expected to give no signal. The
  // unknown type Strange becomes INT, and Char is treated as a text. Unlike in the WinCC imports,
  // "DB1,DBD4" is not rewritten as an address; its comma is merely held as a backtick.
  const std::string press = Write("Press.csv", "Tag Name,Address,Data Type\r\n\r\n" + line("T1", "40001", "Boolean", "s1") +
                                                   "\r\n" + line("T2", "DB1,DBD4", "Float", "") + "\r\n" +
                                                   line("T3", "x", "Char", "") + "\r\n" + line("T4", "x", "Word", "") +
                                                   "\r\n" + line("T5", "x", "Strange", "") + "\r\nT6,x,Word\r\n");
  const std::string furnace = Write("Furnace.csv", line("F1", "x", "Float", ""));
  // One draft collects several files: each one read adds a connection, noted with the file name
  // without its extension and 100 ports further on. The unreadable third file reports an error and
  // leaves the two connections alone.
  TagImport t = StartTagImport();
  EXPECT_EQ(ImportKepServerTags(t, press), kImportDone);
  EXPECT_EQ(ImportKepServerTags(t, furnace), kImportDone);
  ConfigError.clear();
  EXPECT_EQ(ImportKepServerTags(t, (dir_ / "gone.csv").string()), kImportFileUnreadable);
  EXPECT_EQ(ConfigError, (dir_ / "gone.csv").string() + " is error!");
  ASSERT_EQ(t.config.ConnectionCount, 2);
  EXPECT_EQ(t.config.Connections[1].Note.str(), "Press");
  EXPECT_EQ(t.config.Connections[1].Port, 1000);
  EXPECT_EQ(t.config.Connections[2].Note.str(), "Furnace");
  EXPECT_EQ(t.config.Connections[2].Port, 1100);
  for (int i = 1; i <= 2; ++i) {
    EXPECT_EQ(t.config.Connections[i].Kind, 12);
    EXPECT_EQ(t.config.Connections[i].Swap, 0);
  }
  ExpectSignals(t.config, {{1, "T1", "40001", "BIT", "s1", 20, true, false},
                           {1, "T2", "DB1`DBD4", "REAL", "", 20, false, false},
                           {1, "T3", "x", "CHAR", "", 20, false, true},
                           {1, "T4", "x", "WORD", "", 20, false, false},
                           {1, "T5", "x", "INT", "", 20, false, false},
                           {2, "F1", "x", "REAL", "", 20, false, false}});
}

// ---- The menu commands, with a scripted file dialog -----------------------

class TagCommandTest : public TagImportTest {
 protected:
  // The handler keeps its own copy of the paths because it runs later, when a command opens the
  // dialog. It records the request so that tests can check what was asked; a further call replaces
  // the answer.
  void Answer(std::vector<std::string> paths) {
    SetFileDialogService([this, paths](const FileDialogRequest& r) {
      asked_.push_back(r);
      return FileDialogAnswer{paths, 1};
    });
  }
  std::vector<FileDialogRequest> asked_;
};

TEST_F(TagCommandTest, WinCCCommandsAskImportAndTakeTheResult) {
  const std::string vex = WriteExport("plant", Form::Ansi);
  const std::string list = Write("list.csv", "h\r\nh\r\nh\r\nT1,PLC1,\"DB1,DBD4\",x,8\r\n");
  struct Case {
    void (*command)(WindowHandle);
    std::string file;
    std::string title;
    int connections;
    // Expected calls of the handler that clears the curve list. The single-list command makes
    // none, unlike the two export commands.
    int clears;
  } cases[] = {{OpenWinCCtag1Click, vex, "Open WinCC tag by S7", 5, 1},
               {OpenWinCCtagasOPC1Click, vex, "Open WinCC tag by OPC", 6, 1},
               {OpenWinCCtag2Click, list, "Open WinCC tag", 1, 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.title);
    // Every pass starts again from the one connection, so the count checked below comes from this
    // command. The counters are zeroed after publishing, so that step cannot add to them.
    tree_test::Publish({tree_test::Connection(77, "Before", {})});
    clears_ = sizings_ = 0;
    asked_.clear();
    // The dialog has to open in this folder, and after the import the variable has to hold the
    // folder of the chosen file.
    DirSignalTree = "/start";
    Answer({k.file});
    k.command(42);
    // Stops the test if no dialog was opened, since asked_[0] is read next.
    ASSERT_EQ(asked_.size(), 1u);
    EXPECT_EQ(asked_[0].title, k.title);
    EXPECT_EQ(asked_[0].owner, 42u);
    EXPECT_FALSE(asked_[0].save);
    EXPECT_FALSE(asked_[0].multiple);
    EXPECT_EQ(asked_[0].filter, "(*.csv)|*.csv");
    EXPECT_EQ(asked_[0].fileName, "Untitled.csv");
    EXPECT_EQ(asked_[0].folder, "/start");
    EXPECT_EQ(DirSignalTree, dir_.string());
    EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, k.connections);
    EXPECT_EQ(sizings_, 1);
    EXPECT_EQ(clears_, k.clears);
    EXPECT_TRUE(boxes_.empty());
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ConfigMode, 1);
    EXPECT_EQ(ConfigPath, k.file);
  }
}

TEST_F(TagCommandTest, FailedImportShowsTheBoxAndChangesNothing) {
  Write("plant.csv", "x");
  Answer({(dir_ / "plant.csv").string()});
  OpenWinCCtag1Click(1);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].caption, "System information");
  EXPECT_EQ(boxes_[0].icon, MessageIcon::Information);
  EXPECT_EQ(boxes_[0].text, "\"" + (dir_ / "plant.csv").string() + "\" is not a normal WinCC tag file!");
  // The command empties the error once the box has shown it, so it cannot turn up again with a
  // later command.
  EXPECT_TRUE(ConfigError.empty());
  EXPECT_EQ(sizings_, 0);
  ExpectUnchanged();

  // A chosen file that does not exist imports nothing and says nothing.
  Answer({(dir_ / "nothere_vex.csv").string()});
  OpenWinCCtagasOPC1Click(1);
  // Still the one box from the first command. The name has a valid ending, so it is the absence of
  // the file that ends this command silently.
  EXPECT_EQ(boxes_.size(), 1u);
  ExpectUnchanged();
}

TEST_F(TagCommandTest, KepServerCommandWithMissingAndUnreadableFiles) {
  const std::string good = Write("Press.csv", "\"T1\",\"x\",\"Float\"\r\n");
  fs::create_directory(dir_ / "Broken.csv");
  const std::string broken = (dir_ / "Broken.csv").string();
  const std::string missing = (dir_ / "Missing.csv").string();
  DirSignalTree = "/start";
  // The order matters: the file that does not exist comes first and is passed over silently, the
  // folder gives an error, and the import still goes on to the good file.
  Answer({missing, broken, good});
  OpenKEPServerEX1Click(3);
  ASSERT_EQ(asked_.size(), 1u);
  EXPECT_TRUE(asked_[0].multiple);
  // Although DirSignalTree is set, this command passes no start folder, unlike the WinCC commands.
  EXPECT_EQ(asked_[0].folder, "");
  EXPECT_EQ(asked_[0].title, "Open KEPServerEX config by OPC");
  const ConnectionConfigPtr c = CurrentConnectionConfig();
  ASSERT_EQ(c->ConnectionCount, 1);
  EXPECT_EQ(c->Connections[1].Note.str(), "Press");
  EXPECT_EQ(c->BasePeriod, 10.0);
  EXPECT_EQ(ServerSettings.Days, 30);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, broken + " is error!");
  EXPECT_TRUE(ConfigError.empty());
  EXPECT_EQ(clears_, 1);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ConfigPath, missing);  // the first chosen file
    EXPECT_EQ(ConfigMode, 1);
  }

  // Nothing imported: the box, and the configuration stays.
  tree_test::Publish({tree_test::Connection(77, "Before", {})});
  {
    MutexLock lock(WorkspaceMutex);
    // The first run left the chosen path here, so the value ExpectUnchanged looks for is put back
    // before the second run.
    ConfigPath = "/srv/Config.csv";
  }
  boxes_.clear();
  Answer({missing, broken});
  OpenKEPServerEX1Click(3);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, broken + " is error!");
  ExpectUnchanged();
}

TEST_F(TagCommandTest, DisabledWhileMonitoring) {
  EXPECT_TRUE(TagImportCommandsEnabled());
  // Stands in for running monitoring; tear-down removes it again so that later tests find the
  // commands enabled.
  SetLiveMonitoringSource([] { return true; });
  EXPECT_FALSE(TagImportCommandsEnabled());
  // An answer is ready, so a command that went ahead would leave a request in asked_. The empty
  // list shows that the four commands return before opening the dialog.
  Answer({"/x_vex.csv"});
  OpenWinCCtag1Click(1);
  OpenWinCCtag2Click(1);
  OpenWinCCtagasOPC1Click(1);
  OpenKEPServerEX1Click(1);
  EXPECT_TRUE(asked_.empty());
}

}  // namespace
}  // namespace zym
