/*
 * Turns timed samples into alarm events: a sample that crosses one of a signal's four limits
 * writes a row into the alarm grid, and the crossing back fills in that row's duration, or passes
 * it to the log when the row is not found. LastValues links the two through each signal's previous
 * value, last time and active level starts. SizeLastValues must have made room for a signal before
 * its samples count. LastValues and TheCache have no lock here, so checks, sizing and resets must
 * not overlap between threads.
 */
#include "client/alarms/alarm_engine.h"

#include <cmath>
#include <cstdio>

#include "client/alarms/alarm_log.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/datetime.h"

namespace zym {

std::atomic<uint8_t> AlarmEnabled{0};
std::atomic<uint8_t> AlarmVoiceEnabled{0};
std::atomic<uint8_t> AlarmAutoScroll{0};
// One flag per level, shared by all signals: a raise stores 1 and a clear stores 0, so the latest
// event of a level decides it.
std::atomic<uint8_t> AlarmSoundHH{0}, AlarmSoundHI{0}, AlarmSoundLO{0}, AlarmSoundLL{0};

// Indexed by connection, then by signal, both counted from 1 as in the configuration; index 0 is
// not used.
std::vector<std::vector<TLastValue>> LastValues;
AlarmGrid* AlarmStringGrid = nullptr;
AlarmGrid* AlarmStringGridHistory = nullptr;

namespace {

constexpr float kValueTextLimit = 1e12f;

// The snapshot AlarmCheck works with, renewed when a new one is published,
// and the connection of the last port looked up in it: the check runs for
// every drawn sample.
struct CheckCache {
  ConnectionConfigPtr config;
  uint64_t generation = ~uint64_t{0};
  int limit = 0;
  int32_t port = 0;
  int connection = -1;
  // Points into the snapshot that config holds, so it must be looked up again whenever config is
  // replaced, as RefreshCache does.
  const TConnection* conn = nullptr;
  int signals = 0;
};
CheckCache TheCache;

// Slot 0 of Vars is no signal: five entries mean signals 1 to 4. The empty case is taken apart so
// that the count is 0 and not -1.
int SignalCount(const TConnection& c) { return c.Vars.empty() ? 0 : static_cast<int>(c.Vars.size()) - 1; }

// The pointer goes into a vector, so it holds only until SizeLastValues grows that storage or
// ResetAlarmEngine clears it. Null means there is no state for the signal, and the callers then
// drop the sample.
TLastValue* LastValueOf(int connection, int signal) {
  if (connection < 1 || connection >= static_cast<int>(LastValues.size())) return nullptr;
  std::vector<TLastValue>& row = LastValues[static_cast<std::size_t>(connection)];
  if (signal < 1 || signal >= static_cast<int>(row.size())) return nullptr;
  return &row[static_cast<std::size_t>(signal)];
}

}  // namespace

const char* AlarmLevelText(AlarmLevel level) {
  static const char* const texts[4] = {"HH", "HI", "LO", "LL"};
  // The order of the texts must follow the values of the levels, and the mask keeps the index
  // inside the table.
  return texts[level & 3];
}

std::atomic<uint8_t>& AlarmSoundRequest(AlarmLevel level) {
  switch (level) {
    case kAlarmHH: return AlarmSoundHH;
    case kAlarmHI: return AlarmSoundHI;
    case kAlarmLO: return AlarmSoundLO;
    default: return AlarmSoundLL;
  }
}

// Only ever grows, so signals that are already tracked keep their previous value and active alarms
// when a new configuration comes. Rows beyond a smaller configuration stay.
void SizeLastValues(const ConnectionConfig& config) {
  const int limit = ConnectionLimit(config);
  if (static_cast<int>(LastValues.size()) < limit + 1) LastValues.resize(static_cast<std::size_t>(limit + 1));
  for (int i = 1; i <= limit; ++i) {
    const std::size_t want = static_cast<std::size_t>(SignalCount(config.Connections[static_cast<std::size_t>(i)])) + 1;
    std::vector<TLastValue>& row = LastValues[static_cast<std::size_t>(i)];
    if (row.size() < want) row.resize(want);
  }
}

void ResetAlarmEngine() {
  AlarmEnabled = 0;
  AlarmVoiceEnabled = 0;
  AlarmAutoScroll = 0;
  AlarmSoundHH = AlarmSoundHI = AlarmSoundLO = AlarmSoundLL = 0;
  // From here on samples are ignored until SizeLastValues has been called again.
  LastValues.clear();
  TheCache = CheckCache{};
}

std::string AlarmSignalId(int32_t port, int signal) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d.%d", static_cast<int>(port), signal);
  return buf;
}

