#include "gatherd/service.h"

#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "common/config_reader.h"
#include "common/frame_layout.h"
#include "common/gatherd_names.h"
#include "common/log.h"
#include "common/program.h"
#include "platform/paths.h"

namespace zym::gatherd {

namespace {

using platform::MapAccess;
using platform::OnOtherSize;
using platform::SharedMemory;

// Priority of the tick thread under SCHED_FIFO: above ordinary real-time
// helpers, below the kernel's own threads.
constexpr int kTickPriority = 80;

void Log(int32_t code, const std::string& text) { WriteLog(true, kLogSource, code, text); }

// A notice: the program's title, an OK button; the start-up waits for it.
void Notice(const std::string& text) {
  ShowMessageBox(MessageBoxRequest{MessageOwner, kAppTitle, text, MessageIcon::Information});
}

void Warning(const std::string& text) {
  ShowMessageBox(MessageBoxRequest{MessageOwner, "System information", text, MessageIcon::Warning});
}

bool IsServed(int kind) { return KindFlags(kKindServed, kind); }

// Kinds whose liveness another gathering program reports in CommStatusCountFileMap3rd.
bool IsCountedElsewhere(int kind) { return kind == 58 || kind == 62 || kind == 63; }

// What a change in CommStatusCountFileMap3rd sets the alive counter to.
constexpr int32_t kElsewhereAlive = 10;
// A UDP connection without datagrams is logged at most this often.
constexpr double kWaitLogSeconds = 10;

void Pause(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

}  // namespace

GatherService::GatherService(std::unique_ptr<BridgeLoader> bridge, TickClock* clock)
    : bridgeLoader_(std::move(bridge)),
      clock_(clock ? clock : &localClock_),
      rawEth_(std::make_unique<RawEthernet>(converter_, alive_, *clock_)) {}

GatherService::~GatherService() { FormClose(); }

FrameBodies* GatherService::ValueBodies(int i) { return i >= 1 && i <= 100 ? value_[i].get() : nullptr; }
FrameBodies* GatherService::RawBodies(int i) { return i >= 1 && i <= 100 ? raw_[i].get() : nullptr; }

bool GatherService::OpenStatusMaps() {
  // Another process may have left an object of another size: gatherd is the
  // creator of these maps, so it replaces it.
  commStatus_ = SharedMemory::CreateOrOpen(kCommStatusMapName, kCommStatusMapSize, MapAccess::ReadWrite,
                                           OnOtherSize::Replace);
  if (!commStatus_.valid()) {
    Warning("File memory map is failed to create for CommStatusCount!\r\rPlease check!");
    return false;
  }
  // Only read here: the counters belong to other gathering programs.
  commStatus3rd_ = SharedMemory::CreateOrOpen(kCommStatus3rdMapName, kCommStatusMapSize, MapAccess::ReadOnly,
                                              OnOtherSize::Replace);
  if (!commStatus3rd_.valid()) {
    commStatus_.Close();
    Warning("File memory map is failed to create for CommStatusCount3rd!\r\rPlease check!");
    return false;
  }
  const int64_t commXSize = int64_t{config_->FramesPerMap} * kCommXSlotSize;
  if (commXSize > 0)
    commX_ = SharedMemory::CreateOrOpen(kCommXMapName, static_cast<uint64_t>(commXSize), MapAccess::ReadWrite,
                                        OnOtherSize::Replace);
  if (!commX_.valid()) {
    commStatus_.Close();
    commStatus3rd_.Close();
    Warning("File memory map is failed to create for CommX!\r\rPlease check!");
    return false;
  }
  return true;
}

StartupOutcome GatherService::FormCreate(const std::string& folder) {
  // Step 3: the configuration of the folder.
  const std::string file = LoadFolderConfiguration(folder);
  config_ = CurrentConnectionConfig();
  // A raw link's PLC MAC text that is too short to hold six pairs becomes
  // all zero in the record itself, as the configuration then shows it.
  {
    bool changed = false;
    ConnectionConfig edited;
    for (std::size_t i = 1; i < config_->Connections.size() && i <= 100; ++i) {
      const TConnection& c = config_->Connections[i];
      if ((c.Kind == kKindRawIso || c.Kind == kKindRawIsoPassive) && c.PLC_Mac.size() < 17) {
        if (!changed) edited = *config_;
        changed = true;
        edited.Connections[i].PLC_Mac = "00-00-00-00-00-00";
      }
    }
    if (changed) config_ = PublishConnectionConfig(std::move(edited));
  }
  const std::string base = file.substr(file.find_last_of('/') + 1);
  if (file.empty()) {
    Log(1002, "The \"online.cfg\" or \"Config.csv\" was not loaded successfully.");
  } else if (base.size() == 10 && strncasecmp(base.c_str(), "online.cfg", 10) == 0) {
    Log(1000, "Load \"online.cfg\" successfully.");
  } else {
    Log(1001, "Load \"Config.csv\" successfully.");
  }
  const ConnectionConfig& cfg = *config_;

  // Step 4.
  timing_ = ComputeTickTiming(cfg.BasePeriod, cfg.FramesPerMap);

  // Steps 5 to 7.
  if (cfg.ConnectionCount < 1) {
    Notice("Config.csv 不存在或组态错误，系统即将退出!");
    return StartupOutcome::Ended;
  }
  if (!cfg.HasServedConnection) {
    Notice("不需要调用gatherd，系统即将退出!");
    return StartupOutcome::Ended;
  }
  if (cfg.HasRfmConnection) Notice("需要调用RFM!");
  if (cfg.HasGdmConnection) Notice("需要调用GDM!");

  // Step 8. No vendor library is deployed: the bridge carries its own card layer.
  if (cfg.HasRfmConnection && !bridgeLoaded_ && bridgeLoader_) bridgeLoaded_ = bridgeLoader_->Load(bridge_);

  // Steps 9 and 10.
  CreateIndexMap(MapRole::Writer);
  if (!OpenStatusMaps()) return StartupOutcome::Ended;

  // Step 11.
  const int limit = ConnectionLimit(cfg);
  for (int i = 1; i <= limit && i <= 100; ++i) {
    const TConnection& c = cfg.Connections[i];
    if (!OpenConnectionMap(cfg, static_cast<int16_t>(i), MapRole::Writer)) {
      Warning("ConnectionFile Memory map is error!\r\rPlease check!");
      return StartupOutcome::Ended;
    }
    if (!IsServed(c.Kind)) continue;
    const std::size_t size =
        static_cast<std::size_t>(std::max<int>(std::max<int>(c.RawFrameLen, 0), c.ValueFrameLen)) + 1600;
    value_[i] = std::make_unique<FrameBodies>(size);
    raw_[i] = std::make_unique<FrameBodies>(size);
    converter_.Prepare(i, c, raw_[i].get(), value_[i].get());
    // The raw-Ethernet links come from their own module, through its factory.
    if (auto f = factories_.find(c.Kind); f != factories_.end())
      MakeLink(i, c, f->second);
    else if (c.Kind == kKindUdp)
      OpenUdp(i, c);
    else if (c.Kind == kKindIsoTcp || c.Kind == kKindIsoTcpSmall)
      PrepareIsoTcp(i, c);
    else if (c.Kind == kKindRawIso || c.Kind == kKindRawIsoPassive)
      PrepareRaw(i, c);
    if (c.Kind == kKindRawIso) capturePrepared_ = true;
  }

  // Step 12. Without the capture nothing would ever arrive: an adapter that
  // cannot be opened ends the start-up like a receiver that cannot.
  if (rawPrepared_ && StartupStatus == 0) {
    int failed = 0;
    std::string error;
    if (!rawEth_->OpenCaptureAdapters(cfg, failed, error)) {
      StartupStatus = 2;
      const int32_t port = failed >= 1 && failed <= limit ? cfg.Connections[static_cast<std::size_t>(failed)].Port : 0;
      StatusText = "Tag=" + std::to_string(failed) + ", Port=" + std::to_string(port) + ", " + error;
    }
  }

  // Step 13.
  if (cfg.HasRfmConnection) {
    if (bridgeLoaded_ && bridge_.Open5565) BridgeOpenResult = static_cast<int16_t>(bridge_.Open5565());
    if (BridgeOpenResult <= 0) {
      Notice("打开 rfmbridge 出错，即将退出!");
      return StartupOutcome::Ended;
    }
    Notice("打开 rfmbridge 成功!");
  }

  // Step 14: the first pass comes one second from now.
  if (timer_) timer_(1000, [this] { SuperviseLinks(); });
  // Step 15.
  if (StartupStatus == 0) StartTick();
  // Step 16: it runs with a non-zero StartupStatus too, until the program ends.
  if (statusThreadEnabled_) {
    status_.Start([this] { StatusPass(); });
    if (!status_.idleGranted())
      Log(3185, "The status thread runs at normal priority (SCHED_IDLE refused).");
  }

  // Step 17.
  if (StartupStatus != 0) {
    Log(3180, StatusText);
    return StartupOutcome::Failed;
  }
  return StartupOutcome::Running;
}

void GatherService::OpenUdp(int i, const TConnection& c) {
  std::string error;
  if (!udp_.Open(i, c, error)) {
    // The other connections are still prepared; the start-up ends after them.
    StartupStatus = 2;
    StatusText = "Tag=" + std::to_string(i) + ", Port=" + std::to_string(c.Port) + ", " + error;
    if (StatusText.size() > 255) StatusText.resize(255);
    return;
  }
  if (watch_) watch_(udp_.Socket(i), [this, i] { udp_.ReadReady(i); });
}

void GatherService::PrepareIsoTcp(int i, const TConnection& c) {
  s7_[i] = std::make_unique<S7Tables>();
  PlanS7Connection(*s7_[i], c, i);
  // Without a read request there is nothing to cycle over: no link at all.
  if (s7_[i]->Requests.empty()) {
    Log(3189, "Connection " + std::to_string(i) + ", Id=" + std::to_string(c.Port) + ", " + c.Note.str() +
                  ": no S7 address to read; the link is not started.");
    return;
  }
  // Created unconnected: the first supervision pass connects it.
  auto link = std::make_unique<IsoTcpLink>(i, c, *s7_[i], converter_, alive_);
  if (watch_) link->SetSocketWatch(watch_, unwatch_);
  iso_[i] = link.get();
  links_[i] = std::move(link);
}

namespace {

// What the supervision restarts of a raw-Ethernet link; the capture closes it.
class RawLinkHandle final : public SupervisedLink {
 public:
  RawLinkHandle(RawIsoLinks& links, int i) : links_(links), i_(i) {}
  void Restart() override { links_.Restart(i_); }
  void Close() override {}

