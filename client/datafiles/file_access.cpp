#include "client/datafiles/file_access.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/paths.h"

namespace zym {

namespace {

int32_t OpenExisting(const std::string& path) {
  if (path.empty()) return -1;
  // Non-blocking, so that a named pipe given as a data file cannot hang the
  // open; only regular files are data files.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (fd == 0) {
    // Handle 0 means "no file" in the tables: move it off 0.
    const int moved = ::fcntl(fd, F_DUPFD_CLOEXEC, 1);
    ::close(fd);
    fd = moved;
  }
  return fd < 0 ? -1 : fd;
}

}  // namespace

int32_t OpenFileForReading(const std::string& name) {
  int32_t fd = OpenExisting(name);
  if (fd >= 0) return fd;
  const std::string mapped = platform::MapWindowsPath(name);
  if (mapped.empty()) return -1;
  return OpenExisting(platform::ResolvePathNoCase(mapped));
}

void CloseFileHandle(int32_t handle) {
  if (IsOpenHandle(handle)) ::close(handle);
}

int32_t DuplicateFileHandle(int32_t handle) {
  if (!IsOpenHandle(handle)) return -1;
  // Never 0: that value means "no open file" in the tables.
  const int fd = ::fcntl(handle, F_DUPFD_CLOEXEC, 1);
  return fd < 0 ? -1 : fd;
}

std::size_t ReadFileUpTo(int32_t handle, uint64_t offset, void* out, std::size_t n) {
  if (!IsOpenHandle(handle) || offset > static_cast<uint64_t>(INT64_MAX)) return 0;
  auto* p = static_cast<char*>(out);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(handle, p + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return done;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

bool ReadFileAt(int32_t handle, uint64_t offset, void* out, std::size_t n) {
  return ReadFileUpTo(handle, offset, out, n) == n;
}

int64_t FileSizeOfHandle(int32_t handle) {
  if (!IsOpenHandle(handle)) return -1;
  struct stat st {};
  if (::fstat(handle, &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

}  // namespace zym
