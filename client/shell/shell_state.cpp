/*
 * Works out the main window's start-up and closing decisions from global state, the file system
 * and "ZymServer.ini". A template named on the command line leaves its folder in
 * CmdLineTemplateDir, which MenuFileScan searches later, so the argument has to be classified
 * before the menus are filled. The scan only appends to TemplateItems, and the checking functions
 * then mark entries in that same list. ChooseServerPaths returns its result instead of storing it,
 * so the caller decides what becomes of the menu entries and the chosen folder.
 */
#include "client/shell/shell_state.h"

#include <dirent.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

#include "client/config/client_settings.h"
#include "client/config/start_globals.h"
#include "common/client/language_texts.h"
#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"
#include "common/gatherd_names.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"

namespace zym {

uint8_t CmdLineKind = kCmdLineNone;
std::string CmdLineDataFile;
std::string CmdLineTemplate;
std::string CmdLineTemplateDir;
std::string CmdLineLayout;
bool StartedWithDataFile = false;
std::vector<std::string> ServerPaths;
std::vector<TemplateItem> TemplateItems;

namespace {

std::string Lower(std::string s) {
  // The parameter is unsigned char because tolower is undefined for negative values other than
  // EOF, which bytes above 127 would be as plain char.
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
  return s;
}
std::string Upper(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::toupper(c); });
  return s;
}
bool EndsWith(const std::string& s, const std::string& tail) {
  // The length test comes first: for a shorter s the subtraction would wrap around and compare
  // would throw.
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}
std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
bool IsFolder(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsFile(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}
// No value means the file could not be opened; an empty file still gives a profile, one without
// keys.
std::optional<PrivateProfile> ReadProfile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return PrivateProfile(text.str());
}
// A stored folder: Windows drive paths through the drive map (empty when the
// drive is absent), separators "/".
std::string StoredFolder(const std::string& value) { return platform::MapWindowsPath(value); }

}  // namespace

// ---- Command line ----

void ResetCommandLine() {
  CmdLineKind = kCmdLineNone;
  CmdLineDataFile.clear();
  CmdLineTemplate.clear();
  CmdLineTemplateDir.clear();
  CmdLineLayout.clear();
  StartedWithDataFile = false;
}

std::string NotAZymFileText(const std::string& arg) {
  const TLangStr& texts = SystemRuleLangStr();
  return "\"" + arg + "\"" + texts.Message[21] + " is not supported by " + texts.SoftName + ". ";
}

// Sets only the variables of the kind it recognises and clears none of the others, so
// ResetCommandLine must run before a second argument is classified. The name endings are tested
// before IsRecordingFile, so a name ending in ".zym" is a template whatever the file holds.
void ClassifyCommandLine(const std::string& arg) {
  if (arg.empty()) return;
  const std::string lower = Lower(arg);
  if (EndsWith(lower, ".dat") || EndsWith(lower, ".datx")) {
    CmdLineKind = kCmdLineData;
    CmdLineDataFile = arg;
    StartedWithDataFile = true;
  } else if (EndsWith(lower, ".zym")) {
    CmdLineKind = kCmdLineTemplate;
    CmdLineTemplate = arg;
    // Keeps everything up to the last "/", and nothing for a bare file name. A leading "//" marks
    // a network path and survives the collapsing below: "//srv//t/a.zym" gives "//srv/t/", while
    // "/x//t/a.zym" gives "/x/t/".
    std::string dir = arg.substr(0, arg.find_last_of('/') == std::string::npos ? 0 : arg.find_last_of('/') + 1);
    // Doubled separators collapse into one.
    for (std::size_t at; (at = dir.find("//", dir.size() > 1 && dir[0] == '/' && dir[1] == '/' ? 2 : 0)) !=
                         std::string::npos;)
      dir.erase(at, 1);
    CmdLineTemplateDir = dir;
  } else if (EndsWith(lower, ".dmc") || EndsWith(lower, ".dmw")) {
    CmdLineKind = kCmdLineMeters;
    CmdLineLayout = arg;
  } else if (IsRecordingFile(arg)) {
    // The desktop knows a recording by its leading bytes, whatever its name.
    CmdLineKind = kCmdLineData;
    CmdLineDataFile = arg;
    StartedWithDataFile = true;
  } else {
    ShowMessageBox(SystemRuleLangStr().Message[0], NotAZymFileText(arg), MessageIcon::Warning);
  }
}

