// Counts the publications of the connection configuration: a reader that
// keeps a snapshot for a hot loop compares this number (one atomic load)
// instead of taking the configuration slot's lock for every item.
#pragma once

#include <atomic>
#include <cstdint>

namespace zym {

extern std::atomic<uint64_t> ConfigGenerationCounter;
inline uint64_t ConnectionConfigGeneration() { return ConfigGenerationCounter.load(std::memory_order_acquire); }

}  // namespace zym
