/*
 * Appends freshly received online samples to the trend's curve arrays and keeps the live view in
 * step. A payload arrives from memory or from a value file, is indexed by channel, and is appended
 * slot by slot under WorkspaceMutex. Expressions over live signals are evaluated after that lock
 * is released, then the data span and the view distance are brought up to date and the new samples
 * go to the per-channel files. LastOnlineSerial, shared by both entry points, stops a payload from
 * being applied twice running, and RefreshCycle stops a channel from being decoded twice in one
 * pass.
 */
#include "client/trend/online_refresh.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <thread>

#include "client/datafiles/monitor_list.h"
#include "client/expr/expression.h"
#include "client/expr/online_evaluator.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/cursor_state.h"
#include "common/byte_io.h"
#include "common/client/online_files.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/monitor_files.h"
#include "client/model/sample_summary.h"

namespace zym {

// ---- Staging buffer ----

void StagingBuffer::Reserve(std::size_t need) {
  // The vector's size serves as capacity and Length marks the filled part. Growing by
  // kStagingGrowth beyond the need spares a reallocation on the appends that follow, and the
  // buffer is not shrunk here.
  if (bytes_.size() >= need) return;
  bytes_.resize(need + kStagingGrowth);
}

void StagingBuffer::Append(std::span<const uint8_t> data) {
  const std::size_t need = std::size_t{Length} + data.size();
  Reserve(need);
  // An empty span may carry a null pointer, which memcpy must not be given even for zero bytes.
  if (!data.empty()) std::memcpy(bytes_.data() + Length, data.data(), data.size());
  Length = static_cast<uint32_t>(need);
}

// Indexes the payload once by port, connection index, kind and channel, so that each curve finds
// its samples with a lookup instead of another walk over the bytes.
OnlineBlocks::OnlineBlocks(std::span<const uint8_t> bytes, const ConnectionConfig& config) {
  WalkSubscriberPayload(bytes, config, [&](const ValueRun& run) {
    Block b;
    b.count = run.Count;
    b.width = run.Width;
    b.values = run.Values;
    b.stamps = run.Times;
    blocks_.emplace(std::tuple{int32_t{run.Port}, int16_t{run.ConnIndex}, uint8_t{run.Kind}, int16_t{run.Channel}}, b);
  });
}

// The class is part of the key: a channel sent as one kind is not found by a curve that asks for
// another, and the caller gets null.
const OnlineBlocks::Block* OnlineBlocks::Find(int32_t port, int16_t connIndex, uint8_t cls, int16_t channel) const {
  const auto it = blocks_.find(std::tuple{port, connIndex, cls, channel});
  return it == blocks_.end() ? nullptr : &it->second;
}

// ---- Globals ----

int16_t RefreshCycle = 0;
// Holds either the transfer count or the value file's seed, depending on which entry point ran
// last. It starts at 0, so a first transfer count of 0 counts as already seen.
std::atomic<int32_t> LastOnlineSerial{0};
// Working value of AppendSlots: reset for each expression, then lowered to the earliest of its
// inputs' newest stamps.
TDateTime LiveInputStamp = kNoLiveInputStamp;

namespace {

// Indexed by connection, then channel; each entry is the RefreshCycle in which that channel was
// last decoded.
std::vector<std::vector<int16_t>> RefreshMarks GUARDED_BY(WorkspaceMutex);

// Grows the table on demand, with new entries at 0. Both indices must be non-negative, because
// they are cast to size_t, and the returned reference is valid only until a later call grows the
// table.
int16_t& MarkSlot(int16_t connIndex, int16_t channel) REQUIRES(WorkspaceMutex) {
  const auto c = static_cast<std::size_t>(connIndex);
  const auto k = static_cast<std::size_t>(channel);
  if (RefreshMarks.size() <= c) RefreshMarks.resize(c + 1);
  std::vector<int16_t>& row = RefreshMarks[c];
  if (row.size() <= k) row.resize(k + 1, 0);
  return row[k];
}

// Guards the two per-connection arrays apart from WorkspaceMutex. The accessors below take it
// themselves, so they must not be called with it held.
Mutex StateMutex;
std::vector<uint8_t> OwnTimeAxis GUARDED_BY(StateMutex);
std::vector<double> LastFrameTimes GUARDED_BY(StateMutex);

std::mutex SinkMutex;
OnlineChannelSink ChannelSink;

// Both roads' threads refresh; the per-channel files are written by one at a time.
std::mutex ChannelFilesMutex;

// Call without WorkspaceMutex, as ApplyStaging does, so that slow file writing does not hold up
// the trend tables.
void HandToChannelFiles(const std::vector<OnlineChannelBlock>& blocks) {
  if (blocks.empty()) return;
  OnlineChannelSink sink;
  {
    // The sink is copied out so that it runs without SinkMutex. A sink replaced meanwhile takes
    // effect from the next batch.
    std::lock_guard lock(SinkMutex);
    sink = ChannelSink;
  }
  std::lock_guard files(ChannelFilesMutex);
  for (const OnlineChannelBlock& b : blocks) {
    if (sink) sink(b);
    else AppendOnlineChannelData(b.port, b.channel, b.cls, b.values.data(), b.stamps.data(),
                                 static_cast<int32_t>(b.values.size()));
  }
}

template <class T>
void KeepNewest(std::vector<T>& v, std::size_t keep) {
  // The size test also keeps end() - keep from pointing before begin().
  if (v.size() > keep) v.erase(v.begin(), v.end() - static_cast<std::ptrdiff_t>(keep));
}

// "High > 1.2 keep": the arrays are cut back to keep before the block.
bool NeedsTrim(std::size_t size, double keep) {
  // The 20 percent slack avoids shifting the whole array on every refresh. With keep 100, 121
  // entries stay (120 is not above 120) and 122 are cut to 100. Testing size > 0 first keeps size
  // - 1 from wrapping.
  return keep > 0 && size > 0 && static_cast<double>(size - 1) > 1.2 * keep;
}


}  // namespace

int16_t RefreshMarkOf(int16_t connIndex, int16_t channel) {
  // Negative indices must stop here, since MarkSlot would turn them into huge sizes. Asking about
  // an unknown channel adds its entry, with mark 0.
  if (connIndex < 0 || channel < 0) return 0;
  return MarkSlot(connIndex, channel);
}

void ClearRefreshMarks() { RefreshMarks.clear(); }

void SizeConnectionStateArraysNow() {
  // Connections are numbered from 1, so three connections need four entries. The arrays only grow,
  // and existing flags and times survive a new configuration.
  const std::size_t n = static_cast<std::size_t>(std::max(0, CurrentConnectionConfig()->ConnectionCount)) + 1;
  MutexLock lock(StateMutex);
  if (OwnTimeAxis.size() < n) OwnTimeAxis.resize(n, 0);
  if (LastFrameTimes.size() < n) LastFrameTimes.resize(n, 0.0);
}

// Reaches only the entries that exist now; those added by a later SizeConnectionStateArraysNow
// start at 0 again.
void SetAllOwnTimeAxisFlags() {
  MutexLock lock(StateMutex);
  std::fill(OwnTimeAxis.begin(), OwnTimeAxis.end(), uint8_t{1});
}

bool OwnTimeAxisFlag(int connIndex) {
  MutexLock lock(StateMutex);
  // An index outside the array reads as false, so a connection not yet sized has no flag.
  return connIndex >= 0 && static_cast<std::size_t>(connIndex) < OwnTimeAxis.size() && OwnTimeAxis[connIndex] != 0;
}

void ResetLastFrameTimes() {
  MutexLock lock(StateMutex);
  std::fill(LastFrameTimes.begin(), LastFrameTimes.end(), 0.0);
}

double LastFrameTime(int connIndex) {
  MutexLock lock(StateMutex);
  if (connIndex < 0 || static_cast<std::size_t>(connIndex) >= LastFrameTimes.size()) return 0;
  return LastFrameTimes[static_cast<std::size_t>(connIndex)];
}

void SetLastFrameTime(int connIndex, double t) {
  MutexLock lock(StateMutex);
  if (connIndex < 0) return;
  const auto i = static_cast<std::size_t>(connIndex);
  // The transfer may meet a connection of a newer configuration before the
  // configuration's hook ran.
  if (LastFrameTimes.size() <= i) LastFrameTimes.resize(i + 1, 0.0);
  // Only this array is grown here, so it can be longer than OwnTimeAxis; each accessor therefore
  // checks against its own array.
  LastFrameTimes[i] = t;
}

std::size_t ConnectionStateSize() {
  MutexLock lock(StateMutex);
  return LastFrameTimes.size();
}

void SetOnlineChannelSink(OnlineChannelSink sink) {
  std::lock_guard lock(SinkMutex);
  ChannelSink = std::move(sink);
}

// ---- AppendOnlineCurve ----

void AppendOnlineCurve(const OnlineBlocks& blocks, const ConnectionConfig& config, const OnlineCurveArgs& args,
                       std::vector<OnlineChannelBlock>* files) {
  // Appends one channel's new samples to signal slot args.signalIndex: validate, copy if the
  // channel was already decoded in this pass, else pick the new samples, trim, scale, append, and
  // queue them for the files. The caller must have raised RefreshCycle for the pass.
  const int32_t port = args.port;
  const int16_t channel = args.channel;
  const int s = args.signalIndex;
  const int16_t k = PortIndex(config, port);
  // Connections and channels count from 1, so 0 or less means there is none. These checks must
  // precede MarkSlot and the indexing of Vars.
  if (k < 1 || channel < 1 || k > ConnectionLimit(config)) return;
  const TConnection& conn = config.Connections[static_cast<std::size_t>(k)];
  if (static_cast<std::size_t>(channel) >= conn.Vars.size()) return;
  if (s < 1 || s > kMaxSignalIndex) return;
  const auto si = static_cast<std::size_t>(s);

  int16_t& mark = MarkSlot(k, channel);
  if (mark == RefreshCycle) {
    // Decoded already in this refresh: the first slot showing it has the arrays.
    for (int a = 1; a <= std::min<int>(AreasInUse, kMaxAreas); ++a) {
      for (int c = 1; c <= std::min<int>(AreaCurveCount[a], kCurvesPerArea); ++c) {
        const TAreaCurve& from = AreaCurves[a][c];
        if (!IsSlotInUse(from) || from.Port < 0 || from.Port != port || from.Channel != channel) continue;
        const int f = from.SignalIndex;
        // The same signal index already holds the data, so there is nothing to copy.
        if (f == s || f < 1 || f > kMaxSignalIndex) return;
        const auto fi = static_cast<std::size_t>(f);
        // The stamps travel with the values so that both arrays stay equally long, which the next
        // refresh needs to find the newest stamp held.
        if (fi < Stamps.size() && si < Stamps.size()) Stamps[si] = Stamps[fi];
        int32_t count = 0;
        if (from.CurveClass == kClassText) {
          if (fi < Texts.size() && si < Texts.size()) {
            Texts[si] = Texts[fi];
            count = static_cast<int32_t>(Texts[si].size());
          }
        } else if (fi < Samples.size() && si < Samples.size()) {
          // These samples already carry the gain and offset of the slot that was decoded first;
          // they are not scaled again.
          Samples[si] = Samples[fi];
          NoteSamplesChanged();
          count = static_cast<int32_t>(Samples[si].size());
        }
        DisplaySignals[si].Count = count;
        return;
      }
    }
    return;
  }
  // Set before the lookup, so a channel without a block counts as handled for the rest of this
  // pass too.
  mark = RefreshCycle;

  const OnlineBlocks::Block* block = blocks.Find(port, k, args.cls, channel);
  if (!block || block->count <= 0) return;
  const double period = conn.TBase;
  // Number of samples that fill the online window: OnlineTime 600 with a period of 0.5 keeps 1200.
  // A period of zero or less, or a result outside the range tested next, gives 0, which turns
  // trimming off.
  const double keepD = period > 0 ? std::round(OnlineTime / period) : 0;
  const std::size_t keep = keepD > 0 && keepD < 1e12 ? static_cast<std::size_t>(keepD) : 0;
  const bool trims = keep > 0;
  const bool hasStamps = si < Stamps.size();
  const bool isText = args.cls == kClassText;
  if (isText ? si >= Texts.size() : si >= Samples.size()) return;

  // A curve's samples follow its clock: a sample whose stamp is not later
  // than the newest the curve holds is one it has (the same ring slots read
  // again, a payload that repeats its window) and is not appended twice.
  std::vector<std::size_t> take;
  std::vector<TDateTime> stamps;
  {
    const auto count = static_cast<std::size_t>(block->count);
    take.reserve(count);
    stamps.reserve(count);
    const std::size_t held = isText ? Texts[si].size() : Samples[si].size();
    // Only when stamps and values are equally long does the last stamp belong to the last value.
    // Otherwise the block's first sample is taken unconditionally and the later ones are compared
    // within the block.
    const bool follows = TimeStampedMode && hasStamps && !Stamps[si].empty() && Stamps[si].size() == held;
    TDateTime newest = follows ? Stamps[si].back() : 0;
    for (std::size_t j = 0; j < count; ++j) {
      TDateTime t = 0;
      // The stamps lie in a raw byte payload, so they are copied out rather than read through a
      // possibly misaligned pointer.
      std::memcpy(&t, block->stamps.data() + j * 8, 8);
      // With 10 as the newest stamp held, a block stamped 9, 10, 11, 11, 12 yields only 11 and 12.
      // Outside the time-stamped mode every sample is taken.
      if (TimeStampedMode && (follows || !stamps.empty()) && !(t > newest)) continue;
      newest = t;
      take.push_back(j);
      stamps.push_back(t);
    }
  }
  if (take.empty()) return;
  const std::size_t n = take.size();

  std::size_t newLength = 0;
  std::vector<float> added;
  if (isText) {
    auto& texts = Texts[si];
    // Trimming comes before the append, so the array may end up longer than keep by the size of
    // the new block. Values and stamps are cut to the same count.
    if (trims && NeedsTrim(texts.size(), static_cast<double>(keep))) {
      KeepNewest(texts, keep);
      if (hasStamps) KeepNewest(Stamps[si], keep);
    }
    const std::size_t w = static_cast<std::size_t>(std::max(0, block->width));
    for (const std::size_t j : take) {
      ShortString<kTextLength> t;
      // A field wider than kTextLength is cut to it, and a field without a terminating zero ends
      // at its width.
      const std::size_t most = std::min<std::size_t>(w, kTextLength);
      const uint8_t* p = block->values.data() + j * w;
      std::size_t len = 0;
      while (len < most && p[len] != 0) ++len;  // a C string in its field
      t.assign(std::string_view(reinterpret_cast<const char*>(p), len));
      texts.push_back(t);
    }
    newLength = texts.size();
  } else {
    auto& samples = Samples[si];
    NoteSamplesChanged();
    if (trims && NeedsTrim(samples.size(), static_cast<double>(keep))) {
      KeepNewest(samples, keep);
      if (hasStamps) KeepNewest(Stamps[si], keep);
    }
    added.resize(n);
    const std::size_t w = static_cast<std::size_t>(block->width);
    for (std::size_t i = 0; i < n; ++i) {
      float v = 0;
      // A field narrower than four bytes cannot hold a float, and its sample becomes 0.
      if (w >= 4) std::memcpy(&v, block->values.data() + take[i] * w, 4);
      added[i] = v;
    }
    // Boolean samples stay as received: no scaling, and no part in the full range.
    if (args.cls != kClassBool) {
      const float gain = args.gain;
      const float offset = args.offset;
      // The offset is taken off before the gain applies: raw 15 with offset 10 and gain 2 becomes
      // 10.
      if (offset != 0 || gain != 1)
        for (float& v : added) v = gain * (v - offset);
      TDisplaySignal& d = DisplaySignals[si];
      // Starting from the stored range means it only widens here; trimming old samples away does
      // not narrow it. A NaN sample fails both comparisons and leaves the range alone.
      double lo = d.FullMin, hi = d.FullMax;
      for (float v : added) {
        lo = std::min<double>(lo, v);
        hi = std::max<double>(hi, v);
      }
      d.FullMin = lo;
      d.FullMax = hi;
    }
    samples.insert(samples.end(), added.begin(), added.end());
    newLength = samples.size();
  }
  // Must come before the stamps are moved into the file block below.
  if (TimeStampedMode && hasStamps) Stamps[si].insert(Stamps[si].end(), stamps.begin(), stamps.end());
  DisplaySignals[si].Count = static_cast<int32_t>(std::min<std::size_t>(newLength, std::numeric_limits<int32_t>::max()));
  // The files receive only the samples accepted in this call, already scaled. Text is not written
  // to them.
  if (files && args.cls != kClassText)
    files->push_back(OnlineChannelBlock{port, channel, args.cls, std::move(added), std::move(stamps)});
}

// ---- The refresh ----

void AdjustLiveViewDistance() {
  // Steers the gap between the newest data and the view's right edge. A gap of 1500 ms lowers
  // ClockOffset by 500 ms, 3400 ms raises it by 500 ms, and anything from 2000 to 3000 ms leaves
  // it alone.
  if (PlaybackStopped.load() != 0) return;
  const double gapMs = (DataEnd - ViewEnd) * MSecsPerDay;
  if (gapMs < 2000) ClockOffset -= 500.0 / MSecsPerDay;
  if (gapMs > 3000) ClockOffset += 500.0 / MSecsPerDay;
}

namespace {

// One slot of the areas, copied out so the expression inputs can be
// registered without the lock.
struct SlotRef {
  int area = 0, curve = 0;
  // Snapshot used to resolve references without the lock; the append reads the live table instead.
  TAreaCurve curve_ = {};
};

// One live evaluation prepared under the lock and run after it.
struct PendingExpression {
  int area = 0, curve = 0;
  std::string text;
  int resultIndex = 0;
  // Samples in the online window at the inputs' period, or 0 when that cannot be computed.
  int32_t a = 0;
  // Period of the last reference that was resolved.
  double w = 0;
  TOnlineExpr inputs;
  TDateTime newest = 0;
};

bool AnyWaitFlag() REQUIRES(WorkspaceMutex) {
  bool busy = false;
  for (const auto& f : OnlineWaitFlags) busy = busy || f.load();
  return busy;
}

// Without an installed table of logical signals the expression is the constant "0". References to
// other logical signals are expanded, so the caller sees the signals underneath.
std::string NormalizedExpression(int16_t logical) {
  const LogicalSignals* logicals = InstalledLogicalSignals();
  std::string text = CompactLower(logicals ? logicals->LogicalExpression(logical) : std::string("0"));
  if (logicals) text = logicals->ExpandLogicalRefs(text);
  return text;
}

// Curve 1 of area 1 starts the span afresh and the others widen it, so it must be visited first.
// If it spans 10 to 20 and the next curve 8 to 18, the result is 8 to 20. A slot with fewer than
// two stamps changes nothing.
void SpanFromSlot(int area, int curve) REQUIRES(WorkspaceMutex) {
  const int s = AreaCurves[area][curve].SignalIndex;
  if (s < 1 || s > kMaxSignalIndex || static_cast<std::size_t>(s) >= Stamps.size()) return;
  const std::vector<TDateTime>& st = Stamps[static_cast<std::size_t>(s)];
  if (st.size() < 2) return;
  if (area == 1 && curve == 1) {
    DataStart = st.front();
    DataEnd = st.back();
  }
  DataStart = std::min(DataStart, st.front());
  DataEnd = std::max(DataEnd, st.back());
}

struct ExprRefs {
  std::string text;
  std::vector<std::tuple<int32_t, int16_t, int16_t, uint8_t>> refs;  // port, channel, conn index, class
};
using ExprRefMap = std::map<std::pair<int, int>, ExprRefs>;

void AppendSlots(const OnlineBlocks& blocks, const ConnectionConfig& cfg, const std::vector<SlotRef>& slots,
                 const ExprRefMap& exprRefs, std::vector<OnlineChannelBlock>& files,
                 std::vector<PendingExpression>& pending) REQUIRES(WorkspaceMutex) {
  const ConnectionConfig* config = &cfg;
  // Stays set after this function returns; ApplyStaging clears it once the expressions and the
  // span are done.
  OnlineRefreshBusy.store(true);
  // A new cycle number makes the marks of the previous pass stale without clearing them.
  ++RefreshCycle;
  for (const SlotRef& r : slots) {
    // The slot as it stands now: the table may have changed while unlocked.
    const TAreaCurve& k = AreaCurves[r.area][r.curve];
    if (!IsSlotInUse(k)) continue;
    try {
      if (k.ExprFlag == kExprCurve) {
        const auto it = exprRefs.find({r.area, r.curve});
        // A slot that became an expression after the snapshot has no resolved references yet and
        // is left out of this pass.
        if (it == exprRefs.end()) continue;
        PendingExpression p;
        p.area = r.area;
        p.curve = r.curve;
        p.text = it->second.text;
        p.resultIndex = k.SignalIndex;
        LiveInputStamp = kNoLiveInputStamp;
        double period = 0;
        for (const auto& [port, ch, ci, cls] : it->second.refs) {
          const int s = FindSignalIndex(port, ch, k.FileRow);
          // Indexed without checks because ApplyStaging kept only references that are in range for
          // this same configuration.
          const TConnection& con = config->Connections[static_cast<std::size_t>(ci)];
          const TVar& v = con.Vars[static_cast<std::size_t>(ch)];
          p.inputs.Add(ci, port, ch, cls, static_cast<int16_t>(s));
          period = con.TBase;
          // With several inputs the last one with a positive period sets the curve's period.
          if (period > 0) AreaCurves[r.area][r.curve].Period = period;
          OnlineCurveArgs in;
          in.port = port;
          in.channel = ch;
          in.signalIndex = static_cast<int16_t>(s);
          // An expression's inputs take gain and offset from the configuration, whereas a plain
          // curve uses those of its own slot.
          in.gain = v.Gain;
          in.offset = v.Offset;
          in.strLen = v.Len;
          in.connIndex = ci;
          in.cls = cls;
          AppendOnlineCurve(blocks, *config, in, &files);
          if (s >= 1 && static_cast<std::size_t>(s) < Stamps.size()) {
            const std::vector<TDateTime>& st = Stamps[static_cast<std::size_t>(s)];
            // Inputs ending at 12 and 10 give 10, the latest time that both have reached. An input
            // with fewer than two stamps is not considered.
            if (st.size() > 1 && st.back() < LiveInputStamp) LiveInputStamp = st.back();
          }
        }
        p.w = period;
        const double a = period > 0 ? std::round(OnlineTime / period) : 0;
        // The bound keeps the cast within int32_t.
        p.a = a > 0 && a < 2e9 ? static_cast<int32_t>(a) : 0;
        p.newest = LiveInputStamp;
        // An expression without inputs or without a period is not evaluated.
        if (p.inputs.Count > 0 && p.w > 0) pending.push_back(std::move(p));
      } else {
        OnlineCurveArgs args;
        args.port = k.Port;
        args.channel = k.Channel;
        args.signalIndex = k.SignalIndex;
        args.gain = k.Gain;
        args.offset = k.Offset;
        args.strLen = k.StrLen;
        args.connIndex = k.ConnIndex;
        args.cls = k.CurveClass;
        AppendOnlineCurve(blocks, *config, args, &files);
      }
    } catch (...) {
      // One slot's failure leaves the others refreshed.
    }
  }
}

bool ApplyStaging(std::span<const uint8_t> staging) EXCLUDES(WorkspaceMutex) {
  // One configuration is held for the whole refresh, so the indices resolved below still fit when
  // AppendSlots uses them.
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const OnlineBlocks blocks(staging, *config);

  // The expression slots' references, registered as inputs without the lock
  // (the registration takes it itself).
  std::vector<SlotRef> slots;
  {
    MutexLock lock(WorkspaceMutex);
    // Collected in area and curve order, which SpanFromSlot relies on later.
    for (int a = 1; a <= std::min<int>(AreasInUse, kMaxAreas); ++a)
      for (int c = 1; c <= std::min<int>(AreaCurveCount[a], kCurvesPerArea); ++c)
        if (IsSlotInUse(AreaCurves[a][c])) slots.push_back({a, c, AreaCurves[a][c]});
  }
  ExprRefMap exprRefs;
  for (const SlotRef& r : slots) {
    if (r.curve_.ExprFlag != kExprCurve) continue;
    ExprRefs e;
    e.text = NormalizedExpression(r.curve_.Channel);
    std::vector<std::string> refs;
    const uint16_t count = ExtractSignalRefs(e.text, refs);
    // The list is read from index 1, and the size test guards against a count larger than the
    // list.
    for (std::size_t i = 1; i <= count && i < refs.size(); ++i) {
      const int32_t port = RefPort(refs[i]);
      const int32_t ch = RefChannel(refs[i]);
      const int16_t ci = PortIndex(*config, port);
      // A reference to an unknown connection or channel is dropped; the expression keeps its
      // remaining inputs.
      if (ci < 1 || ci > ConnectionLimit(*config)) continue;
      const TConnection& con = config->Connections[static_cast<std::size_t>(ci)];
      if (ch < 1 || static_cast<std::size_t>(ch) >= con.Vars.size()) continue;
      const TVar& v = con.Vars[static_cast<std::size_t>(ch)];
      // A variable marked both as bit and as string counts as boolean.
      const uint8_t cls = v.IsBit ? kClassBool : v.IsString ? kClassText : kClassAnalog;
      AddExpressionInput(refs[i], port, static_cast<int16_t>(ch), cls, r.curve_.FileRow);
      e.refs.emplace_back(port, static_cast<int16_t>(ch), ci, cls);
    }
    exprRefs[{r.area, r.curve}] = std::move(e);
  }

  std::vector<OnlineChannelBlock> files;
  std::vector<PendingExpression> pending;
  // Step 5: sleeps while a stamped rendering, the cursor statistics or the
  // 3-D drawing runs, then appends with the lock held throughout.
  for (;;) {
    {
      MutexLock lock(WorkspaceMutex);
      // The flags are tested and the samples appended under one hold of the lock; while a flag is
      // set the lock is given up before the sleep, so other threads can use the tables.
      if (!AnyWaitFlag()) {
        AppendSlots(blocks, *config, slots, exprRefs, files, pending);
        break;
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(15));
  }
  for (PendingExpression& p : pending) {
    try {
      // Runs with the lock released, and a failing expression does not keep the next ones from
      // being evaluated.
      EvaluateOnlineExpression(p.text, p.resultIndex, p.a, p.w, p.inputs, p.newest);
    } catch (...) {
    }
  }
  {
    MutexLock lock(WorkspaceMutex);
    // Follows the evaluations so that stamps they store count towards the span, and precedes the
    // view adjustment, which reads DataEnd.
    for (const SlotRef& r : slots)
      if (IsSlotInUse(AreaCurves[r.area][r.curve])) SpanFromSlot(r.area, r.curve);
    AdjustLiveViewDistance();
  }
  OnlineRefreshBusy.store(false);
  HandToChannelFiles(files);
  return true;
}

// Steps 2 and 8 for a call that stops before the curves.
bool EndWithoutRefresh(bool adjust) EXCLUDES(WorkspaceMutex) {
  if (adjust) {
    MutexLock lock(WorkspaceMutex);
    AdjustLiveViewDistance();
  }
  // Clears the busy flag on the early exits as well, so no return path leaves it set.
  OnlineRefreshBusy.store(false);
  return false;
}

// Step 2: outside the time-stamped mode only the view distance is kept.
bool NotStamped() EXCLUDES(WorkspaceMutex) {
  MutexLock lock(WorkspaceMutex);
  // Read under the lock, which is then released, so the mode can change before the append, where
  // it is read again.
  if (TimeStampedMode) return false;
  AdjustLiveViewDistance();
  OnlineRefreshBusy.store(false);
  return true;
}

}  // namespace

bool RefreshOnlineCurves(std::span<const uint8_t> staging, int32_t transferCount) {
  if (ShuttingDown.load()) return false;
  if (NotStamped()) return false;
  // The exchange stores and compares in one atomic step: of two threads bringing the same count,
  // only one goes on. The count is remembered even if the payload turns out to be too short.
  if (LastOnlineSerial.exchange(transferCount) == transferCount) return EndWithoutRefresh(false);
  // A payload no longer than the head carries no blocks.
  if (staging.size() <= kStagingHeadSize) return EndWithoutRefresh(false);
  return ApplyStaging(staging);
}

bool RefreshOnlineCurvesFromFile(const std::string& path, StagingBuffer& staging) {
  if (ShuttingDown.load()) return false;
  if (NotStamped()) return false;
  const int32_t last = LastOnlineSerial.load();
  ValueFileRead read = ReadSubscriberValueFile(path, static_cast<uint32_t>(last));
  if (read.Status != ValueFileStatus::Ok) return EndWithoutRefresh(false);
  // Stored before the size test, so a file holding only a head is remembered as seen too.
  LastOnlineSerial.store(static_cast<int32_t>(read.Seed));
  // Discards the previous payload but keeps the allocated bytes for reuse.
  staging.Length = 0;
  if (read.Payload.size() <= kStagingHeadSize) return EndWithoutRefresh(false);
  staging.Append(read.Payload);
  return ApplyStaging(staging.Blocks());
}

}  // namespace zym
