/*
 * Gives a process sole hold of a name through a lock file, listens on a Unix stream socket of that
 * name and serves one same-user peer on a background thread. CommandSocketServer::Start has a
 * CommandSocketListener take the lock and bind, then moves it into the thread, where Serve accepts
 * a peer, reads once and calls the handler. An eventfd written on a stop request ends the thread's
 * untimed polls. Clients test the lock with IsCommandSocketLive or connect with
 * ConnectCommandSocket, which checks the user at the other end as the accepting side does.
 */
#include "platform/command_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stop_token>
#include <utility>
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
    ::close(fd);
    return -1;
  }
  // Listening starts after the chmod, so no peer can connect before the file has its final mode.
  // The socket file exists by now, so a failure has to unlink it too.
  if (::chmod(path.c_str(), RuntimeFileMode(path)) != 0 || ::listen(fd, backlog) != 0) {
    ::unlink(path.c_str());
    ::close(fd);
    return -1;
  }
  return fd;
}

// The start and length stay zero, and a zero length reaches to the end of the file, so even an
// empty lock file is covered.
flock WholeFileWriteLock() {
  flock l{};
  l.l_type = F_WRLCK;
  l.l_whence = SEEK_SET;
  return l;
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
    // Any event counts, a hang-up or error included: the accept or recv that follows then reports
    // it.
    if (p[0].revents) return true;
  }
}

void Serve(const std::stop_token& stop, CommandSocketListener& listener, int wakeFd,
           const CommandSocketServer::Handler& onData, std::size_t maxBytes) {
  int peer = -1;
  // A refused stranger gives -1 and the wait goes on; only a stop or a failed poll leaves the loop
  // without a peer.
  while (peer < 0) {
    if (!WaitReadable(listener.fd(), wakeFd, stop)) break;
    peer = AcceptSameUser(listener.fd());
  }
  // One peer per run: later ones find no socket.
  listener.Close();
  if (peer < 0) return;
  if (WaitReadable(peer, wakeFd, stop)) {
    // At least one byte, because a recv of length zero returns 0 and would look like a peer that
    // closed.
    std::vector<char> buffer(maxBytes ? maxBytes : 1);
    ssize_t got;
    // One successful recv is all that is read: with maxBytes 256, a request of 300 bytes reaches
    // the handler as its first 256 at most.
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

CommandSocketListener::CommandSocketListener(CommandSocketListener&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), lockFd_(std::exchange(other.lockFd_, -1)), path_(std::move(other.path_)) {}

CommandSocketListener& CommandSocketListener::operator=(CommandSocketListener&& other) noexcept {
  if (this != &other) {
    Close();
    fd_ = std::exchange(other.fd_, -1);
    lockFd_ = std::exchange(other.lockFd_, -1);
    path_ = std::move(other.path_);
  }
  return *this;
}

ListenResult CommandSocketListener::Listen(const std::string& path, int backlog) {
  Close();
  sockaddr_un addr;
  if (!MakeSocketAddress(path, addr)) return ListenResult::Failed;
  const std::string lockPath = path + ".lock";
  lockFd_ = ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lockFd_ < 0) return ListenResult::Failed;
  flock l = WholeFileWriteLock();
  // The lock belongs to the open file, not the process, so two listeners within one process
  // exclude each other as well.
  if (::fcntl(lockFd_, F_OFD_SETLK, &l) != 0) {
    const bool held = errno == EAGAIN || errno == EACCES;
    // fd_ is still -1 here, so Close leaves the other holder's socket file alone.
    Close();
    return held ? ListenResult::InUse : ListenResult::Failed;
  }
  // The name is ours: a socket file there was left by a holder that ended.
  struct stat st;
  if (::lstat(path.c_str(), &st) == 0) {
    if (!S_ISSOCK(st.st_mode) || ::unlink(path.c_str()) != 0) {
      Close();
      return ListenResult::Failed;
    }
  }
  fd_ = Bind(path, backlog);
  if (fd_ < 0) {
    Close();
    return ListenResult::Failed;
  }
  path_ = path;
  return ListenResult::Listening;
}

void CommandSocketListener::Close() {
  if (fd_ >= 0) {
    // Removed while the name is still held, so no later holder loses its file.
    ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
  }
  path_.clear();
  if (lockFd_ >= 0) {
    ::close(lockFd_);
    lockFd_ = -1;
  }
}

bool IsCommandSocketLive(const std::string& path) {
  if (path.empty()) return false;
  const int fd = ::open((path + ".lock").c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  flock l = WholeFileWriteLock();
  // The query takes no lock: it overwrites l with a conflicting one, or sets F_UNLCK when there is
  // none.
  const bool held = ::fcntl(fd, F_OFD_GETLK, &l) == 0 && l.l_type != F_UNLCK;
  ::close(fd);
  return held;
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
  CommandSocketListener listener;
  const ListenResult result = listener.Listen(path, 1);
  if (result != ListenResult::Listening) return result;
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) return ListenResult::Failed;
  finished_.store(false, std::memory_order_release);
  const int wake = wakeFd_;
  thread_ = std::jthread([this, listener = std::move(listener), wake, onData = std::move(onData),
                          maxBytes](std::stop_token stop) mutable {
    {
      // Runs on the thread that requests the stop, or at once if that already happened. The inner
      // block destroys it before finished_ is set.
      std::stop_callback wakeUp(stop, [wake] {
        const uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
      });
      Serve(stop, listener, wake, onData, maxBytes);
    }
    finished_.store(true, std::memory_order_release);
  });
  return ListenResult::Listening;
}

// The eventfd is closed only after the join, as the thread polls it until then. Calling this from
// the handler would make the thread join itself.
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

// Requests no stop, so it blocks until a peer has been served or the wait fails.
void CommandSocketServer::Join() {
  if (thread_.joinable()) thread_.join();
  if (wakeFd_ >= 0) {
    ::close(wakeFd_);
    wakeFd_ = -1;
  }
}

}  // namespace zym::platform
