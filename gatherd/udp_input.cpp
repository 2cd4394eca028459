#include "gatherd/udp_input.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "common/log.h"

namespace zym::gatherd {

namespace {

constexpr char kLogSource[] = "gatherd";
// A sender that is not the connection's PLC is logged at most this often.
constexpr int64_t kRefusalLogNanos = 60'000'000'000;
// Datagrams read per readiness, so that one busy connection cannot hold
// the loop; the rest wait for the next round.
constexpr int kReadsPerWake = 256;
// Drops are said at most this often per connection, in days of the clock.
constexpr double kDropLogDays = 60.0 / 86400.0;

int64_t MonotonicNanos() {
  timespec ts{};
  ::clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// A single host's IPv4 address: not "any", not broadcast, not a group.
bool IsUnicast(const in_addr& a) {
  const uint32_t h = ntohl(a.s_addr);
  return h != 0 && h != 0xFFFFFFFFu && (h >> 28) != 0xE && (h >> 28) != 0xF;
}

std::string AddressText(const in_addr& a) {
  char text[INET_ADDRSTRLEN] = {};
  return ::inet_ntop(AF_INET, &a, text, sizeof text) ? text : "?";
}

std::string Prefix(int i, int32_t port) {
  return "Connection " + std::to_string(i) + ", Port=" + std::to_string(port) + ": ";
}

}  // namespace

UdpInput::UdpInput(FrameConverter& converter, AliveCounters& alive)
    : converter_(converter), alive_(alive), buffer_(kUdpBufferSize) {}

UdpInput::~UdpInput() { Close(); }

bool UdpInput::Open(int i, const TConnection& c, std::string& error) {
  if (i < 1 || i > 100) {
    error = std::strerror(EINVAL);
    return false;
  }
  Connection& conn = conns_[i];
  if (conn.fd >= 0) ::close(conn.fd);
  conn = Connection{};
  conn.port = c.Port;

  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  const std::string pcIp = Trimmed(c.PC_IP.str());
  if (c.Port < 0 || c.Port > 65535 || (!pcIp.empty() && ::inet_pton(AF_INET, pcIp.c_str(), &local.sin_addr) != 1)) {
    error = std::strerror(EINVAL);
    return false;
  }
  local.sin_port = htons(static_cast<uint16_t>(c.Port));

  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  // No SO_REUSEADDR: a port another socket holds is a start-up failure.
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    error = std::strerror(errno);
    ::close(fd);
    return false;
  }
  conn.fd = fd;
  // The kernel's receive time of each datagram: its arrival, even when the
  // loop reads it late.
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on);

  // Only the connection's PLC may write its values; without an address to
  // check there is no such guard, and the log says so once.
  in_addr plc{};
  const std::string plcIp = Trimmed(c.PLC_IP.str());
  if (::inet_pton(AF_INET, plcIp.c_str(), &plc) == 1 && IsUnicast(plc)) {
    conn.checkSender = true;
    conn.sender = plc;
  } else {
    WriteLog(true, kLogSource, 3185,
             Prefix(i, c.Port) + "PLC_IP \"" + plcIp +
                 "\" names no sender address; datagrams are accepted from any sender.");
  }
  return true;
}

void UdpInput::ReadReady(int i) {
  if (i < 1 || i > 100 || conns_[i].fd < 0) return;
  Connection& conn = conns_[i];
  TickClock* clock = converter_.Clock();
  for (int n = 0; n < kReadsPerWake; ++n) {
    sockaddr_in from{};
    iovec data{buffer_.data(), buffer_.size()};
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    msghdr msg{};
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = &data;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    // MSG_TRUNC gives the datagram's real length, so that a longer one is
    // never taken for one of the buffer's length.
    const ssize_t got = ::recvmsg(conn.fd, &msg, MSG_TRUNC);
    if (got < 0) {
      if (errno == EINTR) continue;
      return;  // drained, or an error that the next datagram does not share: dropped unlogged
    }
    ++conn.arrivals;
    if (static_cast<std::size_t>(got) > buffer_.size()) {
      CountLengthDrop(conn, got);
      continue;
    }
    if (conn.checkSender && (msg.msg_namelen < sizeof from || from.sin_family != AF_INET ||
                             from.sin_addr.s_addr != conn.sender.s_addr)) {
      ++conn.drops.bySender;
      Refuse(i, from);
      continue;
    }
    // Arrived when the kernel took it; without its time, now (never earlier).
    double arrival = clock ? clock->Now() : 0.0;
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c && clock; c = CMSG_NXTHDR(&msg, c))
      if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS && c->cmsg_len >= CMSG_LEN(sizeof(timespec))) {
        timespec ts{};
        std::memcpy(&ts, CMSG_DATA(c), sizeof ts);
        arrival = std::min(arrival, clock->FromRealtime(ts.tv_sec, ts.tv_nsec));
      }
    ConnUDPRead(i, std::span<const uint8_t>(buffer_.data(), static_cast<std::size_t>(got)), arrival);
  }
}

