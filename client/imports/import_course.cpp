/*
 * Turns the text of an import into lines and date-times and, once a data file is written, opens it
 * and clears what the screen showed before. LoadTextFile reads through ReadWholeFile and decodes;
 * SplitLines cuts such a text into views, so the text must outlive its lines. Times take two
 * paths: DateTimeFromFileName reads leniently and falls back to ImportNow, while ReadRowTime is
 * strict and reports failure. Functions installed by the main window are kept under g_hookMutex
 * and copied out by Hook before a call. OpenImportedDataFile runs hooks and workspace changes in a
 * fixed order, holding WorkspaceMutex for the middle part only.
 */
#include "client/imports/import_course.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <chrono>
#include <ctime>
#include <mutex>

#include "client/config/load_configuration.h"
#include "client/config/signal_trees.h"
#include "client/datafiles/opened_data_files.h"
#include "client/imports/import_text.h"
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
// Each of these may be empty: without a clock LocalNow is used, without a question the answer is
// No, without an opener the built-in opening runs, and the other three are skipped.
std::function<TDateTime()> g_clock;
QuestionService g_question;
std::function<void(bool)> g_realtimeCheck;
std::function<void()> g_timeBase;
std::function<void()> g_refresh;
ImportedFileOpener g_opener;

// Returns a copy, so the lock is released before the caller runs the function. Run under
// g_hookMutex, a hook that installed another hook or called ImportNow would deadlock, since
// std::mutex is not recursive.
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
  // struct tm counts years from 1900 and months from 0, hence the two corrections.
  DateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
  TDateTime t = 0;
  TryEncodeDateTime(p, t);
  return t;
}

