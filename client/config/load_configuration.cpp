#include "client/config/load_configuration.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>

#include "client/config/client_settings.h"
#include "client/config/config_export.h"
#include "client/config/product_record.h"
#include "client/config/signal_trees.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/config_reader.h"
#include "common/records.h"
#include "common/view_changes.h"
#include "platform/paths.h"

namespace zym {

namespace {

std::atomic<void (*)()> g_stateArraysSizer{nullptr};

// Group copies are always rebuilt after a load.
constexpr bool SkipGroups() { return false; }

bool IsRegularFile(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string BaseName(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The folder without its trailing separator ("\" as the callers write it, or "/").
std::string FolderForLookup(const std::string& folder) {
  std::string dir = folder;
  while (dir.size() > 1 && (dir.back() == '\\' || dir.back() == '/')) dir.pop_back();
  return dir;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// The logical connection (port -1) is no part of a configuration file: a
// configuration that held one gets it back, rebuilt from "Logicals.ini",
// when another is loaded in its place, and so does a text saved with it.
bool HoldsLogicalConnection() { return PortIndex(*CurrentConnectionConfig(), kLogicalConnectionPort) > 0; }

}  // namespace

void SizeConnectionStateArrays() {
  if (auto* sizer = g_stateArraysSizer.load()) sizer();
}

void SetConnectionStateArraysSizer(void (*sizer)()) { g_stateArraysSizer.store(sizer); }

bool RebindAreaCurves() {
  AreasInUse = UsedAreaCount();
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const int last = static_cast<int>(config->Connections.size()) - 1;
  bool changed = false;
  for (int a = 1; a <= AreasInUse && a <= kMaxAreas; ++a) {
    const int curves = std::clamp<int>(AreaCurveCount[static_cast<size_t>(a)], 0, kCurvesPerArea);
    for (int c = 1; c <= curves; ++c) {
      TAreaCurve& curve = AreaCurves[static_cast<size_t>(a)][static_cast<size_t>(c)];
      // A curve that shows a recording's samples stays bound to the file they
      // came from: another folder's connection of the same port has its own
      // period (or none), which would misplace or drop every sample the curve
      // draws, counts and exports.
      const int si = curve.SignalIndex;
      if (OpenedDataFileCount > 0 && IsValidSignalIndex(si) && DisplaySignals[static_cast<size_t>(si)].Count > 0)
        continue;
      const int16_t index = PortIndex(*config, curve.Port);
      const double period = curve.Period;
      curve.ConnIndex = index;
      // A curve whose port is not configured (a logical signal, port -1)
      // keeps its own period: element 0 holds no connection to take one from.
      if (index >= 1 && index <= last) curve.Period = config->Connections[static_cast<size_t>(index)].TBase;
      changed = changed || curve.Period != period;
    }
  }
  return changed;
}

void LoadConfiguration(WindowHandle /*owner*/, const std::string& folder) {
  const std::string dir = FolderForLookup(folder);
  const bool hadLogicalConnection = HoldsLogicalConnection();
  int16_t mode = 0;
  std::string path;
  std::string csvPath;
  // The readers publish a whole new configuration or leave the one in use;
  // they read files, so the workspace lock is taken only afterwards.
  const std::string online = platform::FindFileNoCase(dir, "online.cfg");
  if (ReadOnlineCfg(online, /*computeFramesPerMap=*/true)) {
    SizeConnectionStateArrays();
    mode = 2;
    path = folder + BaseName(online);
  } else {
    const std::string csv = platform::FindFileNoCase(dir, "Config.csv");
    if (IsRegularFile(csv) && ReadConfigCsv(csv)) {
      SizeConnectionStateArrays();
      mode = 1;
      csvPath = csv;
      path = folder + BaseName(csv);
    }
  }
  // A configuration read from a file replaces what an import left unsaved.
  if (mode != 0) ForgetAllChangedLogicalSections();
  if (mode != 0 && (hadLogicalConnection || (mode == 1 && SavedWithLogicalConnection(csvPath))))
    RebuildLogicalConnection();
  MutexLock lock(WorkspaceMutex);
  if (mode != 0) {
    ConfigMode = mode;
    ConfigPath = path;
  }
  if (!SkipGroups()) BuildAllGroups();
  RebuildSignalTrees();
  // Curves that now run at another period are drawn and counted anew.
  if (RebindAreaCurves()) AnnounceChange(kAreasChanged);
  if (mode != 0) AnnounceChange(kConfigurationChanged);
}

void OpenConfigFile(WindowHandle owner) {
  const TLangStr& texts = SystemRuleLangStr();
  FileDialogRequest request;
  request.owner = owner;
  request.title = texts.File[12];
  request.filter = "(*.csv)|*.csv";
  request.fileName = "Untitled.csv";
  request.folder = DirSignalTree;
  const std::string chosen = AskFileName(request);
  if (chosen.empty()) return;
  BusyCursor busy;
  DirSignalTree = FolderOf(chosen);
  if (!IsRegularFile(chosen)) return;
  const bool hadLogicalConnection = HoldsLogicalConnection();
  if (!ReadConfigCsv(chosen)) {
    // The box shows the reason once: the pending error is taken before it
    // opens, so the main window's paint finds nothing to show again.
    ConfigError.clear();
    ShowMessageBox(MessageBoxRequest{owner, texts.Message[0], CurrentLangStr().Message[62], MessageIcon::Information});
    return;
  }
  SizeConnectionStateArrays();
  ForgetAllChangedLogicalSections();
  if (hadLogicalConnection || SavedWithLogicalConnection(chosen)) RebuildLogicalConnection();
  {
    MutexLock lock(WorkspaceMutex);
    ConfigPath = chosen;
    ConfigMode = 1;
    BuildAllGroups();
    RebuildSignalTrees();
  }
  ClearCurveList();
  AnnounceChange(kConfigurationChanged);
}

}  // namespace zym
