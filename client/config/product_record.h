// Product-recording configuration: an ini file with one section per group of
// signals that the recording server keeps quality records for. Importing it
// reads the groups, makes the per-pass logical signals of multi-pass groups,
// brings the logical connection (port -1) in step with the logical table,
// writes the groups' settings into the plant signals and checks every
// product reference of the configuration. Findings go to the log only.
//
// Threads: the import runs on the window thread while the online workers may
// read the configuration and expand logicals. It works on copies (a
// TeskWorkspace) and publishes the configuration, the logical table and the
// settings' resolved references at its end, each in one step, so a worker
// sees each either before or after the import, never half of it.
// TeskGroups, TeskGroupCount and TeskConfigPath belong to the window thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "client/logicals/logicals.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"
#include "common/types.h"

namespace zym {

#pragma pack(push, 1)
// One recorded signal of a group.
struct TTeskVar {
  int32_t Port = 0;  // -1: a logical signal
  ShortString<160> Name;
  ShortString<63> Note;
  ShortString<12> Unit;
  float Offset = 0;
  float Gain = 0;
  uint16_t GFlag = 0;
  int32_t TargetPort = 0;
  int16_t TargetCH = 0;
  ShortString<160> TargetName;
  int16_t Reserved1 = 0;
  int16_t Reserved2 = 0;
  ShortString<128> TableName;
  ShortString<120> TableNote;
  ShortString<15> CodeA;
  ShortString<50> NameA;
  ShortString<15> CodeB;
  ShortString<50> NameB;
  ShortString<15> CodeC;
  ShortString<80> NameC;
  ShortString<10> Id;
};

// The fixed part of a group (one section of the file).
struct TTeskGroupRecord {
  ShortString<16> Section;
  int8_t Pass = 0;
  int8_t Area = 0;
  int32_t JudgePort = 0;
  ShortString<160> JudgeName;
  ShortString<63> JudgeNote;
  int16_t JudgeCH = 0;
  uint8_t JudgeOp = 0;  // StrToCompareOp
  float JudgeValue = 0;
  ShortString<160> SpeedName;
  ShortString<63> SpeedNote;
  int32_t SpeedPort = 0;
  int16_t SpeedCH = 0;
  int16_t VarCount = 0;
};
#pragma pack(pop)

// A group with its recorded signals, Vars[0..VarCount-1] in file order (the
// vector may be longer: its length is a capacity).
struct TTeskGroup : TTeskGroupRecord {
  std::vector<TTeskVar> Vars;
};

// The groups of the last file read (entries 0..TeskGroupCount-1; the vector
// may be longer), their number, and the file's name.
extern std::vector<TTeskGroup> TeskGroups;
extern int16_t TeskGroupCount;
extern std::string TeskConfigPath;

// Where the import's log lines go: source, code, message. Without a sink
// they go to the log file through WriteLog.
using TeskLogSink = std::function<void(std::string_view source, int32_t code, std::string_view message)>;
// test seam: the program logs through WriteLog; tests read the lines instead.
void SetTeskLogSink(TeskLogSink sink);

// Reads a product-recording file into TeskGroups, TeskGroupCount and
// TeskConfigPath. A file that does not exist changes nothing.
void TeskiniRead(const std::string& file);
// The same over the file's bytes; `file` becomes TeskConfigPath.
void TeskiniReadText(std::string_view bytes, const std::string& file);

// The server settings' product-recording references that the check resolves.
struct TeskReferences {
  TTesk_fn Filename;
  std::array<TTesk_JudgeCoilId, 4> Begin;
  std::array<TTesk_Area, 32> Area;
  TTesk_JudgeCoilId Reverse;
  std::array<TTesk_JudgeCoilId, 4> End;

  static TeskReferences From(const TServerSettings& settings);
  void StoreInto(TServerSettings& settings) const;
};

// The copies an import works on, and the lookups by name over them. The
// name index maps (port, normalised name) to the first (connection, signal)
// in list order; a port is indexed when it is first looked up, and signals
// the import appends are added as they come (the first match is kept).
class TeskWorkspace {
 public:
  TeskWorkspace(ConnectionConfig config, LogicalList logicals, TeskReferences references);
  // Copies of the configuration in use, of "Logicals.ini" as ReadLogicals
  // reads it, and of ServerSettings' references.
  static TeskWorkspace FromCurrent();
  TeskWorkspace(TeskWorkspace&&) = default;

  // Publishes the configuration, the logical table and the references, each
  // whole; grows the online link's arrays when a connection was added.
  void Publish() &&;

  ConnectionConfig& Config() { return config_; }
  const ConnectionConfig& Config() const { return config_; }
  const LogicalList& Logicals() const { return logicals_; }
  TeskReferences& References() { return references_; }
  const TeskReferences& References() const { return references_; }

  // The signal count of connection c as far as its list holds signals.
  int SignalCount(int c) const;
  // ChannelNumberByName over the copies: port -1 the first logical of that
  // name, other ports the first signal of the connections with that port.
  int16_t ChannelNumberByName(int32_t port, std::string_view name);
  // The first signal of the connections with `port` whose normalised name
  // is `key` (already normalised); 0 when none.
  int16_t ChannelByKey(int32_t port, const std::string& key);

