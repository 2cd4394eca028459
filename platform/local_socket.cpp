/*
 * Judges whether somebody still answers at a Unix socket path, and clears away files that nobody
 * does. ProbeSocket and RemoveStaleSocket both rest on TryConnect, which connects and reads the
 * answer from errno. Dropped peers are reported through one process-wide log sink, guarded by its
 * own mutex.
 */
#include "platform/local_socket.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/thread_annotations.h"

namespace zym::platform {

namespace {

Mutex g_sinkMutex;
std::function<void(std::string_view)> g_sink GUARDED_BY(g_sinkMutex);

// Connects a throwaway socket of `type`: 0 when somebody listens, else errno.
int TryConnect(const std::string& path, int type) {
  sockaddr_un addr;
  if (!MakeSocketAddress(path, addr)) return ENAMETOOLONG;
  // Non-blocking, so a listener with a full backlog answers EAGAIN at once instead of holding up
  // the probe.
  const int fd = ::socket(AF_UNIX, type | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return errno;
  int err = 0;
  // Saved before close, which may overwrite errno.
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) err = errno;
  ::close(fd);
  // A listener with a full backlog still is somebody.
  return err == EAGAIN || err == EINPROGRESS ? 0 : err;
}

}  // namespace

bool MakeSocketAddress(const std::string& path, sockaddr_un& addr) {
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  // Room for the ending zero is required, which the memset above has supplied: a path that exactly
  // fills sun_path is refused.
  if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size());
  return true;
}

bool PeerIsSameUser(int fd, uid_t* peerUid) {
  ucred cred{};
  socklen_t len = sizeof cred;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred) return false;
  // Written even when the answer is false, so the caller can report who the peer was.
  if (peerUid) *peerUid = cred.uid;
  return cred.uid == ::geteuid();
}

void SetIpcLogSink(std::function<void(std::string_view line)> sink) {
  MutexLock lock(g_sinkMutex);
  g_sink = std::move(sink);
}

void IpcLog(std::string_view line) {
  MutexLock lock(g_sinkMutex);
  // The sink runs with the lock held, so lines come one at a time; it should not call IpcLog
  // itself.
  if (g_sink) return g_sink(line);
  std::fprintf(stderr, "zym: %.*s\n", static_cast<int>(line.size()), line.data());
}

SocketState ProbeSocket(const std::string& path, int type) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? SocketState::Absent : SocketState::Foreign;
  // lstat sees a symbolic link as itself, so a link to a socket counts as Foreign.
  if (!S_ISSOCK(st.st_mode) || st.st_uid != ::geteuid()) return SocketState::Foreign;
  const int err = TryConnect(path, type);
  if (err == 0) return SocketState::Live;
  if (err == ECONNREFUSED) return SocketState::Stale;
  // The file went away between lstat and connect.
  if (err == ENOENT) return SocketState::Absent;
  // A socket of the other type, or no access: not ours to judge.
  return SocketState::Foreign;
}

bool RemoveStaleSocket(const std::string& path, int type) {
  struct stat before;
  if (::lstat(path.c_str(), &before) != 0 || !S_ISSOCK(before.st_mode) || before.st_uid != ::geteuid())
    return false;
  if (TryConnect(path, type) != ECONNREFUSED) return false;
  // A listener that bound there meanwhile has a new file: keep it.
  struct stat now;
  // Inode and device together identify the file; a different pair means that the path was bound
  // anew since the first look.
  if (::lstat(path.c_str(), &now) != 0 || now.st_ino != before.st_ino || now.st_dev != before.st_dev) return false;
  return ::unlink(path.c_str()) == 0;
}

}  // namespace zym::platform
