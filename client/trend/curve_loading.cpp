#include "client/trend/curve_loading.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/connection_time_stamps.h"
#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/recording_watch.h"
#include "client/datafiles/sample_readers.h"
#include "client/datafiles/stream_preload.h"
#include "client/expr/expression.h"
#include "client/expr/file_evaluator.h"
#include "client/model/display_slots.h"
#include "client/model/drag_state.h"
#include "client/model/pen_brush.h"
#include "client/model/sample_slot.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_loading_internal.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_span.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/parallel_jobs.h"
#include "common/worker_thread.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/log.h"
#include "client/model/sample_summary.h"

namespace zym {

namespace {

std::atomic<CurveLoadFeedback*> LoadFeedback{nullptr};

int AreasUsed() REQUIRES(WorkspaceMutex) { return std::clamp<int>(AreasInUse, 0, kMaxAreas); }
int CurvesUsed(int area) REQUIRES(WorkspaceMutex) {
  return std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
}

// The length of a display signal's sample array (its text array for a text curve).
std::size_t StoredLength(int s, bool text) REQUIRES(WorkspaceMutex) {
  if (s < 0) return 0;
  const auto i = static_cast<std::size_t>(s);
  if (text) return i < Texts.size() ? Texts[i].size() : 0;
  return i < Samples.size() ? Samples[i].size() : 0;
}

void ResetDisplaySignal(TDisplaySignal& d) {
  d.FullMax = kNoFullMax;
  d.FullMin = kNoFullMin;
  d.Count = 0;
  d.StartTime = kNoStartTime;
}

// The limit message of AddCurve, in the current language.
void ShowCurveLimitMessage(WindowHandle owner) EXCLUDES(WorkspaceMutex) {
  const auto& texts = CurrentLangStr().Message;
  ShowMessageBox(MessageBoxRequest{owner, texts[0],
                                   texts[23] + std::to_string(kMaxAreas) + " !\r\r" + texts[24] +
                                       std::to_string(kCurvesPerArea) + " !",
                                   MessageIcon::Information});
}

}  // namespace

int NextSignalIndex() {
  const std::size_t next = Samples.empty() ? 1 : Samples.size();
  if (next <= static_cast<std::size_t>(kMaxSignalIndex)) {
    const int index = static_cast<int>(next);
    return GrowSignalArrays(index) ? index : 0;
  }
  std::vector<bool> held(kDisplaySignalCount, false);
  for (int a = 1; a <= kMaxAreas; ++a)
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      const TAreaCurve& k = AreaCurves[a][c];
      if (IsSlotInUse(k) && IsValidSignalIndex(k.SignalIndex)) held[k.SignalIndex] = true;
    }
  for (const TLogicalVar& v : ExpressionInputs)
    if (IsValidSignalIndex(v.Slot)) held[v.Slot] = true;
  for (int index = 1; index <= kMaxSignalIndex; ++index) {
    if (held[index]) continue;
    std::vector<float>().swap(Samples[index]);
    NoteSamplesChanged();
    if (static_cast<std::size_t>(index) < Texts.size()) std::vector<SampleText>().swap(Texts[index]);
    if (static_cast<std::size_t>(index) < Stamps.size()) std::vector<TDateTime>().swap(Stamps[index]);
    ResetDisplaySignal(DisplaySignals[index]);
    return index;
  }
  return 0;
}

namespace {

// One opened data file a curve reads, with the version that picks its reader.
struct FileToRead {
  int16_t row;
  int16_t version;
};

// The fields the readers take of one signal.
struct ReadSpec {
  int32_t port = 0;
  int16_t channel = 0;
  int16_t slot = 0;
  uint8_t signalClass = kClassAnalog;
  int16_t connIndex = 0;
  int16_t connKind = 0;
  int16_t stringLength = 0;
  float offset = 0;
  float gain = 1;
  double period = 0;
};

// The opened files a curve of data-file row `fileRow` reads, in order: its own
// row while the configuration is taken from the data files, else all of
// them; while the real-time clock is used, only files that carry one.
std::vector<FileToRead> FilesToRead(int16_t fileRow) REQUIRES(WorkspaceMutex) {
  std::vector<FileToRead> files;
  const int n = std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size()));
  auto add = [&](int row) REQUIRES(WorkspaceMutex) {
    if (row < 0 || row >= n) return;
    const TOpenedDataFile& f = OpenedDataFiles[row];
    if (RealtimeClockOn && !f.RealtimeClock) return;
    files.push_back(FileToRead{static_cast<int16_t>(row), f.Version});
  };
  if (ConfigMode == 3) {
    add(fileRow);
  } else {
    for (int row = 0; row < n; ++row) add(row);
  }
  return files;
}

