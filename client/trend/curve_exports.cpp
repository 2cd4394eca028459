#include "client/trend/curve_exports.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <span>
#include <tuple>

#include "client/datafiles/curve_csv.h"
#include "client/datafiles/data_file_writer.h"
#include "client/datafiles/export_clocks.h"
#include "client/datafiles/job_progress.h"
#include "client/model/drag_state.h"
#include "client/model/sample_slot.h"
#include "client/model/sample_summary.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/area_flags.h"
#include "client/trend/cursor_span.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw_geometry.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/format.h"
#include "common/log.h"
#include "platform/atomic_file.h"

namespace zym {

std::atomic<uint16_t> ExportEveryN{1};
std::string LastExportFolder;
std::vector<CompareSet> CompareSets;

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

bool IsTextCurve(const CurveInfo& c) { return c.cls == kClassText; }

// "[port:channel]name", as the legends name a curve.
std::string CurveLine(const CurveInfo& c) {
  return Format("[%d:%d]%s", c.port, static_cast<int>(c.channel), c.name);
}

// Samples (or texts) a slot holds, within its arrays.
int64_t SlotCount(const CurveInfo& c) REQUIRES(WorkspaceMutex) {
  const std::size_t s = static_cast<std::size_t>(c.slot);
  const int32_t stored = DisplaySignals[s].Count;  // a packed field: copied before std::max
  const int64_t count = std::max<int32_t>(0, stored);
  if (IsTextCurve(c)) return s < Texts.size() ? std::min<int64_t>(count, static_cast<int64_t>(Texts[s].size())) : 0;
  return s < Samples.size() ? std::min<int64_t>(count, static_cast<int64_t>(Samples[s].size())) : 0;
}

// The sample-time rule: a stamped sample at its own stamp (none beyond the
// stamps), else the slot's start and the curve's period.
struct SampleClock {
  const std::vector<TDateTime>* stamps = nullptr;
  TDateTime start = 0;
  double period = 0;
  bool At(int64_t i, TDateTime& t) const {
    if (stamps) {
      if (i < 0 || static_cast<std::size_t>(i) >= stamps->size()) return false;
      t = (*stamps)[static_cast<std::size_t>(i)];
      return t == t;
    }
    t = start + static_cast<double>(i) * period / kMsPerDayD;
    return true;
  }
  // Whether the samples have times at all: an even clock needs a period.
  bool Runs() const { return stamps || (period > 0 && std::isfinite(period)); }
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
    clock.period = c.period;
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

// The range test: a sample passes where the range curve (curve 1 of
// CurrentArea) lies strictly between lower and upper at the sample's own
// time, the range curve's value at a time being that of its sample whose
// step holds it. Where no sample of the range curve holds the time (before
// its first, after its last, in a gap of its clock) nothing passes.
struct RangeTest {
  bool on = false;
  float lower = 0, upper = 0;
  const float* values = nullptr;
  int64_t count = 0;
  SampleClock clock;
  bool Pass(TDateTime t) const {
    if (!on) return true;
    if (!values || count <= 0 || !(t == t)) return false;
    const TDateTime probe = t + kSameMomentDays;
    int64_t j = -1;
    if (clock.stamps) {
      const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), clock.stamps->size());
      j = StampedIndexAt(std::span<const TDateTime>(clock.stamps->data(), n), probe);
    } else {
      j = EquidistantIndexAt(clock.start, clock.period, count, probe);
    }
    TDateTime at = 0;
    if (j < 0 || j >= count || !clock.At(j, at)) return false;
    const double after = (t - at) * kMsPerDayD;
    const bool held = clock.period > 0 ? after > -kSameMomentMs && after < clock.period - kSameMomentMs
                                       : std::fabs(after) <= kSameMomentMs;
    if (!held) return false;
    const float v = values[j];
    return lower < v && v < upper;
  }
};