// ---- Server folders ----

std::string WithTrailingSlash(std::string path) {
  // An empty path becomes "/", the root folder, so callers for whom empty means "none" must test
  // for that first.
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}

bool IsRemoteFolder(const std::string& path) {
  if (path.rfind("//", 0) == 0) return true;
  struct statfs fs{};
  // A folder that cannot be queried, for example a missing one, counts as local.
  if (::statfs(path.c_str(), &fs) != 0) return false;
  switch (static_cast<unsigned long>(fs.f_type)) {
    case NFS_SUPER_MAGIC:
    case SMB_SUPER_MAGIC:
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x65735546UL:  // FUSE
    case 0x6B414653UL:  // AFS
    case CODA_SUPER_MAGIC:
    case 0x564C:        // NCP
      return true;
  }
  return false;
}

std::optional<bool> ServiceRunning() {
  // The user's own gatherd, else the system service of the group.
  using Probe = platform::NamedMutex::Probe;
  const Probe own = platform::NamedMutex::IsHeld(kGatherdMutexName);
  if (own == Probe::Held) return true;
  const Probe service = platform::NamedMutex::IsHeldIn(platform::ServiceDir(), kGatherdMutexName);
  if (service == Probe::Held) return true;
  // A free mutex of the user's own is enough for "not running", even when the service's folder
  // could not be probed. Only an own probe that is neither held nor free leaves the answer open.
  if (own == Probe::Free) return false;
  return std::nullopt;
}

std::string InstalledServiceFolder() { return ShippedDir.empty() ? std::string() : std::string(kServiceFolder); }

// The data folder is settled in three steps, each overriding the one before: the service's or
// program folder, then "w:", then "Selected". The menu entries are collected separately, so the
// chosen folder need not be among them.
ServerPathChoice ChooseServerPaths(const std::string& programDir,
                                   const std::function<std::optional<bool>()>& serviceRunning,
                                   const std::string& serviceFolder) {
  ServerPathChoice out;
  const std::string home = WithTrailingSlash(programDir);
  const std::string wFolder = StoredFolder("w:\\");
  out.paths.push_back(home);
  // The service's configuration is where its group reads it: a member needs
  // no file of its own to find the service.
  std::string service;
  if (!serviceFolder.empty() && IsFolder(serviceFolder)) {
    // Both rights are needed: reading lists the folder, and execute permission lets the user reach
    // the files in it.
    if (::access(serviceFolder.c_str(), R_OK | X_OK) == 0)
      service = WithTrailingSlash(serviceFolder);
    else
      out.unreadableService = serviceFolder;
  }
  if (!service.empty() && service != home) out.paths.push_back(service);
  if (!wFolder.empty()) out.paths.push_back(WithTrailingSlash(wFolder));
  const std::optional<PrivateProfile> ini = ReadProfile(platform::FindFileNoCase(programDir, kServerIniName));
  if (ini) {
    for (int k = 1; k <= 200; ++k) {
      const std::optional<std::string> v = ini->Find("Path", std::to_string(k));
      // A gap ends the list, whereas an absent drive below is only passed over. With key 2 empty,
      // key 3 is not read; with key 2 on an absent drive, key 3 is still listed.
      if (!v || v->empty()) break;
      const std::string mapped = StoredFolder(*v);
      if (mapped.empty()) continue;  // a drive that is not there
      const std::string entry = WithTrailingSlash(mapped);
      // Compared after the separator is added, so "/srv/a" and "/srv/a/" make one entry.
      if (std::find(out.paths.begin(), out.paths.end(), entry) == out.paths.end()) out.paths.push_back(entry);
    }
  }
  out.dataDir = service.empty() ? home : service;
  if (!IsRemoteFolder(programDir) && !wFolder.empty() && IsFolder(wFolder)) {
    const std::optional<bool> running = serviceRunning ? serviceRunning() : std::nullopt;
    // An unknown state keeps the folder chosen so far; only a definite "not running" switches to
    // "w:".
    if (running && !*running) out.dataDir = WithTrailingSlash(wFolder);
  }
  if (ini) {
    const std::optional<std::string> selected = ini->Find("Path", "Selected");
    if (selected && !Trim(*selected).empty()) {
      const std::string mapped = StoredFolder(Trim(*selected));
      // A selection on an absent drive is ignored, and the earlier choice stands.
      if (!mapped.empty()) out.dataDir = WithTrailingSlash(mapped);
    }
  }
  // A "Selected" folder that is not listed is still used as dataDir, but checked stays -1 and no
  // entry is marked.
  for (std::size_t i = 0; i < out.paths.size(); ++i)
    if (out.paths[i] == out.dataDir) {
      out.checked = static_cast<int>(i);
      break;
    }
  return out;
}