// Runs the reader of each file's version; each appends behind what the files
// before it gave. The readers take the workspace lock only to splice.
void ReadFiles(WindowHandle owner, const ReadSpec& r, const std::vector<FileToRead>& files)
    EXCLUDES(WorkspaceMutex) {
  for (const FileToRead& f : files) {
    switch (f.version) {
      case 18:
        sReadCommon(f.row, r.port, r.channel, r.slot, r.connIndex, r.stringLength);
        break;
      case 19:
      case 20:
        sReadiba(f.row, r.port, r.channel, r.slot, r.connIndex);
        break;
      case 32:
      case 33:
      case 68:
      case 80:
        sRead(f.row, r.port, r.channel, r.slot, r.signalClass, r.connIndex, r.offset, r.gain, r.connKind);
        break;
      case 70:
      case 86:
        sReadCompressed(owner, f.row, r.port, r.channel, r.signalClass, r.stringLength, r.offset, r.gain,
                        r.period, r.slot, 0);
        break;
      case 88:
        sReadBlockCompressed(owner, f.row, r.port, r.channel, r.signalClass, r.stringLength, r.offset,
                             r.gain, r.period, r.slot, 0);
        break;
      default:
        break;  // a version without a reader gives nothing
    }
  }
}

}  // namespace

void StartWithFirstFile(TDisplaySignal& d) {
  if (OpenedDataFileCount > 0 && !OpenedDataFiles.empty() && d.StartTime <= kNoStartTime)
    d.StartTime = OpenedDataFiles[0].StartTime;
}

namespace {

// The inputs of one computed curve, copied out of their display signals under
// the lock, so that the expression is computed with the workspace free and
// no pointer into a sample array outlives the lock.
class LoadedInputs final : public FileSampleSource {
 public:
  explicit LoadedInputs(ConnectionConfigPtr config) : config_(std::move(config)) {}

  void Add(int32_t port, int32_t channel, uint8_t signalClass, int slot, int connIndex)
      REQUIRES(WorkspaceMutex) {
    if (Find(port, channel)) return;
    Entry e;
    e.port = port;
    e.channel = channel;
    e.connIndex = connIndex;
    e.isText = signalClass == kClassText;
    if (IsValidSignalIndex(slot)) {
      const int32_t stored = DisplaySignals[slot].Count;  // a packed field: copied, never bound
      const std::size_t count = static_cast<std::size_t>(std::max<int32_t>(0, stored));
      const std::size_t n = std::min(count, StoredLength(slot, e.isText));
      if (e.isText) {
        for (std::size_t t = 0; t < n; ++t) e.texts.push_back(Texts[slot][t].str());
      } else {
        e.values.assign(zym::Samples[slot].begin(), zym::Samples[slot].begin() + static_cast<std::ptrdiff_t>(n));
      }
    }
    entries_.push_back(std::move(e));
  }

  std::span<const float> Samples(int32_t port, int32_t channel, uint16_t) override {
    const Entry* e = Find(port, channel);
    return e ? std::span<const float>(e->values) : std::span<const float>();
  }
  int ConnectionIndexByPort(uint16_t, int32_t port) override {
    for (const Entry& e : entries_)
      if (e.port == port && e.connIndex > 0) return e.connIndex;
    return 0;
  }
  bool PortBeyondConnections(int32_t port) override {
    return PortIndex(*config_, port) > ConnectionLimit(*config_) || ConnectionLimit(*config_) < 1;
  }
  bool FindTextSignal(int32_t port, int32_t channel, uint16_t, TextSignal& out) override {
    const Entry* e = Find(port, channel);
    if (!e || e->connIndex < 1) return false;
    out.isText = e->isText;
    out.count = static_cast<uint32_t>(e->isText ? e->texts.size() : e->values.size());
    out.values = e->values;
    out.key = static_cast<uint32_t>(e - entries_.data());
    return true;
  }
  std::string_view TextSample(uint32_t key, std::size_t t) override {
    if (key >= entries_.size() || t >= entries_[key].texts.size()) return {};
    return entries_[key].texts[t];
  }

 private:
  struct Entry {
    int32_t port = 0;
    int32_t channel = 0;
    int connIndex = 0;
    bool isText = false;
    std::vector<float> values;
    std::vector<std::string> texts;
  };
  const Entry* Find(int32_t port, int32_t channel) const {
    for (const Entry& e : entries_)
      if (e.port == port && e.channel == channel) return &e;
    return nullptr;
  }
  ConnectionConfigPtr config_;
  std::vector<Entry> entries_;
};

// True while curve [a][c] still shows display signal s of the load that
// started at `generation`.
bool SameCurve(int a, int c, int s, uint64_t generation) REQUIRES(WorkspaceMutex) {
  const TAreaCurve& k = AreaCurves[a][c];
  return WorkspaceGeneration == generation && IsSlotInUse(k) && k.SignalIndex == s;
}

}  // namespace

