// The alarm engine: every drawn online sample of a signal is compared with
// the signal's limits HH, HI, LO and LL; a crossing raises or clears an event.
// A raise sets the sound request of its level and adds a row to the real-time
// grid of the alarm window; rows that leave the grid go to the alarm log
// (alarm_log.h).
//
// Threads: AlarmCheck and the routines below it run where the trend areas are
// drawn, on the window's thread, and only that thread touches LastValues and
// the grids. The switches and sound requests are atomics shared with the
// sound thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "client/alarms/alarm_grid.h"
#include "common/client/workspace_lock.h"
#include "common/config_generation.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

// ---- Switches (0 at start) ----
extern std::atomic<uint8_t> AlarmEnabled;       // samples are checked
extern std::atomic<uint8_t> AlarmVoiceEnabled;  // pending sounds are played
extern std::atomic<uint8_t> AlarmAutoScroll;    // a raise selects the newest row while the grid is shown
extern std::atomic<uint8_t> AlarmSoundHH, AlarmSoundHI, AlarmSoundLO, AlarmSoundLL;

enum AlarmLevel : int { kAlarmHH = 0, kAlarmHI = 1, kAlarmLO = 2, kAlarmLL = 3 };
// "HH", "HI", "LO", "LL".
const char* AlarmLevelText(AlarmLevel level);
std::atomic<uint8_t>& AlarmSoundRequest(AlarmLevel level);

// The log name the renderers pass: it names the log folder and the files' suffix.
inline constexpr std::string_view kAlarmLogName = "msAlarm";

// The check state of one signal. The four start times (0 = no active event of
// that level) live here rather than in the signal records: the configuration
// is a published snapshot that other threads read, so nothing writes into it.
struct TLastValue {
  float Value = 0;      // the last value seen
  TDateTime Time = 0;   // the time of the last checked sample
  std::array<TDateTime, 4> Start{};  // by AlarmLevel
  bool Checked = false; // an edge test has run for this signal
};
// [connection 1..][signal 1..]; element 0 of both stays unused.
extern std::vector<std::vector<TLastValue>> LastValues;

// Sizes LastValues for the connections and signals of `config`; never shrinks.
void SizeLastValues(const ConnectionConfig& config);
// Everything back to program start: switches off, requests reset, LastValues
// empty (for tests and a new run of the window).
void ResetAlarmEngine();

// The alarm grid the renderers pass: the alarm window's real-time grid, or
// nullptr while there is none.
extern AlarmGrid* AlarmStringGrid;
extern AlarmGrid* AlarmStringGridHistory;

// ---- Texts ----
// "%d.%d" of the connection's port and the signal index.
std::string AlarmSignalId(int32_t port, int signal);
// "yyyy-mm-dd" and "hh:mm:ss.zzz" of a time; empty for a time that has none.
std::string AlarmDateText(TDateTime t);
std::string AlarmTimeText(TDateTime t);
// Hours in at least two digits, then ":mm:ss.zzz": 25 h is "25:00:00.000".
std::string AlarmDurationText(TDateTime start, TDateTime end);
// "True"/"False" for a bit signal, else FormatValue with its decimals.
std::string AlarmValueText(const TVar& var, float value);
// Label 14 ("Alarm") for HH and LL, Label 469 ("Warning") for HI and LO.
std::string AlarmTypeText(AlarmLevel level);
// Captions of row 0 in the current language.
AlarmGrid::Row AlarmGridCaptions();

// ---- The checks ----
// One drawn online sample of curve slot (area, curve). The caller holds the
// workspace lock (it draws).
void AlarmCheck(int area, int curve, std::string_view logName, AlarmGrid* grid, TDateTime time, float value)
    REQUIRES(WorkspaceMutex);
// The drawn samples values[k] at times[k] of curve slot (area, curve), as
// AlarmCheck of each one after the other.
void AlarmCheckRun(int area, int curve, std::string_view logName, AlarmGrid* grid, std::span<const TDateTime> times,
                   std::span<const float> values) REQUIRES(WorkspaceMutex);
// The same for a signal given by connection and signal index (1-based).
void AlarmCheckSignal(const ConnectionConfig& config, int connection, int signal, std::string_view logName,
                      AlarmGrid* grid, TDateTime time, float value);
// The eight edge tests of one sample against the signal's last value.
void AlarmEdgeTest(const ConnectionConfig& config, int connection, int signal, std::string_view logName,
                   AlarmGrid* grid, TDateTime time, float value);
void AlarmRaise(const ConnectionConfig& config, int connection, int signal, const std::string& alarmType,
                AlarmGrid* grid, std::string_view logName, TDateTime time, float value, AlarmLevel level);
void AlarmClear(const ConnectionConfig& config, int connection, int signal, AlarmLevel level, AlarmGrid* grid,
                std::string_view logName, TDateTime start, TDateTime end);

// The grid keeps at most this many data rows; a trim moves the oldest
// kAlarmTrimRows to the log.
inline constexpr int kAlarmMaxRows = 1500;
inline constexpr int kAlarmTrimRows = 1000;

}  // namespace zym
