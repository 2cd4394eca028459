// A server folder's configuration through a whole working round: load it,
// edit it with the explorer's own commands, import a product-recording
// configuration, save it, load the saved text again and save once more. The
// second text is the first byte for byte, and everything read back is what
// the first load and the edits made: periods, settings, group bits and the
// logical connection, which comes back from "Logicals.ini".
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "client/config/config_export.h"
#include "client/config/load_configuration.h"
#include "client/config/product_record.h"
#include "client/config/signal_trees.h"
#include "client/editors/connection_fields.h"
#include "client/editors/connection_string.h"
#include "client/editors/explorer_commands.h"
#include "client/logicals/logicals.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/config_text.h"
#include "common/connection_header.h"
#include "common/convert.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/settings.h"
#include "config/config_fixture.h"

namespace zym::testing {
namespace {

// Every connection kind the connection editor names.
constexpr int kKinds[] = {0,  6,  21, 27, 8,  2,  9,  3,  1,  54, 40, 7,  19, 11, 30, 26, 18, 42, 43, 44, 45,
                          46, 47, 48, 49, 52, 53, 57, 58, 60, 61, 62, 63, 36, 5,  15, 25, 32, 20, 24, 12, 13,
                          28, 31, 23, 33, 22, 29, 59, 35, 37, 38, 39, 4,  17, 10, 34, 41, 50, 51, 55, 56};
constexpr const char* kPeriods[] = {"10.000", "20.000", "1.000", "2.000", "0.0625", "0.050", "100.000", "5.500"};
constexpr const char* kSwaps[] = {"", "S", "W", "A", "P"};

// One signal line: the 48 fields after the "CH<n>=" key.
std::string VarLine(int n, const std::vector<std::string>& fields) {
  std::string line = "CH" + std::to_string(n) + "=";
  for (const std::string& f : fields) line += "," + f;
  return line + "\r\n";
}

std::vector<std::string> Fields(std::vector<std::pair<int, std::string>> set) {
  std::vector<std::string> f(48);
  f[3] = "0";       // Len
  f[4] = "0.000000";
  f[5] = "1.000000";
  f[6] = "REAL";
  f[32] = "1";      // Rate
  for (auto& [k, v] : set) f[static_cast<std::size_t>(k - 1)] = v;
  return f;
}

// The server's text: one connection of every kind with its header fields
// set, periods of several sizes, signals of several types with group texts,
// codes, stored group bits and references, the section an older save wrote
// for the logical connection, and settings with notes, quoted connection
// strings and file-copy entries.
std::string ServerConfigText() {
  std::string t;
  t += "[10,3CH,10.000ms,10.0.0.10,21S,Stand,10.0.0.1,2]\r\nNo,Name\r\n";
  t += VarLine(1, Fields({{1, "Force"}, {2, "DB10.DBD4"}, {3, "kN"}, {6, "2.500000"}, {9, "900.000"}}));
  t += VarLine(2, Fields({{1, "Speed"}, {2, "DB10.DBD8"}, {3, "m/s"}}));
  t += VarLine(3, Fields({{1, "Torque"}, {2, "DB10.DBD12"}, {35, "Drives"}, {36, "6"}}));
  int k = 0;
  for (int kind : kKinds) {
    const std::string n = std::to_string(k);
    const std::string header = std::to_string(1000 + k) + ",3CH," + kPeriods[k % 8] + "ms,10.1." + n + ".2," +
                               std::to_string(kind) + kSwaps[k % 5] + ",Conn " + n + ",10.2." + n + ".1," +
                               std::to_string(k % 4) + "," + std::to_string(k * 3) + ",9600,FC3,%MW" + n +
                               ",02-00-00-00-00-" + std::to_string(10 + k) + ",S7ONLINE," + std::to_string(k % 7) +
                               "," + std::to_string(k % 30) + ",OPC.Server" + n + ",10.3." + n + ".9,10.4." + n +
                               ".8," + std::to_string(k * 4 % 256);
    t += "[" + header + "]\r\nNo,Name\r\n";
    t += VarLine(1, Fields({{1, "speed " + n}, {2, "DB1.DBD0"}, {3, "m/s"}, {5, "0.500000"}, {6, "2.000000"},
                            {8, "1"}, {9, "90.000"}, {11, "10.000"}, {14, "SPD" + n}, {35, k % 3 ? "Drives" : ""},
                            {36, k % 2 ? "6" : "2"}, {41, "A1"}, {42, "Mill"}, {43, "B" + n}, {44, "Stand"},
                            {45, k % 4 ? "C" + n : ""}, {46, k % 5 ? "Motor " + n : ""}, {47, "id" + n}}));
    t += VarLine(2, Fields({{1, "flag " + n}, {2, "ref [3 4,5] x"}, {7, "BIT"}, {14, "F,LAG"}, {16, "-1"},
                            {17, "1"}, {18, ">="}, {19, "2.500"}, {20, "10"}, {21, "2"}, {26, "-3"}}));
    t += VarLine(3, Fields({{1, "text " + n}, {4, "12"}, {7, "STRING"}, {27, "1.500"}, {28, "2.000"}, {31, "3"},
                            {32, "1"}, {34, "%MW4"}, {37, "60"}, {38, "1"}, {39, "coil"}, {40, "coil data"},
                            {48, "[10:1]*2, [10:2]"}}));
    ++k;
  }
  // What an older save wrote for the logical connection: skipped now.
  t += "[-1,2CH,10.000ms,,25,Logicals]\r\nNo,Name\r\n" + VarLine(1, Fields({{1, "Pass"}})) +
       VarLine(2, Fields({{1, "Sum"}})) + "\r\n";
  t += "\r\n[FileName]\r\nPrefix=Mill\r\nSuffix=A\r\nTitle=Line 1\r\n";
  t += "\r\n[DataFile]\r\nLastTime=10,Data file duration(minute)\r\nTrigger=10,CH1>2.500\r\n";
  t += "\r\n[Remain]\r\nDays=60, The default is 90 and the least is 15\r\n";
  t += "\r\n[Database]\r\nCycle=100\r\n";
  t += "ADOConnectionA=Provider=SQLOLEDB;Password=\"pw;x\"\r\n";
  t += "ADOConnectionB=Provider=SQLOLEDB;Data Source=\"srv,1433\"\r\n";
  t += "SourceDir0=10.9.9.9,ftp,secret,/data,2,ftp IP,username,Password,directory,date directory type(0 yymmdd)\r\n";
  t += "SourceDir1=\\\\srv\\share,,,,1,file shared directory,,,,date directory type(0 yymmdd)\r\n";
  t += "SourceDir2=,,,,,\r\nTargetDir0=d:\\copy\r\n";
  return t;
}

const char* const kLogicals = "[Pass]\r\nExpr=[10:1]\r\n[Sum]\r\nExpr=[10:1] + [10:2]\r\nNote=total\r\nUnit=kN\r\n";
// A two-pass group whose recorded signal carries an offset, a gain, a
// target, group bits, the database table fields and an identifier.
const char* const kTesk =
    "[Stand1]\npass=2\narea=1\non=10,Force,,>,5\nspeed=10,Speed\n"
    "t=10,Torque,Gauge,kNm,1.5,2.5,10,Speed,4,coil,coil data,A1,Mill,B1,Stand,C1,Motor,id7\n";
// The same group imported again with another area and judge.
const char* const kTeskAgain =
    "[Stand1]\npass=2\narea=3\non=10,Force,,<=,7.25\nspeed=10,Speed\n"
    "t=10,Torque,Gauge,kNm,1.5,2.5,10,Speed,4,coil,coil data,A1,Mill,B1,Stand,C1,Motor,id7\n";

// Every field a logical's section keeps of a signal of the logical
// connection, by name, as text.
struct SignalField {
  const char* name;
  std::string (*get)(const TVar&);
};
std::string F(double v) { return std::to_string(v); }
const SignalField kSignalFields[] = {
    {"Name", [](const TVar& v) { return v.Name.str(); }},
    {"Expressions", [](const TVar& v) { return CompactLower(v.Expressions.str()); }},
    {"Note", [](const TVar& v) { return v.Note.str(); }},
    {"Unit", [](const TVar& v) { return v.Unit.str(); }},
    {"Type", [](const TVar& v) { return v.Type.str(); }},
    {"Len", [](const TVar& v) { return std::to_string(v.Len); }},
    {"Group", [](const TVar& v) { return v.Group.str(); }},
    {"GFlag", [](const TVar& v) { return std::to_string(v.GFlag); }},
    {"ALM", [](const TVar& v) { return std::to_string(v.ALM); }},
    {"Max", [](const TVar& v) { return F(v.Max); }},
    {"HH", [](const TVar& v) { return F(v.HH); }},
    {"HI", [](const TVar& v) { return F(v.HI); }},
    {"LO", [](const TVar& v) { return F(v.LO); }},
    {"LL", [](const TVar& v) { return F(v.LL); }},
    {"Min", [](const TVar& v) { return F(v.Min); }},
    {"Opr", [](const TVar& v) { return std::to_string(v.Opr); }},
    {"Zym_symbol", [](const TVar& v) { return v.Zym_symbol.str(); }},
    {"Area", [](const TVar& v) { return std::to_string(v.Area); }},
    {"jPort", [](const TVar& v) { return std::to_string(static_cast<int32_t>(v.jPort)); }},
    {"jCH", [](const TVar& v) { return std::to_string(v.jCH); }},
    {"jOp", [](const TVar& v) { return std::to_string(v.jOp); }},
    {"jValue", [](const TVar& v) { return F(v.jValue); }},
    {"vPort", [](const TVar& v) { return std::to_string(static_cast<int32_t>(v.vPort)); }},
    {"vCH", [](const TVar& v) { return std::to_string(v.vCH); }},
    {"tPort", [](const TVar& v) { return std::to_string(static_cast<int32_t>(v.tPort)); }},
    {"tCH", [](const TVar& v) { return std::to_string(v.tCH); }},
    {"Rev", [](const TVar& v) { return std::to_string(v.Rev); }},
    {"Syn", [](const TVar& v) { return std::to_string(v.Syn); }},
    {"sHead", [](const TVar& v) { return F(v.sHead); }},
    {"sTail", [](const TVar& v) { return F(v.sTail); }},
    {"mHead", [](const TVar& v) { return F(v.mHead); }},
    {"mTail", [](const TVar& v) { return F(v.mTail); }},
    {"Dec", [](const TVar& v) { return std::to_string(v.Dec); }},
    {"Offset", [](const TVar& v) { return F(v.Offset); }},
    {"Gain", [](const TVar& v) { return F(v.Gain); }},
    {"Stat", [](const TVar& v) { return std::to_string(v.Stat); }},
    {"TableName", [](const TVar& v) { return v.TableName.str(); }},
    {"TableNote", [](const TVar& v) { return v.TableNote.str(); }},
    {"CodeA", [](const TVar& v) { return v.CodeA.str(); }},
    {"NameA", [](const TVar& v) { return v.NameA.str(); }},
    {"CodeB", [](const TVar& v) { return v.CodeB.str(); }},
    {"NameB", [](const TVar& v) { return v.NameB.str(); }},
    {"CodeC", [](const TVar& v) { return v.CodeC.str(); }},
    {"NameC", [](const TVar& v) { return v.NameC.str(); }},
    {"id", [](const TVar& v) { return v.id.str(); }},
};

// A signal record as the text holds it: its group mask with every bit in
// effect (those set by hand and those its texts give it), with a rate of 0
// as the 1 it reads back as.
TVar Normalised(TVar v) {
  v.GFlag = GroupFlags(v);
  if (v.Rate == 0) v.Rate = 1;
  return v;
}

class ConfigRoundTrip : public ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    InitLanguageTexts();
    savedConfig_ = CurrentConnectionConfig();
    savedSettings_ = ServerSettings;
    PublishConnectionConfig(ConnectionConfig{});
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    SetTeskLogSink([](std::string_view, int32_t, std::string_view) {});
    WriteAll(dir_ / "Logicals.ini", kLogicals);
    ResetLogicals();
    for (const char* f : {"server", "again"}) fs::create_directory(dir_ / f);
    WriteAll(dir_ / "server" / "Config.csv", ServerConfigText());
    WriteAll(dir_ / "tesk.ini", kTesk);
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    SetTeskLogSink(nullptr);
    PublishConnectionConfig(*savedConfig_);
    ServerSettings = savedSettings_;
    ResetLogicals();
    TeskGroups.clear();
    TeskGroupCount = 0;
    {
      MutexLock lock(WorkspaceMutex);
      ConfigMode = 0;
      ConfigPath.clear();
      ClearGroups();
    }
    FlushLog();
    ProgramDirTest::TearDown();
  }
  static const TConnection& At(const ConnectionConfig& c, int32_t port) {
    return c.Connections[static_cast<std::size_t>(PortIndex(c, port))];
  }
  std::string Load(const char* folder) {
    LoadConfiguration(0, (dir_ / folder).string() + "/");
    MutexLock lock(WorkspaceMutex);
    return ConfigPath;
  }

