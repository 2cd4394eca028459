/*
 * Runs a TCP listener on a background thread, cuts the incoming stream into TPKT packets and
 * answers them from byte arrays held in memory. Start opens the socket and the wake-up eventfd and
 * launches Run, which polls and passes a readable client to Serve; Serve records each packet,
 * applies the switches and sends what Answer builds. Test threads change contents, refusals and
 * PDU size under mutex_, which the answering code takes too; the switches are atomics, and
 * pending_ belongs to the server thread. Call Start again only after Stop, because assigning to a
 * joinable std::thread ends the program.
 */
#include "support/s7_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <iterator>

namespace zym::testing_support {

namespace {

constexpr uint8_t kFillByte = 0xA5;  // deliberately not zero

using Bytes = S7Server::Bytes;

// Stores v big-endian, so 0x0123 becomes 01 23; bits above the low sixteen are lost, and b must
// already reach at + 1.
void Put16(Bytes& b, std::size_t at, std::size_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// TPKT and the data TPDU header around an S7 PDU.
Bytes Tpdu(const Bytes& pdu) {
  static constexpr uint8_t kHead[7] = {0x03, 0x00, 0x00, 0x00, 0x02, 0xF0, 0x80};
  Bytes out(sizeof kHead + pdu.size());
  std::copy(std::begin(kHead), std::end(kHead), out.begin());
  std::copy(pdu.begin(), pdu.end(), out.begin() + sizeof kHead);
  // The length counts the seven header bytes too: a PDU of 20 bytes gives 27.
  Put16(out, 2, out.size());
  return out;
}

// An S7 answer header (12 bytes) with its parameter and data.
Bytes S7Answer(uint8_t rosctr, const uint8_t ref[2], const Bytes& param, const Bytes& data) {
  Bytes pdu = {0x32, rosctr, 0x00, 0x00, ref[0], ref[1], 0, 0, 0, 0};
  Put16(pdu, 6, param.size());
  Put16(pdu, 8, data.size());
  // The 0x07 answer goes without these two bytes, so its header is ten bytes long and its
  // parameter starts earlier.
  if (rosctr == 0x03) pdu.insert(pdu.end(), {0x00, 0x00});  // error class and code
  pdu.insert(pdu.end(), param.begin(), param.end());
  pdu.insert(pdu.end(), data.begin(), data.end());
  return Tpdu(pdu);
}

// send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a write to a closed
// peer into an error return instead of a SIGPIPE that would end the test program.
bool SendAll(int fd, const uint8_t* p, std::size_t n) {
  while (n) {
    const ssize_t sent = ::send(fd, p, n, MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    if (sent <= 0) return false;
    p += sent;
    n -= static_cast<std::size_t>(sent);
  }
  return true;
}

}  // namespace

bool S7Server::Start(const std::string& address, int port) {
  listen_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return false;
  const int one = 1;
  ::setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
      ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0) {
    ::close(listen_);
    listen_ = -1;
    return false;
  }
  // With port 0 the kernel picks the port, so it is read back here for Port().
  socklen_t n = sizeof a;
  ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &n);
  port_ = ntohs(a.sin_port);
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  stop_ = false;
  thread_ = std::thread([this] { Run(); });
  return true;
}

// The joinable test makes a second call, or one after a failed Start, do nothing. The flag is set
// before the wake-up so that the woken thread sees it, and the descriptors are closed only after
// the join because Run still polls them until then.
void S7Server::Stop() {
  if (!thread_.joinable()) return;
  stop_ = true;
  const uint64_t one = 1;
  (void)!::write(wake_, &one, sizeof one);
  thread_.join();
  ::close(listen_);
  ::close(wake_);
  listen_ = wake_ = -1;
}

void S7Server::SetArea(uint8_t area, Bytes bytes) {
  MutexLock lock(mutex_);
  areas_[area] = std::move(bytes);
}
void S7Server::SetDb(int db, Bytes bytes) {
  MutexLock lock(mutex_);
  dbs_[db] = std::move(bytes);
}
void S7Server::RemoveDb(int db) {
  MutexLock lock(mutex_);
  dbs_.erase(db);
}
void S7Server::Write(uint8_t area, int db, std::size_t offset, const Bytes& bytes) {
  MutexLock lock(mutex_);
  // operator[] creates a DB or area that is not there yet, which ends its 0A refusals. Growth
  // fills the gap with zeros: two bytes at offset 10 of a 4-byte DB make it 12 long, with bytes 4
  // to 9 zero.
  Bytes& target = area == 0x84 ? dbs_[db] : areas_[area];
  if (target.size() < offset + bytes.size()) target.resize(offset + bytes.size());
  std::copy(bytes.begin(), bytes.end(), target.begin() + static_cast<std::ptrdiff_t>(offset));
}
void S7Server::SetRefusal(uint8_t area, int db, S7Refusal form) {
  MutexLock lock(mutex_);
  refusals_.Set(area, db, form);
}
void S7Server::SetPduSize(int size) {
  MutexLock lock(mutex_);
  pduSize_ = size;
}

// Hands out a copy, so a test can look through it while the server thread goes on recording.
std::vector<Bytes> S7Server::Received() const {
  MutexLock lock(mutex_);
  return received_;
}
std::size_t S7Server::ReceivedCount() const {
  MutexLock lock(mutex_);
  return received_.size();
}
void S7Server::ClearReceived() {
  MutexLock lock(mutex_);
  received_.clear();
}

void S7Server::Run() {
  int client = -1;
  while (!stop_) {
    pollfd p[3] = {{listen_, POLLIN, 0}, {wake_, POLLIN, 0}, {client, POLLIN, 0}};
    // Without a client the count of 2 leaves the third entry out. After EINTR the revents are
    // still the zeros set above, so the loop simply polls again.
    if (::poll(p, client >= 0 ? 3 : 2, -1) < 0 && errno != EINTR) break;
    if (stop_) break;
    if (p[0].revents & POLLIN) {
      sockaddr_in peer{};
      socklen_t n = sizeof peer;
      const int fd = ::accept4(listen_, reinterpret_cast<sockaddr*>(&peer), &n, SOCK_CLOEXEC);
      if (fd >= 0) {
        if (client >= 0) ::close(client);
        client = fd;
        // Half a packet from the replaced connection would otherwise be joined to the first bytes
        // of the new one.
        pending_.clear();
        // Without this the kernel may hold back the second half of a split answer until the first
        // is acknowledged.
        const int one = 1;
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        peerPort_ = ntohs(peer.sin_port);
        ++accepted_;
      }
      // p[2] still describes the client from before the accept, so poll afresh.
      continue;
    }
    if (client >= 0 && (p[2].revents & (POLLIN | POLLHUP | POLLERR))) {
      // Serve comes before the close so that bytes sent just ahead of a hang-up are still read.
      // Serve itself only shuts the socket down; the hang-up this raises brings the loop back here
      // to close it.
      Serve(client);
      if (p[2].revents & (POLLHUP | POLLERR)) {
        ::close(client);
        client = -1;
      }
    }
  }
  if (client >= 0) ::close(client);
}

// Reads what is there and answers each complete TPDU; closes on end of stream.
void S7Server::Serve(int fd) {
  Bytes& pending = pending_;
  uint8_t buffer[4096];
  const ssize_t got = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got <= 0) {
    if (got == 0 || (errno != EAGAIN && errno != EINTR)) {
      pending.clear();
      ::shutdown(fd, SHUT_RDWR);
    }
    return;
  }
  pending.insert(pending.end(), buffer, buffer + got);
  // One recv may bring several packets or part of one; four bytes are needed to know the length,
  // and an unfinished packet stays in pending_ for the next call.
  while (pending.size() >= 4) {
    const std::size_t length = std::size_t{pending[2]} << 8 | pending[3];
    // The length includes the header, so a value below 7 cannot be a packet; a length of 0 would
    // also erase nothing and loop forever.
    if (pending[0] != 3 || length < 7) {  // not ours: drop the connection
      pending.clear();
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    if (pending.size() < length) break;
    const Bytes tpdu(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(length));
    {
      // The lock covers the push only, because Answer takes mutex_ itself.
      MutexLock lock(mutex_);
      received_.push_back(tpdu);
    }
    // exchange clears the switch as it reads it, so a single packet, already recorded, triggers
    // the drop and the next connection is served normally.
    if (drop_.exchange(false)) {
      pending.clear();
      ::shutdown(fd, SHUT_RDWR);
      return;
    }
    if (silent_) continue;
    Bytes answer = Answer(tpdu);
    if (answer.empty()) continue;
    if (const int ms = delayMs_.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    // Reached only with an answer to send, so unanswered packets do not use up the count. If
    // splitting is on as well, the cut falls exactly between the two copies.
    if (double_.load() > 0) {
      --double_;
      const Bytes copy = answer;
      answer.insert(answer.end(), copy.begin(), copy.end());
    }
    if (split_ && answer.size() > 1) {
      const std::size_t half = answer.size() / 2;
      SendAll(fd, answer.data(), half);
      // The pause lets the first half leave as a segment of its own.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      SendAll(fd, answer.data() + half, answer.size() - half);
    } else {
      SendAll(fd, answer.data(), answer.size());
    }
  }
}

// Works on the whole packet: byte 5 is the TPDU type, S7 starts at byte 7, its message type is
// byte 8 and its parameter starts at byte 17. Whatever matches no branch gets an empty result,
// which Serve does not send.
Bytes S7Server::Answer(std::span<const uint8_t> a) {
  if (a.size() < 7) return {};
  // Connection request (class 0): confirm it with its parameters echoed.
  if (a[5] == 0xE0 && a.size() >= 11) {
    Bytes cc = {0x03, 0x00, 0x00, 0x00, 0x00, 0xD0, a[8], a[9], 0x00, 0x01, 0x00};
    cc.insert(cc.end(), a.begin() + 11, a.end());
    Put16(cc, 2, cc.size());
    // The length indicator leaves out the four TPKT bytes and itself: a confirm of 22 bytes
    // carries 17.
    cc[4] = static_cast<uint8_t>(cc.size() - 5);
    return cc;
  }
  if (a[5] != 0xF0 || a.size() < 17 || a[7] != 0x32) return {};
  const uint8_t ref[2] = {a[11], a[12]};
  if (a[8] == 0x01 && a.size() >= 19 && a[17] == 0xF0 && a.size() >= 25) {
    int pdu = a[23] << 8 | a[24];
    {
      MutexLock lock(mutex_);
      // A client asking for 480 gets 480 under the default of 960, but 240 after SetPduSize(240).
      pdu = std::min(pdu, pduSize_);
    }
    Bytes param = {0xF0, 0x00, a[19], a[20], a[21], a[22], 0, 0};
    Put16(param, 6, static_cast<std::size_t>(pdu));
    return S7Answer(0x03, ref, param, {});
  }
  if (a[8] == 0x01 && a.size() >= 19 && a[17] == 0x04) return ReadAnswer(a);
  if (a[8] == 0x07) {
    // A short system-list answer: list 0x0014, one record.
    const Bytes param = {0x00, 0x01, 0x12, 0x08, 0x12, 0x84, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00};
    const Bytes data = {0xFF, 0x09, 0x00, 0x0C, 0x00, 0x14, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01,
                        0x00, 0x01, 0x00, 0x00};
    return S7Answer(0x07, ref, param, data);
  }
  return {};
}

Bytes S7Server::ReadAnswer(std::span<const uint8_t> a) {
  const uint8_t ref[2] = {a[11], a[12]};
  const std::size_t count = a[18];
  Bytes data;
  // Held for the whole loop, so all items show one state of the memory and source stays valid
  // while it is copied.
  MutexLock lock(mutex_);
  for (std::size_t k = 0; k < count; ++k) {
    // Items are 12 bytes each from byte 19 on: the second starts at 31.
    const std::size_t at = 19 + 12 * k;
    if (at + 12 > a.size()) break;
    const uint8_t transport = a[at + 3];
    const std::size_t length = std::size_t{a[at + 4]} << 8 | a[at + 5];
    const int db = a[at + 6] << 8 | a[at + 7];
    const uint8_t area = a[at + 8];
    const std::size_t address = std::size_t{a[at + 9]} << 16 | std::size_t{a[at + 10]} << 8 | a[at + 11];
    Bytes value;
    uint8_t code = 0xFF;
    uint8_t answerTransport = 0x04;
    if (transport == 0x1E || transport == 0x1F || transport == 0x20) {
      // Counters and timers: two bytes per element, counted in bytes.
      value.assign(length * 2, 0);
      answerTransport = 0x09;
    } else {
      const Bytes* source = nullptr;
      if (area == 0x84) {
        auto it = dbs_.find(db);
        if (it != dbs_.end()) source = &it->second;
        else code = 0x0A;  // object does not exist
      } else if (auto it = areas_.find(area); it != areas_.end()) {
        source = &it->second;
      } else {
        code = 0x0A;
      }
      // The address counts bits, so 84 means byte 10; the bit number 4 is dropped.
      const std::size_t offset = address >> 3;
      // A read may end exactly at the end: in 10 bytes, offset 6 with length 4 passes and offset 7
      // is refused.
      if (source && offset + length > source->size()) code = 0x05;  // address out of range
      if (source && code == 0xFF) value.assign(source->begin() + static_cast<std::ptrdiff_t>(offset),
                                               source->begin() + static_cast<std::ptrdiff_t>(offset + length));
    }
    if (code != 0xFF) {
      const Bytes head = RefusedItemHead(code, refusals_.Of(area, db));
      data.insert(data.end(), head.begin(), head.end());
      continue;
    }
    // Transport size 04 counts bits and 09 counts bytes: four data bytes give 32 or 4.
    const std::size_t lengthField = answerTransport == 0x04 ? value.size() * 8 : value.size();
    data.insert(data.end(), {0xFF, answerTransport, static_cast<uint8_t>(lengthField >> 8),
                             static_cast<uint8_t>(lengthField)});
    data.insert(data.end(), value.begin(), value.end());
    // Each item must start at an even offset, so an odd value is padded unless it is the last; the
    // length word does not count the fill byte.
    if ((value.size() & 1) && k + 1 < count) data.push_back(kFillByte);
  }
  return S7Answer(0x03, ref, {0x04, static_cast<uint8_t>(count)}, data);
}

}  // namespace zym::testing_support
