// The logical (computed) signals of the client and the lookups that tie
// expressions to the configuration: the list "Logicals.ini" beside the
// program, read into one table; the expansion of logical references [-1:n]
// into their expressions; references written with a channel name resolved
// into channel numbers.
//
// Threads: the window thread re-reads and extends the table while the online
// threads expand expressions. The table has a lock of its own; readers copy
// what they need under it and nothing hands out a pointer into the table. A
// re-read parses into a new table and swaps it in whole.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/records.h"

namespace zym {

inline constexpr const char* kLogicalsIniName = "Logicals.ini";

// One logical signal, the fields in the order of its record.
struct TLogical {
  std::string Name;
  std::string Expr;  // names resolved, blanks removed, lower case
  std::string Note;
  std::string Unit;
  double TBase = 0;  // ms
  std::string Alarm;
  float Max = 0, HH = 0, HI = 0, LO = 0, LL = 0, Min = 0;
  std::string Style;  // a type name of at most 7 characters
  uint8_t IsBit = 0;
  uint8_t IsString = 0;
  std::string Opr;
  std::string FFS;
  uint8_t Area = 0;
  int32_t jPort = 0;
  int16_t jCH = 0;
  uint8_t jOp = 0;
  float jValue = 0;
  int32_t vPort = 0;
  int16_t vCH = 0;
  int32_t tPort = 0;
  int16_t tCH = 0;
  int16_t Reverse = 0;
  uint8_t Syn = 0;
  float sHead = 0, sTail = 0, mHead = 0, mTail = 0;
  uint8_t Dec = 0;
  float target = 0;
  std::string targetexpr, headhiexpr, headloexpr, hiexpr, loexpr, tailhiexpr, tailloexpr, headerexpr, tailexpr;
  int16_t DataFileNo = 0;
  std::string Group;  // at most 16 characters
  uint16_t GFlag = 0;
  uint8_t Len = 0;
  // What the signal of the logical connection that mirrors the logical holds
  // beyond the editor's fields (the product-recording import sets them).
  float Offset = 0;
  float Gain = 0;  // 0: none stored, which scales as 1
  uint8_t Stat = 0;  // statistics flag: the pass a per-pass signal stands for
  std::string TableName, TableNote, CodeA, NameA, CodeB, NameB, CodeC, NameC, Id;
};

// A table as the reader builds it: entries 1..Count are the logicals in file
// order; entry 0 is never a logical. The vector's capacity grows in steps of
// a thousand entries.
struct LogicalList {
  std::vector<TLogical> Table = std::vector<TLogical>(1);
  int32_t Count = 0;
};

// ---- Names -------------------------------------------------------------

// The comparison form of a signal name: ASCII lower case, trimmed, ":" as a
// blank, every run of blanks shortened to one (runs of up to 64 blanks; a
// longer run keeps one blank per 64).
std::string NormalizeKeyText(std::string_view text);
// The same into a buffer that is reused (no allocation per name once it has grown).
void NormalizeKeyTextInto(std::string_view text, std::string& out);
// Non-empty and only "0".."9".
bool IsAllDigits(std::string_view text);

// What signal names resolve against: the configuration mode, the connection
// snapshot, in mode 3 the channel names of one opened data file, and the
// names of the logicals. Captured once and then used without any lock, so a
// reader resolves thousands of names against one consistent picture; each
// port is indexed the first time a name is looked up under it.
class RefNameScope {
 public:
  RefNameScope() = default;
  RefNameScope(RefNameScope&&) = default;
  RefNameScope& operator=(RefNameScope&&) = default;
  // The index refers to the names it was built from.
  RefNameScope(const RefNameScope&) = delete;
  RefNameScope& operator=(const RefNameScope&) = delete;

  // ConfigMode, CurrentConnectionConfig(), in mode 3 the connections of
  // opened data file `row` (none when the row is no opened file), and the
  // names of logicals 1..LogicalCount.
  static RefNameScope Capture(int row) REQUIRES(WorkspaceMutex);
  // The same, taking the workspace lock unless the calling thread holds it:
  // for entry points that are called both ways.
  static RefNameScope CaptureAnyLock(int row);

  // A scope from explicit parts (tests, fuzzing, the import).
  static RefNameScope FromParts(int16_t mode, ConnectionConfigPtr config,
                                const std::vector<TConnection>* fileConnections,
                                const std::vector<std::string>& logicalNames);

  // The channel number of `name` under `port` as ChannelNumberByName finds it.
  int16_t Find(int32_t port, std::string_view name);
  // Fetches ahead what Find will read for the first references (port, name).
  void Prefetch(std::span<const std::pair<int32_t, std::string_view>> refs);

