// Arbitrary bytes read as a data file of every sample version: the
// change-block reader (32, 33, 68, 80), the compressed readers (70, 86, 88)
// and the time arrays. Seeds (fuzz/corpus/samples) are small files of each
// version with entries of port 7, channel 1, written by the test fixture
// builders; the regress-* files are inputs that once ran out of bounds.
// Besides the absence of crashes, checks that the slot's count and its array
// always agree. The reads are bounded only by the sample bound that the
// file's own header gives (or a small one where it gives none), so a reader
// that stops honouring it runs out of memory under -rss_limit_mb=512.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "client/datafiles/compressed_reader.h"
#include "client/datafiles/data_file_header.h"
#include "client/datafiles/recording_proof.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/datafiles/sample_time_stamps.h"

using namespace zym;

namespace {

// The bound where the header states none, or a larger one: keeps every read
// small (4 MB of samples, 50 MB of texts).
constexpr int64_t kFuzzMaxSamples = 1 << 20;

// The header's sample bound for a channel of the given period, as the
// sample readers' callers take it from an opened file.
int64_t HeaderBound(const uint8_t* data, size_t size, int16_t version, double channelPeriod) {
  uint32_t frames = 0;
  double clk = 0;
  if (size >= 42) {
    std::memcpy(&clk, data + 30, 8);
    std::memcpy(&frames, data + 38, 4);
  }
  const bool compact = size >= 70 && std::memcmp(data + 66, "ENTR", 4) == 0;
  const int64_t bound = ChannelSampleBound(version, compact, frames, clk, channelPeriod);
  return bound > 0 ? std::min(bound, kFuzzMaxSamples) : kFuzzMaxSamples;
}

void Check(bool ok) {
  if (!ok) std::abort();
}

// The array read holds exactly the slot's count; the other one is untouched.
void CheckSlot(const SlotState& slot, const SampleArray& samples, const TextArray& texts,
               uint8_t cls, std::size_t before) {
  const bool text = cls == kClassText;
  Check(slot.count >= 0 && static_cast<std::size_t>(slot.count) >= before);
  Check((text ? texts.size() : samples.size()) == static_cast<std::size_t>(slot.count));
  Check((text ? samples.size() : texts.size()) == before);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryByteSource file(data, size);
  const uint8_t classes[] = {kClassAnalog, kClassText, kClassBool};
  for (int16_t version : {32, 33, 68, 80}) {
    for (uint8_t cls : classes) {
      ChangeBlockRequest r;
      r.version = version;
      r.port = 7;
      r.entryChannel = 1;
      r.signalClass = cls;
      r.connectionKind = version == 32 ? 0 : 5;
      r.offset = 1;
      r.gain = 2;
      r.maxSamples = HeaderBound(data, size, version, 0);
      SlotState slot;
      SampleArray samples;
      TextArray texts;
      ReadChangeBlockSamples(file, r, slot, samples, texts);
      CheckSlot(slot, samples, texts, cls, 0);
    }
  }
  for (int16_t version : {70, 86, 88}) {
    for (uint8_t cls : classes) {
      CompressedRequest r;
      r.version = version;
      r.port = 7;
      r.entryChannel = 1;
      r.signalClass = cls;
      r.stringLength = 8;
      r.period = 10;
      r.lead = 30;
      r.gain = 3;
      r.maxSamples = HeaderBound(data, size, version, r.period);
      SlotState slot;
      SampleArray samples;
      TextArray texts;
      ReadCompressedSamples(file, r, slot, samples, texts);
      CheckSlot(slot, samples, texts, cls, 0);
      // Appending to a slot that already holds samples.
      SlotState held;
      held.count = 5;
      SampleArray heldSamples(5, 1.0f);
      TextArray heldTexts(5);
      ReadCompressedSamples(file, r, held, heldSamples, heldTexts);
      CheckSlot(held, heldSamples, heldTexts, cls, 5);
    }
  }
  // A recording cut short or with a damaged index or book: its entries
  // proven against three channels (the index found where its last word
  // does not lead to it, the blocks walked where none is found), then every
  // channel read through what the proof gives the readers. The entries it
  // gives are whole entries of those channels; every channel it names lost
  // is one of them, once.
  for (int16_t version : {70, 80, 86, 88}) {
    std::vector<RecordedChannel> channels(3);
    const uint8_t kinds[] = {kClassAnalog, kClassBool, kClassText};
    for (std::size_t k = 0; k < 3; ++k) {
      channels[k].port = 7;
      channels[k].kind = kinds[k];
      channels[k].channel = static_cast<uint16_t>(k + 1);
      channels[k].stringLength = 8;
      channels[k].maxSamples = HeaderBound(data, size, version, 10);
    }
    uint32_t frames = 0;
    if (size >= 42) std::memcpy(&frames, data + 38, 4);
    const RecordingCheck check = CheckRecordingBlocks(file, version, 66, frames, channels);
    std::vector<bool> named(3, false);
    for (const LostChannel& l : check.lost) {
      if (l.channel >= 3 || named[l.channel] || l.samplesKept < 0) __builtin_trap();
      named[l.channel] = true;
    }
    if (check.readIndex && version != 80 && check.readIndex->size() % kIndexEntrySize != 0) __builtin_trap();
    for (std::size_t k = 0; k < 3; ++k) {
      SlotState slot;
      SampleArray samples;
      TextArray texts;
      if (version == 80) {
        ChangeBlockRequest r;
        r.version = 80;
        r.port = 7;
        r.entryChannel = channels[k].channel;
        r.signalClass = kinds[k];
        r.maxSamples = channels[k].maxSamples;
        r.provenBook = check.readIndex;
        ReadChangeBlockSamples(file, r, slot, samples, texts);
      } else {
        CompressedRequest r;
        r.version = version;
        r.port = 7;
        r.entryChannel = channels[k].channel;
        r.signalClass = kinds[k];
        r.stringLength = 8;
        r.period = 10;
        r.maxSamples = channels[k].maxSamples;
        r.recoveredIndex = check.readIndex;
        ReadCompressedSamples(file, r, slot, samples, texts);
      }
      CheckSlot(slot, samples, texts, kinds[k], 0);
    }
  }
  std::vector<TDateTime> stamps;
  ReadConnectionTimeArray(file, 0, stamps);
  ReadConnectionTimeArray(file, 7, stamps);
  return 0;
}
