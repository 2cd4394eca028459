// Writing the logical signals held in memory into an ini file of the user's
// choice, in the layout of "Logicals.ini", and the File-menu command for it.
#pragma once

#include <string>
#include <vector>

#include "client/logicals/logicals.h"
#include "common/program.h"

namespace zym {

// The section names of logicals 1..Count: the trimmed name, or the number
// when it is empty; a name already given (letter case ignored, as ini names
// compare) gets the first free of name + "_2", "_3", ... that no other
// logical has as its own name. Two logicals whose names come out the same
// would otherwise share one section, the later one's keys written over the
// earlier one's: the file would hold fewer logicals than the table, and
// every logical after the lost one would move to another number [-1:n] in
// a client that reads the file as its Logicals.ini. With a section each,
// every logical keeps its place and its expression; only the renamed ones
// carry a name they did not have, which the suffix shows.
std::vector<std::string> ExportSectionNames(const LogicalList& list);

// Writes logicals 1..LogicalCount into `file`: an existing section of the
// same name is updated in place, a new one appended with an empty line after
// it; other sections and keys stay. An empty table writes nothing. False,
// after the box "<file> is error!" (owned by `owner`) with the old file
// intact, when the file cannot be read or written.
bool ExportLogicals(const std::string& file, WindowHandle owner = 0);

// The File-menu command "Save Logicals as...": nothing while the curves are
// rebuilt; else the save dialog, ".ini" appended when missing, the folder
// remembered in DirSignalTree and the export. CurvesBusy is held meanwhile
// and cleared on every path.
void Exportlogicals1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);

}  // namespace zym
