#include "gatherd/command_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "common/gatherd_names.h"
#include "platform/paths.h"

namespace zym::gatherd {

namespace {

constexpr char kCloseRequest[] = "close\n";
constexpr char kCloseAnswer[] = "closed\n";

bool Address(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

bool SameUser(int fd) {
  ucred cred{};
  socklen_t len = sizeof cred;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 && len == sizeof cred &&
         cred.uid == ::getuid();
}

// Reads until `expect` has come whole, at most timeoutMs in all.
bool ReadExactly(int fd, const char* expect, int timeoutMs) {
  const std::size_t want = std::strlen(expect);
  char buffer[16];
  std::size_t got = 0;
  while (got < want) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    const ssize_t n = ::recv(fd, buffer + got, want - got, 0);
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return std::memcmp(buffer, expect, want) == 0;
}

}  // namespace

std::string CommandSocketPath() {
  const std::string dir = platform::RuntimeDir();
  return dir.empty() ? std::string() : dir + "/" + kGatherdWindowClass;
}

bool AskRunningInstanceToClose(const std::string& path, int timeoutMs) {
  sockaddr_un addr;
  if (!Address(path, addr)) return false;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  bool done = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && SameUser(fd) &&
      ::send(fd, kCloseRequest, std::strlen(kCloseRequest), MSG_NOSIGNAL) ==
          static_cast<ssize_t>(std::strlen(kCloseRequest)))
    done = ReadExactly(fd, kCloseAnswer, timeoutMs);
  ::close(fd);
  return done;
}

int ListenCommandSocket(const std::string& path) {
  sockaddr_un addr;
  if (!Address(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // The caller holds the instance mutex: whatever socket file is there is stale.
  ::unlink(path.c_str());
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
      ::listen(fd, 4) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

int AcceptCloseRequest(int listenFd, int timeoutMs) {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  if (!SameUser(fd) || !ReadExactly(fd, kCloseRequest, timeoutMs)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

void AnswerCloseRequest(int peerFd) {
  if (peerFd < 0) return;
  (void)!::send(peerFd, kCloseAnswer, std::strlen(kCloseAnswer), MSG_NOSIGNAL);
  ::close(peerFd);
}

}  // namespace zym::gatherd
