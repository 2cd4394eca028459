/*
 * Keeps the client's settings in globals and moves them to and from an ini file in the program
 * folder. VisitSettings is the single list of keys: ReadClientIni walks it with a Reader that
 * fills the globals, WriteClientIni with a Writer that stores them, so both directions agree on
 * names and order. Bad or absent values turn into defaults instead of errors. The bar graph switch
 * and the language live outside and pass through an Outside, with WorkspaceMutex held just while
 * BarGraphOn is copied.
 */
#include "client/config/client_settings.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/client/private_profile.h"
#include "common/client/profile_writer.h"
#include "common/log.h"
#include "common/program.h"
#include "platform/paths.h"

namespace zym {

// The values from here on hold until the ini file is read, and they can differ from the defaults
// for an absent key: StatGridHeight starts at 0, while VisitSettings gives it 230.
int16_t SignalTreeWidth = 0;
int16_t StatGridHeight = 0;
// Entry 0 has no key in the file; VisitSettings walks entries 1 to 30.
std::array<int16_t, 31> StatColWidths = kDefaultStatColWidths;
std::atomic<bool> RefreshWhenPausing{true};
bool VarWidthFixed = false;
double YAutoScaleTime = 600000.0;
uint8_t TreeFontSize = 8;
uint8_t FontCharset = 1;
std::string DirDat;
std::string DirDatSearch;
std::string DirZym;
std::string DirDmc;
std::string DirSignalTree;
std::string DirDatExport;
std::string DirReport;
std::string ArchiveRoot;
int32_t CrownBarLeft = 0, CrownBarTop = 0;
int32_t FlatnessBarLeft = 0, FlatnessBarTop = 0;
int32_t SpcLeft = 0, SpcTop = 0;
int16_t LoadThreads = 0;
float StartPercent = 0;
float EndPercent = 100;
int32_t MainWindowLeft = 0, MainWindowTop = 0, MainWindowRight = 0, MainWindowBottom = 0;
bool MainWindowMaximized = false;

namespace {

// The two settings that live elsewhere, copied in and out around the file
// work so that no lock is held during I/O.
struct Outside {
  int32_t barGraphOn = 0;  // 0 or -1 in memory, 0 or 1 in the file
  // Used for writing. On reading, the language goes to Reader::savedLanguage and this field keeps
  // its 0.
  int16_t langIndex = 0;
};

// Walks the keys in the file's order. The visitor gets section, key, the
// global and its default.
template <class V>
void VisitSettings(V& v, Outside& o) {
  // A new setting takes one line in this list to be both read and written, besides its global and
  // its line in ResetClientSettings. Renaming a key makes the value saved under the old name
  // unread, and the default applies.
  v.Int(std::string_view("SignalTree"), "Width", SignalTreeWidth, kDefaultSignalTreeWidth);
  // The default is spelled with its type because Int deduces T from the global and the default
  // together; a plain 230 is an int and would not compile here.
  v.Int("Stat", "GridHeight", StatGridHeight, int16_t{230});
  for (int i = 1; i <= 30; ++i) {
    v.Int("Stat", "GridColWidth" + std::to_string(i), StatColWidths[i], kDefaultStatColWidths[i]);
  }
  v.Flag("OnlineDataRefresh", "Pausing", RefreshWhenPausing, true);
  v.Indicator("Indicator", "Indicator", o.barGraphOn);
  v.Flag("VarWidthFixed", "VarWidthFixed", VarWidthFixed, false);
  v.Float("YAutoScale", "Time", YAutoScaleTime, 600000.0);
  v.Int("TreeView", "fontSize", TreeFontSize, uint8_t{8});
  v.Int("System", "Charset", FontCharset, uint8_t{1});
  v.Folder("DefaultDir", "dat", DirDat);
  v.Folder("DefaultDir", "datSearch", DirDatSearch);
  v.Folder("DefaultDir", "zym", DirZym);
  v.Folder("DefaultDir", "dmc", DirDmc);
  v.Folder("DefaultDir", "SignalTree", DirSignalTree);
  v.Folder("DefaultDir", "datExport", DirDatExport);
  v.Folder("DefaultDir", "report", DirReport);
  v.Int("Crown", "Left", CrownBarLeft, int32_t{600});
  v.Int("Crown", "Top", CrownBarTop, int32_t{50});
  v.Int("Flatness", "Left", FlatnessBarLeft, int32_t{50});
  v.Int("Flatness", "Top", FlatnessBarTop, int32_t{600});
  v.Int("SPC", "Left", SpcLeft, int32_t{300});
  v.Int("SPC", "Top", SpcTop, int32_t{300});
  v.Float("System", "StartPercent", StartPercent, 0.0f);
  v.Float("System", "EndPercent", EndPercent, 100.0f);
  v.Text("Search", "ArchiveRoot", ArchiveRoot);
  v.Int("MainWindow", "Left", MainWindowLeft, int32_t{0});
  v.Int("MainWindow", "Top", MainWindowTop, int32_t{0});
  v.Int("MainWindow", "Right", MainWindowRight, int32_t{0});
  v.Int("MainWindow", "Bottom", MainWindowBottom, int32_t{0});
  v.Flag("MainWindow", "Maximized", MainWindowMaximized, false);
  v.Int("System", "LoadThreads", LoadThreads, int16_t{0});
  v.Language("System", "Currentlang", o.langIndex);
}

// A whole decimal integer (optional sign) that fits T; nothing else.
template <class T>
std::optional<T> ParseInt(std::string_view s) {
  // from_chars accepts a minus but no plus, so one plus is dropped by hand. The next test turns
  // away "++5" and a lone "+".
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  long long v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, 10);
  // Stopping before the end counts as failure, so "12px" gives nothing rather than 12.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  // Checked on the wide value before the cast: 300 for a uint8_t is refused instead of wrapping to
  // 44.
  if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return std::nullopt;
  return static_cast<T>(v);
}

// A whole finite number with a point as its decimal separator, whatever the
// locale, that fits T.
template <class T>
std::optional<T> ParseFloat(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty() || s.front() == '+') return std::nullopt;
  double v = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // from_chars also reads "inf" and "nan", which are no use as settings. An exponent is accepted:
  // "1e3" gives 1000.
  if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v)) return std::nullopt;
  // For a float this refuses values such as 1e39 before the cast, which is undefined for a value
  // out of range.
  if (std::fabs(v) > static_cast<double>(std::numeric_limits<T>::max())) return std::nullopt;
  return static_cast<T>(v);
}

