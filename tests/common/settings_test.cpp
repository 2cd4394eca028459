/*
 * Feeds short pieces of settings text to the reader and checks the fields it leaves in
 * TServerSettings. Most tests go through the fixture's Parse, which puts a section heading in
 * front and can start from earlier settings, so that kept and reset values can be told apart.
 * Signal references resolve against the fixture's two connections: index 1 has port 7 with Speed,
 * Width and Force at indexes 1 to 3, and index 2 has port 8. Directories are looked up under the
 * temporary folder standing for drive w.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "common/config_text.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"
#include "settings_fixture.h"

using namespace zym;
using zym::testing_support::Settings;

namespace {

TEST_F(Settings, FindSettingLine) {
  const std::string text = "\r\nAbc=1,x\r\nKey=value, note\r\nLong=" + std::string(300, 'v') + "\r\n";
  std::string v = "untouched";
  // The key is passed with its line feed, which ties the match to a line start; the result is the
  // offset of the value's first character, behind the equals sign.
  const int32_t at = FindSettingLine(text, 0, static_cast<int32_t>(text.size()) - 1, "\nKey", v);
  EXPECT_EQ(at, static_cast<int32_t>(text.find("value")));
  EXPECT_EQ(v, "value, note");
  EXPECT_EQ(FindSettingLine(text, 0, static_cast<int32_t>(text.size()) - 1, "\nLong", v), static_cast<int32_t>(text.find("vvv")));
  // 300 characters are cut to 255, the longest value this search returns.
  EXPECT_EQ(v.size(), 255u);
  v = "untouched";
  // A match must begin at or before `last`.
  EXPECT_EQ(FindSettingLine(text, 0, static_cast<int32_t>(text.find("\nKey")) - 1, "\nKey", v), 0);
  EXPECT_EQ(FindSettingLine(text, 0, static_cast<int32_t>(text.size()), "\nNone", v), 0);
  // A failed search returns 0 and leaves the caller's string as it was, so the result has to be
  // tested before the string is used.
  EXPECT_EQ(v, "untouched");
}

// Keys count at a line start, spelled exactly; the first occurrence wins.
TEST_F(Settings, KeysAreFoundOnlyWhereTheyStand) {
  TServerSettings before;
  // 123 cannot come from a parsed line, since the minutes read are multiplied by 60000; finding it
  // again proves that the key was not recognised.
  before.LastTime = 123;
  EXPECT_EQ(Parse("lasttime=5\r\n", before).LastTime, 123);
  EXPECT_EQ(Parse("LASTTIME=5\r\n", before).LastTime, 123);
  EXPECT_EQ(Parse("  LastTime=5\r\n", before).LastTime, 123);
  EXPECT_EQ(Parse("xLastTime=5\r\n", before).LastTime, 123);
  EXPECT_EQ(Parse("LastTime=5\r\nLastTime=7\r\n", before).LastTime, 5 * 60000);

  TServerSettings s = before;
  const std::string first = "LastTime=5\r\n";  // on the very first bytes: no line feed before it
  // Called directly because Parse would put a heading, and with it a line feed, in front of the
  // key.
  ParseSettings(first, 0, static_cast<int32_t>(first.size()), s);
  EXPECT_EQ(s.LastTime, 123);

  // Only the searched range counts.
  const std::string text = "\r\nPrefix=a\r\nSuffix=b\r\n";
  s = {};
  // The range opens on the line feed before Suffix; one character later the key would lose its
  // line start.
  ParseSettings(text, static_cast<int32_t>(text.find("Suffix")) - 1, static_cast<int32_t>(text.size()), s);
  EXPECT_EQ(s.Prefix, "");
  EXPECT_EQ(s.Suffix, "b");
}

TEST_F(Settings, ValuesAndComments) {
  using namespace std::string_literals;
  // The s suffix makes a std::string that knows its length, so the zero byte inside Suffix reaches
  // the reader; a plain literal would end there.
  const TServerSettings s = Parse("Prefix= Mill A ,comment\r\nSuffix=x\0y\r\nTitle="s +
                                  std::string(300, 't') + "\r\nNetwork adapter=eth0\r\n");
  EXPECT_EQ(s.Prefix, "Mill A");
  EXPECT_EQ(s.Suffix, "x");  // the value ends at a zero byte
  EXPECT_EQ(s.Title.size(), 255u);
  EXPECT_EQ(s.NetworkAdapter, "eth0");
}

// Limits as the rows trace them: minutes are held to 1 to 480 before the multiplication, so 999
// gives 480 * 60000; Days has a floor of 15, while 400 passes; FreeSpace is held to 100 to 5000;
// Cycle is held to 10 to 60000, except that 0 stays 0 and a negative value becomes 0.
TEST_F(Settings, ClampsAndDefaults) {
  // ZymServer does not clamp: 3 is kept but 4 falls to 0. Route is narrowed to 16 bits, where
  // 70000 becomes 70000 - 65536 = 4464. A FileRecv port of 0 or an absent line gives 207, and a
  // bad address does not stop the port behind it from being read.
  struct Case {
    const char* lines;
    std::function<long long(const TServerSettings&)> get;
    long long expected;
  } cases[] = {
      {"", [](auto& s) { return s.LastTime; }, 600000},
      {"LastTime=0\r\n", [](auto& s) { return s.LastTime; }, 60000},
      {"LastTime=999\r\n", [](auto& s) { return s.LastTime; }, 480 * 60000},
      {"LastTime=10,Data file duration(minute)\r\n", [](auto& s) { return s.LastTime; }, 600000},
      {"", [](auto& s) { return s.Days; }, 90},
      {"Days=3\r\n", [](auto& s) { return s.Days; }, 15},
      {"Days=400\r\n", [](auto& s) { return s.Days; }, 400},
      {"FreeSpace=20\r\n", [](auto& s) { return s.FreeSpace; }, 100},
      {"FreeSpace=9000\r\n", [](auto& s) { return s.FreeSpace; }, 5000},
      {"FreeSpace=9000\r\n", [](auto& s) { return s.Days; }, 90},
      {"", [](auto& s) { return s.FreeSpace; }, 100},
      {"Cycle=5\r\n", [](auto& s) { return s.Cycle; }, 10},
      {"Cycle=-3\r\n", [](auto& s) { return s.Cycle; }, 0},
      {"Cycle=70000\r\n", [](auto& s) { return s.Cycle; }, 60000},
      {"Cycle=0\r\n", [](auto& s) { return s.Cycle; }, 0},
      {"Cycle=250\r\n", [](auto& s) { return s.Cycle; }, 250},
      {"ZymServer=4\r\n", [](auto& s) { return s.ZymServer; }, 0},
      {"ZymServer=3\r\n", [](auto& s) { return s.ZymServer; }, 3},
      {"ZymClient=-1\r\n", [](auto& s) { return s.ZymClient; }, 0},
      {"TeskServer=2\r\n", [](auto& s) { return s.TeskServer; }, 2},
      {"Morlanne=2\r\n", [](auto& s) { return s.Morlanne; }, 2},
      {"zymCloud=9\r\n", [](auto& s) { return s.zymCloud; }, 0},
      {"MaskSizeFileNum=77\r\n", [](auto& s) { return s.MaskSizeFileNum; }, 77},
      {"Auto=2\r\n", [](auto& s) { return s.Auto; }, 0},
      {"Auto=1,Whether to enter online monitoring\r\n", [](auto& s) { return s.Auto; }, 1},
      {"Route=70000\r\n", [](auto& s) { return s.Route; }, static_cast<int16_t>(70000)},
      {"CloudRT=-4\r\n", [](auto& s) { return s.CloudRT; }, -4},
      {"Tesk_Only=1\r\n", [](auto& s) { return s.Tesk_Only; }, 1},
      {"Tesk_Only=0\r\n", [](auto& s) { return s.Tesk_Only; }, 0},
      {"FileRecv3=10.0.0.1,0\r\n", [](auto& s) { return s.FileRecv[3].Port; }, 207},
      {"FileRecv3=10.0.0.1,5000\r\n", [](auto& s) { return s.FileRecv[3].Port; }, 5000},
      {"", [](auto& s) { return s.FileRecv[9].Port; }, 207},
      {"MonitorIP=bad,60016\r\n", [](auto& s) { return s.MonitorPort; }, 60016},
      {"OpcUaServer=10.0.0.1,4840\r\n", [](auto& s) { return s.OpcUaServer.Port; }, 4840},
  };
  for (const auto& k : cases) EXPECT_EQ(k.get(Parse(k.lines)), k.expected) << k.lines;
}

TEST_F(Settings, KeysWithAFirstValueResetOthersKeepTheirs) {
  const TServerSettings first = Parse(
      "LastTime=20\r\nFreeSpace=300\r\nDays=40\r\nCycle=100\r\nDBPath=w:\\big\r\nEMail=a@b.c\r\n"
      "TimeSeries1=host,d:,8086,org,tok,1,9\r\nName2=7,CH1\r\nTesk_Area3=[7:Speed],,,A\r\n"
      "Tesk_Begin1=[7:Speed],,,[7:Force]>1.00\r\nTesk_Filename=[7:Speed]\r\nTrigger=8,CH1>1\r\n");
  // Parsing no keys over filled settings separates two groups: LastTime, Name2 and others change
  // only when their line is present, while Days, Cycle, DBPath, EMail and the first trigger go
  // back to their initial value on each parse.
  const TServerSettings again = Parse("", first);
  EXPECT_EQ(again.LastTime, 20 * 60000);
  EXPECT_EQ(again.FreeSpace, 300);
  EXPECT_EQ(again.TimeSeries[1].Token, "tok");
  EXPECT_EQ(again.Name[2].Port, 7);
  EXPECT_EQ(again.Tesk_Area[3].Text.str(), "A");
  EXPECT_EQ(again.Tesk_Begin[1].Judge.Name.str(), "Force");
  EXPECT_EQ(again.Tesk_Filename.CoilId[0].Name.str(), "Speed");
  EXPECT_EQ(again.Trigger[1].Port, first.Trigger[1].Port);  // the second trigger is not reset
  EXPECT_EQ(again.Days, 90);
  EXPECT_EQ(again.Cycle, 0);
  EXPECT_EQ(again.DBPath, "");
  EXPECT_EQ(again.EMail, "");
  EXPECT_EQ(again.EMailFirst, "a@b.c");  // an empty EMail leaves it
  EXPECT_EQ(again.Trigger[0].Code, kTriggerNone);
}

TEST_F(Settings, Trigger) {
  // Every line is read over settings that held two active triggers.
  TServerSettings active;
  // The members are port, connection index, channel, code and threshold, in that order.
  active.Trigger[0] = {8, 2, 1, kTriggerEqual, 2.0f};
  active.Trigger[1] = {8, 2, 2, kTriggerGreater, 5.0f};
  // Two rows fail to resolve for different reasons. Connection 1 has CH = 3, so CH4 is beyond its
  // signals; connection 2 has CH = 5 but only records 0 to 3, so CH4 is beyond those. Both set
  // channel 0 and no code, yet keep port and threshold. A value without an operator counts as
  // "less than 0".
  struct Case {
    const char* value;
    int port, connection, channel, code;
    float threshold;
  } cases[] = {
      {"7,CH3>12.500", 7, 1, 3, kTriggerGreater, 12.5f},
      {"7,ch2=4", 7, 1, 2, kTriggerEqual, 4.0f},
      {"7,CH1<-1.5", 7, 1, 1, kTriggerLess, -1.5f},
      {"7,CH2", 7, 1, 2, kTriggerLess, 0.0f},      // no operator at all
      {"9,CH3>12.5", 9, 0, 3, kTriggerNone, 12.5f},  // port not configured
      {"7,CH4>1", 7, 1, 0, kTriggerNone, 1.0f},    // beyond the signal count
      {"8,CH4>1", 8, 2, 0, kTriggerNone, 1.0f},    // beyond the signal records
      {"", 0, 0, 0, kTriggerNone, 0.0f},           // how "no trigger" is written
      {" ", 0, 0, 0, kTriggerNone, 0.0f},
  };
  for (const auto& k : cases) {
    const TServerSettings s = Parse(std::string("Trigger=") + k.value + "\r\n", active);
    const SettingsTrigger& t = s.Trigger[0];
    EXPECT_EQ(t.Port, k.port) << k.value;
    EXPECT_EQ(t.ConnectionIndex, k.connection) << k.value;
    EXPECT_EQ(t.Channel, k.channel) << k.value;
    EXPECT_EQ(t.Code, k.code) << k.value;
    EXPECT_EQ(t.Threshold, k.threshold) << k.value;
    // No line here carries a second condition, so the old one must not survive.
    const SettingsTrigger& second = s.Trigger[1];
    EXPECT_EQ(second.Port, 0) << k.value;
    EXPECT_EQ(second.ConnectionIndex, 0) << k.value;
    EXPECT_EQ(second.Channel, 0) << k.value;
    EXPECT_EQ(second.Code, kTriggerNone) << k.value;
    EXPECT_EQ(second.Threshold, 0.0f) << k.value;
  }
  EXPECT_EQ(Parse("").Trigger[0].Code, kTriggerNone);
  // Port and condition come in pairs; the second pair, port 8 with CH2=5, fills the second
  // trigger.
  const TServerSettings two = Parse("Trigger=7,CH3>1,8,CH2=5\r\n");
  EXPECT_EQ(two.Trigger[1].ConnectionIndex, 2);
  EXPECT_EQ(two.Trigger[1].Channel, 2);
  EXPECT_EQ(two.Trigger[1].Code, kTriggerEqual);
  EXPECT_EQ(two.Trigger[1].Threshold, 5.0f);
}

TEST_F(Settings, FileNameSignals) {
  const TServerSettings s = Parse("Name0=7,CH2\r\nName1=9,CH2\r\nName4=8,ch3\r\n");
  EXPECT_EQ(s.Name[0].Port, 7);
  EXPECT_EQ(s.Name[0].Channel, 2);
  EXPECT_EQ(s.Name[0].ConnectionIndex, 1);
  EXPECT_EQ(s.Name[1].Port, 9);
  EXPECT_EQ(s.Name[1].Channel, 0);  // no such connection
  EXPECT_EQ(s.Name[4].ConnectionIndex, 2);
  EXPECT_EQ(s.Name[4].Channel, 3);
}

TEST_F(Settings, Directories) {
  const std::string prog = ProgramDir;
  struct Case {
    const char* lines;
    std::string path, idat, big, lta;
  } cases[] = {
      {"", prog, prog + "\\idat", prog, prog},
      {"Path=w\r\n", "w:", prog, "w:", "w:"},
      {"Path=w:\\\r\n", "w:", prog, "w:", "w:"},
      {"Path=w:\\data\\,Directory\r\nidatDir=W:\\DATA\\\r\nBigDataDir=w:\\big\r\n", "w:\\data", "W:\\DATA\\idat",
       "w:\\big", "w:\\data"},
      {"Path=q:\\absent\r\nidatDir=w:\\big\r\nLTADir=w:\\none\r\n", prog, "w:\\big", prog, prog},
  };
  for (const auto& k : cases) {
    const TServerSettings s = Parse(k.lines);
    EXPECT_EQ(s.Path, k.path) << k.lines;
    EXPECT_EQ(s.idatDir, k.idat) << k.lines;
    EXPECT_EQ(s.BigDataDir, k.big) << k.lines;
    EXPECT_EQ(s.LTADir, k.lta) << k.lines;
  }
  // These lists and PDItarget have no fallback: a folder that does not exist leaves the entry
  // empty.
  const TServerSettings lists = Parse("PDI0=w:\\Data,x\r\nPDI1=w:\\gone\r\ncsv9=w:\\big\r\nPDItarget=q:\\x\r\n");
  EXPECT_EQ(lists.PDI[0], "w:\\Data");
  EXPECT_EQ(lists.PDI[1], "");
  EXPECT_EQ(lists.csv[9], "w:\\big");
  EXPECT_EQ(lists.PDItarget, "");

  // DBPath is shaped but need not exist: trailing backslashes go, a single letter gets its colon,
  // and a value made only of separators ends up empty.
  struct DbCase {
    const char* value;
    const char* stored;
  } db[] = {{"d:\\", "d:"},
            {"d", "d:"},
            {"\\\\srv\\share\\", "\\\\srv\\share"},
            {" w:\\big\\ ,note", "w:\\big"},
            {"\\", ""},  // unlike "Path", backslashes alone are not kept
            {"\\\\", ""},
            {"::", ""},
            {":\\", ""},
            {"\\:", ""},
            {"d::\\", "d:"}};
  for (const auto& k : db) EXPECT_EQ(Parse(std::string("DBPath=") + k.value + "\r\n").DBPath, k.stored) << k.value;
}

TEST_F(Settings, ProductRecordingLines) {
  // Each reference is written [port:name]. Tesk_Filename takes seven: the first three go to CoilId
  // and the next four to Spec, so [7:Force] in fifth place is Spec[1].
  const TServerSettings s = Parse(
      "Tesk_Filename=[7:Speed],[7:width],[9:Other],[8:],[7:Force],[0:],[0:]\r\n"
      "Tesk_Begin0=[7:Speed],[7:Width],[8:Gap],[7:Force]>=12.50\r\n"
      "Tesk_End3=[7:Speed],[0:],[0:],[8:Load]<>-3.25\r\n"
      "Tesk_Reverse=[7:Speed],[0:],[0:],[7:Force]<0.50\r\n"
      "Tesk_Area31=[7:Speed],[7:Width],[0:],Area, with comma\r\n");
  const TTesk_fn& fn = s.Tesk_Filename;
  EXPECT_EQ(fn.CoilId[0].Port, 7);
  EXPECT_EQ(fn.CoilId[0].ConnectionIndex, 1);
  EXPECT_EQ(fn.CoilId[0].VarIndex, 1);
  EXPECT_EQ(fn.CoilId[1].VarIndex, 2);  // names match regardless of letter case
  EXPECT_EQ(fn.CoilId[2].ConnectionIndex, 0);
  EXPECT_EQ(fn.CoilId[2].Name.str(), "Other");
  EXPECT_EQ(fn.Spec[1].VarIndex, 3);

  const TTesk_JudgeCoilId& b = s.Tesk_Begin[0];
  EXPECT_EQ(b.CoilId[0].Port, 7);
  EXPECT_EQ(b.CoilId[0].Name.str(), "Speed");
  EXPECT_EQ(b.CoilId[2].Port, 8);
  EXPECT_EQ(b.CoilId[2].Name.str(), "Gap");
  EXPECT_EQ(b.CoilId[0].ConnectionIndex, 0);  // judge lines leave the indexes alone
  EXPECT_EQ(b.Judge.Port, 7);
  EXPECT_EQ(b.Judge.Name.str(), "Force");
  // ">=" is code 3, "<>" is 5 and "<" is 1; the two-character operators must be recognised whole,
  // or the threshold would start with the second sign.
  EXPECT_EQ(b.Judge.Op, 3);
  EXPECT_EQ(b.Judge.Threshold, 12.5f);
  EXPECT_EQ(s.Tesk_End[3].Judge.Op, 5);
  EXPECT_EQ(s.Tesk_End[3].Judge.Threshold, -3.25f);
  EXPECT_EQ(s.Tesk_Reverse.Judge.Op, 1);
  EXPECT_EQ(s.Tesk_Reverse.Judge.Threshold, 0.5f);
  EXPECT_EQ(s.Tesk_Area[31].CoilId[1].Name.str(), "Width");
  EXPECT_EQ(s.Tesk_Area[31].Text.str(), "Area");
}

TEST_F(Settings, Addresses) {
  const TServerSettings s = Parse(
      "Tesk_IP=192.168.1\r\nTesk_ServerIP=abc\r\nIpA=0.0.0.0\r\nIpB=10.1.2.3,x\r\nIpC=bad\r\n"
      "BrannockIP=010.1.2.3\r\ncsvTarget=nohost,user,secret,e:\r\nMonitorIP=10.0.0.5,60016\r\n"
      "Alarm=10.0.0.6,9000\r\nNimbrel2=10.0.0.7,7000,d:\\in\r\nFileRecv1=300.1.1.1,80\r\n");
  // Absent parts of an address read as 0, and text that is no address reads as 0.0.0.0. Tesk_IP
  // and Tesk_ServerIP keep that form, while IpA and IpC store an empty string instead.
  EXPECT_EQ(s.Tesk_IP, "192.168.1.0");
  EXPECT_EQ(s.Tesk_ServerIP, "0.0.0.0");
  EXPECT_EQ(s.IpA, "");
  EXPECT_EQ(s.IpB, "10.1.2.3");
  EXPECT_EQ(s.IpC, "");
  EXPECT_EQ(s.BrannockIP, "10.1.2.3");
  EXPECT_EQ(s.csvTarget.IP, "");
  EXPECT_EQ(s.csvTarget.User, "user");
  EXPECT_EQ(s.csvTarget.Password, "secret");
  EXPECT_EQ(s.csvTarget.Disk, "e:");
  EXPECT_EQ(s.MonitorIP, "10.0.0.5");
  EXPECT_EQ(s.Alarm.IP, "10.0.0.6");
  EXPECT_EQ(s.Alarm.Port, 9000);
  EXPECT_EQ(s.Nimbrel[2].IP, "10.0.0.7");
  EXPECT_EQ(s.Nimbrel[2].Port, 7000);
  EXPECT_EQ(s.Nimbrel[2].Dir, "d:\\in");
  EXPECT_EQ(s.FileRecv[1].IP, "");
  EXPECT_EQ(s.FileRecv[1].Port, 80);
  EXPECT_EQ(Parse("").Tesk_IP, "0.0.0.0");

  // Only the unset address 0.0.0.0 itself is dropped; others keep their zeros.
  struct IpCase {
    const char* lines;
    std::string TServerSettings::*field;
    const char* stored;
  } ips[] = {
      {"IpA=10.0.0.0\r\n", &TServerSettings::IpA, "10.0.0.0"},
      {"IpA=100.0.0.0\r\n", &TServerSettings::IpA, "100.0.0.0"},
      {"IpA=0.0.0.0\r\n", &TServerSettings::IpA, ""},
      {"IpA=...\r\n", &TServerSettings::IpA, ""},  // empty fields read as 0
      {"IpA=000.0.0.00\r\n", &TServerSettings::IpA, ""},
      {"IpB=10.0.0.0,note\r\n", &TServerSettings::IpB, "10.0.0.0"},
      {"IpC=20.0.0.0\r\n", &TServerSettings::IpC, "20.0.0.0"},
      {"BrannockIP=10.0.0.0\r\n", &TServerSettings::BrannockIP, "10.0.0.0"},
  };
  for (const auto& k : ips) EXPECT_EQ(Parse(k.lines).*k.field, k.stored) << k.lines;
}

TEST_F(Settings, TextKeysAndLists) {
  const TServerSettings s = Parse(
      "EMail=a@b.cn;c@d.cn,note\r\nSourceDir0=1.2.3.4,user,pw,dir,2,, , \r\nTargetDir25=e:\\t,x\r\n"
      "TimeSeries2=host,d:,8086,org,tok,1,9\r\nADOConnectionJ=Provider=SQL;Pwd=x\r\nTeskServer9=t9\r\n"
      "RollChange3=r3\r\nSearch0=s0\r\nStiffness5=k5\r\nCalibrate1=c1\r\n");
  EXPECT_EQ(s.EMail, "a@b.cn;c@d.cn");
  EXPECT_EQ(s.EMailFirst, "a@b.cn");
  EXPECT_EQ(s.SourceDir[0], "1.2.3.4,user,pw,dir,2");
  EXPECT_EQ(s.TargetDir[25], "e:\\t,x");
  EXPECT_EQ(s.TimeSeries[2].Host, "host");
  EXPECT_EQ(s.TimeSeries[2].Port, 8086);
  EXPECT_EQ(s.TimeSeries[2].Token, "tok");
  EXPECT_EQ(s.TimeSeries[2].EndConnection, 9);
  // The letters A to J stand for indexes 0 to 9.
  EXPECT_EQ(s.ADOConnection[9], "Provider=SQL;Pwd=x");
  EXPECT_EQ(s.TeskServers[9], "t9");
  EXPECT_EQ(s.RollChange[3], "r3");
  EXPECT_EQ(s.Search[0], "s0");
  EXPECT_EQ(s.Stiffness[5], "k5");
  EXPECT_EQ(s.Calibrate[1], "c1");
  // An address needs an @ and, behind it, a dot; otherwise the value is dropped.
  EXPECT_EQ(Parse("EMail=nobody\r\n").EMail, "");
  EXPECT_EQ(Parse("EMail=a@bcn\r\n").EMail, "");
}

TEST_F(Settings, GlobalFormReadsConfigText) {
  ConfigText = "[5,1CH,10ms,,21]\r\nCH1=,x\r\n\r\n[FileName]\r\nPrefix=P\r\n";
  // This form of ParseSettings reads ConfigText and writes ServerSettings, both shared by the
  // process, so the old settings are saved here and restored at the end.
  const TServerSettings saved = ServerSettings;
  ParseSettings(static_cast<int32_t>(ConfigText.find("[FileName]")) + 1, static_cast<int32_t>(ConfigText.size()));
  EXPECT_EQ(ServerSettings.Prefix, "P");
  std::string v;
  EXPECT_GT(FindSettingLine(0, static_cast<int32_t>(ConfigText.size()) - 1, "\nPrefix", v), 0);
  EXPECT_EQ(v, "P");
  ServerSettings = saved;
  ConfigText.clear();
}

}  // namespace