  // Appends the next logical's name (the reader adds each section as it
  // comes, so a name resolves among the logicals read so far).
  void AddLogicalName(std::string_view name);
  void ClearLogicalNames();

 private:
  struct Channel {
    std::string name;
    int16_t number = 0;
  };
  struct Connection {
    int32_t port = 0;
    std::vector<Channel> channels;
  };
  // One channel under a port: the hash of its normalised name (or of a
  // prefix before a "_"), its place in scan order and where its name is.
  struct Entry {
    uint64_t hash = 0;
    const char* name = nullptr;  // the raw name, in the snapshot or in connections_
    int32_t position = 0;        // 0: an empty cell
    int32_t next = -1;           // the cell of the next entry of the same hash, in scan order
    int16_t number = 0;
    uint16_t length = 0;
    std::string_view Name() const { return {name, length}; }
  };
  // Entries in an open table by hash: the first entry of a hash in scan
  // order is met first along its probe, the others follow it by `next`. A
  // look-up reads the table cell and the name, nothing else.
  struct HashedEntries {
    std::vector<Entry> pending;  // in scan order, until Seal
    std::vector<Entry> cells;
    int shift = 64;  // of the hash to a cell
    void Add(uint64_t hash, int32_t position, int16_t number, std::string_view name);
    void Seal();  // builds the table once every entry is in
    const Entry* First(uint64_t hash) const;
    const Entry* Next(const Entry& e) const { return e.next < 0 ? nullptr : &cells[static_cast<std::size_t>(e.next)]; }
  };
  struct PortIndex {
    HashedEntries exact;
    HashedEntries prefix;  // mode 3 only
  };
  const PortIndex& IndexFor(int32_t port);
  // The index of a port of a configuration snapshot: built once per
  // snapshot and port, and shared by every scope of that snapshot (the
  // snapshot never changes, and the names are its own).
  static std::shared_ptr<const PortIndex> SharedIndexFor(const ConnectionConfigPtr& config, int32_t port);
  struct SharedIndexes;
  void Build(PortIndex& index, int32_t port) const;

