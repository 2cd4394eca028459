// gatherd's binding to the reflective-memory bridge: the four entry points
// bound by name from the bridge image that the program carries.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "platform/memory_library.h"

namespace zym::gatherd {

struct BridgeApi {
  int (*Open5565)() = nullptr;
  int (*Close5565)() = nullptr;
  int (*Read5565)(int offset, void* buffer, int length) = nullptr;
  int (*Write5565)(int offset, void* buffer, int length) = nullptr;
};

class BridgeLoader {
 public:
  virtual ~BridgeLoader() = default;
  // Loads the bridge and binds its four exports; false when any step fails.
  virtual bool Load(BridgeApi& api) = 0;
  virtual void Unload() = 0;
};

// Loads an image held in memory (memfd_create + dlopen).
class MemoryBridgeLoader final : public BridgeLoader {
 public:
  explicit MemoryBridgeLoader(std::span<const uint8_t> image) : image_(image) {}
  bool Load(BridgeApi& api) override;
  void Unload() override { library_.Unload(); }
  const std::string& error() const { return library_.error(); }

 private:
  std::span<const uint8_t> image_;
  platform::MemoryLibrary library_;
};

}  // namespace zym::gatherd