void LoadExpressionCurve(WindowHandle owner, int a, int c, int s, uint64_t generation,
                         const std::string* expanded, double interval) {
  int16_t logical = 0;
  int16_t fileRow = 0;
  {
    MutexLock lock(WorkspaceMutex);
    if (!SameCurve(a, c, s, generation)) return;
    logical = AreaCurves[a][c].Channel;
    fileRow = AreaCurves[a][c].FileRow;
  }
  std::string text;
  if (expanded) {
    text = *expanded;
  } else {
    const LogicalSignals* logicals = InstalledLogicalSignals();
    text = CompactLower(logicals ? logicals->LogicalExpression(logical) : std::string("0"));
    if (logicals) text = logicals->ExpandLogicalRefs(text);
  }
  std::vector<std::string> refs;
  const uint16_t refCount = ExtractSignalRefs(text, refs);

  struct Input {
    int32_t port;
    int16_t channel;
    uint8_t signalClass;
    int slot;
    int connIndex;
  };
  std::vector<Input> inputs;
  double period = interval;
  for (std::size_t i = 1; i <= refCount && i < refs.size(); ++i) {
    const int32_t port = RefPort(refs[i]);
    const int32_t channel32 = RefChannel(refs[i]);
    if (channel32 < 1 || channel32 > std::numeric_limits<int16_t>::max()) continue;
    const auto channel = static_cast<int16_t>(channel32);
    ReadSpec spec;
    uint8_t signalClass = kClassAnalog;
    int16_t connIndex = 0;
    {
      MutexLock lock(WorkspaceMutex);
      const ConnectionConfigPtr config = CurrentConnectionConfig();
      connIndex = ConnectionIndexByPort(*config, fileRow, port);
      const TConnection* conn = nullptr;
      const TVar* var = nullptr;
      if (!FindChannel(*config, fileRow, connIndex, channel, &conn, &var)) continue;
      signalClass = static_cast<uint8_t>(SignalKindClass(var->TypeCode));
      spec.connKind = static_cast<int16_t>(conn->Kind);
      const double own = CurveConnectionPeriod(*config, fileRow, port);
      spec.period = interval > 0 ? interval : own > 0 ? own : conn->TBase;
    }
    // Both take the workspace lock themselves.
    AddExpressionInput(refs[i], port, channel, signalClass, fileRow);
    const int32_t slot = GetSignalSlot(port, channel, fileRow);
    inputs.push_back(Input{port, channel, signalClass, slot, connIndex});
    std::vector<FileToRead> files;
    {
      MutexLock lock(WorkspaceMutex);
      if (!SameCurve(a, c, s, generation)) return;
      TAreaCurve& k = AreaCurves[a][c];
      if (!(interval > 0)) {
        k.Period = spec.period;
        period = spec.period;
      }
      k.ConnIndex = connIndex;
      // An input that another curve or expression loaded already is not read twice.
      if (connIndex < 1 || !IsValidSignalIndex(slot) || StoredLength(slot, signalClass == kClassText) > 0)
        continue;
      files = FilesToRead(fileRow);
    }
    spec.port = port;
    spec.channel = channel;
    spec.slot = static_cast<int16_t>(slot);
    spec.signalClass = signalClass;
    spec.connIndex = connIndex;
    spec.stringLength = 0;
    spec.offset = 0;
    spec.gain = 1.0f;
    ReadFiles(owner, spec, files);
  }

  LoadedInputs source(CurrentConnectionConfig());
  {
    MutexLock lock(WorkspaceMutex);
    if (!SameCurve(a, c, s, generation)) return;
    for (const Input& in : inputs) source.Add(in.port, in.channel, in.signalClass, in.slot, in.connIndex);
  }
  MemoryResultSink result;
  const FileEvalInputs in{source, static_cast<uint16_t>(std::max<int16_t>(0, fileRow)), period, nullptr};
  EvaluateFileExpression(text, in, result);

  MutexLock lock(WorkspaceMutex);
  if (!SameCurve(a, c, s, generation)) return;
  TDisplaySignal& d = DisplaySignals[s];
  if (result.samplesWritten) {
    const std::size_t n = std::min<std::size_t>(result.samples.size(), kMaxSlotSamples);
    result.samples.resize(n);
    Samples[s] = std::move(result.samples);
    NoteSamplesChanged();
    d.Count = static_cast<int32_t>(n);
    d.FullMax = result.fullMax;
    d.FullMin = result.fullMin;
  } else if (result.textsWritten) {
    const std::size_t n = std::min<std::size_t>(result.texts.size(), kMaxSlotTexts);
    std::vector<SampleText> texts(n);
    for (std::size_t t = 0; t < n; ++t) texts[t].assign(result.texts[t]);
    Texts[s] = std::move(texts);
    d.Count = static_cast<int32_t>(n);
  }
}

