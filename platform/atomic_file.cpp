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
  if (path.empty() || path.back() == '/') return false;
  const std::string folder = FolderOf(path);
  // Hidden and marked with the process, so that a leftover of a crash is
  // recognisable and never taken for the file itself. Long names are cut to
  // stay within the file-name limit.
  std::string stem = NameOf(path).substr(0, 180);
  const std::string prefix = (folder == "/" ? "" : folder) + "/." + stem + ".";
  int fd = -1;
  std::string temp;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temp = prefix + std::to_string(::getpid()) + "-" + std::to_string(g_tempCounter++) + ".tmp";
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode & 07777);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;

  struct stat old;
  const bool replaces = ::stat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  if (rule == FileMode::Exact || (rule == FileMode::KeepOrExact && !replaces)) {
    ::fchmod(fd, mode & 07777);
  } else if (replaces) {
    ::fchmod(fd, old.st_mode & 07777);
  }
  replaces_ = replaces;
  fd_ = fd;
  failed_ = false;
  path_ = path;
  tempPath_ = temp;
  return true;
}

bool AtomicFileWriter::Write(std::string_view data) {
  if (fd_ < 0 || failed_) return false;
  if (InjectedFault()) {
    WriteAll(fd_, data.data(), data.size() / 2);
    failed_ = true;
    errno = ENOSPC;
    return false;
  }
  if (!WriteAll(fd_, data.data(), data.size())) failed_ = true;
  return !failed_;
}

bool AtomicFileWriter::Write(std::span<const uint8_t> data) {
  return Write(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));
}

bool AtomicFileWriter::Commit() {
  if (fd_ < 0) return false;
  bool ok = !failed_ && ::fsync(fd_) == 0;
  ok = ::close(fd_) == 0 && ok;
  fd_ = -1;
  if (ok) ok = ::rename(tempPath_.c_str(), path_.c_str()) == 0;
  if (!ok) {
    ::unlink(tempPath_.c_str());
    tempPath_.clear();
    return false;
  }
  tempPath_.clear();
  // The new file is in place; a folder that cannot be flushed only leaves the
  // name's durability to the file system, so it does not fail the save.
  SyncFolder(FolderOf(path_));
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

void FailAtomicWriteAt(int n) { g_failWriteAt.store(n < 0 ? 0 : n); }

}  // namespace zym::platform
