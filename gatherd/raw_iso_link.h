// S7 over ISO transport (class 4, extended formats) in IEEE 802.3 frames
// with LLC FE FE 03, without IP. Kind 1 is active: gatherd connects to the
// PLC and reads its plan cyclically, one request outstanding. Kind 54 is
// passive: the PLC connects and sends the connection's raw body on its own.
// Every adapter in use has one capture thread that hands each frame to
// IsoPacketArrived, which handles only the connections recorded on that
// adapter.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "common/records.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/links.h"
#include "gatherd/raw_capture.h"
#include "gatherd/s7_answer.h"
#include "gatherd/s7_plan.h"
#include "gatherd/sampling_tick.h"
#include "platform/thread_annotations.h"

namespace zym::gatherd {

inline constexpr uint16_t kKindRawIsoPassive = 54;
// What a complete cycle (kind 1) or a whole unit (kind 54) sets the alive counter to.
inline constexpr int32_t kRawAlive = 10;
// The frame list of a kind-1 link: request, set-up, system list, then packets.
inline constexpr int kRawFrameLenCr = 50, kRawFrameLenSetup = 44, kRawFrameLenSzl = 52;

// The ISO source reference of each connection index (0 for 49..100: none).
extern const std::array<uint8_t, 101> SourceRefTable;

// The two checksum octets of the connection request (X high, Y low).
uint16_t IsoCrChecksum(uint8_t slot, uint8_t reference);
// The hexadecimal pairs at characters 1, 4, 7, 10, 13 and 16 (0-based 0, 3, ...).
MacAddress ParsePlcMac(std::string_view text);
// Kinds whose adapter is opened when a raw link exists.
bool UsesCaptureAdapter(uint16_t kind);

// Frames 0-2 and the read packets of a kind-1 link, in wire order.
std::vector<std::vector<uint8_t>> BuildRawIsoFrames(const MacAddress& plc, const MacAddress& local, uint8_t slot,
                                                    uint8_t reference, const S7Tables& plan);
// The AK frame of a kind-1 link as prepared at start-up.
std::array<uint8_t, 60> BuildRawIsoAkFrame(const MacAddress& plc, const MacAddress& local);

class RawIsoLinks {
 public:
  // Sends a frame of at least 60 bytes on an adapter (-1: the connection has none).
  using SendFn = std::function<void(int adapter, std::span<const uint8_t> frame)>;

  RawIsoLinks(FrameConverter& converter, AliveCounters& alive, TickClock& clock)
      : converter_(converter), alive_(alive), clock_(clock) {}
  RawIsoLinks(const RawIsoLinks&) = delete;
  RawIsoLinks& operator=(const RawIsoLinks&) = delete;

  // Before any link is prepared.
  void SetLocalMac(const MacAddress& mac) { localMac_ = mac; }
  const MacAddress& LocalMac() const { return localMac_; }
  void SetSend(SendFn send) { send_ = std::move(send); }
  // Test seam: the monotonic clock of the refused items' log lines, for the
  // links prepared after it.
  void SetMonotonicClock(RefusedItemLog::Clock clock) { monotonic_ = std::move(clock); }

  // Kind 1 with its plan (which outlives the links). False: no link, for a
  // connection without source reference or without read packets.
  bool PrepareActive(int i, const TConnection& c, S7Tables& plan, LinkCycleState& cycle);
  // Kind 54: `rawBufferSize` is the size of the connection's raw body.
  void PreparePassive(int i, const TConnection& c, std::size_t rawBufferSize);
  bool Has(int i) const { return i >= 1 && i <= 100 && links_[i] != nullptr; }
  int Kind(int i) const;
  // Before the capture threads start.
  void SetAdapter(int i, int adapter);
  int Adapter(int i) const;

  bool IsPlcMac(const uint8_t* mac, int i) const;
  // A frame from adapter `adapter` (-1: whatever adapter the connections have).
  void IsoPacketArrived(int adapter, std::span<const uint8_t> frame);
  // Kind 1: the counters return to 0 and the connection request goes out.
  void Restart(int i);

  // For the tests.
  uint16_t PlcReference(int i);
  int32_t CollectedLen(int i);
  std::vector<uint8_t> Frame(int i, int k);