std::string AlarmDateText(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", p.year, p.month, p.day);
  return buf;
}

// Empty when the time cannot be decoded. AlarmClear finds a row by this text and the date, so the
// milliseconds are part of what tells two events apart.
std::string AlarmTimeText(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {};
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d.%03d", p.hour, p.minute, p.second, p.msec);
  return buf;
}

std::string AlarmDurationText(TDateTime start, TDateTime end) {
  double span = (end - start) * static_cast<double>(MSecsPerDay);
  // An end before the start, or a time that is not finite, gives 00:00:00.000.
  if (!std::isfinite(span) || span < 0) span = 0;
  // Beyond about 11,000 years a span is no event's; the cap keeps the text short.
  span = std::min(span, 1e15);
  // Rounded, since a difference of day fractions may fall just short of a whole millisecond. Hours
  // are not carried into days: 90061001 ms gives 25:01:01.001.
  const auto ms = static_cast<int64_t>(std::nearbyint(span));
  char buf[48];
  std::snprintf(buf, sizeof buf, "%02lld:%02d:%02d.%03d", static_cast<long long>(ms / 3600000),
                static_cast<int>(ms / 60000 % 60), static_cast<int>(ms / 1000 % 60), static_cast<int>(ms % 1000));
  return buf;
}

std::string AlarmValueText(const TVar& var, float value) {
  if (var.IsBit) return value > 0 ? "True" : "False";
  return FormatValue(static_cast<int8_t>(var.Dec), value, kValueTextLimit);
}

// The text is in the language current at the raise. AlarmClear matches rows on the level text
// instead, so a change of language does not break the match.
std::string AlarmTypeText(AlarmLevel level) {
  const TLangStr& lang = CurrentLangStr();
  return (level == kAlarmHH || level == kAlarmLL) ? lang.Label[14] : lang.Label[469];
}

AlarmGrid::Row AlarmGridCaptions() {
  // In column order, which must agree with the cells AlarmRaise fills (0 to 14) and those
  // AlarmClear changes (15 and 16).
  static constexpr int labels[AlarmGrid::kColumns] = {452, 453, 454, 455, 456, 10,  457, 458, 459,
                                                      460, 461, 15,  16,  17,  18,  462, 463, 464};
  const TLangStr& lang = CurrentLangStr();
  AlarmGrid::Row row;
  for (int c = 0; c < AlarmGrid::kColumns; ++c) row[static_cast<std::size_t>(c)] = lang.Label[static_cast<std::size_t>(labels[c])];
  return row;
}

