/*
 * Drives the request and answer exchange with an S7 PLC over one TCP socket. One restart opens the
 * socket and a later one sends the first prepared frame; from then on each complete TPDU cut from
 * the stream triggers the next frame. Read answers are copied into the plan's area images, which
 * are scattered through the converter as a new cycle begins. A failure leaves the socket closed
 * and a state behind, and the next restart connects again from a newly chosen local port.
 */
#include "gatherd/iso_tcp_link.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/convert.h"
#include "common/log.h"

namespace zym::gatherd {

namespace {

constexpr char kLogSource[] = "gatherd";
// Reads per readiness, so that one chatty peer cannot hold the loop.
constexpr int kReadsPerWake = 64;

}  // namespace

// A frame's index in this list is also the number by which Arrival matches answers, so the plan's
// first request index must equal the number of set-up frames: 2 for kind 27, 3 otherwise.
std::vector<std::vector<uint8_t>> BuildIsoFrameList(uint16_t kind, uint8_t slot, const S7Tables& plan) {
  std::vector<std::vector<uint8_t>> list;
  if (kind == kKindIsoTcpSmall) {
    // TPDU size 512, fixed transport selectors, a 240-byte PDU.
    list.push_back({0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                    0xC0, 0x01, 0x09, 0xC1, 0x02, 0x4B, 0x54, 0xC2, 0x02, 0x03, 0x01});
    list.push_back({0x03, 0x00, 0x00, 0x19, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x0C, 0x67,
                    0x00, 0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x00, 0xF0});
  } else {
    // TPDU size 1024, the slot in the called selector, a 960-byte PDU, then system list 0x0014.
    list.push_back({0x03, 0x00, 0x00, 0x16, 0x11, 0xE0, 0x00, 0x00, 0x00, 0x01, 0x00,
                    0xC1, 0x02, 0x01, 0x00, 0xC2, 0x02, 0x01, slot, 0xC0, 0x01, 0x0A});
    list.push_back({0x03, 0x00, 0x00, 0x19, 0x02, 0xF0, 0x80, 0x32, 0x01, 0x00, 0x00, 0x01, 0x00,
                    0x00, 0x08, 0x00, 0x00, 0xF0, 0x00, 0x00, 0x01, 0x00, 0x01, 0x03, 0xC0});
    list.push_back({0x03, 0x00, 0x00, 0x21, 0x02, 0xF0, 0x80, 0x32, 0x07, 0x00, 0x00, 0x02, 0x00,
                    0x00, 0x08, 0x00, 0x08, 0x00, 0x01, 0x12, 0x04, 0x11, 0x44, 0x01, 0x00,
                    0xFF, 0x09, 0x00, 0x04, 0x00, 0x14, 0x00, 0x00});
  }
  for (const S7Request& r : plan.Requests) list.push_back(r.Frame.Bytes());
  return list;
}

// Any bind failure counts as in use, while a failure to create the socket counts as free. The test
// socket is closed again, so the answer holds just for that moment and Connect still has to handle
// a failed bind.
bool IsPortInUse(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_ANY);
  a.sin_port = htons(static_cast<uint16_t>(port));
  const bool inUse = ::bind(fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0;
  ::close(fd);
  return inUse;
}

// With start 2000 and limit 12000 the search begins at 2001; with start 12000 there are no
// candidates left and def is returned if it qualifies.
int FindFreePort(int start, int def, int limit) {
  const int to = std::min(limit, 65535);
  for (int port = std::max(start + 1, 1024); port <= to; ++port)
    if (port != start && !IsPortInUse(port)) return port;
  return def >= 1024 && def <= 65535 && def != start ? def : 0;
}

IsoTcpLink::IsoTcpLink(int tag, const TConnection& c, S7Tables& plan, FrameConverter& converter,
                       AliveCounters& alive)
    : RemoteHost(Trim(c.PLC_IP.str())),
      Tag(tag),
      Kind(c.Kind),
      plan_(plan),
      converter_(converter),
      alive_(alive),
      port_(c.Port),
      refused_(tag, c.Port, c.Note.str()) {
  IsoFrameList = BuildIsoFrameList(c.Kind, c.Slot, plan);
  pending_.reserve(kTpktMaxLength);
}

IsoTcpLink::~IsoTcpLink() { Close(); }

// A pending connect is settled here with a zero-timeout poll: writable means finished, and
// SO_ERROR tells success from failure. Code that needs the current state must ask here instead of
// reading state_, and may find the socket closed afterwards.
int IsoTcpLink::State() {
  if (state_ == kLinkConnecting && fd_ >= 0) {
    pollfd p{fd_, POLLOUT, 0};
    if (::poll(&p, 1, 0) == 1) {
      int error = 0;
      socklen_t n = sizeof error;
      if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &n) == 0 && error == 0)
        state_ = kLinkConnected;
      else
        Fail(kLinkError);
    }
  }
  return state_;
}