// The first three digits of a decimal fraction, padded on the right.
int FractionMs(std::string_view field) {
  // "5" gives 500, "05" gives 50 and "1234" gives 123: further digits are cut, not rounded. Text
  // without a leading digit, such as "pm", gives 0.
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

// The views point into `text` and copy nothing. "a\r\n\r\nb\n\n" gives "a", "" and "b": the blank
// line inside stays, the one at the end is dropped.
std::vector<std::string_view> SplitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = start;
    while (end < text.size() && text[end] != '\r' && text[end] != '\n') ++end;
    lines.push_back(text.substr(start, end - start));
    // CR LF is one break; without this step the LF would add an empty line after each line of such
    // a file.
    if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
    start = end + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

namespace {

// The lenient reading of DateTimeFromFileName; false where it would fall back
// to the current time.
bool TryLenientDateTime(std::string_view text, TDateTime& out) {
  // Noted before the slashes become dashes, because a slash is what marks a month-first date
  // below.
  const bool hadSlash = text.find('/') != std::string_view::npos;
  std::string t(text);
  std::replace(t.begin(), t.end(), '/', '-');
  for (char& c : t) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Trimmed before blanks turn into dashes; a leading blank would otherwise become an empty first
  // field and shift the rest.
  t = Trim(t);
  for (char& c : t)
    if (c == ' ' || c == '.' || c == ':') c = '-';
  const std::string f1 = GetField(t, 1, "-");
  int year, month, day;
  // "05/06/23 1:00:00 PM" is by now "05-06-23-1-00-00-pm": month 5, day 6, year 23, hour 1. With a
  // first field of any other length the order is year, month, day, slashes or not.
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
  if (!TryEncodeDateTime(p, out)) return false;
  // Half a day is twelve hours, so 1 PM becomes 13:00. 12 PM is noon already, and an hour above 12
  // is taken as a 24-hour time.
  if (pm && p.hour < 12) out += 0.5;
  return true;
}

// A cursor over one time text; every reader takes at most `most` digits.
struct TimeText {
  // A view of the caller's text; `i` is the next character to read and moves forward only.
  std::string_view s;
  std::size_t i = 0;
  bool End() const { return i >= s.size(); }
  // The zero character stands for the end, so callers can test for a sign or letter without
  // checking the length first.
  char Peek() const { return i < s.size() ? s[i] : '\0'; }
  bool Take(char c) {
    if (Peek() != c) return false;
    ++i;
    return true;
  }
  // Digits as a number: false when there are none or more than `most`.
  bool Number(int most, int& value, int& count) {
    value = count = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') {
      // A run that is too long fails as a whole instead of being split into two numbers, and the
      // limit of four digits used here keeps `value` far from overflow. The cursor then stands
      // inside the run, so callers give up on the text.
      if (++count > most) return false;
      value = value * 10 + (s[i++] - '0');
    }
    return count > 0;
  }
  void SkipBlanks() {
    while (i < s.size() && s[i] == ' ') ++i;
  }
};

// kLocal is a time without a zone, taken as it stands; kZoned means zoneMinutes must still be
// applied.
enum class TimeForm { kNone, kLocal, kZoned };

// The forms exports write: a date (year first with "-", "/" or "."; day first
// as dd.mm.yyyy or dd-mm-yyyy; month first as m/d/yyyy or mm/dd/yy), then
// after a "T" or blanks an optional time H:MM[:SS[.fff]] with AM/PM and an
// optional zone ("Z", +hh, +hhmm, +hh:mm). kNone when the text is not one.
TimeForm ReadExportTime(std::string_view text, bool dayFirstSlashes, DateTimeParts& p, int& zoneMinutes, bool& pm) {
  // The outputs may be partly filled when kNone is returned. An afternoon hour is left as written
  // and reported through `pm`, so the caller adds the twelve hours.
  TimeText t{text};
  int d[3], n[3];
  char sep = 0;
  for (int k = 0; k < 3; ++k) {
    if (!t.Number(4, d[k], n[k])) return TimeForm::kNone;
    if (k == 2) break;
    const char c = t.Peek();
    // The first separator binds the second: "2024-01/05" is refused, and so is a bare "9:03",
    // whose colon is no date separator.
    if (k == 0 && (c == '-' || c == '/' || c == '.')) sep = c;
    if (sep == 0 || !t.Take(sep)) return TimeForm::kNone;
  }
  // The order of the fields is chosen by digit counts and separator, not by values, so each row of
  // a column in one form is read alike whatever its day or month.
  if (n[0] == 4) {
    if (n[1] > 2 || n[2] > 2) return TimeForm::kNone;
    p.year = d[0], p.month = d[1], p.day = d[2];
  } else if (n[1] > 2 || (n[2] != 4 && n[2] > 2)) {
    return TimeForm::kNone;
  } else if (sep == '/' && !dayFirstSlashes) {
    // "1/5/2024" is 5 January here; with dayFirstSlashes it goes to the next branch and is 1 May.
    p.month = d[0], p.day = d[1], p.year = d[2];
  } else if (n[2] == 4 || sep == '/') {
    p.day = d[0], p.month = d[1], p.year = d[2];
  } else {
    // Two-digit last fields with "-" or "." come here: "24-01-05" is 5 January 2024.
    p.year = d[0], p.month = d[1], p.day = d[2];
  }
  if (p.year < 100) p.year += 2000;
  // Cleared before the early return, so a date alone means midnight; the fraction loop also builds
  // on a zero msec.
  p.hour = p.minute = p.second = p.msec = 0;
  zoneMinutes = 0;
  pm = false;
  TimeForm form = TimeForm::kLocal;
  if (t.End()) return form;
  if (!t.Take('T') && !t.Take('t')) {
    if (t.Peek() != ' ') return TimeForm::kNone;
    t.SkipBlanks();
  }
  int count = 0;
  // Hours and minutes may have one digit, but both must be there: "2024-01-05 9" is refused.
  if (!t.Number(2, p.hour, count) || !t.Take(':') || !t.Number(2, p.minute, count)) return TimeForm::kNone;
  if (t.Take(':')) {
    if (!t.Number(2, p.second, count)) return TimeForm::kNone;
    // A decimal comma before the fraction, as day-first spreadsheets write.
    if (t.Take('.') || t.Take(',')) {
      // The first three digits, as many more as there are.
      int digits = 0;
      while (!t.End() && t.Peek() >= '0' && t.Peek() <= '9') {
        // Digits past the third are consumed but not used, so ".9996" gives 999 ms and cannot
        // carry into the next second.
        if (digits++ < 3) p.msec = p.msec * 10 + (t.s[t.i] - '0');
        ++t.i;
      }
      if (digits == 0) return TimeForm::kNone;
      for (; digits < 3; ++digits) p.msec *= 10;
    }
  }
  t.SkipBlanks();
  const char a = static_cast<char>(std::tolower(static_cast<unsigned char>(t.Peek())));
  if ((a == 'a' || a == 'p') && t.i + 1 < text.size() &&
      std::tolower(static_cast<unsigned char>(text[t.i + 1])) == 'm') {
    // With AM or PM the hour must be a 12-hour one: "13:00 PM" and "0:30 AM" are refused rather
    // than guessed at.
    if (p.hour < 1 || p.hour > 12) return TimeForm::kNone;
    pm = a == 'p';
    if (!pm && p.hour == 12) p.hour = 0;
    t.i += 2;
    t.SkipBlanks();
  }
  if (t.Take('Z') || t.Take('z')) {
    form = TimeForm::kZoned;
  } else if (t.Peek() == '+' || t.Peek() == '-') {
    const int sign = t.Peek() == '-' ? -1 : 1;
    ++t.i;
    int hours = 0, minutes = 0;
    // Up to four digits are read at once and their count tells the form: "+0530" gives 530, split
    // into 5 and 30, while "+05" may be followed by ":30". One or three digits are refused.
    if (!t.Number(4, hours, count) || (count != 2 && count != 4)) return TimeForm::kNone;
    if (count == 4) {
      minutes = hours % 100;
      hours /= 100;
    } else if (t.Take(':')) {
      if (!t.Number(2, minutes, count) || count != 2) return TimeForm::kNone;
    }
    if (hours > 14 || minutes > 59) return TimeForm::kNone;
    // Minutes east of UTC: "-03:30" gives -210. The sign covers both parts.
    zoneMinutes = sign * (hours * 60 + minutes);
    form = TimeForm::kZoned;
  }
  // Anything left over refuses the text, so a row such as "2024-01-05 09:03 total" is no time.
  return t.End() ? form : TimeForm::kNone;
}

// A spreadsheet's serial day number: days since 1899-12-30, as our
// date-times count them (from 1900-03-01 on, where the spreadsheets agree).
bool ReadSerialDay(std::string_view text, TDateTime& out) {
  // This lets "05.01.2024" through as well; the number parser below stops at its second point, and
  // the text is then left to ReadExportTime.
  if (text.empty() || text.find_first_not_of("0123456789.,") != std::string_view::npos) return false;
  // A decimal comma is the point of a day-first spreadsheet.
  std::string number(text);
  std::replace(number.begin(), number.end(), ',', '.');
  double days = 0;
  // from_chars ignores the locale and knows only the point, hence the replacement above. It
  // accepts a valid beginning, so the end pointer must be checked too.
  const auto r = std::from_chars(number.data(), number.data() + number.size(), days, std::chars_format::fixed);
  if (r.ec != std::errc() || r.ptr != number.data() + number.size()) return false;
  // The lower bound also keeps small plain numbers, such as 12.5, from passing as dates, and the
  // upper one refuses a compact "20240105".
  if (!(days >= 61 && days < 2958466)) return false;  // 1900-03-01 .. 9999-12-31
  // Snapped to a whole millisecond, because a day fraction written in decimals rarely hits one
  // exactly.
  out = std::round(days * static_cast<double>(MSecsPerDay)) / static_cast<double>(MSecsPerDay);
  return true;
}

// The local date-time of a time written with a zone: the instant in UTC
// shifted by this computer's offset at that instant.
TDateTime ZonedToLocal(TDateTime written, int zoneMinutes) {
  // Date-times count in days, and a day has 1440 minutes. 09:00 written with +02:00 is 07:00 UTC;
  // on a computer one hour east of UTC the result is 08:00.
  const TDateTime utc = written - zoneMinutes / 1440.0;
  // 25569 is the day number of 1970-01-01. Rounding to the nearest second is needed because the
  // product may land just below a whole one.
  const double unixSeconds = std::floor((utc - 25569.0) * 86400.0 + 0.5);
  const std::time_t secs = static_cast<std::time_t>(unixSeconds);
  std::tm tm{};
  if (!localtime_r(&secs, &tm)) return utc;
  // The offset is added to `utc`, not to the rounded seconds, so milliseconds survive. tm_gmtoff
  // includes daylight saving time at that instant; where the conversion fails, the time stays in
  // UTC.
  return utc + static_cast<double>(tm.tm_gmtoff) / 86400.0;
}

}  // namespace

