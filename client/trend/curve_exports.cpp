#include "client/trend/curve_exports.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <tuple>
#include <cerrno>

#include "client/datafiles/curve_csv.h"
#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/job_progress.h"
#include "client/model/drag_state.h"
#include "client/model/sample_slot.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_flags.h"
#include "client/trend/cursor_span.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/format.h"
#include "common/log.h"
#include "platform/atomic_file.h"
#include "client/model/sample_summary.h"

namespace zym {

std::atomic<uint16_t> ExportEveryN{1};
std::string LastExportFolder;
std::vector<TConnection> CompareConnections;
std::vector<std::vector<std::vector<uint8_t>>> CompareSamples;

namespace {

constexpr double kMsPerDayD = 86400000.0;
constexpr float kNoMin = 3.4e38f;
constexpr float kNoMax = -3.4e38f;

std::atomic<RangeDialogView*> g_rangeDialog{nullptr};

using BusyClaim = CurvesBusyClaim;

// What an export needs of one used curve, copied out of the tables.
struct CurveInfo {
  int area = 0, curve = 0;  // its place on the panel
  int slot = 0;
  uint8_t cls = kClassAnalog;
  bool expr = false;
  double period = 0;
  int16_t strLen = 0;
  uint8_t decimals = 0;
  int16_t connIndex = 0;
  int32_t port = 0;
  int16_t channel = 0;
  std::string name, note, unit;
};

// Used curves in curve order: areas 1..UsedAreaCount, curves 1..AreaCurveCount.
std::vector<CurveInfo> UsedCurves() REQUIRES(WorkspaceMutex) {
  std::vector<CurveInfo> out;
  const int areas = std::min(UsedAreaCount(), kMaxAreas);
  for (int a = 1; a <= areas; ++a) {
    const int count = std::min<int>(AreaCurveCount[a], kCurvesPerArea);
    for (int c = 1; c <= count; ++c) {
      const TAreaCurve& k = AreaCurves[a][c];
      const int slot = k.SignalIndex;
      if (!IsSlotInUse(k) || !IsValidSignalIndex(slot)) continue;
      CurveInfo i;
      i.area = a;
      i.curve = c;
      i.slot = slot;
      i.cls = k.CurveClass;
      i.expr = k.ExprFlag == kExprCurve;
      i.period = k.Period;
      i.strLen = k.StrLen;
      i.decimals = k.Decimals;
      i.connIndex = k.ConnIndex;
      i.port = k.Port;
      i.channel = k.Channel;
      i.name = k.Name.str();
      i.note = k.Note.str();
      i.unit = k.Unit.str();
      out.push_back(std::move(i));
    }
  }
  return out;
}

double ReferencePeriod() REQUIRES(WorkspaceMutex) {
  const double p = AreaCurves[1][1].Period;
  return p;
}

bool IsTextCurve(const CurveInfo& c) { return c.cls == kClassText; }

// Samples (or texts) a slot holds, within its arrays.
int64_t SlotCount(const CurveInfo& c) REQUIRES(WorkspaceMutex) {
  const std::size_t s = static_cast<std::size_t>(c.slot);
  const int32_t stored = DisplaySignals[s].Count;  // a packed field: copied before std::max
  const int64_t count = std::max<int32_t>(0, stored);
  if (IsTextCurve(c)) return s < Texts.size() ? std::min<int64_t>(count, static_cast<int64_t>(Texts[s].size())) : 0;
  return s < Samples.size() ? std::min<int64_t>(count, static_cast<int64_t>(Samples[s].size())) : 0;
}

// The sample-time rule.
struct SampleClock {
  const std::vector<TDateTime>* stamps = nullptr;
  TDateTime start = 0;
  double period = 0;
  bool At(int64_t i, TDateTime& t) const {
    if (stamps) {
      if (i < 0 || static_cast<std::size_t>(i) >= stamps->size()) return false;
      t = (*stamps)[static_cast<std::size_t>(i)];
      return true;
    }
    t = start + static_cast<double>(i) * period / kMsPerDayD;
    return true;
  }
};

const std::vector<TDateTime> kNoStamps;

SampleClock ClockOf(const CurveInfo& c) REQUIRES(WorkspaceMutex) {
  SampleClock clock;
  if (TimeStampedMode) {
    const std::size_t s = static_cast<std::size_t>(c.slot);
    if (UsesRealtimeClock(c.connIndex))
      clock.stamps = ConnectionStamps.empty() ? &kNoStamps : &ConnectionStamps[0];
    else
      clock.stamps = s < Stamps.size() ? &Stamps[s] : &kNoStamps;
    return clock;
  }
  clock.start = DisplaySignals[static_cast<std::size_t>(c.slot)].StartTime;
  clock.period = c.period;
  return clock;
}

// The time span of all samples the curves hold: the data span, or, when a
// configuration read has emptied it while the curves kept their samples,
// the span from the earliest to the latest sample of the used curves.
// False when no used curve holds a sample.
bool HeldSpan(TDateTime& start, TDateTime& end) REQUIRES(WorkspaceMutex) {
  bool any = false;
  TDateTime first = 0, last = 0;
  for (const CurveInfo& c : UsedCurves()) {
    const SampleClock clock = ClockOf(c);
    int64_t n = SlotCount(c);
    if (clock.stamps) n = std::min<int64_t>(n, static_cast<int64_t>(clock.stamps->size()));
    TDateTime a = 0, b = 0;
    if (n <= 0 || !clock.At(0, a) || !clock.At(n - 1, b)) continue;
    first = any ? std::min(first, a) : a;
    last = any ? std::max(last, b) : b;
    any = true;
  }
  if (!any) return false;
  if (DataStart <= DataEnd) {
    start = DataStart;
    end = DataEnd;
  } else {
    start = first;
    end = last;
  }
  return true;
}

// Which samples of the time span an export keeps: those between the cursors
// as the statistics count them, or those whose time lies within [start, end].
struct ExportSpan {
  bool cursors = false;
  int x1 = 0, x2 = 0;  // the cursors' plot x
  TDateTime start = 0, end = 0;
};

// One curve's part of the span: its samples between the cursors on a time
// area; on the other kinds (and for whole spans) a time window.
struct CurveSpan {
  bool byRun = false;
  SampleRuns run;
  TDateTime start = 0, end = 0;
  bool Keeps(int64_t i, const SampleClock& clock) const {
    if (byRun) return run.holds(i);
    TDateTime t = 0;
    return clock.At(i, t) && start <= t && t <= end;
  }
};

bool IsTimeKind(const TGraphArea& g) { return !IsXYKind(g) && !IsFFTKind(g) && !IsFilterKind(g); }

CurveSpan SpanOf(const CurveInfo& c, const ExportSpan& span, int64_t count) REQUIRES(WorkspaceMutex) {
  CurveSpan out;
  out.start = span.start;
  out.end = span.end;
  if (span.cursors && c.area >= 1 && c.area <= kMaxAreas && IsTimeKind(GraphAreas[c.area])) {
    out.byRun = true;
    out.run = CursorSampleRuns(c.area, c.curve, count, span.x1, span.x2);
  }
  return out;
}

// Whether an x1~x2 export keeps any sample: a csv takes only the curves of
// the reference curve's period.
bool AnyBetweenCursors(bool csv) REQUIRES(WorkspaceMutex) {
  ExportSpan span;
  span.cursors = true;
  span.x1 = CursorPlotX1;
  span.x2 = CursorPlotX2;
  const TDateTime t1 = CursorTimeAt(CursorPlotX1, ViewStart, ViewEnd, PlotWidth);
  const TDateTime t2 = CursorTimeAt(CursorPlotX2, ViewStart, ViewEnd, PlotWidth);
  span.start = std::min(t1, t2);
  span.end = std::max(t1, t2);
  const int64_t n = EffectiveDecimation();
  const double reference = ReferencePeriod();
  for (const CurveInfo& c : UsedCurves()) {
    if (csv && c.period != reference) continue;
    const int64_t count = SlotCount(c);
    const CurveSpan window = SpanOf(c, span, count);
    const SampleClock clock = ClockOf(c);
    if (window.byRun) {
      for (const SampleRun& r : window.run.runs)
        for (int64_t i = (std::max<int64_t>(r.first, 0) + n - 1) / n * n; i <= r.last && i < count; i += n) return true;
      continue;
    }
    for (int64_t i = 0; i < count; i += n)
      if (window.Keeps(i, clock)) return true;
  }
  return false;
}

// The range test on the range curve (curve 1 of CurrentArea): lower < v <
// upper, bounds excluded; an index beyond the range curve's samples fails.
struct RangeTest {
  bool on = false;
  float lower = 0, upper = 0;
  int slot = 0;
  bool Pass(int64_t i) const REQUIRES(WorkspaceMutex) {
    if (!on) return true;
    const std::size_t s = static_cast<std::size_t>(slot);
    if (!IsValidSignalIndex(slot) || s >= Samples.size()) return false;
    const int32_t stored = DisplaySignals[s].Count;
    const int64_t count = std::min<int64_t>(std::max<int32_t>(0, stored),
                                            static_cast<int64_t>(Samples[s].size()));
    if (i < 0 || i >= count) return false;
    const float v = Samples[s][static_cast<std::size_t>(i)];
    return lower < v && v < upper;
  }
};

RangeTest MakeRange(bool on, float lower, float upper) REQUIRES(WorkspaceMutex) {
  RangeTest r;
  r.on = on;
  r.lower = lower;
  r.upper = upper;
  const int area = std::clamp<int>(CurrentArea, 1, kMaxAreas);
  r.slot = AreaCurves[area][1].SignalIndex;
  return r;
}

// Texts of the system's language for these boxes.
void InfoBox(WindowHandle owner, const std::string& text) EXCLUDES(WorkspaceMutex) {
  const TLangStr& lang = SystemRuleLangStr();
  ShowMessageBox(MessageBoxRequest{owner, lang.Message[0], text, MessageIcon::Information});
}

// Nothing to write: the box says so, and no file is asked for.
void ReportNothingHeld(WindowHandle owner) EXCLUDES(WorkspaceMutex) {
  InfoBox(owner, CurrentLangStr().Label[kLabelNothingHeld]);
}

// Nothing between the cursors: the box says so, and no file is asked for.
void ReportNothingBetweenCursors(WindowHandle owner) EXCLUDES(WorkspaceMutex) {
  InfoBox(owner, CurrentLangStr().Label[kLabelNothingBetweenCursors]);
}

void ReportNotWritten(WindowHandle owner, const std::string& name, const std::string& why) {
  WriteLog(true, "Export", 1, name + ": " + (why.empty() ? std::string("write failed") : why));
  InfoBox(owner, name + "\r\r" + SystemRuleLangStr().Message[1]);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One channel record of the virtual connection or of a compare set.
TVar ChannelRecord(const CurveInfo& c) {
  TVar v{};
  v.Name = c.name;
  v.Note = c.note;
  v.Unit = c.unit;
  v.Len = c.strLen;
  v.Offset = 0;
  v.Gain = 1;
  if (c.expr || (c.cls != kClassBool && c.cls != kClassText)) {
    v.Type = "REAL";
    v.TypeCode = 5;
  } else if (c.cls == kClassBool) {
    v.Type = "BIT";
    v.TypeCode = 9;
    v.IsBit = 1;
  } else {
    v.Type = "CHAR";
    v.TypeCode = 7;
    v.IsString = 1;
  }
  return v;
}

// One channel's block: the kept samples as bytes and their range.
struct ChannelBytes {
  std::vector<uint8_t> bytes;
  float min = kNoMin, max = kNoMax;
  int64_t samples = 0;
};

// Walks a curve's indexes and copies the kept ones. `keep` decides per index
// (with its sample time when it has one).
template <class Keep>
ChannelBytes CollectChannel(const CurveInfo& c, Keep keep) REQUIRES(WorkspaceMutex) {
  ChannelBytes out;
  const int64_t count = SlotCount(c);
  const std::size_t s = static_cast<std::size_t>(c.slot);
  if (IsTextCurve(c)) {
    out.min = out.max = 0;
    for (int64_t i = 0; i < count; ++i) {
      if (!keep(i)) continue;
      AppendTextSampleBytes(out.bytes, Texts[s][static_cast<std::size_t>(i)], c.strLen);
      ++out.samples;
    }
    return out;
  }
  out.bytes.reserve(static_cast<std::size_t>(count) * sizeof(float));
  const float* values = Samples[s].data();
  for (int64_t i = 0; i < count; ++i) {
    if (!keep(i)) continue;
    const float v = values[i];
    const std::size_t at = out.bytes.size();
    out.bytes.resize(at + sizeof v);
    std::memcpy(out.bytes.data() + at, &v, sizeof v);
    if (v < out.min) out.min = v;
    if (v > out.max) out.max = v;
    ++out.samples;
  }
  return out;
}

// Writes `text` through the atomic writer and commits; the progress goes on
// from `done`.
ExportResult WriteTextFile(WindowHandle owner, platform::AtomicFileWriter& file, const std::string& name,
                           const std::string& text, JobProgress& progress, int64_t done) {
  int err = 0;
  switch (WriteCsvText(file, text, progress, done, err)) {
    case CsvWriteResult::kWritten: return ExportResult::kWritten;
    case CsvWriteResult::kCancelled: return ExportResult::kCancelled;
    case CsvWriteResult::kFailed: break;
  }
  ReportNotWritten(owner, name, std::strerror(err));
  return ExportResult::kFailed;
}

// One csv column as copied out of the tables.
struct CsvColumn {
  CurveInfo curve;
  std::vector<float> values;
  std::vector<std::string> texts;
  std::vector<TDateTime> times;  // of each kept sample, on a stamped clock
  std::vector<std::size_t> rows;  // the row of each kept sample
  std::size_t size() const { return IsTextCurve(curve) ? texts.size() : values.size(); }
};

// On stamped clocks every curve has samples of its own (a curve added while
// monitoring begins later than the others): a row is one stamp, and each
// column's cell in it is its sample of that stamp, or empty. The columns are
// merged in their own order, the earliest next stamp first, so curves that
// share one clock (even one that was set back) give the rows they always had.
std::vector<TDateTime> MergeRowsByStamp(std::vector<CsvColumn>& columns) {
  std::vector<TDateTime> rowTimes;
  std::vector<std::size_t> next(columns.size(), 0);
  for (CsvColumn& col : columns) col.rows.assign(col.times.size(), 0);
  for (;;) {
    bool any = false;
    TDateTime t = 0;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      if (next[c] >= columns[c].times.size()) continue;
      const TDateTime own = columns[c].times[next[c]];
      if (!any || own < t) t = own;
      any = true;
    }
    if (!any) break;
    const std::size_t row = rowTimes.size();
    rowTimes.push_back(t);
    for (std::size_t c = 0; c < columns.size(); ++c)
      if (next[c] < columns[c].times.size() && columns[c].times[next[c]] == t) columns[c].rows[next[c]++] = row;
  }
  return rowTimes;
}

void AppendValue(CurveCsvFile& out, const CsvColumn& col, std::size_t k) {
  if (IsTextCurve(col.curve)) {
    out.Cell(col.texts[k]);
  } else if (col.curve.cls == kClassBool) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(col.values[k]));
    out.RawCell(std::string_view(buf, static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(sizeof buf) - 1))));
  } else {
    out.RawCell(FormatValue(static_cast<int8_t>(col.curve.decimals), col.values[k], kExportValueLimit));
  }
}

