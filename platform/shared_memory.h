// Named shared memory: the stand-in for a named file mapping on the paging
// file. Objects are POSIX shared memory under SharedMemoryName(name), created
// 0660 and mapped whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zym::platform {

enum class MapAccess { ReadOnly, ReadWrite };

// What to do with an existing object whose size is not the one asked for.
// POSIX objects survive their processes, so one may be left by an earlier run
// with another configuration: its writer replaces it, a reader refuses it.
enum class OnOtherSize { Replace, Refuse };

class SharedMemory {
 public:
  SharedMemory() = default;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  ~SharedMemory();

  // Creates the object with `size` bytes (zero-filled) or opens the existing
  // one, and maps it whole. A read-only mapping still creates the object when
  // it is absent. The result is invalid on any failure, and for size 0.
  static SharedMemory CreateOrOpen(std::string_view name, std::uint64_t size, MapAccess access,
                                   OnOtherSize onOtherSize);

  bool valid() const { return data_ != nullptr; }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  // True when this call made the object (it was absent or replaced).
  bool created() const { return created_; }
  // Which object this view maps (device and inode), to tell it from a later
  // object under the same name.
  struct Identity {
    std::uint64_t device = 0, inode = 0;
    bool operator==(const Identity&) const = default;
  };
  Identity identity() const { return identity_; }

  // Unmaps the view; the object itself stays for other processes.
  void Close();

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  bool created_ = false;
  Identity identity_;
};

// Removes the named object; processes that have it mapped keep their view.
bool RemoveSharedMemory(std::string_view name);
// Removes the named object only while it is still the object `identity`
// names (not one that another process made under that name since).
bool RemoveSharedMemoryIfSame(std::string_view name, SharedMemory::Identity identity);

}  // namespace zym::platform
