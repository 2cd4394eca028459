#include "client/online/online_link.h"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "client/config/client_settings.h"
#include "client/config/load_configuration.h"
#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/expr/expression.h"
#include "client/expr/online_evaluator.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_loading.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/redraw_request.h"
#include "client/trend/refresh_pipeline.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/client/online_files.h"
#include "common/client_id.h"
#include "common/convert.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/monitor_files.h"
#include "common/privileges.h"
#include "common/shared_maps.h"
#include "common/view_changes.h"
#include "platform/local_bus.h"
#include "platform/paths.h"
#include "client/model/sample_summary.h"

namespace zym {

namespace {

constexpr auto kLoopPeriod = std::chrono::milliseconds(50);
constexpr double kSubscriberInterval = 0.3 / 86400.0;  // days

bool PlaybackAllowsRefresh() { return PlaybackStopped.load() == 0 || RefreshWhenPausing.load(); }

uint8_t ClassOfVar(const TVar& v) { return TransferClassOf(v.DataType); }

}  // namespace

uint8_t TransferClassOf(uint8_t dataType) {
  if (dataType == 7 || dataType == 8 || dataType == 12) return 7;
  if (dataType == 9) return 9;
  return 5;
}

TransferRange ComputeTransferRange(int32_t lastCopiedSlot, int32_t newest, int32_t indexInfo, int32_t framesPerMap) {
  TransferRange r;
  const int32_t s = static_cast<int32_t>(static_cast<uint32_t>(indexInfo) >> 16);
  r.samplesPerTick = std::max(1, s);
  const int64_t f = framesPerMap;
  if (f < 1 || r.samplesPerTick > f || newest < 0 || int64_t{newest} > f - r.samplesPerTick) return r;
  int64_t first = int64_t{lastCopiedSlot} + 1;
  if (first > f - 1) first -= f;
  if (first < 0 || first > f - 1) first = 0;  // a slot of another ring size
  const int64_t last = int64_t{newest} + r.samplesPerTick - 1;
  r.first = static_cast<int32_t>(first);
  r.last = static_cast<int32_t>(last);
  r.n = static_cast<int32_t>(last >= first ? last - first + 1 : f - first + last + 1);
  r.ok = true;
  return r;
}

bool IsCollected(std::span<const OnlineTransferEntry> list, int32_t port, int16_t channel) {
  for (const OnlineTransferEntry& e : list)
    if (e.Port == port && e.Channel == channel) return true;
  return false;
}

std::vector<OnlineTransferEntry> CollectOnlineSignals(const ConnectionConfig& config) {
  struct Shown {
    int16_t connIndex;
    int16_t channel;
    bool expression;
  };
  std::vector<Shown> shown;
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a)
      for (int c = 1; c <= std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea); ++c) {
        const TAreaCurve& k = AreaCurves[a][c];
        if (IsSlotInUse(k)) shown.push_back({k.ConnIndex, k.Channel, k.ExprFlag == kExprCurve});
      }
  }
  std::vector<OnlineTransferEntry> list;
  const int lastConnection = ConnectionLimit(config);
  const auto add = [&](int16_t ci, int32_t channel) {
    if (ci < 1 || ci > lastConnection || channel < 1) return;
    const TConnection& con = config.Connections[static_cast<std::size_t>(ci)];
    if (static_cast<std::size_t>(channel) >= con.Vars.size() || channel > con.CH) return;
    const auto ch = static_cast<int16_t>(channel);
    if (IsCollected(list, con.Port, ch)) return;
    list.push_back({ci, con.Port, ch, ClassOfVar(con.Vars[static_cast<std::size_t>(ch)])});
  };
  const LogicalSignals* logicals = InstalledLogicalSignals();
  for (const Shown& s : shown) {
    if (s.expression) {
      std::string text = CompactLower(logicals ? logicals->LogicalExpression(s.channel) : std::string("0"));
      if (logicals) text = logicals->ExpandLogicalRefs(text);
      std::vector<std::string> refs;
      const uint16_t count = ExtractSignalRefs(text, refs);
      for (std::size_t i = 1; i <= count && i < refs.size(); ++i)
        add(PortIndex(config, RefPort(refs[i])), RefChannel(refs[i]));
    } else if (HoldRingMap(s.connIndex)) {
      add(s.connIndex, s.channel);
    }
  }
  return list;
}