// The data-file exports: the virtual connection of every used curve.
// `span` null: every sample.
ExportResult WriteCurvesDat(WindowHandle owner, const std::string& chosen, const ExportSpan* span, bool withinRange,
                            float lower, float upper) EXCLUDES(WorkspaceMutex) {
  BusyClaim claim;
  if (!claim.held()) return ExportResult::kBusy;
  const std::string name = WithExtension(chosen, ".dat");
  const int n = EffectiveDecimation();

  std::vector<CurveInfo> curves;
  TConnectionRecord connection{};
  TDateTime headerStart = span ? span->start : 0;
  uint64_t generation = 0;
  {
    MutexLock lock(WorkspaceMutex);
    curves = UsedCurves();
    connection.Port = kExportPort;
    connection.Kind = kExportKind;
    connection.Note = "Export data";
    connection.TBase = n * ReferencePeriod();
    connection.CH = static_cast<int16_t>(curves.size());
    TDateTime end = 0;
    if (!span && !HeldSpan(headerStart, end)) headerStart = DataStart;
    generation = WorkspaceGeneration;
  }
  std::vector<TVar> vars;
  vars.reserve(curves.size());
  for (const CurveInfo& c : curves) vars.push_back(ChannelRecord(c));

  DataFile86Writer writer;
  if (!writer.Open(name)) {
    ReportNotWritten(owner, name, writer.ErrorText());
    return ExportResult::kFailed;
  }
  if (!writer.WriteHeader(headerStart, 1, n * 10.0) || !writer.WriteConnection(connection, vars)) {
    ReportNotWritten(owner, name, writer.ErrorText());
    return ExportResult::kFailed;
  }
  JobProgress progress(name, static_cast<int64_t>(curves.size()));
  for (std::size_t h = 0; h < curves.size(); ++h) {
    const CurveInfo& c = curves[h];
    ChannelBytes block;
    {
      MutexLock lock(WorkspaceMutex);
      if (WorkspaceGeneration != generation) {
        writer.Abort();
        ReportNotWritten(owner, name, "the curves were replaced during the export");
        return ExportResult::kFailed;
      }
      const SampleClock clock = ClockOf(c);
      const RangeTest range = MakeRange(withinRange && !span, lower, upper);
      const CurveSpan window = span ? SpanOf(c, *span, SlotCount(c)) : CurveSpan{};
      block = CollectChannel(c, [&](int64_t i) REQUIRES(WorkspaceMutex) {
        if (i % n != 0) return false;
        if (span) return window.Keeps(i, clock);
        return range.Pass(i);
      });
    }
    if (!writer.WriteChannel(kExportPort, vars[h].TypeCode, static_cast<uint16_t>(h + 1), block.bytes, block.min,
                             block.max, block.samples)) {
      ReportNotWritten(owner, name, writer.ErrorText());
      return ExportResult::kFailed;
    }
    if (!progress.Step(static_cast<int64_t>(h + 1))) {
      writer.Abort();
      return ExportResult::kCancelled;
    }
  }
  if (!writer.Commit()) {
    ReportNotWritten(owner, name, writer.ErrorText());
    return ExportResult::kFailed;
  }
  return ExportResult::kWritten;
}

