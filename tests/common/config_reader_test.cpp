#include <gtest/gtest.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "common/config_reader.h"
#include "common/config_text.h"
#include "common/connection_header.h"
#include "common/log.h"
#include "common/frame_layout.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"
#include "support/connection_config.h"
#include "support/temp_dir.h"

using namespace zym;
using namespace zym::config_test;
namespace fs = std::filesystem;

namespace {

ConnectionConfigPtr Cfg() { return CurrentConnectionConfig(); }

class ConfigReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = zym::testing_support::MakeTempDirForAll("zymcfg");
    setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
    InitProgramDir();
    PublishConnectionConfig(ConnectionConfig{});
    ConfigError.clear();
    boxes_.clear();
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    PublishConnectionConfig(ConnectionConfig{});
    FlushLog();  // no line may land in the folder after it is gone
    fs::remove_all(dir_);
  }
  std::string Write(const std::string& name, const std::string& bytes) {
    const fs::path p = dir_ / name;
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
  }
  // Reads `path` as the configuration in use, the boxes cleared and the log
  // file begun anew; `log` gets what the read wrote to it.
  bool ReadLogged(const std::string& path, std::string& log) {
    boxes_.clear();
    const fs::path logFile = LogFilePath(LogTime::Now());
    FlushLog();
    fs::remove(logFile);
    const bool read = ReadConfigCsv(path);
    FlushLog();
    std::ifstream in(logFile, std::ios::binary);
    log.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return read;
  }
  static std::string Section(const std::string& header, const std::vector<std::string>& lines) {
    std::string s = "[" + header + "]\r\nName,Adr/note,Unit\r\n";
    for (const auto& l : lines) s += l + "\r\n";
    return s;
  }

  fs::path dir_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(ConfigReaderTest, SectionsAreFoundOnlyAtLineStartsWithTwoCommas) {
  const std::string text = "[5,2CH,10ms]\r\nCH1=,a\r\n[note, one]\r\nCH2=,b\r\n x[6,1CH,1ms]\r\n[Database]\r\nK=1";
  const auto secs = FindConfigSections(text);
  ASSERT_EQ(secs.size(), 2u);
  EXPECT_EQ(secs[0].name, "5,2CH,10ms");
  EXPECT_EQ(secs[0].nameStart, 1u);
  EXPECT_EQ(secs[0].bodyStart, 13u);  // the second character after "]"
  // The one-comma line belongs to the body of the section before it.
  EXPECT_NE(text.substr(secs[0].bodyStart, secs[0].bodyEnd - secs[0].bodyStart).find("CH2="), std::string::npos);
  EXPECT_EQ(secs[1].name, "Database");
  EXPECT_EQ(text[secs[0].bodyEnd], '\n');
  EXPECT_EQ(secs[1].bodyEnd, text.size());
}

TEST_F(ConfigReaderTest, BracketCommasProtectedOnTheirLineOnly) {
  std::string t = "a,[b,c],d,[e,\r\nf],g";
  ProtectBracketCommas(t, 0, t.size());
  EXPECT_EQ(t, "a,[b`c],d,[e,\r\nf],g");
}

TEST_F(ConfigReaderTest, ReadsConnectionsSignalsAndSettings) {
  const std::string text =
      Section("5,4CH,10.000ms,192.168.0.10,21S,Mill,192.168.0.216",
              {"CH1=,speed,DB1.DBD0,m/s,4,0,2,REAL", "CH2=,flag[1,2],DB1.DBX4.0,,1,0,1,BIT",
               "CH4=,last,DB1.DBD8,,4,0,0,REAL"}) +
      Section("5,1CH,10.000ms,192.168.0.11,21,Dup,192.168.0.216", {"CH1=,x,,,,,,INT"}) +
      Section("6,1CH,2.000ms,192.168.0.12,21,Six,192.168.0.216", {"CH1=,y[a,b],,,,,,REAL"}) +
      "[Database]\r\nDatabaseType=0\r\n";
  ASSERT_TRUE(ReadConfigCsv(Write("Config.csv", text)));
  EXPECT_TRUE(ConfigError.empty());
  const ConnectionConfigPtr cfg = Cfg();
  ASSERT_EQ(cfg->ConnectionCount, 3);
  EXPECT_EQ(PortIndex(*cfg, 5), 1);
  EXPECT_EQ(PortIndex(*cfg, 6), 3);
  const TConnection& c = cfg->Connections[1];
  EXPECT_EQ(c.Note.str(), "Mill");
  ASSERT_EQ(c.CH, 4);
  EXPECT_EQ(c.Vars[1].Name.str(), "speed");
  EXPECT_FLOAT_EQ(c.Vars[1].Gain, 2.0f);
  EXPECT_EQ(c.Vars[2].Name.str(), "flag[1,2]");
  // Signal 3 has no line: defaults, and signal 4 still reads.
  EXPECT_EQ(c.Vars[3].Name.str(), "");
  EXPECT_FLOAT_EQ(c.Vars[3].Gain, 1.0f);
  EXPECT_EQ(c.Vars[4].Name.str(), "last");
  // The comma in brackets survives in the last section too.
  EXPECT_EQ(cfg->Connections[3].Vars[1].Name.str(), "y[a,b]");
  // The frame layout ran: served periods unified to the smallest.
  EXPECT_DOUBLE_EQ(cfg->BasePeriod, cfg->Connections[1].TBase);
  EXPECT_GT(cfg->Connections[1].ValueFrameLen, 14);
  EXPECT_TRUE(ConfigText.empty());
}

// The same text, its lines ended as editors write them: every form reads as
// the CR LF one, signal by signal, with its settings.
std::string WithLineEnds(const std::string& crlf, const std::vector<const char*>& ends) {
  std::string out;
  std::size_t k = 0, start = 0;
  for (std::size_t p; (p = crlf.find("\r\n", start)) != std::string::npos; start = p + 2)
    out += crlf.substr(start, p - start) + ends[k++ % ends.size()];
  return out + crlf.substr(start);
}

