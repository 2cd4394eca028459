// The main window's start-up, server-folder, template-menu and closing logic
// without Qt, so that each rule can be checked without a window.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/program.h"
#include "common/records.h"

namespace zym {

// ---- Command line ----

enum : uint8_t { kCmdLineNone = 0, kCmdLineData = 1, kCmdLineTemplate = 2, kCmdLineMeters = 3 };
extern uint8_t CmdLineKind;
extern std::string CmdLineDataFile;
extern std::string CmdLineTemplate;
// Folder of a command-line template with a trailing "/" (empty otherwise).
extern std::string CmdLineTemplateDir;
// The digital-meters layout of the command line (empty otherwise).
extern std::string CmdLineLayout;
// The command line named a data file: the configuration-load step is skipped.
extern bool StartedWithDataFile;

// Classifies the argument by its lower-cased end: ".dat"/".datx" kind 1,
// ".zym" kind 2, ".dmc"/".dmw" kind 3 (the meters screen opens with it);
// another name is kind 1 when the file begins as a recording does. Anything
// else is refused with a warning box and leaves kind 0. An empty argument
// does nothing.
void ClassifyCommandLine(const std::string& arg) EXCLUDES(WorkspaceMutex);
// The refusal text of an argument that is no Zym file.
std::string NotAZymFileText(const std::string& arg);
void ResetCommandLine();

// ---- Server folders ----

// The selected server folder, always with a trailing "/", is ServerDataDir
// (common/records.h).
// The entries of the "Select ZymServer" menu, index = menu tag.
extern std::vector<std::string> ServerPaths;
inline constexpr const char* kServerIniName = "ZymServer.ini";

std::string WithTrailingSlash(std::string path);
// A folder on a network file system (NFS, SMB/CIFS, FUSE) or a path that
// begins with "//": the program never switches such a program folder to "w:".
bool IsRemoteFolder(const std::string& path);
// Whether the I/O service runs on this computer (it holds its named mutex),
// asked without taking the mutex. nullopt when it cannot be told.
std::optional<bool> ServiceRunning();

// The folder of the gatherd service of this computer as the package makes it
// (the unit's working folder, where the administrator keeps the
// configuration it serves): the server folder of an installed client.
inline constexpr const char* kServiceFolder = "/var/lib/zym/";
// kServiceFolder for an installed client (one with a shipped folder), empty
// for a client run from its build.
std::string InstalledServiceFolder();

struct ServerPathChoice {
  std::vector<std::string> paths;
  std::string dataDir;
  int checked = -1;  // index of the entry equal to dataDir, -1 for none
  // The service's folder, when it is there but this user may not read it.
  std::string unreadableService;
};
// The menu entries and the chosen folder: the program folder, the service's
// folder (`serviceFolder`, when this user may read it), the "w:" drive (when
// it is mapped), then "ZymServer.ini" section "Path" keys "1".."200" up to
// the first missing or empty one (separator added, exact duplicates
// skipped); the service's folder when listed, else the program folder,
// unless the service does not run here, the program folder is local and
// "w:" exists; "Selected" wins. `serviceRunning` stands in for the probe in
// tests.
ServerPathChoice ChooseServerPaths(const std::string& programDir,
                                   const std::function<std::optional<bool>()>& serviceRunning = ServiceRunning,
                                   const std::string& serviceFolder = InstalledServiceFolder());
// Writes ServerDataDir to "Selected" when "ZymServer.ini" exists in programDir.
bool StoreSelectedServer(const std::string& programDir, const std::string& serverDataDir);

// ---- Start settings ----

// Applies step 15's clamps after ReadClientIni: `read` says whether settings
// were read; panel2Width is the explorer host's width when none were.
void ApplyStartSettings(bool read, int panel2Width, uint16_t systemLangId, bool languageIniExists);

// ---- Template menus ----

// One template listed in a menu; the index into TemplateItems is its tag.
struct TemplateItem {
  std::string path;  // caption and hint
  int menu = 0;      // which menu holds it (the window's numbering)
  bool checked = false;
};
extern std::vector<TemplateItem> TemplateItems;
// Appends the files of `folder` (a trailing "/" expected, as the callers
// give it) whose upper-cased name ends with the upper-cased `ext`, skipping
// those already listed by exact path. Returns the indices added.
std::vector<int> MenuFileAdd(int menu, const std::string& folder, const std::string& ext);
// MenuFileAdd for folder, ProgramDir + "/", CmdLineTemplateDir, "c:\" and "d:\"
// (drives mapped; absent drives skipped). `caller` names the command only.
std::vector<int> MenuFileScan(int menu, const std::string& folder, const std::string& caller, const std::string& ext);
// The first file of `folder` whose name ends with `ext` (letter case ignored).
std::string GetOneFile(const std::string& folder, const std::string& ext);
// Checks exactly the items whose upper-cased path equals the upper-cased `path`.
void CheckTemplateItemsByPath(const std::string& path);
// Checks exactly the item `tag`.
void CheckTemplateItemByTag(int tag);
// Checks, besides the checked ones, every item whose file name is `name` (case ignored).
void CheckTemplateItemsByName(const std::string& name);

// ---- Template switch ----

// The time base after a template switch: lowered so that the data span fits
// the plot width, never raised, never below 0.1 ms per pixel.
double FitTimeBase(double dataStart, double dataEnd, int plotWidth, double timeBase);

// ---- Closing ----

// Waits in 10-ms sleeps while busy() holds, at most maxMs. True when idle.
bool WaitWhileBusy(const std::function<bool()>& busy, int maxMs = 1000);

// The window caption after a load: the template prefix, the program name and
// the first opened file's start date in square brackets.
std::string LoadedCaption(const std::string& prefix, const std::string& programName, double firstStart);

}  // namespace zym
