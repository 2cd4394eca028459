#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace zym::platform {

NamedMutex::~NamedMutex() { Close(); }

std::string NamedMutex::LockFilePath(std::string_view name) {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return {};
  std::string file;
  for (char c : name) file += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  return dir + "/" + file + ".lock";
}

NamedMutex::Result NamedMutex::Create(std::string_view name) {
  Close();
  const std::string path = LockFilePath(name);
  if (path.empty()) return Result::Failed;  // no safe runtime folder
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return Result::Failed;
  int rc;
  do {
    rc = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const bool held = errno == EWOULDBLOCK;
    ::close(fd);
    return held ? Result::AlreadyExists : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

void NamedMutex::Close() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the flock
  fd_ = -1;
}

}  // namespace zym::platform