TransferOutcome CopyOnlineFrames(const ConnectionConfig& config, std::span<const OnlineTransferEntry> list,
                                 const TransferRange& range, StagingBuffer& staging) {
  const int lastConnection = ConnectionLimit(config);
  for (const OnlineTransferEntry& e : list) {
    const int16_t ci = e.ConnIndex;
    if (ci < 1 || ci > lastConnection || !KindFlags(kKindServed, config.Connections[static_cast<std::size_t>(ci)].Kind))
      return TransferOutcome::Unserved;
  }
  staging.Reserve(1);
  staging.Length = 0;
  // The slots in ring order: first..F-1 then 0..last, or first..last.
  std::vector<int32_t> slots;
  if (range.ok) {
    slots.reserve(static_cast<std::size_t>(range.n));
    const int32_t f = config.FramesPerMap;
    if (range.last < range.first) {
      for (int32_t k = range.first; k < f; ++k) slots.push_back(k);
      for (int32_t k = 0; k <= range.last; ++k) slots.push_back(k);
    } else {
      for (int32_t k = range.first; k <= range.last; ++k) slots.push_back(k);
    }
  }
  // Per connection: the newest time taken before this transfer, and after it.
  std::vector<double> before(static_cast<std::size_t>(std::max(lastConnection, 0)) + 1, -1);
  std::vector<double> after(before.size(), 0);
  std::vector<double> stamps;
  stamps.reserve(slots.size());
  // Per connection: the new frames of its ring in slot order and their stamps.
  struct Accepted {
    bool built = false;
    int32_t port = 0;
    SharedMapHold ring;
    std::vector<std::span<const uint8_t>> frames;
    std::vector<double> stamps;
    double seen = 0;  // the newest stamp met, with or without a value
  };
  std::vector<Accepted> accepted(before.size());
  for (const OnlineTransferEntry& e : list) {
    const int16_t ci = e.ConnIndex;
    const int16_t channel = e.Channel;
    const int32_t port = e.Port;
    const uint8_t cls = e.Class;
    const TConnection& con = config.Connections[static_cast<std::size_t>(ci)];
    const auto ui = static_cast<std::size_t>(ci);
    if (before[ui] < 0) {
      before[ui] = LastFrameTime(ci);
      after[ui] = before[ui];
    }
    int32_t w = 4;
    uint8_t mask = 0;
    if (static_cast<std::size_t>(channel) < con.Vars.size()) {
      const TVar& v = con.Vars[static_cast<std::size_t>(channel)];
      if (cls == kClassText) w = std::max<int32_t>(0, v.Len);
      if (cls == kClassBool) mask = static_cast<uint8_t>(1u << (static_cast<unsigned>(v.BitIndex) & 7u));
    }
    const int32_t offset = VarFrameOffset(config, ci, channel);
    const std::size_t blockStart = staging.Length;
    const std::size_t stride = static_cast<std::size_t>(w) + 8;
    // Capacity for the head and every slot, checked before any write.
    staging.Reserve(blockStart + kStagingHeadSize + stride * slots.size());
    uint8_t* head = staging.Data() + blockStart;
    std::memcpy(head, &port, 4);
    std::memcpy(head + 4, &ci, 2);
    head[6] = cls;
    std::memcpy(head + 7, &channel, 2);
    // The values go straight behind the head; the stamps follow them once n
    // is known.
    uint8_t* body = head + kStagingHeadSize;
    stamps.clear();
    int32_t n = 0;
    double newest = before[ui];
    const std::size_t valueEnd = static_cast<std::size_t>(offset) + static_cast<std::size_t>(w);
    // One value of an accepted frame into the block.
    const auto put = [&](const uint8_t* frame) {
      const uint8_t* value = frame + offset;
      uint8_t* out = body + static_cast<std::size_t>(n) * static_cast<std::size_t>(w);
      if (cls == kClassBool) {
        const float b = (value[0] & mask) ? 1.0f : 0.0f;
        std::memcpy(out, &b, 4);
      } else if (cls == kClassText) {
        std::memcpy(out, value, static_cast<std::size_t>(w));
      } else {
        std::memcpy(out, value, 4);  // a fixed size: no library call per value
      }
      ++n;
    };
    Accepted& acc = accepted[ui];
    if (!acc.built || acc.port != port) {
      // Which frames of this connection's ring are new: the same for every
      // signal of the connection, so the frame heads are read once.
      acc = Accepted{};
      acc.built = true;
      acc.port = port;
      acc.ring = HoldRingMap(ci);
      double last = before[ui];
      if (acc.ring) {
        const RingSlots ringSlots = acc.ring->Slots();
        const SlotMarks marks = acc.ring->Marks();
        for (int32_t k : slots) {
          const std::span<const uint8_t> frame = ringSlots.Read(k);
          if (frame.size() < static_cast<std::size_t>(kFrameHeadSize)) continue;
          int32_t framePort = 0;
          double t = 0;
          std::memcpy(&framePort, frame.data() + 2, 4);
          std::memcpy(&t, frame.data() + 6, 8);
          if (frame[0] != 0xFE || frame[1] != 0xFD || framePort != port || !(t > last)) continue;
          last = t;
          // A frame the source never sent (gatherd's zeros before the
          // connection's first frame) is no sample: nothing is drawn,
          // counted or exported at its time.
          if (marks.NoValue(k, t)) continue;
          acc.frames.push_back(frame);
          acc.stamps.push_back(t);
        }
      }
      acc.seen = last;
    }
    if (acc.ring && offset >= kFrameHeadSize) {
      // The writer may have moved on since the heads were read: a frame whose
      // stamp changed, or one too short for this value, sends this signal
      // through the frame-by-frame reading below.
      bool same = true;
      for (std::size_t i = 0; i < acc.frames.size() && same; ++i) {
        const std::span<const uint8_t> frame = acc.frames[i];
        double t = 0;
        std::memcpy(&t, frame.data() + 6, 8);
        if (frame.size() < valueEnd || t != acc.stamps[i]) {
          same = false;
          break;
        }
        put(frame.data());
      }
      if (same) {
        newest = std::max(newest, acc.seen);
        stamps.assign(acc.stamps.begin(), acc.stamps.end());
      } else {
        n = 0;
        const RingSlots ringSlots = acc.ring->Slots();
        const SlotMarks marks = acc.ring->Marks();
        for (int32_t k : slots) {
          const std::span<const uint8_t> frame = ringSlots.Read(k);
          if (frame.size() < valueEnd || frame.size() < static_cast<std::size_t>(kFrameHeadSize)) continue;
          int32_t framePort = 0;
          double t = 0;
          std::memcpy(&framePort, frame.data() + 2, 4);
          std::memcpy(&t, frame.data() + 6, 8);
          if (frame[0] != 0xFE || frame[1] != 0xFD || framePort != port || !(t > newest)) continue;
          newest = t;
          if (marks.NoValue(k, t)) continue;
          put(frame.data());
          stamps.push_back(t);
        }
      }
    }
    after[ui] = std::max(after[ui], newest);
    std::memcpy(head + 9, &n, 4);
    const std::size_t valueBytes = static_cast<std::size_t>(n) * static_cast<std::size_t>(w);
    if (n > 0) std::memcpy(body + valueBytes, stamps.data(), stamps.size() * 8);
    staging.Length = static_cast<uint32_t>(blockStart + kStagingHeadSize + valueBytes + stamps.size() * 8);
  }
  for (std::size_t i = 1; i < before.size(); ++i)
    if (before[i] >= 0 && after[i] > before[i]) SetLastFrameTime(static_cast<int>(i), after[i]);
  return TransferOutcome::Copied;
}

