#include "client/datafiles/sample_reader_change.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "common/convert.h"
#include "common/datetime.h"
#include "common/byte_io.h"
#include "common/scramble.h"

namespace zym {

namespace {

// The no-time value 1991-01-01 01:01:01.111 marks an entry that was never
// started. Times are whole milliseconds, so half a millisecond tells it apart.
constexpr double kUnstartedEntryTime =
    static_cast<double>(DaysFromCivil(1991, 1, 1)) + 3661111.0 / MSecsPerDay;

bool IsNoTimeEntry(const uint8_t* p) {
  S7DateTime s7;
  std::memcpy(s7.data(), p, s7.size());
  return std::fabs(S7ToDateTime(s7) - kUnstartedEntryTime) < 0.5 / MSecsPerDay;
}


struct Buffers {
  std::vector<uint8_t> book;
  std::vector<uint8_t> items;
};
thread_local Buffers t_buffers;

// Decodes one block's unscrambled items behind the slot's samples.
class BlockDecoder {
 public:
  BlockDecoder(const ChangeBlockRequest& r, SlotState& slot, SampleArray& samples, TextArray& texts)
      : r_(r), slot_(slot), samples_(samples), texts_(texts),
        scaled_(r.offset != 0 || r.gain != 1) {}

  // Total samples of n items of the given size (the repeat count is byte 0).
  static int64_t Repeats(const uint8_t* items, uint32_t n, uint32_t size) {
    int64_t total = 0;
    for (uint32_t i = 0; i < n; ++i) total += items[i * size];
    return total;
  }

  void Boolean(const uint8_t* p, uint32_t n, int64_t total) {
    float* out = Grow(samples_, total);
    for (uint32_t i = 0; i < n; ++i, p += 2) {
      const float v = p[1] > 1 ? 1.0f : static_cast<float>(p[1]);
      out = std::fill_n(out, p[0], v);
    }
  }

  void Word(const uint8_t* p, uint32_t n, int64_t total, bool bigEndian) {
    float* out = Grow(samples_, total);
    for (uint32_t i = 0; i < n; ++i, p += 3) {
      const uint16_t raw = bigEndian ? static_cast<uint16_t>((p[1] << 8) | p[2]) : LoadU16(p + 1);
      out = std::fill_n(out, p[0], Value(static_cast<float>(static_cast<int16_t>(raw))));
    }
  }

  // Returns false when a NaN was met (it reads as 0).
  bool Float(const uint8_t* p, uint32_t n, int64_t total) {
    bool clean = true;
    float* out = Grow(samples_, total);
    for (uint32_t i = 0; i < n; ++i, p += 5) {
      float v;
      std::memcpy(&v, p + 1, 4);
      if (std::isnan(v)) {
        v = 0;
        clean = false;
      }
      out = std::fill_n(out, p[0], Value(v));
    }
    return clean;
  }

  void Text(const uint8_t* p, uint32_t n, int64_t total) {
    SampleText* out = Grow(texts_, total);
    for (uint32_t i = 0; i < n; ++i, p += 50) {
      SampleText t;
      std::memcpy(&t, p + 1, sizeof t);
      t.ClampLength();
      out = std::fill_n(out, p[0], t);
    }
  }

 private:
  // Sizes the array to the new count; the new samples go from the old count on.
  template <class T>
  T* Grow(std::vector<T>& v, int64_t total) {
    const std::size_t old = static_cast<std::size_t>(slot_.count);
    v.resize(old + static_cast<std::size_t>(total));
    slot_.count += static_cast<int32_t>(total);
    return v.data() + old;
  }
  // Scales and widens the range once per item.
  float Value(float v) {
    if (scaled_) v = static_cast<float>((static_cast<double>(v) - r_.offset) * r_.gain);
    WidenRange(slot_, v);
    return v;
  }

