// The server folder list "ZymServer.ini" as the folder-list dialog writes
// it: "[Path]", then one line "r=<folder>" for each of the dialog's rows,
// each ended by CR LF, then "Selected=<folder>" without a line end when the
// selected server folder is not the program folder. The main window reads
// it back through ChooseServerPaths (shell_state.h).
#pragma once

#include <string>
#include <vector>

namespace zym {

inline constexpr int kServerFolderRows = 20;

// A folder cell as written: CR and LF become blanks, so a cell can never
// add a line (or a key) of its own.
std::string ServerFolderCell(std::string cell);
// The file's bytes. `rows` are the cells in the interface code page; rows
// past their end are written empty. "Selected" follows when serverDataDir
// differs from the program folder with its separator.
std::string ServerFolderFileText(const std::vector<std::string>& rows, const std::string& programDir,
                                 const std::string& serverDataDir);
// Replaces "ZymServer.ini" of programDir (the name found regardless of
// letter case) in one step. On failure the old file stays, a line goes to
// the log and false is returned.
bool WriteServerFolderFile(const std::string& programDir, const std::string& text);

}  // namespace zym
