// The stand-in for an in-memory library loader: a shared library image held
// as bytes is put into an anonymous memory file (memfd_create) and loaded
// from there with dlopen, so no copy of it is ever written to a disk.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace zym::platform {

class MemoryLibrary {
 public:
  MemoryLibrary() = default;
  MemoryLibrary(const MemoryLibrary&) = delete;
  MemoryLibrary& operator=(const MemoryLibrary&) = delete;
  ~MemoryLibrary() { Unload(); }

  // Loads the image with every symbol resolved at once (RTLD_NOW), so that a
  // missing import fails here and not at the first call. False on any
  // failure; error() then says why.
  bool Load(std::span<const uint8_t> image, const char* name);
  // The address of an exported symbol, null when absent or not loaded.
  void* Symbol(const char* name) const;
  bool loaded() const { return handle_ != nullptr; }
  void Unload();
  const std::string& error() const { return error_; }

 private:
  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace zym::platform
