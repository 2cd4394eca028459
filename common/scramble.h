// The XOR block scrambler of address books, compressed indexes and
// change-block items. Every writer and reader of scrambled blocks must use the
// same table, so it is defined once, here.
#pragma once

#include <array>
#include <cstdint>

namespace zym {

constexpr int32_t kScrambleTableSize = 20000;

// Fixed scrambling bytes: byte k is byte (k mod 8), least significant first,
// of output number k div 8 (counting from 0) of SplitMix64 started from the
// state 0x5A594D5343524D42. Changing it makes every scrambled file unreadable.
extern const std::array<uint8_t, kScrambleTableSize> ScrambleTable;

// XORs byte k of the buffer with ScrambleTable[k mod 20000], in place; the same
// call undoes it. A length of 0 or less changes nothing. Thread-safe.
void ScrambleBuffer(void* buffer, int32_t length);

}  // namespace zym
