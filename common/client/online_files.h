// Per-channel online files: while the switch is on, the live values of every
// analog or bit signal fed from the subscriber value file are copied into a
// value file (a 244-byte header, then 32-bit floats) and a time file (8-byte
// date-times) per signal under "c:\zymOnlineData", for other programs to read.
// Both wrap once the value file passes 120000 bytes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "common/types.h"

namespace zym {

constexpr int kOnlineHeaderSize = 244;
constexpr int64_t kOnlineWrapPosition = 120000;
constexpr uint8_t kOnlineKindAnalog = 5;
constexpr uint8_t kOnlineKindBit = 9;

// One opened pair of files.
struct OnlineChannelEntry {
  int ValueFile = -1;
  int TimeFile = -1;
  int32_t Port = 0;
  int16_t Channel = 0;
  uint8_t Kind = 0;
};

// The opened pairs, in the order they were opened. Used by the online
// refresh thread alone.
extern std::vector<OnlineChannelEntry> OnlineChannelEntries;

// The menu switch, set by the window thread.
extern std::atomic<bool> OnlineFilesEnabled;
// The switch as the previous append saw it (refresh thread only).
extern bool OnlineFilesActive;

// The Windows names of a signal's files: "c:\zymOnlineData\<port>CH<channel>"
// with ".data" or ".time".
std::string OnlineValueFileName(int32_t port, int16_t channel);
std::string OnlineTimeFileName(int32_t port, int16_t channel);

// Appends one block of `count` values and times of a signal to its files,
// opening them at the signal's first block. A switch turned off closes every
// pair at the next call. Failures drop the block silently.
void AppendOnlineChannelData(int32_t port, int16_t channel, uint8_t kind, const float* values,
                             const TDateTime* times, int32_t count);

// Creates (or replaces) the pair of one signal, writes the value file's header
// from the signal's record and adds an entry. Returns its index, or -2 when a
// file cannot be opened. A port or channel that names no signal of the current
// configuration gives a header of zeros.
int16_t OpenOnlineChannelFiles(int32_t port, int16_t channel, uint8_t kind);

}  // namespace zym
