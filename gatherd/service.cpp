#include "gatherd/service.h"

#include <arpa/inet.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/config_reader.h"
#include "common/convert.h"
#include "common/frame_layout.h"
#include "common/gatherd_names.h"
#include "common/log.h"
#include "common/program.h"
#include "common/text_ops.h"
#include "gatherd/texts.h"
#include "platform/paths.h"

namespace zym::gatherd {

namespace {

using platform::SharedMemory;

void Log(int32_t code, const std::string& text) { WriteLog(true, kLogSource, code, text); }

// A notice: an OK button; the start-up waits for it.
void Notice(const std::string& text) {
  ShowMessageBox(MessageBoxRequest{MessageOwner, kBoxCaption, text, MessageIcon::Information});
}

void Warning(const std::string& text) {
  ShowMessageBox(MessageBoxRequest{MessageOwner, kBoxCaption, text, MessageIcon::Warning});
}

// 32770 as "32,770", as the limit is written beside it.
std::string ThousandsGrouped(int64_t n) {
  std::string digits = std::to_string(n < 0 ? -n : n), out;
  for (std::size_t k = 0; k < digits.size(); ++k) {
    if (k > 0 && (digits.size() - k) % 3 == 0) out += ',';
    out += digits[k];
  }
  return n < 0 ? "-" + out : out;
}

// A box's text as one log line: its paragraphs become sentences.
std::string LogLine(std::string_view boxText) { return text::ReplaceAll(text::ReplaceAll(boxText, "\r\r", " "), "\r", " "); }

bool IsServed(int kind) { return KindFlags(kKindServed, kind); }

// Kinds whose liveness another gathering program reports in CommStatusCountFileMap3rd.
bool IsCountedElsewhere(int kind) { return kind == 58 || kind == 62 || kind == 63; }
// That map is written by those programs, members of the service's group.
constexpr unsigned kCountedElsewhereMapMode = 0660;

// What a change in CommStatusCountFileMap3rd sets the alive counter to.
constexpr int32_t kElsewhereAlive = 10;
// A UDP connection without datagrams is logged at most this often.
constexpr double kWaitLogSeconds = 10;

}  // namespace

GatherService::GatherService(std::unique_ptr<BridgeLoader> bridge, TickClock* clock)
    : bridgeLoader_(std::move(bridge)),
      clock_(clock ? clock : &localClock_),
      rawEth_(std::make_unique<RawEthernet>(converter_, alive_, *clock_)) {
  // Every frame is stamped on arrival on the clock the tick stamps samples by.
  converter_.SetClock(clock_);
}

GatherService::~GatherService() { FormClose(); }

FrameBodies* GatherService::ValueBodies(int i) { return i >= 1 && i <= 100 ? value_[i].get() : nullptr; }
FrameBodies* GatherService::RawBodies(int i) { return i >= 1 && i <= 100 ? raw_[i].get() : nullptr; }

bool GatherService::MakeOwnedMap(const char* name, uint64_t size, unsigned mode, SharedMemory& map) {
  platform::SharedMemory::CreateReport report;
  map = size > 0 ? SharedMemory::CreateOwned(name, size, mode, &report) : SharedMemory{};
  if (!report.removed.empty()) Log(1021, report.removed + ".");
  if (map.valid()) return true;
  ReportMapRefused(name, MapReport{report.removed, report.refused, report.occupant});
  return false;
}

void GatherService::ReportMapRefused(const std::string& name, const MapReport& report) {
  Log(1020, "The shared memory " + name + " cannot be made" +
                (report.refused.empty() ? std::string(".") : ": " + report.refused + "."));
  if (!report.occupant.empty())
    Warning(Tr(GatherdText::MapTaken, {name, report.occupant}));
  else
    Warning(Tr(GatherdText::StatusMapFailed, {name}));
}

bool GatherService::OpenStatusMaps() {
  // gatherd makes these maps itself; their readers only open them.
  if (!MakeOwnedMap(kCommStatusMapName, kCommStatusMapSize, platform::kOwnedMapMode, commStatus_)) return false;
  // Only read here: the counters belong to other gathering programs, which
  // write them as members of the service's group.
  if (!MakeOwnedMap(kCommStatus3rdMapName, kCommStatusMapSize, kCountedElsewhereMapMode, commStatus3rd_)) {
    CloseOwnedMap(kCommStatusMapName, commStatus_);
    return false;
  }
  const int64_t commXSize = int64_t{config_->FramesPerMap} * kCommXSlotSize;
  if (!MakeOwnedMap(kCommXMapName, static_cast<uint64_t>(std::max<int64_t>(commXSize, 0)), platform::kOwnedMapMode,
                    commX_)) {
    CloseOwnedMap(kCommStatusMapName, commStatus_);
    CloseOwnedMap(kCommStatus3rdMapName, commStatus3rd_);
    return false;
  }
  return true;
}

void GatherService::CloseOwnedMap(const char* name, SharedMemory& map) {
  const SharedMemory::Identity identity = map.identity();
  const bool made = map.created();
  map.Close();
  if (made) platform::RemoveSharedMemoryIfSame(name, identity);
}

namespace {

// One of the names this program gives its maps.
bool IsMapName(const std::string& name) {
  if (name == kIndexMapName || name == kCommStatusMapName || name == kCommStatus3rdMapName || name == kCommXMapName)
    return true;
  for (const char* prefix : {kRingNamePrefix, kRingMarksPrefix}) {
    const std::size_t n = std::strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0) continue;
    const std::size_t digits = name[n] == '-' ? n + 1 : n;
    return digits < name.size() && std::all_of(name.begin() + static_cast<std::ptrdiff_t>(digits), name.end(),
                                               [](char c) { return c >= '0' && c <= '9'; });
  }
  return false;
}

}  // namespace

