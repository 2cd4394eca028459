// Compressed data files (versions 70, 86 and 88): a scrambled index at the end
// of the file and one zlib block per channel; version 88 puts a 28-byte head
// with three leading runs in front of each block.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "client/model/sample_slot.h"
#include "client/model/sample_summary.h"
#include "client/datafiles/sample_source.h"

namespace zym {

constexpr uint32_t kMaxIndexLength = 25000000;
constexpr std::size_t kIndexEntrySize = 25;
constexpr std::size_t kBlockHeadSize = 28;

struct CompressedRequest {
  int16_t version = 86;       // 70, 86 or 88
  int32_t port = 0;
  uint16_t entryChannel = 0;  // as the index holds it (version 70 Boolean: reduced)
  uint8_t signalClass = 5;    // 5 analog, 7 text, 9 Boolean
  int16_t stringLength = 0;   // bytes per text sample in the block
  float offset = 0;
  float gain = 1;
  int64_t slotLimit = 0;       // lowers the ceiling of the slot's count (0: none)
  // The most samples this file may give the channel (ChannelSampleBound;
  // 0: no bound); more is damage, found before anything is allocated.
  int64_t maxSamples = 0;
  double period = 0;          // ms
  double lead = 0;            // ms of zeros in front of an empty slot
  // Entries found by walking the blocks of a file whose own index is lost
  // (RecoverVersion88Blocks), read in place of what stands at its end.
  std::shared_ptr<const std::vector<uint8_t>> recoveredIndex;
  // Samples of a stream inflated ahead (the stream preload): given the place
  // and length of a stream that would fill an empty slot, true with them
  // moved into the empty array and their byte count, else false;
  // and, given one, the block extremes of the samples into `summary`.
  std::function<bool(uint64_t at, std::size_t length, SampleArray& out, std::size_t& inflated, SampleSummary* summary)>
      preloaded;
  // Where the block extremes of the samples go, built as the stream writes
  // them, when the read fills an empty slot and scales nothing
  // (SampleReadReport::summarised says they are whole).
  SampleSummary* summary = nullptr;
};

// Kind code of an index entry: 5, 7, 9; version 70: 0 analog, 1 Boolean, 2 text.
uint8_t CompressedKindCode(int16_t version, uint8_t signalClass);

// The leading zero samples that lead / period asks for, to the nearest whole
// number with halves to even; 0 when either is not a positive finite number.
int64_t LeadSamples(double lead, double period);

// Reads the first entry of (port, kind, channel) that has data and appends its
// samples behind the slot's count (numbers to samples, texts to texts),
// raising slot.count and setting the full range. Never reads outside the index
// or the file, and never inflates beyond what the block can hold or a slot
// may take.
SampleReadReport ReadCompressedSamples(const ByteSource& file, const CompressedRequest& request,
                                       SlotState& slot, SampleArray& samples, TextArray& texts);

// One channel of a file as its blocks follow one another: the writers put
// them in the order of the configuration they store in the file.
struct BlockChannel {
  int32_t port = 0;
  uint8_t kind = 5;          // signal class: 5 analog, 7 text, 9 Boolean
  uint16_t channel = 0;      // as an index entry holds it (version 70 Boolean: reduced)
  int16_t stringLength = 0;  // bytes per text sample
  int64_t maxSamples = 0;    // the most samples its block may hold (0: no bound)
  // The samples its block holds where the file tells it (0: unknown; then
  // the first block of its connection that fits tells the others).
  int64_t expectedSamples = 0;
};

struct RecoveredBlocks {
  std::vector<uint8_t> index;      // entries of the whole blocks found, unscrambled
  std::vector<std::size_t> found;  // the channels (positions) of those entries, in order
  std::vector<std::size_t> entryFrom;  // where each found channel's entries begin in index
  std::vector<BlockChannel> lost;  // the channels without a whole block, in order
};

// Whether the index at the end of a compressed file whose records end at
// bodyStart is lost: it cannot be read, or what stands there is no index.
bool CompressedIndexLost(const ByteSource& file, int16_t version, uint64_t bodyStart);

// The index of a compressed file held against the channels its records name
// and the order the writers keep (the channels' entries in the order of the
// records, their blocks one behind the other). A channel without an entry is
// not recorded, which is no damage.
struct IndexCheck {
  // Entries that contradict each other or the file: bytes where an entry
  // should begin that are none, an entry of a channel the records do not
  // hold or out of their order, a block that is not where the others leave
  // room for it, a second entry that may be a channel's without one.
  bool damaged = false;
  // While damaged: the channels (positions in `channels`) whose read is not
  // the same whoever the doubtful entries are, and the entries of the others.
  std::vector<std::size_t> missing;
  std::vector<uint8_t> usable;
  // Every channel has an entry or is among the missing: a walk of the
  // blocks, which gives each channel at least one, may fill in for them.
  bool walkable = false;
  uint64_t bodyEnd = 0;  // where the index begins
};
IndexCheck CheckCompressedIndex(const ByteSource& file, int16_t version, uint64_t bodyStart,
                                const std::vector<BlockChannel>& channels);

// What a compressed file still holds when its index is lost (a recording cut
// short) or damaged: its blocks walked one after another from bodyStart and
// given to the channels in order, each channel one or more (a second block,
// a version-88 block of runs alone before its data; streams without samples
// are passed over), the file possibly ending before the last channels'. A
// block is a channel's where it proves to be in every such way of giving
// them: it inflates whole, its samples are as many as the channel holds and
// of its kind, and no other way gives that channel other blocks or none.
// Version-88 blocks carry their length in their head; those of versions 70
// and 86 are bare zlib streams, each ending where its stream ends. A block
// that does not inflate whole, or holds more samples than its channel may,
// holds its place and is no channel's, and the walk goes on behind it when
// its length (the head's, or where its stream ended or the next stream
// begins) leads to a whole block; a block whose head or data lies beyond the
// file ends the walk. `bodyEnd`, where known (the start of an index that
// could be read), is where the blocks end: a walk that ends there holds
// every channel's.
RecoveredBlocks RecoverCompressedBlocks(const ByteSource& file, int16_t version, uint64_t bodyStart,
                                        const std::vector<BlockChannel>& channels, uint64_t bodyEnd = 0);
inline RecoveredBlocks RecoverVersion88Blocks(const ByteSource& file, uint64_t bodyStart,
                                              const std::vector<BlockChannel>& channels) {
  return RecoverCompressedBlocks(file, 88, bodyStart, channels);
}

enum class InflateResult { kOk, kDamaged, kTooLong, kUnreadable, kStopped };

// While one lives on a thread, the streams inflated there ask `stop`
// between two pieces and are given up when it says so (kStopped; a reader
// keeps nothing of the channel and reports nothing): a load that is
// cancelled or a program that is told to end waits for no whole stream.
class ReadStopScope {
 public:
  explicit ReadStopScope(std::function<bool()> stop);
  ~ReadStopScope();
  ReadStopScope(const ReadStopScope&) = delete;
  ReadStopScope& operator=(const ReadStopScope&) = delete;