RangeTest MakeRange(bool on, float lower, float upper) REQUIRES(WorkspaceMutex) {
  RangeTest r;
  r.on = on;
  r.lower = lower;
  r.upper = upper;
  if (!on) return r;
  const int area = std::clamp<int>(CurrentArea, 1, kMaxAreas);
  const TAreaCurve& k = AreaCurves[area][1];
  const int slot = k.SignalIndex;
  if (!IsSlotInUse(k) || !IsValidSignalIndex(slot) || k.CurveClass == kClassText) return r;
  CurveInfo info;
  info.slot = slot;
  info.cls = k.CurveClass;
  info.period = k.Period;
  info.connIndex = k.ConnIndex;
  const std::size_t s = static_cast<std::size_t>(slot);
  if (s >= Samples.size()) return r;
  r.count = SlotCount(info);
  r.values = Samples[s].data();
  r.clock = ClockOf(info);
  return r;
}

// One curve's kept samples, copied out of the tables with their times.
struct KeptCurve {
  CurveInfo curve;
  std::vector<TDateTime> times;   // moved to its clock once it has one
  std::size_t kept = 0;           // kept samples
  std::vector<float> values;      // analog and bit curves
  std::vector<SampleText> texts;  // text curves
  int64_t untimed = 0;            // samples left out for want of a time
  bool timeless = false;          // holds samples, and its clock gives them no time
  std::size_t clock = SIZE_MAX;   // its clock among the export's clocks
};

// The samples of one clock: a curve joins the clock whose times begin as its
// own do (same period), so curves of one connection added together share it.
struct CurveClock {
  double period = 0;  // of the kept samples: N x the curves' period
  std::vector<TDateTime> times;
  std::vector<std::size_t> members;  // indexes of the kept curves, in curve order
};

// Which samples of a curve are kept.
struct KeepRule {
  const ExportSpan* span = nullptr;  // null: every sample
  RangeTest range;
  int n = 1;  // every n-th index
};

void JoinClock(std::vector<CurveClock>& clocks, std::vector<KeptCurve>& curves, std::size_t k, double period) {
  KeptCurve& c = curves[k];
  if (c.times.empty()) return;
  for (std::size_t g = 0; g < clocks.size(); ++g) {
    CurveClock& clock = clocks[g];
    if (clock.period != period || !SameClockPrefix(clock.times, c.times)) continue;
    if (c.times.size() > clock.times.size()) clock.times.swap(c.times);
    std::vector<TDateTime>().swap(c.times);
    c.clock = g;
    clock.members.push_back(k);
    return;
  }
  CurveClock clock;
  clock.period = period;
  clock.times = std::move(c.times);
  std::vector<TDateTime>().swap(c.times);
  clock.members.push_back(k);
  c.clock = clocks.size();
  clocks.push_back(std::move(clock));
}

// Copies the kept samples of every curve and sorts them into clocks.
void CollectCurves(const std::vector<CurveInfo>& used, const KeepRule& rule, std::vector<KeptCurve>& curves,
                   std::vector<CurveClock>& clocks) REQUIRES(WorkspaceMutex) {
  const int64_t n = std::max(1, rule.n);
  curves.clear();
  clocks.clear();
  curves.reserve(used.size());
  for (const CurveInfo& info : used) {
    curves.emplace_back();
    KeptCurve& k = curves.back();
    k.curve = info;
    const SampleClock clock = ClockOf(info);
    const int64_t count = SlotCount(info);
    if (!clock.Runs()) {
      k.timeless = count > 0;
      continue;
    }
    CurveSpan window;
    if (rule.span) window = SpanOf(info, *rule.span, count);
    // Between the cursors only the runs are walked (from the first kept index).
    const int64_t from = window.byRun ? (std::max<int64_t>(window.run.first(), 0) + n - 1) / n * n : 0;
    const int64_t to = window.byRun ? std::min(window.run.last() + 1, count) : count;
    const std::size_t s = static_cast<std::size_t>(info.slot);
    const bool text = IsTextCurve(info);
    const std::size_t most = static_cast<std::size_t>(std::max<int64_t>(to - from, 0) / n + 1);
    k.times.reserve(most);
    if (text) k.texts.reserve(most);
    else k.values.reserve(most);
    const float* values = text || count <= 0 ? nullptr : Samples[s].data();
    const bool timeWindow = rule.span && !window.byRun;
    for (int64_t i = from; i < to; i += n) {
      if (window.byRun && !window.run.holds(i)) continue;
      TDateTime t = 0;
      if (!clock.At(i, t)) {
        ++k.untimed;
        continue;
      }
      if (timeWindow && !(window.start <= t && t <= window.end)) continue;
      if (!rule.range.Pass(t)) continue;
      k.times.push_back(t);
      if (text) k.texts.push_back(Texts[s][static_cast<std::size_t>(i)]);
      else k.values.push_back(values[i]);
    }
    k.kept = k.times.size();
    JoinClock(clocks, curves, curves.size() - 1, static_cast<double>(n) * info.period);
  }
}