void GatherService::RemoveLeftoverMaps() {
  // Only the service's folder is the service's alone: in /dev/shm a map of
  // these names may be another gatherd's of the same user.
  if (!platform::RunsAsService()) return;
  for (const std::string& name : platform::SharedMemoryNamesOfThisUser())
    if (IsMapName(name) && platform::RemoveSharedMemory(name))
      Log(1021, "an object " + name + " left by an earlier run has been removed.");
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
    // A text that was there but held no section says where and why.
    std::string why;
    for (const ConfigRefusal& r : config_->Refusals)
      why += " (Config.csv" + (r.Line > 0 ? ", line " + std::to_string(r.Line) : std::string()) + ": " +
             r.EnglishReason + ")";
    Log(1002, "The \"online.cfg\" or \"Config.csv\" was not loaded successfully" + why + ".");
  } else if (base.size() == 10 && strncasecmp(base.c_str(), "online.cfg", 10) == 0) {
    Log(1000, "Load \"online.cfg\" successfully.");
  } else if (config_->Refusals.empty() && config_->ConnectionsLeftOut == 0) {
    Log(1001, "Load \"Config.csv\" successfully.");
  } else {
    // Not every line was read: the reader's lines above name each cause.
    std::string sections, stray;
    int sectionCount = 0, strayCount = 0;
    for (const ConfigRefusal& r : config_->Refusals) {
      std::string& lines = r.Section.empty() ? stray : sections;
      ++(r.Section.empty() ? strayCount : sectionCount);
      lines += (lines.empty() ? "" : ", ") + std::to_string(r.Line);
    }
    std::string what;
    if (sectionCount > 0 || strayCount == 0)
      what = std::to_string(sectionCount) + " connection section(s) left out" +
             (sections.empty() ? "" : " (line " + sections + ")");
    if (config_->ConnectionsLeftOut > 0)
      what += (what.empty() ? "" : " and ") + std::to_string(config_->ConnectionsLeftOut) + " after the 100th";
    if (strayCount > 0)
      what += (what.empty() ? "" : " and ") + std::to_string(strayCount) +
              " line(s) above the first section not read (line " + stray + ")";
    Log(1008, "Load \"Config.csv\" with " + what + ".");
  }
  const ConnectionConfig& cfg = *config_;

  // Step 4.
  timing_ = ComputeTickTiming(cfg.BasePeriod, cfg.FramesPerMap);

  // Steps 5 to 7. The window says it gathers nothing before the box opens.
  if (cfg.ConnectionCount < 1) {
    SetPhase(StatusPhase::Ended);
    // A configuration that is there but may not be read (a save that gave it
    // another group) is named with the reason, not taken for a missing one.
    for (const char* name : {"online.cfg", "Config.csv"}) {
      const std::string path = platform::FindFileNoCase(folder, name);
      const std::string why = FileReadProblem(path, TrRow(kNoReadPermissionRow));
      if (why.empty()) continue;
      const std::string whyEnglish = FileReadProblem(path, EnglishRow(kNoReadPermissionRow));
      Log(1003, LogLine(EnglishRow(kUnreadableConfigurationRow, {path, whyEnglish})));
      Notice(TrRow(kUnreadableConfigurationRow, {path, why}));
      return StartupOutcome::Ended;
    }
    Log(1003, LogLine(English(GatherdText::NoConfiguration)));
    Notice(Tr(GatherdText::NoConfiguration));
    return StartupOutcome::Ended;
  }
  if (!cfg.HasServedConnection) {
    SetPhase(StatusPhase::Ended);
    Log(1003, LogLine(English(GatherdText::NothingToServe)));
    Notice(Tr(GatherdText::NothingToServe));
    return StartupOutcome::Ended;
  }
  if (cfg.HasRfmConnection) Notice(Tr(GatherdText::NeedsRfm));
  if (cfg.HasGdmConnection) Notice(Tr(GatherdText::NeedsGdm));

  // Step 8. No vendor library is deployed: the bridge carries its own card layer.
  if (cfg.HasRfmConnection && !bridgeLoaded_ && bridgeLoader_) bridgeLoaded_ = bridgeLoader_->Load(bridge_);

  // What a run that ended without removing its maps left (a crash, a kill)
  // goes first, also the ring of a connection that has left the
  // configuration since: nothing else would ever remove it.
  RemoveLeftoverMaps();

  // Steps 9 and 10. An IndexMap that cannot be made leaves the tick without
  // it; one that someone else holds ends the start-up, as for the others.
  MapReport indexReport;
  if (!CreateIndexMap(MapRole::Writer, &indexReport)) {
    if (!indexReport.occupant.empty()) {
      SetPhase(StatusPhase::Ended);
      ReportMapRefused(kIndexMapName, indexReport);
      return StartupOutcome::Ended;
    }
    Log(1020, std::string("The shared memory ") + kIndexMapName + " cannot be made: " + indexReport.refused +
                  "; the tick publishes no index.");
  }
  if (!indexReport.removed.empty()) Log(1021, indexReport.removed + ".");
  if (!OpenStatusMaps()) {
    SetPhase(StatusPhase::Ended);
    return StartupOutcome::Ended;
  }

  // Step 11. A connection that cannot be served is named and left out; the
  // others are served all the same.
  const int limit = ConnectionLimit(cfg);
  std::map<int32_t, int> ports;  // port -> the connection whose ring has it
  int servedCount = 0;
  for (int i = 1; i <= limit && i <= 100; ++i) {
    const TConnection& c = cfg.Connections[i];
    if (auto why = CheckServable(i, ports)) {
      LeaveOut(std::move(*why));
      continue;
    }
    MapReport ringReport;
    if (!OpenConnectionMap(cfg, static_cast<int16_t>(i), MapRole::Writer, &ringReport, WriterMarks::Made)) {
      if (!ringReport.occupant.empty()) {
        SetPhase(StatusPhase::Ended);
        ReportMapRefused(RingMapName(c.Port), ringReport);
        return StartupOutcome::Ended;
      }
      LeaveOut(UnservedConnection{i, c.Port, Unservable::NoRing, 0, {}});
      continue;
    }
    if (!ringReport.removed.empty()) Log(1021, ringReport.removed + ".");
    ports.emplace(c.Port, i);
    if (!IsServed(c.Kind)) continue;
    if (c.Kind == kKindUdp && !OpenUdp(i, c)) {
      CloseConnectionMap(static_cast<int16_t>(i));
      continue;
    }
    ++servedCount;
    const std::size_t size =
        static_cast<std::size_t>(std::max<int>(std::max<int>(c.RawFrameLen, 0), c.ValueFrameLen)) + 1600;
    value_[i] = std::make_unique<FrameBodies>(size);
    raw_[i] = std::make_unique<FrameBodies>(size);
    converter_.Prepare(i, c, raw_[i].get(), value_[i].get());
    // The raw-Ethernet links come from their own module, through its factory.
    if (auto f = factories_.find(c.Kind); f != factories_.end())
      MakeLink(i, c, f->second);
    else if (c.Kind == kKindIsoTcp || c.Kind == kKindIsoTcpSmall)
      PrepareIsoTcp(i, c);
    else if (c.Kind == kKindRawIso || c.Kind == kKindRawIsoPassive)
      PrepareRaw(i, c);
    if (c.Kind == kKindRawIso) capturePrepared_ = true;
  }

  if (servedCount == 0 && StartupStatus == 0) {
    std::string lines;
    for (const UnservedConnection& u : unserved_) lines += (lines.empty() ? "" : "\r") + DescribeUnserved(u, true);
    StartupStatus = 4;
    StatusText = lines;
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
      Log(1007, LogLine(English(GatherdText::BridgeFailed)));
      Notice(Tr(GatherdText::BridgeFailed));
      return StartupOutcome::Ended;
    }
    Notice(Tr(GatherdText::BridgeOpen));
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
    SetPhase(StatusPhase::Ended);
    Log(3180, LogLine(StartupStatus == 4 ? English(GatherdText::NoConnectionServed, {StatusText}) : StatusText));
    return StartupOutcome::Failed;
  }
  SetPhase(StatusPhase::Serving);
  return StartupOutcome::Running;
}

