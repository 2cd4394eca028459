/*
 * Turns command texts, key names, box texts and folder contents into small values, keeping no
 * state between calls. Most functions work on text alone; the plug-in list and the job functions
 * also touch the file system, and a folder or file they cannot open gives an empty result. A job
 * passes through four steps: FindJobFile picks a path, TakeJobFile checks it again while reading
 * and deleting it, JobEntries splits the text, and PlanSnapshotJob pairs the entries with
 * templates. Names compared without regard to letter case go through the helpers at the top.
 */
#include "client/shell/command_interfaces.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "common/convert.h"

namespace zym {

namespace {

std::string Upper(std::string_view text) {
  std::string out(text);
  // The cast matters: toupper is undefined for a negative char, which a byte above 0x7F is where
  // char is signed.
  for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return out;
}

std::string Lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return a.size() == b.size() && Upper(a) == Upper(b); }

bool EndsWithNoCase(std::string_view text, std::string_view end) {
  return text.size() >= end.size() && EqualNoCase(text.substr(text.size() - end.size()), end);
}

// The search resumes where the cut was made, so adjacent occurrences go too. `what` must not be
// empty: it would match at the same place forever.
std::string RemoveAll(std::string text, std::string_view what) {
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at)) text.erase(at, what.size());
  return text;
}

// A regular file of this user (not a link) within the job size limit.
bool IsOwnJobFile(const struct stat& st) {
  return S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size >= 0 &&
         static_cast<std::size_t>(st.st_size) <= kMaxJobFileSize;
}

}  // namespace

// ---- Copy-data commands ----

CopyDataCommand ParseCopyDataCommand(std::string_view text) {
  // Cut before the fields are split, so bytes behind the terminator never reach the argument;
  // without a zero byte, find gives npos and the whole text stays.
  text = text.substr(0, text.find('\0'));
  CopyDataCommand out;
  out.command = StrToIntSafe(GetField(text, 1, ","));
  out.argument = GetField(text, 2, ",");
  return out;
}

// ---- Plug-ins ----

bool IsPluginName(std::string_view fileName, std::string_view extension) {
  // The length test keeps shorter names from being compared; "plugA.EXE" passes for the extension
  // ".exe".
  return fileName.size() >= 4 && Upper(fileName.substr(0, 4)) == "PLUG" && EndsWithNoCase(fileName, extension);
}

// Letter case counts here, unlike in IsPluginName: "plugA.exe" becomes "plugA", while "PLUGB.EXE"
// keeps its ending.
std::string PluginCaption(std::string_view fileName) { return RemoveAll(std::string(fileName), ".exe"); }

std::vector<PluginEntry> ListPlugins(const std::string& folder, std::string_view extension) {
  std::vector<PluginEntry> out;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return out;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (name == "." || name == ".." || !IsPluginName(name, extension)) continue;
    struct stat st {};
    // stat follows links, so a link to a file is listed, while a dangling link or a folder is
    // passed over. The path is plain concatenation, which is why the folder must bring its own
    // "/".
    if (::stat((folder + name).c_str(), &st) != 0 || S_ISDIR(st.st_mode)) continue;
    out.push_back(PluginEntry{PluginCaption(name), folder + name});
  }
  ::closedir(dir);
  return out;
}

// ---- Watchdog ----

BoxVerdict ClassifyBoxText(std::string_view title, std::string_view programName, std::string_view childText) {
  // An empty program name is refused first, as it would otherwise match every untitled window.
  if (programName.empty() || !EqualNoCase(title, programName)) return BoxVerdict::Leave;
  const std::string text = Lower(childText);
  // The addresses and module name vary between boxes, so only the fixed fragments are looked for,
  // and all three must be present. They are spelled in lower case because the text was lowered.
  if (text.find("access violation at address") != std::string::npos && text.find("in module") != std::string::npos &&
      text.find("of address") != std::string::npos)
    return BoxVerdict::MemoryError;
  if (text.find("invalid pointer operation.") != std::string::npos) return BoxVerdict::InvalidPointer;
  return BoxVerdict::Leave;
}

