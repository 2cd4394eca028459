// Positioned reads on the read-only handles of opened data files. A handle is
// a file descriptor; 0 and -1 stand for "no open file", as in the tables of
// opened files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zym {

inline bool IsOpenHandle(int32_t handle) { return handle != 0 && handle != -1; }

// Opens an existing file for reading; -1 when it cannot be opened. A name that
// does not exist as given is tried once more as a Windows path, matched without
// regard to letter case. The handle is never 0.
int32_t OpenFileForReading(const std::string& name);

// Closes a handle; errors are ignored, as nothing can be done about them.
void CloseFileHandle(int32_t handle);

// A second handle on the same open file, for reading it while the table of
// opened files may close or replace its own; -1 when it cannot be had.
int32_t DuplicateFileHandle(int32_t handle);

// Owns a duplicated handle for a scope.
class HeldFileHandle {
 public:
  explicit HeldFileHandle(int32_t handle) : handle_(DuplicateFileHandle(handle)) {}
  ~HeldFileHandle() { CloseFileHandle(handle_); }
  HeldFileHandle(const HeldFileHandle&) = delete;
  HeldFileHandle& operator=(const HeldFileHandle&) = delete;
  int32_t get() const { return handle_; }
  bool valid() const { return handle_ >= 0; }

 private:
  int32_t handle_;
};

// Reads exactly n bytes at offset; false on a failed or short read.
bool ReadFileAt(int32_t handle, uint64_t offset, void* out, std::size_t n);

// Reads up to n bytes at offset and returns how many arrived (0 on failure).
std::size_t ReadFileUpTo(int32_t handle, uint64_t offset, void* out, std::size_t n);

// Size of the open file in bytes, -1 when it cannot be found.
int64_t FileSizeOfHandle(int32_t handle);

}  // namespace zym