std::string DescribeUnserved(const UnservedConnection& u, bool english) {
  const auto text = [english](GatherdText t, std::initializer_list<std::string_view> args) {
    return english ? English(t, args) : Tr(t, args);
  };
  std::string reason;
  switch (u.Reason) {
    case Unservable::FrameTooLong: reason = text(GatherdText::FrameTooLong, {ThousandsGrouped(u.Number)}); break;
    case Unservable::NegativeTextLength: reason = text(GatherdText::NegativeTextLength, {}); break;
    case Unservable::DuplicatePort: reason = text(GatherdText::DuplicatePort, {std::to_string(u.Number)}); break;
    case Unservable::InvalidPcIp: reason = text(GatherdText::InvalidPcIp, {u.Detail}); break;
    case Unservable::ReceiverFailed: reason = text(GatherdText::ReceiverFailed, {u.Detail}); break;
    case Unservable::NoRing: reason = text(GatherdText::NoRing, {}); break;
  }
  return text(GatherdText::Unserved, {std::to_string(u.Index), std::to_string(u.Port), reason});
}

std::optional<UnservedConnection> GatherService::CheckServable(int i, const std::map<int32_t, int>& ports) const {
  const TConnection& c = config_->Connections[static_cast<std::size_t>(i)];
  const FrameFit fit = MeasureFrameFit(c);
  if (fit.negativeTextLength) return UnservedConnection{i, c.Port, Unservable::NegativeTextLength, 0, {}};
  if (!fit.fits()) return UnservedConnection{i, c.Port, Unservable::FrameTooLong, fit.longest(), {}};
  // Two connections on one port would share one ring and one receiver.
  if (auto owner = ports.find(c.Port); owner != ports.end())
    return UnservedConnection{i, c.Port, Unservable::DuplicatePort, owner->second, {}};
  if (c.Kind == kKindUdp) {
    const std::string pcIp = Trim(c.PC_IP.str());
    in_addr address{};
    if (!pcIp.empty() && ::inet_pton(AF_INET, pcIp.c_str(), &address) != 1)
      return UnservedConnection{i, c.Port, Unservable::InvalidPcIp, 0, pcIp};
  }
  return std::nullopt;
}

