// The configuration text export: the configuration held in memory (or that of
// one opened data file) written in the "Config.csv" layout that the
// configuration readers and gatherd read back, each column padded with blanks
// so that the columns line up in a text editor, then the settings sections.
//
// The export is also the one place where names, addresses/notes, units and
// symbols are cleaned for that layout: the cleaned texts are stored back into
// the configuration, so what the trees show matches what the file holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/records.h"

namespace zym {

// Every ":" becomes a blank; every "," too, unless the first "," lies inside
// the first "[...]" (a bracketed reference keeps all its commas).
std::string CleanExportText(std::string_view text);

// Appends `text` to the export buffer; a buffer that is too small grows to
// its fill plus the text plus 10,000,000 bytes, so that a large export is
// copied only a few times.
void AppendExportText(std::string& buffer, std::string_view text);

// Appends one connection's section (section line, column titles, one line
// per channel, an empty line) to `out`, and stores the cleaned texts back into
// `connection`. True when a stored text changed.
bool AppendConnectionSection(std::string& out, TConnection& connection);

// The connection with `port` (ConnectionIndexByPort: of opened file `row` in
// mode 3, else of the configuration in use) appended to `out`. The cleaned
// texts go back into the opened file's copy, or into a new published
// configuration. False when no connection has the port, and for the logical
// connection (port -1), which no configuration text holds.
bool ExportConnectionCsv(std::string& out, int16_t row, int32_t port) EXCLUDES(WorkspaceMutex);

// Writes the whole configuration into `file`: the connections in list order
// (in mode 3 those of opened file `row`, none when the row is out of range),
// then the settings sections, in one atomic replacement. A replaced file
// keeps its permission bits and its group, and a symbolic link is written
// through to the file it names; a new one gets the bits of the folder's usual
// files (the umask), or, when the settings hold passwords, is readable by its
// owner only, with a log line saying so. A file that cannot be written keeps its
// old contents and is reported in a box "<file> is error!" with the reason
// and in a log line; false then.
// The logical connection (port -1) is no part of the text (only its mark
// below is): the logicals it mirrors that "Logicals.ini" lacks are added to
// that file instead, so that they come back with it (a load rebuilds the
// connection from there).
bool ExportConfigurationCsv(const std::string& file, int16_t row) EXCLUDES(WorkspaceMutex);

// The lines a saved text starts with when the configuration held the logical
// connection, so that loading the text, also in a later run, rebuilds it.
// The readers take nothing from before the first connection's section.
inline constexpr std::string_view kLogicalConnectionMark = "[Logicals]\r\nLogicalConnection=1\r\n\r\n";
// Whether the text file at `path` starts with that mark.
bool SavedWithLogicalConnection(const std::string& path);

// Main menu "Export Signal Tree...": asks for the file and exports into it.
// Does nothing while the curves are busy; holds them busy meanwhile.
void Exportsignaltree1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);

// The save dialog of the signal-tree csv exports: "Untitled.csv" in
// DirSignalTree, which follows the chosen folder; a name typed without a
// suffix gets ".csv" (and the question before a file of that name is
// replaced). Empty when cancelled.
std::string AskSignalTreeCsvName(WindowHandle owner, const std::string& title) EXCLUDES(WorkspaceMutex);

}  // namespace zym