  ConnectionConfigPtr savedConfig_;
  TServerSettings savedSettings_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(ConfigRoundTrip, SavedTextLoadsBackAsItWasAndSavesTheSame) {
  // Load the server folder: the older logical section is skipped quietly.
  ASSERT_EQ(Load("server"), (dir_ / "server" / "Config.csv").string());
  EXPECT_TRUE(boxes_.empty());
  const ConnectionConfigPtr loaded = CurrentConnectionConfig();
  ASSERT_EQ(loaded->ConnectionCount, 1 + static_cast<int>(std::size(kKinds)));
  EXPECT_EQ(PortIndex(*loaded, -1), 0);
  EXPECT_EQ(loaded->BasePeriod, static_cast<double>(0.05f));  // the header's period is a float

  // Edits with the explorer's commands: a connection edited in its editor, a
  // new one with the period typed in the editor, a pasted signal, a
  // connection string from the builder, and the product-recording import.
  ConnectionFields edited = FieldsFromConnection(At(*loaded, 1003));
  EXPECT_EQ(edited.TBase, "2.0000000000");  // its own period, not the common one
  edited.Note = "Edited";
  ASSERT_TRUE(ReplaceConnectionHeader(0, 1003, BuildHeaderText(edited)));
  ConnectionFields added;
  added.Port = "3000";
  added.CH = "2";
  added.TBase = "20.0";
  added.Kind = "21";
  added.SwapIndex = 1;
  added.Note = "New";
  added.SlotIndex = 2;
  AppendConnection(nullptr, BuildHeaderText(added));
  ASSERT_TRUE(PasteSignal(0, 3000, 1, At(*loaded, 1005).Vars[3]));
  ConnectionStringParts parts;
  parts.Provider = "SQLOLEDB";
  parts.DataSource = "db,1433";
  parts.Password = "a;b";
  ServerSettings.ADOConnection[2] = BuildConnectionString(parts);
  ServerSettings.SourceDir[3] = "\\\\nas\\in,,,,2";
  // "Add Connection from Logicals.ini": a connection of kind 37 on a free
  // port, which the text carries like any other.
  int32_t logicalsPort = 0;
  ASSERT_EQ(AddConnectionFromLogicals(&logicalsPort), LogicalConnectionResult::Added);
  ImportTeskConfig((dir_ / "tesk.ini").string());
  const int logicalsBefore = LogicalCount();
  ASSERT_GT(PortIndex(*CurrentConnectionConfig(), -1), 0);

  // Save.
  const fs::path first = dir_ / "first.csv";
  ASSERT_TRUE(ExportConfigurationCsv(first.string(), 0));
  const std::string firstText = ReadAll(first);
  const ConnectionConfigPtr saved = CurrentConnectionConfig();
  const TServerSettings savedSettings = ServerSettings;
  EXPECT_EQ(firstText.find("[-1,"), std::string::npos);
  EXPECT_NE(firstText.find("\r\n[3000,2CH,20.000ms,,21S,New,,2]\r\n"), std::string::npos);
  EXPECT_NE(firstText.find("\r\n[1003,3CH,2.000ms,10.1.3.2,"), std::string::npos);
  EXPECT_NE(firstText.find("\r\n[" + std::to_string(logicalsPort) + ",2CH,0.050ms,,37,Logicals]\r\n"),
            std::string::npos);
  EXPECT_NE(firstText.find("\r\nADOConnectionA=Provider=SQLOLEDB;Password=\"pw;x\"\r\n"), std::string::npos);
  EXPECT_NE(firstText.find("\r\nADOConnectionC=Provider=SQLOLEDB;Data Source=\"db,1433\";Password=\"a;b\"\r\n"),
            std::string::npos);
  // The logicals the import made are in "Logicals.ini" now, behind the
  // ones it held, where a reload takes the logical connection from.
  const std::string logicalsText = ReadAll(dir_ / "Logicals.ini");
  EXPECT_EQ(logicalsText.rfind(kLogicals, 0), 0u);
  for (const char* section : {"[Force-1]", "[Force-2]", "[Torque-1]", "[Torque-2]"})
    EXPECT_NE(logicalsText.find(section), std::string::npos) << section;

  // Reload the saved text (the configuration held the logical connection,
  // so the reload rebuilds it) and save again.
  fs::copy_file(first, dir_ / "again" / "Config.csv");
  ASSERT_EQ(Load("again"), (dir_ / "again" / "Config.csv").string());
  EXPECT_TRUE(boxes_.empty());
  const ConnectionConfigPtr reloaded = CurrentConnectionConfig();
  const fs::path second = dir_ / "second.csv";
  ASSERT_TRUE(ExportConfigurationCsv(second.string(), 0));
  EXPECT_EQ(ReadAll(second), firstText);
  EXPECT_EQ(ReadAll(dir_ / "Logicals.ini"), logicalsText);
  EXPECT_EQ(LogicalCount(), logicalsBefore);

  // Every connection as saved: stored fields, signals, periods. The saved
  // list laid out is what the reload lays out.
  ConnectionConfig expected = *saved;
  ComputeFrameLayout(expected);
  ASSERT_EQ(reloaded->ConnectionCount, expected.ConnectionCount);
  EXPECT_EQ(reloaded->BasePeriod, expected.BasePeriod);
  EXPECT_EQ(reloaded->FramesPerMap, expected.FramesPerMap);
  for (int i = 1; i <= expected.ConnectionCount; ++i) {
    const TConnection& x = expected.Connections[static_cast<std::size_t>(i)];
    const TConnection& y = reloaded->Connections[static_cast<std::size_t>(i)];
    SCOPED_TRACE(FormatConnectionHeader(&x));
    ASSERT_EQ(x.Port, y.Port);
    if (x.Port == kLogicalConnectionPort) continue;  // below
    EXPECT_EQ(x.ConfiguredPeriod, y.ConfiguredPeriod);
    uint8_t a[kStoredConnectionSize], b[kStoredConnectionSize];
    x.StoredBytes(a);
    y.StoredBytes(b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0);
    ASSERT_EQ(x.CH, y.CH);
    for (int j = 1; j <= x.CH; ++j) {
      const TVar p = Normalised(x.Vars[static_cast<std::size_t>(j)]);
      const TVar q = Normalised(y.Vars[static_cast<std::size_t>(j)]);
      EXPECT_EQ(std::memcmp(&p, &q, sizeof p), 0) << "signal " << j << " " << p.Name.str();
      EXPECT_EQ(GroupFlags(x.Vars[static_cast<std::size_t>(j)]), GroupFlags(y.Vars[static_cast<std::size_t>(j)]));
    }
  }
  EXPECT_EQ(At(*reloaded, 1003).ConfiguredPeriod, 2.0);
  EXPECT_EQ(At(*reloaded, 1003).TBase, static_cast<double>(0.05f));
  EXPECT_EQ(At(*reloaded, 3000).ConfiguredPeriod, 20.0);

  // The logical connection: the same signals, in the same places, with what
  // "Logicals.ini" carries of them.
  const TConnection& l1 = At(*saved, -1);
  const TConnection& l2 = At(*reloaded, -1);
  ASSERT_EQ(l1.CH, l2.CH);
  EXPECT_EQ(l2.CH, logicalsBefore);
  for (int j = 1; j <= l1.CH; ++j) {
    const TVar& p = l1.Vars[static_cast<std::size_t>(j)];
    const TVar& q = l2.Vars[static_cast<std::size_t>(j)];
    SCOPED_TRACE(p.Name.str());
    EXPECT_EQ(p.Name.str(), q.Name.str());
    EXPECT_EQ(CompactLower(p.Expressions.str()), q.Expressions.str());
    EXPECT_EQ(p.Type.str(), q.Type.str());
    EXPECT_EQ(p.Unit.str(), q.Unit.str());
    EXPECT_EQ(p.Note.str(), q.Note.str());
    EXPECT_EQ(p.Zym_symbol.str(), q.Zym_symbol.str());
    EXPECT_EQ(p.Group.str(), q.Group.str());
    EXPECT_EQ(p.Rev, q.Rev);
    EXPECT_EQ(p.HH, q.HH);
    EXPECT_EQ(p.Dec, q.Dec);
  }

  // The settings as saved, the quoted and the file-copy ones included.
  EXPECT_EQ(SettingsSectionsText(ServerSettings), SettingsSectionsText(savedSettings));
  EXPECT_EQ(ServerSettings.ADOConnection[0], savedSettings.ADOConnection[0]);
  EXPECT_EQ(ServerSettings.ADOConnection[1], savedSettings.ADOConnection[1]);
  EXPECT_EQ(ServerSettings.ADOConnection[0], "Provider=SQLOLEDB;Password=\"pw;x\"");
  EXPECT_EQ(ServerSettings.ADOConnection[1], "Provider=SQLOLEDB;Data Source=\"srv,1433\"");
  // The built one's comma-holding value came back quoted: the same string.
  EXPECT_EQ(ServerSettings.ADOConnection[2], "Provider=SQLOLEDB;Data Source=\"db,1433\";Password=\"a;b\"");
  EXPECT_EQ(ServerSettings.SourceDir, savedSettings.SourceDir);
  EXPECT_EQ(ServerSettings.SourceDir[0], "10.9.9.9,ftp,secret,/data,2");
  EXPECT_EQ(ServerSettings.SourceDir[1], "\\\\srv\\share,,,,1");
  EXPECT_EQ(ServerSettings.SourceDir[2], "");
  EXPECT_EQ(ServerSettings.SourceDir[3], "\\\\nas\\in,,,,2");
}

// Without a logical connection in use, a load makes none, whatever
// "Logicals.ini" holds: the logicals are a connection only by a command.
// "Config.csv" with group masks set by hand (bits 0, 13 and 15 among them,
// with no text that gives them) and with texts that give bits of their own:
// Save config as writes every bit, and the saved text loads and saves again
// the same.
TEST_F(ConfigRoundTrip, GroupMasksKeepEveryBitThroughLoadAndSave) {
  struct Signal {
    const char* name;
    const char* mask;
    const char* group;
    const char* nameC;
    const char* written;  // the mask as saved
  } signals[] = {
      {"One", "1", "", "", "1"},
      {"Again", "1", "", "", "1"},
      {"Device", "32768", "", "", "32768"},
      {"Nine", "9", "", "", "9"},
      {"Coded", "8196", "", "", "8196"},
      {"Grouped", "0", "Drives", "", "1"},                // bit 0 from its group text
      {"Named", "4", "", "Motor", "40964"},                // 4 + bits 13 and 15 from its name
  };
  std::string text = "[20,7CH,10.000ms,10.0.0.20,21S,Masks,10.0.0.1,2]\r\nNo,Name\r\n";
  int n = 0;
  for (const Signal& g : signals) {
    ++n;
    text += VarLine(n, Fields({{1, g.name}, {2, "DB1.DBD" + std::to_string(4 * n)}, {35, g.group}, {36, g.mask},
                               {46, g.nameC}}));
  }
  text += "\r\n[Database]\r\nCycle=100\r\n";
  fs::create_directory(dir_ / "masks");
  WriteAll(dir_ / "masks" / "Config.csv", text);
  ASSERT_FALSE(Load("masks").empty());
  const fs::path saved = dir_ / "masks-saved.csv";
  ASSERT_TRUE(ExportConfigurationCsv(saved.string(), 0));
  const std::string out = ReadAll(saved);
  // The mask of each saved signal line, field 36.
  std::vector<std::string> masks;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CH", 0) != 0) continue;
    std::vector<std::string> cells;
    std::istringstream fields(line);
    for (std::string cell; std::getline(fields, cell, ',');) cells.push_back(cell);
    ASSERT_GT(cells.size(), 36u) << line;
    const std::string& m = cells[36];
    masks.push_back(m.substr(0, m.find_last_not_of(' ') + 1));
  }
  ASSERT_EQ(masks.size(), std::size(signals)) << out;
  for (std::size_t i = 0; i < masks.size(); ++i) EXPECT_EQ(masks[i], signals[i].written) << signals[i].name;
  // Loaded and saved again: the same text.
  fs::create_directory(dir_ / "masks2");
  fs::copy_file(saved, dir_ / "masks2" / "Config.csv");
  ASSERT_FALSE(Load("masks2").empty());
  const fs::path again = dir_ / "masks-again.csv";
  ASSERT_TRUE(ExportConfigurationCsv(again.string(), 0));
  EXPECT_EQ(ReadAll(again), out);
}

