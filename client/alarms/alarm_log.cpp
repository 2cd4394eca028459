/*
 * Turns grid rows into ini sections, collects them per hourly file, appends them to disk and reads
 * such files back as grid rows. Queueing only fills two lists in memory; a flush makes the
 * folders, appends the texts and empties both lists. Queueing, flushing and writing a single key
 * take the same lock, so a caller may wait for file work in progress. Reading takes no lock: it
 * loads a file's bytes, scans them for sections and passes finished rows on in batches. On the
 * grid side a load needs Begin first, then the appends, then End.
 */
#include "client/alarms/alarm_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>
#include <utility>

#include "client/alarms/alarm_engine.h"
#include "common/client/profile_writer.h"
#include "common/convert.h"
#include "common/log.h"
#include "common/program.h"
#include "platform/thread_annotations.h"

namespace zym {

namespace {

// The queue and the log files it leads to: one lock for both, so that
// queueing, the flush's appends and a key written into an hourly file never
// overlap.
struct AlarmQueue {
  Mutex mutex;
  // AlarmQueueSections[i] holds the texts for AlarmQueueFiles[i], so both lists must grow and be
  // cleared together.
  std::vector<std::string> AlarmQueueFiles GUARDED_BY(mutex);
  std::vector<std::vector<std::string>> AlarmQueueSections GUARDED_BY(mutex);
  bool AlarmQueueDirty GUARDED_BY(mutex) = false;
};
AlarmQueue& Queue() {
  static AlarmQueue queue;
  return queue;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool IsDateText(std::string_view d) {
  if (d.size() != 10 || d[4] != '-' || d[7] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!IsDigit(d[i])) return false;
  return true;
}

// A separator or ".." in the name would lead the path out of the log's own folder, and an embedded
// null would cut it short in the C file calls.
bool IsPlainName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == '\0') return false;
  return true;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeFolder(const std::string& path) {
  if (IsFolder(path)) return true;
  // The folder may appear between the test and mkdir; EEXIST then counts as success if the path
  // really is a folder.
  return ::mkdir(path.c_str(), 0777) == 0 || (errno == EEXIST && IsFolder(path));
}

// Every missing folder on the file's path. The first that cannot be made is
// logged; the folders below it cannot be made either.
void MakeFoldersOfFile(const std::string& file) {
  // Starting at 1 keeps a leading slash from giving an empty folder name. For /a/b/c.ini this
  // makes /a and /a/b; what follows the last slash is the file.
  for (std::size_t pos = file.find('/', 1); pos != std::string::npos; pos = file.find('/', pos + 1)) {
    const std::string folder = file.substr(0, pos);
    if (!MakeFolder(folder)) {
      WriteLog(true, "Alarm", 1000, "The \"" + folder + "\" directory is not created successfully!");
      return;
    }
  }
}

std::string InfoUnescape(std::string text) {
  for (char& c : text)
    if (c == '`') c = ',';
  return text;
}

}  // namespace

std::string AlarmLogFilePath(std::string_view logName, std::string_view date, std::string_view time) {
  if (!IsPlainName(logName) || !IsDateText(date) || time.size() < 2 || !IsDigit(time[0]) || !IsDigit(time[1]))
    return {};
  std::string path = ProgramDir;
  path += '/';
  path += logName;
  path += '/';
  path += date;
  path += '/';
  path += date;
  path += '_';
  path += time.substr(0, 2);
  path += '_';
  path += logName;
  path += ".ini";
  return path;
}

std::string EscapeAlarmInfoText(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == ',') c = '`';
    else if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

std::string AlarmSectionText(const AlarmGrid::Row& row) {
  std::string s = "[" + row[1] + "," + row[2] + "," + row[3] + "," + row[7] + "]\r\nInfo=";
  for (int c = 1; c <= 15; ++c) {
    s += EscapeAlarmInfoText(row[static_cast<std::size_t>(c)]);
    s += ',';
  }
  s += EscapeAlarmInfoText(row[17]);
  s += "\r\nDuration=";
  s += EscapeAlarmInfoText(row[16]);
  // The blank line closes the section, and the next one appended then has its "[" right after a CR
  // LF, which is how ScanAlarmLog finds a header.
  s += "\r\n\r\n";
  return s;
}

void AlarmLogWriteKey(std::string_view logName, std::string_view section, std::string_view key,
                      std::string_view value, TDateTime time) {
  if (section.empty() || value.empty() || time == 0) return;
  const std::string path = AlarmLogFilePath(logName, AlarmDateText(time), AlarmTimeText(time));
  if (path.empty()) return;
  AlarmQueue& q = Queue();
  MutexLock lock(q.mutex);
  // Only these two levels are made here, so ProgramDir itself must already exist.
  const std::string top = ProgramDir + "/" + std::string(logName);
  const std::string day = top + "/" + AlarmDateText(time);
  if (!MakeFolder(top) || !MakeFolder(day)) return;
  WriteProfileString(path, section, key, value);  // a failed write is let go, as any write of the log
}

void AlarmLogQueueRows(const AlarmGrid& grid, int first, int last, std::string_view logName) {
  AlarmQueue& q = Queue();
  MutexLock lock(q.mutex);
  for (int r = std::max(first, 1); r <= last && r < grid.RowCount(); ++r) {
    const AlarmGrid::Row& row = grid.RowAt(r);
    const std::string path = AlarmLogFilePath(logName, row[2], row[3]);
    if (path.empty()) continue;  // not an event row of ours
    // Rows that started in the same hour share one entry, so the flush opens their file once for
    // all of them.
    std::size_t i = 0;
    while (i < q.AlarmQueueFiles.size() && q.AlarmQueueFiles[i] != path) ++i;
    if (i == q.AlarmQueueFiles.size()) {
      q.AlarmQueueFiles.push_back(path);
      q.AlarmQueueSections.emplace_back();
    }
    q.AlarmQueueSections[i].push_back(AlarmSectionText(row));
  }
  q.AlarmQueueDirty = true;
}

void AlarmLogFlush() {
  AlarmQueue& q = Queue();
  // Held through all the file work: a section queued between the writes and the clearing below
  // would otherwise be dropped unwritten.
  MutexLock lock(q.mutex);
  if (!q.AlarmQueueDirty) return;
  for (std::size_t i = 0; i < q.AlarmQueueFiles.size(); ++i) {
    const std::string& path = q.AlarmQueueFiles[i];
    MakeFoldersOfFile(path);
    // Append mode makes a missing file and keeps what an existing one holds; binary mode leaves
    // the CR LF line ends as they are.
    std::FILE* f = std::fopen(path.c_str(), "ab");
    if (!f) continue;  // its sections are lost, as the log has no better place
    for (const std::string& section : q.AlarmQueueSections[i])
      if (!section.empty()) std::fwrite(section.data(), 1, section.size(), f);
    std::fclose(f);
  }
  q.AlarmQueueFiles.clear();
  q.AlarmQueueSections.clear();
  q.AlarmQueueDirty = false;
}

bool AlarmQueueHasSections() {
  AlarmQueue& q = Queue();
  MutexLock lock(q.mutex);
  return q.AlarmQueueDirty && !q.AlarmQueueFiles.empty();
}

void AlarmQueueReset() {
  AlarmQueue& q = Queue();
  MutexLock lock(q.mutex);
  q.AlarmQueueFiles.clear();
  q.AlarmQueueSections.clear();
  q.AlarmQueueDirty = false;
}

void AlarmLogCloseGrid(const AlarmGrid* grid, std::string_view logName) {
  // The last row is the empty one, so a grid of 5 rows queues 1..3, and one of 2 rows has no event
  // to save.
  if (grid && grid->RowCount() > 2) AlarmLogQueueRows(*grid, 1, grid->RowCount() - 2, logName);
  AlarmLogFlush();
}

// ---- History ----

void ScanAlarmLog(std::string_view bytes,
                  const std::function<bool(std::string_view info, std::string_view duration)>& emit) {
  if (bytes.size() <= 2) return;
  std::string_view info, duration;
  const auto restOfLine = [&](std::size_t from) {
    const std::size_t end = bytes.find("\r\n", from);
    return end == std::string_view::npos ? bytes.size() : end;
  };
  // The loop looks for a CR LF and then at the text behind it. A file that opens with "[" has no
  // CR LF before it, so its first header emits nothing; each later header hands over the section
  // before it.
  std::size_t i = 0;
  // Stopping two bytes early leaves at least one byte behind a CR LF found in the loop.
  const std::size_t stop = bytes.size() - 2;
  while (i < stop) {
    if (bytes[i] != '\r' || bytes[i + 1] != '\n') {
      ++i;
      continue;
    }
    const std::string_view after = bytes.substr(i + 2);
    if (after.starts_with("Info=")) {
      const std::size_t from = i + 2 + 5;
      const std::size_t end = restOfLine(from);
      info = bytes.substr(from, end - from);
      i = end;  // on from the CR LF that ends the value
    } else if (after.starts_with("Duration=")) {
      const std::size_t from = i + 2 + 9;
      const std::size_t end = restOfLine(from);
      duration = bytes.substr(from, end - from);
      i = end;
    } else if (after.starts_with("[")) {
      if (!emit(info, duration)) return;
      // Cleared so that a section lacking one of the two lines does not show the previous
      // section's text.
      info = duration = {};
      i += 2;
    } else {
      // Steps over this pair only, so of the two CR LF between sections the second is tested by
      // itself and finds the "[".
      i += 2;
    }
  }
  emit(info, duration);
}

AlarmGrid::Row AlarmHistoryRow(int counter, std::string_view info, std::string_view duration) {
  AlarmGrid::Row row;
  row[0] = std::to_string(counter);
  for (int c = 1; c <= 17; ++c)
    row[static_cast<std::size_t>(c)] = InfoUnescape(GetField(info, static_cast<int16_t>(c), ","));
  row[16] = std::string(duration);
  return row;
}

int ReadAlarmHistory(const std::vector<std::string>& paths,
                     const std::function<void(std::vector<AlarmGrid::Row>)>& batch, std::stop_token stop,
                     int pauseMs) {
  int counter = 0;
  std::vector<AlarmGrid::Row> pending;
  bool full = false;
  for (const std::string& path : paths) {
    if (full || stop.stop_requested()) break;
    // Opened at its end so that tellg gives the size; seekg goes back to the start for the read.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) continue;
    const std::streamoff size = in.tellg();
    if (size <= 2) continue;
    in.seekg(0);
    std::string bytes(std::min<std::size_t>(static_cast<std::size_t>(size), kAlarmHistoryMaxFileBytes), '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A read can come up short, so only the bytes that really arrived are scanned.
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    if (bytes.size() <= 2) continue;
    ScanAlarmLog(bytes, [&](std::string_view info, std::string_view duration) {
      // Tested before a row is taken: row 20000 is still delivered, the next one ends the scan,
      // and full then ends the loop over the files.
      if (counter >= kAlarmHistoryMaxRows || stop.stop_requested()) {
        full = true;
        return false;
      }
      ++counter;
      pending.push_back(AlarmHistoryRow(counter, info, duration));
      if (counter % kAlarmHistoryBatch == 0) {
        // The exchange leaves pending empty for the next batch. 450 rows go out as 200, 200 and,
        // after the last file, 50.
        batch(std::exchange(pending, {}));
        // Leaves the window's thread time to paint between batches.
        if (pauseMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
      }
      return true;
    });
  }
  if (!pending.empty()) batch(std::move(pending));
  return counter;
}

void AlarmHistoryBegin(AlarmGrid& grid) { grid.SetRowCount(1); }

void AlarmHistoryAppend(AlarmGrid& grid, std::vector<AlarmGrid::Row> rows) { grid.AppendRows(std::move(rows)); }

void AlarmHistoryEnd(AlarmGrid& grid, int count) {
  // A load without rows has only the captions left; the empty row added here gives the selection
  // below a data row to land on.
  if (count == 0 || grid.RowCount() < 2) {
    grid.SetRowCount(2);
    grid.ClearRow(1);
  }
  grid.SelectRow(grid.RowCount() - 1);
}

}  // namespace zym