void UdpInput::ConnUDPRead(int i, std::span<const uint8_t> datagram) {
  TickClock* clock = converter_.Clock();
  ConnUDPRead(i, datagram, clock ? clock->Now() : 0.0);
}

void UdpInput::ConnUDPRead(int i, std::span<const uint8_t> datagram, double arrival) {
  if (!converter_.Prepared(i)) return;
  const int64_t expected = int64_t{converter_.Table(i).RawFrameLen} - 14;
  if (static_cast<int64_t>(datagram.size()) != expected) {
    if (i >= 1 && i <= 100) CountLengthDrop(conns_[i], static_cast<int64_t>(datagram.size()));
    return;
  }
  const std::span<uint8_t> raw = converter_.BeginFrame(i);
  // The body always fits (the buffers are sized from the longer frame);
  // without room nothing is published.
  if (raw.size() < datagram.size()) return;
  if (!datagram.empty()) std::memcpy(raw.data(), datagram.data(), datagram.size());
  alive_.value[static_cast<std::size_t>(i)].store(kUdpAlive, std::memory_order_relaxed);
  converter_.EndFrame(i, arrival);
}

void UdpInput::Refuse(int i, const sockaddr_in& from) {
  Connection& conn = conns_[i];
  const int64_t now = MonotonicNanos();
  if (conn.lastRefusalLog != 0 && now - conn.lastRefusalLog < kRefusalLogNanos) return;
  conn.lastRefusalLog = now;
  WriteLog(true, kLogSource, 3184,
           Prefix(i, conn.port) + "a datagram from " + AddressText(from.sin_addr) + " was dropped; only " +
               AddressText(conn.sender) + " (PLC_IP) may send.");
}

void UdpInput::CountLengthDrop(Connection& conn, int64_t bytes) {
  ++conn.drops.byLength;
  for (auto& [length, count] : conn.drops.lengths) {
    if (count > 0 && length != bytes) continue;
    length = bytes;
    ++count;
    return;
  }
  ++conn.drops.otherLengths;
}

int64_t UdpInput::TakeArrivals(int i) {
  if (i < 1 || i > 100) return 0;
  return std::exchange(conns_[i].arrivals, 0);
}

void UdpInput::ReportDrops(int i, double now, bool closing) {
  if (i < 1 || i > 100) return;
  Connection& conn = conns_[i];
  if (conn.countingSince < 0) conn.countingSince = now;
  const Drops& d = conn.drops;
  if (d.byLength == 0 && d.bySender == 0) return;
  // The first drops are said at once: they are why no value comes.
  if (conn.dropsReported && !closing && now - conn.countingSince < kDropLogDays) return;
  const auto seconds = static_cast<int64_t>(std::llround(std::max(0.0, now - conn.countingSince) * 86400.0));
  std::string line = Prefix(i, conn.port) + std::to_string(d.byLength + d.bySender) +
                     " datagram(s) dropped in the last " + std::to_string(seconds) + " s";
  std::string parts;
  if (d.byLength > 0) {
    std::string lengths;
    for (const auto& [length, count] : d.lengths)
      if (count > 0) lengths += (lengths.empty() ? "" : ", ") + std::to_string(length) + " bytes: " + std::to_string(count);
    if (d.otherLengths > 0) lengths += ", other lengths: " + std::to_string(d.otherLengths);
    const int64_t expected = converter_.Prepared(i) ? int64_t{converter_.Table(i).RawFrameLen} - 14 : -1;
    parts += std::to_string(d.byLength) + " for their length (" + lengths + "), where the configuration makes " +
             (expected >= 0 ? std::to_string(expected) + " bytes" : "no datagram");
  }
  if (d.bySender > 0)
    parts += (parts.empty() ? "" : "; ") + std::to_string(d.bySender) + " from other senders than " +
             AddressText(conn.sender) + " (PLC_IP)";
  WriteLog(true, kLogSource, 3196, line + ": " + parts + ".");
  conn.drops = Drops{};
  conn.dropsReported = true;
  conn.countingSince = now;
}

void UdpInput::CloseOne(int i) {
  if (i < 1 || i > 100 || conns_[i].fd < 0) return;
  ::close(conns_[i].fd);
  conns_[i].fd = -1;
}

void UdpInput::Close() {
  for (Connection& conn : conns_) {
    if (conn.fd >= 0) ::close(conn.fd);
    conn.fd = -1;
  }
}

}  // namespace zym::gatherd