TEST_F(ConfigRoundTrip, LoadMakesNoLogicalConnectionOfItsOwn) {
  ASSERT_FALSE(Load("server").empty());
  EXPECT_EQ(PortIndex(*CurrentConnectionConfig(), -1), 0);
  ImportTeskConfig((dir_ / "tesk.ini").string());
  ASSERT_GT(PortIndex(*CurrentConnectionConfig(), -1), 0);
  // Loaded again, without a save: the logical connection is rebuilt from
  // the file, which still holds only its own two logicals.
  ASSERT_FALSE(Load("server").empty());
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  ASSERT_GT(PortIndex(*config, -1), 0);
  EXPECT_EQ(At(*config, -1).CH, 2);
  EXPECT_EQ(At(*config, -1).Vars[2].Name.str(), "Sum");
  EXPECT_EQ(LogicalCount(), 2);
}

// The logical connection the import made keeps every field through a save,
// a load of the saved text in the same run and one in a fresh run, compared
// field by field; a second import with another area and judge is what the
// next save keeps.
TEST_F(ConfigRoundTrip, LogicalConnectionKeepsEveryFieldThroughSaveReloadAndFreshStart) {
  ASSERT_FALSE(Load("server").empty());
  ImportTeskConfig((dir_ / "tesk.ini").string());
  const ConnectionConfigPtr imported = CurrentConnectionConfig();
  ASSERT_GT(PortIndex(*imported, -1), 0);
  const TConnection made = At(*imported, -1);
  auto signal = [](const TConnection& c, const std::string& name) -> const TVar* {
    for (int j = 1; j <= c.CH; ++j)
      if (c.Vars[static_cast<std::size_t>(j)].Name.str() == name) return &c.Vars[static_cast<std::size_t>(j)];
    return nullptr;
  };
  // What the import made of the group's numbers, so that the comparisons
  // below compare something.
  const TVar* torque = signal(made, "Torque-2");
  ASSERT_NE(torque, nullptr);
  EXPECT_EQ(static_cast<int32_t>(torque->jPort), -1);
  EXPECT_GT(torque->jCH, 0);
  EXPECT_EQ(torque->jValue, 5.0f);
  EXPECT_EQ(static_cast<int32_t>(torque->vPort), 10);
  EXPECT_EQ(torque->vCH, 2);
  EXPECT_EQ(static_cast<int32_t>(torque->tPort), 10);
  EXPECT_EQ(torque->tCH, 2);
  EXPECT_EQ(torque->Area, 1);
  EXPECT_EQ(torque->Offset, 1.5f);
  EXPECT_EQ(torque->Gain, 2.5f);
  EXPECT_EQ(torque->GFlag, 4);
  EXPECT_EQ(torque->Stat, 2);
  EXPECT_EQ(torque->Rev, 1);
  EXPECT_EQ(torque->TableName.str(), "coil");
  EXPECT_EQ(torque->TableNote.str(), "coil data");
  EXPECT_EQ(torque->CodeA.str(), "A1");
  EXPECT_EQ(torque->NameC.str(), "Motor");
  EXPECT_EQ(torque->id.str(), "id72");

  auto expectAs = [&](const TConnection& want, const char* when) {
    SCOPED_TRACE(when);
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    ASSERT_GT(PortIndex(*config, -1), 0);
    const TConnection& got = At(*config, -1);
    ASSERT_EQ(got.CH, want.CH);
    for (int j = 1; j <= want.CH; ++j) {
      const TVar& p = want.Vars[static_cast<std::size_t>(j)];
      const TVar& q = got.Vars[static_cast<std::size_t>(j)];
      for (const SignalField& f : kSignalFields) EXPECT_EQ(f.get(p), f.get(q)) << p.Name.str() << "." << f.name;
    }
  };
  ASSERT_TRUE(ExportConfigurationCsv((dir_ / "again" / "Config.csv").string(), 0));
  ASSERT_FALSE(Load("again").empty());
  expectAs(made, "loaded in the same run");

  // A fresh run: no configuration and no logical table in memory.
  PublishConnectionConfig(ConnectionConfig{});
  ResetLogicals();
  ASSERT_FALSE(Load("again").empty());
  expectAs(made, "loaded in a fresh run");

  // A second import with another area and judge: saved, it is what comes back.
  WriteAll(dir_ / "tesk2.ini", kTeskAgain);
  ImportTeskConfig((dir_ / "tesk2.ini").string());
  const TConnection reimported = At(*CurrentConnectionConfig(), -1);
  const TVar* again = signal(reimported, "Torque-2");
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(again->Area, 3);
  EXPECT_EQ(again->jValue, 7.25f);
  EXPECT_EQ(again->jOp, 4);
  ASSERT_TRUE(ExportConfigurationCsv((dir_ / "again" / "Config.csv").string(), 0));
  PublishConnectionConfig(ConnectionConfig{});
  ResetLogicals();
  ASSERT_FALSE(Load("again").empty());
  expectAs(reimported, "loaded after the second import was saved");
}

}  // namespace
}  // namespace zym::testing