// ---- ButtonStatus ----

ButtonStatusView ButtonStatus(bool on) {
  ButtonStatusView v;
  v.on = on;
  v.disabledMenuItems = {
      "Open Excel(csv) file...", "OpenThirdPartyData", "Compare", "Create simulation data file",
      "Open one data file...", "Open WinCC tag...", "Open &multi data file...",
      "Create and open the third open uncompressed data file", "Open Config File...",
      "Open Excel(csv) file with realtime...", "Open Excel row csv...", "Open Excel(csv) file of exported by Zym...",
      "Open comma separated data files...", "Export data from file...", "E&xit", "Open WinCC tag as OPC...",
      "Open KEPServerEX  device as OPC...", "Seconds merge of long-term data...", "Search data files"};
  v.disabledPlaybackItems = {"Gobegin1",        "Acceleratereturn1", "NormalorDeceleratereturn1",
                             "NormalorDecelerateplay1", "Accelerateplay1", "Goend1",
                             "Returnstepbystep1", "Playstepbystep1"};
  v.disabledToolButtons = {"ToolButton26", "ToolButton64", "ToolButton65", "ToolButton19", "ToolButton4",
                           "ToolButton3",  "ToolButton5",  "ToolButton7",  "ToolButton13", "ToolButton20",
                           "ToolButton17", "ToolButton48", "ToolButton49", "ToolButton62"};
  const TLangStr& l = SystemRuleLangStr();
  v.stopPlayCaption = on ? l.Play[4] : l.ShowTip[10];
  v.toolButton1Hint = on ? l.ShowTip[15] : l.ShowTip[9];
  return v;
}