namespace {

// One curve of a panel load: what its read needs, taken under the lock.
struct CurveJob {
  int area = 0;
  int curve = 0;
  int signal = 0;          // 0: nothing to read or finish
  bool expression = false;
  ReadSpec spec;
  std::vector<FileToRead> files;
  // A curve of one compressed recording is begun with the others, under the
  // lock the load takes for them anyway: its reader then needs no lock at
  // all while the window draws. `prepared` is null when there is nothing to
  // read.
  bool begun = false;
  PreparedReadPtr prepared;
};

std::vector<std::string> LastLoadMissing GUARDED_BY(WorkspaceMutex);
// " more": what follows the count of the lines a list leaves out.
constexpr int kLabelMoreLines = 822;

// Curve [a][c] of the load started at `generation`: what it reads, with its
// display signal emptied.
}  // namespace

std::string CurveCaption(const TAreaCurve& k) {
  return "[" + std::to_string(k.Port) + ":" + std::to_string(k.Channel) + "]" + Trim(k.Name.str());
}

bool TakeSignalName(TAreaCurve& k, const TVar& v) {
  const std::string name = Trim(v.Name.str());
  if (name == Trim(k.Name.str())) return true;
  // Another signal on the curve's port and channel: the curve shows it under
  // its own name, unit and note; one of another kind it cannot show.
  if (SignalKindClass(v.TypeCode) != k.CurveClass) return false;
  k.Name = v.Name.str();
  k.Note = v.Note.str();
  k.Unit = v.Unit.str();
  GridRebuild = true;
  return true;
}

std::vector<std::string> CurvesMissingFromLastLoad() { return LastLoadMissing; }

std::vector<std::string> ForgetCurvesWithoutSignal() {
  std::vector<std::string> missing;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  for (int a = 1; a <= AreasUsed(); ++a)
    for (int c = 1; c <= CurvesUsed(a); ++c) {
      TAreaCurve& k = AreaCurves[a][c];
      if (!IsSlotInUse(k) || k.ExprFlag == kExprCurve || k.Port < 0) continue;
      const int16_t connIndex = ConnectionIndexByPort(*config, k.FileRow, k.Port);
      const TVar* var = nullptr;
      if (FindChannel(*config, k.FileRow, connIndex, k.Channel, nullptr, &var) && TakeSignalName(k, *var)) continue;
      missing.push_back(CurveCaption(k));
      LastDrawnValue[a][c] = Cursor1Values[a][c] = Cursor2Values[a][c] = std::numeric_limits<float>::quiet_NaN();
      const int s = k.SignalIndex;
      if (!IsValidSignalIndex(s)) continue;
      const auto i = static_cast<std::size_t>(s);
      if (i < Samples.size()) std::vector<float>().swap(Samples[i]);
      if (i < Texts.size()) std::vector<SampleText>().swap(Texts[i]);
      if (i < Stamps.size()) std::vector<TDateTime>().swap(Stamps[i]);
      NoteSamplesChanged();
      ResetDisplaySignal(DisplaySignals[s]);
    }
  return missing;
}

std::string MissingCurvesText(const std::string& head, const std::vector<std::string>& curves) {
  constexpr std::size_t kListed = 20;
  std::string text = head;
  for (std::size_t i = 0; i < curves.size() && i < kListed; ++i) text += "\r" + curves[i];
  if (curves.size() > kListed)
    text += "\r+" + std::to_string(curves.size() - kListed) + CurrentLangStr().Label[kLabelMoreLines];
  return text;
}

