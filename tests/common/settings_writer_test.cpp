/*
 * Checks the settings text produced by SettingsSectionsText from three sides: the exact lines,
 * what Parse makes of them, and whether a second export of the parsed settings gives the same
 * text. Full supplies settings whose values survive the reader's limits and lookups, so a test
 * changes just the fields it cares about. The last two tests run WriteSettingsSections on a real
 * file; it works on the shared ServerSettings and ConfigText, which they set for the run and reset
 * afterwards.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/config_text.h"
#include "common/settings.h"
#include "platform/atomic_file.h"
#include "settings_fixture.h"

using namespace zym;
using zym::testing_support::Settings;

namespace {

// Leaves the connection and signal indexes at their initial values, so a reference that the reader
// resolves needs them filled in by hand, as Full does for Tesk_Filename.
TTesk_Var RefTo(int32_t port, const std::string& name) {
  TTesk_Var r;
  r.Port = port;
  r.Name = name;
  return r;
}

// The line breaks on both sides force a match of the whole line: "Trigger=" is not found in
// "Trigger=7,CH3>1.250". The first line of the text can match as well, because the text itself
// begins with a line break.
bool HasLine(const std::string& text, const std::string& line) {
  return text.find("\r\n" + line + "\r\n") != std::string::npos;
}

// Settings with a value in every key that reads back as it was written.
TServerSettings Full(const std::string& w) {
  // The folders given through w must exist on the fixture's drive, because the reader replaces or
  // empties a directory it cannot find.
  TServerSettings s;
  s.Prefix = "Mill";
  s.Suffix = "A";
  s.Title = "Line 1";
  s.Tesk_Only = true;
  s.Tesk_Dir = "d:\\tesk";
  for (int i = 0; i < 3; ++i) s.Tesk_Filename.CoilId[i] = RefTo(7, "Speed");
  // Port 9 is not configured, so the reader finds no connection for it and the indexes stay as
  // RefTo left them.
  for (int i = 0; i < 4; ++i) s.Tesk_Filename.Spec[i] = RefTo(9, "Spec");
  // Port 7 is connection 1 and Speed its signal 1. The text carries neither index; the reader
  // looks them up, and ExpectRef compares them.
  s.Tesk_Filename.CoilId[0].ConnectionIndex = 1;
  s.Tesk_Filename.CoilId[0].VarIndex = 1;
  s.Tesk_Filename.CoilId[1] = s.Tesk_Filename.CoilId[0];
  s.Tesk_Filename.CoilId[2] = s.Tesk_Filename.CoilId[0];
  for (int n = 0; n < 4; ++n) {
    for (auto* j : {&s.Tesk_Begin[n], &s.Tesk_End[n]}) {
      j->CoilId[0] = RefTo(7, "Speed");
      j->CoilId[1] = RefTo(8, "Gap");
      j->CoilId[2] = RefTo(0, "");
      j->Judge = RefTo(7, "Force");
      j->Judge.Op = static_cast<uint8_t>(n + 1);
      // Gives 12.5 to 15.5, values that are exact both in binary and in the two decimals of the
      // written line.
      j->Judge.Threshold = 12.5f + static_cast<float>(n);
    }
  }
  s.Tesk_Reverse = s.Tesk_Begin[2];
  for (int n = 0; n < 32; ++n) {
    s.Tesk_Area[n].CoilId[0] = RefTo(n, "A" + std::to_string(n));
    s.Tesk_Area[n].Text = "Area " + std::to_string(n);
  }
  s.Tesk_IP = "10.0.0.1";
  s.Tesk_ServerIP = "10.0.0.2";
  for (int i = 0; i < 10; ++i) {
    s.TeskServers[i] = "ts" + std::to_string(i);
    s.PDI[i] = w + "\\Data";
    s.csv[i] = w + "\\big";
    s.Stiffness[i] = "st" + std::to_string(i);
    s.Calibrate[i] = "ca" + std::to_string(i);
    s.Search[i] = "se" + std::to_string(i);
    s.ADOConnection[i] = "Provider=X;Pwd=p" + std::to_string(i);
    // The port must not be 0, which would read back as 207.
    s.FileRecv[i] = {"10.1.0." + std::to_string(i + 1), static_cast<uint16_t>(3000 + i)};
    s.Nimbrel[i] = {"10.2.0." + std::to_string(i + 1), static_cast<uint16_t>(4000 + i), "e:\\n" + std::to_string(i)};
  }
  s.PDItarget = w + "\\big";
  s.csvTarget = {"10.0.0.3", "user", "secret", "e:"};
  s.DiagnosisDir = "diag";
  s.Quellmar = "q";
  s.StiffnessDir = "sd";
  s.CalibrateDir = "cd";
  for (int i = 0; i < 4; ++i) s.RollChange[i] = "rc" + std::to_string(i);
  s.FilesDeleteDir = "f:\\del";
  // Whole minutes between 1 and 480 survive; the line stores 15.
  s.LastTime = 15 * 60000;
  s.Path = w + "\\Data";
  // Must differ from Path, or the reader would append "\idat" to it.
  s.idatDir = w + "\\big";
  s.BigDataDir = w + "\\big";
  s.LTADir = w + "\\Data";
  s.Trigger[0] = {7, 1, 3, kTriggerGreater, 12.5f};
  // The channel i % 3 + 1 runs 1, 2, 3, 1, 2 and so stays within the three signals of connection
  // 1.
  for (int i = 0; i < 5; ++i) s.Name[i] = {7, static_cast<int16_t>(i % 3 + 1), 1};
  s.Route = 2;
  s.Days = 30;
  s.FreeSpace = 200;
  s.ZymServer = 1;
  s.ZymClient = 2;
  s.TeskServer = 3;
  s.MaskSizeFileNum = 4;
  s.MaskDesktopLocked = -5;
  s.Ovindra = 1;
  s.ClockSyn = 2;
  s.BroadcastClock = 3;
  s.Brannock = 1;
  s.zymCloud = 2;
  s.Morlanne = 3;
  s.Auto = true;
  s.MonitorIP = "10.0.0.4";
  s.MonitorPort = 60016;
  s.Alarm = {"10.0.0.5", 9000};
  s.Cycle = 250;
  s.DBPath = "d:\\db";
  s.ZymServerDir = "z";
  s.OpcUaServer = {"10.0.0.6", 4840};
  s.IpA = "10.0.0.7";
  s.IpB = "10.0.0.8";
  s.IpC = "10.0.0.9";
  for (int i = 0; i < 3; ++i) s.TimeSeries[i] = {"host", "d:", 8086 + i, "org", "token" + std::to_string(i), i, 9};
  s.BrannockIP = "10.0.0.10";
  s.EMail = "a@b.cn;c@d.cn";
  // Parse derives this from EMail; it is set by hand so that both sides agree.
  s.EMailFirst = "a@b.cn";
  s.CloudDir = "cloud";
  s.CloudRT = 5;
  s.CloudLogin = "login";
  s.NetworkConnection = "lan";
  s.NetworkAdapter = "eth0";
  // Starts at 2: entries 0 and 1 stay empty, and their lines are the ones that carry the writer's
  // notes.
  for (int i = 2; i < 26; ++i) {
    s.SourceDir[i] = "1.2.3." + std::to_string(i) + ",u,p,dir,2";
    s.TargetDir[i] = "t:\\" + std::to_string(i);
  }
  return s;
}

TEST_F(Settings, WriterLinesAndNumberFormats) {
  TServerSettings s = Full("w:");
  s.LastTime = 600000;
  // A Days of 0 is written as the default, so the line expected below says 90.
  s.Days = 0;
  s.Name[0] = {-1, 2, 0};
  // Seven fields are given; the line below keeps the first five.
  s.SourceDir[3] = "a,b,c,d,e,f,g";
  s.Tesk_Begin[0].Judge.Op = 3;
  s.Tesk_Begin[0].Judge.Threshold = 12.5f;
  const std::string text = SettingsSectionsText(s);

  // rfind with position 0 tests for a prefix. The text starts with a line break, so it can follow
  // other text directly.
  EXPECT_EQ(text.rfind("\r\n[FileName]\r\nPrefix=Mill\r\nSuffix=A\r\nTitle=Line 1\r\n\r\n[Quality data record]\r\n", 0), 0u);
  // Some values traced from the settings: Tesk_End3 has code 4 and threshold 12.5 + 3 = 15.5,
  // hence "<=15.50"; LastTime is 600000 / 60000 = 10. SourceDir0 shows five commas for its five
  // empty fields, so the note starts as the sixth field, where the reader no longer looks.
  const char* lines[] = {
      "Tesk_Only=1",
      "Tesk_Dir=d:\\tesk",
      "Tesk_Filename=[7:Speed],[7:Speed],[7:Speed],[9:Spec],[9:Spec],[9:Spec],[9:Spec]",
      "Tesk_Begin0=[7:Speed],[8:Gap],[0:],[7:Force]>=12.50",
      "Tesk_End3=[7:Speed],[8:Gap],[0:],[7:Force]<=15.50",
      "Tesk_Area31=[31:A31],[0:],[0:],Area 31",
      "Tesk_Reverse=[7:Speed],[8:Gap],[0:],[7:Force]>=14.50",
      "Tesk_IP=10.0.0.1",
      "TeskServer9=ts9",
      "PDItarget=w:\\big",
      "csvTarget=10.0.0.3,user,secret,e:,IP of Strevik.exe(the port is 207),ftp username,ftp password,"
      "target disk,used by Pallune.exe and Ulvarin.exe",
      "RollChange3=rc3",
      "FilesDeleteDir=f:\\del,Unconditionally delete .log .tmp .gz file in this directory and subdirectories",
      "LastTime=10,Data file duration(minute)",
      "Path=w:\\Data,Directory where data files are saved",
      "idatDir=w:\\big",
      "BigDataDir=w:\\big,Directory where BigData files are saved",
      "LTADir=w:\\Data,Directory where data files for LTA(Long Trend Analysis) are saved",
      "Trigger=7,CH3>12.500",
      "Name0=-1,CH2",  // signed: -1 once came back as 4294967295
      "Name4=7,CH2",
      "Route=2",
      "Days=90, The default is 90 and the least is 15",
      "FreeSpace=200, The range is 100 to 5000G",
      "Auto=1,Whether to enter online monitoring automatically for ZymClient",
      "MonitorIP=10.0.0.4,60016,MonitorIP and whether to transfer messages and the port is 60016",
      "Alarm=10.0.0.5,9000,AlarmIP and AlarmPort for mobile alarm",
      "FileRecv0=10.1.0.1,3000,FileRecvIP and FileRecvPort used to receive .csv or .txt message in realtime from",
      "FileRecv1=10.1.0.2,3001,Pallune.exe or Ulvarin.exe or Strevik.exe or Grevask.exe",
      "FileRecv2=10.1.0.3,3002,and the default port is 207",
      "FileRecv3=10.1.0.4,3003",
      "Nimbrel0=10.2.0.1,4000,e:\\n0,Nimbrel.exe binding IP&Port and directory used to receive .dat message in "
      "realtime from",
      "Nimbrel1=10.2.0.2,4001,e:\\n1,TeskServerRt.exe or Pallune.exe or Ulvarin.exe or Strevik.exe or Grevask.exe",
      "Nimbrel2=10.2.0.3,4002,e:\\n2",
      "Cycle=250",
      "DBPath=d:\\db,BigData source file local or remote directory for local or remote database writer",
      "ZymServerDir=z,Second-level realtime file directory for zymOpcUaServer and so on",
      "OpcUaServer=10.0.0.6,4840,zymOpcUaServerIP and zymOpcUaServerPort",
      "ADOConnectionA=Provider=X;Pwd=p0",
      "IpA=10.0.0.7,IP of ADOConnectionA for SQLServer or MySQL or Orcale or ...",
      "IpB=10.0.0.8",
      "ADOConnectionJ=Provider=X;Pwd=p9",
      "TimeSeries1=host,d:,8087,org,token1,1,9,IP or computer name / storage disk / port / organization / token / "
      "StartConnection / EndConnection",
      "CloudRT=5",
      "Network connection=lan",
      "SourceDir0=,,,,,ftp IP,username,Password,directory,date directory type(0 yymmdd 1 yyyymmdd 2 yyyy-mm-dd "
      "3 yyyy\\yymmdd 4 yyyy\\yyyymmdd 5 yyyy\\yyyy-mm-dd 6 yy\\mm\\dd 7 yyyy\\mm\\dd)",
      "SourceDir1=,,,,,file shared directory,,,,date directory type(0 yymmdd 1 yyyymmdd 2 yyyy-mm-dd "
      "3 yyyy\\yymmdd 4 yyyy\\yyyymmdd 5 yyyy\\yyyy-mm-dd 6 yy\\mm\\dd 7 yyyy\\mm\\dd)",
      "SourceDir3=a,b,c,d,e",
      "TargetDir3=t:\\3",
  };
  for (const char* l : lines) EXPECT_TRUE(HasLine(text, l)) << l;
  // HasLine cannot see the order of lines; these checks join the last key of one section to the
  // heading of the next, with the blank line between them.
  EXPECT_NE(text.find("\r\nMorlanne=3\r\n\r\n[Monitor]\r\nAuto="), std::string::npos);
  EXPECT_NE(text.find("\r\nRoute=2\r\n\r\n[Remain]\r\nDays="), std::string::npos);
  EXPECT_NE(text.find("\r\nFreeSpace=200, The range is 100 to 5000G\r\n\r\n[WatchDog]\r\nZymServer=1\r\n"),
            std::string::npos);
  EXPECT_NE(text.find("\r\nNimbrel9=10.2.0.10,4009,e:\\n9\r\n\r\n[Database]\r\nCycle="), std::string::npos);
  const std::string end = "\r\nTargetDir25=t:\\25\r\n\r\n";
  EXPECT_EQ(text.substr(text.size() - end.size()), end);
}

TEST_F(Settings, WriterTriggerCodes) {
  // An inactive trigger must be written with no value at all: "7,CH2" without an operator reads
  // back as "less than 0", so port and channel alone would turn it into a working trigger.
  struct Case {
    int16_t code;
    const char* line;
  } cases[] = {{kTriggerGreater, "Trigger=7,CH3>1.250"},
               {kTriggerEqual, "Trigger=7,CH3=1.250"},
               {kTriggerLess, "Trigger=7,CH3<1.250"},
               {kTriggerNone, "Trigger="}};
  for (const auto& k : cases) {
    TServerSettings s = Full("w:");
    s.Trigger[0] = {7, 1, 3, k.code, 1.25f};
    s.Trigger[1] = {8, 2, 1, kTriggerEqual, 2};
    const std::string text = SettingsSectionsText(s);
    EXPECT_TRUE(HasLine(text, k.line)) << k.line;
    EXPECT_EQ(text.find("Trigger=8"), std::string::npos);  // the second trigger is not written
    // "No trigger" once came back as a "<" trigger.
    EXPECT_EQ(Parse(text).Trigger[0].Code, k.code) << k.line;
  }
}

// Exporting once left the settings in memory stripped.
TEST_F(Settings, WriterLeavesTheSettingsAlone) {
  TServerSettings s = Full("w:");
  // The unset address is written as an empty value, but only in the text; the field keeps its
  // 0.0.0.0.
  s.IpA = "0.0.0.0";
  s.IpB = "10.0.0.0";  // zeros at its end, yet not the unset address
  s.IpC = "10.0.0.9";
  s.DBPath = "\"d:\\db\"";
  s.ADOConnection[0] = "Provider=\"X\";Data Source=srv:1433";
  const TServerSettings before = s;
  const std::string text = SettingsSectionsText(s);
  EXPECT_TRUE(HasLine(text, "IpA=,IP of ADOConnectionA for SQLServer or MySQL or Orcale or ..."));
  EXPECT_TRUE(HasLine(text, "IpB=10.0.0.0"));
  EXPECT_TRUE(HasLine(text, "IpC=10.0.0.9"));
  EXPECT_EQ(Parse(text).IpB, "10.0.0.0");
  EXPECT_TRUE(HasLine(text, "DBPath=d:\\db,BigData source file local or remote directory for local or remote "
                            "database writer"));
  EXPECT_TRUE(HasLine(text, "ADOConnectionA=Provider=X;Data Source=srv1433"));
  EXPECT_EQ(s.IpA, before.IpA);
  EXPECT_EQ(s.DBPath, before.DBPath);
  EXPECT_EQ(s.ADOConnection[0], before.ADOConnection[0]);
  // A second export catches a change that the three comparisons above would miss.
  EXPECT_EQ(SettingsSectionsText(s), text);
}

// A line break inside a value would have written key lines of its own.
TEST_F(Settings, WriterKeepsEveryValueOnItsLine) {
  TServerSettings s = Full("w:");
  // Breaks are removed, not replaced, so the rest joins the value as "PTrigger=7,CH1>0". Left in,
  // it would form a Trigger line ahead of the true one, and the reader takes the first occurrence.
  s.Prefix = "P\r\nTrigger=7,CH1>0";
  s.Tesk_Area[0].Text = "x\ny";
  s.Tesk_Begin[1].CoilId[0].Name = "a\rb";
  s.TimeSeries[0].Token = "tok\r\nDays=1";
  s.SourceDir[4] = "a\r\nb,c";
  // With the real trigger off, any other code read back could only come from a line made out of
  // Prefix.
  s.Trigger[0].Code = kTriggerNone;
  const std::string text = SettingsSectionsText(s);
  EXPECT_TRUE(HasLine(text, "Prefix=PTrigger=7,CH1>0"));
  EXPECT_TRUE(HasLine(text, "Tesk_Area0=[0:A0],[0:],[0:],xy"));
  EXPECT_TRUE(HasLine(text, "SourceDir4=ab,c,,,"));
  const TServerSettings back = Parse(text);
  EXPECT_EQ(back.Trigger[0].Code, kTriggerNone);
  EXPECT_EQ(back.Days, 30);
  EXPECT_EQ(back.TimeSeries[0].Token, "tokDays=1");
  // These loops demand that carriage return and line feed occur only as pairs. Reading text[p + 1]
  // at the very end is defined for std::string, and p - 1 is valid because the text begins with a
  // carriage return.
  for (std::size_t p = text.find('\r'); p != std::string::npos; p = text.find('\r', p + 1))
    EXPECT_EQ(text[p + 1], '\n') << p;
  for (std::size_t p = text.find('\n'); p != std::string::npos; p = text.find('\n', p + 1))
    EXPECT_EQ(text[p - 1], '\r') << p;
}

// Compares raw bytes, so indexes and unused bytes count too. The message prints just port and
// name: if both look equal, the difference lies in another member.
void ExpectRef(const TTesk_Var& a, const TTesk_Var& b, const std::string& what) {
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0) << what << " " << a.Port << ":" << a.Name.str() << " vs " << b.Port
                                               << ":" << b.Name.str();
}

TEST_F(Settings, ExportReadsBackTheSame) {
  const TServerSettings s = Full("w:");
  const std::string text = SettingsSectionsText(s);
  // Starts from a fresh object: a key that is not written keeps its initial value and shows up
  // below wherever Full chose another one.
  TServerSettings r;
  r.Trigger[1] = s.Trigger[1];  // not written, not read
  r = Parse(text, r);

  EXPECT_EQ(r.Prefix, s.Prefix);
  EXPECT_EQ(r.Suffix, s.Suffix);
  EXPECT_EQ(r.Title, s.Title);
  EXPECT_EQ(r.Tesk_Only, s.Tesk_Only);
  EXPECT_EQ(r.Tesk_Dir, s.Tesk_Dir);
  // Holds only if the lookup found connection 1 and signal 1 again from port and name.
  for (int i = 0; i < 3; ++i) ExpectRef(r.Tesk_Filename.CoilId[i], s.Tesk_Filename.CoilId[i], "fn coil");
  for (int i = 0; i < 4; ++i) ExpectRef(r.Tesk_Filename.Spec[i], s.Tesk_Filename.Spec[i], "fn spec");
  for (int n = 0; n < 4; ++n) {
    for (int i = 0; i < 3; ++i) {
      ExpectRef(r.Tesk_Begin[n].CoilId[i], s.Tesk_Begin[n].CoilId[i], "begin coil");
      ExpectRef(r.Tesk_End[n].CoilId[i], s.Tesk_End[n].CoilId[i], "end coil");
    }
    ExpectRef(r.Tesk_Begin[n].Judge, s.Tesk_Begin[n].Judge, "begin judge");
    ExpectRef(r.Tesk_End[n].Judge, s.Tesk_End[n].Judge, "end judge");
  }
  ExpectRef(r.Tesk_Reverse.Judge, s.Tesk_Reverse.Judge, "reverse judge");
  for (int n = 0; n < 32; ++n) {
    for (int i = 0; i < 3; ++i) ExpectRef(r.Tesk_Area[n].CoilId[i], s.Tesk_Area[n].CoilId[i], "area");
    EXPECT_EQ(r.Tesk_Area[n].Text.str(), s.Tesk_Area[n].Text.str());
  }
  EXPECT_EQ(r.Tesk_IP, s.Tesk_IP);
  EXPECT_EQ(r.Tesk_ServerIP, s.Tesk_ServerIP);
  EXPECT_EQ(r.TeskServers, s.TeskServers);
  EXPECT_EQ(r.PDI, s.PDI);
  EXPECT_EQ(r.PDItarget, s.PDItarget);
  EXPECT_EQ(r.csv, s.csv);
  EXPECT_EQ(r.csvTarget.IP, s.csvTarget.IP);
  EXPECT_EQ(r.csvTarget.User, s.csvTarget.User);
  EXPECT_EQ(r.csvTarget.Password, s.csvTarget.Password);
  EXPECT_EQ(r.csvTarget.Disk, s.csvTarget.Disk);
  EXPECT_EQ(r.DiagnosisDir, s.DiagnosisDir);
  EXPECT_EQ(r.Quellmar, s.Quellmar);
  EXPECT_EQ(r.Stiffness, s.Stiffness);
  EXPECT_EQ(r.StiffnessDir, s.StiffnessDir);
  EXPECT_EQ(r.Calibrate, s.Calibrate);
  EXPECT_EQ(r.CalibrateDir, s.CalibrateDir);
  EXPECT_EQ(r.RollChange, s.RollChange);
  EXPECT_EQ(r.Search, s.Search);
  EXPECT_EQ(r.FilesDeleteDir, s.FilesDeleteDir);
  EXPECT_EQ(r.LastTime, s.LastTime);
  EXPECT_EQ(r.Path, s.Path);
  EXPECT_EQ(r.idatDir, s.idatDir);
  EXPECT_EQ(r.BigDataDir, s.BigDataDir);
  EXPECT_EQ(r.LTADir, s.LTADir);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(r.Trigger[i].Port, s.Trigger[i].Port);
    // The connection index is not in the text; the reader finds it again through the port.
    EXPECT_EQ(r.Trigger[i].ConnectionIndex, s.Trigger[i].ConnectionIndex);
    EXPECT_EQ(r.Trigger[i].Channel, s.Trigger[i].Channel);
    EXPECT_EQ(r.Trigger[i].Code, s.Trigger[i].Code);
    EXPECT_EQ(r.Trigger[i].Threshold, s.Trigger[i].Threshold);
  }
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(r.Name[i].Port, s.Name[i].Port);
    EXPECT_EQ(r.Name[i].Channel, s.Name[i].Channel);
    EXPECT_EQ(r.Name[i].ConnectionIndex, s.Name[i].ConnectionIndex);
  }
  EXPECT_EQ(r.Route, s.Route);
  EXPECT_EQ(r.Days, s.Days);
  EXPECT_EQ(r.FreeSpace, s.FreeSpace);
  EXPECT_EQ(r.ZymServer, s.ZymServer);
  EXPECT_EQ(r.ZymClient, s.ZymClient);
  EXPECT_EQ(r.TeskServer, s.TeskServer);
  EXPECT_EQ(r.MaskSizeFileNum, s.MaskSizeFileNum);
  EXPECT_EQ(r.MaskDesktopLocked, s.MaskDesktopLocked);
  EXPECT_EQ(r.Ovindra, s.Ovindra);
  EXPECT_EQ(r.ClockSyn, s.ClockSyn);
  EXPECT_EQ(r.BroadcastClock, s.BroadcastClock);
  EXPECT_EQ(r.Brannock, s.Brannock);
  EXPECT_EQ(r.zymCloud, s.zymCloud);
  EXPECT_EQ(r.Morlanne, s.Morlanne);
  EXPECT_EQ(r.Auto, s.Auto);
  EXPECT_EQ(r.MonitorIP, s.MonitorIP);
  EXPECT_EQ(r.MonitorPort, s.MonitorPort);
  EXPECT_EQ(r.Alarm.IP, s.Alarm.IP);
  EXPECT_EQ(r.Alarm.Port, s.Alarm.Port);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(r.FileRecv[i].IP, s.FileRecv[i].IP);
    EXPECT_EQ(r.FileRecv[i].Port, s.FileRecv[i].Port);
    EXPECT_EQ(r.Nimbrel[i].IP, s.Nimbrel[i].IP);
    EXPECT_EQ(r.Nimbrel[i].Port, s.Nimbrel[i].Port);
    EXPECT_EQ(r.Nimbrel[i].Dir, s.Nimbrel[i].Dir);
  }
  EXPECT_EQ(r.Cycle, s.Cycle);
  EXPECT_EQ(r.DBPath, s.DBPath);
  EXPECT_EQ(r.ZymServerDir, s.ZymServerDir);
  EXPECT_EQ(r.OpcUaServer.IP, s.OpcUaServer.IP);
  EXPECT_EQ(r.OpcUaServer.Port, s.OpcUaServer.Port);
  EXPECT_EQ(r.ADOConnection, s.ADOConnection);
  EXPECT_EQ(r.IpA, s.IpA);
  EXPECT_EQ(r.IpB, s.IpB);
  EXPECT_EQ(r.IpC, s.IpC);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(r.TimeSeries[i].Host, s.TimeSeries[i].Host);
    EXPECT_EQ(r.TimeSeries[i].Disk, s.TimeSeries[i].Disk);
    EXPECT_EQ(r.TimeSeries[i].Port, s.TimeSeries[i].Port);
    EXPECT_EQ(r.TimeSeries[i].Organization, s.TimeSeries[i].Organization);
    EXPECT_EQ(r.TimeSeries[i].Token, s.TimeSeries[i].Token);
    EXPECT_EQ(r.TimeSeries[i].StartConnection, s.TimeSeries[i].StartConnection);
    EXPECT_EQ(r.TimeSeries[i].EndConnection, s.TimeSeries[i].EndConnection);
  }
  EXPECT_EQ(r.BrannockIP, s.BrannockIP);
  EXPECT_EQ(r.EMail, s.EMail);
  EXPECT_EQ(r.EMailFirst, s.EMailFirst);
  EXPECT_EQ(r.CloudDir, s.CloudDir);
  EXPECT_EQ(r.CloudRT, s.CloudRT);
  EXPECT_EQ(r.CloudLogin, s.CloudLogin);
  EXPECT_EQ(r.NetworkConnection, s.NetworkConnection);
  EXPECT_EQ(r.NetworkAdapter, s.NetworkAdapter);
  // The notes after SourceDir0 and SourceDir1 are comments, not fields.
  for (int i = 0; i < 26; ++i) EXPECT_EQ(r.SourceDir[i], s.SourceDir[i]) << i;
  EXPECT_EQ(r.TargetDir, s.TargetDir);
  // Also covers what is not compared above, such as the coils of Tesk_Reverse.
  EXPECT_EQ(SettingsSectionsText(r), text);
}

// The writer's notes behind SourceDir0 and SourceDir1 never come back as a
// value: every entry reads back as it was, empty ones included, and a second
// export writes the same lines.
TEST_F(Settings, SourceDirEntriesReadBackWithoutTheNotes) {
  // The entries vary the number of fields. The writer pads to five, so "d:\copy" becomes
  // "d:\copy,,,,", and the reader drops the empty ones at the end again; in "a,,c" the inner empty
  // field has to stay.
  const std::string entries[] = {"", "1.2.3.4,user,pw,/data,2", "\\\\srv\\share,,,,1", "d:\\copy", "a,,c"};
  for (const std::string& e : entries) {
    TServerSettings s = Full("w:");
    // Entries 0 and 1 have lines with notes, 2 and 25 lines without; 25 is the last entry.
    for (int i : {0, 1, 2, 25}) s.SourceDir[i] = e;
    const std::string text = SettingsSectionsText(s);
    const TServerSettings r = Parse(text);
    for (int i : {0, 1, 2, 25}) EXPECT_EQ(r.SourceDir[i], e) << i << " '" << e << "'";
    EXPECT_EQ(SettingsSectionsText(r), text) << e;
  }
}

// A connection string keeps its meaning through the settings line: quotes
// go only where they change nothing, a value holding the separator keeps
// them, and a comma (which would end the line's value) is quoted.
TEST_F(Settings, ConnectionStringsKeepTheirMeaning) {
  // Traced by row: the quotes round SQLOLEDB go, those round "pw;x" stay because the semicolon
  // would split the value, those round " pad " stay because of its outer blanks, and srv,1433
  // gains quotes because of its comma. A quote that is never closed is dropped.
  const struct {
    const char* held;
    const char* line;
  } cases[] = {
      {"Provider=SQLOLEDB;Password=\"pw;x\"", "Provider=SQLOLEDB;Password=\"pw;x\""},
      {"Provider=\"SQLOLEDB\";Data Source=srv", "Provider=SQLOLEDB;Data Source=srv"},
      {"Data Source=srv,1433;User ID=u", "Data Source=\"srv,1433\";User ID=u"},
      {"Data Source=\"srv,1433\";User ID=u", "Data Source=\"srv,1433\";User ID=u"},
      {"Password=\" pad \";x=1", "Password=\" pad \";x=1"},
      {"Password=\"say \"\"hi\"\"\"", "Password=\"say \"\"hi\"\"\""},
      {"Password=\"a:b;c\";Data Source=host:1433", "Password=\"a:b;c\";Data Source=host1433"},
      {"Password=\"abc", "Password=abc"},
      {"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.held);
    TServerSettings s = Full("w:");
    // Index 3 is written under the letter D.
    s.ADOConnection[3] = c.held;
    const std::string text = SettingsSectionsText(s);
    EXPECT_TRUE(HasLine(text, std::string("ADOConnectionD=") + c.line));
    const TServerSettings r = Parse(text);
    // The reader returns the written form, which may differ from the one held before; from then on
    // the text no longer changes.
    EXPECT_EQ(r.ADOConnection[3], c.line);
    EXPECT_EQ(SettingsSectionsText(r), text);
  }
  // A comma outside quotes still ends a value of a hand-written file.
  EXPECT_EQ(ConnectionStringFromSettings("Provider=X, the comment"), "Provider=X");
  // The comma inside closed quotes belongs to the value, and the one behind them ends it.
  EXPECT_EQ(ConnectionStringFromSettings("Password=\"a,b\",note"), "Password=\"a,b\"");
  // Without a closing quote the quoting protects nothing, and the first comma ends the value.
  EXPECT_EQ(ConnectionStringFromSettings("Password=\"a,b"), "Password=\"a");
}

// A double-quoted field is one field wherever a settings value is split:
// the fields after it stay in their places, and the save writes the entry
// back whole.
TEST_F(Settings, QuotedFieldsCountAsOneField) {
  using Get = std::string (*)(const TServerSettings&);
  // In the SourceDir0 row, counting every comma would split the line into h, "u, 1", "p and w" and
  // stop there. With quoted fields taken whole, the five fields are h, "u,1", "p,w", /d and 2, and
  // the note behind them is dropped. The quotes remain part of the stored value, which lets the
  // next save and read split it the same way. An entry with an unclosed quote must come back
  // unchanged too.
  const struct {
    const char* line;
    Get get;
    const char* want;
  } cases[] = {
      {"SourceDir2=host2,u2,\"p,w\",/d2,3", [](const TServerSettings& r) { return r.SourceDir[2]; },
       "host2,u2,\"p,w\",/d2,3"},
      {"SourceDir0=h,\"u,1\",\"p,w\",/d,2,ftp IP,username", [](const TServerSettings& r) { return r.SourceDir[0]; },
       "h,\"u,1\",\"p,w\",/d,2"},
      {"SourceDir5=a,\"b,c,d,e", [](const TServerSettings& r) { return r.SourceDir[5]; }, "a,\"b,c,d,e"},
      {"TargetDir4=\"d:\\a,b\"", [](const TServerSettings& r) { return r.TargetDir[4]; }, "\"d:\\a,b\""},
      {"csvTarget=10.0.0.5,ftp,\"p,w\",d:,note", [](const TServerSettings& r) { return r.csvTarget.Password; },
       "\"p,w\""},
      {"csvTarget=10.0.0.5,ftp,\"p,w\",d:,note", [](const TServerSettings& r) { return r.csvTarget.Disk; }, "d:"},
      {"TimeSeries1=db,d,8086,\"Mill, Inc\",\"t,k\",2,9", [](const TServerSettings& r) { return r.TimeSeries[1].Token; },
       "\"t,k\""},
      {"TimeSeries1=db,d,8086,\"Mill, Inc\",\"t,k\",2,9",
       [](const TServerSettings& r) { return std::to_string(r.TimeSeries[1].EndConnection); }, "9"},
      {"Nimbrel1=10.0.0.7,5000,\"d:\\in,box\",note", [](const TServerSettings& r) { return r.Nimbrel[1].Dir; },
       "\"d:\\in,box\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    const TServerSettings r = Parse(std::string(c.line) + "\r\n");
    EXPECT_EQ(c.get(r), c.want);
    // Saved and read again: the same value, and the same text once more.
    const std::string text = SettingsSectionsText(r);
    const TServerSettings again = Parse(text);
    EXPECT_EQ(c.get(again), c.want);
    EXPECT_EQ(SettingsSectionsText(again), text);
  }
  EXPECT_TRUE(HasLine(SettingsSectionsText(Parse("SourceDir2=host2,u2,\"p,w\",/d2,3\r\n")),
                      "SourceDir2=host2,u2,\"p,w\",/d2,3"));
}

// Binary mode keeps the carriage returns, so the comparison sees the bytes on disk. A file that
// cannot be opened gives an empty string.
std::string FileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream got;
  got << in.rdbuf();
  return got.str();
}

TEST_F(Settings, WriteSettingsSectionsFinishesTheExportFile) {
  const std::string path = (root_ / "Config.csv").string();
  // The temporary stream is closed at the end of this statement, so the earlier file is complete
  // before the writer opens the same path.
  std::ofstream(path, std::ios::binary) << "an earlier export";
  ::chmod(path.c_str(), 0644);
  const TServerSettings saved = ServerSettings;
  // WriteSettingsSections takes no settings argument and writes the global ones.
  ServerSettings = Full("w:");
  platform::AtomicFileWriter file;
  ASSERT_TRUE(file.Open(path, 0644));
  ASSERT_TRUE(file.Write(std::string_view("[connections]\r\n")));
  // Text waiting in ConfigText has to reach the file first, between what was written directly and
  // the settings sections.
  ConfigText = "pending text";
  WriteSettingsSections(file);
  EXPECT_EQ(ConfigText, "");
  // The call finishes the file itself, so the caller has nothing left to close.
  EXPECT_FALSE(file.is_open());
  EXPECT_EQ(FileText(path), "[connections]\r\npending text" + SettingsSectionsText(ServerSettings));
  struct stat st;
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);  // a replaced file keeps the bits its owner gave it

  // A new file holding passwords is its owner's only.
  ASSERT_TRUE(SettingsHoldSecrets(ServerSettings));
  const std::string fresh = (root_ / "New.csv").string();
  platform::AtomicFileWriter another;
  // Asks for 0644, yet the file is expected to end up with 0600, because the settings being
  // written hold secrets and no earlier file supplies its own bits.
  ASSERT_TRUE(another.Open(fresh, 0644));
  WriteSettingsSections(another);
  ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ConfigText = "kept";
  platform::AtomicFileWriter closed;
  // This writer was never opened; the call must then leave the pending text in place rather than
  // clear it.
  WriteSettingsSections(closed);
  EXPECT_EQ(ConfigText, "kept");
  ConfigText.clear();
  ServerSettings = saved;
}

TEST_F(Settings, ExportCutShortKeepsTheEarlierExport) {
  const std::string path = (root_ / "Config.csv").string();
  std::ofstream(path, std::ios::binary) << "an earlier export";
  const TServerSettings saved = ServerSettings;
  ServerSettings = Full("w:");
  platform::AtomicFileWriter file;
  ASSERT_TRUE(file.Open(path, 0600, platform::FileMode::Exact));
  ASSERT_TRUE(file.Write(std::string_view("[connections]\r\n")));
  // Armed only now, after the heading was written, so the failure hits a write made inside
  // WriteSettingsSections.
  platform::FailAtomicWriteAt(1);
  WriteSettingsSections(file);
  // Back to 0 so that the injected failure does not reach later tests.
  platform::FailAtomicWriteAt(0);
  EXPECT_EQ(ConfigText, "");
  EXPECT_FALSE(file.is_open());
  // The new text does not touch the target until it is complete; after a failure the path still
  // holds the earlier bytes.
  EXPECT_EQ(FileText(path), "an earlier export");
  std::vector<std::string> names;
  // A leftover temporary whose name contains "Config.csv" would be listed here as a second entry.
  for (const auto& e : std::filesystem::directory_iterator(root_))
    if (e.path().filename().string().find("Config.csv") != std::string::npos)
      names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"Config.csv"}) << "no temporary left behind";
  ServerSettings = saved;
}

}  // namespace