void OnlineLinkHost::WaitPanelIdle() { WaitIdle(); }

// ---- The link ----

OnlineLink::OnlineLink(OnlineLinkHost& host) : host_(host) {
  SetConnectionStateArraysSizer(&SizeConnectionStateArraysNow);
  SizeConnectionStateArraysNow();
  MutexLock lock(transferMutex_);
  attached_ = PlanOf(*CurrentConnectionConfig());
}

OnlineLink::RingPlan OnlineLink::PlanOf(const ConnectionConfig& config) {
  RingPlan plan;
  plan.framesPerMap = config.FramesPerMap;
  const int last = ConnectionLimit(config);
  plan.rings.assign(static_cast<std::size_t>(std::max(last, 0)) + 1, {0, 0});
  for (int i = 1; i <= last; ++i) {
    const TConnection& c = config.Connections[static_cast<std::size_t>(i)];
    if (KindFlags(kKindServed, c.Kind)) plan.rings[static_cast<std::size_t>(i)] = {c.Port, c.ValueFrameLen};
  }
  return plan;
}

void OnlineLink::Attach(const ConnectionConfig& config) {
  RingPlan plan = PlanOf(config);
  if (plan == attached_) return;
  // The slots of another ring, or of a service started again, say nothing
  // about these rings: the next transfer takes what they hold, as the first
  // one does.
  const std::size_t n = std::max(plan.rings.size(), attached_.rings.size());
  for (std::size_t i = 1; i < n; ++i) {
    const auto was = i < attached_.rings.size() ? attached_.rings[i] : std::pair<int32_t, int32_t>{0, 0};
    const auto now = i < plan.rings.size() ? plan.rings[i] : std::pair<int32_t, int32_t>{0, 0};
    if (was != now || plan.framesPerMap != attached_.framesPerMap) SetLastFrameTime(static_cast<int>(i), 0);
  }
  attached_ = std::move(plan);
  lastCopiedSlot_.store(0);
  lastHandledIndex_.store(INT64_MIN);
  refusalLogged_.store(false);
}