bool StoreSelectedServer(const std::string& programDir, const std::string& serverDataDir) {
  const std::string path = platform::FindFileNoCase(programDir, kServerIniName);
  // The list is not created here: without an existing file nothing is stored and false is
  // returned.
  if (!IsFile(path)) return false;
  return WriteProfileString(path, "Path", "Selected", serverDataDir);
}

// ---- Start settings ----

void ApplyStartSettings(bool read, int panel2Width, uint16_t systemLangId, bool languageIniExists) {
  if (read) {
    if (StatGridHeight > 600) StatGridHeight = 600;
    // Clamped as int and then narrowed; 80 to 800 fits the 16-bit field.
    SignalTreeWidth = static_cast<int16_t>(std::clamp<int>(SignalTreeWidth, 80, 800));
  } else {
    StatGridHeight = 135;
    // The upper bound is the largest int16_t; a width of 40000 would otherwise turn negative in
    // the cast.
    SignalTreeWidth = static_cast<int16_t>(std::clamp(panel2Width, 0, 32767));
  }
  LangIndex = StartLanguage(read, SavedLanguage, languageIniExists, systemLangId);
}

// ---- Template menus ----

std::vector<int> MenuFileAdd(int menu, const std::string& folder, const std::string& ext) {
  std::vector<int> added;
  if (Trim(folder).empty()) return added;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return added;
  const std::string upperExt = Upper(ext);
  std::vector<std::string> names;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    // Joined without adding a separator: "/t" and "a.zym" would give "/ta.zym", so the folder must
    // end in "/".
    const std::string full = folder + name;
    if (!IsFile(full)) continue;  // directories and anything that is no file
    if (!EndsWith(Upper(name), upperExt)) continue;
    names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());  // a stable order across file systems
  for (const std::string& name : names) {
    const std::string full = folder + name;
    // The menu number is not compared, so a file already listed in one menu is not added to
    // another.
    if (std::any_of(TemplateItems.begin(), TemplateItems.end(), [&](const TemplateItem& t) { return t.path == full; }))
      continue;
    TemplateItems.push_back(TemplateItem{full, menu, false});
    // The index stays valid as a tag only while entries are appended; removing or reordering items
    // would shift the tags already handed out.
    added.push_back(static_cast<int>(TemplateItems.size()) - 1);
  }
  return added;
}