TEST_F(ConfigReaderTest, EveryLineEndReadsAlike) {
  // Three signals of 4, 2 and 4 bytes: one field read one off moves the
  // types and every position behind it.
  const std::string crlf =
      "[2001,3CH,10.000ms,192.168.0.10,25S,Line 1,192.168.0.216]\r\nName,Adr/note,Unit\r\n"
      "CH1=,Temperature,,degC,,,,REAL\r\nCH2=,Pressure,,bar,,,,INT\r\nCH3=,Speed,,m/s,,,,REAL\r\n"
      "[Remain]\r\nDays=20\r\n";
  struct Case {
    const char* name;
    std::vector<const char*> ends;
  } cases[] = {
      {"CR LF", {"\r\n"}}, {"LF", {"\n"}}, {"CR", {"\r"}}, {"mixed", {"\n", "\r\n", "\n", "\r\n", "\r"}},
      {"mixed the other way", {"\r\n", "\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    boxes_.clear();
    ServerSettings.Days = 0;
    ASSERT_TRUE(ReadConfigCsv(Write("Config.csv", WithLineEnds(crlf, c.ends))));
    EXPECT_TRUE(boxes_.empty());
    const ConnectionConfigPtr cfg = Cfg();
    ASSERT_EQ(cfg->ConnectionCount, 1);
    EXPECT_TRUE(cfg->Refusals.empty());
    const TConnection& con = cfg->Connections[1];
    EXPECT_EQ(con.PC_IP.str(), "192.168.0.216");
    ASSERT_EQ(con.CH, 3);
    const char* names[] = {"", "Temperature", "Pressure", "Speed"};
    const char* units[] = {"", "degC", "bar", "m/s"};
    const char* types[] = {"", "REAL", "INT", "REAL"};
    for (int i = 1; i <= 3; ++i) {
      EXPECT_EQ(con.Vars[i].Name.str(), names[i]);
      EXPECT_EQ(con.Vars[i].Unit.str(), units[i]);
      EXPECT_EQ(con.Vars[i].Type.str(), types[i]);
    }
    // Raw positions in the datagram: 0, 4 and 6.
    EXPECT_EQ(con.Vars[1].FramePosRecv, 0);
    EXPECT_EQ(con.Vars[2].FramePosRecv, 4);
    EXPECT_EQ(con.Vars[3].FramePosRecv, 6);
    EXPECT_EQ(ServerSettings.Days, 20);
  }
}

// A connection section with a line the reader cannot take is left out,
// whatever line ends it has: a box and a log line name the file, the line
// that is the cause and why, and the section is kept as it stood (with CR
// LF), so a save writes it back. The good connection beside it loads.
TEST_F(ConfigReaderTest, ALineThatCannotBeReadLeavesItsConnectionOutWithItsNumber) {
  const std::string header = "9,3CH,10.000ms,1.2.3.4,21,Sheet,1.2.3.5";
  struct Case {
    std::vector<std::string> lines;  // of the section, after its name (line 4)
    int line;                        // the cause
    std::string shown;               // the box's reason
    std::string logged;
  } cases[] = {
      {{"Name,Adr/note,Unit", "CH1=,a", "CH2,b,,,,,,INT", "CH3=,c"}, 7,
       "The line cannot be read: a signal line begins with CH", "the line is no signal line (CH, the signal's number, \"=\")"},
      {{"CH1=,a", "CH2 =,b", "CH3=,c"}, 6, "The line cannot be read", "the line is no signal line (CH, the signal's number, \"=\")"},
      {{"CH1=,a", "ch2=,b", "CH3=,c"}, 6, "The line cannot be read", "the line is no signal line (CH, the signal's number, \"=\")"},
      {{"CH1=,a", "CH02=,b", "CH3=,c"}, 6, "The line cannot be read", "the line is no signal line (CH, the signal's number, \"=\")"},
      {{"CH1=,a", "b,,bar,,,,INT", "CH3=,c"}, 6, "The line cannot be read", "the line is no signal line (CH, the signal's number, \"=\")"},
      {{"CH1=,a", "CH2=,b", "CH3=,c", "CH4=,d"}, 8, "The line is for signal 4, but the section has 3 signals",
       "the line is for signal 4, but the section has 3 signals"},
      {{"CH1=,a", "CH2=,b", "CH2=,b2", "CH3=,c"}, 7, "Signal 2 has a line already (line 6)",
       "a second line for signal 2 (the first is line 6)"},
      {{"CH1=,a", "[note, one]", "CH2=,b", "CH3=,c"}, 6, "The bracketed line is no section",
       "a bracketed line that is no section stands above signal lines"},
      {{"CH1=,a", "CH2=,\"b, c\",,bar", "CH3=,c"}, 6, "A spreadsheet has put quotes around a field",
       "a field in double quotes holds a comma and splits the signal line"},
  };
  for (const char* end : {"\r\n", "\n"}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.lines[1] + (end == std::string("\n") ? " (LF)" : " (CR LF)"));
      std::string refused = "[" + header + "]";
      for (const std::string& l : c.lines) refused += "\r\n" + l;
      const std::string text =
          WithLineEnds("[7,1CH,10.000ms,1.2.3.4,21,Good,1.2.3.5]\r\nCH1=,g\r\n\r\n" + refused + "\r\n", {end});
      const std::string path = Write("Config.csv", text);
      std::string log;
      ASSERT_TRUE(ReadLogged(path, log));
      const ConnectionConfigPtr cfg = Cfg();
      ASSERT_EQ(cfg->ConnectionCount, 1);
      EXPECT_EQ(cfg->Connections[1].Port, 7);
      ASSERT_EQ(boxes_.size(), 1u);
      const std::string place = path + ", line " + std::to_string(c.line) + ": [" + header + "]\r\r";
      EXPECT_EQ(boxes_[0].text.rfind(place + c.shown, 0), 0u) << boxes_[0].text;
      EXPECT_NE(log.find(path + ": line " + std::to_string(c.line) + ": " + c.logged + "; connection [" + header +
                         "] is left out"),
                std::string::npos)
          << log;
      ASSERT_EQ(cfg->Refusals.size(), 1u);
      EXPECT_EQ(cfg->Refusals[0].Line, c.line);
      EXPECT_EQ(cfg->Refusals[0].Section, header);
      ASSERT_EQ(cfg->RefusedSections.size(), 1u);
      EXPECT_EQ(cfg->RefusedSections[0], refused);
    }
  }
}

