// Samples of the text-header data files that other recorders write: version
// 18 keeps each channel as one run of fixed-width values, versions 19 and 20
// as a chain of run-length blocks. The channel's place in the file comes from
// its lines in the head text. Nothing here touches the workspace: the sample
// readers call these with the head text they hold and a byte source of the
// file, and splice the result into a display slot themselves.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "client/datafiles/sample_source.h"
#include "client/model/sample_slot.h"

namespace zym {

// How far in front of the remembered line position a search starts.
constexpr int32_t kCommonSearchBack = 1000;
constexpr int32_t kBlockSearchBack = 50000;
// Versions 19 and 20: at most this many items in one block.
constexpr uint16_t kMaxTextBlockItems = 3072;
// Versions 19 and 20: a file claiming more frames is not read.
constexpr int32_t kMaxTextFileFrames = 7000000;
// Version 20: the channel line is looked for again after an address of 0,
// up to this many lines in all.
constexpr int kAddressAttempts = 3;

struct TextHeaderRequest {
  int16_t version = 18;        // 18, 19 or 20
  uint64_t channelNumber = 0;  // of the "beginchannel:" line
  int32_t storedPos = 0;       // where that line was found last time
  std::string type;            // the signal's type name
  int16_t stringLength = 0;    // version 18 texts: bytes per sample
  uint8_t divisor = 1;         // versions 19 and 20: samples per repeat
  int64_t slotLimit = 0;       // lowers the ceiling of the slot's count (0: none)
};

enum class AddressFault : uint8_t {
  kNone,
  kWrong,  // not "O" and 16 digits
  kZero,   // every line tried gave offset 0
};

// Where a channel's samples lie, as its lines in the head text say.
struct TextChannelPlace {
  bool found = false;        // offset (and version 18: count) known
  int32_t storePos = -1;     // line position to remember, -1: none
  int64_t offset = 0;        // file offset of the run or the first block
  int64_t count = 0;         // version 18: values in the run
  AddressFault fault = AddressFault::kNone;
  std::string address;       // the address text of a fault
};

// Looks the channel up in the head text. A key that is missing leaves
// `found` false without a fault.
TextChannelPlace FindTextChannel(std::string_view head, const TextHeaderRequest& request);

// True for the type names whose samples are texts (version 18 only).
bool IsTextSampleType(std::string_view type);

// Appends the samples at `place` behind the slot's count (numbers to
// samples, texts to texts), raising slot.count and widening the full range;
// the array read is sized to the new count. An array may come in longer than
// the count: what lies behind it is written over. Never reads outside the
// file; a damaged block chain is reported, not thrown.
SampleReadReport ReadTextHeaderSamples(const ByteSource& file, const TextHeaderRequest& request,
                                       const TextChannelPlace& place, SlotState& slot,
                                       SampleArray& samples, TextArray& texts);

// The 32-bit offset that a version-20 address ("O" and 16 hexadecimal
// digits) codes; a character that is no hexadecimal digit counts as 0.
uint32_t ChannelOffsetFromAddress(std::string_view address);

// Reports a damaged text-header file once: a log line and an empty marker
// file named like the data file with ".bad" appended; nothing while the
// marker exists.
void MarkBadTextFile(const std::string& fileName, int32_t port, const std::string& signalName);

}  // namespace zym
