/*
 * Composes the server folder list as text and then puts that text on disk in one replacement. Both
 * steps are given the program folder: the first compares it with the selected folder, the second
 * looks there for the file.
 */
#include "client/shell/server_folder_list.h"

#include <cerrno>
#include <cstring>

#include "client/shell/shell_state.h"
#include "common/log.h"
#include "platform/atomic_file.h"
#include "platform/paths.h"

namespace zym {

std::string ServerFolderCell(std::string cell) {
  for (char& c : cell)
    if (c == '\r' || c == '\n') c = ' ';
  return cell;
}

std::string ServerFolderFileText(const std::vector<std::string>& rows, const std::string& programDir,
                                 const std::string& serverDataDir) {
  std::string text = "[Path]\r\n";
  for (int r = 1; r <= kServerFolderRows; ++r) {
    text += std::to_string(r);
    text += '=';
    // Row r sits at index r - 1; with 3 rows, keys 4 to 20 get no value.
    if (static_cast<std::size_t>(r) <= rows.size()) text += ServerFolderCell(rows[static_cast<std::size_t>(r - 1)]);
    text += "\r\n";
  }
  // serverDataDir must already end in "/", or the program folder itself would count as different.
  if (serverDataDir != WithTrailingSlash(programDir)) {
    text += "Selected=";
    text += ServerFolderCell(serverDataDir);
  }
  return text;
}

bool WriteServerFolderFile(const std::string& programDir, const std::string& text) {
  const std::string path = platform::FindFileNoCase(programDir, kServerIniName);
  if (platform::WriteFileAtomic(path, text, 0644)) return true;
  // Taken first, since building the message may change errno.
  const int code = errno;
  WriteLog(true, "TFrmSetZymServerPath", 1, "Cannot write " + path + ": " + std::strerror(code));
  return false;
}

}  // namespace zym