void OnlineLink::FollowConfiguration() {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  // A transfer running now holds what it reads; the next one opens the rings
  // of this configuration.
  CloseConnectionMapsNotOf(*config);
  if (HoldIndexMap()) ReopenIndexMap(MapRole::Reader);
}

OnlineLink::~OnlineLink() { StopThreads(); }

void OnlineLink::Create() {
  liveDataMessage_ = platform::RegisterMessage(kLiveDataMessageName);
  PollOnce();
  if (!poll_.joinable()) poll_ = std::jthread([this](std::stop_token stop) { PollLoop(std::move(stop)); });
}

std::string OnlineLink::RefusedSource() const {
  MutexLock lock(sourceMutex_);
  return refusedSource_;
}

void OnlineLink::SetSource(LiveSource source, std::string refused) {
  bool changed = false;
  {
    MutexLock lock(sourceMutex_);
    changed = !sourceKnown_ || source_.load() != source || refusedSource_ != refused;
    // Each change once in the log: when live values may come, and why not.
    if (changed) {
      const char* line = source == LiveSource::Attached
                             ? "gatherd's shared memory is there: live values are read from it"
                             : "gatherd's shared memory is not there: live values wait for it";
      WriteLog(true, "OnlineTransfer", 2,
               source == LiveSource::Refused || source == LiveSource::NoAccess ? refused : std::string(line));
    }
    sourceKnown_ = true;
    refusedSource_ = std::move(refused);
    source_.store(source);
  }
  if (changed) AnnounceChange(kLiveSourceChanged);
}

std::pair<int32_t, int32_t> OnlineLink::Announcement() const {
  const uint64_t a = announcement_.load(std::memory_order_acquire);
  return {static_cast<int32_t>(static_cast<uint32_t>(a >> 32)), static_cast<int32_t>(static_cast<uint32_t>(a))};
}

void OnlineLink::Announce(int32_t newest, int32_t info) {
  announcement_.store((uint64_t{static_cast<uint32_t>(newest)} << 32) | static_cast<uint32_t>(info),
                      std::memory_order_release);
  announced_.store(true);
  StartTransferThread();
}

void OnlineLink::OnLiveDataMessage(uint32_t wParam, uint32_t lParam) {
  Announce(static_cast<int32_t>(wParam), static_cast<int32_t>(lParam));
}

bool OnlineLink::HandleBusMessage(uint32_t id, uint32_t wParam, uint32_t lParam) {
  if (id == 0 || id != liveDataMessage_) return false;
  OnLiveDataMessage(wParam, lParam);
  return true;
}

// How often, in polls, the mapped IndexMap is compared with its name.
constexpr int kSourceCheckPolls = 20;

void OnlineLink::PollOnce() {
  if (HoldIndexMap() && pollsSinceCheck_.fetch_add(1) + 1 >= kSourceCheckPolls) {
    pollsSinceCheck_.store(0);
    // gatherd removes its maps when it ends and makes new ones when it
    // starts: the old mappings would show a still picture for ever. Every
    // map goes; the next open takes the new ones.
    if (IndexMapReplaced()) CloseAllMaps();
  }
  if (!HoldIndexMap()) {
    MapReport report;
    if (!CreateIndexMap(MapRole::Reader, &report)) {
      if (report.noAccess)
        SetSource(LiveSource::NoAccess, report.refused);
      else if (!report.occupant.empty())
        SetSource(LiveSource::Refused, report.occupant);
      else
        SetSource(LiveSource::Waiting);
      return;
    }
    pollsSinceCheck_.store(0);
  }
  SetSource(LiveSource::Attached);
  const SharedMapHold map = HoldIndexMap();
  if (!map) return;
  const std::optional<int32_t> newest = map->LoadWord(0);
  const std::optional<int32_t> info = map->LoadWord(1);
  if (newest && info) Announce(*newest, *info);
}