bool AnyKept(const std::vector<KeptCurve>& curves) {
  return std::any_of(curves.begin(), curves.end(), [](const KeptCurve& k) { return k.kept > 0; });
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

// What an export could not hold, told once it is written: the curves whose
// samples have no time, and those beyond the connections a data file holds.
struct LeftOut {
  std::vector<std::string> untimed;
  std::vector<std::string> beyond;
  bool empty() const { return untimed.empty() && beyond.empty(); }
};

void NoteUntimed(LeftOut& out, const std::vector<KeptCurve>& curves) {
  for (const KeptCurve& k : curves) {
    if (k.timeless) out.untimed.push_back(CurveLine(k.curve));
    else if (k.untimed > 0) out.untimed.push_back(CurveLine(k.curve) + ": " + std::to_string(k.untimed));
  }
}

void ReportLeftOut(WindowHandle owner, const LeftOut& left) EXCLUDES(WorkspaceMutex) {
  if (left.empty()) return;
  const TLangStr& lang = CurrentLangStr();
  std::string text;
  const auto add = [&](int row, const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    if (!text.empty()) text += "\r\r";
    text += lang.Label[row];
    for (const std::string& l : lines) text += "\r" + l;
  };
  add(kLabelSamplesWithoutTime, left.untimed);
  add(kLabelBeyondConnections, left.beyond);
  WriteLog(true, "Export", 2, text);
  InfoBox(owner, text);
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// One channel record of an exported connection or of a compare set.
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

// The block of a kept curve: a text curve's fixed-width texts are built
// here; the samples of the others are their floats as they were copied.
ChannelBytes BytesOf(const KeptCurve& k, bool copyValues = true) {
  ChannelBytes out;
  out.samples = static_cast<int64_t>(k.kept);
  if (IsTextCurve(k.curve)) {
    out.min = out.max = 0;
    out.bytes.reserve(k.texts.size() * static_cast<std::size_t>(std::max<int16_t>(k.curve.strLen, 0)));
    for (const SampleText& t : k.texts) AppendTextSampleBytes(out.bytes, t, k.curve.strLen);
    return out;
  }
  if (copyValues) {
    out.bytes.resize(k.values.size() * sizeof(float));
    if (!k.values.empty()) std::memcpy(out.bytes.data(), k.values.data(), out.bytes.size());
  }
  for (const float v : k.values) {
    if (v < out.min) out.min = v;
    if (v > out.max) out.max = v;
  }
  return out;
}

std::span<const uint8_t> ValueBytes(const KeptCurve& k) {
  return {reinterpret_cast<const uint8_t*>(k.values.data()), k.values.size() * sizeof(float)};
}

// Curves without kept samples still get their channel: in the first clock of
// their period, else in the first clock.
void PlaceEmptyCurves(std::vector<CurveClock>& clocks, std::vector<KeptCurve>& curves, int n) {
  if (clocks.empty()) return;
  for (std::size_t k = 0; k < curves.size(); ++k) {
    KeptCurve& c = curves[k];
    if (c.clock != SIZE_MAX || c.timeless) continue;
    const double period = static_cast<double>(n) * c.curve.period;
    std::size_t g = 0;
    for (std::size_t i = 0; i < clocks.size(); ++i)
      if (clocks[i].period == period) {
        g = i;
        break;
      }
    c.clock = g;
    clocks[g].members.push_back(k);
  }
  // The clocks in the order of their first curves, each its curves in theirs.
  for (CurveClock& clock : clocks) std::sort(clock.members.begin(), clock.members.end());
  std::stable_sort(clocks.begin(), clocks.end(),
                   [](const CurveClock& a, const CurveClock& b) { return a.members.front() < b.members.front(); });
  for (std::size_t g = 0; g < clocks.size(); ++g)
    for (const std::size_t k : clocks[g].members) curves[k].clock = g;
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

void AppendValue(CurveCsvFile& out, const KeptCurve& col, std::size_t k, bool stamped) {
  if (IsTextCurve(col.curve)) {
    const std::string text = col.texts[k].str();
    out.TextCell(stamped ? text : Trim(text));
  } else if (col.curve.cls == kClassBool) {
    char buf[64];
    const int n = std::snprintf(buf, sizeof buf, "%.0f", static_cast<double>(col.values[k]));
    out.RawCell(std::string_view(buf, static_cast<std::size_t>(std::clamp<int>(n, 0, static_cast<int>(sizeof buf) - 1))));
  } else {
    out.RawCell(FormatValue(static_cast<int8_t>(col.curve.decimals), col.values[k], kExportValueLimit));
  }
}

// Nothing kept at all: the box says why (the range, the cursors, or no
// samples); nothing is written.
void ReportNothingKept(WindowHandle owner, const KeepRule& rule) EXCLUDES(WorkspaceMutex) {
  if (rule.range.on) InfoBox(owner, CurrentLangStr().Label[kLabelNothingInRange]);
  else if (rule.span && rule.span->cursors) ReportNothingBetweenCursors(owner);
  else ReportNothingHeld(owner);
}

// The data-file exports: one connection per clock of the used curves.
// `span` null: every sample.
ExportResult WriteCurvesDat(WindowHandle owner, const std::string& chosen, const ExportSpan* span, bool withinRange,
                            float lower, float upper) EXCLUDES(WorkspaceMutex) {
  BusyClaim claim;
  if (!claim.held()) return ExportResult::kBusy;
  const std::string name = WithExtension(chosen, ".dat");
  const int n = EffectiveDecimation();

  // Every kept sample is copied at once, so samples that arrive meanwhile
  // (or a window that moves on) never mix with those copied.
  std::vector<KeptCurve> curves;
  std::vector<CurveClock> clocks;
  KeepRule rule;
  rule.span = span;
  rule.n = n;
  {
    MutexLock lock(WorkspaceMutex);
    rule.range = MakeRange(withinRange && !span, lower, upper);
    CollectCurves(UsedCurves(), rule, curves, clocks);
  }
  LeftOut left;
  NoteUntimed(left, curves);
  if (!AnyKept(curves)) {
    ReportNothingKept(owner, rule);
    ReportLeftOut(owner, left);
    return ExportResult::kNothing;
  }
  PlaceEmptyCurves(clocks, curves, n);
  // A file holds as many connections as a configuration: the curves of
  // further clocks are left out and named.
  if (clocks.size() > static_cast<std::size_t>(kMaxConnections)) {
    for (std::size_t g = static_cast<std::size_t>(kMaxConnections); g < clocks.size(); ++g)
      for (const std::size_t k : clocks[g].members) left.beyond.push_back(CurveLine(curves[k].curve));
    clocks.resize(static_cast<std::size_t>(kMaxConnections));
  }

  std::vector<ChannelBytes> blocks(curves.size());
  std::vector<ClockConnection> connections;
  connections.reserve(clocks.size());
  for (std::size_t g = 0; g < clocks.size(); ++g) {
    CurveClock& clock = clocks[g];
    ClockConnection c;
    c.port = kExportPort + static_cast<int32_t>(g);
    c.note = "Export data";
    c.periodMs = clock.period;
    c.times = std::move(clock.times);
    for (const std::size_t k : clock.members) {
      KeptCurve& kept = curves[k];
      const bool text = IsTextCurve(kept.curve);
      blocks[k] = BytesOf(kept, false);
      std::vector<SampleText>().swap(kept.texts);
      ClockChannel ch;
      ch.var = ChannelRecord(kept.curve);
      ch.bytes = text ? std::span<const uint8_t>(blocks[k].bytes) : ValueBytes(kept);
      ch.min = blocks[k].min;
      ch.max = blocks[k].max;
      ch.samples = blocks[k].samples;
      c.channels.push_back(ch);
    }
    connections.push_back(std::move(c));
  }

  DataFile86Writer writer;
  if (!writer.Open(name)) {
    ReportNotWritten(owner, name, writer.ErrorText());
    return ExportResult::kFailed;
  }
  JobProgress progress(name, static_cast<int64_t>(curves.size()));
  int64_t done = 0;
  bool stopped = false;
  if (!WriteClockedFile(writer, connections, [&] { return progress.Step(++done); }, stopped)) {
    if (stopped) return ExportResult::kCancelled;
    ReportNotWritten(owner, name, writer.ErrorText());
    return ExportResult::kFailed;
  }
  ReportLeftOut(owner, left);
  return ExportResult::kWritten;
}

// Whether an x1~x2 export keeps any sample.
bool AnyBetweenCursors() REQUIRES(WorkspaceMutex) {
  ExportSpan span;
  span.cursors = true;
  span.x1 = CursorPlotX1;
  span.x2 = CursorPlotX2;
  const TDateTime t1 = CursorTimeAt(CursorPlotX1, ViewStart, ViewEnd, PlotWidth);
  const TDateTime t2 = CursorTimeAt(CursorPlotX2, ViewStart, ViewEnd, PlotWidth);
  span.start = std::min(t1, t2);
  span.end = std::max(t1, t2);
  const int64_t n = EffectiveDecimation();
  for (const CurveInfo& c : UsedCurves()) {
    const int64_t count = SlotCount(c);
    const CurveSpan window = SpanOf(c, span, count);
    const SampleClock clock = ClockOf(c);
    if (!clock.Runs()) continue;
    if (window.byRun) {
      for (const SampleRun& r : window.run.runs)
        for (int64_t i = (std::max<int64_t>(r.first, 0) + n - 1) / n * n; i <= r.last && i < count; i += n) {
          TDateTime t = 0;
          if (clock.At(i, t)) return true;
        }
      continue;
    }
    for (int64_t i = 0; i < count; i += n) {
      TDateTime t = 0;
      if (clock.At(i, t) && span.start <= t && t <= span.end) return true;
    }
  }
  return false;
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
      any = on && AnyBetweenCursors();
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
      held = AnyBetweenCursors();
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

  // Copy: the kept samples of every curve with their times, sorted into
  // clocks. Each column holds its curve's samples at their own times: a row
  // is one moment of any clock.
  std::vector<KeptCurve> curves;
  std::vector<CurveClock> clocks;
  KeepRule rule;
  rule.span = &span;
  rule.n = n;
  bool stamped = false;
  {
    MutexLock lock(WorkspaceMutex);
    stamped = TimeStampedMode;
    rule.range = MakeRange(withinRange, lower, upper);
    CollectCurves(UsedCurves(), rule, curves, clocks);
  }
  LeftOut left;
  NoteUntimed(left, curves);
  if (withinRange && !curves.empty() && !AnyKept(curves)) {
    file.Abort();
    ReportNothingKept(owner, rule);
    ReportLeftOut(owner, left);
    return ExportResult::kNothing;
  }
  std::vector<std::span<const TDateTime>> clockTimes;
  for (const CurveClock& c : clocks) clockTimes.emplace_back(c.times);
  const ClockRows merged = MergeClockRows(clockTimes);
  const std::vector<TDateTime>& rowTimes = merged.times;
  // The columns: every curve whose samples have times.
  std::vector<const KeptCurve*> columns;
  for (const KeptCurve& k : curves)
    if (!k.timeless) columns.push_back(&k);

  // Format into one buffer.
  const std::size_t rows = columns.empty() ? 0 : rowTimes.size();
  JobProgress progress(name, static_cast<int64_t>(rows));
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
    for (const KeptCurve* col : columns) {
      const CurveInfo& k = col->curve;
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
  std::vector<const std::vector<std::size_t>*> rowOf(columns.size(), nullptr);
  for (std::size_t c = 0; c < columns.size(); ++c)
    if (columns[c]->clock < merged.rowOf.size()) rowOf[c] = &merged.rowOf[columns[c]->clock];
  for (std::size_t r = 0; r < rows; ++r) {
    csv.BeginRow(rowTimes[r]);
    for (std::size_t c = 0; c < columns.size(); ++c) {
      std::size_t& k = next[c];
      if (rowOf[c] && k < columns[c]->kept && (*rowOf[c])[k] == r)
        AppendValue(csv, *columns[c], k++, stamped);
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
  curves.clear();
  const std::string& out = csv.text();
  progress.SetTotal(static_cast<int64_t>(rows) + CsvWriteSteps(out.size()));
  const ExportResult result = WriteTextFile(owner, file, name, out, progress, static_cast<int64_t>(rows));
  if (result == ExportResult::kWritten) ReportLeftOut(owner, left);
  return result;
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
  std::vector<KeptCurve> curves;
  std::vector<CurveClock> clocks;
  {
    MutexLock lock(WorkspaceMutex);
    const TDateTime x1 = CursorTimeAt(CursorPlotX1, ViewStart, ViewEnd, PlotWidth);
    const TDateTime x2 = CursorTimeAt(CursorPlotX2, ViewStart, ViewEnd, PlotWidth);
    // The samples the statistics count between the cursors, as the x1~x2
    // exports keep them: the grid's Num is the count of each channel.
    ExportSpan span;
    span.cursors = true;
    span.x1 = CursorPlotX1;
    span.x2 = CursorPlotX2;
    span.start = std::min(x1, x2);
    span.end = std::max(x1, x2);
    KeepRule rule;
    rule.span = &span;
    CollectCurves(UsedCurves(), rule, curves, clocks);
  }
  LeftOut left;
  NoteUntimed(left, curves);
  if (!AnyKept(curves)) {
    InfoBox(owner, CurrentLangStr().Label[kLabelNothingAddedToCompare]);
    ReportLeftOut(owner, left);
    return;
  }
  PlaceEmptyCurves(clocks, curves, 1);
  // Every sample of the set at the time it was recorded, each clock apart.
  CompareSet set;
  TDateTime first = 0;
  bool any = false;
  for (const CurveClock& c : clocks)
    for (const TDateTime t : c.times)
      if (t == t && (!any || t < first)) {
        first = t;
        any = true;
      }
  set.note = CompareNote(firstNote, first);
  for (CurveClock& c : clocks) {
    CompareClock clock;
    clock.periodMs = c.period;
    clock.times = std::move(c.times);
    for (const std::size_t k : c.members) {
      const KeptCurve& kept = curves[k];
      ChannelBytes block = BytesOf(kept);
      TVar v = ChannelRecord(kept.curve);
      if (!IsTextCurve(kept.curve)) {
        v.HH = block.max;
        v.LL = block.min;
      }
      clock.vars.push_back(v);
      clock.counts.push_back(block.samples);
      clock.bytes.push_back(std::move(block.bytes));
    }
    set.clocks.push_back(std::move(clock));
  }
  CompareSets.push_back(std::move(set));
  ReportLeftOut(owner, left);
}

void Savesamecomparedatatodatafile1Click(WindowHandle owner) {
  if (CompareSets.empty()) {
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
  // One connection per clock of each set, numbered from 1 in the order the
  // sets were added.
  std::vector<ClockConnection> connections;
  int64_t total = 0;
  for (const CompareSet& set : CompareSets)
    for (const CompareClock& clock : set.clocks) {
      ClockConnection c;
      c.port = static_cast<int32_t>(connections.size() + 1);
      c.note = set.note;
      c.periodMs = clock.periodMs;
      c.times = clock.times;
      for (std::size_t j = 0; j < clock.vars.size(); ++j) {
        ClockChannel ch;
        ch.var = clock.vars[j];
        ch.bytes = clock.bytes[j];
        const bool text = ch.var.IsString != 0;
        ch.min = text ? 0.0f : static_cast<float>(ch.var.LL);
        ch.max = text ? 0.0f : static_cast<float>(ch.var.HH);
        ch.samples = clock.counts[j];
        c.channels.push_back(ch);
      }
      total += static_cast<int64_t>(c.channels.size());
      connections.push_back(std::move(c));
    }
  if (connections.size() > static_cast<std::size_t>(kMaxConnections)) {
    LeftOut left;
    for (std::size_t g = static_cast<std::size_t>(kMaxConnections); g < connections.size(); ++g)
      for (const ClockChannel& ch : connections[g].channels) left.beyond.push_back(ch.var.Name.str());
    connections.resize(static_cast<std::size_t>(kMaxConnections));
    ReportLeftOut(owner, left);
  }
  DataFile86Writer writer;
  if (!writer.Open(name)) {
    ReportNotWritten(owner, name, writer.ErrorText());
    return;
  }
  BusyCursor busy;
  JobProgress progress(name, total);
  int64_t done = 0;
  bool stopped = false;
  if (!WriteClockedFile(writer, connections, [&] { return progress.Step(++done); }, stopped)) {
    if (!stopped) ReportNotWritten(owner, name, writer.ErrorText());
    return;
  }
  CompareSets.clear();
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
