// The ISO-on-TCP link of an S7 connection (kinds 21 and 27): TPKT-framed
// ISO transport (RFC 1006) over one non-blocking TCP socket read on the
// service loop. The PLC's answers drive it: each complete TPDU triggers the
// next prepared frame, so one frame is outstanding; after the last read
// request the list starts over at the first. Everything here runs on the
// service loop's thread.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/links.h"
#include "gatherd/s7_answer.h"
#include "gatherd/s7_plan.h"
#include "gatherd/sampling_tick.h"

namespace zym::gatherd {

inline constexpr uint16_t kKindIsoTcp = 21;
inline constexpr uint16_t kKindIsoTcpSmall = 27;
// What a complete read cycle and a reconnect set the alive counter to.
inline constexpr int32_t kIsoAlive = 10;
// The longest TPDU taken; a longer length field is a broken stream.
inline constexpr std::size_t kTpktMaxLength = 2048;
inline constexpr std::size_t kTpktMinLength = 7;

// The socket's state as the supervision reads it.
enum IsoLinkState : int {
  kLinkClosed = 0,
  kLinkConnecting = 6,
  kLinkConnected = 7,
  kLinkClosing = 8,  // the peer closed
  kLinkError = 9,
};

// The prepared frames of a kind: connection request, set-up, for kind 21
// the system-list request, then the plan's read requests.
std::vector<std::vector<uint8_t>> BuildIsoFrameList(uint16_t kind, uint8_t slot, const S7Tables& plan);

// Whether a TCP socket cannot be bound to `port` on every local address.
bool IsPortInUse(int port);
// The first port from max(start + 1, 1024) up to min(limit, 65535) that is
// not in use and is not `start`; else `def` when it lies in 1024..65535 and
// is not `start`, else 0 (the kernel picks one).
int FindFreePort(int start, int def, int limit);

class IsoTcpLink final : public SupervisedLink {
 public:
  using WatchFn = std::function<void(int fd, std::function<void()> ready)>;
  using UnwatchFn = std::function<void(int fd)>;

  // `plan` holds the connection's tables (PlanS7Connection) and outlives the link.
  IsoTcpLink(int tag, const TConnection& c, S7Tables& plan, FrameConverter& converter, AliveCounters& alive);
  ~IsoTcpLink() override;
  IsoTcpLink(const IsoTcpLink&) = delete;
  IsoTcpLink& operator=(const IsoTcpLink&) = delete;

  // How the socket reaches the service loop; without it the owner calls ReadReady.
  void SetSocketWatch(WatchFn watch, UnwatchFn unwatch) {
    watch_ = std::move(watch);
    unwatch_ = std::move(unwatch);
  }

  std::string RemoteHost;   // PLC_IP
  uint16_t RemotePort = 102;
  int LocalPort = 0;        // chosen anew at every reconnect
  const int Tag;            // the connection index
  const uint16_t Kind;
  std::vector<std::vector<uint8_t>> IsoFrameList;
  int16_t S7ReqIndex = 0;

  // The state; a pending connect that has completed is taken up first.
  int State();
  int Socket() const { return fd_; }
  int FirstRequestIndex() const { return plan_.FirstRequestIndex; }
  int LastFrameIndex() const { return static_cast<int>(IsoFrameList.size()) - 1; }

  // Step 1: while not connected, reconnect on a free local port (the alive
  // counter then gets 10); step 2: the sequence starts over with frame 0,
  // which goes out only on a connected socket.
  void Restart() override;
  // The socket is readable (or failed).
  void ReadReady();
  // Bytes of the stream, in arrival order: complete TPDUs go to the kind's
  // handler one by one; a broken TPKT header puts the link into error.
  void DataArrival(std::span<const uint8_t> bytes);
  // The handlers of one complete TPDU.
  void IsoOnTcpDataArrival21(std::span<const uint8_t> tpdu);
  void IsoOnTcpDataArrival27(std::span<const uint8_t> tpdu);
  void Close() override;

  // Test seam: the monotonic clock of the refused items' log lines.
  void SetMonotonicClock(RefusedItemLog::Clock clock) { refused_.SetClock(std::move(clock)); }

  // TPDUs handled and complete read cycles since the link was made.
  uint64_t TpduCount() const { return tpdus_; }
  uint64_t CycleCount() const { return cycles_; }

 private:
  void Arrival(std::span<const uint8_t> a);
  // Walks one read answer; true when it is well formed.
  bool StoreReadAnswer(int request, std::span<const uint8_t> a);
  void Send(int k);
  bool Connect();
  void CloseSocket();
  void Fail(int state);

  S7Tables& plan_;
  FrameConverter& converter_;
  AliveCounters& alive_;
  int32_t port_;  // the connection's Port
  int fd_ = -1;
  int state_ = kLinkClosed;
  bool watched_ = false;
  WatchFn watch_;
  UnwatchFn unwatch_;
  std::vector<uint8_t> pending_;      // an incomplete TPDU, at most kTpktMaxLength bytes
  RefusedItemLog refused_;
  std::vector<S7AnswerItem> walked_;  // the items of the answer in hand
  uint64_t tpdus_ = 0, cycles_ = 0;
  // Whether the cycle in progress has read an item, and has had one refused.
  bool cycleRead_ = false, cycleRefused_ = false;
};

}  // namespace zym::gatherd
