#include "common/scramble.h"

#include <algorithm>

namespace zym {

namespace {

constexpr std::array<uint8_t, kScrambleTableSize> MakeScrambleTable() {
  std::array<uint8_t, kScrambleTableSize> table{};
  uint64_t state = 0x5A594D5343524D42ull;
  for (int32_t k = 0; k < kScrambleTableSize; k += 8) {
    // SplitMix64: a well-known generator that is easy to reproduce anywhere.
    state += 0x9E3779B97F4A7C15ull;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    z ^= z >> 31;
    for (int32_t b = 0; b < 8 && k + b < kScrambleTableSize; ++b) table[k + b] = static_cast<uint8_t>(z >> (8 * b));
  }
  return table;
}

}  // namespace

constexpr std::array<uint8_t, kScrambleTableSize> ScrambleTable = MakeScrambleTable();

void ScrambleBuffer(void* buffer, int32_t length) {
  if (!buffer || length <= 0) return;
  auto* p = static_cast<uint8_t*>(buffer);
  const uint8_t* table = ScrambleTable.data();
  for (int32_t start = 0; start < length; start += kScrambleTableSize) {
    const int32_t n = std::min(kScrambleTableSize, length - start);
    uint8_t* block = p + start;
    for (int32_t k = 0; k < n; ++k) block[k] ^= table[k];
  }
}

}  // namespace zym
