// Change-block data files (versions 32, 33, 68 and 80): the address book at the
// end of the file, its entries, and the run-length blocks of one channel.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "client/model/sample_slot.h"
#include "client/datafiles/sample_source.h"

namespace zym {

// Item kinds and the block sizes a reader accepts.
constexpr uint16_t kMaxBooleanItems = 7500;
constexpr uint16_t kMaxFloatItems = 3000;
// Length word of the address book: accepted above 12 and up to 10,000,000.
constexpr uint32_t kMinBookLength = 12;
constexpr uint32_t kMaxBookLength = 10000000;
// Marker of an entry whose block count is 16 bits wide; any other marker
// (254 by convention) means a one-byte count.
constexpr uint8_t kWideCountMarker = 17;
constexpr uint8_t kNarrowCountMarker = 254;
constexpr uint8_t kEntryTag = 253;
constexpr uint8_t kTimeStampKind = 10;

struct ChangeBlockRequest {
  int16_t version = 80;        // 32, 33, 68 or 80
  int32_t port = 0;
  uint16_t entryChannel = 0;   // the channel number as the entry holds it
  uint8_t signalClass = kClassAnalog;
  int16_t connectionKind = 0;  // version 32: byte order and word items
  float offset = 0;
  float gain = 1;
  int64_t slotLimit = 0;       // lowers the ceiling of the slot's count (0: none)
  // The most samples this file may give the channel (ChannelSampleBound;
  // 0: no bound); more is damage, found before anything is allocated.
  int64_t maxSamples = 0;
  // The entries proven to belong to their channels, unscrambled, read in
  // place of a damaged book (CheckChangeBlockBook).
  std::shared_ptr<const std::vector<uint8_t>> provenBook;
};

// Kind code of an entry for a signal class in a version.
uint8_t ChangeBlockKindCode(int16_t version, uint8_t signalClass, int16_t connectionKind);

// Reads every entry of (port, kind, channel) in book order and appends the
// samples behind the slot's count (numbers to samples, texts to texts),
// raising slot.count and widening the slot's full range. Never reads outside
// the book or the file; whatever the file holds, the result is a report.
SampleReadReport ReadChangeBlockSamples(const ByteSource& file, const ChangeBlockRequest& request,
                                        SlotState& slot, SampleArray& samples, TextArray& texts);

enum class TailRead { kOk, kNoLengthWord, kOutOfRange };

// Reads the address book of a change-block file (or the index of a version-86
// or 88 file): the length word L in the last 4 bytes, then the L bytes in
// front of it, unscrambled. L must be above minLength, at most maxLength, and
// the book must fit in the file.
TailRead ReadScrambledTail(const ByteSource& file, int64_t minLength, uint32_t maxLength,
                           std::vector<uint8_t>& out);

// Whether the 8-byte start time of an entry is the no-time value
// 1991-01-01 01:01:01.111 of an entry that was never started: no reader
// reads such an entry.
bool IsUnstartedEntryTime(const uint8_t* p);

}  // namespace zym