 private:
  std::function<bool()> stop_;
  const std::function<bool()>* outer_;
};

// Inflates one zlib stream and appends its bytes to out, growing it as the
// stream goes; the inflated byte count goes to inflated. kDamaged when the
// stream is damaged or incomplete, kTooLong when it would pass maxOut bytes
// (kUnreadable when the file under it could not be read); out then keeps its
// old size.
InflateResult InflateAppend(const uint8_t* data, std::size_t size, std::size_t maxOut,
                            std::vector<uint8_t>& out, std::size_t& inflated);

// The samples (4-byte numbers) of the zlib stream of `length` bytes at `at`
// in the file, appended to out as a reader appends them; the result as for
// InflateAppend.
InflateResult InflateStreamSamples(const ByteSource& file, uint64_t at, std::size_t length, std::size_t maxOut,
                                   SampleArray& out, std::size_t& inflated, SampleSummary* summary = nullptr);

// Where the numeric channels `keys` (port, signal class, channel) of a
// version-86 file keep their samples: for each the first entry of the index
// that names a block, as a reader finds it ({0, 0} where none does).
struct ChannelKey {
  int32_t port = 0;
  uint8_t signalClass = kClassAnalog;
  uint16_t channel = 0;
};
struct BlockPlace {
  uint64_t at = 0;
  uint32_t length = 0;
};
std::vector<BlockPlace> FirstBlocksOf(const ByteSource& file, const std::vector<ChannelKey>& keys);

}  // namespace zym