ExportResult ExportCsv(WindowHandle owner, const std::string& fileName, bool withinRange, const ExportSpan& span,
                       float lower, float upper) EXCLUDES(WorkspaceMutex);

// The four direct commands.
enum class Direct { kX1X2Csv, kAllCsv, kX1X2Dat, kAllDat };

void DirectExport(WindowHandle owner, Direct what) EXCLUDES(WorkspaceMutex) {
  if (CurvesBusy.load() != 0) return;
  const bool x1x2 = what == Direct::kX1X2Csv || what == Direct::kX1X2Dat;
  const bool csv = what == Direct::kX1X2Csv || what == Direct::kAllCsv;
  const TLangStr& lang = SystemRuleLangStr();
  if (x1x2) {
    bool on = false, any = false;
    {
      MutexLock lock(WorkspaceMutex);
      on = CursorsOn;
      any = on && AnyBetweenCursors(csv);
    }
    if (!on) {
      InfoBox(owner, lang.Message[34]);
      return;
    }
    if (!any) {
      ReportNothingBetweenCursors(owner);
      return;
    }
  } else {
    bool held = false;
    {
      MutexLock lock(WorkspaceMutex);
      TDateTime start = 0, end = 0;
      held = HeldSpan(start, end);
    }
    if (!held) {
      ReportNothingHeld(owner);
      return;
    }
  }
  FileDialogRequest req;
  req.owner = owner;
  req.save = true;
  req.title = lang.Popu[what == Direct::kX1X2Csv ? 32 : what == Direct::kX1X2Dat ? 33 : what == Direct::kAllCsv ? 34 : 35];
  req.filter = csv ? "(*.csv)|*.csv" : "(*.dat)|*.dat";
  req.fileName = "Untitled";
  req.folder = LastExportFolder;
  const std::string chosen = AskFileName(req);
  if (chosen.empty()) return;
  BusyCursor busy;
  ExportSpan span;
  bool held = true;
  {
    MutexLock lock(WorkspaceMutex);
    if (x1x2) {
      // The samples the statistics grid counts between the cursors.
      span.cursors = true;
      span.x1 = CursorPlotX1;
      span.x2 = CursorPlotX2;
      std::tie(span.start, span.end) = StoreCursorTimes();
      held = AnyBetweenCursors(csv);
    } else if (!HeldSpan(span.start, span.end)) {
      held = false;
    }
  }
  if (!held) {
    if (x1x2) ReportNothingBetweenCursors(owner);
    else ReportNothingHeld(owner);
    return;
  }
  ExportResult result = ExportResult::kFailed;
  switch (what) {
    case Direct::kX1X2Csv:
    case Direct::kAllCsv: result = ExportCsv(owner, chosen, false, span, 0, 0); break;
    case Direct::kX1X2Dat: result = WriteCurvesDat(owner, chosen, &span, false, 0, 0); break;
    case Direct::kAllDat: result = ExportAllCurvesDat(owner, chosen, false, 0, 0); break;
  }
  // The next dialog starts where a file was written, never where writing failed.
  if (result == ExportResult::kWritten) LastExportFolder = FolderOf(chosen);
}