TDateTime DateTimeFromFileName(std::string_view text) {
  TDateTime out = 0;
  return TryLenientDateTime(text, out) ? out : ImportNow();
}

bool ReadRowTime(std::string_view text, TDateTime& out, bool dayFirstSlashes) {
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);
  if (text.empty()) return false;
  if (ReadSerialDay(text, out)) return true;
  // Parsed into locals and assigned at the end, so a refusal leaves `out` alone.
  DateTimeParts p;
  int zoneMinutes = 0;
  bool pm = false;
  const TimeForm form = ReadExportTime(text, dayFirstSlashes, p, zoneMinutes, pm);
  if (form == TimeForm::kNone) return false;
  TDateTime t = 0;
  if (!TryEncodeDateTime(p, t)) return false;
  // Added before the zone is applied, since the zone belongs to the full written clock time.
  if (pm && p.hour < 12) t += 0.5;
  out = form == TimeForm::kZoned ? ZonedToLocal(t, zoneMinutes) : t;
  return true;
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
  // The one reader of the imports' texts: UTF-16 and UTF-8 into the
  // interface code page.
  text = DecodeImportText(text);
  // The second replacement runs over the result of the first: with ',' to ';' and then ';' to a
  // blank, commas end up as blanks too. Both follow the decoding, as UTF-16 text has two bytes or
  // more to a character.
  if (fromA != 0 && toA != 0) std::replace(text.begin(), text.end(), fromA, toA);
  if (fromB != 0 && toB != 0) std::replace(text.begin(), text.end(), fromB, toB);
  return text;
}

