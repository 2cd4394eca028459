#include "client/imports/import_course.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <mutex>

#include "client/config/load_configuration.h"
#include "client/config/signal_trees.h"
#include "client/config/tag_file.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_editing.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/draw_geometry.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/settings.h"
#include "common/view_changes.h"

namespace zym::import_course {

namespace {

// Hooks are installed once by the main window (or a test) before the
// commands run; the lock only keeps a late installation from tearing a call.
std::mutex g_hookMutex;
std::function<TDateTime()> g_clock;
QuestionService g_question;
std::function<void(bool)> g_realtimeCheck;
std::function<void()> g_timeBase;
std::function<void()> g_refresh;
ImportedFileOpener g_opener;

template <typename F>
F Hook(const F& f) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  return f;
}

TDateTime LocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  DateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
  TDateTime t = 0;
  TryEncodeDateTime(p, t);
  return t;
}

// The first three digits of a decimal fraction, padded on the right.
int FractionMs(std::string_view field) {
  int ms = 0, digits = 0;
  for (char c : field) {
    if (c < '0' || c > '9' || digits == 3) break;
    ms = ms * 10 + (c - '0');
    ++digits;
  }
  if (digits == 0) return 0;
  for (; digits < 3; ++digits) ms *= 10;
  return ms;
}

}  // namespace

std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(start, end - start));
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

TDateTime DateTimeFromFileName(std::string_view text) {
  const bool hadSlash = text.find('/') != std::string_view::npos;
  std::string t(text);
  std::replace(t.begin(), t.end(), '/', '-');
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  t = Trim(t);
  for (char& c : t)
    if (c == ' ' || c == '.' || c == ':') c = '-';
  const std::string f1 = GetField(t, 1, "-");
  int year, month, day;
  if (hadSlash && f1.size() == 2) {
    year = StrToIntSafe(GetField(t, 3, "-"));
    month = StrToIntSafe(f1);
    day = StrToIntSafe(GetField(t, 2, "-"));
  } else {
    year = StrToIntSafe(f1);
    month = StrToIntSafe(GetField(t, 2, "-"));
    day = StrToIntSafe(GetField(t, 3, "-"));
  }
  if (static_cast<uint16_t>(year) < 100) year += 2000;
  DateTimeParts p{year, month, day, StrToIntSafe(GetField(t, 4, "-")),
                  StrToIntSafe(GetField(t, 5, "-")), StrToIntSafe(GetField(t, 6, "-")),
                  FractionMs(GetField(t, 7, "-"))};
  const bool pm = t.find("pm") != std::string::npos;
  const bool am = t.find("am") != std::string::npos;
  if (am && !pm && p.hour == 12) p.hour = 0;
  TDateTime out = 0;
  if (!TryEncodeDateTime(p, out)) return ImportNow();
  if (pm && p.hour < 12) out += 0.5;
  return out;
}

TDateTime ImportNow() {
  const auto clock = Hook(g_clock);
  return clock ? clock() : LocalNow();
}

void SetImportClock(std::function<TDateTime()> clock) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_clock = std::move(clock);
}

std::string LoadTextFile(const std::string& fileName, char fromA, char toA, char fromB, char toB,
                         uint64_t maxBytes) {
  std::string text;
  if (!ReadWholeFile(fileName, text, maxBytes) || text.size() < 2) return std::string();
  // The tag files' decoder takes the same road for this mark.
  if (static_cast<unsigned char>(text[0]) == 0xFF && static_cast<unsigned char>(text[1]) == 0xFE)
    text = DecodeTagText(text);
  if (fromA != 0 && toA != 0) std::replace(text.begin(), text.end(), fromA, toA);
  if (fromB != 0 && toB != 0) std::replace(text.begin(), text.end(), fromB, toB);
  return text;
}

bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  out.resize(done);  // a file that shrank meanwhile gives what it holds
  return true;
}

bool FileExists(const std::string& path) {
  struct stat st;
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string CutAnsi(std::string_view text, std::size_t maxBytes) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    const std::size_t len = (b >= 0x81 && b <= 0xFE && i + 1 < text.size()) ? 2 : 1;
    if (i + len > maxBytes) break;
    i += len;
  }
  return std::string(text.substr(0, i));
}