namespace {

CurveJob PrepareCurve(int a, int c, uint64_t generation, SharedFileHandles& handles) REQUIRES(WorkspaceMutex) {
  CurveJob job;
  job.area = a;
  job.curve = c;
  if (WorkspaceGeneration != generation) return job;
  TAreaCurve& k = AreaCurves[a][c];
  if (!IsSlotInUse(k) || !GrowSignalArrays(k.SignalIndex)) return job;
  const int s = k.SignalIndex;
  DisplaySignals[s].Count = 0;
  if (k.ExprFlag == kExprCurve) {
    job.signal = s;
    job.expression = true;
    return job;
  }
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const int16_t connIndex = ConnectionIndexByPort(*config, k.FileRow, k.Port);
  const TConnection* conn = nullptr;
  const TVar* var = nullptr;
  // A signal the recording does not hold keeps its slot with no samples,
  // and the user is told which (CurvesMissingFromLastLoad).
  if (!FindChannel(*config, k.FileRow, connIndex, k.Channel, &conn, &var) || !TakeSignalName(k, *var)) {
    LastLoadMissing.push_back(CurveCaption(k));
    return job;
  }
  const double own = CurveConnectionPeriod(*config, k.FileRow, k.Port);
  k.Period = own > 0 ? own : conn->TBase;
  k.ConnIndex = connIndex;
  job.signal = s;
  job.spec = ReadSpec{k.Port, k.Channel, static_cast<int16_t>(s), k.CurveClass, connIndex, k.ConnKind,
                      k.StrLen, k.Offset, k.Gain, k.Period};
  job.files = FilesToRead(k.FileRow);
  if (job.files.size() == 1 && IsCompressedVersion(job.files[0].version)) {
    job.begun = true;
    job.prepared = PrepareCompressedRead(job.files[0].row, k.Port, k.Channel, k.CurveClass, k.StrLen, k.Offset,
                                         k.Gain, k.Period, static_cast<int16_t>(s), handles);
  }
  return job;
}

// The read curve's samples spliced where its reader left that to the load,
// then its start and the data and view windows.
void FinishCurve(const CurveJob& job, uint64_t generation, std::vector<DeferredSplice> splices = {})
    EXCLUDES(WorkspaceMutex) {
  MutexLock lock(WorkspaceMutex);
  for (DeferredSplice& splice : splices) splice();
  if (!SameCurve(job.area, job.curve, job.signal, generation)) return;
  StartWithFirstFile(DisplaySignals[job.signal]);
  UpdateTimeWindow(AreaCurves[job.area][job.curve].ConnIndex, job.signal, job.area, true, job.curve);
  // A picture of the area made while the curve was still being read (a
  // paint during the load) must not pass for one of its samples.
  AreaDirty[job.area] = 1;
}

std::atomic<unsigned> LastLoadThreads{0};
std::atomic<bool> LastLoadCancelled{false};

std::mutex ReadGateMutex;
std::function<void(int)> ReadGate;  // guarded by ReadGateMutex

// The reads of a load, shared out to worker threads: each takes the next
// curve, decodes it into its own buffers and splices it under the workspace
// lock. The thread that started the load waits for the curves in their order.
class ParallelReads {
 public:
  // The workers take the jobs in the given order; none starts a read once
  // `stopAsked` holds.
  ParallelReads(WindowHandle owner, const std::vector<CurveJob>& jobs, std::vector<std::size_t> order,
                unsigned threads, std::function<bool()> stopAsked)
      : owner_(owner), jobs_(jobs), order_(std::move(order)), done_(jobs.size()), splices_(jobs.size()),
        stopAsked_(std::move(stopAsked)) {
    for (auto& d : done_) d.store(false, std::memory_order_relaxed);
    {
      std::lock_guard lock(ReadGateMutex);
      gate_ = ReadGate;
    }
    const unsigned n = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(order_.size())));
    if (order_.empty()) return;
    workers_.reserve(n);
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back(kReaderStackBytes, [this] { Work(); });
    LastLoadThreads.store(n);
  }
  ~ParallelReads() { Join(); }
  ParallelReads(const ParallelReads&) = delete;
  ParallelReads& operator=(const ParallelReads&) = delete;

  // Waits up to `limit` for curve i; true once its read is done.
  bool WaitFor(std::size_t i, std::chrono::milliseconds limit) {
    if (Done(i)) return true;
    std::unique_lock lock(waitMutex_);
    return waitDone_.wait_for(lock, limit, [&] { return Done(i); });
  }
  bool Done(std::size_t i) const { return done_[i].load(std::memory_order_acquire); }
  // What the read of curve i left to splice, once it is done; taken once.
  std::vector<DeferredSplice> TakeSplices(std::size_t i) { return Done(i) ? std::move(splices_[i]) : std::vector<DeferredSplice>{}; }

  // No further read starts; those under way go on to their end.
  void Stop() { stopped_.store(true, std::memory_order_relaxed); }
  void Join() {
    for (WorkerThread& t : workers_) t.Join();
  }

 private:
  bool Stopping() const { return stopped_.load(std::memory_order_relaxed) || (stopAsked_ && stopAsked_()); }

  void Work() {
    // A stream half inflated is given up once the load stops.
    const ReadStopScope giveUp([this] { return Stopping(); });
    for (;;) {
      if (Stopping()) return;
      const std::size_t next = next_.fetch_add(1, std::memory_order_relaxed);
      if (next >= order_.size()) return;
      const std::size_t i = order_[next];
      const CurveJob& job = jobs_[i];
      if (gate_) gate_(static_cast<int>(i));
      if (Stopping()) return;
      if (job.signal > 0 && !job.expression) {
        // A curve of one file is spliced by the thread that finishes it:
        // this one goes on to the next stream instead of waiting for the
        // workspace while the window draws.
        std::optional<DeferSplices> defer;
        if (job.files.size() == 1) defer.emplace(splices_[i]);
        if (!job.begun)
          ReadFiles(owner_, job.spec, job.files);
        else if (job.prepared)
          ReadPrepared(owner_, *job.prepared);
      }
      {
        std::lock_guard lock(waitMutex_);
        done_[i].store(true, std::memory_order_release);
      }
      waitDone_.notify_all();
    }
  }

  WindowHandle owner_;
  const std::vector<CurveJob>& jobs_;
  const std::vector<std::size_t> order_;
  std::vector<std::atomic<bool>> done_;
  std::vector<std::vector<DeferredSplice>> splices_;  // slot i written by the reader of curve i before done_[i]
  std::atomic<std::size_t> next_{0};
  std::atomic<bool> stopped_{false};
  std::function<bool()> stopAsked_;
  std::function<void(int)> gate_;
  std::mutex waitMutex_;
  std::condition_variable waitDone_;
  std::vector<WorkerThread> workers_;
};

