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