void IsoTcpLink::CloseSocket() {
  if (fd_ >= 0) {
    // Unwatching comes before closing, because the kernel may give the same descriptor number to
    // another socket at once.
    if (watched_ && unwatch_) unwatch_(fd_);
    ::close(fd_);
  }
  watched_ = false;
  fd_ = -1;
}

// pending_ is left alone, because a Send that fails inside Arrival gets here while DataArrival is
// still walking that buffer. Restart clears it before connecting anew.
void IsoTcpLink::Fail(int state) {
  CloseSocket();
  state_ = state;
}

void IsoTcpLink::Close() {
  CloseSocket();
  state_ = kLinkClosed;
  pending_.clear();
}

bool IsoTcpLink::Connect() {
  sockaddr_in remote{};
  remote.sin_family = AF_INET;
  remote.sin_port = htons(RemotePort);
  if (::inet_pton(AF_INET, RemoteHost.c_str(), &remote.sin_addr) != 1) {
    state_ = kLinkError;
    return false;
  }
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd_ < 0) {
    state_ = kLinkError;
    return false;
  }
  const int one = 1;
  // One small frame at a time: waiting to coalesce would only add latency.
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  sockaddr_in local{};
  local.sin_family = AF_INET;
  local.sin_addr.s_addr = htonl(INADDR_ANY);
  local.sin_port = htons(static_cast<uint16_t>(LocalPort));
  if (::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
    Fail(kLinkError);
    return false;
  }
  socklen_t n = sizeof local;
  if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &n) == 0) LocalPort = ntohs(local.sin_port);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&remote), sizeof remote) == 0) {
    state_ = kLinkConnected;
  } else if (errno == EINPROGRESS) {
    state_ = kLinkConnecting;
  } else {
    Fail(kLinkError);
    return false;
  }
  if (watch_) {
    watch_(fd_, [this] { ReadReady(); });
    watched_ = true;
  }
  return true;
}

void IsoTcpLink::Restart() {
  bool connecting = false;
  // State takes up a connect that finished since the last restart, so that link is kept and gets
  // frame 0 below. One still pending is closed and tried again from a newly chosen port.
  if (State() != kLinkConnected) {
    CloseSocket();
    state_ = kLinkClosed;
    // A closed link is never in error, so it always reconnects.
    if (state_ != kLinkError) {
      pending_.clear();
      LocalPort = FindFreePort(LocalPort, port_, port_ + 10000);
      connecting = Connect();
      if (connecting) alive_.value[static_cast<std::size_t>(Tag)].store(kIsoAlive, std::memory_order_relaxed);
    }
  }
  S7ReqIndex = 0;
  cycleRead_ = cycleRefused_ = false;
  // A connect completes after this pass, even where the kernel finishes it
  // at once: the connection request goes out at the next restart.
  if (!connecting && !IsoFrameList.empty()) Send(0);
}

void IsoTcpLink::Send(int k) {
  if (k < 0 || k >= static_cast<int>(IsoFrameList.size()) || State() != kLinkConnected) return;
  const std::vector<uint8_t>& frame = IsoFrameList[static_cast<std::size_t>(k)];
  // One frame is outstanding and each is a few hundred bytes: the send
  // buffer takes it whole, so anything else is a broken connection.
  const ssize_t sent = ::send(fd_, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  // A partly sent frame would leave the stream out of step, so a short count fails the link just
  // as an error does.
  if (sent != static_cast<ssize_t>(frame.size())) Fail(kLinkError);
}

void IsoTcpLink::ReadReady() {
  if (fd_ < 0) return;
  if (State() == kLinkConnecting) return;  // nothing to read yet
  uint8_t buffer[4096];
  // fd_ is tested each round because DataArrival can fail the link and close the socket. One wake
  // takes at most 64 reads of 4096 bytes, 262144 in all.
  for (int n = 0; n < kReadsPerWake && fd_ >= 0; ++n) {
    const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
    if (got > 0) {
      DataArrival(std::span<const uint8_t>(buffer, static_cast<std::size_t>(got)));
      continue;
    }
    if (got == 0) {
      Fail(kLinkClosing);
      return;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) Fail(kLinkError);
    return;
  }
}

void IsoTcpLink::DataArrival(std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    if (state_ == kLinkError) return;  // until the next restart
    // The buffer cannot fill up without progress: 2048 bytes hold either a complete TPDU or a
    // header that is rejected, so take is at least 1 each round.
    const std::size_t take = std::min(bytes.size(), kTpktMaxLength - pending_.size());
    pending_.insert(pending_.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
    bytes = bytes.subspan(take);
    std::size_t at = 0;
    while (pending_.size() - at >= 4) {
      const uint8_t* h = pending_.data() + at;
      // The length is big-endian and counts the 4 header bytes: 00 16 means 22 bytes in all.
      const std::size_t length = std::size_t{h[2]} << 8 | h[3];
      if (h[0] != 3 || length < kTpktMinLength || length > kTpktMaxLength) {
        WriteLog(true, kLogSource, 3188,
                 "Connection " + std::to_string(Tag) + ", Id=" + std::to_string(port_) +
                     ": the PLC sent a broken TPKT header; the link waits for its restart.");
        pending_.clear();
        Fail(kLinkError);
        return;
      }
      if (pending_.size() - at < length) break;
      if (Kind == kKindIsoTcpSmall)
        IsoOnTcpDataArrival27(std::span<const uint8_t>(h, length));
      else
        IsoOnTcpDataArrival21(std::span<const uint8_t>(h, length));
      at += length;
    }
    // Consumed bytes go in one step after the loop, since h and the spans given to the handlers
    // point into the buffer.
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(at));
  }
}

