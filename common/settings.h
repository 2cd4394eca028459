// The settings sections of the signal configuration: the settings of the
// recording server and its companion programs, one field per key.
//
// Some values are secrets (the csvTarget password, time-series tokens, the
// database connection strings): nothing here writes settings to a log, and
// callers must not either.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/types.h"

namespace zym::platform {
class AtomicFileWriter;
}

namespace zym {

struct ConnectionConfig;  // common/records.h

#pragma pack(push, 1)
// A signal reference of the product-recording settings: port and name, the
// resolved connection and signal indexes, and for a condition its operator
// and threshold.
struct TTesk_Var {
  int32_t Port = 0;
  int16_t ConnectionIndex = 0;
  int16_t VarIndex = 0;
  ShortString<160> Name;
  int32_t Unused = 0;
  uint8_t Op = 0;  // comparison code, see StrToCompareOp
  float Threshold = 0;
  ShortString<3> UnusedText;
};

// A judging condition and the three references that identify the product.
struct TTesk_JudgeCoilId {
  TTesk_Var Judge;
  TTesk_Var CoilId[3];
};

// The product-recording file name: three identifier parts and four
// product-grade references.
struct TTesk_fn {
  TTesk_Var CoilId[3];
  TTesk_Var Spec[4];
  uint8_t Other[435] = {};
};

struct TTesk_Area {
  TTesk_Var CoilId[3];
  ShortString<50> Text;
  uint8_t Other[8] = {};
};
#pragma pack(pop)
static_assert(sizeof(TTesk_Var) == 182);
static_assert(sizeof(TTesk_JudgeCoilId) == 728);
static_assert(sizeof(TTesk_fn) == 1709);
static_assert(sizeof(TTesk_Area) == 605);

// One time-series database target.
struct TTimeSeries {
  std::string Host;  // host or computer name
  std::string Disk;  // storage disk
  int32_t Port = 0;
  std::string Organization;
  std::string Token;
  int32_t StartConnection = 0;
  int32_t EndConnection = 0;
};

// Trigger codes of SettingsTrigger.
enum TriggerCode : int16_t { kTriggerNone = -2, kTriggerLess = -1, kTriggerEqual = 0, kTriggerGreater = 1 };

struct SettingsTrigger {
  int32_t Port = 0;
  int16_t ConnectionIndex = 0;
  int16_t Channel = 0;
  int16_t Code = kTriggerNone;
  float Threshold = 0;
};

// A file-name signal ("Name0".."Name4").
struct SettingsNameSignal {
  int32_t Port = 0;
  int16_t Channel = 0;
  int16_t ConnectionIndex = 0;
};

struct SettingsEndpoint {
  std::string IP;
  uint16_t Port = 0;
};

struct SettingsNimbrel {
  std::string IP;
  uint16_t Port = 0;
  std::string Dir;
};

struct SettingsCsvTarget {
  std::string IP;
  std::string User;
  std::string Password;
  std::string Disk;
};

struct TServerSettings {
  // [FileName]
  std::string Prefix, Suffix, Title;
  // [Quality data record]
  bool Tesk_Only = false;
  std::string Tesk_Dir;
  TTesk_fn Tesk_Filename;
  std::array<TTesk_JudgeCoilId, 4> Tesk_Begin;
  std::array<TTesk_Area, 32> Tesk_Area;
  TTesk_JudgeCoilId Tesk_Reverse;
  std::array<TTesk_JudgeCoilId, 4> Tesk_End;
  std::string Tesk_IP = "0.0.0.0", Tesk_ServerIP = "0.0.0.0";
  std::array<std::string, 10> TeskServers;  // "TeskServer0".."TeskServer9"
  std::array<std::string, 10> PDI;
  std::string PDItarget;
  std::array<std::string, 10> csv;
  SettingsCsvTarget csvTarget;
  std::string DiagnosisDir, Quellmar;
  std::array<std::string, 10> Stiffness;
  std::string StiffnessDir;
  std::array<std::string, 10> Calibrate;
  std::string CalibrateDir;
  std::array<std::string, 4> RollChange;
  std::array<std::string, 10> Search;
  std::string FilesDeleteDir;
  // [DataFile]
  int32_t LastTime = 600000;  // data file duration in ms
  std::string Path, idatDir, BigDataDir, LTADir;
  std::array<SettingsTrigger, 2> Trigger;
  std::array<SettingsNameSignal, 5> Name;
  int16_t Route = 0;
  // [Remain]
  int32_t Days = 90;
  int32_t FreeSpace = 100;  // GB
  // [WatchDog]
  int32_t ZymServer = 0, ZymClient = 0, TeskServer = 0;
  int32_t MaskSizeFileNum = 0, MaskDesktopLocked = 0;
  uint8_t Ovindra = 0, ClockSyn = 0, BroadcastClock = 0, Brannock = 0, zymCloud = 0, Morlanne = 0;
  // [Monitor]
  bool Auto = false;
  std::string MonitorIP;
  int32_t MonitorPort = 0;
  SettingsEndpoint Alarm;
  std::array<SettingsEndpoint, 10> FileRecv;
  std::array<SettingsNimbrel, 10> Nimbrel;
  // [Database]
  uint16_t Cycle = 0;
  std::string DBPath, ZymServerDir;
  SettingsEndpoint OpcUaServer;
  std::array<std::string, 10> ADOConnection;  // "ADOConnectionA".."ADOConnectionJ"
  std::string IpA, IpB, IpC;
  std::array<TTimeSeries, 3> TimeSeries;
  std::string BrannockIP;
  std::string EMail, EMailFirst;
  std::string CloudDir;
  int16_t CloudRT = 0;
  std::string CloudLogin, NetworkConnection, NetworkAdapter;
  std::array<std::string, 26> SourceDir, TargetDir;
};

// The settings of the current configuration.
extern TServerSettings ServerSettings;

// Finds key + "=" at a position from start to last (the key passed begins
// with a line feed, so it matches only at a line start) lying wholly inside
// the text. At the first match `value` gets the bytes after "=" up to the line
// end (at most 255) and the position after "=" is returned; 0 when not found
// (`value` untouched).
int32_t FindSettingLine(std::string_view text, int32_t start, int32_t last, std::string_view key,
                        std::string& value);
// The same over ConfigText.
int32_t FindSettingLine(int32_t start, int32_t last, std::string_view key, std::string& value);

// Reads every settings key from text[start, end) into `settings`. Signal
// references resolve against `connections` (without it, the configuration in
// use); directories are checked through the drive mapping. Never fails.
void ParseSettings(std::string_view text, int32_t start, int32_t end, const ConnectionConfig& connections,
                   TServerSettings& settings);
void ParseSettings(std::string_view text, int32_t start, int32_t end, TServerSettings& settings);
// The same over ConfigText into ServerSettings.
void ParseSettings(const ConnectionConfig& connections, int32_t start, int32_t end);
void ParseSettings(int32_t start, int32_t end);

// The seven settings sections as the configuration export writes them (CR LF
// line ends, comments after the values). The settings are only read: what
// the file must not hold (an IpA..IpC that is just 0.0.0.0, quotes in DBPath,
// quotes and colons in the database connection strings, line breaks anywhere)
// is left out of the text alone.
std::string SettingsSectionsText(const TServerSettings& settings);

// A database connection string ("key=value;key=value") as its settings line
// holds it. Double quotes and colons are left out, except where that would
// change the string: a quoted value holding ";", ",", a quote or blanks at an
// end keeps its quotes and its text whole. An unquoted value holding ","
// (which would end the setting's value) is written quoted.
std::string ConnectionStringForSettings(std::string_view connection);
// The value of a connection-string key line as the reader takes it: up to
// the first "," that stands outside double quotes, trimmed (with an
// unbalanced quote, up to the first ",").
std::string ConnectionStringFromSettings(std::string_view value);

// A "SourceDir" entry has five fields (address or folder, user, password,
// directory, date folder type); what follows them on its line is a comment.
inline constexpr int kSourceDirFields = 5;

// Whether the settings hold a secret that a saved text would carry: a
// password of a copy source or of the csv target, a time-series token, or a
// database connection string with a password.
bool SettingsHoldSecrets(const TServerSettings& settings);
// The log line that says a new saved file at `path` was made readable by its
// owner only because it holds passwords.
void LogOwnerOnlyFile(const std::string& path);

// Finishes a configuration export: appends the settings sections of
// ServerSettings to ConfigText, writes ConfigText to the export file, commits
// it (the file replaces an earlier export in one step; a failed write leaves
// the earlier one as it was) and empties ConfigText. A replaced file keeps
// its permission bits; a new one holding secrets is made readable by its
// owner only, with a log line. A writer that is not open changes nothing.
// Write and commit errors are not reported.
void WriteSettingsSections(platform::AtomicFileWriter& file);

}  // namespace zym