// Plain decimal notation, never an exponent (600000 rather than 6e+05): the
// shortest such text that reads back as the same value, with a point.
template <class T>
std::string FormatFloat(T v) {
  // Room for any finite double in fixed notation: the largest has 309 digits before the point, the
  // smallest need about 324 after it.
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  if (r.ec != std::errc()) return "0";
  return std::string(buf, r.ptr);
}

// The visitor that loads. It holds a reference to the profile, so the profile must outlive it;
// ReadSettings keeps the Reader local for that reason.
struct Reader {
  const PrivateProfile& ini;
  std::string folderDefault;
  std::optional<int> savedLanguage;

  std::optional<std::string> Get(std::string_view section, std::string_view key) const {
    return ini.Find(section, key);
  }
  template <class T>
  void Int(std::string_view section, std::string_view key, T& out, T def) {
    const auto s = Get(section, key);
    const auto v = s ? ParseInt<T>(*s) : std::nullopt;
    // An absent key and an unusable value end alike: a GridHeight of "abc" gives 230, a fontSize
    // of 300 gives 8.
    out = v ? *v : def;
  }
  bool ReadFlag(std::string_view section, std::string_view key, bool def) const {
    const auto s = Get(section, key);
    const auto v = s ? ParseInt<int32_t>(*s) : std::nullopt;
    // Any nonzero integer counts as on, so "2" and "-1" do too. A word such as "true" is no number
    // and takes the default.
    return v ? *v != 0 : def;
  }
  void Flag(std::string_view section, std::string_view key, bool& out, bool def) {
    out = ReadFlag(section, key, def);
  }
  void Flag(std::string_view section, std::string_view key, std::atomic<bool>& out, bool def) {
    out.store(ReadFlag(section, key, def));
  }
  void Indicator(std::string_view section, std::string_view key, int32_t& out) {
    // Turns the file's 1 into the -1 that BarGraphOn uses in memory; Writer::Indicator turns any
    // nonzero value back into 1.
    out = ReadFlag(section, key, false) ? -1 : 0;
  }
  template <class T>
  void Float(std::string_view section, std::string_view key, T& out, T def) {
    const auto s = Get(section, key);
    const auto v = s ? ParseFloat<T>(*s) : std::nullopt;
    out = v ? *v : def;
  }
  void Folder(std::string_view section, std::string_view key, std::string& out) {
    // An empty folder is no folder: the dialogs would start nowhere.
    const auto s = Get(section, key);
    out = s && !s->empty() ? *s : folderDefault;
  }
  void Text(std::string_view section, std::string_view key, std::string& out) {
    const auto s = Get(section, key);
    // Unlike Folder, an absent key gives an empty text and an empty value is kept.
    out = s ? *s : std::string();
  }
  // The int16_t is left alone. Without a usable number savedLanguage stays empty, which tells
  // "nothing saved" apart from a saved 0.
  void Language(std::string_view section, std::string_view key, int16_t&) {
    const auto s = Get(section, key);
    const auto v = s ? ParseInt<int16_t>(*s) : std::nullopt;
    if (v) savedLanguage = *v;
  }
};

// The visitor that stores. It takes the same arguments as Reader but ignores the defaults, so a
// setting is written even when it equals its default.
struct Writer {
  ProfileWriter& ini;
  bool ok = true;