void RangeCommand(WindowHandle owner, bool asCsv) EXCLUDES(WorkspaceMutex) {
  bool isText = false;
  const std::string line = RangeCurveLine(owner, isText);
  if (isText) return;
  if (RangeDialogView* dialog = g_rangeDialog.load()) dialog->ShowModal(asCsv, line);
}

// Shifts `v` so that index b lands at index a; vacated places get `fill`.
template <class T>
void ShiftArray(T* v, int64_t count, int64_t a, int64_t b, const T& fill) {
  if (a < b) {
    const int64_t d = b - a;
    std::move(v + d, v + count, v);
    std::fill(v + (count - d), v + count, fill);
  } else if (a > b) {
    const int64_t d = a - b;
    std::move_backward(v, v + (count - d), v + count);
    std::fill(v, v + d, fill);
  }
}

int64_t TruncIndex(double v) {
  if (!(v > -1e15)) return std::numeric_limits<int64_t>::min();
  if (!(v < 1e15)) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(std::trunc(v));
}

// The indexes of both cut times in curve c's samples; false leaves it unchanged.
bool CutIndexes(const CurveInfo& c, int64_t count, TDateTime t1, TDateTime t2, int64_t& a, int64_t& b)
    REQUIRES(WorkspaceMutex) {
  if (!TimeStampedMode) {
    if (!(c.period > 0)) return false;
    const TDateTime start = DisplaySignals[static_cast<std::size_t>(c.slot)].StartTime;
    a = TruncIndex((t1 - start) * kMsPerDayD / c.period);
    b = TruncIndex((t2 - start) * kMsPerDayD / c.period);
    return 0 <= a && a < count && 0 <= b && b < count;
  }
  const std::vector<TDateTime>* stamps = nullptr;
  if (UsesRealtimeClock(c.connIndex)) {
    if (ConnectionStamps.empty()) return false;
    stamps = &ConnectionStamps[0];
    if (stamps->empty()) return false;
  } else {
    const std::size_t s = static_cast<std::size_t>(c.slot);
    if (c.slot > kMaxSignalIndex || s >= Stamps.size() || Stamps[s].size() < 2) return false;
    stamps = &Stamps[s];
  }
  const int last = static_cast<int>(std::min<std::size_t>(stamps->size() - 1, std::numeric_limits<int>::max()));
  a = ValueToPixel(0, last, stamps->back(), stamps->front(), t1);
  b = ValueToPixel(0, last, stamps->back(), stamps->front(), t2);
  const int64_t size = static_cast<int64_t>(stamps->size());
  // The shift moves samples, so both indexes must also lie within them.
  return 0 <= a && a < size && 0 <= b && b < size && a < count && b < count;
}

}  // namespace

