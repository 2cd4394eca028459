// The image of the rfmbridge library that gatherd carries.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zym::gatherd {
extern const uint8_t kBridgeImage[];
extern const std::size_t kBridgeImageSize;
}  // namespace zym::gatherd