bool OnlineLink::Online() { return MonitoringOn.load() != 0 && !ShuttingDown.load(); }

bool OnlineLink::Pause(const std::stop_token& stop, std::chrono::milliseconds period) {
  std::unique_lock lock(wakeMutex_);
  if (Online()) {
    wake_.wait_for(lock, stop, period, [] { return false; });
  } else {
    // Nothing to poll, copy or read until monitoring starts: the thread
    // sleeps instead of waking every period for nothing.
    wake_.wait(lock, stop, [] { return Online(); });
  }
  return !stop.stop_requested();
}

void OnlineLink::WakeThreads() {
  // Taken and released, so that a thread between its test and its wait
  // cannot miss the change.
  { std::lock_guard lock(wakeMutex_); }
  wake_.notify_all();
}

void OnlineLink::PollLoop(std::stop_token stop) {
  while (!stop.stop_requested() && !ShuttingDown.load()) {
    if (Online()) PollOnce();
    if (!Pause(stop, kLoopPeriod)) break;
  }
}

void OnlineLink::StartTransferThread() {
  if (!autoStart_.load() || stopping_.load()) return;
  std::call_once(transferOnce_, [this] {
    transferStarted_.store(true);
    transfer_ = std::jthread([this](std::stop_token stop) { TransferLoop(std::move(stop)); });
  });
}

void OnlineLink::StartRefreshThread() {
  if (!autoStart_.load() || stopping_.load()) return;
  std::call_once(refreshOnce_, [this] {
    refreshStarted_.store(true);
    refresh_ = std::jthread([this](std::stop_token stop) { RefreshLoop(std::move(stop)); });
  });
}

bool OnlineLink::TransferOnce() {
  // 1. Only while monitoring in the time-stamped mode.
  if (ShuttingDown.load() || MonitoringOn.load() == 0) return false;
  bool drawing = false;
  {
    MutexLock lock(WorkspaceMutex);
    if (!TimeStampedMode) return false;
    // 2. A stamped rendering, a drawing or a spectrum computation runs.
    drawing = OnlineWaitFlags[kWaitStampedRefresh].load() || DrawingBusy.load() || SpectrumBusy.load();
  }
  if (drawing) {
    RequestRedraw();
    return false;
  }
  if (!announced_.load()) return false;
  // 3. Nothing new.
  const auto [newest, info] = Announcement();
  if (int64_t{newest} == lastHandledIndex_.load()) return false;
  MutexLock transferLock(transferMutex_);
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  Attach(*config);
  // 4. The range, refused when the announcement does not fit the ring.
  lastHandledIndex_.store(newest);
  const TransferRange range = ComputeTransferRange(lastCopiedSlot_.load(), newest, info, config->FramesPerMap);
  if (!range.ok) {
    refused_.fetch_add(1);
    if (!refusalLogged_.exchange(true))
      WriteLog(true, "OnlineTransfer", 1,
               "announced slot " + std::to_string(newest) + " (" + std::to_string(info) + ") outside the ring of " +
                   std::to_string(config->FramesPerMap) + " slots; skipped");
    return false;
  }
  lastCopiedSlot_.store(range.last);
  // 7 (first, so that a ring mapped now is listed now). A ring already mapped is kept.
  for (int16_t i = 1; i <= ConnectionLimit(*config); ++i)
    if (KindFlags(kKindServed, config->Connections[static_cast<std::size_t>(i)].Kind))
      OpenConnectionMap(*config, i, MapRole::Reader);
  // 5, 6, 8, 9.
  const std::vector<OnlineTransferEntry> list = CollectOnlineSignals(*config);
  if (CopyOnlineFrames(*config, list, range, transferStaging_) == TransferOutcome::Unserved) {
    SharedMemoryLive.store(false);
    return false;
  }
  // 10.
  SharedMemoryLive.store(true);
  const int32_t count = transferCount_.fetch_add(1) + 1;
  // 11.
  if (MonitoringOn.load() != 0 && PlaybackAllowsRefresh())
    RefreshOnlineCurves(transferStaging_.Blocks(), count);
  // 12.
  RequestRedraw();
  return true;
}