std::atomic<unsigned> LoadThreadLimit{0};

}  // namespace

void SetCurveLoadThreads(unsigned threads) { LoadThreadLimit.store(threads); }

unsigned LastCurveLoadThreads() { return LastLoadThreads.load(); }

bool LastCurveLoadCancelled() { return LastLoadCancelled.load(); }

void SetCurveReadGate(std::function<void(int index)> gate) {
  std::lock_guard lock(ReadGateMutex);
  ReadGate = std::move(gate);
}

void SetCurveLoadFeedback(CurveLoadFeedback* feedback) { LoadFeedback.store(feedback); }

bool UsesRealtimeClock(int i) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  if (i < 0 || i >= static_cast<int>(config->Connections.size())) return false;
  if (OpenedDataFileCount <= 0 || !RealtimeClockOn) return false;
  return KindFlags(kKindServed, config->Connections[i].Kind);
}

void UpdateTimeWindow(int connIndex, int s, int area, bool reset, int curve) {
  TDisplaySignal* d = FindDisplaySignal(s);
  const TAreaCurve* slot = FindAreaCurve(area, curve);
  if (d && TimeStampedMode) {
    bool found = false;
    TDateTime first = 0, last = 0;
    if (UsesRealtimeClock(connIndex)) {
      // The common clock applies only to a signal with one stamp per sample.
      if (!ConnectionStamps.empty()) {
        const std::vector<TDateTime>& clock = ConnectionStamps[0];
        const bool text = slot && slot->CurveClass == kClassText;
        if (!clock.empty() && clock.size() == StoredLength(s, text)) {
          d->StartTime = clock.front();
          found = StampedSpan(clock, first, last);
        }
      }
    } else if (connIndex >= 0 && static_cast<std::size_t>(connIndex) < ConnectionStamps.size() &&
               static_cast<std::size_t>(s) < Stamps.size() && d->Count > 0 &&
               !ConnectionStamps[connIndex].empty()) {
      // Only the stamps the connection has are copied; samples beyond them
      // keep the last one, so no sample is placed at a time that was never
      // recorded.
      const std::vector<TDateTime>& from = ConnectionStamps[connIndex];
      std::vector<TDateTime>& to = Stamps[s];
      const std::size_t count = static_cast<std::size_t>(d->Count);
      if (to.size() < count) to.resize(count);
      const std::size_t n = std::min(count, from.size());
      std::copy(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(n), to.begin());
      std::fill(to.begin() + static_cast<std::ptrdiff_t>(n), to.begin() + static_cast<std::ptrdiff_t>(count),
                from[n - 1]);
      d->StartTime = to[0];
      found = StampedSpan(std::span<const TDateTime>(to.data(), count), first, last);
    }
    // The window reaches from the earliest to the latest stamp, whatever
    // order a clock that was set back wrote them in.
    if (found) {
      DataStart = std::min(DataStart, first);
      DataEnd = std::max(DataEnd, last);
    }
  } else if (d && slot && slot->Period > 0 && d->Count > 0) {
    const double period = slot->Period;
    const int32_t count = d->Count;
    if (d->StartTime + 1.0 / MSecsPerDay < DataStart) {
      DataStart = d->StartTime;
      ViewStart = DataStart;
    }
    if (DataStart + ((count - 1) * period - 1) / MSecsPerDay > DataEnd) {
      DataEnd = DataStart + (count - 1) * period / MSecsPerDay;
      ViewEnd = DataEnd;
    }
  }
  if (ViewStart < DataStart || ViewStart > DataEnd) ViewStart = DataStart;
  if (ViewEnd < DataStart || ViewEnd > DataEnd) ViewEnd = DataEnd;
  if (reset) {
    ViewStart = DataStart;
    ViewEnd = DataEnd;
  }
}