int EffectiveDecimation() { return std::max<int>(1, ExportEveryN.load()); }

TDateTime CursorTimeAt(int x, TDateTime from, TDateTime to, int plotWidth) {
  if (plotWidth <= 1) return from;
  return InterpolateLinear(x, 1, plotWidth, from, to);
}

std::pair<TDateTime, TDateTime> StoreCursorTimes() {
  CursorTime1 = CursorTimeAt(CursorPlotX1, ViewStart, ViewEnd, PlotWidth);
  CursorTime2 = CursorTimeAt(CursorPlotX2, ViewStart, ViewEnd, PlotWidth);
  if (CursorTime1 < CursorTime2) return {CursorTime1, CursorTime2};
  return {CursorTime2, CursorTime1};
}

namespace {

ExportResult ExportCsv(WindowHandle owner, const std::string& fileName, bool withinRange, const ExportSpan& span,
                       float lower, float upper) EXCLUDES(WorkspaceMutex) {
  BusyClaim claim;
  if (!claim.held()) return ExportResult::kBusy;
  const std::string name = WithExtension(fileName, ".csv");
  platform::AtomicFileWriter file;
  errno = 0;
  if (!file.Open(name, 0644)) {
    const int err = errno;
    ReportNotWritten(owner, name, std::strerror(err != 0 ? err : EIO));
    return ExportResult::kFailed;
  }
  const int n = EffectiveDecimation();

  // Copy: the kept samples of each column, and the time of each row from
  // the first column that reaches it (on stamped clocks, from the merge of
  // every column's stamps).
  std::vector<CsvColumn> columns;
  std::vector<TDateTime> rowTimes;
  bool stamped = false;
  {
    MutexLock lock(WorkspaceMutex);
    const double reference = ReferencePeriod();
    stamped = TimeStampedMode;
    const RangeTest range = MakeRange(withinRange, lower, upper);
    for (CurveInfo& c : UsedCurves()) {
      if (c.period != reference) continue;
      CsvColumn col;
      col.curve = std::move(c);
      const CurveInfo& k = col.curve;
      const SampleClock clock = ClockOf(k);
      const int64_t count = SlotCount(k);
      const CurveSpan window = SpanOf(k, span, count);
      const std::size_t s = static_cast<std::size_t>(k.slot);
      // Between the cursors only the run is walked (from its first kept index).
      const int64_t from = window.byRun ? (std::max<int64_t>(window.run.first(), 0) + n - 1) / n * n : 0;
      const int64_t to = window.byRun ? std::min(window.run.last() + 1, count) : count;
      if (!IsTextCurve(k)) col.values.reserve(static_cast<std::size_t>(std::max<int64_t>(to - from, 0) / n + 1));
      for (int64_t i = from; i < to; i += n) {
        TDateTime t = 0;
        if (!range.Pass(i) || !window.Keeps(i, clock) || !clock.At(i, t)) continue;
        if (stamped) col.times.push_back(t);
        else if (col.size() == rowTimes.size()) rowTimes.push_back(t);
        if (IsTextCurve(k)) {
          const std::string text = Texts[s][static_cast<std::size_t>(i)].str();
          col.texts.push_back(stamped ? text : Trim(text));
        } else {
          col.values.push_back(Samples[s][static_cast<std::size_t>(i)]);
        }
      }
      columns.push_back(std::move(col));
    }
  }
  if (stamped) {
    rowTimes = MergeRowsByStamp(columns);
  } else {
    for (CsvColumn& col : columns) {
      col.rows.resize(col.size());
      for (std::size_t k = 0; k < col.rows.size(); ++k) col.rows[k] = k;
    }
  }

  // Format into one buffer.
  const std::size_t rows = columns.empty() ? 0 : rowTimes.size();
  const int64_t chunks = 0;
  JobProgress progress(name, static_cast<int64_t>(rows) + chunks);
  // The head's times are those of the rows it heads: the earliest and the
  // latest row (on a clock that runs forward, the first and the last). The
  // rows are the samples whose steps meet the span, and the first of them
  // may begin before its start, the last after its end.
  TDateTime start = span.start, end = span.end;
  if (rows > 0) {
    const auto [earliest, latest] = std::minmax_element(rowTimes.begin(), rowTimes.end());
    start = *earliest;
    end = *latest;
  }
  CurveCsvFile csv(start, end);
  csv.Reserve(128 + columns.size() * 256 + rows * (26 + columns.size() * 14));
  if (!columns.empty()) {
    std::vector<CsvColumnHead> heads;
    for (const CsvColumn& col : columns) {
      const CurveInfo& k = col.curve;
      CsvColumnHead h;
      h.name = k.name;
      h.note = k.note;
      h.unit = k.unit;
      h.period = Format("%.3fms", n * k.period);
      h.type = k.cls == kClassBool ? "BIT" : IsTextCurve(k) ? "CHAR" : "REAL";
      h.length = k.cls == kClassBool ? "1" : IsTextCurve(k) ? std::to_string(k.strLen) : "4";
      heads.push_back(std::move(h));
    }
    csv.HeadLines(heads);
  }
  std::vector<std::size_t> next(columns.size(), 0);
  for (std::size_t r = 0; r < rows; ++r) {
    csv.BeginRow(rowTimes[r]);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const CsvColumn& col = columns[c];
      std::size_t& k = next[c];
      if (k < col.rows.size() && col.rows[k] == r)
        AppendValue(csv, col, k++);
      else
        csv.EmptyCell();
    }
    csv.EndRow();
    if ((r & 0xFFFF) == 0xFFFF && !progress.Step(static_cast<int64_t>(r + 1))) {
      file.Abort();
      return ExportResult::kCancelled;
    }
  }
  columns.clear();
  const std::string& out = csv.text();
  progress.SetTotal(static_cast<int64_t>(rows) + CsvWriteSteps(out.size()));
  return WriteTextFile(owner, file, name, out, progress, static_cast<int64_t>(rows));
}

}  // namespace