// Flags true, false, true, false give "memory
// error!OnLineStatus=1,x1x2Show=0,dynamicStatEnable=1,dynamicStatGridRefreshEnable=0."
std::string MemoryErrorLogText(bool monitoring, bool cursorsShown, bool dynamicStat, bool dynamicGridRefresh) {
  auto bit = [](bool on) { return on ? "1" : "0"; };
  return std::string("memory error!") + "OnLineStatus=" + bit(monitoring) + "," + "x1x2Show=" + bit(cursorsShown) +
         "," + "dynamicStatEnable=" + bit(dynamicStat) + "," + "dynamicStatGridRefreshEnable=" +
         bit(dynamicGridRefresh) + ".";
}

// ---- Key sender ----

SpecialKey SpecialKeyOf(std::string_view name) {
  const std::string n = Upper(name);
  if (n == "FK_SHIFT") return SpecialKey::Shift;
  if (n == "FK_CTRL") return SpecialKey::Ctrl;
  if (n == "FK_ALT") return SpecialKey::Alt;
  if (n == "FK_CAPSLOCK") return SpecialKey::CapsLock;
  if (n == "FK_IME") return SpecialKey::Ime;
  if (n == "FK_CLEARTEXT") return SpecialKey::ClearText;
  // The names of NamedVirtualKey's table end here as None; no name is in both functions.
  return SpecialKey::None;
}

std::optional<int> NamedVirtualKey(std::string_view name) {
  struct Named {
    const char* name;
    int vk;
  };
  static constexpr Named kNames[] = {
      {"FK_BACKSPACE", 8}, {"FK_BKSP", 8},    {"FK_BS", 8},      {"FK_BREAK", 3},       {"FK_CLEAR", 12},
      {"FK_DEL", 46},      {"FK_DELETE", 46}, {"FK_DOWN", 40},   {"FK_END", 35},        {"FK_ENTER", 13},
      {"FK_ESC", 27},      {"FK_ESCAPE", 27}, {"FK_TAB", 9},     {"FK_UP", 38},         {"FK_RIGHT", 39},
      {"FK_HELP", 47},     {"FK_HOME", 36},   {"FK_INS", 45},    {"FK_LEFT", 37},       {"FK_NUMLOCK", 144},
      {"FK_PGDN", 34},     {"FK_PGUP", 33},   {"FK_PRTSC", 42},  {"FK_SCROLLLOCK", 145},
  };
  const std::string n = Upper(name);
  for (const Named& k : kNames)
    if (n == k.name) return k.vk;
  // FK_F1 .. FK_F16: 112 .. 127.
  if (n.size() >= 5 && n.size() <= 6 && n.compare(0, 4, "FK_F") == 0) {
    int number = 0;
    for (std::size_t i = 4; i < n.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(n[i]))) return std::nullopt;
      number = number * 10 + (n[i] - '0');
    }
    // "FK_F5" gives 111 + 5 = 116. The first digit may not be 0, so "FK_F05" is no key, and
    // neither is "FK_F17".
    if (n[4] != '0' && number >= 1 && number <= 16) return 111 + number;
  }
  return std::nullopt;
}

// 33 to 40 also takes in End, Home and the four arrows, between Page Up and Page Down and Insert
// (45).
bool IsExtendedKey(int virtualKey) { return (virtualKey >= 33 && virtualKey <= 40) || virtualKey == 45 || virtualKey == 46; }

std::optional<TypedKey> UsLayoutKey(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Both cases of a letter share the capital's code: 'a' gives 65 without Shift, 'A' gives 65 with
  // it.
  if (u >= 'a' && u <= 'z') return TypedKey{u - 'a' + 'A', false};
  if (u >= 'A' && u <= 'Z') return TypedKey{u, true};
  if (u >= '0' && u <= '9') return TypedKey{u, false};
  switch (c) {
    case ' ': return TypedKey{32, false};
    case '\r': return TypedKey{13, false};
    case '\t': return TypedKey{9, false};
    case '\b': return TypedKey{8, false};
    case 0x1B: return TypedKey{27, false};
    default: break;
  }
  // The punctuation keys of the US layout, unshifted and shifted.
  static constexpr std::array<std::pair<int, std::pair<char, char>>, 11> kOem = {{
      {186, {';', ':'}}, {187, {'=', '+'}}, {188, {',', '<'}},  {189, {'-', '_'}},
      {190, {'.', '>'}}, {191, {'/', '?'}}, {192, {'`', '~'}},  {219, {'[', '{'}},
      {220, {'\\', '|'}}, {221, {']', '}'}}, {222, {'\'', '"'}},
  }};
  for (const auto& [vk, chars] : kOem) {
    if (c == chars.first) return TypedKey{vk, false};
    if (c == chars.second) return TypedKey{vk, true};
  }
  static constexpr char kShiftedDigits[] = ")!@#$%^&*(";
  // The position in the string is the digit: '@' stands at 2 and gives '2' (50) with Shift. strchr
  // also finds the terminating zero, so a zero character is excluded explicitly.
  if (const char* at = std::strchr(kShiftedDigits, c); at && c != '\0') return TypedKey{'0' + static_cast<int>(at - kShiftedDigits), true};
  return std::nullopt;
}

