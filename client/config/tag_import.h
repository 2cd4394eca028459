// Turning tag lists of PLC and OPC tools into the signal configuration:
// WinCC exports for S7 access (three files, or one list) and for OPC access,
// and KEPServerEX tag lists. Each import builds the new configuration aside
// and publishes it only when it succeeded, so a file that fails leaves the
// configuration in use, ConfigMode and ConfigPath as they were.
//
// Lists are bounded: at most 100 connections and 30000 signals each; the
// rest is dropped, counted in one log line and in ConfigError. A connection
// whose frames would be too long for gatherd is split or left out, with a
// message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "common/settings.h"

namespace zym {

// A configuration being imported, with what the limits dropped.
struct TagImport {
  ConnectionConfig config;  // elements 1..ConnectionCount are the imported ones
  int droppedConnections = 0;
  int droppedSignals = 0;
};

// ---- Parsers over the files' bytes ---------------------------------------

enum class WinCCAccess { S7, Opc };

// The three-file WinCC export from the bytes of its connection file
// ("_cex.csv") and tag file ("_vex.csv"): the connections, their tags, the
// settings' BasePeriod of 10 ms and the frame layout. For OPC access
// connection 1 ("Internal tags") takes the tags of connection "*".
void ParseWinCCExport(std::string_view cexBytes, std::string_view vexBytes, WinCCAccess access, TagImport& out);

// The single WinCC tag list: its floating-point tags (type code "8") with
// one S7 connection per connection name. Nothing else is set.
void ParseWinCCSingleList(std::string_view bytes, TagImport& out);

// One KEPServerEX tag list appended as one OPC connection noted
// `connectionName`.
void ParseKepServerTags(std::string_view bytes, std::string_view connectionName, TagImport& out);

// The server settings an imported configuration starts with (its
// BasePeriod is 10 ms): no file-name prefix or suffix, no product recording,
// 10-minute files kept 30 days, no watchdogs, no automatic monitoring, no
// database.
void ResetImportedSettings(TServerSettings& settings);

// ---- Imports of files ------------------------------------------------------

// Result codes of the WinCC imports.
enum : int16_t {
  kImportDone = 0,
  kImportNotExportName = 1,
  kImportFileMissing = 2,
  kImportFileUnreadable = 3,
};

// The three-file export named by any one of its files. On kImportDone the
// configuration is published, the server settings reset and the data time
// window emptied; any other result leaves everything as it was, with the
// reason in ConfigError.
int16_t ImportWinCCTags(const std::string& file);
int16_t ImportWinCCTagsAsOpc(const std::string& file);

// The single list. False, with "<file> is error!" in ConfigError and nothing
// changed, when it cannot be read.
bool ImportWinCCSingleList(const std::string& file);

// Appends `file`'s tag list to `into` as one connection named by the file's
// base name. kImportFileUnreadable, with "<file> is error!" added to
// ConfigError, when it cannot be read.
int16_t ImportKepServerTags(TagImport& into, const std::string& file);

// Splits each connection whose frames would exceed what gatherd can lay out
// into connections right behind it, each as long as its frames allow (the
// first keeps the port, the others take the next free ones); leaves out one
// that has a text signal of negative length, a signal too long alone, or
// more parts than the list has room for. One message (interface language)
// per connection changed, naming `source`; the layout is computed anew when
// anything changed.
std::vector<std::string> FitConnectionsToFrames(ConnectionConfig& config, const std::string& source);

// A fresh import started from the configuration in use: its settings, its
// element 0 and an empty list.
TagImport StartTagImport();
// Publishes an import; dropped entries are logged and added to ConfigError.
void PublishTagImport(TagImport& import, const std::string& source);

}  // namespace zym
