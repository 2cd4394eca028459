/*
 * Loads a shared library from bytes: Load copies them into an anonymous file, opens that with
 * dlopen and keeps the handle that Symbol and Unload use. Pointers from Symbol must not be used
 * after Unload, which a new Load also runs.
 */
#include "platform/memory_library.h"

#include <dlfcn.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace zym::platform {

bool MemoryLibrary::Load(std::span<const uint8_t> image, const char* name) {
  Unload();
  error_.clear();
  if (image.empty()) {
    error_ = "empty image";
    return false;
  }
  const int fd = ::memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) {
    error_ = std::string("memfd_create: ") + std::strerror(errno);
    return false;
  }
  std::size_t done = 0;
  // write may take only part of the image, so done advances by what was really written.
  while (done < image.size()) {
    const ssize_t n = ::write(fd, image.data() + done, image.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = std::string("write: ") + std::strerror(errno);
      ::close(fd);
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  // dlopen wants a path, and this one names the open descriptor, which must therefore stay open
  // until dlopen returns.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* why = ::dlerror();
    error_ = why ? why : "dlopen failed";
  }
  ::close(fd);  // the loader keeps its own mapping
  return handle_ != nullptr;
}

void* MemoryLibrary::Symbol(const char* name) const {
  return handle_ ? ::dlsym(handle_, name) : nullptr;
}

void MemoryLibrary::Unload() {
  if (handle_) ::dlclose(handle_);
  handle_ = nullptr;
}

}  // namespace zym::platform