namespace {

// A raise or a clear: rare, so kept out of the hot path of the check.
[[gnu::noinline, gnu::cold]] void RaiseLevel(const ConnectionConfig& config, int connection, int signal,
                                             TLastValue& last, std::string_view logName, AlarmGrid* grid,
                                             TDateTime time, float value, AlarmLevel level) {
  // A start other than 0 marks the level as active. The same time goes into the row, and that is
  // how AlarmClear finds it later.
  last.Start[level] = time;
  AlarmRaise(config, connection, signal, AlarmTypeText(level), grid, logName, time, value, level);
}
[[gnu::noinline, gnu::cold]] void ClearLevel(const ConnectionConfig& config, int connection, int signal,
                                             TLastValue& last, std::string_view logName, AlarmGrid* grid,
                                             TDateTime time, AlarmLevel level) {
  AlarmClear(config, connection, signal, level, grid, logName, last.Start[level], time);
  // Zeroed only after AlarmClear has been given the start; 0 again lets HI or LO raise where an
  // active HH or LL held it back.
  last.Start[level] = 0;
}

// The eight tests on a resolved signal.
inline void EdgeTestOn(const ConnectionConfig& config, int connection, int signal, const TVar& var, TLastValue& last,
                       std::string_view logName, AlarmGrid* grid, TDateTime time, float value) {
  // Checked stays unset here, so if a later configuration turns the alarm on, the first sample
  // tested then counts as a first one.
  if (var.IsString || (var.ALM & 1) == 0) return;
  const float hh = var.HH, hi = var.HI, lo = var.LO, ll = var.LL;
  const float nv = value;
  // A reference, not a copy: the HI and LO tests must see the start that an HH or LL raise has
  // just set.
  const std::array<TDateTime, 4>& start = last.Start;
  const auto raise = [&](AlarmLevel level) {
    RaiseLevel(config, connection, signal, last, logName, grid, time, value, level);
  };
  const auto clear = [&](AlarmLevel level) { ClearLevel(config, connection, signal, last, logName, grid, time, level); };
  if (!last.Checked) {
    // The first sample has no predecessor: it raises what it lies beyond, as
    // if the value before it had been inside all limits, and clears nothing.
    last.Checked = true;
    if (nv >= hh) raise(kAlarmHH);
    if (start[kAlarmHH] == 0 && nv >= hi) raise(kAlarmHI);
    if (!(nv > ll)) raise(kAlarmLL);
    if (start[kAlarmLL] == 0 && !(nv > lo)) raise(kAlarmLO);
    return;
  }
  const float ov = last.Value;
  // The "not" forms are the rule: a comparison with NaN is false.
  if (!(ov >= hh) && nv >= hh) raise(kAlarmHH);
  if (ov >= hh && !(nv >= hh)) clear(kAlarmHH);
  // With HI 80 and HH 90, a jump from 70 to 95 raises HH only. Going 70, 85, 95 raises HI and then
  // HH, and HI stays active until the value is below 80.
  if (start[kAlarmHH] == 0 && !(ov >= hi) && nv >= hi) raise(kAlarmHI);
  if (ov >= hi && !(nv >= hi)) clear(kAlarmHI);
  // Reaching the limit is enough: with LL 10, 12 to 10 raises and 10 to 10.5 clears. A NaN sample
  // is not above the limit either, so it raises LL.
  if (ov > ll && !(nv > ll)) raise(kAlarmLL);
  if (!(ov > ll) && nv > ll) clear(kAlarmLL);
  if (start[kAlarmLL] == 0 && ov > lo && !(nv > lo)) raise(kAlarmLO);
  if (!(ov > lo) && nv > lo) clear(kAlarmLO);
}

// Keeps the same rules as the loop in AlarmCheckRun, but on the caller's configuration and without
// the AnyEdge shortcut; a change to one belongs in both.
inline void CheckOn(const ConnectionConfig& config, int connection, const TConnection& conn, int signal,
                    std::string_view logName, AlarmGrid* grid, TDateTime time, float value) {
  TLastValue* last = LastValueOf(connection, signal);
  if (!last) return;
  if (!(last->Time >= time)) {
    EdgeTestOn(config, connection, signal, conn.Vars[static_cast<std::size_t>(signal)], *last, logName, grid, time,
               value);
    last->Time = time;
  }
  last->Value = value;
}

}  // namespace

namespace {

// The snapshot and the connection of `port` into the cache.
[[gnu::noinline]] void RefreshCache(CheckCache& cache, uint64_t generation, int32_t port) {
  if (generation != cache.generation || !cache.config) {
    cache.config = CurrentConnectionConfig();
    // The number was read before the snapshot was fetched. If a new one was published in between,
    // the older number kept here makes the next run refresh again.
    cache.generation = generation;
    cache.limit = ConnectionLimit(*cache.config);
  }
  cache.port = port;
  cache.connection = PortIndex(*cache.config, port);
  const bool known = cache.connection >= 1 && cache.connection <= cache.limit;
  cache.conn = known ? &cache.config->Connections[static_cast<std::size_t>(cache.connection)] : nullptr;
  cache.signals = known ? SignalCount(*cache.conn) : 0;
}

// Whether any of the eight tests would act on this sample: when none does,
// the edge test changes nothing, and the check only keeps the sample.
inline bool AnyEdge(const TVar& var, const TLastValue& last, float nv) {
  const float hh = var.HH, hi = var.HI, lo = var.LO, ll = var.LL;
  const float ov = last.Value;
  const bool hhWas = ov >= hh, hhIs = nv >= hh, hiWas = ov >= hi, hiIs = nv >= hi;
  const bool llWas = ov > ll, llIs = nv > ll, loWas = ov > lo, loIs = nv > lo;
  // Must stay in step with EdgeTestOn, or events are lost. Reading the starts as they were before
  // the sample is enough: a test changes the HH or LL start only when that limit is crossed, and
  // then the result is true already.
  return hhWas != hhIs || (hiWas != hiIs && (hiWas || last.Start[kAlarmHH] == 0)) || llWas != llIs ||
         (loWas != loIs && (!loWas || last.Start[kAlarmLL] == 0));
}

[[gnu::noinline]] void EdgeTestAt(const CheckCache& cache, int signal, TLastValue& last, std::string_view logName,
                                  AlarmGrid* grid, TDateTime time, float value) {
  // Relies on the caller having checked that conn is set and the signal is in range.
  EdgeTestOn(*cache.config, cache.connection, signal, cache.conn->Vars[static_cast<std::size_t>(signal)], last,
             logName, grid, time, value);
}

}  // namespace