void GatherService::LeaveOut(UnservedConnection u) {
  Log(3190, DescribeUnserved(u, true));
  alive_.unserved[static_cast<std::size_t>(u.Index)].store(true, std::memory_order_relaxed);
  unserved_.push_back(std::move(u));
}

void GatherService::SetPhase(StatusPhase phase) {
  phase_.store(phase);
  // Without the status thread (an ended start-up) the window learns it here.
  if (paint_ && !status_.running()) {
    StatusPicture picture;
    picture.ConnectionCount = config_ ? std::min(ConnectionLimit(*config_), 100) : 0;
    for (std::size_t i = 1; i <= 100; ++i) picture.Unserved[i] = alive_.unserved[i].load(std::memory_order_relaxed);
    FillPicture(picture);
    paint_(picture);
  }
}

void GatherService::FillPicture(StatusPicture& picture) const {
  picture.Phase = phase_.load();
  picture.Notes.clear();
  for (const UnservedConnection& u : unserved_) picture.Notes.push_back(DescribeUnserved(u));
  if (!config_) return;
  // Sections of the configuration text that were not read, each with its line.
  for (const ConfigRefusal& r : config_->Refusals)
    picture.Notes.push_back(LogLine(TrRow(kConfigLineRow, {"Config.csv", std::to_string(r.Line)}) +
                                    (r.Section.empty() ? " " : " [" + r.Section + "] ") + r.Reason));
  // Connections the configuration holds beyond the lamps are counted, not named.
  picture.NotShown = config_->ConnectionsLeftOut;
  if (picture.NotShown > 0) picture.Notes.push_back(Tr(GatherdText::NotShown, {ThousandsGrouped(picture.NotShown)}));
  const int64_t caughtUp = ticksCaughtUp_.load(std::memory_order_relaxed);
  const int64_t realigned = clockRealignments_.load(std::memory_order_relaxed);
  const int64_t stalls = tickStalls_.load(std::memory_order_relaxed);
  if (caughtUp > 0 || realigned > 0 || stalls > 0)
    picture.Notes.push_back(Tr(GatherdText::TickClock, {ThousandsGrouped(caughtUp), ThousandsGrouped(stalls),
                                                        ThousandsGrouped(realigned)}));
  const int limit = std::min(ConnectionLimit(*config_), 100);
  for (int i = 1; i <= limit; ++i)
    if (picture.ItemsRefused[static_cast<std::size_t>(i)])
      picture.Notes.push_back(Tr(GatherdText::ItemsRefused, {std::to_string(i),
                                                      std::to_string(config_->Connections[static_cast<std::size_t>(i)].Port)}));
}

