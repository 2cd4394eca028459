#include "platform/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace zym::platform {
namespace {

std::atomic<int> g_failWriteAt{0};
std::atomic<unsigned> g_tempCounter{0};
thread_local AtomicWriteFailure t_lastFailure;

// Notes why a step failed and leaves errno as it says.
void NoteFailure(int err, bool groupNotKept = false, gid_t group = 0) {
  t_lastFailure = AtomicWriteFailure{err, groupNotKept, group};
  errno = err;
}

// Whether this write is the one a test asked to fail.
bool InjectedFault() {
  int n = g_failWriteAt.load();
  while (n > 0 && !g_failWriteAt.compare_exchange_weak(n, n - 1)) {
  }
  return n == 1;
}

bool WriteAll(int fd, const char* p, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a path names once symbolic links in its last part are followed,
// link after link; relative links count from the folder that holds them.
// False (errno ELOOP) for a chain that does not end.
bool FollowLinks(const std::string& path, std::string& target) {
  std::string p = path;
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      target = p;
      return true;
    }
    std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 0) + 256, '\0');
    const ssize_t n = ::readlink(p.c_str(), link.data(), link.size());
    if (n <= 0) {
      target = p;
      return true;
    }
    link.resize(static_cast<std::size_t>(n));
    p = link.front() == '/' ? link : FolderOf(p) + "/" + link;
  }
  errno = ELOOP;
  return false;
}

// A rename is only durable once the folder that holds the name is on disk.
void SyncFolder(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

AtomicFileWriter::~AtomicFileWriter() { Abort(); }

bool AtomicFileWriter::Open(const std::string& path, mode_t mode, FileMode rule) {
  Abort();
  if (path.empty() || path.back() == '/') {
    NoteFailure(EINVAL);
    return false;
  }
  std::string target;
  if (!FollowLinks(path, target)) {
    NoteFailure(errno);
    return false;
  }
  const std::string folder = FolderOf(target);
  // Hidden and marked with the process, so that a leftover of a crash is
  // recognisable and never taken for the file itself. Long names are cut to
  // stay within the file-name limit.
  std::string stem = NameOf(target).substr(0, 180);
  const std::string prefix = (folder == "/" ? "" : folder) + "/." + stem + ".";
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = prefix + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (fd < 0 && errno != EEXIST) {
      NoteFailure(errno);
      return false;
    }
  }
  if (fd < 0) {
    NoteFailure(EEXIST);
    return false;
  }

  struct stat old;
  const bool replaces = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (replaces) {
    // Who may read the file by its group may still read it after the save.
    struct stat mine;
    if (::fstat(fd, &mine) == 0 && mine.st_gid != old.st_gid && ::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
      const int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      NoteFailure(err, true, old.st_gid);
      return false;
    }
  }
  // After the group: changing it clears the set-id bits.
  if (rule == FileMode::Exact || (rule == FileMode::KeepOrExact && !replaces)) {
    ::fchmod(fd, mode & 07777);
  } else if (replaces) {
    ::fchmod(fd, old.st_mode & 07777);
  }
  replaces_ = replaces;
  fd_ = fd;
  failed_ = false;
  path_ = path;
  target_ = target;
  tempPath_ = temp;
  return true;
}

bool AtomicFileWriter::Write(std::string_view data) {
  if (fd_ < 0 || failed_) return false;
  if (InjectedFault()) {
    WriteAll(fd_, data.data(), data.size() / 2);
    failed_ = true;
    NoteFailure(ENOSPC);
    return false;
  }
  if (!WriteAll(fd_, data.data(), data.size())) {
    failed_ = true;
    NoteFailure(errno != 0 ? errno : EIO);
  }
  return !failed_;
}

bool AtomicFileWriter::Write(std::span<const uint8_t> data) {
  return Write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) {
    NoteFailure(EBADF);
    return false;
  }
  int err = 0;
  if (failed_) err = t_lastFailure.error != 0 ? t_lastFailure.error : EIO;
  else if (::fsync(fd_) != 0) err = errno;
  if (::close(fd_) != 0 && err == 0) err = errno;
  fd_ = -1;
  if (err == 0 && ::rename(tempPath_.c_str(), target_.c_str()) != 0) err = errno;
  if (err != 0) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    if (!failed_) NoteFailure(err);
    failed_ = false;
    errno = err;
    return false;
  }
  tempPath_.clear();
  // The new file is in place; a folder that cannot be flushed only leaves the
  // name's durability to the file system, so it does not fail the save.
  SyncFolder(FolderOf(target_));
  return true;
}

void AtomicFileWriter::Abort() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
  tempPath_.clear();
  failed_ = false;
}

bool WriteFileAtomic(const std::string& path, std::string_view data, mode_t mode, FileMode rule) {
  AtomicFileWriter file;
  return file.Open(path, mode, rule) && file.Write(data) && file.Commit();
}

bool WriteFileAtomic(const std::string& path, std::span<const uint8_t> data, mode_t mode,
                     FileMode rule) {
  AtomicFileWriter file;
  return file.Open(path, mode, rule) && file.Write(data) && file.Commit();
}

const AtomicWriteFailure& LastAtomicWriteFailure() { return t_lastFailure; }

void FailAtomicWriteAt(int n) { g_failWriteAt.store(n < 0 ? 0 : n); }

}  // namespace zym::platform