void IsoTcpLink::IsoOnTcpDataArrival21(std::span<const uint8_t> tpdu) { Arrival(tpdu); }
void IsoTcpLink::IsoOnTcpDataArrival27(std::span<const uint8_t> tpdu) { Arrival(tpdu); }

void IsoTcpLink::Arrival(std::span<const uint8_t> a) {
  ++tpdus_;
  const int first = plan_.FirstRequestIndex;
  const int last = LastFrameIndex();
  // The cycle starts: the images as they stand, before this answer is stored.
  if (S7ReqIndex == first - 1) ScatterS7Areas(plan_, converter_, Tag);

  // A read answer: S7 ack-data of function 04 on a data TPDU whose PDU
  // reference names one of the request frames.
  if (a.size() >= 21 && a[4] == 2 && a[5] == 0xF0 && a[7] == 0x32 && a[8] == 3 && a[19] == 0x04) {
    const int idx = a[11] | a[12] << 8;
    if (idx >= first && idx <= last && StoreReadAnswer(idx - first, a) && idx == last) {
      // The cycle counts as refused when at least one item was refused and none was read; a single
      // good item in any of its requests is enough to clear the flag.
      alive_.itemsRefused[static_cast<std::size_t>(Tag)].store(cycleRefused_ && !cycleRead_, std::memory_order_relaxed);
      cycleRead_ = cycleRefused_ = false;
      alive_.value[static_cast<std::size_t>(Tag)].store(kIsoAlive, std::memory_order_relaxed);
      ++cycles_;
    }
  }

  ++S7ReqIndex;
  Send(S7ReqIndex);
  // Each TPDU advances the index, read answer or not. With requests at 3 and 4, sending 4 sets the
  // index back to 2. The answer to 4 then meets index 2, so the images are scattered before it is
  // stored and its data wait for the next cycle's scatter.
  if (S7ReqIndex >= last) S7ReqIndex = static_cast<int16_t>(first - 1);
}

// A false result undoes nothing: items copied before the misfit stay in the images.
bool IsoTcpLink::StoreReadAnswer(int request, std::span<const uint8_t> a) {
  if (request < 0 || static_cast<std::size_t>(request) >= plan_.Requests.size()) return false;
  const S7Request& r = plan_.Requests[static_cast<std::size_t>(request)];
  const std::size_t count = r.Frame.Items.size();
  if (a[20] != count) return false;
  WalkS7ReadAnswer(a, 21, count, walked_);
  for (std::size_t j = 0; j < walked_.size(); ++j) {
    const S7AnswerItem& answer = walked_[j];
    if (!answer.Fits(a.size())) return false;
    const S7ReadItem& item = r.Frame.Items[j];
    if (answer.Code != kS7ItemSuccess) {
      refused_.Refused(request, static_cast<int>(j), item, item.DbBE(), item.LengthBE(), answer.Code);
      cycleRefused_ = true;
      continue;
    }
    cycleRead_ = true;
    std::vector<uint8_t>* image = nullptr;
    if (item.Area >= kS7AreaP && item.Area <= kS7AreaDB) image = plan_.Image(item.Area, item.DbBE());
    const std::size_t offset = static_cast<std::size_t>(r.ImageOffset[j]);
    if (image && offset < image->size()) {
      // The smallest of three limits wins: with 10 bytes answered, 8 requested and 6 left in the
      // image, 6 are copied.
      const std::size_t n = std::min({answer.Bytes, std::size_t{item.LengthBE()}, image->size() - offset});
      if (n) std::memcpy(image->data() + offset, a.data() + answer.Data, n);
    }
  }
  return walked_.size() == count;
}

}  // namespace zym::gatherd
