// What a recording that finds its blocks through an index or address book at
// its end (versions 70, 80, 86 and 88) still holds, proven channel by
// channel when it is opened. An intact recording, whatever its layout, is
// read as it stands: several entries for a channel, entries without samples,
// channels without an entry and an index in any order where its writers keep
// none are no damage. Only where the file contradicts itself are entries
// doubted, and a channel is given samples only where every reading of the
// file that fits its facts gives it the same ones; a file cut short gives
// back every channel whose blocks are whole and provably its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "client/datafiles/sample_source.h"

namespace zym {

// One channel of a recording, in the order of the configuration the file
// stores.
struct RecordedChannel {
  int32_t port = 0;
  uint8_t kind = 5;          // signal class: 5 analog, 7 text, 9 Boolean
  uint16_t channel = 0;      // as an entry holds it (version 70 Boolean: reduced)
  int16_t stringLength = 0;  // bytes per text sample
  int64_t maxSamples = 0;    // the most samples the file may give it (0: no bound)
  // The samples its block holds where the file tells it (0: unknown).
  int64_t expectedSamples = 0;
};

// A channel that has no data from some point on: what its read still gives
// in front of that point.
struct LostChannel {
  std::size_t channel = 0;   // position in the channels
  int64_t samplesKept = 0;
};

struct RecordingCheck {
  // The file ends before its index or book, or inside its blocks.
  bool cut = false;
  // The index or book contradicts itself or the body (or is not where its
  // last word says).
  bool indexDamaged = false;
  // No index could be read: the channels found were read from their blocks
  // one behind the other.
  bool walked = false;
  std::size_t walkedFound = 0;
  // Channels whose blocks are damaged (found when the file is opened).
  std::vector<std::size_t> damagedBlocks;
  // Channels without data from some point on, in the order of the channels.
  std::vector<LostChannel> lost;
  // What the readers read in place of the file's own index or book
  // (unscrambled entries), or null where its own serves.
  std::shared_ptr<const std::vector<uint8_t>> readIndex;
  bool anything() const { return cut || indexDamaged || walked || !damagedBlocks.empty() || !lost.empty(); }
};

// Checks the index (70, 86, 88) or address book (80) of a recording whose
// records end at bodyStart against its channels and its body. `frames`:
// the frame count its head states (0: none). The program's writers of
// version 86 state the most samples of any channel there and lay out one
// block per channel of the records, in their order; a version-86 file that
// states a frame count is walked so where its index is lost.
RecordingCheck CheckRecordingBlocks(const ByteSource& file, int16_t version, uint64_t bodyStart, uint32_t frames,
                                    const std::vector<RecordedChannel>& channels);

}  // namespace zym