std::pair<int, int> PlaceCurve(const NewCurve& nc) {
  const int area = nc.area;
  if (area < 1 || area > kMaxAreas || AreaCurveCount[area] >= kCurvesPerArea) return {0, 0};
  const int index = NextSignalIndex();
  if (index == 0) return {0, 0};
  const int c = std::max(0, AreaCurveCount[area]) + 1;
  AreaCurveCount[area] = c;
  TDisplaySignal& d = DisplaySignals[index];
  DeletePenBrush(d.Pen);
  DeletePenBrush(d.Brush);
  d.Color = CurveColor(c);
  d.Pen = CreateSolidPen(d.Color, 1);
  d.Brush = CreateSolidBrush(d.Color);

  // The slot may have shown another curve: none of its values stay.
  LastDrawnValue[area][c] = Cursor1Values[area][c] = Cursor2Values[area][c] = std::numeric_limits<float>::quiet_NaN();
  TAreaCurve& k = AreaCurves[area][c];
  k.Name = nc.name;
  k.Note = nc.note;
  k.Unit = nc.unit;
  k.ChannelCount = nc.channelCount;
  k.Port = nc.port;
  k.CurveClass = nc.signalClass;
  k.Channel = nc.channel;
  k.SignalIndex = static_cast<int16_t>(index);
  k.AxisNo = nc.signalClass == kClassText || nc.signalClass == kClassBool ? 0 : nc.axisNo;
  k.StrLen = nc.stringLength;
  k.Offset = nc.offset;
  k.Gain = nc.gain;
  k.Period = nc.period;
  std::memset(k.Reserved290, 0, sizeof k.Reserved290);
  k.ConnKind = nc.connKind;
  std::memset(k.Reserved300, 0, sizeof k.Reserved300);
  k.ExprFlag = nc.exprFlag;
  std::memset(k.Reserved304, 0, sizeof k.Reserved304);
  k.ConnIndex = nc.connIndex;
  k.GFlag = nc.gFlag;
  k.Alarm = nc.alarm;
  k.HH = nc.hh;
  k.HI = nc.hi;
  k.LO = nc.lo;
  k.LL = nc.ll;
  k.ScaleMax = nc.scaleMax;
  k.ScaleMin = nc.scaleMin;
  k.AutoScale = 1;
  k.Decimals = nc.decimals;
  k.FileRow = nc.fileRow;
  return {index, c};
}

bool AddCurve(WindowHandle owner, const NewCurve& nc) {
  int index = 0;
  int c = 0;
  bool load = false;
  uint64_t generation = 0;
  ReadSpec spec;
  std::vector<FileToRead> files;
  {
    MutexLock lock(WorkspaceMutex);
    // The limits come first, so a refused curve takes no display signal.
    const int area = nc.area;
    std::tie(index, c) = PlaceCurve(nc);
    if (index > 0) {
      TAreaCurve& k = AreaCurves[area][c];
      TDisplaySignal& d = DisplaySignals[index];
      CurrentArea = area;

      load = nc.connIndex > 0 && StoredLength(index, nc.signalClass == kClassText) <= 1 &&
             MonitoringOn.load() == 0;
      if (load) {
        // A data file's signal is drawn at its connection's own period.
        if (const double own = CurveConnectionPeriod(*CurrentConnectionConfig(), k.FileRow, k.Port); own > 0)
          k.Period = own;
        d.Count = 0;
        generation = WorkspaceGeneration;
        spec = ReadSpec{k.Port, k.Channel, static_cast<int16_t>(index), k.CurveClass, k.ConnIndex,
                        k.ConnKind, k.StrLen, k.Offset, k.Gain, k.Period};
        files = FilesToRead(k.FileRow);
      }
    }
  }
  if (index == 0) {
    ShowCurveLimitMessage(owner);
    return false;
  }
  if (load) {
    ReadFiles(owner, spec, files);
    {
      MutexLock lock(WorkspaceMutex);
      if (SameCurve(nc.area, c, index, generation)) {
        StartWithFirstFile(DisplaySignals[index]);
        UpdateTimeWindow(nc.connIndex, index, nc.area, false, c);
        AreaDirty[nc.area] = 1;
      }
    }
    ReportRecordingTrouble(owner);
  }
  return true;
}