// What the reader passes over without a word: blank lines, ";" comments,
// the column names above the signal lines, a signal without a line, and the
// lines of a section commented out below the last signal line.
TEST_F(ConfigReaderTest, LinesThatAreReadAsNothingRefuseNothing) {
  const std::vector<std::vector<std::string>> bodies = {
      {"No,   Name,Adr/note", "", "CH1=,a", "  ", "CH3=,c"},
      {"; written by hand", "Name,Adr/note,Unit", "CH1=,a", "; the second", "CH2=,b", "CH3=,c", ""},
      {"CH1=,a", "CH2=,b", "CH3=,c", ";[8,1CH,10.000ms,1.2.3.4,21,Old,1.2.3.5]", "CH1=,old", "whatever"},
      {"CH1=,a", "CH2=,b", "CH3=,c", "[no section]", "Key=1"},
  };
  for (const auto& lines : bodies) {
    SCOPED_TRACE(lines[0]);
    boxes_.clear();
    std::string text = "[9,3CH,10.000ms,1.2.3.4,21,Sheet,1.2.3.5]\r\n";
    for (const std::string& l : lines) text += l + "\r\n";
    ASSERT_TRUE(ReadConfigCsv(Write("Config.csv", text)));
    EXPECT_TRUE(boxes_.empty()) << boxes_[0].text;
    ASSERT_EQ(Cfg()->ConnectionCount, 1);
    EXPECT_EQ(Cfg()->Connections[1].Vars[1].Name.str(), "a");
    EXPECT_EQ(Cfg()->Connections[1].Vars[3].Name.str(), "c");
  }
}

// A section refused for its own name is kept as it stood too, and its box
// names the real cause: a period of 0 ms fails the period's check; a period
// a spreadsheet quoted with its decimal comma ("10,000ms") splits the name,
// which the box says rather than the check of the field the split shifted.
TEST_F(ConfigReaderTest, ASectionRefusedForItsNameIsKeptWithItsRealCause) {
  struct Case {
    std::string header;
    std::string shown;
    std::string logged;
  } cases[] = {
      {"9,2CH,0.000ms,1.2.3.4,21,Zero,1.2.3.5", "The sample period is error!",
       "the sample period is not 0.01 ms or more"},
      {"9,2CH,\"10,000ms\",1.2.3.4,21,Sheet,1.2.3.5",
       "A spreadsheet has put quotes around a field that holds a comma, which splits the section's name",
       "a field in double quotes holds a comma and splits the section's name"},
      {"9,2CH,10.000ms,1.2.3.4,21,\"Mill, north\",1.2.3.5",
       "A spreadsheet has put quotes around a field that holds a comma, which splits the section's name",
       "a field in double quotes holds a comma and splits the section's name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    const std::string refused = "[" + c.header + "]\r\nCH1=,a\r\nCH2=,b";
    const std::string path =
        Write("Config.csv", "[7,1CH,10.000ms,1.2.3.4,21,Good,1.2.3.5]\r\nCH1=,g\r\n" + refused + "\r\n[Remain]\r\nDays=20\r\n");
    std::string log;
    ASSERT_TRUE(ReadLogged(path, log));
    ASSERT_EQ(Cfg()->ConnectionCount, 1);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text.rfind(path + ", line 3: [" + c.header + "]\r\r" + c.shown, 0), 0u) << boxes_[0].text;
    EXPECT_EQ(boxes_[0].text.find("The type of data source"), std::string::npos) << boxes_[0].text;
    EXPECT_NE(log.find("line 3: " + c.logged + "; connection [" + c.header + "] is left out"), std::string::npos)
        << log;
    ASSERT_EQ(Cfg()->RefusedSections.size(), 1u);
    EXPECT_EQ(Cfg()->RefusedSections[0], refused);
    ASSERT_EQ(Cfg()->Refusals.size(), 1u);
    EXPECT_EQ(Cfg()->Refusals[0].Line, 3);
  }
}

TEST_F(ConfigReaderTest, OnlySettingsSection) {
  ASSERT_TRUE(ReadConfigCsv(Write("Config.csv", "[Database]\r\nDatabaseType=1\r\n")));
  EXPECT_EQ(Cfg()->ConnectionCount, 0);
}

TEST_F(ConfigReaderTest, SettingsAreParsedEvenWithoutSettingsSections) {
  ASSERT_TRUE(ReadConfigCsv(Write("a.csv", Section("5,1CH,10.000ms,1.2.3.4,21,A,1.2.3.5", {"CH1=,a"}) +
                                               "[DataFile]\r\nDays=30\r\n")));
  EXPECT_EQ(ServerSettings.Days, 30);
  // Connections only: the settings take their first values again.
  ASSERT_TRUE(ReadConfigCsv(Write("b.csv", Section("5,1CH,10.000ms,1.2.3.4,21,A,1.2.3.5", {"CH1=,a"}))));
  EXPECT_EQ(Cfg()->ConnectionCount, 1);
  EXPECT_EQ(ServerSettings.Days, 90);
}