 private:
  struct Link {
    int Index = 0;
    uint16_t Kind = 0;
    MacAddress PlcMac{};
    uint8_t Reference = 0;
    int Adapter = -1;
    int32_t RawBodyLen = 0;  // RawFrameLen - 14
    std::string Note;
    S7Tables* Plan = nullptr;
    LinkCycleState* Cycle = nullptr;
    Mutex mu;
    // Kind 1.
    std::unique_ptr<RefusedItemLog> Refused PT_GUARDED_BY(mu);  // kind 1
    std::vector<S7AnswerItem> Walked GUARDED_BY(mu);  // the items of the answer in hand
    // Whether the cycle in progress has read an item, and has had one refused.
    bool CycleRead GUARDED_BY(mu) = false;
    bool CycleRefused GUARDED_BY(mu) = false;
    std::vector<std::vector<uint8_t>> IsoFrameList GUARDED_BY(mu);
    uint16_t PlcRef GUARDED_BY(mu) = 0;
    int32_t S7ReqIndex GUARDED_BY(mu) = 0;
    int32_t isoReplyCnt GUARDED_BY(mu) = 0;
    int32_t SentRef GUARDED_BY(mu) = -1;  // bytes 30-31 of the frame sent last; -1: none outstanding
    std::array<uint8_t, 60> AkFrame GUARDED_BY(mu){};
    // Kind 54: the raw body as received, and how far the current unit filled it.
    std::vector<uint8_t> RawBuffer GUARDED_BY(mu);
    int32_t CollectedLen GUARDED_BY(mu) = 0;
    bool Overflowed GUARDED_BY(mu) = false;
  };

  void Active(Link& link, std::span<const uint8_t> f);
  void Passive(int adapter, std::span<const uint8_t> f);
  void SendFrame(const Link& link, std::span<const uint8_t> frame);
  void SendNext(Link& link) REQUIRES(link.mu);
  void StoreAnswer(Link& link, int packet, std::span<const uint8_t> f) REQUIRES(link.mu);
  void Publish(Link& link) REQUIRES(link.mu);

  FrameConverter& converter_;
  AliveCounters& alive_;
  TickClock& clock_;
  MacAddress localMac_{};
  SendFn send_;
  RefusedItemLog::Clock monotonic_;
  std::array<std::unique_ptr<Link>, 101> links_{};
};

// The capture side: one capture thread and one send handle per adapter in use.
class RawEthernet {
 public:
  RawEthernet(FrameConverter& converter, AliveCounters& alive, TickClock& clock);
  ~RawEthernet();
  RawEthernet(const RawEthernet&) = delete;
  RawEthernet& operator=(const RawEthernet&) = delete;

  RawIsoLinks& links() { return links_; }
  // Null: libpcap.
  void SetDriver(std::shared_ptr<CaptureDriver> driver) { driver_ = std::move(driver); }
  CaptureDriver& driver();

  // The adapters holding the PC addresses of the connections that use one,
  // each opened for capture (with its thread) and for sending. On failure
  // `failedConnection` is the first connection on the adapter that failed
  // and `error` says why; what was opened stays until Stop.
  bool OpenCaptureAdapters(const ConnectionConfig& cfg, int& failedConnection, std::string& error);
  // Stops and joins the capture threads, then closes the handles.
  void Stop();
  std::size_t AdapterCount() const { return adapters_.size(); }
  // Frames longer than the limit that were dropped, over all adapters.
  uint64_t OversizedFrames() const { return oversized_.load(); }

  // One adapter's capture loop over `handle` until Stop or its end (used by
  // the capture threads, and by tests over a capture file).
  void RunCapture(int adapter, CaptureHandle& handle);

 private:
  struct Adapter {
    std::string Name;
    std::unique_ptr<CaptureHandle> Capture, Send;
    Mutex SendMutex;
    std::thread Thread;
  };
  void Send(int adapter, std::span<const uint8_t> frame);

  RawIsoLinks links_;
  std::shared_ptr<CaptureDriver> driver_;
  std::vector<std::unique_ptr<Adapter>> adapters_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> oversized_{0};
};

}  // namespace zym::gatherd
