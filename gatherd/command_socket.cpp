/*
 * Carries both ends of a close handshake made of two fixed texts. The asking side sends its
 * request and waits on the same descriptor for the answer. The accepting side checks the request
 * and hands the open descriptor to its caller, who answers once the close is done.
 */
#include "gatherd/command_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/gatherd_names.h"
#include "platform/command_socket.h"

namespace zym::gatherd {

namespace {

constexpr char kCloseRequest[] = "close\n";
constexpr char kCloseAnswer[] = "closed\n";

// Reads until `expect` has come whole, at most timeoutMs in all.
bool ReadExactly(int fd, const char* expect, int timeoutMs) {
  const std::size_t want = std::strlen(expect);
  // Must hold the longer of the two texts, now 7 bytes; a text above 16 would overrun it.
  char buffer[16];
  std::size_t got = 0;
  while (got < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer + got, want - got, 0);
    // Zero means the peer closed before the whole text had come.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::memcmp(buffer, expect, want) == 0;
}

}  // namespace

std::string CommandSocketPath() { return platform::CommandSocketPath(kGatherdWindowClass); }

bool AskRunningInstanceToClose(const std::string& path, int timeoutMs) {
  const int fd = platform::ConnectCommandSocket(path);
  if (fd < 0) return false;
  bool done = false;
  if (::send(fd, kCloseRequest, std::strlen(kCloseRequest), MSG_NOSIGNAL) ==
      static_cast<ssize_t>(std::strlen(kCloseRequest)))
    done = ReadExactly(fd, kCloseAnswer, timeoutMs);
  ::close(fd);
  return done;
}

int AcceptCloseRequest(int listenFd, int timeoutMs) {
  const int fd = platform::AcceptSameUser(listenFd);
  if (fd < 0) return -1;
  if (!ReadExactly(fd, kCloseRequest, timeoutMs)) {
    ::close(fd);
    return -1;
  }
  // Left open because the peer still waits on it; AnswerCloseRequest closes it.
  return fd;
}

void AnswerCloseRequest(int peerFd) {
  if (peerFd < 0) return;
  (void)!::send(peerFd, kCloseAnswer, std::strlen(kCloseAnswer), MSG_NOSIGNAL);
  ::close(peerFd);
}

}  // namespace zym::gatherd