// UTF-8 to UTF-16 code units, as an editor's "Unicode" writes them.
std::string Utf16(const std::string& utf8, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    const int more = c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t cp = more == 0 ? c : c & (more == 1 ? 0x1F : 0x0F);
    for (int k = 1; k <= more; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(more) + 1;
    const char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
    out += bigEndian ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

std::string Indented(const std::string& text, const std::string& blanks) {
  std::string out = blanks;
  for (std::size_t i = 0; i < text.size(); ++i) {
    out += text[i];
    if (text[i] == '\n' && i + 1 < text.size()) out += blanks;
  }
  return out;
}

// The same configuration as editors save it: with a byte-order mark (UTF-8
// as Notepad writes it, UTF-16 either way round), indented by the page it
// was copied from, with other line ends. Every form reads both connections,
// their names in the code page of stored texts, and the settings, without a
// box or a refusal.
TEST_F(ConfigReaderTest, EveryFormAnEditorSavesReadsAlike) {
  const std::string utf8 =
      "[2001,3CH,10.000ms,192.168.0.10,25S,Line 1,192.168.0.216]\r\nName,Adr/note,Unit\r\n"
      "CH1=,温度,,degC,,,,REAL\r\nCH2=,Pressure,,bar,,,,INT\r\nCH3=,Speed,,m/s,,,,REAL\r\n"
      "[2002,1CH,10.000ms,192.168.0.11,25,Line 2,192.168.0.216]\r\nName,Adr/note,Unit\r\nCH1=,压力,,bar,,,,DINT\r\n"
      "[Remain]\r\nDays=20\r\n";
  std::string gbk = utf8;
  gbk.replace(gbk.find("温度"), std::string("温度").size(), "\xCE\xC2\xB6\xC8");
  gbk.replace(gbk.find("压力"), std::string("压力").size(), "\xD1\xB9\xC1\xA6");
  const std::string lf = WithLineEnds(utf8, {"\n"});
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"code page of stored texts", gbk},
      {"UTF-8 mark", "\xEF\xBB\xBF" + utf8},
      {"UTF-8 mark, LF", "\xEF\xBB\xBF" + lf},
      {"UTF-16 LE", Utf16(utf8, false)},
      {"UTF-16 BE, LF", Utf16(lf, true)},
      {"four blanks", Indented(gbk, "    ")},
      {"a tab, LF", Indented(WithLineEnds(gbk, {"\n"}), "\t")},
      {"UTF-8 mark and blanks", "\xEF\xBB\xBF" + Indented(utf8, "  ")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ServerSettings.Days = 0;
    std::string log;
    ASSERT_TRUE(ReadLogged(Write("Config.csv", c.bytes), log));
    EXPECT_TRUE(boxes_.empty());
    const ConnectionConfigPtr cfg = Cfg();
    ASSERT_EQ(cfg->ConnectionCount, 2);
    EXPECT_TRUE(cfg->Refusals.empty());
    const TConnection& one = cfg->Connections[1];
    EXPECT_EQ(one.Port, 2001);
    ASSERT_EQ(one.CH, 3);
    EXPECT_EQ(one.Vars[1].Name.str(), "\xCE\xC2\xB6\xC8");
    EXPECT_EQ(one.Vars[2].Type.str(), "INT");
    EXPECT_EQ(one.Vars[3].Unit.str(), "m/s");
    EXPECT_EQ(one.Vars[3].FramePosRecv, 6);
    const TConnection& two = cfg->Connections[2];
    EXPECT_EQ(two.Port, 2002);
    ASSERT_EQ(two.CH, 1);
    EXPECT_EQ(two.Vars[1].Name.str(), "\xD1\xB9\xC1\xA6");
    EXPECT_EQ(two.Vars[1].Type.str(), "DINT");
    EXPECT_EQ(ServerSettings.Days, 20);
    // A mark is named in the log; without one nothing is said.
    const bool marked = c.bytes[0] == '\xEF' || c.bytes[0] == '\xFF' || c.bytes[0] == '\xFE';
    EXPECT_EQ(log.find("written as") != std::string::npos, marked) << log;
  }
}

// Lines above the first section belong to no connection: they are named,
// with their numbers, and the load is not taken as a whole one. Blank lines
// and comments there are nothing.
TEST_F(ConfigReaderTest, LinesAboveTheFirstSectionAreNamed) {
  const std::string text = "Configuration of mill 3\r\n;exported 2026-12-01\r\n\r\n  \r\nstand,F1\r\n" +
                           Section("5,1CH,10.000ms,1.2.3.4,21,A,1.2.3.5", {"CH1=,a"});
  std::string log;
  ASSERT_TRUE(ReadLogged(Write("Config.csv", text), log));
  const ConnectionConfigPtr cfg = Cfg();
  EXPECT_EQ(cfg->ConnectionCount, 1);
  ASSERT_EQ(cfg->Refusals.size(), 2u);
  EXPECT_EQ(cfg->Refusals[0].Line, 1);
  EXPECT_EQ(cfg->Refusals[1].Line, 5);
  EXPECT_TRUE(cfg->Refusals[0].Section.empty());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.find("Config.csv, line 1, 5:"), std::string::npos) << boxes_[0].text;
  EXPECT_NE(boxes_[0].text.find("belongs to no connection"), std::string::npos) << boxes_[0].text;
  EXPECT_NE(log.find("line 1: The line stands above the first section"), std::string::npos) << log;
  EXPECT_NE(log.find("line 5: The line stands above the first section"), std::string::npos) << log;
  EXPECT_EQ(log.find("line 2:"), std::string::npos) << log;
  // The mark of a saved text that held the logical connection is no such line.
  ASSERT_TRUE(ReadLogged(Write("Config.csv", "[Logicals]\r\nLogicalConnection=1\r\n\r\n" +
                                                 Section("5,1CH,10.000ms,1.2.3.4,21,A,1.2.3.5", {"CH1=,a"})),
                         log));
  EXPECT_TRUE(Cfg()->Refusals.empty());
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(ConfigReaderTest, MissingFileAndFileWithoutSection) {
  ConfigError = "pending";
  EXPECT_FALSE(ReadConfigCsv((dir_ / "none.csv").string()));
  EXPECT_EQ(ConfigError, "pending");
  // Without any section the file is refused at the line most likely meant as one.
  const std::string path = Write("Config.csv", "no sections here\r\n[one,comma]\r\n");
  std::string log;
  EXPECT_FALSE(ReadLogged(path, log));
  EXPECT_EQ(ConfigError, path + " is error!\r\r" + path + ", line 2: " + EnglishConfigLabelText(920));
  EXPECT_NE(log.find("line 2: No line of the file is a section"), std::string::npos) << log;
  EXPECT_TRUE(ConfigText.empty());
  // Nothing bracketed at all: the cause without a line.
  const std::string plain = Write("plain.csv", "port,count,period\r\n5,1,10\r\n");
  EXPECT_FALSE(ReadConfigCsv(plain));
  EXPECT_EQ(ConfigError, plain + " is error!\r\r" + EnglishConfigLabelText(920));
}

// A header that fails its checks is left out with a box that names the
// file and the line it stands on, the header and the cause.
TEST_F(ConfigReaderTest, FailingHeaderIsReportedAndSkipped) {
  struct Case {
    std::string header;
    const char* cause;
  } cases[] = {
      {"3000000000,2CH,10.000ms,1.2.3.4,21,Bad,1.2.3.5", "The address of data source is error!"},
      {"-5,2CH,10.000ms,1.2.3.4,21,Bad,1.2.3.5", "The address of data source is error!"},
      {"8,2CH,0ms,1.2.3.4,21,Bad,1.2.3.5", "The sample period is error!"},
      {"8,2CH,NaNms,1.2.3.4,21,Bad,1.2.3.5", "The sample period is error!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    boxes_.clear();
    // The bad section is the second, its header on line 4.
    const std::string text = Section("7,1CH,10.000ms,1.2.3.4,21,Good,1.2.3.5", {"CH1=,g"}) +
                             Section(c.header, {"CH1=,a"});
    const std::string path = Write("Config.csv", text);
    ASSERT_TRUE(ReadConfigCsv(path));
    ASSERT_EQ(Cfg()->ConnectionCount, 1);
    EXPECT_EQ(Cfg()->Connections[1].Port, 7);
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].caption, "System information");
    const int code = ValidateConnectionHeader(c.header);
    ASSERT_NE(code, 0);
    EXPECT_EQ(boxes_[0].text, path + ", line 4: [" + c.header + "]\r\r" + ConfigErrorTexts[code]);
    EXPECT_EQ(ConfigErrorTexts[code].rfind(c.cause, 0), 0u);
  }
}