  void Put(std::string_view section, std::string_view key, const std::string& value) {
    // Set stands first so that it still runs after an earlier failure; ok then remembers whether
    // one of the calls failed.
    ok = ini.Set(section, key, value) && ok;
  }
  template <class T>
  void Int(std::string_view section, std::string_view key, T& v, T) {
    Put(section, key, std::to_string(static_cast<long long>(v)));
  }
  void Flag(std::string_view section, std::string_view key, bool& v, bool) { Put(section, key, v ? "1" : "0"); }
  void Flag(std::string_view section, std::string_view key, std::atomic<bool>& v, bool) {
    Put(section, key, v.load() ? "1" : "0");
  }
  void Indicator(std::string_view section, std::string_view key, int32_t& v) {
    Put(section, key, v != 0 ? "1" : "0");
  }
  template <class T>
  void Float(std::string_view section, std::string_view key, T& v, T) {
    Put(section, key, FormatFloat(v));
  }
  // An empty folder is written as it is; Reader::Folder turns it into the program folder at the
  // next read.
  void Folder(std::string_view section, std::string_view key, std::string& v) { Put(section, key, v); }
  void Text(std::string_view section, std::string_view key, std::string& v) { Put(section, key, v); }
  void Language(std::string_view section, std::string_view key, int16_t& v) {
    Put(section, key, std::to_string(v));
  }
};

// The size test keeps a lone "/" from becoming empty: "/data//" gives "/data", and "/" stays.
std::string WithoutTrailingSeparator(std::string dir) {
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir;
}

}  // namespace

// Goes back to the starting values of the globals above, not to the defaults in VisitSettings, so
// a changed initialiser has to be changed here too. BarGraphOn, LangIndex, SavedLanguage and
// ClientSettingsFound are not touched.
void ResetClientSettings() {
  SignalTreeWidth = 0;
  StatGridHeight = 0;
  StatColWidths = kDefaultStatColWidths;
  RefreshWhenPausing = true;
  VarWidthFixed = false;
  YAutoScaleTime = 600000.0;
  TreeFontSize = 8;
  FontCharset = 1;
  DirDat.clear();
  DirDatSearch.clear();
  DirZym.clear();
  DirDmc.clear();
  DirSignalTree.clear();
  DirDatExport.clear();
  DirReport.clear();
  ArchiveRoot.clear();
  CrownBarLeft = CrownBarTop = 0;
  FlatnessBarLeft = FlatnessBarTop = 0;
  SpcLeft = SpcTop = 0;
  StartPercent = 0;
  EndPercent = 100;
  MainWindowLeft = MainWindowTop = MainWindowRight = MainWindowBottom = 0;
  MainWindowMaximized = false;
  LoadThreads = 0;
}

std::string ClientIniPath() { return platform::FindFileNoCase(ProgramDir, kClientIniName); }

namespace {
// Every key from `ini` into its global; a key it lacks takes its default.
void ReadSettings(const PrivateProfile& ini) {
  // The program folder without its trailing separator stands in for every folder key that is
  // absent or empty.
  Reader reader{ini, WithoutTrailingSeparator(ProgramDir), std::nullopt};
  Outside outside;
  VisitSettings(reader, outside);
  {
    MutexLock lock(WorkspaceMutex);
    BarGraphOn = outside.barGraphOn;
  }
  // Assigned even when empty, so a language from an earlier read does not linger.
  SavedLanguage = reader.savedLanguage;
}
}  // namespace

bool ReadClientIni() {
  const std::string path = ClientIniPath();
  std::ifstream in(path, std::ios::binary);
  std::error_code ec;
  // On Linux a directory can be opened like a file and only fails when read, so without this test
  // it would pass for an empty settings file. The error_code form does not throw.
  if (!in || std::filesystem::is_directory(path, ec)) {
    // No file: every setting takes its default (the windows open at their
    // default places), and the caller learns that nothing was read.
    ReadSettings(PrivateProfile());
    ClientSettingsFound = false;
    SavedLanguage.reset();
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  // An empty file also arrives here: each setting takes its default, yet the file counts as found
  // and the result is true.
  ReadSettings(PrivateProfile(text.str()));
  ClientSettingsFound = true;
  return true;
}

bool WriteClientIni() {
  Outside outside;
  {
    MutexLock lock(WorkspaceMutex);
    outside.barGraphOn = BarGraphOn;
  }
  outside.langIndex = LangIndex;

  const std::string path = ClientIniPath();
  ProfileWriter ini;
  // A failed load returns before Save, so a file that could not be read is not written over.
  if (!ini.Load(path)) {
    WriteLog(true, "WriteClientIni", 1, "cannot read " + path + ": " + std::strerror(errno));
    return false;
  }
  Writer writer{ini};
  VisitSettings(writer, outside);
  // Save runs only when each Set succeeded; otherwise the file on disk keeps its old contents.
  if (!writer.ok || !ini.Save(path)) {
    WriteLog(true, "WriteClientIni", 1, "cannot write " + path + ": " + std::strerror(errno));
    return false;
  }
  return true;
}

}  // namespace zym