void OnlineLink::TransferLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    TransferOnce();
    if (!Pause(stop, kLoopPeriod)) break;
  }
}

bool OnlineLink::SubscriberRefreshOnce(bool force) {
  if (SharedMemoryLive.load()) return false;
  bool refreshed = false;
  if (MonitoringOn.load() != 0 && PlaybackAllowsRefresh()) {
    const TDateTime now = OnlineNow();
    if (force || now - lastSubscriberRefresh_.load() > kSubscriberInterval) {
      lastSubscriberRefresh_.store(now);
      MutexLock lock(fileMutex_);
      refreshed = RefreshOnlineCurvesFromFile(SubscriberFilePath(), fileStaging_);
    }
  }
  RequestRedraw();
  return refreshed;
}

void OnlineLink::RefreshLoop(std::stop_token stop) {
  while (!stop.stop_requested()) {
    if (Online()) SubscriberRefreshOnce();
    if (!Pause(stop, kLoopPeriod)) break;
  }
}

std::string OnlineLink::SubscriberFilePath() const {
  MutexLock lock(pathMutex_);
  return subscriberPath_;
}

void OnlineLink::StartOnline() {
  host_.WaitPanelIdle();
  EnablePrivileges();
  {
    MutexLock lock(pathMutex_);
    subscriberPath_ = JoinServerPath(ServerDataDir, ClientId + ".dat");
  }
  {
    MutexLock lock(WorkspaceMutex);
    PrepareOnlineTables();
  }
  ReadClockOffset(ServerDataDir);
  CloseDataFiles();
  host_.SetBusyCursor(true);
  host_.StopPlaybackTimer();
  LoadConfiguration(host_.Owner(), ServerDataDir);
  host_.ShowTimeBase();
  {
    MutexLock lock(WorkspaceMutex);
    MsPerPixelView = TimeBase;
  }
  SizeConnectionStateArraysNow();
  ResetLastFrameTimes();
}

void OnlineLink::ToggleMonitoring() {
  if (ClientId.empty()) ClientId = MakeClientId();
  StartRefreshThread();
  if (MonitoringOn.load() != 0) {
    // Off: the refresh is waited for, never cut short; a drawing is waited for
    // at most 1 s and its flag stays with its owner.
    host_.ApplyButtonStatus(ButtonStatus(false));
    MonitoringOn.store(0);
    while (OnlineRefreshBusy.load()) std::this_thread::sleep_for(std::chrono::milliseconds(15));
    PlaybackStopped.store(-1);
    for (int i = 0; i < 100 && DrawingBusy.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    DeleteMonitorFile();
    return;
  }
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = 0;
    SharedMemoryLive.store(false);
    if (config && HasHighRateConnection(*config)) OnlineTime = 60000;
    if (!TimeStampedMode) {
      for (auto& v : Samples) v.clear();
      NoteSamplesChanged();
      for (auto& v : Texts) v.clear();
      for (auto& v : Stamps) v.clear();
      for (auto& v : ConnectionStamps) v.clear();
    }
    ClearRefreshMarks();
  }
  ClearLiveIntegralSums();
  CloseDataFiles();
  {
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
  }
  SizeConnectionStateArraysNow();
  SetAllOwnTimeAxisFlags();
  // The threads copy only once the live tables, the server folder's
  // configuration and the frame times are ready: a transfer that ran
  // meanwhile left frames in the arrays whose times the preparation then set
  // back to zero, and when the configuration loaded changed the rings' plan
  // the next transfer took those frames a second time.
  StartOnline();
  MonitoringOn.store(-1);
  WakeThreads();
  // The configuration just loaded may lack connections the curves had: they
  // keep nothing of those and the user is told which.
  std::vector<std::string> missing;
  {
    MutexLock lock(WorkspaceMutex);
    missing = ForgetCurvesWithoutSignal();
  }
  host_.ApplyButtonStatus(ButtonStatus(true));
  host_.SetBusyCursor(false);
  CurvesBusy.store(0);
  UpdateMonitorList();
  {
    MutexLock lock(WorkspaceMutex);
    for (auto& f : OnlineWaitFlags) f.store(false);
  }
  if (!missing.empty())
    ShowMessageBox(MessageBoxRequest{host_.Owner(), SystemInformationCaption(),
                                     MissingCurvesText(CurrentLangStr().Label[kLabelCurvesNotInConfiguration], missing),
                                     MessageIcon::Information});
}