// Why a configuration that is there cannot be read: a missing permission
// names the owner, group and mode (who may read it), other failures are the
// system's words, and a file that can be read, or is not there, gives nothing.
TEST_F(ConfigReaderTest, FileReadProblemSaysWhoMayReadIt) {
  const std::string csv = Write("Config.csv", "[7,1CH,10ms]\r\n");
  EXPECT_EQ(FileReadProblem(csv), "");
  EXPECT_EQ(FileReadProblem((dir_ / "none.csv").string()), "");
  fs::create_symlink("loop", dir_ / "loop");
  EXPECT_EQ(FileReadProblem((dir_ / "loop").string()), std::strerror(ELOOP));
  if (::geteuid() != 0) GTEST_SKIP() << "reading as another user needs root";
  const group* daemon = ::getgrgid(1);
  ASSERT_NE(daemon, nullptr);
  const std::string groupName = daemon->gr_name;
  ASSERT_EQ(::chown(csv.c_str(), 0, 1), 0);
  ASSERT_EQ(::chmod(csv.c_str(), 0640), 0);
  ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // As a user outside the group; the answer goes back through the pipe.
    ::close(fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(1);
    const std::string why = FileReadProblem(csv);
    const ssize_t n = ::write(fds[1], why.data(), why.size());
    ::_exit(n == static_cast<ssize_t>(why.size()) ? 0 : 2);
  }
  ::close(fds[1]);
  std::string got;
  char buf[256];
  for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) got.append(buf, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(got, "there is no permission to read it (owner root, group " + groupName + ", mode 0640)");
}

