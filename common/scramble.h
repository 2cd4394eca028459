// The XOR block scrambler of address books, compressed indexes and
// change-block items. Every writer and reader of scrambled blocks must use the
// same table, so it is defined once, here.
#pragma once

#include <array>
#include <cstddef>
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

// ---- Key stream of the monitored-signal lists and subscriber value files ----
//
// A second scheme: a 32-bit seed stored in clear at the start of the file and
// byte i of the scrambled run XORed with KeyStream()[(seed + i) mod 230,400].
// The client and the recording server must agree on every byte and on both
// constants below; changing any of them makes the other side's files
// unreadable.
constexpr uint32_t kKeyStreamSize = 230400;

// Fixed bytes, generated as ScrambleTable is but from the state
// 0x4B45595354524D31. Built on first use; thread-safe.
const std::array<uint8_t, kKeyStreamSize>& KeyStream();

// XORed with the entry count of a monitored-signal list.
constexpr uint16_t kMonitorCountXor = 0x6D3Bu;
// XORed with the payload length of a subscriber value file.
constexpr uint32_t kValueLengthXor = 0x2F5A91C7u;

// XORs byte i of the buffer with KeyStream()[(seed + i) mod 230,400], in
// place; the same call undoes it. Thread-safe.
void ScrambleWithKeyStream(void* buffer, std::size_t length, uint32_t seed);

}  // namespace zym
