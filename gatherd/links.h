// What the supervision and the close need of a link, and what a raw-Ethernet
// read cycle publishes for the status thread. Links are made per kind by a
// factory the service is given, so a module (or a test) can bring its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

#include "common/records.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/sampling_tick.h"

namespace zym::gatherd {

inline constexpr uint16_t kKindRawIso = 1;

// A link that the supervision restarts and the close frees. Every call is
// made on the service loop's thread, the thread that owns the link.
class SupervisedLink {
 public:
  virtual ~SupervisedLink() = default;
  // Called after the supervision's log line while the alive counter is not
  // above 0. A restart that fails leaves the counter as it is.
  virtual void Restart() = 0;
  // Errors are the link's own business: the close goes on regardless.
  virtual void Close() = 0;
};

// The read-cycle state of a raw-Ethernet link. The link writes it from its
// receiving side; the status thread and the log lines only read it.
struct LinkCycleState {
  std::atomic<int32_t> S7ReqIndex{0};
  std::atomic<int32_t> isoReplyCnt{0};
  // Date-time of the last answer that completed a read cycle.
  std::atomic<double> LastReplyTime{0};
  // Date-time of the last answer of any packet. The stall watch compares
  // this one: a cycle may well last longer than one pass of the watch.
  std::atomic<double> LastAnswerTime{0};
};

// What a factory is given to make connection `Index`'s link at start-up.
struct LinkContext {
  int Index = 0;
  const TConnection* Connection = nullptr;
  LinkCycleState* Cycle = nullptr;
  AliveCounters* Alive = nullptr;
  FrameConverter* Converter = nullptr;
  TickClock* Clock = nullptr;
  // Sockets to be read on the service loop.
  std::function<void(int fd, std::function<void()> ready)> Watch;
  std::function<void(int fd)> Unwatch;
};

// Null: the connection has no link (it is then neither restarted nor closed).
using LinkFactory = std::function<std::unique_ptr<SupervisedLink>(const LinkContext&)>;

}  // namespace zym::gatherd