void AlarmCheck(int area, int curve, std::string_view logName, AlarmGrid* grid, TDateTime time, float value) {
  AlarmCheckRun(area, curve, logName, grid, std::span<const TDateTime>(&time, 1), std::span<const float>(&value, 1));
}

// The slot, its signal and the signal's check state are found once for the
// run; each sample then takes a few comparisons, unless it crosses a limit.
void AlarmCheckRun(int area, int curve, std::string_view logName, AlarmGrid* grid, std::span<const TDateTime> times,
                   std::span<const float> values) {
  // Samples that come while alarms are off leave no trace, so the first one after switching on is
  // compared with the last value kept before.
  if (!AlarmEnabled.load(std::memory_order_relaxed)) return;
  if (area < 1 || area > kMaxAreas || curve < 1 || curve > kCurvesPerArea) return;
  const TAreaCurve& slot = AreaCurves[static_cast<std::size_t>(area)][static_cast<std::size_t>(curve)];
  const int32_t port = slot.Port;
  const int channel = slot.Channel;
  CheckCache& cache = TheCache;
  const uint64_t generation = ConnectionConfigGeneration();
  // A negative connection is never taken as cached, so such a port is looked up anew on each run.
  if (generation != cache.generation || !cache.config || cache.connection < 0 || cache.port != port)
    RefreshCache(cache, generation, port);
  if (!cache.conn || channel < 1 || channel > cache.signals) return;
  TLastValue* last = LastValueOf(cache.connection, channel);
  if (!last) return;
  const TVar& var = cache.conn->Vars[static_cast<std::size_t>(channel)];
  const bool tested = !var.IsString && (var.ALM & 1) != 0;
  const std::size_t n = std::min(times.size(), values.size());
  for (std::size_t k = 0; k < n; ++k) {
    const TDateTime time = times[k];
    const float value = values[k];
    if (!(last->Time >= time)) {
      // A first sample has no value to compare with, so it goes to the full test whatever AnyEdge
      // would say.
      if (tested && (!last->Checked || AnyEdge(var, *last, value)))
        EdgeTestAt(cache, channel, *last, logName, grid, time, value);
      last->Time = time;
    }
    // Kept even for a sample that is not newer. With times 10, 12, 11 the third is not tested, but
    // its value is what the fourth is compared with.
    last->Value = value;
  }
}

void AlarmCheckSignal(const ConnectionConfig& config, int connection, int signal, std::string_view logName,
                      AlarmGrid* grid, TDateTime time, float value) {
  if (!AlarmEnabled.load(std::memory_order_relaxed)) return;
  if (connection < 1 || connection > ConnectionLimit(config)) return;
  const TConnection& conn = config.Connections[static_cast<std::size_t>(connection)];
  if (signal < 1 || signal > SignalCount(conn)) return;
  CheckOn(config, connection, conn, signal, logName, grid, time, value);
}

