/*
 * Bounded reads at a given position, from memory or from a file descriptor: both clip the request
 * to the size taken at construction, so the returned count is the caller's only sign of a short
 * read.
 */
#include "client/datafiles/sample_source.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zym {

std::size_t MemoryByteSource::ReadAt(uint64_t offset, void* out, std::size_t n) const {
  if (offset >= size_ || n == 0) return 0;
  const std::size_t avail = size_ - static_cast<std::size_t>(offset);
  const std::size_t take = n < avail ? n : avail;
  std::memcpy(out, p_ + offset, take);
  return take;
}

FileByteSource::FileByteSource(int fd) : fd_(fd) {
  struct stat st {};
  if (fd >= 0 && ::fstat(fd, &st) == 0 && st.st_size >= 0) {
    size_ = static_cast<uint64_t>(st.st_size);
    valid_ = true;
  }
}

std::size_t FileByteSource::ReadAt(uint64_t offset, void* out, std::size_t n) const {
  if (!valid_ || offset >= size_) return 0;
  if (n > size_ - offset) n = static_cast<std::size_t>(size_ - offset);
  auto* dst = static_cast<uint8_t*>(out);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t got = ::pread(fd_, dst + done, n - done, static_cast<off_t>(offset + done));
    // An interrupted read is tried again; end of file or another error ends the loop with the
    // bytes gathered so far.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

}  // namespace zym
