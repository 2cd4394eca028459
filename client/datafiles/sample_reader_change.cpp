#include "client/datafiles/sample_reader_change.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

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



// Decoded samples pass through a small buffer and are appended with one
// insert whenever it holds kFlushSamples or the block ends: the slot's array
// is written once and never zero-filled first. Every item is first stored as
// a run of kWideStore samples, whatever its repeat count, and the write
// position then moves on by the count, so a short run costs no branch on its
// length. The buffer is checked after each group of kGroupItems items.
constexpr std::size_t kFlushSamples = 16384;
constexpr uint32_t kGroupItems = 64;
constexpr std::size_t kWideStore = 8;
constexpr std::size_t kChunkSamples = kFlushSamples + std::size_t{kGroupItems} * 255 + kWideStore;
// The items of a block the recorder writes full; read with its count in one go.
constexpr std::size_t kFullBlockBytes = 15000;

struct Buffers {
  std::vector<uint8_t> book;
  std::vector<uint8_t> items;
  std::vector<float> chunk = std::vector<float>(kChunkSamples);
};
thread_local Buffers t_buffers;

// The value range of one block's items. Taken into the slot once per block,
// it ends as widening the slot item by item would: NaN values never count,
// and on a tie the value met first stays (0 and -0 included). Items at even
// and odd positions go into two pairs of bounds, so that two chains of
// comparisons run side by side; Join makes them one.
struct BlockRange {
  static constexpr float kInf = std::numeric_limits<float>::infinity();
  float hi[2] = {-kInf, -kInf};
  float lo[2] = {kInf, kInf};

  void Take(int half, float v) {
    hi[half] = v > hi[half] ? v : hi[half];
    lo[half] = v < lo[half] ? v : lo[half];
  }
  // firstZero() gives the first item value that is 0 or -0; it is asked only
  // when both halves end at zeros of different signs.
  template <class FirstZero>
  void Join(FirstZero&& firstZero) {
    if (hi[1] > hi[0]) {
      hi[0] = hi[1];
    } else if (hi[1] == hi[0] && std::signbit(hi[1]) != std::signbit(hi[0])) {
      hi[0] = firstZero();
    }
    if (lo[1] < lo[0]) {
      lo[0] = lo[1];
    } else if (lo[1] == lo[0] && std::signbit(lo[1]) != std::signbit(lo[0])) {
      lo[0] = firstZero();
    }
  }
  void WidenSlot(SlotState& slot) const {
    if (hi[0] == -kInf && lo[0] == kInf) return;  // every value was NaN
    if (!(slot.fullMax >= hi[0])) slot.fullMax = hi[0];
    if (slot.fullMin > lo[0]) slot.fullMin = lo[0];
  }
};

// Boolean items leave the range alone.
struct NoRange {
  void Take(int, float) {}
};

// Appends the runs of n items of Size bytes (repeat count in byte 0) to out.
// valueOf gives an item's value and is called once for every item, one with
// a repeat count of 0 included; every value is taken into the range.
template <std::size_t Size, class Range, class ValueOf>
void AppendRuns(const uint8_t* p, uint32_t n, SampleArray& out, Range& range, ValueOf&& valueOf) {
  float* const chunk = t_buffers.chunk.data();
  float* o = chunk;
  auto put = [&o](float v, uint32_t repeat) {
    for (std::size_t k = 0; k < kWideStore; ++k) o[k] = v;
    if (repeat > kWideStore) std::fill(o + kWideStore, o + repeat, v);
    o += repeat;
  };
  for (uint32_t done = 0; done < n;) {
    const uint32_t take = std::min(n - done, kGroupItems);
    uint32_t i = 0;
    for (; i + 2 <= take; i += 2, p += 2 * Size) {
      const float a = valueOf(p), b = valueOf(p + Size);
      range.Take(0, a);
      range.Take(1, b);
      put(a, p[0]);
      put(b, p[Size]);
    }
    if (i < take) {
      const float a = valueOf(p);
      range.Take(0, a);
      put(a, p[0]);
      p += Size;
    }
    done += take;
    if (done == n || o - chunk >= static_cast<std::ptrdiff_t>(kFlushSamples)) {
      out.insert(out.end(), chunk, o);
      o = chunk;
    }
  }
}