void ShowInfo(WindowHandle owner, const std::string& text) EXCLUDES(WorkspaceMutex) {
  std::string caption = SystemRuleLangStr().Message[0];
  if (caption.empty()) caption = "System information";
  ShowMessageBox(MessageBoxRequest{owner, caption, text, MessageIcon::Information});
}

void ShowInfoCurrentLanguage(WindowHandle owner, const std::string& text) EXCLUDES(WorkspaceMutex) {
  std::string caption = CurrentLangStr().Message[0];
  if (caption.empty()) caption = "System information";
  ShowMessageBox(MessageBoxRequest{owner, caption, text, MessageIcon::Information});
}

void ShowCannotCreate(WindowHandle owner, const std::string& name) {
  ShowInfo(owner, name + "\r\r" + SystemRuleLangStr().Message[1]);
}

void SetQuestionService(QuestionService service) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_question = std::move(service);
}

bool AskYesNo(const MessageBoxRequest& request) {
  const auto question = Hook(g_question);
  return question ? question(request) : false;
}

void ClearRecorderNaming() {
  ServerSettings.Prefix.clear();
  ServerSettings.Suffix.clear();
  for (TTesk_Var& ref : ServerSettings.Tesk_Filename.CoilId) {
    ref.Port = 0;
    ref.VarIndex = 0;
  }
}

void SetRealtimeClockCheckHandler(std::function<void(bool)> handler) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_realtimeCheck = std::move(handler);
}

void SwitchRealtimeClockOff() {
  {
    MutexLock lock(WorkspaceMutex);
    RealtimeClockOn = false;
  }
  if (const auto check = Hook(g_realtimeCheck)) check(false);
}

void SetImportedFileTimeBase(std::function<void()> showTimeBase) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_timeBase = std::move(showTimeBase);
}

void ClearConnectionCount() {
  ConnectionConfig next = *CurrentConnectionConfig();
  next.ConnectionCount = 0;
  PublishConnectionConfig(std::move(next));
}

void SetImportedFileRefresh(std::function<void()> refresh) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_refresh = std::move(refresh);
}

void SetImportedFileOpener(ImportedFileOpener opener) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_opener = std::move(opener);
}

void ForgetShownValues() {
  for (int a = 1; a <= kMaxAreas; ++a)
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      Cursor1Values[a][c] = Cursor2Values[a][c] = LastDrawnValue[a][c] = 0;
      Cursor1Texts[a][c].clear();
      Cursor2Texts[a][c].clear();
      ClearCurveStatistics(AreaCurves[a][c]);
    }
  // The header row stays; the rows are made anew for the curves at the next fill.
  StatisticsGrid.rows.resize(2);
  StatisticsGrid.rows[1] = {};
  GridRowCurve.fill({});
  GridRebuild = true;
  AnnounceChange(kStatisticsGridChanged);
}

bool OpenImportedDataFile(WindowHandle owner, const std::string& fileName) {
  if (const auto opener = Hook(g_opener)) return opener(owner, fileName);
  if (!OpenDataFiles(owner, fileName, false, true)) return false;
  SizeConnectionStateArrays();
  MonitoringOn.store(0);
  PlaybackStopped.store(-1);
  if (const auto timeBase = Hook(g_timeBase)) timeBase();
  {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = 2;
    RebuildSignalTrees();
    // Entries 1..32 are the ones a file's samples are loaded into first.
    for (int i = 1; i <= 32; ++i)
      if (TDisplaySignal* d = FindDisplaySignal(i)) d->StartTime = kNoStartTime;
    // Nothing the screen showed of the files before stays: the refresh
    // draws what the imported file holds.
    ForgetShownValues();
  }
  if (const auto refresh = Hook(g_refresh)) refresh();
  ClearCurveList();
  return true;
}

void ClearPickedCurve() {
  MutexLock lock(WorkspaceMutex);
  PickedArea = 0;
  PickedCurve = 0;
}

}  // namespace zym::import_course