  // The logical table.
  int32_t LogicalCount() const { return logicals_.Count; }
  TLogical& Logical(int32_t n) { return logicals_.Table[static_cast<std::size_t>(n)]; }
  // The first logical named exactly `name`; 0 when none.
  int32_t LogicalByExactName(const std::string& name) const;
  // The first logical whose lower-cased, trimmed name is that of `name`.
  int32_t LogicalByLowerName(std::string_view name) const;
  // Appends a logical; 0 when the table already holds the most logicals a
  // reference can name.
  int32_t AppendLogical(TLogical logical);

  // Appends a connection record (the logical connection) and returns its index.
  int AppendConnection(TConnection connection);
  // Appends an empty signal to connection c and returns its number; 0 when
  // the connection already holds the most signals a count can hold.
  int16_t AppendSignal(int c);
  // Makes room for `more` signals of connection c and as many logicals, so
  // that a batch of appends moves neither list.
  void Reserve(int c, int more);
  // Sets connection c's signal count (signals beyond it are dropped) and
  // forgets the index of its port, whose names are then rewritten.
  void SetSignalCount(int c, int count);
  // Tells the index that signal ch of connection c got its final name.
  void SignalNamed(int c, int ch);

 private:
  struct Hit {
    int16_t connection = 0;
    int16_t channel = 0;
  };
  // The signals of a port: hashes of their normalised names in list order
  // (sorted by hash, then position), checked against the names on a hit;
  // signals appended later in a small map beside them.
  struct Entry {
    std::size_t hash = 0;
    int32_t position = 0;
    Hit hit;
  };
  struct PortNames {
    std::vector<Entry> sorted;
    std::unordered_map<std::string, Hit> appended;
  };
  PortNames& IndexFor(int32_t port);
  std::string_view NameOf(Hit hit) const;
  void IndexLogicals();

  ConnectionConfig config_;
  LogicalList logicals_;
  TeskReferences references_;
  int32_t startConnectionCount_ = 0;
  std::unordered_map<int32_t, PortNames> ports_;
  std::string scratch_;
  bool logicalsIndexed_ = false;
  std::unordered_map<std::string, int32_t> logicalByKey_;    // NormalizeKeyText
  std::unordered_map<std::string, int32_t> logicalByExact_;
  std::unordered_map<std::string, int32_t> logicalByLower_;  // lower case, trimmed
};

// ---- The import steps (over a workspace) ----------------------------------

// The comparison key of a per-pass signal: the normalised name, with "-n"
// when the pass count is above 1.
std::string PassKey(std::string_view name, int n, int passCount);
// The channel of the per-pass signal under `port`: the first signal of the
// connections with that port whose normalised name is PassKey; 0 when none.
int16_t PassChannel(TeskWorkspace& ws, int32_t port, std::string_view name, int n, int passCount);
// The logical that mirrors signal s of the logical connection: its name,
// expression, synonym, type and the bit and text flags.
TLogical LogicalFromSignal(const TVar& s);
// The first logical named exactly `name`, else a new one at the end.
int32_t FindOrAddLogical(TeskWorkspace& ws, const std::string& name);
// The index of the first connection with `port`; for port -1 without one the
// logical connection is appended (note "Logicals"); 0 otherwise.
int ConnectionIndexForPort(TeskWorkspace& ws, int32_t port);
// The first logical whose lower-cased, trimmed name equals that of `name`.
int32_t LogicalIndexByName(const TeskWorkspace& ws, std::string_view name);

// The judge logicals "name-n" of every multi-pass group.
void ResolveTeskSignals(TeskWorkspace& ws);
// Creates or refreshes the logical connection from the logical table.
void AddLogicalConnection(TeskWorkspace& ws);
// The logical connection of the configuration in use rebuilt from
// "Logicals.ini" (re-read into the logical table, every field of a signal
// from its logical's section), published with it: what a reload does for a
// configuration that held one, since no configuration text carries it.
// Nothing when the file holds no logical.
void RebuildLogicalConnection();
// Gives signal n of the logical connection what logical n stores beyond
// what AddLogicalConnection copies: alarm kind, operation, group bits,
// offset, gain, statistics flag and database table fields (a gain of 0 is
// none stored and leaves the signal's).
void ApplyStoredLogicalFields(TeskWorkspace& ws);
// Whether two signals hold the same in every field a logical's section
// keeps of them.
bool SameStoredSignal(const TVar& a, const TVar& b);
// Normalises the pass counts and copies the groups' logical signals per pass.
void CheckTeskPasses(TeskWorkspace& ws);
// The copy of recorded signal v for pass n: its channel in the logical
// connection (found or made), 0 when there is none.
int16_t AddPassLogical(TeskWorkspace& ws, const TTeskGroup& g, const TTeskVar& v, int n, int passCount);
// Writes the groups into the plant signals, makes the per-pass copies of the
// plant signals of multi-pass groups and checks every product reference. A
// given memo receives every log line too.
void TeskConfigCheck(TeskWorkspace& ws, const std::string& file, LogMemo* memo);

// ---- The command ------------------------------------------------------------

// The import of a chosen file: "Logicals.ini" re-read, the file read, the
// steps above in order, the result published.
void ImportTeskConfig(const std::string& file);
// The same over the file's bytes (the fuzz target and tests).
void ImportTeskConfigText(std::string_view bytes, const std::string& file, TeskWorkspace& ws);

// The File menu's "Import Tesk config to Logicals and Connection...": asks
// for the file (an open dialog in DirDat), remembers its folder in DirDat and
// imports it. Shows nothing; no tree rebuild; writes no file but the log.
void ImportTeskconfigtologicalsini1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
// Its caption in the current language.
std::string ImportTeskConfigCaption();

}  // namespace zym
