/*
 * Runs the menu commands that replace the configuration with imported tag lists. The two
 * three-file WinCC commands share one path that differs only in dialog title and import function,
 * while the single-list and KEPServerEX commands follow the same steps on their own. Each refuses
 * while monitoring is on, asks for a file, remembers its folder in DirSignalTree, imports, and on
 * success switches path, mode and signal trees over. Messages travel through the global
 * ConfigError, which is emptied as it is shown.
 */
#include "client/config/tag_import_commands.h"

#include <sys/stat.h>

#include <atomic>
#include <string>
#include <utility>

#include "client/config/client_settings.h"
#include "client/config/load_configuration.h"
#include "client/config/signal_trees.h"
#include "client/config/tag_import.h"
#include "client/model/drag_state.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/frame_layout.h"

namespace zym {

namespace {

// Null until a source is installed, which TagImportCommandsEnabled reads as monitoring off.
std::atomic<bool (*)()> g_monitoring{nullptr};

constexpr int kTextOpenKepServer = 424;
constexpr int kTextOpenWinCCByOpc = 425;
constexpr int kTextOpenWinCCByS7 = 488;

bool Exists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

// Cuts at the last separator of either kind: "C:\tags\a.csv" gives "C:\tags", while a bare "a.csv"
// gives an empty string.
std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

FileDialogRequest OpenRequest(WindowHandle owner, const std::string& title) {
  FileDialogRequest request;
  request.owner = owner;
  request.title = title;
  request.filter = "(*.csv)|*.csv";
  request.fileName = "Untitled.csv";
  request.folder = DirSignalTree;
  return request;
}

std::string SystemRuleLabel(int row) { return SystemRuleLangStr().Label[static_cast<std::size_t>(row)]; }

// Shows ConfigError (when `always`, even empty) and clears it.
void ShowConfigError(WindowHandle owner, bool always) EXCLUDES(WorkspaceMutex) {
  if (ConfigError.empty() && !always) return;
  std::string caption = SystemRuleLangStr().Message[0];
  if (caption.empty()) caption = "System information";
  // Taken before the box opens: the main window's paint would show it again.
  const std::string text = std::exchange(ConfigError, std::string());
  ShowMessageBox(MessageBoxRequest{owner, caption, text, MessageIcon::Information});
}

// The imported list is the configuration from now on.
void TakeImportedConfiguration(const std::string& path, bool clearCurves) EXCLUDES(WorkspaceMutex) {
  SizeConnectionStateArrays();
  {
    // Path, mode and trees change under one lock, so that other holders of WorkspaceMutex never
    // see the new path with the old trees. The scope ends before ClearCurveList runs.
    MutexLock lock(WorkspaceMutex);
    ConfigPath = path;
    ConfigMode = 1;
    RebuildSignalTrees();
  }
  if (clearCurves) ClearCurveList();
}

void ImportWinCC(WindowHandle owner, int titleRow, int16_t (*import)(const std::string&)) EXCLUDES(WorkspaceMutex) {
  if (!TagImportCommandsEnabled()) return;
  const std::string chosen = AskFileName(OpenRequest(owner, SystemRuleLabel(titleRow)));
  if (chosen.empty()) return;
  BusyCursor busy;
  DirSignalTree = FolderOf(chosen);
  // A path that doesn't exist ends the command without a message, but its folder has already been
  // kept for the next dialog.
  if (!Exists(chosen)) return;
  const bool done = import(chosen) == kImportDone;
  if (done) TakeImportedConfiguration(chosen, true);
  // A failure opens the box even without a text; a success opens it only if the import left
  // something in ConfigError, such as dropped entries.
  ShowConfigError(owner, !done);
}

}  // namespace

bool TagImportCommandsEnabled() {
  // Loaded once, so the pointer tested for null is the same one that is called.
  bool (*monitoring)() = g_monitoring.load();
  return !(monitoring && monitoring());
}

void SetLiveMonitoringSource(bool (*monitoring)()) { g_monitoring.store(monitoring); }

void OpenWinCCtag1Click(WindowHandle owner) { ImportWinCC(owner, kTextOpenWinCCByS7, ImportWinCCTags); }

void OpenWinCCtagasOPC1Click(WindowHandle owner) { ImportWinCC(owner, kTextOpenWinCCByOpc, ImportWinCCTagsAsOpc); }

void OpenWinCCtag2Click(WindowHandle owner) {
  if (!TagImportCommandsEnabled()) return;
  const std::string chosen = AskFileName(OpenRequest(owner, "Open WinCC tag"));
  if (chosen.empty()) return;
  BusyCursor busy;
  DirSignalTree = FolderOf(chosen);
  if (!Exists(chosen)) return;
  const bool done = ImportWinCCSingleList(chosen);
  if (done) TakeImportedConfiguration(chosen, false);
  ShowConfigError(owner, !done);
}

void OpenKEPServerEX1Click(WindowHandle owner) {
  if (!TagImportCommandsEnabled()) return;
  FileDialogRequest request = OpenRequest(owner, SystemRuleLabel(kTextOpenKepServer));
  request.multiple = true;
  // Unlike the WinCC dialogs, this one is not given DirSignalTree as its starting folder, though
  // the choice still updates it.
  request.folder.clear();
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.paths.empty()) return;
  BusyCursor busy;
  const std::string& first = answer.paths.front();
  DirSignalTree = FolderOf(first);
  // The file imports below add to ConfigError, so text from an earlier action must go first or it
  // would appear among their messages.
  ConfigError.clear();
  TagImport import = StartTagImport();
  bool imported = false;
  for (const std::string& path : answer.paths)
    if (Exists(path) && ImportKepServerTags(import, path) == kImportDone) imported = true;
  // One readable file is enough: with three chosen and one unreadable, the other two are published
  // and the box still names the failed one. If none could be read, the import is dropped and the
  // configuration in use stays.
  if (imported) {
    ResetImportedSettings(ServerSettings);
    import.config.BasePeriod = 10.0;
    ComputeFrameLayout(import.config, RefusalReport::Quiet);  // publishing splits what is too long
    PublishTagImport(import, first);
    TakeImportedConfiguration(first, true);
  }
  ShowConfigError(owner, !imported);
}

}  // namespace zym
