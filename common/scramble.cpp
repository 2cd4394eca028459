#include "common/scramble.h"

#include <algorithm>

namespace zym {

namespace {

// SplitMix64: a well-known generator that is easy to reproduce anywhere.
constexpr uint64_t SplitMix64Next(uint64_t& state) {
  state += 0x9E3779B97F4A7C15ull;
  uint64_t z = state;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

// Byte k is byte (k mod 8), least significant first, of output k div 8.
template <std::size_t N>
constexpr void FillSplitMix64(std::array<uint8_t, N>& table, uint64_t state) {
  for (std::size_t k = 0; k < N; k += 8) {
    const uint64_t z = SplitMix64Next(state);
    for (std::size_t b = 0; b < 8 && k + b < N; ++b) table[k + b] = static_cast<uint8_t>(z >> (8 * b));
  }
}

constexpr std::array<uint8_t, kScrambleTableSize> MakeScrambleTable() {
  std::array<uint8_t, kScrambleTableSize> table{};
  FillSplitMix64(table, 0x5A594D5343524D42ull);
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

const std::array<uint8_t, kKeyStreamSize>& KeyStream() {
  // Too long for a constant expression under clang's step limit; built once
  // at first use instead.
  static const auto* const table = [] {
    auto* t = new std::array<uint8_t, kKeyStreamSize>{};
    FillSplitMix64(*t, 0x4B45595354524D31ull);
    return t;
  }();
  return *table;
}

void ScrambleWithKeyStream(void* buffer, std::size_t length, uint32_t seed) {
  if (!buffer || length == 0) return;
  auto* p = static_cast<uint8_t*>(buffer);
  const uint8_t* key = KeyStream().data();
  std::size_t pos = seed % kKeyStreamSize;
  std::size_t done = 0;
  while (done < length) {
    // Runs up to the end of the table, then from its start again.
    const std::size_t n = std::min(length - done, kKeyStreamSize - pos);
    for (std::size_t k = 0; k < n; ++k) p[done + k] ^= key[pos + k];
    done += n;
    pos = 0;
  }
}

}  // namespace zym
