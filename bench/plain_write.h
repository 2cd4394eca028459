// The reference writer of the benchmarks that write files: open, write the
// bytes, fsync, close — what our writers do at least, without their format.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace zym::bench {

inline bool PlainWrite(const std::string& path, const void* data, std::size_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, p, size);
    if (n <= 0) break;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  ::fsync(fd);
  ::close(fd);
  return size == 0;
}

inline bool PlainWrite(const std::string& path, const std::vector<uint8_t>& bytes) {
  return PlainWrite(path, bytes.data(), bytes.size());
}

}  // namespace zym::bench
