#include "platform/command_socket.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stop_token>
#include <vector>

#include "platform/local_socket.h"
#include "platform/paths.h"

namespace zym::platform {

namespace {

int Bind(const std::string& path, int backlog) {
  sockaddr_un addr;
  if (!MakeSocketAddress(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    const int err = errno;
    ::close(fd);
    errno = err;
    return -1;
  }
  if (::chmod(path.c_str(), 0600) != 0 || ::listen(fd, backlog) != 0) {
    ::unlink(path.c_str());
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  return fd;
}

// Waits until `fd` is readable or the stop token fires (wakeFd turns readable).
// False when stopped or the wait failed.
bool WaitReadable(int fd, int wakeFd, const std::stop_token& stop) {
  for (;;) {
    if (stop.stop_requested()) return false;
    pollfd p[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
    const int n = ::poll(p, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || stop.stop_requested()) return false;
    if (p[0].revents) return true;
  }
}

void Serve(const std::stop_token& stop, int listenFd, const std::string& path, int wakeFd,
           const CommandSocketServer::Handler& onData, std::size_t maxBytes) {
  int peer = -1;
  while (peer < 0) {
    if (!WaitReadable(listenFd, wakeFd, stop)) break;
    peer = AcceptSameUser(listenFd);
  }
  // One peer per run: later ones find no socket.
  CloseCommandSocket(listenFd, path);
  if (peer < 0) return;
  if (WaitReadable(peer, wakeFd, stop)) {
    std::vector<char> buffer(maxBytes ? maxBytes : 1);
    ssize_t got;
    while ((got = ::recv(peer, buffer.data(), buffer.size(), 0)) < 0 && errno == EINTR) {
    }
    if (got > 0 && !stop.stop_requested()) onData(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  ::close(peer);
}

}  // namespace

std::string CommandSocketPath(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return {};
  const std::string dir = RuntimeDir();
  return dir.empty() ? std::string() : dir + "/" + std::string(name);
}

int ListenCommandSocket(const std::string& path, int backlog, ListenResult* result) {
  ListenResult dummy;
  ListenResult& r = result ? *result : dummy;
  r = ListenResult::Failed;
  int fd = Bind(path, backlog);
  if (fd < 0 && errno == EADDRINUSE) {
    if (RemoveStaleSocket(path, SOCK_STREAM)) fd = Bind(path, backlog);
    if (fd < 0 && ProbeSocket(path, SOCK_STREAM) == SocketState::Live) r = ListenResult::InUse;
  }
  if (fd >= 0) r = ListenResult::Listening;
  return fd;
}

void CloseCommandSocket(int listenFd, const std::string& path) {
  if (listenFd < 0) return;
  if (!path.empty()) ::unlink(path.c_str());
  ::close(listenFd);
}

bool IsCommandSocketLive(const std::string& path) {
  return !path.empty() && ProbeSocket(path, SOCK_STREAM) == SocketState::Live;
}

int ConnectCommandSocket(const std::string& path) {
  sockaddr_un addr;
  if (!MakeSocketAddress(path, addr)) return -1;
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int rc;
  while ((rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr)) != 0 && errno == EINTR) {
  }
  uid_t uid = 0;
  if (rc != 0) {
    ::close(fd);
    return -1;
  }
  if (!PeerIsSameUser(fd, &uid)) {
    IpcLog("command socket " + path + " belongs to another user (uid " + std::to_string(uid) + "); not used");
    ::close(fd);
    return -1;
  }
  return fd;
}

int AcceptSameUser(int listenFd) {
  const int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return -1;
  uid_t uid = 0;
  if (!PeerIsSameUser(fd, &uid)) {
    IpcLog("command socket: a peer of another user (uid " + std::to_string(uid) + ") refused");
    ::close(fd);
    return -1;
  }
  return fd;
}

ListenResult CommandSocketServer::Start(const std::string& path, Handler onData, std::size_t maxBytes) {
  Stop();
  ListenResult result;
  const int listenFd = ListenCommandSocket(path, 1, &result);
  if (listenFd < 0) return result;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    CloseCommandSocket(listenFd, path);
    return ListenResult::Failed;
  }
  finished_.store(false, std::memory_order_release);
  const int wake = wakeFd_;
  thread_ = std::jthread([this, listenFd, path, wake, onData = std::move(onData), maxBytes](std::stop_token stop) {
    {
      std::stop_callback wakeUp(stop, [wake] {
        const uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
      });
      Serve(stop, listenFd, path, wake, onData, maxBytes);
    }
    finished_.store(true, std::memory_order_release);
  });
  return ListenResult::Listening;
}

void CommandSocketServer::Stop() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
}

void CommandSocketServer::Join() {
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
}

}  // namespace zym::platform