  int16_t mode_ = 0;
  ConnectionConfigPtr config_;           // modes other than 3
  std::vector<Connection> connections_;  // mode 3: a copy of the file's names, in list order
  // The indexed ports, found by an open table of their numbers: a look-up
  // runs for every name of every expression.
  std::vector<std::pair<int32_t, std::shared_ptr<const PortIndex>>> ports_;
  std::size_t portCount_ = 0;
  std::vector<std::string> logicalKeys_;
  std::unordered_map<std::string, int32_t> logicalIndex_;  // first match kept
  std::string key_, candidate_;  // reused by Find
};

// The channel number of a signal by its name: 0 for an empty name or a port
// below -1; port -1 the first logical 1..LogicalCount of that name; other
// ports in modes other than 3 every connection of Connections with that port
// in list order; in mode 3 those of opened data file `row`, where a channel
// named key + "_..." matches too. 0 when nothing matches.
int16_t ChannelNumberByName(int row, int32_t port, std::string_view name) REQUIRES(WorkspaceMutex);

// References by name ("[3:Speed set]") replaced by references by number
// ("[3:7]"), blanks next to "[" and "]" and around "," and ")" removed. A name
// not found, and an empty one, becomes 0; a name of digits stays. The first
// form captures the scope of data-file row 0 itself.
std::string ResolveRefNames(std::string_view text) REQUIRES(WorkspaceMutex);
std::string ResolveRefNames(std::string_view text, RefNameScope& scope);

// ---- The table -----------------------------------------------------------

// The path of "Logicals.ini" in ProgramDir, found regardless of letter case.
std::string LogicalsIniPath();

// Parses the text of a logical list, resolving the names of every expression
// key through `scope` (pure: no table, no lock).
LogicalList ParseLogicals(std::string_view text, RefNameScope& scope);

// Reads "Logicals.ini" into the table (a missing or unreadable file gives an
// empty list). May be called with or without the workspace lock.
void ReadLogicals();
// The same from the given bytes instead of the file.
void ReadLogicalsText(std::string_view text);
// "Logicals.ini" parsed as ReadLogicals parses it, without installing it:
// for work that extends the list and publishes the result whole.
LogicalList ReadLogicalsList();
// Makes `list` the table in one exclusive swap: a reader sees the table
// before or after it, never a part.
void InstallLogicalList(LogicalList list);

// Reads "Logicals.ini" unless the table was filled already.
void EnsureLogicalsRead();
// The number of logicals (entries 1..LogicalCount).
int32_t LogicalCount();
// A copy of logical n; nothing for n outside 1..LogicalCount.
std::optional<TLogical> LogicalAt(int32_t n);
// A copy of the whole table (entries 0..LogicalCount) and its count.
LogicalList LogicalTableCopy();
// Appends a logical as number LogicalCount + 1 and returns that number.
int32_t AppendLogical(const TLogical& logical);
// Replaces logical n; false for n outside 1..LogicalCount.
bool ReplaceLogical(int32_t n, const TLogical& logical);
// Empties the table and forgets that it was ever filled (tests).
void ResetLogicals();
// A number that changes with every change of the table.
uint64_t LogicalsGeneration();

// The 34 values WriteLogical takes, keys Expr ... DataFileNo in order.
inline constexpr int kLogicalValueCount = 34;
using LogicalValues = std::array<std::string, kLogicalValueCount>;
// The 43 keys of a section, in order: the 34 values above, then the
// database table fields (TableName ... Id).
extern const std::array<const char*, 43> kLogicalKeys;
// Keys a section holds for the signal of the logical connection that mirrors
// the logical, behind the 43: its offset, gain and statistics flag.
extern const std::array<const char*, 3> kLogicalSignalKeys;

// The values written for a logical's keys: floating-point values as "%.3f",
// integers in decimal, jOp as its comparison text, Dec as a signed byte.
LogicalValues LogicalFileValues(const TLogical& logical);

// A logical with what a signal record carries of one: name, expression,
// texts, type, limits, references and flags, evaluated at `period` ms (a
// signal of the logical connection stands for the logical of its number).
TLogical LogicalOfSignal(const TVar& v, double period);

// The logical with everything a signal of the logical connection holds: what
// LogicalOfSignal takes, and its offset, gain, statistics flag and database
// table fields, so that the signal comes back whole from its section.
TLogical StoredLogicalOfSignal(const TVar& v, double period);

// Keeps the signals of the logical connection in "Logicals.ini": each of
// `logicals` whose section is not there yet is appended (its name as
// WriteLogical writes it; an empty name is left out), in order, so that they
// follow the logicals the file holds and keep their numbers; a section named
// in `replace` is written again with every key of its logical. Other
// sections stay as they are. Returns how many were added and replaced;
// nothing when the file could not be read or written (it is then unchanged).
struct KeptLogicalSections {
  int added = 0;
  int replaced = 0;
};
std::optional<KeptLogicalSections> KeepLogicalSections(const std::vector<TLogical>& logicals,
                                                       const std::vector<std::string>& replace);

// The sections whose logicals the product-recording import changed or made
// in memory (the signals of the logical connection it wrote), by name, until
// a save has written them or a load has replaced the logical connection.
void NoteChangedLogicalSections(const std::vector<std::string>& names);
std::vector<std::string> ChangedLogicalSections();
void ForgetChangedLogicalSections(const std::vector<std::string>& names);
void ForgetAllChangedLogicalSections();

// Writes one logical as a section of "Logicals.ini": the name's "[" and "]"
// become "(" and ")", line breaks are dropped from it and turned into blanks
// in the values; an existing section is updated in place (its other keys,
// the database table fields and what the logical connection's signal
// stores among them, stay), a new one is appended with the database table
// fields empty. An empty name only shows
// a message box. The table is not changed.
void WriteLogical(WindowHandle owner, std::string_view name, const LogicalValues& values) EXCLUDES(WorkspaceMutex);

// ---- Logical references --------------------------------------------------

// The first "[-1:" of the text up to and including the next "]"; empty when
// there is none.
std::string FirstLogicalRef(std::string_view text);
// The expression of logical n; "0" for n outside 1..LogicalCount. Reads the
// list on first use. May be called with or without the workspace lock.
std::string LogicalExpression(int32_t n);
// Every logical reference replaced by "(" + its compact expression + ")",
// repeatedly; empty when the text grows beyond 5000 characters (a logical
// that refers to itself) or the result fails the syntax check. A missing
// logical expands to "(0)". Thread-safe; results are cached per table state.
std::string ExpandLogicalRefs(std::string_view expression);

}  // namespace zym

namespace zym {

// Makes this table the one the monitored-signal list and the curve loading
// read logical expressions from (both go through SetLogicalSignals). The
// program calls it once at start; it lasts for the life of the process.
void InstallLogicalTable();

}  // namespace zym
