// A file in memory for fuzz targets whose reader takes a path: a memfd is a
// regular file, so readers that refuse pipes and devices still open it, and
// each input costs a truncate and a write instead of a file on disk. One per
// name and process, refilled for every input.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace zym::fuzz {

class MemoryFile {
 public:
  explicit MemoryFile(const char* name) : fd_(::memfd_create(name, MFD_CLOEXEC)) {
    if (fd_ < 0) std::abort();  // without it the target would test nothing
    path_ = "/proc/self/fd/" + std::to_string(fd_);
  }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Opening this path opens the file afresh (an offset of its own), like any
  // file on disk.
  const std::string& Path() const { return path_; }

  // A folder below this file, where nothing can ever be created: log lines
  // sent there are formatted but cost no write to disk.
  std::string NoFolder() const { return path_ + "/log"; }

  // The file holds exactly these bytes afterwards.
  void Fill(const uint8_t* data, std::size_t size) {
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) std::abort();
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, data + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
  }

 private:
  int fd_;
  std::string path_;
};

}  // namespace zym::fuzz
