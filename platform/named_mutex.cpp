/*
 * Makes a name exclusive between processes by locking a file in the runtime folder. Create takes
 * the lock and holds it through fd_ until Close; the probes only ask whether somebody holds it.
 * The lock counts and not the file, which stays behind after Close.
 */
#include "platform/named_mutex.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/paths.h"

namespace zym::platform {

NamedMutex::~NamedMutex() { Close(); }

std::string NamedMutex::LockFilePath(std::string_view name) {
  const std::string dir = RuntimeDir();
  if (dir.empty()) return {};
  std::string file;
  // Keeps the name a single path component: "Local\App" becomes "Local_App.lock". Names that
  // differ only in these characters share one lock.
  for (char c : name) file += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  return dir + "/" + file + ".lock";
}

NamedMutex::Result NamedMutex::Create(std::string_view name) {
  Close();
  const std::string path = LockFilePath(name);
  if (path.empty()) return Result::Failed;  // no safe runtime folder
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, RuntimeFileMode(path));
  if (fd < 0) return Result::Failed;
  // The umask must not keep the service's group from probing it.
  if (RuntimeFileMode(path) != 0600) ::fchmod(fd, RuntimeFileMode(path));
  // An open-file-description lock: probes (IsHeld) can ask for it without
  // taking it, and it goes with the holder's descriptor.
  struct flock lock{};
  // Start and length are left at zero, which covers the whole file.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  int rc;
  do {
    rc = ::fcntl(fd, F_OFD_SETLK, &lock);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Both codes can mean that another descriptor holds a conflicting lock.
    const bool held = errno == EAGAIN || errno == EACCES;
    ::close(fd);
    return held ? Result::AlreadyExists : Result::Failed;
  }
  fd_ = fd;
  return Result::Acquired;
}

void NamedMutex::Close() {
  if (fd_ >= 0) ::close(fd_);  // closing drops the lock
  fd_ = -1;
}

NamedMutex::Probe NamedMutex::IsHeld(std::string_view name) { return IsHeldAt(LockFilePath(name)); }

NamedMutex::Probe NamedMutex::IsHeldIn(const std::string& folder, std::string_view name) {
  if (folder.empty()) return Probe::Unknown;
  std::string file;
  // Must replace the same characters as LockFilePath, or the probe would look at another file than
  // Create locked.
  for (char c : name) file += (c == '/' || c == '\\' || c == '\0') ? '_' : c;
  return IsHeldAt(folder + "/" + file + ".lock");
}

NamedMutex::Probe NamedMutex::IsHeldAt(const std::string& path) {
  if (path.empty()) return Probe::Unknown;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  // No file means that there is nothing to hold; other errors leave the question open.
  if (fd < 0) return errno == ENOENT ? Probe::Free : Probe::Unknown;
  struct flock lock{};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  const int rc = ::fcntl(fd, F_OFD_GETLK, &lock);
  ::close(fd);
  if (rc != 0) return Probe::Unknown;
  // F_OFD_GETLK sets the type to F_UNLCK if the lock could be had, and otherwise describes the
  // lock in the way.
  return lock.l_type == F_UNLCK ? Probe::Free : Probe::Held;
}

}  // namespace zym::platform