void LoadPanelCurves(WindowHandle owner) {
  CurveLoadFeedback* feedback = LoadFeedback.load();
  if (feedback) feedback->SetBusy(true);
  CurvesBusy.store(-1);
  // The streams the preload inflated while the program started are taken
  // from it; it begins no further one, and what the load left goes with it.
  bool preloaded = false;
  {
    MutexLock lock(WorkspaceMutex);
    preloaded = OpenedDataFileCount > 0 && StreamPreloadActive();
  }
  if (preloaded) HoldStreamPreload();

  std::vector<std::pair<int, int>> curves;
  std::vector<std::string> names;
  bool fromDataFiles = false;
  uint64_t generation = 0;
  {
    MutexLock lock(WorkspaceMutex);
    // Reads still under way for the old contents must not land in the new.
    generation = ++WorkspaceGeneration;
    DataStart = kEmptyDataStart;
    DataEnd = kEmptyDataEnd;
    TimeStampedMode = RealtimeClockOn;
    for (auto& v : Samples) std::vector<float>().swap(v);
    NoteSamplesChanged();
    for (auto& v : Texts) std::vector<SampleText>().swap(v);
    for (auto& v : Stamps) std::vector<TDateTime>().swap(v);
    for (auto& v : ConnectionStamps) std::vector<TDateTime>().swap(v);
    for (TDisplaySignal& d : DisplaySignals) ResetDisplaySignal(d);
    // Every picture showed the samples just dropped. Their keys hold what
    // shapes a picture, not which samples it shows: a file read in their
    // place with the same view, curves and ranges (the same import again,
    // another file of the same layout) would keep the old pictures, and with
    // them no value drawn for the legends. Each area is marked again when
    // its curves are in.
    AreaDirty.fill(1);
    fromDataFiles = ConfigMode == 3;
    LastLoadMissing.clear();
    for (int a = 1; a <= AreasUsed(); ++a)
      for (int c = 1; c <= CurvesUsed(a); ++c)
        if (IsSlotInUse(AreaCurves[a][c])) {
          curves.emplace_back(a, c);
          names.push_back(AreaCurves[a][c].Name.str());
        }
  }
  if (!fromDataFiles) LoadConnectionTimeStamps();

  // Each file the reads begun here need is held open once for all of them.
  SharedFileHandles handles;
  std::vector<CurveJob> jobs;
  jobs.reserve(curves.size());
  {
    MutexLock lock(WorkspaceMutex);
    for (const auto& [a, c] : curves) jobs.push_back(PrepareCurve(a, c, generation, handles));
  }
  const int total = static_cast<int>(curves.size());
  int done = 0;
  // The recorded curves of the shown areas are read first. The computed
  // curves keep their order (their inputs take slots as they are evaluated)
  // and come last.
  const AreaSet shown = feedback ? feedback->ShownAreas() : AreaSet().set();
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (shown[jobs[i].area] && !jobs[i].expression) order.push_back(i);
  for (std::size_t i = 0; i < jobs.size(); ++i)
    if (!jobs[i].expression && !shown[jobs[i].area]) order.push_back(i);

  // A shown area goes to the window as soon as its first curve is in, and
  // again once it is whole; the curves between wait for that, so that each
  // area is drawn at most twice while the readers want the cores.
  std::array<int, kMaxAreas + 1> left{};
  for (const CurveJob& job : jobs) ++left[static_cast<std::size_t>(job.area)];
  AreaSet ready, given;
  const auto curveIn = [&](const CurveJob& job) {
    ++done;
    --left[static_cast<std::size_t>(job.area)];
    if (shown[job.area]) ready.set(job.area);
  };
  const auto picture = [&] {
    if (!feedback || ready.none() || done >= total) return;
    AreaSet whole;
    for (int a = 1; a <= kMaxAreas; ++a)
      if (ready[a] && left[static_cast<std::size_t>(a)] == 0) whole.set(a);
    const AreaSet draw = (ready & ~given) | whole;
    if (draw.none()) return;
    feedback->AreasLoaded(draw, whole);
    given |= draw;
    ready &= ~draw;
  };
  const auto stopAsked = [&] { return ShuttingDown.load() || (feedback && feedback->Cancelled()); };
  bool cancelled = false;
  {
    const unsigned limit = LoadThreadLimit.load();
    ParallelReads reads(owner, jobs, order, limit > 0 ? limit : ParallelThreads(), stopAsked);
    // The recorded curves finish in that order; the window thread serves
    // the feedback (and with it painting) while it waits.
    std::size_t k = 0;
    for (; k < order.size() && !cancelled; ++k) {
      const std::size_t i = order[k];
      if (feedback) feedback->Progress(done, total, names[i]);
      while (!reads.WaitFor(i, std::chrono::milliseconds(feedback ? 40 : 1000))) {
        if (feedback) feedback->Progress(done, total, names[i]);
        picture();
        if ((cancelled = stopAsked())) break;
      }
      if (cancelled) break;
      if (jobs[i].signal > 0) FinishCurve(jobs[i], generation, reads.TakeSplices(i));
      curveIn(jobs[i]);
      picture();
      cancelled = stopAsked();
    }
    if (cancelled) {
      // What was read whole stays; the reads under way end first.
      reads.Stop();
      reads.Join();
      for (; k < order.size(); ++k) {
        const std::size_t i = order[k];
        if (!reads.Done(i)) continue;
        if (jobs[i].signal > 0) FinishCurve(jobs[i], generation, reads.TakeSplices(i));
        ++done;
      }
    }
  }
  // Computed curves follow, over their inputs loaded above.
  for (std::size_t i = 0; i < jobs.size() && !cancelled; ++i) {
    if (!jobs[i].expression) continue;
    if (feedback) feedback->Progress(done, total, names[i]);
    if ((cancelled = stopAsked())) break;
    LoadExpressionCurve(owner, jobs[i].area, jobs[i].curve, jobs[i].signal, generation, nullptr, 0);
    FinishCurve(jobs[i], generation);
    curveIn(jobs[i]);
    picture();
  }
  LastLoadCancelled.store(cancelled);
  if (cancelled) {
    WriteLog(true, "LoadPanelCurves", 1,
             "the load was stopped with " + std::to_string(done) + " of " + std::to_string(total) + " curves read");
    if (feedback) feedback->Stopped(done, total);
  }

  if (preloaded) EndStreamPreload();
  CurvesBusy.store(0);
  if (feedback) feedback->SetBusy(false);
  // Once per file, after the load: what its readers found changed or lost.
  ReportRecordingTrouble(owner);
}

}  // namespace zym
