// Arbitrary bytes read as a text-header data file of versions 18, 19 and 20:
// the input is head text and body at once (versions 19 and 20 take the head
// text where the u32 at offset 8 puts it). The configuration comes from the
// key lines as the opening reads them; every channel found is looked up and
// read twice into one slot, the second time from the remembered line, with a
// small slot ceiling. Seeds (fuzz/corpus/text_header) are small files of each
// version written from the layouts, among them a looping chain.
// Besides the absence of crashes, checks that the slot's count and its
// arrays always agree.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/head_text_keys.h"
#include "client/datafiles/text_header_reader.h"

using namespace zym;

namespace {

constexpr int64_t kFuzzSlotLimit = 1 << 16;
// Keeps one input fast whatever channel count its head text claims.
constexpr int kMaxChannelsRead = 64;

void Check(bool ok) {
  if (!ok) std::abort();
}

std::string_view HeadText(const uint8_t* data, size_t size, int16_t version) {
  uint32_t offset = 0;
  if (version != kVersionCommon && size >= 12) std::memcpy(&offset, data + 8, 4);
  if (offset >= size) return {};
  const size_t n = std::min<size_t>(size - offset, kMaxHeadText);
  return std::string_view(reinterpret_cast<const char*>(data) + offset, n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const MemoryByteSource file(data, size);
  for (int16_t version : {kVersionCommon, kVersionText19, kVersionText20}) {
    const std::string_view head = HeadText(data, size, version);
    THeadText held;
    held.bytes.assign(head);
    const int16_t modules = ReadTextHeadModuleCount(held, 0);
    StoredConfiguration config;
    ReadHeadTextConfiguration(head, version, modules, 1, config);
    int read = 0;
    for (int32_t c = 1; c <= config.Count && read < kMaxChannelsRead; ++c) {
      const TConnection& connection = config.Connections[c];
      for (int ch = 1; ch <= connection.CH && ch < static_cast<int>(connection.Vars.size()) &&
                       read < kMaxChannelsRead;
           ++ch, ++read) {
        const TVar& v = connection.Vars[ch];
        TextHeaderRequest r;
        r.version = version;
        r.channelNumber = version == kVersionCommon
                              ? uint64_t{static_cast<uint32_t>(connection.Port)} * 65536 + ch
                              : uint64_t{static_cast<uint32_t>(v.beginchannel)};
        r.storedPos = v.HeadTextPos;
        r.type = v.Type.str();
        const int16_t len = v.Len;  // a packed field: copied, not bound
        r.stringLength = IsTextSampleType(r.type) ? std::max<int16_t>(len, 6) : len;
        r.divisor = v.SampleMultiple;
        r.slotLimit = kFuzzSlotLimit;
        const bool text = version == kVersionCommon && IsTextSampleType(r.type);
        SlotState slot;
        SampleArray samples;
        TextArray texts;
        for (int pass = 0; pass < 2; ++pass) {
          const TextChannelPlace place = FindTextChannel(head, r);
          Check(!place.found || place.fault == AddressFault::kNone);
          if (place.storePos >= 0) {
            Check(static_cast<size_t>(place.storePos) < head.size());
            r.storedPos = place.storePos;
          }
          ReadTextHeaderSamples(file, r, place, slot, samples, texts);
          Check(slot.count >= 0 && slot.count <= kFuzzSlotLimit);
          Check((text ? texts.size() : samples.size()) == static_cast<size_t>(slot.count));
          Check((text ? samples.size() : texts.size()) == 0);
        }
      }
    }
  }
  return 0;
}