bool GatherService::OpenUdp(int i, const TConnection& c) {
  std::string error;
  if (!udp_.Open(i, c, error)) {
    LeaveOut(UnservedConnection{i, c.Port, Unservable::ReceiverFailed, 0, error});
    return false;
  }
  if (watch_) watch_(udp_.Socket(i), [this, i] { udp_.ReadReady(i); });
  return true;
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
    t.Marks = ring->Marks();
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
  const int64_t period = timing_.TickNanos;
  tick_.Start(
      period,
      [tick, holds = std::move(holds), index, period](const platform::TickWake& w) {
        tick->Run(w.missed, w.woke - (w.deadline + w.missed * period));
      },
      kTickPriority);
  if (!tick_.fifoGranted())
    Log(3183, std::string("The sampling tick runs without real-time priority (SCHED_FIFO refused: ") +
                  std::strerror(tick_.fifoError()) + ").");
}

bool GatherService::FormShow() {
  if (StartupStatus == 0) return false;
  if (StartupStatus == 1)
    Warning(Tr(GatherdText::CannotFindIp, {StatusText}));
  else if (StartupStatus == 4) {
    std::string lines;
    for (const UnservedConnection& u : unserved_) lines += (lines.empty() ? "" : "\r") + DescribeUnserved(u);
    Warning(Tr(GatherdText::NoConnectionServed, {lines}));
  }
  else
    Warning(Tr(GatherdText::StartupFailed, {StatusText}));
  return true;
}

void GatherService::LogPass(int code, int i, const TConnection& c) {
  const char* what = code == 3025 ? "Wait for receiving data" : "Request to connect to PLC";
  Log(code, std::string(what) + ", Connection=" + std::to_string(i) + ", Id=" + std::to_string(c.Port) + ", " +
                c.Note.str() + ", DataSource style=" + std::to_string(c.Kind) + ".");
}

void GatherService::ReportTickClock() {
  if (!sampling_) return;
  TickClockReport& report = sampling_->report();
  TickClockReport::Realignment r;
  while (report.Take(r)) {
    char shift[48];
    std::snprintf(shift, sizeof shift, "%+.1f ms", r.shiftMs);
    Log(3192, std::string("The sampling clock was set again by ") + shift + " to the system clock" +
                  (r.skippedTicks > 0 ? ", after a stall of " + std::to_string(r.skippedTicks) +
                                            " ticks that are not filled."
                                      : "."));
  }
  if (const int64_t more = report.TakeUnlisted(); more > 0)
    Log(3192, "The sampling clock was set again " + std::to_string(more) + " more times, not listed.");
  clockRealignments_.store(report.Realignments(), std::memory_order_relaxed);
  // Late ticks are caught up: each missed one is written at its own time.
  // Said at most once a minute, with how many since the last line.
  const int64_t caughtUp = report.CaughtUp();
  ticksCaughtUp_.store(caughtUp, std::memory_order_relaxed);
  const double now = clock_->Now();
  if (caughtUp != caughtUpLogged_ && (now - caughtUpLogTime_) * 86400 >= 60) {
    Log(3193, std::to_string(caughtUp - caughtUpLogged_) + " ticks came late and were caught up (" +
                  std::to_string(caughtUp) + " since the start).");
    caughtUpLogged_ = caughtUp;
    caughtUpLogTime_ = now;
  }
  ReportStalls(false);
}

void GatherService::ReportStalls(bool closing) {
  TickClockReport& report = sampling_->report();
  tickStalls_.store(report.Stalls(), std::memory_order_relaxed);
  if (const std::string line = stallLog_.Take(report, clock_->Now(), closing); !line.empty()) Log(3195, line);
}

