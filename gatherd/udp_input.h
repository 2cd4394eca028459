// The receivers of the UDP connections (kind 25): one non-blocking socket
// per connection, bound to its PC address and port and read on the service
// loop. A datagram of exactly the raw body's length becomes the connection's
// newest raw frame, is converted into its value frame and marks the link
// alive; every other datagram is dropped, counted, and said in the log at
// most once a minute with the lengths that came and the length expected.
#pragma once

#include <netinet/in.h>

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "common/records.h"
#include "gatherd/frame_conversion.h"
#include "gatherd/sampling_tick.h"

namespace zym::gatherd {

inline constexpr uint16_t kKindUdp = 25;
// The largest datagram read whole; a longer one counts as another length.
inline constexpr std::size_t kUdpBufferSize = 81920;
// What an accepted datagram sets the alive counter to.
inline constexpr int32_t kUdpAlive = 5;

class UdpInput {
 public:
  // `converter` holds connection i's bodies (FrameConverter::Prepare) before
  // its datagrams are read.
  UdpInput(FrameConverter& converter, AliveCounters& alive);
  ~UdpInput();
  UdpInput(const UdpInput&) = delete;
  UdpInput& operator=(const UdpInput&) = delete;

  // Binds the receiver of connection i to PC_IP:Port (every local address
  // when PC_IP is empty). On failure false, and `error` the system's text.
  bool Open(int i, const TConnection& c, std::string& error);
  // The socket of connection i, -1 when it has none.
  int Socket(int i) const { return i >= 1 && i <= 100 ? conns_[i].fd : -1; }

  // Reads the datagrams waiting on connection i's socket (loop thread).
  void ReadReady(int i);
  // The handler of one datagram of connection i, arrived at `arrival` on
  // the tick's clock (now, when not given).
  void ConnUDPRead(int i, std::span<const uint8_t> datagram);
  void ConnUDPRead(int i, std::span<const uint8_t> datagram, double arrival);

  // Datagrams read on connection i since the last call, taken or dropped:
  // whether anything arrives at all (loop thread).
  int64_t TakeArrivals(int i);
  // Says in the log what connection i dropped since its last such line (log
  // code 3196): at once for the first drops, then at most once a minute, and
  // whatever is left when `closing`. `now` is the service's clock in days.
  void ReportDrops(int i, double now, bool closing = false);

  // Closes connection i's socket.
  void CloseOne(int i);
  // Closes every socket.
  void Close();

 private:
  // The first lengths met are counted each on its own, the rest together.
  static constexpr std::size_t kLengthsNamed = 4;
  struct Drops {
    int64_t byLength = 0;
    std::array<std::pair<int64_t, int64_t>, kLengthsNamed> lengths{};  // (bytes, datagrams)
    int64_t otherLengths = 0;
    int64_t bySender = 0;
  };
  struct Connection {
    int fd = -1;
    int32_t port = 0;
    bool checkSender = false;
    in_addr sender{};            // the PLC_IP the datagrams must come from
    int64_t lastRefusalLog = 0;  // monotonic ns of the last refusal line, 0 none
    int64_t arrivals = 0;        // datagrams read since TakeArrivals
    Drops drops;                 // since the last drop line
    bool dropsReported = false;  // a drop line was written
    double countingSince = -1;   // the clock's time the counts run from, -1 not yet
  };
  void CountLengthDrop(Connection& conn, int64_t bytes);
  void Refuse(int i, const sockaddr_in& from);

  FrameConverter& converter_;
  AliveCounters& alive_;
  std::array<Connection, 101> conns_{};
  std::vector<uint8_t> buffer_;
};

}  // namespace zym::gatherd