// Runs the tests alone: it does not ask whether alarms are on and stores neither time nor value,
// though Checked and the starts do change. Keeping the value for the next comparison is left to
// the caller.
void AlarmEdgeTest(const ConnectionConfig& config, int connection, int signal, std::string_view logName,
                   AlarmGrid* grid, TDateTime time, float value) {
  if (connection < 1 || connection > ConnectionLimit(config)) return;
  const TConnection& conn = config.Connections[static_cast<std::size_t>(connection)];
  if (signal < 1 || signal > SignalCount(conn)) return;
  TLastValue* last = LastValueOf(connection, signal);
  if (!last) return;
  EdgeTestOn(config, connection, signal, conn.Vars[static_cast<std::size_t>(signal)], *last, logName, grid, time,
             value);
}

void AlarmRaise(const ConnectionConfig& config, int connection, int signal, const std::string& alarmType,
                AlarmGrid* grid, std::string_view logName, TDateTime time, float value, AlarmLevel level) {
  // Comes before the checks below, so the sound is requested even without a grid.
  AlarmSoundRequest(level).store(1);
  if (!grid || !AlarmEnabled.load()) return;
  if (connection < 1 || connection > ConnectionLimit(config)) return;
  const TConnection& conn = config.Connections[static_cast<std::size_t>(connection)];
  if (signal < 1 || signal > SignalCount(conn)) return;
  const TVar& var = conn.Vars[static_cast<std::size_t>(signal)];

  // Row 0 and the empty last row are no alarms: a row count of 2 means none, 3 means one. The
  // oldest rows are queued for the log before they are erased, as their cells are gone afterwards.
  if (grid->RowCount() - 2 >= kAlarmMaxRows) {
    AlarmLogQueueRows(*grid, 1, kAlarmTrimRows, logName);
    grid->EraseRows(1, kAlarmTrimRows);
  }
  // The empty last row takes the new alarm. It is read after the trim, which moves the rows up, so
  // the number in column 0 falls back too.
  const int r = grid->RowCount() - 1;
  AlarmGrid::Row row;
  row[0] = std::to_string(r);
  row[1] = AlarmSignalId(conn.Port, signal);
  row[2] = AlarmDateText(time);
  row[3] = AlarmTimeText(time);
  row[4] = var.Name.str();
  row[5] = var.Note.str();
  row[6] = alarmType;
  row[7] = AlarmLevelText(level);
  row[8] = conn.Note.str();
  row[9] = var.Zym_symbol.str();
  row[10] = AlarmValueText(var, value);
  const float limits[4] = {var.HH, var.HI, var.LO, var.LL};
  for (int i = 0; i < 4; ++i) row[static_cast<std::size_t>(11 + i)] = FormatValue(static_cast<int8_t>(var.Dec), limits[i], kValueTextLimit);
  grid->SetRow(r, std::move(row));
  // Adds a new empty row below the alarm, which the next raise will fill.
  grid->SetRowCount(r + 2);
  if (AlarmAutoScroll.load() && grid->Visible()) grid->SelectRow(grid->RowCount() - 1);
}

void AlarmClear(const ConnectionConfig& config, int connection, int signal, AlarmLevel level, AlarmGrid* grid,
                std::string_view logName, TDateTime start, TDateTime end) {
  AlarmSoundRequest(level).store(0);
  if (!grid) return;
  if (connection < 1 || connection > ConnectionLimit(config)) return;
  const TConnection& conn = config.Connections[static_cast<std::size_t>(connection)];
  const std::string id = AlarmSignalId(conn.Port, signal);
  const std::string date = AlarmDateText(start);
  const std::string time = AlarmTimeText(start);
  const char* levelText = AlarmLevelText(level);
  const std::string duration = AlarmDurationText(start, end);
  // From the newest row upwards, as the alarm that clears is likely a recent one; row 0 is left
  // out.
  for (int r = grid->RowCount() - 1; r >= 1; --r) {
    if (grid->Cell(r, 1) == id && grid->Cell(r, 2) == date && grid->Cell(r, 3) == time && grid->Cell(r, 7) == levelText) {
      AlarmGrid::Row row = grid->RowAt(r);
      row[16] = duration;
      row[15].clear();
      grid->SetRow(r, std::move(row));
      return;
    }
  }
  // No row matched, as when the trim has taken it out of the grid, so the duration goes to the log
  // under the same four values that identify a row.
  AlarmLogWriteKey(logName, id + "," + date + "," + time + "," + levelText, "Duration", duration, start);
}

}  // namespace zym