void GatherService::SuperviseLinks() {
  // The local time of the tick follows daylight-saving changes from here.
  localClock_.RefreshOffset();
  if (!config_ || closed_) return;
  ReportTickClock();
  const ConnectionConfig& cfg = *config_;
  const double now = clock_->Now();
  const int limit = std::min(ConnectionLimit(cfg), 100);
  for (int i = 1; i <= limit; ++i) {
    const TConnection& c = cfg.Connections[static_cast<std::size_t>(i)];
    if (alive_.unserved[static_cast<std::size_t>(i)].load(std::memory_order_relaxed)) continue;
    std::atomic<int32_t>& counter = alive_.value[static_cast<std::size_t>(i)];
    const bool silent = counter.load(std::memory_order_relaxed) <= 0;
    // A PLC that answers every cycle but refuses every item: said once when
    // it starts and once when it ends.
    const bool refused = !silent && alive_.itemsRefused[static_cast<std::size_t>(i)].load(std::memory_order_relaxed);
    if (refused != refusedLogged_[static_cast<std::size_t>(i)]) {
      refusedLogged_[static_cast<std::size_t>(i)] = refused;
      if (refused)
        Log(3191, English(GatherdText::ItemsRefused, {std::to_string(i), std::to_string(c.Port)}));
      else
        Log(3191, "Connection " + std::to_string(i) + ", Id=" + std::to_string(c.Port) +
                      ": the PLC no longer refuses every S7 item.");
    }
    SupervisedLink* link = links_[static_cast<std::size_t>(i)].get();
    // Datagrams that come and are all dropped (a length or a sender the
    // configuration does not take) are said by the drop line, not taken for
    // a PLC that sends nothing.
    bool arriving = false;
    if (c.Kind == kKindUdp) {
      arriving = udp_.TakeArrivals(i) > 0;
      udp_.ReportDrops(i, now);
    }
    // A connection without a link has nothing to read: no request is made,
    // so none is logged.
    if (silent) {
      switch (c.Kind) {
        case kKindUdp:
          // The receiver is not touched: datagrams come when they come.
          if (!arriving && (now - lastWaitLogTime_[i]) * 86400 > kWaitLogSeconds) {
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
      int32_t v = alive_.value[i].load(std::memory_order_relaxed);
      if (alive_.unserved[i].load(std::memory_order_relaxed))
        v = kCommStatusNotServed;
      else if (v > 0 && alive_.itemsRefused[i].load(std::memory_order_relaxed))
        v = kCommStatusItemsRefused;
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
  if (cadence_.Pass(alive_, limit, picture) && paint_) {
    FillPicture(picture);
    paint_(picture);
  }
}

void GatherService::FormClose() {
  if (closed_) return;
  closed_ = true;
  // 1. The tick first: nothing reads the card or writes the maps after this.
  tick_.Stop();
  if (sampling_) {
    sampling_->EndStalls();
    ReportStalls(true);
  }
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
  // 7. The links one by one; raw-Ethernet links go with their capture. Each
  // close here is done when it returns: no pause between them is needed.
  const int limit = config_ ? std::min(ConnectionLimit(*config_), 100) : 0;
  for (int i = 1; i <= limit; ++i) {
    const TConnection& c = config_->Connections[static_cast<std::size_t>(i)];
    if (c.Port <= 0 || c.Kind == kKindRawIso) continue;
    if (auto& link = links_[static_cast<std::size_t>(i)]) {
      link->Close();
      link.reset();
      iso_[i] = nullptr;
    }
    if (const int fd = udp_.Socket(i); fd >= 0) {
      udp_.ReportDrops(i, clock_->Now(), true);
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
  // 9 and 10. The threads that used the maps are joined. IndexMap and the
  // rings of unserved connections stay mapped until exit; the names of
  // everything made here go now, so that nothing is left for the next start
  // or a reader to take for a running service. A reader that has them
  // mapped keeps its mapping until it lets go.
  CloseOwnedMap(kCommStatusMapName, commStatus_);
  CloseOwnedMap(kCommStatus3rdMapName, commStatus3rd_);
  CloseOwnedMap(kCommXMapName, commX_);
  for (int i = 1; i <= limit; ++i)
    if (IsServed(config_->Connections[static_cast<std::size_t>(i)].Kind)) CloseConnectionMap(static_cast<int16_t>(i));
  RemoveMapsCreatedAsWriter();
}

}  // namespace zym::gatherd
