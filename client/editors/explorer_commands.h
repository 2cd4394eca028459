// The signal explorer's commands that change the connection list or signal
// records, without widgets: the connection made from the logical signals,
// copy and paste of signal records, the copy texts, "delete all", the limit
// of 100 connections, the charset list of the font dialog and the
// statistics window's size.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "client/logicals/logicals.h"
#include "common/client/workspace_lock.h"
#include "common/records.h"

namespace zym {

// ---- Connection from logical signals ----

// The symbol of a logical's expression in connection `port`: every "[0:"
// becomes "[port:", cut to 45 characters, blanks removed, upper case.
std::string LogicalSymbolText(std::string_view expression, int32_t port);
// `wanted` when no connection of the list has it as its port, else the next
// port above it that none has. A "[port:" reference then finds this
// connection and no other.
int32_t FreeConnectionPort(const ConnectionConfig& config, int32_t wanted);
// The connection of kind 37 ("Logicals") holding the logicals 1..Count.
TConnection LogicalConnection(const LogicalList& logicals, int32_t port, double basePeriod);

// Whether the list already holds the most connections the system keeps.
bool ConnectionListFull(const ConnectionConfig& config);
// The box refusing one more connection.
void ShowConnectionLimitBox() EXCLUDES(WorkspaceMutex);

enum class LogicalConnectionResult { Added, NoLogicals, ListFull };
// Reads the logicals and appends their connection to the configuration in
// use (one publish); the Signals tree is the caller's to refill.
LogicalConnectionResult AddConnectionFromLogicals(int32_t* port = nullptr) EXCLUDES(WorkspaceMutex);

// ---- Changing one connection or signal ----

// Runs `change` on the connection (row, port) and keeps the result: on a
// copy of the configuration in use, published once, or in ConfigMode 3 on the
// opened data file's own list under the workspace lock. False, without
// calling, when there is no such connection. `change` must not take the lock.
bool ChangeConnection(int16_t row, int32_t port, const std::function<void(TConnection&)>& change)
    EXCLUDES(WorkspaceMutex);
// Edit connection: the connection's fields from the editor's header line,
// its signals kept (the list resized to the new count).
bool ReplaceConnectionHeader(int16_t row, int32_t port, const std::string& header) EXCLUDES(WorkspaceMutex);
// Paste: signal `channel` of the connection (row, port) takes `source`
// (PasteSignalRecord); false when connection or channel is out of range.
bool PasteSignal(int16_t row, int32_t port, int32_t channel, const TVar& source) EXCLUDES(WorkspaceMutex);
// Copy: the record of signal `channel`, nothing when out of range.
std::optional<TVar> CopySignal(int16_t row, int32_t port, int32_t channel) EXCLUDES(WorkspaceMutex);

// ---- Delete all ----

// Empties the connection list and ConfigPath and closes the opened data files.
void DeleteAllConnections() EXCLUDES(WorkspaceMutex);

// ---- Signal records ----

// The number in front of the first ":" of a node caption (StrToIntSafe).
int32_t CaptionNumber(std::string_view caption);
// The caption of a pasted signal: "n:Name", or "n:Name(Note)" with both
// trimmed when the note is not blank.
std::string PastedSignalCaption(int32_t number, const TVar& v);
// Paste: every field of `source` except the target's frame positions
// (FramePosRecv, ValuePos, BitIndex, ValueOffset) and run-time fields.
void PasteSignalRecord(TVar& target, const TVar& source);
// "12,5,Speed,AI3" from the connection caption "12:..." and the signal
// caption "5:Speed,AI3": port, ",", the signal caption with its first ":"
// made a ",".
std::string SignalCopyText(std::string_view connectionCaption, std::string_view signalCaption);

// ---- Fonts ----

struct CharsetEntry {
  const char* name;
  int code;
};
extern const std::array<CharsetEntry, 19> CharsetEntries;
// The entry of a charset code; -1 when the table has none.
int CharsetEntryIndex(int code);

// ---- Statistics window ----

// round(0.618 x screen width), at least 760.
int StatisticsWindowWidth(int screenWidth);

}  // namespace zym
