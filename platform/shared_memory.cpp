#include "platform/shared_memory.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "platform/paths.h"

namespace zym::platform {

SharedMemory::SharedMemory(SharedMemory&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)),
      size_(std::exchange(other.size_, 0)),
      created_(std::exchange(other.created_, false)),
      identity_(std::exchange(other.identity_, {})) {}

SharedMemory& SharedMemory::operator=(SharedMemory&& other) noexcept {
  if (this != &other) {
    Close();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
    created_ = std::exchange(other.created_, false);
    identity_ = std::exchange(other.identity_, {});
  }
  return *this;
}

SharedMemory::~SharedMemory() { Close(); }

void SharedMemory::Close() {
  if (data_) ::munmap(data_, size_);
  data_ = nullptr;
  size_ = 0;
  created_ = false;
  identity_ = {};
}

SharedMemory SharedMemory::CreateOrOpen(std::string_view name, std::uint64_t size, MapAccess access,
                                        OnOtherSize onOtherSize) {
  SharedMemory result;
  if (size == 0 || size > static_cast<std::uint64_t>(PTRDIFF_MAX)) return result;
  const std::string shmName = SharedMemoryName(name);
  int fd = -1;
  bool created = false;
  // A few rounds cover another process removing or replacing the object
  // between our attempts.
  for (int attempt = 0; attempt < 4 && fd < 0; ++attempt) {
    fd = ::shm_open(shmName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0660);
    if (fd >= 0) {
      // The umask must not narrow the mode the peers rely on.
      if (::fchmod(fd, 0660) != 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) {
        ::close(fd);
        ::shm_unlink(shmName.c_str());
        return result;
      }
      created = true;
      break;
    }
    if (errno != EEXIST) return result;
    fd = ::shm_open(shmName.c_str(), (access == MapAccess::ReadWrite ? O_RDWR : O_RDONLY) | O_CLOEXEC, 0);
    if (fd < 0) {
      if (errno == ENOENT) continue;
      return result;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
      ::close(fd);
      return result;
    }
    if (static_cast<std::uint64_t>(st.st_size) == size) break;
    ::close(fd);
    fd = -1;
    if (onOtherSize == OnOtherSize::Refuse) return result;
    ::shm_unlink(shmName.c_str());
  }
  if (fd < 0) return result;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return result;
  }

  const int prot = access == MapAccess::ReadWrite ? PROT_READ | PROT_WRITE : PROT_READ;
  void* view = ::mmap(nullptr, static_cast<std::size_t>(size), prot, MAP_SHARED, fd, 0);
  ::close(fd);
  if (view == MAP_FAILED) return result;
  result.data_ = static_cast<std::uint8_t*>(view);
  result.size_ = static_cast<std::size_t>(size);
  result.created_ = created;
  result.identity_ = {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
  return result;
}

bool RemoveSharedMemory(std::string_view name) {
  return ::shm_unlink(SharedMemoryName(name).c_str()) == 0;
}

bool RemoveSharedMemoryIfSame(std::string_view name, SharedMemory::Identity identity) {
  const std::string shmName = SharedMemoryName(name);
  const int fd = ::shm_open(shmName.c_str(), O_RDONLY | O_CLOEXEC, 0);
  if (fd < 0) return false;
  struct stat st;
  const bool same = ::fstat(fd, &st) == 0 && static_cast<std::uint64_t>(st.st_dev) == identity.device &&
                    static_cast<std::uint64_t>(st.st_ino) == identity.inode;
  ::close(fd);
  return same && ::shm_unlink(shmName.c_str()) == 0;
}

}  // namespace zym::platform
