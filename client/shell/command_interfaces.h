// What other programs hand the main window, decoded without a window: the
// copy-data command texts, the plug-in list of the program folder, the
// watchdog's reading of message boxes, the key sender's key tables and the
// snapshot jobs. Everything here is outside input: bounded, checked, and
// never given to a shell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zym {

// ---- Copy-data commands ----

enum CopyDataCommandCode : int32_t {
  kCopyDataEnable = 0,
  kCopyDataOpenFile = 1,
  kCopyDataEnableUPA = 2,
  kCopyDataMonitoringOff = 3,
  kCopyDataPause = 4,
  kCopyDataTemplate = 5,
  kCopyDataAccepted = 100,
};

struct CopyDataCommand {
  int32_t command = 0;
  std::string argument;
};
// The command is the first comma-separated field read tolerantly (an
// unreadable one is 0), the argument the second field trimmed; a text without
// a comma is all command. The text ends at its first zero byte.
CopyDataCommand ParseCopyDataCommand(std::string_view text);

// ---- Plug-ins ----

struct PluginEntry {
  std::string caption;  // the file name with every ".exe" removed
  std::string path;     // folder + file name
};
// Whether a file name is a plug-in: its upper case begins with "PLUG" and
// ends with the extension in upper case.
bool IsPluginName(std::string_view fileName, std::string_view extension);
// The caption: every ".exe" (exact letter case) removed.
std::string PluginCaption(std::string_view fileName);
// The regular files of the folder that are plug-ins, in the folder's order;
// `folder` ends with "/". An unreadable folder gives none.
std::vector<PluginEntry> ListPlugins(const std::string& folder, std::string_view extension);

// ---- Watchdog ----

enum class BoxVerdict { Leave, MemoryError, InvalidPointer };
// How the watchdog treats a child text of a top-level window titled `title`:
// only windows titled with the program name (letter case ignored) count.
BoxVerdict ClassifyBoxText(std::string_view title, std::string_view programName, std::string_view childText);
// The log text of the memory-error exit.
std::string MemoryErrorLogText(bool monitoring, bool cursorsShown, bool dynamicStat, bool dynamicGridRefresh);

// ---- Key sender ----

// The sticky keys and the names that do something other than a key press.
enum class SpecialKey { None, Shift, Ctrl, Alt, CapsLock, Ime, ClearText };
// The special meaning of a name (letter case ignored).
SpecialKey SpecialKeyOf(std::string_view name);
// The virtual key of a named key of the table (letter case ignored).
std::optional<int> NamedVirtualKey(std::string_view name);
// Extended keys are sent with the extended-key flag (Page Up .. Down, Insert,
// Delete).
bool IsExtendedKey(int virtualKey);

// A character of the fixed US layout: its virtual key and whether Shift is
// needed. Nothing for a character the layout cannot type.
struct TypedKey {
  int virtualKey = 0;
  bool shift = false;
};
std::optional<TypedKey> UsLayoutKey(char c);

// ---- Snapshot jobs ----

inline constexpr std::size_t kMaxJobFileSize = 1024 * 1024;
inline constexpr const char* kJobExtension = ".tesk";

// The name of the first job file of the folder (its extension compared
// ignoring letter case; only regular files of this user, not links, at most
// kMaxJobFileSize), in the folder's order; nothing when none.
std::optional<std::string> FindJobFile(const std::string& folder);
// Reads and deletes a job file in one go: its text, or nothing when it is no
// longer a regular file of this user within the size limit (then it is left).
std::optional<std::string> TakeJobFile(const std::string& path);
// The entries of a job text: one per line, "\r" of CRLF removed; empty lines
// and lines with control characters are skipped.
std::vector<std::string> JobEntries(std::string_view text);
// The template part of a picture name: the template's file name with every
// ".zym" removed (exact letter case).
std::string TemplatePictureName(std::string_view templatePath);

struct SnapshotStep {
  std::string dataFile;      // E.dat or E.Len.dat
  std::string templatePath;  // the template to apply
  std::string picture;       // E.T.jpg or E.Len.T.jpg
  bool len = false;          // a "Len" step
};
// The steps of a job in order: every entry's ".dat" with the "Time"
// templates, then every entry's ".Len.dat" with the "Len" templates. A data
// file that does not exist has no steps; a relative entry is taken as it is
// (relative to the current folder).
std::vector<SnapshotStep> PlanSnapshotJob(const std::vector<std::string>& entries,
                                          const std::vector<std::string>& timeTemplates,
                                          const std::vector<std::string>& lenTemplates);

}  // namespace zym
