// gatherd's start-up (FormCreate), its start-up message (FormShow), the
// once-a-second supervision of its links, the status thread's pass and the
// close sequence (FormClose).
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/shared_maps.h"
#include "gatherd/bridge.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/iso_tcp_link.h"
#include "gatherd/links.h"
#include "gatherd/priorities.h"
#include "gatherd/raw_capture.h"
#include "gatherd/raw_iso_link.h"
#include "gatherd/s7_plan.h"
#include "gatherd/sampling_tick.h"
#include "gatherd/stall_log.h"
#include "gatherd/status_picture.h"
#include "gatherd/status_thread.h"
#include "gatherd/timing.h"
#include "gatherd/udp_input.h"
#include "platform/shared_memory.h"
#include "platform/tick_thread.h"

namespace zym::gatherd {

inline constexpr char kLogSource[] = "gatherd";
inline constexpr char kAppTitle[] = "ZymServer";

// Why the start-up leaves a connection out while it serves the others.
enum class Unservable { FrameTooLong, NegativeTextLength, DuplicatePort, InvalidPcIp, ReceiverFailed, NoRing };
struct UnservedConnection {
  int Index = 0;
  int32_t Port = 0;
  Unservable Reason = Unservable::NoRing;
  int64_t Number = 0;  // the frame's bytes, or the connection that has the port
  std::string Detail;  // the PC_IP as written, or the system's error
};
// "Connection i (port p) is not served: <reason>." in gatherd's language, or in English.
std::string DescribeUnserved(const UnservedConnection& u, bool english = false);

enum class StartupOutcome {
  Running,  // the tick runs
  Failed,   // StartupStatus is not 0: FormShow shows it and the program ends
  Ended,    // stopped with a message: the program ends with status 1
};

class GatherService {
 public:
  // The bridge loader is used only when a reflective-memory connection
  // exists; null counts as a bridge that cannot be loaded. A null clock
  // means the local wall clock.
  explicit GatherService(std::unique_ptr<BridgeLoader> bridge, TickClock* clock = nullptr);
  ~GatherService();
  GatherService(const GatherService&) = delete;
  GatherService& operator=(const GatherService&) = delete;

  // How the receivers' sockets reach the service loop: `watch` is called by
  // the start-up for every socket it opens, with what to run when the socket
  // is readable, and `unwatch` by the close. Set before FormCreate.
  using WatchFn = std::function<void(int fd, std::function<void()> ready)>;
  void SetSocketWatch(WatchFn watch, std::function<void(int fd)> unwatch) {
    watch_ = std::move(watch);
    unwatch_ = std::move(unwatch);
  }

  // How work reaches the service loop's thread (from any thread), and the
  // loop's supervision timer (interval 0 stops it). Without them nothing is
  // posted and no timer runs: the caller runs SuperviseLinks itself.
  using PostFn = std::function<void(std::function<void()>)>;
  using TimerFn = std::function<void(int intervalMs, std::function<void()> tick)>;
  void SetServiceLoop(PostFn post, TimerFn timer) {
    post_ = std::move(post);
    timer_ = std::move(timer);
  }
  // The window's paint request, called on the status thread with the picture
  // to draw; null without a window.
  void SetPaintRequest(std::function<void(const StatusPicture&)> paint) { paint_ = std::move(paint); }
  // The link of every connection of `kind` comes from `factory` (for kinds
  // 21 and 27 in place of the built-in ISO-on-TCP link); null returns the
  // kind to its built-in handling. Set before FormCreate.
  void SetLinkFactory(uint16_t kind, LinkFactory factory) {
    if (factory)
      factories_[kind] = std::move(factory);
    else
      factories_.erase(kind);
  }
  // Called by the close when a raw-Ethernet connection was prepared, just
  // before the service stops its own capture.
  // test seam: the service stops its capture itself; tests watch the order of the close.
  void SetCaptureStop(std::function<void()> stop) { captureStop_ = std::move(stop); }
  // The raw-Ethernet adapters come from `driver` (null: libpcap). Set before FormCreate.
  void SetCaptureDriver(std::shared_ptr<CaptureDriver> driver) { rawEth_->SetDriver(std::move(driver)); }
  // false: FormCreate starts no status thread; the caller runs StatusPass.
  void SetStatusThreadEnabled(bool on) { statusThreadEnabled_ = on; }

  // Steps 3 to 17 with the configuration of `folder`.
  StartupOutcome FormCreate(const std::string& folder);
  // The connections the start-up left out, in order.
  const std::vector<UnservedConnection>& unserved() const { return unserved_; }
  // Where the status window stands: starting, serving or ended.
  StatusPhase phase() const { return phase_.load(); }
  // The warning box for a non-zero StartupStatus; true when the program ends.
  bool FormShow();
  // One supervision pass (service loop thread): silent links are logged and
  // restarted, living counters run down, the counters are published; the
  // sampling clock's re-alignments and caught-up ticks are logged.
  void SuperviseLinks();
  // One pass of the status thread: the stall watch over raw-Ethernet links
  // and, every fifth pass, a paint request.
  void StatusPass();
  // The close sequence (service loop thread). Runs once.
  void FormClose();

