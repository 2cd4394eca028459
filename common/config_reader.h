// Reading the signal configuration of a server folder: the configuration text
// ("Config.csv") and the binary form the server runs with ("online.cfg").
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/workspace_lock.h"

namespace zym {

// A section "[name]" of the configuration text: name start, name, and body
// (from the second character after "]" to the line feed before the next section).
struct ConfigSection {
  std::size_t nameStart = 0;
  std::string name;
  std::size_t bodyStart = 0;
  std::size_t bodyEnd = 0;
};
constexpr std::size_t kMaxConfigSections = 160;
// The kept sections of a text: settings sections and names with two commas or more.
std::vector<ConfigSection> FindConfigSections(std::string_view text);

// Turns every "," between a "[" and the next "]" of the same line within
// [begin, end) of the text into "`", so that bracketed notes keep their commas.
void ProtectBracketCommas(std::string& text, std::size_t begin, std::size_t end);

// The first line of a connection section's body [begin, end) that the reader
// cannot take as the section's own: a signal line whose key it would not
// find, a line that is no signal line below the signal lines, a line for a
// signal the section does not have or for one that has a line already, a
// signal line a spreadsheet's quotes split, or a bracketed line that is no
// section with signal lines below it (they would belong to no connection).
// Blank lines, ";" comments and the column names above the signal lines are
// read as nothing; a section commented out (";[") ends the body. The text
// has CR LF or LF line ends.
struct UnreadableLine {
  enum Fault { None, QuoteSplit, NotASignalLine, SignalOutside, SignalTwice, NoSection };
  std::size_t at = std::string_view::npos;  // where the line begins
  Fault fault = None;
  int signal = 0;     // the signal number its key names
  int firstLine = 0;  // SignalTwice: the line the signal had first
};
UnreadableLine FindUnreadableLine(std::string_view text, std::size_t begin, std::size_t end, int signalCount);

// Called when a configuration text is about to be read: the client resets the
// trend display's time span here (gatherd has no trend display).
using ConfigReadStartHook = void (*)();
void SetConfigReadStartHook(ConfigReadStartHook hook);

// Each reads a whole configuration and publishes it as the one in use
// (CurrentConnectionConfig). False when the file cannot be read or is
// refused: the configuration in use then stays exactly as it was. The text
// may end its lines with CR LF, LF or CR, mixed. A connection section whose
// name fails its checks, or that holds a line the reader cannot take
// (FindUnreadableLine), is left out: reported in a box and in the log with
// the line that is the cause, and kept in RefusedSections and Refusals. A
// section of the logical connection (port -1), which no text holds since it
// is rebuilt from "Logicals.ini", is skipped with a log line.
bool ReadConfigCsv(const std::string& path) EXCLUDES(WorkspaceMutex);
// With computeFramesPerMap, FramesPerMap is recomputed for the new list and
// published with it, so no reader sees the list with the old ring length.
bool ReadOnlineCfg(const std::string& path, bool computeFramesPerMap = false);

// Why a file that is there cannot be opened for reading; "" when it can be,
// or is not there at all. A missing permission is told by `deniedText` with
// %1 the file's owner, %2 its group and %3 its mode (who may read it);
// other failures in the system's words.
std::string FileReadProblem(const std::string& path, const std::string& deniedText);
// The same with the readers' own sentence (ConfigLabelText(935)).
std::string FileReadProblem(const std::string& path);

// Loads a folder's configuration: "online.cfg" when it reads, else
// "Config.csv" (starting again from an empty list). Returns the file that was
// read, empty when neither could be (the configuration in use then has no
// connections).
std::string LoadFolderConfiguration(const std::string& folder) EXCLUDES(WorkspaceMutex);

}  // namespace zym