ExportResult ExportCurvesCsv(WindowHandle owner, const std::string& fileName, bool withinRange, TDateTime start,
                             TDateTime end, float lower, float upper) {
  return ExportCsv(owner, fileName, withinRange, ExportSpan{false, 0, 0, start, end}, lower, upper);
}

ExportResult ExportCurvesDat(WindowHandle owner, const std::string& fileName, TDateTime start, TDateTime end) {
  const ExportSpan span{false, 0, 0, start, end};
  return WriteCurvesDat(owner, fileName, &span, false, 0, 0);
}

ExportResult ExportAllCurvesDat(WindowHandle owner, const std::string& fileName, bool withinRange, float lower,
                                float upper) {
  return WriteCurvesDat(owner, fileName, nullptr, withinRange, lower, upper);
}

void x1x2asExcel1Click(WindowHandle owner) { DirectExport(owner, Direct::kX1X2Csv); }
void AllasExcel1Click(WindowHandle owner) { DirectExport(owner, Direct::kAllCsv); }
void x1x2asBinary1Click(WindowHandle owner) { DirectExport(owner, Direct::kX1X2Dat); }
void AllasBinary1Click(WindowHandle owner) { DirectExport(owner, Direct::kAllDat); }

void SetRangeDialog(RangeDialogView* dialog) { g_rangeDialog.store(dialog); }

