// A stand-in for the recording server's request port: a UDP socket on the
// loopback address that collects datagrams and tells their kind with the
// built-in check sequences (the same rule the client uses). Header-only:
// the tests that include it link the editors library.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "client/editors/server_request.h"

namespace zym::test {

class ServerRequestReceiver {
 public:
  ServerRequestReceiver() {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    at.sin_port = 0;
    if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0) {
      socklen_t len = sizeof at;
      if (getsockname(fd_, reinterpret_cast<sockaddr*>(&at), &len) == 0) port_ = ntohs(at.sin_port);
    }
  }
  ~ServerRequestReceiver() {
    if (fd_ >= 0) close(fd_);
  }
  ServerRequestReceiver(const ServerRequestReceiver&) = delete;
  ServerRequestReceiver& operator=(const ServerRequestReceiver&) = delete;

  uint16_t Port() const { return port_; }

  // The next datagram, waiting at most `waitMs`; nothing when none came.
  std::optional<std::vector<uint8_t>> Receive(int waitMs = 5000) {
    pollfd p{fd_, POLLIN, 0};
    if (fd_ < 0 || poll(&p, 1, waitMs) != 1) return std::nullopt;
    std::vector<uint8_t> bytes(2048);
    const ssize_t n = recv(fd_, bytes.data(), bytes.size(), 0);
    if (n < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
  }

  static std::optional<ServerRequestKind> Decode(const std::vector<uint8_t>& bytes) {
    return DecodeServerRequest(bytes.data(), bytes.size(), BuiltInCheckSequence(ServerRequestKind::EndFile),
                               BuiltInCheckSequence(ServerRequestKind::Close));
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

}  // namespace zym::test