 private:
  RawIsoLinks& links_;
  int i_;
};

std::string Blankless(std::string_view s) {
  std::string out;
  for (char ch : s)
    if (ch != ' ') out += ch;
  return out;
}

}  // namespace

void GatherService::PrepareRaw(int i, const TConnection& c) {
  // Step 11.4: every raw link sends with the MAC of the first one's adapter.
  if (!rawMacLooked_) {
    rawMacLooked_ = true;
    bool anyAdapter = false;
    const MacAddress mac = FindLocalMac(Blankless(c.PC_IP.str()), rawEth_->driver().LocalAdapters(), anyAdapter);
    if (!anyAdapter) {
      StartupStatus = 3;
      StatusText = "No network adapter is found! ";
    }
    if (mac == MacAddress{} && StartupStatus == 0) {
      StartupStatus = 1;
      StatusText = c.PC_IP.str();
    }
    rawEth_->links().SetLocalMac(mac);
  }
  if (c.Kind == kKindRawIso) {
    s7_[i] = std::make_unique<S7Tables>();
    PlanS7Connection(*s7_[i], c, i);
    if (!rawEth_->links().PrepareActive(i, c, *s7_[i], cycles_[i])) return;
    links_[i] = std::make_unique<RawLinkHandle>(rawEth_->links(), i);
  } else {
    rawEth_->links().PreparePassive(i, c, raw_[i]->size());
  }
  rawPrepared_ = true;
}

void GatherService::MakeLink(int i, const TConnection& c, const LinkFactory& factory) {
  LinkContext context;
  context.Index = i;
  context.Connection = &c;
  context.Cycle = &cycles_[i];
  context.Alive = &alive_;
  context.Converter = &converter_;
  context.Clock = clock_;
  context.Watch = watch_;
  context.Unwatch = unwatch_;
  links_[i] = factory(context);
}

void GatherService::StartTick() {
  const ConnectionConfig& cfg = *config_;
  std::vector<TickConnection> list;
  std::vector<SharedMapHold> holds;
  const int limit = std::min(ConnectionLimit(cfg), 100);
  for (int i = 1; i <= limit; ++i) {
    const TConnection& c = cfg.Connections[i];
    if (!IsServed(c.Kind)) continue;
    SharedMapHold ring = HoldRingMap(static_cast<int16_t>(i));
    if (!ring) continue;
    TickConnection t;
    t.Index = static_cast<int16_t>(i);
    t.Port = c.Port;
    t.ValueFrameLen = c.ValueFrameLen;
    t.Ring = ring->Slots();
    t.Value = value_[i].get();
    t.Raw = raw_[i].get();
    if (c.Kind == kKindRfm && BridgeOpenResult > 0) {
      t.Mode = TickMode::Card;
      t.CardReadLen = c.RawFrameLen - kFrameHeadSize;
      if (c.RawFrameLen > c.ValueFrameLen) {
        t.CardReadLen = c.ValueFrameLen - kFrameHeadSize;
        Log(3181, "Connection " + std::to_string(i) + ", Id=" + std::to_string(c.Port) + ": the raw frame (" +
                      std::to_string(c.RawFrameLen) + " bytes) is longer than the value frame (" +
                      std::to_string(c.ValueFrameLen) + "); the card read is cut to the value frame.");
      }
    } else if (c.Kind == kKindUdp20k || c.Kind == kKindRtEth20k) {
      t.Mode = TickMode::HighRate;
      if (c.ValueFrameLen < 80)
        Log(3182, "Connection " + std::to_string(i) + ", Id=" + std::to_string(c.Port) + ": the value frame (" +
                      std::to_string(c.ValueFrameLen) + " bytes) is shorter than a high-rate frame (80); "
                      "each frame is cut to its slot.");
    }
    list.push_back(t);
    holds.push_back(std::move(ring));
  }
  SharedMapHold index = HoldIndexMap();
  sampling_ = std::make_unique<SamplingTick>(
      timing_, cfg.FramesPerMap, std::move(list), index ? index->Words() : IndexWords(), index != nullptr,
      RingSlots(commX_.data(), kCommXSlotSize, static_cast<int64_t>(commX_.size() / kCommXSlotSize), true),
      commX_.valid(), alive_, *clock_, bridge_.Read5565);
  SamplingTick* tick = sampling_.get();
  // The holds keep the rings mapped for as long as the tick thread runs.
  tick_.Start(
      timing_.TickNanos, [tick, holds = std::move(holds), index](const platform::TickWake&) { tick->Run(); },
      kTickPriority);
  if (!tick_.fifoGranted())
    Log(3183, std::string("The sampling tick runs without real-time priority (SCHED_FIFO refused: ") +
                  std::strerror(tick_.fifoError()) + ").");
}

bool GatherService::FormShow() {
  if (StartupStatus == 0) return false;
  if (StartupStatus == 1)
    Warning("Cannot find IP : \"" + StatusText + "\"\r\rSystem will exit!");
  else
    Warning(StatusText + "\r\rSystem will exit!");
  return true;
}

void GatherService::LogPass(int code, int i, const TConnection& c) {
  const char* what = code == 3025 ? "Wait for receiving data" : "Request to connect to PLC";
  Log(code, std::string(what) + ", Connection=" + std::to_string(i) + ", Id=" + std::to_string(c.Port) + ", " +
                c.Note.str() + ", DataSource style=" + std::to_string(c.Kind) + ".");
}

void GatherService::SuperviseLinks() {
  // The local time of the tick follows daylight-saving changes from here.
  localClock_.RefreshOffset();
  if (!config_ || closed_) return;
  const ConnectionConfig& cfg = *config_;
  const double now = clock_->Now();
  const int limit = std::min(ConnectionLimit(cfg), 100);
  for (int i = 1; i <= limit; ++i) {
    const TConnection& c = cfg.Connections[static_cast<std::size_t>(i)];
    std::atomic<int32_t>& counter = alive_.value[static_cast<std::size_t>(i)];
    const bool silent = counter.load(std::memory_order_relaxed) <= 0;
    SupervisedLink* link = links_[static_cast<std::size_t>(i)].get();
    // A connection without a link has nothing to read: no request is made,
    // so none is logged.
    if (silent) {
      switch (c.Kind) {
        case kKindUdp:
          // The receiver is not touched: datagrams come when they come.
          if ((now - lastWaitLogTime_[i]) * 86400 > kWaitLogSeconds) {
            LogPass(3025, i, c);
            lastWaitLogTime_[i] = now;
          }
          break;
        case kKindIsoTcp:
        case kKindIsoTcpSmall:
          if (link) {
            LogPass(c.Kind == kKindIsoTcpSmall ? 3027 : 3021, i, c);
            link->Restart();
          }
          break;
        case kKindRawIso:
          if (link) {
            const LinkCycleState& cycle = cycles_[static_cast<std::size_t>(i)];
            Log(3001, "tag=" + std::to_string(i) + " S7ReqIndex=" + std::to_string(cycle.S7ReqIndex.load()) +
                          " isoReplyCnt=" + std::to_string(cycle.isoReplyCnt.load()) + " restart.");
            link->Restart();
          }
          break;
        default: break;
      }
    }
    // A receiver may set the counter meanwhile; its value wins.
    int32_t v = counter.load(std::memory_order_relaxed);
    while (v > 0 && !counter.compare_exchange_weak(v, v - 1, std::memory_order_relaxed)) {
    }
  }

  // Bytes 0 to 3 of both maps are not ours.
  if (commStatus_.valid() && commStatus_.size() >= static_cast<uint64_t>(kCommStatusMapSize)) {
    uint8_t* out = commStatus_.data();
    for (std::size_t i = 1; i <= 100; ++i) {
      const int32_t v = alive_.value[i].load(std::memory_order_relaxed);
      std::memcpy(out + 4 * i, &v, 4);
    }
  }
  if (commStatus3rd_.valid() && commStatus3rd_.size() >= static_cast<uint64_t>(kCommStatusMapSize)) {
    const uint8_t* in = commStatus3rd_.data();
    for (int i = 1; i <= limit; ++i) {
      if (!IsCountedElsewhere(cfg.Connections[static_cast<std::size_t>(i)].Kind)) continue;
      int32_t v;
      std::memcpy(&v, in + 4 * i, 4);
      if (v != seen3rd_[i]) alive_.value[static_cast<std::size_t>(i)].store(kElsewhereAlive, std::memory_order_relaxed);
      seen3rd_[i] = v;
    }
  }
}

void GatherService::StatusPass() {
  if (!config_) return;
  const ConnectionConfig& cfg = *config_;
  const int limit = std::min(ConnectionLimit(cfg), 100);
  // The stall watch: a raw-Ethernet link that is alive but got no answer at
  // all since the previous pass has stopped in the middle of a cycle.
  for (int i = 1; i <= limit; ++i) {
    if (cfg.Connections[static_cast<std::size_t>(i)].Kind != kKindRawIso) continue;
    const LinkCycleState& cycle = cycles_[static_cast<std::size_t>(i)];
    std::atomic<int32_t>& counter = alive_.value[static_cast<std::size_t>(i)];
    const double answered = cycle.LastAnswerTime.load(std::memory_order_relaxed);
    if (answered == seenAnswerTime_[i] && answered > 0 && counter.load(std::memory_order_relaxed) > 0) {
      Log(5000, "tag=" + std::to_string(i) + " S7ReqIndex=" + std::to_string(cycle.S7ReqIndex.load()) +
                    " isoReplyCnt=" + std::to_string(cycle.isoReplyCnt.load()));
      counter.store(0, std::memory_order_relaxed);
      // The links belong to the service loop: the pass runs there, at once.
      if (post_) post_([this] { SuperviseLinks(); });
    }
    seenAnswerTime_[i] = answered;
  }
  StatusPicture picture;
  if (cadence_.Pass(alive_, limit, picture) && paint_) paint_(picture);
}

void GatherService::FormClose() {
  if (closed_) return;
  closed_ = true;
  // 1. The tick first: nothing reads the card or writes the maps after this.
  tick_.Stop();
  sampling_.reset();
  // 2 and 3. The status thread is joined, not waited for.
  status_.Stop();
  // 4 and 5.
  if (BridgeOpenResult > 0 && bridge_.Close5565) bridge_.Close5565();
  if (bridgeLoaded_ && bridgeLoader_) bridgeLoader_->Unload();
  bridgeLoaded_ = false;
  bridge_ = BridgeApi{};
  // 6.
  if (timer_) timer_(0, nullptr);
  // 7. The links one by one; raw-Ethernet links go with their capture.
  const int limit = config_ ? std::min(ConnectionLimit(*config_), 100) : 0;
  for (int i = 1; i <= limit; ++i) {
    Pause(10);
    const TConnection& c = config_->Connections[static_cast<std::size_t>(i)];
    if (c.Port <= 0 || c.Kind == kKindRawIso) continue;
    if (auto& link = links_[static_cast<std::size_t>(i)]) {
      link->Close();
      link.reset();
      iso_[i] = nullptr;
    }
    if (const int fd = udp_.Socket(i); fd >= 0) {
      if (unwatch_) unwatch_(fd);
      udp_.CloseOne(i);
    }
  }
  // 8. The capture threads are joined before their links go.
  if (capturePrepared_ || rawPrepared_) {
    if (captureStop_) captureStop_();
    rawEth_->Stop();
    for (int i = 1; i <= limit; ++i)
      if (config_->Connections[static_cast<std::size_t>(i)].Kind == kKindRawIso)
        if (auto& link = links_[static_cast<std::size_t>(i)]) {
          link->Close();
          link.reset();
        }
  }
  // 9.
  Pause(100);
  // 10. IndexMap and the rings of unserved connections stay until exit.
  commStatus_.Close();
  commStatus3rd_.Close();
  commX_.Close();
  for (int i = 1; i <= limit; ++i)
    if (IsServed(config_->Connections[static_cast<std::size_t>(i)].Kind)) CloseConnectionMap(static_cast<int16_t>(i));
}

}  // namespace zym::gatherd
