// What a sample reader knows and changes of one display slot: its count, its
// full range and its sample and text arrays.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "client/model/trend_records.h"
#include "common/types.h"

namespace zym {

constexpr int kMaxDisplaySlot = kMaxSignalIndex;  // 3713

// Start values of a slot's full range: "no value yet".
constexpr double kFullMaxStart = -3.4e38;
constexpr double kFullMinStart = 3.4e38;

// Ceilings on one slot, whatever a file claims: 1 GiB of samples, or about
// 800 MB of texts. A file that would pass them counts as damaged.
constexpr int64_t kMaxSlotSamples = int64_t{1} << 28;
constexpr int64_t kMaxSlotTexts = int64_t{1} << 24;

// The ceiling for a slot of this class; a positive limit lowers it.
inline int64_t SlotCeiling(bool text, int64_t limit) {
  const int64_t ceiling = text ? kMaxSlotTexts : kMaxSlotSamples;
  return limit > 0 && limit < ceiling ? limit : ceiling;
}

// A text sample: a length byte and up to 48 characters. The signal classes
// are those of the curve slots: kClassAnalog, kClassText, kClassBool.
using SampleText = ShortString<kTextLength>;

struct SlotState {
  int32_t count = 0;  // samples (or texts) the slot holds
  double fullMax = kFullMaxStart;
  double fullMin = kFullMinStart;
};

// A slot's arrays: samples 0 to count - 1 of the slot are its values (or
// texts). The readers write new samples from the old count on and size the
// array to the new count.
using SampleArray = std::vector<float>;
using TextArray = std::vector<SampleText>;

// The full range takes a larger maximum and a smaller minimum; a NaN never widens it.
inline void WidenRange(SlotState& slot, double v) {
  if (std::isnan(v)) return;
  if (!(slot.fullMax >= v)) slot.fullMax = v;
  if (slot.fullMin > v) slot.fullMin = v;
}

// What a read ran into, for the caller to report.
struct SampleReadReport {
  bool damaged = false;          // mark the file (MarkBadFile)
  bool sizeTooLarge = false;     // version 80: the length word cannot be reached
  bool blockUnreadable = false;  // compressed: a block that cannot be read (message box)
  bool inflateFailed = false;    // compressed: a block that does not inflate (log line)
  int64_t blockLength = 0;       // of the failed block
  int64_t bytesRead = 0;         // of the failed block
  bool updateWindow = false;     // compressed: set the start time and widen the data window
  bool entryMissing = false;     // compressed: the index holds no data of the channel
  bool stopped = false;          // compressed: the read was given up (ReadStopScope)
  bool summarised = false;       // compressed: CompressedRequest::summary holds the samples' extremes
};

}  // namespace zym