// The value of the first of n items that is 0 or -0 (there is one).
template <std::size_t Size, class ValueOf>
float FirstZero(const uint8_t* p, uint32_t n, ValueOf&& valueOf) {
  for (uint32_t i = 0; i < n; ++i, p += Size) {
    const float v = valueOf(p);
    if (v == 0) return v;
  }
  return 0;
}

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

  void Boolean(const uint8_t* p, uint32_t n) {
    NoRange none;
    AppendRuns<2>(p, n, At(samples_), none, [](const uint8_t* item) {
      return item[1] > 1 ? 1.0f : static_cast<float>(item[1]);
    });
    Counted(samples_);
  }

  void Word(const uint8_t* p, uint32_t n, bool bigEndian) {
    auto word = [bigEndian](const uint8_t* item) {
      const uint16_t raw = bigEndian ? static_cast<uint16_t>((item[1] << 8) | item[2])
                                     : LoadU16(item + 1);
      return static_cast<float>(static_cast<int16_t>(raw));
    };
    if (scaled_) {
      Numbers<3>(p, n, [&](const uint8_t* item) { return Scale(word(item)); });
    } else {
      Numbers<3>(p, n, word);
    }
  }

  // Returns false when a NaN was met (it reads as 0). The block is first
  // read as it stands, noting only whether an item has all exponent bits
  // set; only a block with an infinity or a NaN is read again item by item.
  bool Float(const uint8_t* p, uint32_t n) {
    uint32_t special = 0;
    auto asStored = [&special](const uint8_t* item) {
      const uint32_t bits = LoadU32(item + 1);
      special |= (bits & 0x7FFFFFFFu) + 0x00800000u;  // carries into bit 31 from 0x7F800000 on
      float v;
      std::memcpy(&v, &bits, 4);
      return v;
    };
    const int32_t before = slot_.count;
    const SlotState kept = slot_;
    if (scaled_) {
      Numbers<5>(p, n, [&](const uint8_t* item) { return Scale(asStored(item)); });
    } else {
      Numbers<5>(p, n, asStored);
    }
    if (!(special & 0x80000000u)) return true;

    slot_ = kept;
    samples_.resize(static_cast<std::size_t>(before));
    bool clean = true;
    auto value = [&clean](const uint8_t* item) {
      const float v = LoadF32(item + 1);
      const bool number = v == v;
      clean &= number;
      return number ? v : 0.0f;
    };
    if (scaled_) {
      Numbers<5>(p, n, [&](const uint8_t* item) { return Scale(value(item)); });
    } else {
      Numbers<5>(p, n, value);
    }
    return clean;
  }

  void Text(const uint8_t* p, uint32_t n) {
    TextArray& out = At(texts_);
    for (uint32_t i = 0; i < n; ++i, p += 50) {
      SampleText t;
      std::memcpy(&t, p + 1, sizeof t);
      t.ClampLength();
      out.insert(out.end(), p[0], t);
    }
    Counted(texts_);
  }

 private:
  // The array cut or grown to the slot's count: new samples go from there on.
  template <class T>
  std::vector<T>& At(std::vector<T>& v) {
    const std::size_t count = static_cast<std::size_t>(slot_.count);
    if (v.size() != count) v.resize(count);
    return v;
  }
  // The slot counts what its array now holds.
  template <class T>
  void Counted(const std::vector<T>& v) {
    slot_.count = static_cast<int32_t>(v.size());
  }
  float Scale(float v) const {
    return static_cast<float>((static_cast<double>(v) - r_.offset) * r_.gain);
  }
  // Appends number items and widens the slot's range by theirs.
  template <std::size_t Size, class ValueOf>
  void Numbers(const uint8_t* p, uint32_t n, ValueOf&& valueOf) {
    BlockRange range;
    AppendRuns<Size>(p, n, At(samples_), range, valueOf);
    range.Join([&] { return FirstZero<Size>(p, n, valueOf); });
    range.WidenSlot(slot_);
    Counted(samples_);
  }

  const ChangeBlockRequest& r_;
  SlotState& slot_;
  SampleArray& samples_;
  TextArray& texts_;
  const bool scaled_;
};

}  // namespace