bool ReadWholeFile(const std::string& path, std::string& out, uint64_t maxBytes) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  // Folders, pipes and devices are refused, as their size does not tell what a read would give.
  // The limit is checked before `out` is sized, so a huge file costs no memory.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<uint64_t>(st.st_size) > maxBytes) {
    ::close(fd);
    return false;
  }
  out.resize(static_cast<std::size_t>(st.st_size));
  std::size_t done = 0;
  while (done < out.size()) {
    const ssize_t n = ::read(fd, out.data() + done, out.size() - done);
    // A signal may interrupt the read before any byte arrives; that is no end of file, so the read
    // is repeated.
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
  // A folder counts as existing too, so true does not mean that the path can be read as a file.
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const std::size_t slash = path.find_last_of("/\\");
  // A path ending in a separator has an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Walks from the start because the second byte of a GBK character can look like a first byte or a
// plain letter, so a cut cannot be judged from its own place. One single byte and two double-byte
// characters make 5 bytes; with maxBytes 4 the result is 3 bytes.
std::string CutAnsi(std::string_view text, std::size_t maxBytes) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // A first byte at the very end of the text has no partner and counts as one byte, which keeps
    // the walk inside the text.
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
  // The box runs on a copy with no hook lock held, so other hooks stay usable while the user
  // decides.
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

void SwitchRealtimeClock(bool on) {
  {
    // The lock covers the flag alone and is released before the hook runs, so the hook may take
    // WorkspaceMutex itself and already finds the new value.
    MutexLock lock(WorkspaceMutex);
    RealtimeClockOn = on;
  }
  if (const auto check = Hook(g_realtimeCheck)) check(on);
}

void SetImportedFileTimeBase(std::function<void()> showTimeBase) {
  std::lock_guard<std::mutex> lock(g_hookMutex);
  g_timeBase = std::move(showTimeBase);
}

void ClearConnectionCount() {
  // Copied, changed and published as a new snapshot; the current one is not edited in place, as
  // others may be reading it.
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
  // Leaves the header and one blank row below it.
  StatisticsGrid.rows[1] = {};
  GridRowCurve.fill({});
  GridRebuild = true;
  // Announced last, when the values, the grid and the rebuild flag are already reset.
  AnnounceChange(kStatisticsGridChanged);
}

bool OpenImportedDataFile(WindowHandle owner, const std::string& fileName) {
  // An installed opener takes over completely: none of the refresh below runs, and its answer is
  // returned as it is.
  if (const auto opener = Hook(g_opener)) return opener(owner, fileName);
  // Opening comes first because it can fail; up to here none of the refresh has run.
  if (!OpenDataFiles(owner, fileName, false, true)) return false;
  SizeConnectionStateArrays();
  MonitoringOn.store(0);
  PlaybackStopped.store(-1);
  if (const auto timeBase = Hook(g_timeBase)) timeBase();
  {
    // One lock spans mode, trees, start times and shown values, so no other holder of it sees new
    // trees beside old values. ForgetShownValues requires it. It ends before the refresh hook,
    // which may then lock for itself.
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
  // Takes the lock itself, so it must not be called with WorkspaceMutex held. Both numbers change
  // under one lock, so a reader holding it finds no curve without its area.
  MutexLock lock(WorkspaceMutex);
  PickedArea = 0;
  PickedCurve = 0;
}

}  // namespace zym::import_course
