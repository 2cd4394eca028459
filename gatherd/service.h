// gatherd's start-up (FormCreate), its start-up message (FormShow) and the
// parts of its close sequence that stop the tick, the bridge and the maps.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "common/records.h"
#include "common/shared_maps.h"
#include "gatherd/bridge.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/iso_tcp_link.h"
#include "gatherd/s7_plan.h"
#include "gatherd/sampling_tick.h"
#include "gatherd/timing.h"
#include "gatherd/udp_input.h"
#include "platform/shared_memory.h"
#include "platform/tick_thread.h"

namespace zym::gatherd {

inline constexpr char kLogSource[] = "gatherd";
inline constexpr char kAppTitle[] = "ZymServer";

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

  // Steps 3 to 17 with the configuration of `folder`.
  StartupOutcome FormCreate(const std::string& folder);
  // The warning box for a non-zero StartupStatus; true when the program ends.
  bool FormShow();
  // The once-a-second supervision pass: ISO-on-TCP links without a complete
  // cycle are restarted, living counters run down.
  void Supervise();
  // The close sequence: the tick, the bridge, the maps. Runs once.
  void Close();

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
  IsoTcpLink* IsoLink(int i) { return i >= 1 && i <= 100 ? iso_[i].get() : nullptr; }
  S7Tables* S7Plan(int i) { return i >= 1 && i <= 100 ? s7_[i].get() : nullptr; }

 private:
  bool OpenStatusMaps();
  void OpenUdp(int i, const TConnection& c);
  void PrepareIsoTcp(int i, const TConnection& c);
  void StartTick();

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
  std::array<std::unique_ptr<IsoTcpLink>, 101> iso_{};
  WatchFn watch_;
  std::function<void(int fd)> unwatch_;
  std::unique_ptr<SamplingTick> sampling_;
  platform::TickThread tick_;
  bool closed_ = false;
};

}  // namespace zym::gatherd