bool IsUnstartedEntryTime(const uint8_t* p) {
  S7DateTime s7;
  std::memcpy(s7.data(), p, s7.size());
  return std::fabs(S7ToDateTime(s7) - kUnstartedEntryTime) < 0.5 / MSecsPerDay;
}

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
  std::vector<uint8_t>& ownBook = t_buffers.book;
  if (!r.provenBook) {
    switch (ReadScrambledTail(file, kMinBookLength, kMaxBookLength, ownBook)) {
      case TailRead::kOk: break;
      case TailRead::kNoLengthWord:
        report.sizeTooLarge = r.version == 80;
        return report;
      case TailRead::kOutOfRange:
        return report;
    }
  }
  const std::vector<uint8_t>& book = r.provenBook ? *r.provenBook : ownBook;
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
    if (IsUnstartedEntryTime(entry + 5 + portWidth)) continue;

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
      // more samples than the slot or the file allow count as damage. A
      // block over its limit holds samples of a length no one can tell:
      // what follows it cannot be placed in time, and the channel ends
      // there. The count and the items of a full block come in one read.
      if (items.size() < 2 + kFullBlockBytes) items.resize(2 + kFullBlockBytes);
      const std::size_t got = file.ReadAt(at, items.data(), 2 + kFullBlockBytes);
      if (got < 2) return report;
      const uint32_t count = LoadU16(items.data());
      uint32_t itemSize;
      if (r.signalClass == kClassBool) {
        itemSize = 2;
        if (count > kMaxBooleanItems) { report.damaged = true; return report; }
      } else if (r.signalClass == kClassText) {
        itemSize = 50;
      } else if (kind == 1) {
        itemSize = 3;
      } else {
        itemSize = 5;
        if (count > kMaxFloatItems) { report.damaged = true; return report; }
      }
      const std::size_t bytes = std::size_t{count} * itemSize;
      if (items.size() < 2 + bytes) items.resize(2 + bytes);
      if (got < 2 + bytes && !file.ReadExact(at + got, items.data() + got, 2 + bytes - got))
        return report;  // a block cut short
      uint8_t* const blockItems = items.data() + 2;
      ScrambleBuffer(blockItems, static_cast<int32_t>(bytes));
      // More samples than the slot may take, or than the file's header
      // states, is damage; the block is not appended. The runs are counted
      // first only when a block of full runs might not fit.
      auto tooMany = [&](int64_t samples) {
        return slot.count + samples > limit || (r.maxSamples > 0 && fromFile + samples > r.maxSamples);
      };
      if (tooMany(int64_t{count} * 255)) {
        if (tooMany(BlockDecoder::Repeats(blockItems, count, itemSize))) {
          report.damaged = true;
          return report;
        }
      }
      const int32_t before = slot.count;
      if (r.signalClass == kClassBool) {
        decode.Boolean(blockItems, count);
      } else if (r.signalClass == kClassText) {
        decode.Text(blockItems, count);
      } else if (kind == 1) {
        decode.Word(blockItems, count, bigEndianWords);
      } else if (!decode.Float(blockItems, count)) {
        report.damaged = true;
      }
      fromFile += slot.count - before;
    }
  }
  return report;
}

}  // namespace zym