void OnlineLink::ApplyWhileMonitoring(const std::function<void()>& apply) {
  if (MonitoringOn.load() == 0) {
    if (apply) apply();
    return;
  }
  // Switching off stops playback and on starts it: the pause is the view's own.
  const bool paused = PlaybackStopped.load() != 0;
  ToggleMonitoring();
  if (apply) apply();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ToggleMonitoring();
  if (paused) PlaybackStopped.store(-1);
}

bool OnlineLink::ToggleOnlineFiles() {
  const bool on = !OnlineFilesEnabled.load();
  if (on) {
    const std::string folder = platform::MapWindowsPath("c:\\zymOnlineData");
    struct stat st {};
    if (!folder.empty() && ::stat(folder.c_str(), &st) != 0) ::mkdir(folder.c_str(), 0777);
  }
  OnlineFilesEnabled.store(on);
  return on;
}

bool OnlineLink::ToggleRealtimeClock() {
  bool on = false;
  bool filesOpen = false;
  bool noClock = false;
  {
    MutexLock lock(WorkspaceMutex);
    filesOpen = OpenedDataFileCount > 0;
    // Over files none of which carries the clock every curve would lose its
    // samples: the switch stays off and the view as it is.
    noClock = !RealtimeClockOn && filesOpen && !AnyOpenedFileHasClock();
    if (!noClock) RealtimeClockOn = !RealtimeClockOn;
    on = RealtimeClockOn;
  }
  if (noClock) {
    const TLangStr& texts = CurrentLangStr();
    ShowMessageBox(MessageBoxRequest{host_.Owner(), texts.Message[0], texts.Label[284], MessageIcon::Information});
    return on;
  }
  if (filesOpen) {
    LoadPanelCurves(host_.Owner());
    {
      MutexLock lock(WorkspaceMutex);
      for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) AreaDirty[a] = 1;
    }
    host_.AllRefresh();
  }
  return on;
}

bool OnlineLink::ToggleEnableUPA() {
  bool on = false;
  {
    MutexLock lock(WorkspaceMutex);
    EnableUPA = EnableUPA ? 0 : 1;
    on = EnableUPA != 0;
  }
  host_.AllRefresh();
  return on;
}

bool OnlineLink::ToggleRefreshWhenPausing() {
  const bool on = !RefreshWhenPausing.load();
  RefreshWhenPausing.store(on);
  return on;
}

bool OnlineLink::Monitoring() { return MonitoringOn.load() != 0; }

bool OnlineLink::RefreshWhenPausingChecked() { return RefreshWhenPausing.load(); }

void OnlineLink::Shutdown() {
  ShuttingDown.store(true);
  StopThreads();
  DeleteMonitorFile();
}

void OnlineLink::StopThreads() {
  stopping_.store(true);
  // The poll thread starts the transfer thread on an announcement: it is
  // joined first, so the transfer thread (if any) exists before its stop is
  // requested. Stopping it first could leave a transfer thread started after
  // the request, and the join below would wait for ever.
  poll_.request_stop();
  if (poll_.joinable()) poll_.join();
  transfer_.request_stop();
  refresh_.request_stop();
  if (transfer_.joinable()) transfer_.join();
  if (refresh_.joinable()) refresh_.join();
}

}  // namespace zym