// ---- Snapshot jobs ----

std::optional<std::string> FindJobFile(const std::string& folder) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> found;
  while (const dirent* e = ::readdir(dir)) {
    const std::string name = e->d_name;
    if (!EndsWithNoCase(name, kJobExtension)) continue;
    struct stat st {};
    const std::string path = folder + name;
    // lstat looks at the link itself, so a link fails the regular-file test. The result is only a
    // choice of candidate; the file may change before TakeJobFile opens it and checks again.
    if (::lstat(path.c_str(), &st) != 0 || !IsOwnJobFile(st)) continue;
    found = path;
    break;
  }
  ::closedir(dir);
  return found;
}

// O_NONBLOCK keeps the open from waiting on a pipe put under this name; the check on the
// descriptor then turns it away undeleted.
std::optional<std::string> TakeJobFile(const std::string& path) {
  // Opened without following a link and checked on the open file, so what is
  // read is what was checked.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !IsOwnJobFile(st)) {
    ::close(fd);
    return std::nullopt;
  }
  std::string text;
  // One byte more than the limit, so a file that grew after the check shows itself by filling it.
  text.resize(kMaxJobFileSize + 1);
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    // A read interrupted by a signal is repeated, not taken for the end of the file.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  // The job is consumed before any of its pictures is made: a failing job
  // is never retried.
  ::unlink(path.c_str());
  if (got > kMaxJobFileSize) return std::nullopt;  // grew past the limit while checked
  text.resize(got);
  return text;
}

std::vector<std::string> JobEntries(std::string_view text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested after the "\r" of a line end is gone, so only one inside the line counts. A tab also
    // drops the line; bytes from 0x80 up pass, which keeps UTF-8 names.
    const bool control = std::any_of(line.begin(), line.end(), [](char c) {
      const auto u = static_cast<unsigned char>(c);
      return u < 0x20 || u == 0x7F;
    });
    if (!line.empty() && !control) out.emplace_back(line);
    // At the last line this goes past the size and ends the loop. A text ending in a newline
    // yields one more empty line, which is skipped.
    start = end + 1;
  }
  return out;
}

std::string TemplatePictureName(std::string_view templatePath) {
  const auto slash = templatePath.find_last_of('/');
  return RemoveAll(std::string(slash == std::string_view::npos ? templatePath : templatePath.substr(slash + 1)), ".zym");
}

std::vector<SnapshotStep> PlanSnapshotJob(const std::vector<std::string>& entries,
                                          const std::vector<std::string>& timeTemplates,
                                          const std::vector<std::string>& lenTemplates) {
  // For the entry "/d/run" and the template "/t/Day.zym", the first pass pairs "/d/run.dat" with
  // the picture "/d/run.Day.jpg", the second "/d/run.Len.dat" with "/d/run.Len.Day.jpg".
  std::vector<SnapshotStep> out;
  auto plan = [&](const std::string& dataSuffix, const std::string& pictureInfix,
                  const std::vector<std::string>& templates, bool len) {
    for (const std::string& entry : entries) {
      const std::string data = entry + dataSuffix;
      std::error_code ec;
      // With the error code, a path that cannot be examined counts as missing instead of throwing
      // and losing the other entries' steps.
      if (!std::filesystem::is_regular_file(data, ec)) continue;
      for (const std::string& t : templates)
        out.push_back(SnapshotStep{data, t, entry + pictureInfix + TemplatePictureName(t) + ".jpg", len});
    }
  };
  plan(".dat", ".", timeTemplates, false);
  plan(".Len.dat", ".Len.", lenTemplates, true);
  return out;
}

}  // namespace zym