std::string RangeCurveLine(WindowHandle owner, bool& isText) {
  std::string name;
  int32_t port = 0;
  int16_t channel = 0;
  {
    MutexLock lock(WorkspaceMutex);
    const int area = std::clamp<int>(CurrentArea, 1, kMaxAreas);
    const TAreaCurve& k = AreaCurves[area][1];
    isText = k.CurveClass == kClassText;
    name = k.Name.str();
    port = k.Port;
    channel = k.Channel;
  }
  if (isText) {
    InfoBox(owner, Format("%s%s", name, std::string("\r\r") + SystemRuleLangStr().Label[282]));
    return {};
  }
  return Format("[%d:%d]%s", port, static_cast<int>(channel), name);
}

void AllwithasExcel1Click(WindowHandle owner) { RangeCommand(owner, true); }
void AllwithasBinary1Click(WindowHandle owner) { RangeCommand(owner, false); }

void RangeDialogOk(WindowHandle owner, bool asCsv, RangeEdits& edits) {
  const float lower = StrToFloatSafe(edits.lower);
  const float upper = StrToFloatSafe(edits.upper);
  edits.lower = Format("%.3f", static_cast<double>(lower));
  edits.upper = Format("%.3f", static_cast<double>(upper));
  const TLangStr& lang = SystemRuleLangStr();
  FileDialogRequest req;
  req.owner = owner;
  req.save = true;
  req.title = lang.Label[asCsv ? 435 : 436];
  req.filter = asCsv ? "(*.csv)|*.csv" : "(*.dat)|*.dat";
  req.fileName = "Untitled";
  req.folder = LastExportFolder;
  const std::string chosen = AskFileName(req);
  if (chosen.empty()) return;
  BusyCursor busy;
  ExportResult result = ExportResult::kFailed;
  if (asCsv) {
    TDateTime start = 0, end = 0;
    bool held = false;
    {
      MutexLock lock(WorkspaceMutex);
      held = HeldSpan(start, end);
    }
    if (!held) {
      ReportNothingHeld(owner);
      return;
    }
    result = ExportCurvesCsv(owner, chosen, true, start, end, lower, upper);
  } else {
    result = ExportAllCurvesDat(owner, chosen, true, lower, upper);
  }
  if (result == ExportResult::kWritten) LastExportFolder = FolderOf(chosen);
}

std::string CompareNote(std::string_view firstNote, TDateTime start) {
  std::string note(firstNote);
  note += ' ';
  AppendExportTime(note, start);
  if (note.size() > 63) note.resize(63);
  return note;
}

void Addsamecomparedata1Click(WindowHandle owner) {
  BusyClaim claim;
  if (!claim.held()) return;
  bool on = false;
  {
    MutexLock lock(WorkspaceMutex);
    on = CursorsOn;
  }
  if (!on) {
    InfoBox(owner, SystemRuleLangStr().Message[34]);
    return;
  }
  BusyCursor busy;
  std::string firstNote;
  {
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    if (config->ConnectionCount >= 1 && config->Connections.size() > 1) firstNote = config->Connections[1].Note.str();
  }
  MutexLock lock(WorkspaceMutex);
  const TDateTime x1 = CursorTimeAt(CursorPlotX1, ViewStart, ViewEnd, PlotWidth);
  const TDateTime x2 = CursorTimeAt(CursorPlotX2, ViewStart, ViewEnd, PlotWidth);
  const TDateTime t1 = std::min(x1, x2), t2 = std::max(x1, x2);
  // The samples the statistics count between the cursors, as the x1~x2
  // exports keep them: the grid's Num is the count of each channel.
  ExportSpan span;
  span.cursors = true;
  span.x1 = CursorPlotX1;
  span.x2 = CursorPlotX2;
  span.start = t1;
  span.end = t2;
  const std::vector<CurveInfo> curves = UsedCurves();
  if (CompareConnections.empty()) {
    CompareConnections.emplace_back();
    CompareSamples.emplace_back();
  }
  TConnection set{};
  set.Port = static_cast<int32_t>(CompareConnections.size());
  set.CH = static_cast<int16_t>(curves.size());
  set.TBase = ReferencePeriod();
  set.Kind = kExportKind;
  set.Note = CompareNote(firstNote, t1);
  set.Vars.resize(curves.size() + 1);
  std::vector<std::vector<uint8_t>> bytes(curves.size() + 1);
  for (std::size_t h = 0; h < curves.size(); ++h) {
    const CurveInfo& c = curves[h];
    const SampleClock clock = ClockOf(c);
    const CurveSpan window = SpanOf(c, span, SlotCount(c));
    ChannelBytes block = CollectChannel(c, [&](int64_t i) REQUIRES(WorkspaceMutex) { return window.Keeps(i, clock); });
    TVar v = ChannelRecord(c);
    if (!IsTextCurve(c)) {
      v.HH = block.max;
      v.LL = block.min;
    }
    set.Vars[h + 1] = v;
    bytes[h + 1] = std::move(block.bytes);
  }
  CompareConnections.push_back(std::move(set));
  CompareSamples.push_back(std::move(bytes));
}