// A signal line a spreadsheet has saved with quotes around a field holding
// a comma would load with its later fields shifted (the type's column read
// as the gain): its connection is left out, with a box and a log line that
// name the file and the line. Quotes that split nothing are plain text.
TEST_F(ConfigReaderTest, SignalLineSplitBySpreadsheetQuotesLeavesItsConnectionOut) {
  const std::string tail = ",C,0,0.000000,4.000000,INT,0";
  struct Case {
    std::string line;
    bool refused;
    std::string name;  // of the signal when loaded
  } cases[] = {
      {"CH2=,\"Temp, zone 1\",\"a,b\"" + tail, true, ""},
      {"CH2=,Temp,\"DB1,DBD4\"" + tail, true, ""},
      {"CH2=,\"a\"\"b, c\",DB1" + tail, true, ""},
      {"CH2=,\"Temp zone 1\",DB1" + tail, false, "\"Temp zone 1\""},
      {"CH2=,Temp \"A\",DB1" + tail, false, "Temp \"A\""},
      {"CH2=,\"\",DB1" + tail, false, "\"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    const std::string header = "9,2CH,10.000ms,1.2.3.4,21,Sheet,1.2.3.5";
    const std::string text = Section("7,1CH,10.000ms,1.2.3.4,21,Good,1.2.3.5", {"CH1=,g"}) +
                             Section(header, {"CH1=,first", c.line});
    const std::string path = Write("Config.csv", text);
    std::string log;
    ASSERT_TRUE(ReadLogged(path, log));
    const ConnectionConfigPtr cfg = Cfg();
    if (c.refused) {
      ASSERT_EQ(cfg->ConnectionCount, 1);
      EXPECT_EQ(cfg->Connections[1].Port, 7);
      ASSERT_EQ(boxes_.size(), 1u);
      // The header is line 4, the broken signal line the seventh.
      EXPECT_EQ(boxes_[0].text, path + ", line 7: [" + header + "]\r\rA spreadsheet has put quotes around a field "
                                "that holds a comma, which splits the signal line; the connection is left out. "
                                "Save the file as plain text without quotes.");
      EXPECT_NE(log.find(path + ": line 7: a field in double quotes holds a comma and splits the signal line; "
                                "connection [" + header + "] is left out"),
                std::string::npos);
    } else {
      ASSERT_EQ(cfg->ConnectionCount, 2);
      EXPECT_TRUE(boxes_.empty());
      const TVar& v = cfg->Connections[2].Vars[2];
      EXPECT_EQ(v.Name.str(), c.name);
      EXPECT_EQ(v.Note.str(), "DB1");
      EXPECT_FLOAT_EQ(v.Gain, 4.0f);
      EXPECT_EQ(v.Type.str(), "INT");
    }
  }
}

// A text saved while the configuration held the logical connection: its
// section, wherever it stands, is skipped with one log line and no box, and
// everything else loads (also the settings behind it).
TEST_F(ConfigReaderTest, LogicalConnectionSectionIsSkippedWithOneLogLine) {
  const std::string logical = "-1,2CH,10.000ms,,25,Logicals";
  const std::string a = Section("5,1CH,10.000ms,1.2.3.4,21,A,1.2.3.5", {"CH1=,a"});
  const std::string b = Section("7,1CH,20.000ms,1.2.3.4,21,B,1.2.3.5", {"CH1=,b"});
  const std::string l = Section(logical, {"CH1=,x-1", "CH2=,x-2"});
  const std::string settings = "\r\n[Remain]\r\nDays=20\r\n";
  for (const std::string& text : {l + a + b + settings, a + l + b + settings, a + b + l + settings}) {
    std::string log;
    ASSERT_TRUE(ReadLogged(Write("Config.csv", text), log));
    const ConnectionConfigPtr cfg = Cfg();
    ASSERT_EQ(cfg->ConnectionCount, 2);
    EXPECT_EQ(cfg->Connections[1].Vars[1].Name.str(), "a");
    EXPECT_EQ(cfg->Connections[2].Vars[1].Name.str(), "b");
    EXPECT_EQ(PortIndex(*cfg, -1), 0);
    EXPECT_TRUE(boxes_.empty());
    EXPECT_EQ(ServerSettings.Days, 20);
    std::istringstream in(log);
    int lines = 0, naming = 0;
    for (std::string line; std::getline(in, line); ++lines)
      if (line.find("[" + logical + "]") != std::string::npos) ++naming;
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(naming, 1);
  }
}

// The frame layout gives every served connection the common period; each
// keeps the one it was configured with, and its header is written with it.
TEST_F(ConfigReaderTest, EachConnectionKeepsItsConfiguredPeriod) {
  struct Case {
    const char* header;
    double own;
    double inUse;
  } cases[] = {
      {"1,1CH,10.000ms,,21", 10, 1},     {"2,1CH,20.000ms,,21", 20, 1},
      {"3,1CH,1.000ms,,21", 1, 1},       {"4,1CH,2.000ms,,27", 2, 1},
      {"5,1CH,0.0625ms,,50", 0.0625, 0.0625},  // not served: keeps its own in use too
      {"6,1CH,10.000ms,,6", 10, 10},
  };
  std::string text;
  for (const Case& c : cases) text += Section(c.header, {"CH1=,s"});
  ASSERT_TRUE(ReadConfigCsv(Write("Config.csv", text)));
  const ConnectionConfigPtr cfg = Cfg();
  EXPECT_EQ(cfg->BasePeriod, 1.0);
  ASSERT_EQ(cfg->ConnectionCount, 6);
  for (int i = 1; i <= 6; ++i) {
    const Case& c = cases[i - 1];
    const TConnection& con = cfg->Connections[i];
    EXPECT_EQ(con.TBase, c.inUse) << c.header;
    EXPECT_EQ(con.ConfiguredPeriod, c.own) << c.header;
    EXPECT_EQ(FormatConnectionHeader(&con), c.header);
  }
  // A later layout, after the list changed, still starts from the own periods
  // only where the list has none yet (a connection made elsewhere).
  ConnectionConfig next = *cfg;
  next.Connections[1].ConfiguredPeriod = 0;
  next.Connections[1].TBase = 4;
  ComputeFrameLayout(next);
  EXPECT_EQ(next.Connections[1].ConfiguredPeriod, 4);
  EXPECT_EQ(next.Connections[2].ConfiguredPeriod, 20);
}

TEST_F(ConfigReaderTest, SectionsAfterTheHundredthAreLeftOut) {
  std::string text;
  for (int i = 1; i <= 101; ++i)
    text += Section(std::to_string(i) + ",1CH,10.000ms,1.2.3.4,21,C" + std::to_string(i) + ",1.2.3.5",
                    {"CH1=,s" + std::to_string(i)});
  ASSERT_TRUE(ReadConfigCsv(Write("Config.csv", text)));
  const ConnectionConfigPtr cfg = Cfg();
  EXPECT_EQ(cfg->ConnectionCount, 100);
  EXPECT_EQ(cfg->Connections[100].Port, 100);
  EXPECT_EQ(cfg->Connections[100].Vars[1].Name.str(), "s100");
  EXPECT_NE(ConfigError.find("100"), std::string::npos);
  // Not read, but kept as it stood, so a save loses it no more than the load.
  ASSERT_EQ(cfg->RefusedSections.size(), 1u);
  EXPECT_EQ(cfg->RefusedSections[0], "[101,1CH,10.000ms,1.2.3.4,21,C101,1.2.3.5]\r\nName,Adr/note,Unit\r\nCH1=,s101");
}

TEST_F(ConfigReaderTest, ReusedConnectionStartsClean) {
  ASSERT_TRUE(ReadConfigCsv(Write("a.csv", Section("5,2CH,10.000ms,1.2.3.4,21,A,1.2.3.5,,,,,,,,,,OPC1",
                                                   {"CH1=,a", "CH2=,b,,,,,,,,,,,,,sym"}))));
  EXPECT_EQ(Cfg()->Connections[1].OPCServer.str(), "OPC1");
  ConnectionConfig edited = EditableConfig();
  edited.Connections[1].Vars[2].xoffset = 5;
  PublishConnectionConfig(std::move(edited));
  ASSERT_TRUE(ReadConfigCsv(Write("b.csv", Section("6,2CH,10.000ms,1.2.3.4,21,B,1.2.3.5", {"CH1=,c"}))));
  const ConnectionConfigPtr cfg = Cfg();
  EXPECT_EQ(cfg->Connections[1].OPCServer.str(), "");
  EXPECT_EQ(cfg->Connections[1].Vars[2].Zym_symbol.str(), "");
  EXPECT_EQ(cfg->Connections[1].Vars[2].xoffset, 0);
}

// ---- "online.cfg" ----

struct OnlineCfg {
  uint16_t count = 0;
  double period = 10;
  uint8_t form = 2;
  std::string body;
  std::string settings = "[Database]\r\nDatabaseType=0\r\n";

  std::string Bytes() const {
    std::string head(66, '\0');
    std::memcpy(&head[28], &count, 2);
    std::memcpy(&head[30], &period, 8);
    head[64] = static_cast<char>(form);
    return head + body + settings;
  }
};

// Stored bytes of a laid-out connection with its signals in the given form.
std::string StoredConnection(const TConnection& c, uint8_t form) {
  std::string out(kStoredConnectionSize, '\0');
  c.StoredBytes(reinterpret_cast<uint8_t*>(out.data()));
  static const std::pair<int, int> pieces1[] = {{0, 565},   {565, 100},  {821, 27},   {950, 31},
                                                {1079, 16}, {1095, 51},  {1146, 16},  {1162, 51},
                                                {1213, 16}, {1229, 81},  {1310, 11}};
  for (int j = 1; j <= c.CH; ++j) {
    const char* rec = reinterpret_cast<const char*>(&c.Vars[j]);
    if (form == 2) {
      out.append(rec, 1321);
    } else if (form == 1) {
      for (const auto& [at, n] : pieces1) out.append(rec + at, n);
    } else {
      out.append(rec, 565);
    }
  }
  return out;
}

TConnection LaidOutConnection(int port, const std::vector<std::string>& types) {
  ConnectionConfig config;
  config.Connections.assign(2, TConnection{});
  config.ConnectionCount = 1;
  TConnection& c = config.Connections[1];
  c.Port = port;
  c.Kind = 21;
  c.TBase = 10;
  c.CH = static_cast<int16_t>(types.size());
  c.Vars.resize(types.size() + 1);
  for (std::size_t j = 0; j < types.size(); ++j) {
    c.Vars[j + 1].Type = types[j];
    c.Vars[j + 1].Name = "sig" + std::to_string(j + 1);
    c.Vars[j + 1].Expressions = std::string(120, 'e');
    c.Vars[j + 1].xoffset = 2.5;
    c.Vars[j + 1].Len = 6;  // kept by the text types, replaced for the others
  }
  ComputeFrameLayout(config);
  return config.Connections[1];
}

TEST_F(ConfigReaderTest, OnlineCfgRecordForms) {
  const TConnection src = LaidOutConnection(9, {"REAL", "BIT", "INT"});
  for (uint8_t form : {2, 1, 0}) {
    SCOPED_TRACE(int(form));
    ConnectionConfig before;
    before.Connections.assign(2, TConnection{});
    before.Connections[1].Vars.resize(4);
    before.Connections[1].Vars[1].xoffset = 7;  // left alone by the short forms
    PublishConnectionConfig(std::move(before));
    OnlineCfg f;
    f.count = 1;
    f.form = form;
    f.body = StoredConnection(src, form);
    ASSERT_TRUE(ReadOnlineCfg(Write("online.cfg", f.Bytes())));
    const ConnectionConfigPtr cfg = Cfg();
    EXPECT_EQ(cfg->ConnectionCount, 1);
    EXPECT_DOUBLE_EQ(cfg->BasePeriod, 10);
    const TVar& v = cfg->Connections[1].Vars[1];
    EXPECT_EQ(cfg->Connections[1].Port, 9);
    EXPECT_EQ(v.Name.str(), "sig1");
    EXPECT_EQ(cfg->Connections[1].Vars[3].ValuePos, src.Vars[3].ValuePos);
    if (form == 2) {
      EXPECT_EQ(v.Expressions.size(), 120u);
      EXPECT_DOUBLE_EQ(v.xoffset, 2.5);
    } else if (form == 1) {
      EXPECT_EQ(v.Expressions.str(), std::string(99, 'e'));  // 99 characters carried
      EXPECT_DOUBLE_EQ(v.xoffset, 7);
    } else {
      EXPECT_EQ(v.Expressions.size(), 0u);
      EXPECT_DOUBLE_EQ(v.xoffset, 7);
    }
    EXPECT_TRUE(ConfigText.empty());
  }
}

TEST_F(ConfigReaderTest, OnlineCfgAcceptsEveryTypeLast) {
  // The value that ends a frame ends exactly at its length; the length bytes
  // of the text types lie before their position.
  for (const char* type : {"REAL", "BIT", "INT", "DOUBLE", "STRING", "LSTRING", "CHAR"}) {
    SCOPED_TRACE(type);
    const TConnection src = LaidOutConnection(9, {"INT", type});
    OnlineCfg f;
    f.count = 1;
    f.body = StoredConnection(src, 2);
    ASSERT_TRUE(ReadOnlineCfg(Write("online.cfg", f.Bytes())));
    EXPECT_EQ(Cfg()->Connections[1].Vars[2].ValuePos, src.Vars[2].ValuePos);
  }
}

TEST_F(ConfigReaderTest, OnlineCfgEdgeCases) {
  const TConnection src = LaidOutConnection(9, {"REAL", "REAL"});
  OnlineCfg f;
  f.count = 1;
  f.body = StoredConnection(src, 2);

  OnlineCfg noSettings = f;
  noSettings.settings.clear();
  EXPECT_FALSE(ReadOnlineCfg(Write("online.cfg", noSettings.Bytes())));

  OnlineCfg empty;
  EXPECT_TRUE(ReadOnlineCfg(Write("online.cfg", empty.Bytes())));
  EXPECT_EQ(Cfg()->ConnectionCount, 0);

  OnlineCfg shortFile = f;
  shortFile.count = 2;  // more records than present
  shortFile.settings.clear();
  EXPECT_FALSE(ReadOnlineCfg(Write("online.cfg", shortFile.Bytes())));

  EXPECT_FALSE(ReadOnlineCfg((dir_ / "missing.cfg").string()));
  EXPECT_FALSE(ReadOnlineCfg(Write("online.cfg", std::string(40, '\0'))));
}

TEST_F(ConfigReaderTest, OnlineCfgRefusesUnsafeValues) {
  const TConnection src = LaidOutConnection(9, {"REAL", "REAL"});
  struct Case {
    const char* what;
    std::function<void(OnlineCfg&, TConnection&)> damage;
  } cases[] = {
      {"count above 100", [](OnlineCfg& f, TConnection&) { f.count = 101; }},
      {"period NaN", [](OnlineCfg& f, TConnection&) { f.period = std::nan(""); }},
      {"period zero", [](OnlineCfg& f, TConnection&) { f.period = 0; }},
      {"negative CH", [](OnlineCfg&, TConnection& c) { c.CH = -1; }},
      {"CH above 30000", [](OnlineCfg&, TConnection& c) { c.CH = 30001; }},
      {"value beyond frame", [](OnlineCfg&, TConnection& c) { c.Vars[2].ValuePos = 30000; c.Vars[2].ValueOffset = 30014; }},
      {"negative position", [](OnlineCfg&, TConnection& c) { c.Vars[1].FramePosRecv = -4; }},
      {"short frame", [](OnlineCfg&, TConnection& c) { c.ValueFrameLen = 10; }},
      {"length byte before the body", [](OnlineCfg&, TConnection& c) { c.Vars[1].DataType = 7; c.Vars[1].Len = 2; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    OnlineCfg f;
    f.count = 1;
    TConnection con = src;
    c.damage(f, con);
    TConnection writable = con;
    if (writable.CH > 2 || writable.CH < 0) writable.CH = 2;  // the records present
    f.body = StoredConnection(writable, 2);
    if (con.CH != writable.CH) std::memcpy(&f.body[4], &con.CH, 2);
    EXPECT_FALSE(ReadOnlineCfg(Write("online.cfg", f.Bytes())));
  }
}

// A refused "online.cfg" leaves the configuration in use as it was: the same
// snapshot, and every field of it unchanged, also when the damage lies behind
// records that read well.
TEST_F(ConfigReaderTest, FailedOnlineCfgLeavesTheConfigurationWhole) {
  const TConnection first = LaidOutConnection(9, {"REAL", "INT"});
  const TConnection second = LaidOutConnection(11, {"REAL", "REAL", "BIT"});
  OnlineCfg good;
  good.count = 2;
  good.period = 4;
  good.body = StoredConnection(first, 2) + StoredConnection(second, 2);

  struct Case {
    const char* what;
    std::function<std::string()> bytes;
  } cases[] = {
      {"truncated in the second connection's signals",
       [&] {
         OnlineCfg f = good;
         f.body.resize(f.body.size() - 1321 - 100);
         f.settings.clear();
         return f.Bytes();
       }},
      {"truncated in the first record",
       [&] { return good.Bytes().substr(0, 66 + 200); }},
      {"count above 100", [&] {
         OnlineCfg f = good;
         f.count = 101;
         return f.Bytes();
       }},
      {"more connections than records", [&] {
         OnlineCfg f = good;
         f.count = 3;
         f.settings.clear();
         return f.Bytes();
       }},
      {"period not a number", [&] {
         OnlineCfg f = good;
         f.period = std::nan("");
         return f.Bytes();
       }},
      {"second connection's signal count negative", [&] {
         TConnection bad = second;
         OnlineCfg f = good;
         f.body = StoredConnection(first, 2) + StoredConnection(bad, 2);
         const int16_t ch = -1;
         std::memcpy(&f.body[StoredConnection(first, 2).size() + 4], &ch, 2);
         return f.Bytes();
       }},
      {"second connection's value beyond its frame", [&] {
         TConnection bad = second;
         bad.Vars[2].ValuePos = 30000;
         bad.Vars[2].ValueOffset = 30014;
         OnlineCfg f = good;
         f.body = StoredConnection(first, 2) + StoredConnection(bad, 2);
         return f.Bytes();
       }},
      {"no settings text", [&] {
         OnlineCfg f = good;
         f.settings.clear();
         return f.Bytes();
       }},
  };

  // The configuration in use before each read: one from a configuration text.
  ASSERT_TRUE(ReadConfigCsv(Write("Config.csv", Section("5,2CH,10.000ms,1.2.3.4,21,A,1.2.3.5",
                                                        {"CH1=,a,,,,,,REAL", "CH2=,b,,,,,,INT"}) +
                                                    Section("6,1CH,20.000ms,1.2.3.4,21,B,1.2.3.5",
                                                            {"CH1=,c,,,,,,BIT"}))));
  const ConnectionConfigPtr before = Cfg();
  const ConnectionConfig copy = *before;
  ASSERT_EQ(copy.ConnectionCount, 2);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_FALSE(ReadOnlineCfg(Write("online.cfg", c.bytes())));
    EXPECT_EQ(Cfg(), before);
    ExpectSameConfig(*Cfg(), copy);
  }
  // The undamaged file reads, and replaces the configuration.
  ASSERT_TRUE(ReadOnlineCfg(Write("online.cfg", good.Bytes())));
  EXPECT_NE(Cfg(), before);
  EXPECT_EQ(Cfg()->ConnectionCount, 2);
  EXPECT_EQ(Cfg()->Connections[2].Port, 11);
  EXPECT_DOUBLE_EQ(Cfg()->BasePeriod, 4);
  // The snapshot held from before the reload still reads as it was.
  ExpectSameConfig(*before, copy);
}

TEST_F(ConfigReaderTest, FolderFallsBackToConfigText) {
  Write("online.cfg", std::string(70, '\0'));  // damaged
  Write("config.CSV", Section("5,1CH,10.000ms,1.2.3.4,21,A,1.2.3.5", {"CH1=,a"}));
  const std::string used = LoadFolderConfiguration(dir_.string());
  EXPECT_EQ(fs::path(used).filename(), "config.CSV");
  EXPECT_EQ(Cfg()->ConnectionCount, 1);

  const TConnection src = LaidOutConnection(9, {"REAL"});
  OnlineCfg f;
  f.count = 1;
  f.period = 1;
  f.body = StoredConnection(src, 2);
  Write("online.cfg", f.Bytes());
  EXPECT_EQ(fs::path(LoadFolderConfiguration(dir_.string())).filename(), "online.cfg");
  EXPECT_EQ(Cfg()->FramesPerMap, 2000);
  EXPECT_EQ(Cfg()->Connections[1].Port, 9);

  // Neither file reads: the folder has no connections.
  Write("online.cfg", std::string(70, '\0'));
  fs::remove(dir_ / "config.CSV");
  EXPECT_EQ(LoadFolderConfiguration(dir_.string()), "");
  EXPECT_EQ(Cfg()->ConnectionCount, 0);
}

}  // namespace
