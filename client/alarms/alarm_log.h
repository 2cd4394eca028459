// The alarm log: hourly ini files under ProgramDir/<log name>/yyyy-mm-dd/
// named "yyyy-mm-dd_hh_<log name>.ini", one section of four CR LF lines per
// event. Rows leaving the real-time grid are queued and appended by the
// flush thread; the one lock of the queue also serialises every write into
// the log files, so a key written into an hourly file never races an append.
#pragma once

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "client/alarms/alarm_grid.h"
#include "common/types.h"

namespace zym {

// The file of an event start: ProgramDir/<log>/<date>/<date>_<hh>_<log>.ini,
// from a "yyyy-mm-dd" date and a time text whose first two characters are the
// hour. Empty when the texts do not have that shape or the log name is not
// a plain folder name: paths are made only from the program's own texts.
std::string AlarmLogFilePath(std::string_view logName, std::string_view date, std::string_view time);
// A text of the Info line: "," is written as "`" (the configuration files'
// way) and CR and LF as blanks, so the fields and the line stay whole.
std::string EscapeAlarmInfoText(std::string_view text);
// The four lines of one grid row's section, each ending in CR LF.
std::string AlarmSectionText(const AlarmGrid::Row& row);

// One key into the hourly file of `time` (read, change, replace), under the
// queue's lock. Nothing for an empty section or value or a time of 0.
void AlarmLogWriteKey(std::string_view logName, std::string_view section, std::string_view key,
                      std::string_view value, TDateTime time);
// Queues the sections of grid rows first..last.
void AlarmLogQueueRows(const AlarmGrid& grid, int first, int last, std::string_view logName);
// Appends the queued sections to their files and empties the queue.
void AlarmLogFlush();
// Whether sections wait (for tests).
bool AlarmQueueHasSections();
// Drops whatever is queued (for tests).
void AlarmQueueReset();

// At the end of the run: the rows still in the real-time grid are queued and
// the queue is written at once.
void AlarmLogCloseGrid(const AlarmGrid* grid, std::string_view logName);

// ---- History ----
inline constexpr int kAlarmHistoryMaxRows = 20000;
inline constexpr int kAlarmHistoryBatch = 200;
// Files are read up to this size; a day's hourly file is far smaller.
inline constexpr std::size_t kAlarmHistoryMaxFileBytes = 64u << 20;

// Scans one log file's bytes: a row per section, emitted at the next section
// header ("[" after CR LF) and at the end. `emit` returns false to stop.
void ScanAlarmLog(std::string_view bytes,
                  const std::function<bool(std::string_view info, std::string_view duration)>& emit);
// The grid row of a loaded section: column 0 the counter, columns 1..17 the
// Info fields ("`" shown as ","), column 16 the duration.
AlarmGrid::Row AlarmHistoryRow(int counter, std::string_view info, std::string_view duration);

// Reads the files in order and hands the rows over in batches of 200, sleeping
// 10 ms after each batch; at most 20000 rows. Files that cannot be read or
// hold 2 bytes or fewer are skipped. Returns the number of rows.
int ReadAlarmHistory(const std::vector<std::string>& paths,
                     const std::function<void(std::vector<AlarmGrid::Row>)>& batch, std::stop_token stop = {},
                     int pauseMs = 10);
// The grid side of a load, run on the window's thread: Begin empties the
// history grid to its captions, Append adds a batch, End leaves one empty row
// when nothing came and selects the last row.
void AlarmHistoryBegin(AlarmGrid& grid);
void AlarmHistoryAppend(AlarmGrid& grid, std::vector<AlarmGrid::Row> rows);
void AlarmHistoryEnd(AlarmGrid& grid, int count);

}  // namespace zym