void Savesamecomparedatatodatafile1Click(WindowHandle owner) {
  if (CompareConnections.size() < 2) {
    InfoBox(owner, "Same compare data is not selected!");
    return;
  }
  BusyClaim claim;
  if (!claim.held()) return;
  FileDialogRequest req;
  req.owner = owner;
  req.save = true;
  req.title = "Export same compare data(x1~x2) as";
  req.filter = "(*.dat)|*.dat";
  req.fileName = "Untitled";
  const std::string name = AskFileName(req);
  if (name.empty()) return;
  DataFile86Writer writer;
  if (!writer.Open(name)) {
    ReportNotWritten(owner, name, writer.ErrorText());
    return;
  }
  BusyCursor busy;
  TDateTime start = 0;
  {
    MutexLock lock(WorkspaceMutex);
    start = CursorTime1;
  }
  const std::size_t sets = CompareConnections.size() - 1;
  bool ok = writer.WriteHeader(start, static_cast<int16_t>(sets), 10.0);
  int64_t total = 0;
  for (std::size_t k = 1; ok && k <= sets; ++k) {
    const TConnection& c = CompareConnections[k];
    const int16_t count = c.CH;
    total += count;
    ok = writer.WriteConnection(c, std::span<const TVar>(c.Vars).subspan(1, static_cast<std::size_t>(count)));
  }
  JobProgress progress(name, total);
  int64_t done = 0;
  for (std::size_t k = 1; ok && k <= sets; ++k) {
    const TConnection& c = CompareConnections[k];
    const int16_t count = c.CH;
    for (int j = 1; ok && j <= count; ++j) {
      const TVar& v = c.Vars[static_cast<std::size_t>(j)];
      const std::vector<uint8_t>& bytes = CompareSamples[k][static_cast<std::size_t>(j)];
      const int16_t len = v.Len;
      const int64_t samples = v.IsString ? (len > 0 ? static_cast<int64_t>(bytes.size()) / len : 0)
                                         : static_cast<int64_t>(bytes.size() / sizeof(float));
      ok = writer.WriteChannel(static_cast<int32_t>(k), v.TypeCode, static_cast<uint16_t>(j), bytes, v.LL, v.HH,
                               samples);
      if (ok && !progress.Step(++done)) {
        writer.Abort();
        return;
      }
    }
  }
  if (!ok || !writer.Commit()) {
    ReportNotWritten(owner, name, writer.ErrorText());
    return;
  }
  CompareConnections.clear();
  CompareSamples.clear();
}

bool CutAreaBeforeX1() {
  const int area = CurrentArea;
  TGraphArea* g = FindGraphArea(area);
  if (!g || HasKindFlag(*g) || !CursorsOn) return false;
  const TDateTime ownStart = g->OwnStart, ownEnd = g->OwnEnd;
  CursorTime1 = CursorTimeAt(CursorPlotX1, ownStart, ownEnd, PlotWidth);
  CursorTime2 = CursorTimeAt(CursorPlotX2, ownStart, ownEnd, PlotWidth);
  const int count = std::min<int>(AreaCurveCount[area], kCurvesPerArea);
  for (int c = 1; c <= count; ++c) {
    const TAreaCurve& k = AreaCurves[area][c];
    if (!IsSlotInUse(k) || !IsValidSignalIndex(k.SignalIndex)) continue;
    CurveInfo info;
    info.slot = k.SignalIndex;
    info.cls = k.CurveClass;
    info.period = k.Period;
    info.connIndex = k.ConnIndex;
    const int64_t n = SlotCount(info);
    int64_t a = 0, b = 0;
    if (!CutIndexes(info, n, CursorTime1, CursorTime2, a, b)) continue;
    const std::size_t s = static_cast<std::size_t>(info.slot);
    if (IsTextCurve(info))
      ShiftArray(Texts[s].data(), n, a, b, SampleText{});
    else
      ShiftArray(Samples[s].data(), n, a, b, 0.0f);
    NoteSamplesChanged();
  }
  AreaDirty[area] = 1;
  g->AutoScale = 1;
  for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[area][c].Shift = 0;
  AreaYFactor[area] = 0.96f;
  AutoScaleOn[area] = 1;
  return true;
}

}  // namespace zym