  // 0 running; 1 no adapter with the raw links' IP, 2 a failed capture, 3 no
  // adapter at all, 4 no connection could be served (StatusText: one English
  // line per connection).
  int32_t StartupStatus = 0;
  std::string StatusText;
  int16_t BridgeOpenResult = 0;

  const TickTiming& timing() const { return timing_; }
  AliveCounters& alive() { return alive_; }
  bool tickRunning() const { return tick_.running(); }
  const platform::TickThread& tickThread() const { return tick_; }
  // The receiver side of connection i's value body (null when not served).
  FrameBodies* ValueBodies(int i);
  FrameBodies* RawBodies(int i);
  FrameConverter& converter() { return converter_; }
  UdpInput& udp() { return udp_; }
  // The ISO-on-TCP link of connection i and its plan (null when it has none).
  IsoTcpLink* IsoLink(int i) { return i >= 1 && i <= 100 ? iso_[i] : nullptr; }
  S7Tables* S7Plan(int i) { return i >= 1 && i <= 100 ? s7_[i].get() : nullptr; }
  // Connection i's link, whatever made it (null when it has none).
  SupervisedLink* Link(int i) { return i >= 1 && i <= 100 ? links_[i].get() : nullptr; }
  // The read-cycle state of connection i (index 0 for anything out of range).
  LinkCycleState& Cycle(int i) { return cycles_[i >= 1 && i <= 100 ? i : 0]; }
  // The raw-Ethernet links and their capture.
  RawEthernet& raw() { return *rawEth_; }
  bool statusThreadRunning() const { return status_.running(); }
  const StatusPainterThread& statusThread() const { return status_; }

 private:
  bool OpenStatusMaps();
  bool MakeOwnedMap(const char* name, uint64_t size, unsigned mode, platform::SharedMemory& map);
  void ReportMapRefused(const std::string& name, const MapReport& report);
  static void CloseOwnedMap(const char* name, platform::SharedMemory& map);
  // Removes the maps an earlier run left in the service's folder.
  void RemoveLeftoverMaps();
  bool OpenUdp(int i, const TConnection& c);
  void PrepareIsoTcp(int i, const TConnection& c);
  void MakeLink(int i, const TConnection& c, const LinkFactory& factory);
  void PrepareRaw(int i, const TConnection& c);
  void StartTick();
  void LogPass(int code, int i, const TConnection& c);
  std::optional<UnservedConnection> CheckServable(int i, const std::map<int32_t, int>& ports) const;
  void LeaveOut(UnservedConnection u);
  void SetPhase(StatusPhase phase);
  void FillPicture(StatusPicture& picture) const;

  std::unique_ptr<BridgeLoader> bridgeLoader_;
  bool bridgeLoaded_ = false;
  BridgeApi bridge_;
  LocalClock localClock_;
  TickClock* clock_;
  ConnectionConfigPtr config_;
  TickTiming timing_;
  AliveCounters alive_;
  platform::SharedMemory commStatus_, commStatus3rd_, commX_;
  std::array<std::unique_ptr<FrameBodies>, 101> value_{};
  std::array<std::unique_ptr<FrameBodies>, 101> raw_{};
  FrameConverter converter_;
  UdpInput udp_{converter_, alive_};
  std::array<std::unique_ptr<S7Tables>, 101> s7_{};
  std::array<std::unique_ptr<SupervisedLink>, 101> links_{};
  std::array<IsoTcpLink*, 101> iso_{};  // the built-in ones among links_
  std::array<LinkCycleState, 101> cycles_{};
  std::map<uint16_t, LinkFactory> factories_;
  bool capturePrepared_ = false;
  std::unique_ptr<RawEthernet> rawEth_;
  bool rawMacLooked_ = false;
  bool rawPrepared_ = false;
  std::function<void()> captureStop_;
  WatchFn watch_;
  std::function<void(int fd)> unwatch_;
  PostFn post_;
  TimerFn timer_;
  std::function<void(const StatusPicture&)> paint_;
  std::unique_ptr<SamplingTick> sampling_;
  platform::TickThread tick_;

  // Supervision state (service loop thread).
  std::array<double, 101> lastWaitLogTime_{};
  std::array<int32_t, 101> seen3rd_{};
  // Status thread state.
  bool statusThreadEnabled_ = true;
  StatusPainterThread status_;
  std::array<double, 101> seenAnswerTime_{};
  StatusCadence cadence_;
  bool closed_ = false;
  std::vector<UnservedConnection> unserved_;
  std::atomic<StatusPhase> phase_{StatusPhase::Starting};
  // Items-refused state per connection as last logged (service loop thread).
  std::array<bool, 101> refusedLogged_{};
  // What the sampling clock did, as the supervision last took it from the
  // tick: for the status window (read by the status thread) and the log.
  void ReportTickClock();
  std::atomic<int64_t> ticksCaughtUp_{0}, clockRealignments_{0}, tickStalls_{0};
  int64_t caughtUpLogged_ = 0;
  double caughtUpLogTime_ = 0;
  // The tick's stalls, logged at most once a minute.
  void ReportStalls(bool closing);
  StallLog stallLog_;
};

}  // namespace zym::gatherd