std::vector<int> MenuFileScan(int menu, const std::string& folder, const std::string& caller, const std::string& ext) {
  (void)caller;
  std::vector<int> added;
  // Stays empty when there is no program folder, so that MenuFileAdd skips it; adding the
  // separator would make it scan "/". The drives below are guarded the same way.
  const std::string programFolder = ProgramDir.empty() ? std::string() : WithTrailingSlash(ProgramDir);
  const std::string c = StoredFolder("c:\\"), d = StoredFolder("d:\\");
  // The order matters: a folder that occurs twice adds its files at the first pass and nothing at
  // the second.
  for (const std::string& f : {folder, programFolder, CmdLineTemplateDir, c.empty() ? c : WithTrailingSlash(c),
                               d.empty() ? d : WithTrailingSlash(d)}) {
    const std::vector<int> more = MenuFileAdd(menu, f, ext);
    added.insert(added.end(), more.begin(), more.end());
  }
  return added;
}

std::string GetOneFile(const std::string& folder, const std::string& ext) {
  if (Trim(folder).empty()) return {};
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return {};
  const std::string upperExt = Upper(ext);
  std::string found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !IsFile(folder + name)) continue;
    if (EndsWith(Upper(name), upperExt)) {
      // Stops at the first match in directory order, which is not sorted, so with several matching
      // files the file system decides which one is returned.
      found = folder + name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

void CheckTemplateItemsByPath(const std::string& path) {
  const std::string upper = Upper(path);
  // Assigns every item, so a path that matches nothing clears all the marks.
  for (TemplateItem& t : TemplateItems) t.checked = Upper(t.path) == upper;
}

void CheckTemplateItemByTag(int tag) {
  // A tag outside the list, such as -1, leaves every item unchecked.
  for (std::size_t i = 0; i < TemplateItems.size(); ++i) TemplateItems[i].checked = static_cast<int>(i) == tag;
}

void CheckTemplateItemsByName(const std::string& name) {
  const std::string upper = Upper(name);
  for (TemplateItem& t : TemplateItems) {
    const auto slash = t.path.find_last_of('/');
    const std::string file = slash == std::string::npos ? t.path : t.path.substr(slash + 1);
    // Only ever sets a mark; files of the same name in different folders are all checked.
    if (Upper(file) == upper) t.checked = true;
  }
}

// ---- Template switch ----

double FitTimeBase(double dataStart, double dataEnd, int plotWidth, double timeBase) {
  if (dataEnd > dataStart && plotWidth > 0) {
    // The times are in days, so the factor gives milliseconds per pixel. A span of 0.01 day over
    // 800 pixels gives 864000 / 800 = 1080: a time base of 2000 drops to 1080, one of 500 stays.
    const double fit = (dataEnd - dataStart) * 86400000.0 / plotWidth;
    if (fit < timeBase) timeBase = fit;
  }
  return timeBase < 0.1 ? 0.1 : timeBase;
}

// ---- Closing ----

bool WaitWhileBusy(const std::function<bool()>& busy, int maxMs) {
  // busy() is asked at least once, even with maxMs 0. Only the sleeps are counted, not the time
  // spent in busy(), and they are whole 10-ms steps: maxMs 25 allows three of them.
  for (int waited = 0; busy(); waited += 10) {
    if (waited >= maxMs) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

std::string LoadedCaption(const std::string& prefix, const std::string& programName, double firstStart) {
  // Days since 1899-12-30 to a civil date.
  long days = static_cast<long>(std::floor(firstStart)) - 25569;  // days since 1970-01-01
  // Moves day 0 to 0000-03-01. With years starting in March the leap day comes last, and the month
  // formula below needs no leap-year case.
  days += 719468;
  // Eras are 400-year blocks of 146097 days. The adjustment rounds negative days down, which keeps
  // doe within 0 to 146096.
  const long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  long y = static_cast<long>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before. For firstStart 45292.5, days is
  // 739191, era 5, doe 8706, yoe 23 and doy 306, so month 1, day 1 of 2023 becomes "[2024-01-01]".
  if (m <= 2) ++y;
  char date[64];
  std::snprintf(date, sizeof date, "[%04ld-%02u-%02u]", y, m, d);
  return prefix + programName + date;
}

}  // namespace zym