  const ChangeBlockRequest& r_;
  SlotState& slot_;
  SampleArray& samples_;
  TextArray& texts_;
  const bool scaled_;
};

}  // namespace

uint8_t ChangeBlockKindCode(int16_t version, uint8_t signalClass, int16_t connectionKind) {
  if (version == 80) return signalClass;
  switch (signalClass) {
    case kClassBool: return 0;
    case kClassText: return 3;
    default:
      return version == 32 && (connectionKind == 0 || connectionKind == 3) ? 1 : 2;
  }
}

TailRead ReadScrambledTail(const ByteSource& file, int64_t minLength, uint32_t maxLength,
                           std::vector<uint8_t>& out) {
  const uint64_t size = file.Size();
  uint8_t word[4];
  if (size < 4 || !file.ReadExact(size - 4, word, 4)) return TailRead::kNoLengthWord;
  const uint32_t length = LoadU32(word);
  if (int64_t{length} <= minLength || length > maxLength || uint64_t{length} + 4 > size)
    return TailRead::kOutOfRange;
  if (out.size() < length) out.resize(length);
  if (!file.ReadExact(size - 4 - length, out.data(), length)) return TailRead::kOutOfRange;
  ScrambleBuffer(out.data(), static_cast<int32_t>(length));
  out.resize(length);
  return TailRead::kOk;
}

SampleReadReport ReadChangeBlockSamples(const ByteSource& file, const ChangeBlockRequest& r,
                                        SlotState& slot, SampleArray& samples, TextArray& texts) {
  SampleReadReport report;
  if (r.signalClass != kClassAnalog && r.signalClass != kClassText &&
      r.signalClass != kClassBool)
    return report;
  const uint8_t kind = ChangeBlockKindCode(r.version, r.signalClass, r.connectionKind);
  const bool v32 = r.version == 32;
  const std::size_t portWidth = v32 ? 2 : 4;

  // The bytes an entry holds from its offset 1 on: 253, port, kind, channel.
  uint8_t key[8];
  std::size_t keyLength = 0;
  key[keyLength++] = kEntryTag;
  if (v32) {
    key[keyLength++] = static_cast<uint8_t>(r.port >> 8);
    key[keyLength++] = static_cast<uint8_t>(r.port);
  } else {
    const uint32_t port = static_cast<uint32_t>(r.port);
    std::memcpy(key + keyLength, &port, 4);
    keyLength += 4;
  }
  key[keyLength++] = kind;
  key[keyLength++] = static_cast<uint8_t>(r.entryChannel);
  key[keyLength++] = static_cast<uint8_t>(r.entryChannel >> 8);

  // A book that cannot be read ends the call quietly: a version-80 file that
  // is still being recorded has none yet, and marking it would tell other
  // programs that a good file is damaged.
  std::vector<uint8_t>& book = t_buffers.book;
  switch (ReadScrambledTail(file, kMinBookLength, kMaxBookLength, book)) {
    case TailRead::kOk: break;
    case TailRead::kNoLengthWord:
      report.sizeTooLarge = r.version == 80;
      return report;
    case TailRead::kOutOfRange:
      return report;
  }
  const std::size_t n = book.size();

  if (slot.count == 0) {
    slot.fullMax = kFullMaxStart;
    slot.fullMin = kFullMinStart;
  }

  const bool bigEndianWords = v32 && r.connectionKind != 3;
  BlockDecoder decode(r, slot, samples, texts);
  std::vector<uint8_t>& items = t_buffers.items;
  const int64_t limit = SlotCeiling(r.signalClass == kClassText, r.slotLimit);
  int64_t fromFile = 0;  // samples this call appended

  for (std::size_t j = 0; j + 1 + keyLength <= n; ++j) {
    const uint8_t* hit = static_cast<const uint8_t*>(
        std::memchr(book.data() + j + 1, kEntryTag, n - j - keyLength));
    if (!hit) break;
    j = static_cast<std::size_t>(hit - book.data()) - 1;
    if (std::memcmp(hit, key, keyLength) != 0) continue;
    // An entry must leave room for its head within the book.
    if (j + 20 > n) break;
    const uint8_t* entry = book.data() + j;
    if (IsNoTimeEntry(entry + 5 + portWidth)) continue;

    const std::size_t countPos = 13 + portWidth;
    const bool wide = entry[0] == kWideCountMarker;
    const uint32_t blocks = wide ? LoadU16(entry + countPos) : entry[countPos];
    const std::size_t offsetsPos = j + countPos + (wide ? 2 : 1);
    // Offsets that run past the book end the reading, as an entry too close
    // to its end does.
    if (offsetsPos + std::size_t{4} * blocks > n) return report;

    for (uint32_t b = 0; b < blocks; ++b) {
      const uint64_t at = LoadU32(book.data() + offsetsPos + 4 * b);
      // A block count or items that cannot be read end the call quietly; what
      // was appended stays. Only blocks over their limits, NaN values and
      // more samples than a slot may take count as damage.
      uint8_t countBytes[2];
      if (!file.ReadExact(at, countBytes, 2)) return report;
      const uint32_t count = LoadU16(countBytes);
      uint32_t itemSize;
      if (r.signalClass == kClassBool) {
        itemSize = 2;
        if (count > kMaxBooleanItems) { report.damaged = true; continue; }
      } else if (r.signalClass == kClassText) {
        itemSize = 50;
      } else if (kind == 1) {
        itemSize = 3;
      } else {
        itemSize = 5;
        if (count > kMaxFloatItems) { report.damaged = true; continue; }
      }
      const std::size_t bytes = std::size_t{count} * itemSize;
      if (items.size() < bytes) items.resize(bytes);
      if (!file.ReadExact(at + 2, items.data(), bytes)) return report;  // a block cut short
      ScrambleBuffer(items.data(), static_cast<int32_t>(bytes));
      const int64_t total = BlockDecoder::Repeats(items.data(), count, itemSize);
      // More samples than the slot may take, or than the file's header
      // states, is damage; the block is not appended.
      if (slot.count + total > limit || (r.maxSamples > 0 && fromFile + total > r.maxSamples)) {
        report.damaged = true;
        return report;
      }
      fromFile += total;
      if (r.signalClass == kClassBool) {
        decode.Boolean(items.data(), count, total);
      } else if (r.signalClass == kClassText) {
        decode.Text(items.data(), count, total);
      } else if (kind == 1) {
        decode.Word(items.data(), count, total, bigEndianWords);
      } else if (!decode.Float(items.data(), count, total)) {
        report.damaged = true;
      }
    }
  }
  return report;
}

}  // namespace zym
