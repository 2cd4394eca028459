#include "client/datafiles/compressed_reader.h"

#include <sys/mman.h>
#include <zlib.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "client/datafiles/entry_proof.h"
#include "client/datafiles/sample_reader_change.h"
#include "client/model/sample_summary.h"
#include "common/byte_io.h"
#include "common/large_arrays.h"
#include "common/scramble.h"

namespace zym {

namespace {

// Deflate cannot expand data by more than 1032 to 1; a stream that claims
// more is not one a writer made.
constexpr uint64_t kMaxInflateRatio = 1032;
constexpr uint64_t kInflateSlack = 1024;
// The shortest index entry (a time-stamp entry).
constexpr std::size_t kTimeEntrySizeMin = 22;
// Streams up to this length may hold no samples at all.
constexpr uint64_t kShortStream = 64;


struct Buffers {
  std::vector<uint8_t> index;
  std::vector<uint8_t> block;
  std::vector<uint8_t> texts;
};
thread_local Buffers t_buffers;

constexpr std::size_t kInflateChunk = std::size_t{1} << 18;
constexpr std::size_t kPageSize = 4096;
// Pages mapped past a stream's last sample that are kept rather than handed back.
constexpr uintptr_t kKeptTailPages = 4;
// A stream in a file is read in pieces of this size as it inflates, so that
// a reading thread holds a small buffer instead of a whole block.
constexpr std::size_t kInputPiece = std::size_t{1} << 18;

// The compressed bytes of one stream, piece by piece.
class StreamInput {
 public:
  virtual ~StreamInput() = default;
  // The next piece (empty at the end); false when it cannot be read.
  virtual bool Next(const uint8_t*& data, std::size_t& size) = 0;
  virtual std::size_t Total() const = 0;
};

class MemoryInput final : public StreamInput {
 public:
  MemoryInput(const uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  bool Next(const uint8_t*& data, std::size_t& size) override {
    // zlib counts in 32 bits; fed in pieces.
    size = std::min<std::size_t>(size_ - used_, std::size_t{1} << 30);
    data = data_ + used_;
    used_ += size;
    return true;
  }
  std::size_t Total() const override { return size_; }

 private:
  const uint8_t* data_;
  std::size_t size_, used_ = 0;
};

class FileInput final : public StreamInput {
 public:
  FileInput(const ByteSource& file, uint64_t at, std::size_t length, std::vector<uint8_t>& buffer)
      : file_(file), at_(at), length_(length), buffer_(buffer) {}
  bool Next(const uint8_t*& data, std::size_t& size) override {
    size = std::min(kInputPiece, length_ - used_);
    if (buffer_.size() < size) buffer_.resize(size);
    if (size > 0 && !file_.ReadExact(at_ + used_, buffer_.data(), size)) return false;
    data = buffer_.data();
    used_ += size;
    return true;
  }
  std::size_t Total() const override { return length_; }

 private:
  const ByteSource& file_;
  uint64_t at_;
  std::size_t length_, used_ = 0;
  std::vector<uint8_t>& buffer_;
};

thread_local const std::function<bool()>* t_readStop = nullptr;

// A thread's inflate state, kept from one stream to the next. A reading
// thread inflates stream after stream; a state made afresh for each would
// have its window (32 KB) land on new pages every time, behind the
// summaries the curves keep, and take a page fault for each of them.
class KeptInflater {
 public:
  KeptInflater() = default;
  KeptInflater(const KeptInflater&) = delete;
  KeptInflater& operator=(const KeptInflater&) = delete;
  ~KeptInflater() {
    if (ready_) inflateEnd(&zs_);
  }
  // The state, set for a new stream (no input, no room: what the last
  // stream left unread goes); nullptr when zlib cannot make one.
  z_stream* Begin() {
    if (ready_) {
      if (inflateReset(&zs_) != Z_OK) return nullptr;
      zs_.next_in = nullptr;
      zs_.avail_in = 0;
      zs_.next_out = nullptr;
      zs_.avail_out = 0;
      return &zs_;
    }
    zs_ = z_stream{};
    ready_ = inflateInit(&zs_) == Z_OK;
    return ready_ ? &zs_ : nullptr;
  }

 private:
  z_stream zs_{};
  bool ready_ = false;
};
thread_local KeptInflater t_inflater;

// Inflates a zlib stream and appends its bytes to out as elements of T.
//
// The stream writes straight into the array's room behind its elements:
// the array is reserved for the elements the caller expects (a first guess
// when it does not know), and each piece of that room has its pages mapped
// in one call just before the stream fills it, so that they are still in
// the cache then (near the stream's end, only as far as it can reach). The
// array then takes in the whole elements the stream wrote where they
// already lie: an insert of its own room onto itself, which moves no byte
// (it is a copy of a range onto the same place), so the samples are neither
// copied nor cleared first, as a resize would clear them. A partial last
// element is dropped.
// With `summary`, the array's block extremes are taken in piece by piece,
// right after the stream wrote them (the array from its first element on).
template <class T>
InflateResult InflateInto(StreamInput& input, std::size_t maxOut, std::size_t expected, std::vector<T>& out,
                          std::size_t& inflated, SampleSummary* summary = nullptr) {
  static_assert(std::is_trivially_copyable_v<T>);
  inflated = 0;
  const std::size_t base = out.size(), held = out.capacity();
  const std::size_t size = input.Total();
  // Room for what the caller expects, else a first guess of four times the
  // stream; reserving costs no memory that is not written later.
  const std::size_t bound = maxOut / sizeof(T) + 1;
  const std::size_t want = std::min(
      bound, expected > 0 ? expected : static_cast<std::size_t>(std::min<uint64_t>(maxOut, uint64_t{size} * 4) / sizeof(T)));
  if (out.capacity() < base + want) out.reserve(base + want);
  if (summary) summary->Reserve(out.capacity());

  z_stream* const state = t_inflater.Begin();
  if (!state) return InflateResult::kDamaged;
  z_stream& zs = *state;
  std::size_t done = 0, used = 0;
  std::size_t carry = 0;   // bytes of a partial element written behind the array's end
  uint8_t* mapped = nullptr;  // the room's pages are mapped up to here
  InflateResult result = InflateResult::kDamaged;
  for (;;) {
    if (t_readStop && (*t_readStop)()) {
      result = InflateResult::kStopped;
      break;
    }
    if (zs.avail_in == 0 && used < size) {
      const uint8_t* piece = nullptr;
      std::size_t n = 0;
      if (!input.Next(piece, n) || n == 0) {
        result = InflateResult::kUnreadable;
        break;
      }
      zs.next_in = const_cast<Bytef*>(piece);
      zs.avail_in = static_cast<uInt>(n);
      used += n;
    }
    // Room for the next piece, up to one byte past what the block may hold,
    // so that a stream that runs longer is seen. A stream longer than the
    // room reserved grows the array (its partial element kept).
    const std::size_t limit = maxOut - done < kInflateChunk ? maxOut - done + 1 : kInflateChunk;
    std::size_t room = (out.capacity() - out.size()) * sizeof(T) - carry;
    if (room == 0 && done < maxOut + 1) {
      uint8_t kept[sizeof(T)];
      std::memcpy(kept, out.data() + out.size(), carry);
      out.reserve(std::max(out.capacity() * 2, out.size() + (carry + limit) / sizeof(T) + 1));
      std::memcpy(out.data() + out.size(), kept, carry);
      mapped = nullptr;
      room = (out.capacity() - out.size()) * sizeof(T) - carry;
    }
    room = std::min(room, limit);
    uint8_t* at = reinterpret_cast<uint8_t*>(out.data() + out.size()) + carry;
    // The pages ahead are mapped only as far as the stream can still reach:
    // what its input has left gives at the rate the input gave so far.
    // Pages mapped past the last sample would be handed back at the end,
    // and handing pages back interrupts every other thread of the process
    // (their cached address translations are flushed); a stream that runs
    // past the estimate has its further pages mapped as it writes them.
    std::size_t reach = room;
    const std::size_t consumed = used - zs.avail_in;
    if (consumed > 0 && done > 0) {
      const double left =
          static_cast<double>(size - consumed) * static_cast<double>(done) / static_cast<double>(consumed);
      if (left < static_cast<double>(reach)) reach = static_cast<std::size_t>(left);
    }
    if (!mapped || mapped < at) mapped = at;
    if (mapped < at + reach) {
      MapForWriting(mapped, static_cast<std::size_t>(at + reach - mapped));
      mapped = at + reach;
    }
    zs.next_out = at;
    zs.avail_out = static_cast<uInt>(room);
    const std::size_t before = zs.avail_in;
    const int rc = ::inflate(&zs, Z_NO_FLUSH);
    const std::size_t made = room - zs.avail_out, took = before - zs.avail_in;
    done += made;
    if (done > maxOut) {  // more than the block can hold
      result = InflateResult::kTooLong;
      break;
    }
    carry += made;
    if (const std::size_t whole = carry / sizeof(T)) {
      T* const written = out.data() + out.size();
      out.insert(out.end(), written, written + whole);  // in place: no byte moves
      carry -= whole * sizeof(T);
      if constexpr (std::is_same_v<T, float>)
        if (summary) summary->Extend(std::span<const float>(out.data(), out.size()), false);
    }
    if (rc == Z_STREAM_END) {
      result = InflateResult::kOk;
      break;
    }
    if (rc != Z_OK && rc != Z_BUF_ERROR) break;  // damaged data
    if (made == 0 && took == 0 && (zs.avail_in > 0 || used == size) && room > 0) break;  // the stream is cut short
  }
  if (result != InflateResult::kOk) {
    // A stream that failed keeps none of the room it was given.
    out.resize(base);
    if (out.capacity() > held) out.shrink_to_fit();
    return result;
  }
  // The pages mapped past the last sample go back: an array reserved longer
  // than its samples holds no memory for the rest. A few are kept rather
  // than flushed from every thread's address translations.
  const auto page = static_cast<uintptr_t>(kPageSize);
  const uintptr_t from = (reinterpret_cast<uintptr_t>(out.data() + out.size()) + page - 1) / page * page;
  const uintptr_t to = std::min((reinterpret_cast<uintptr_t>(mapped) + page - 1) / page * page,
                                reinterpret_cast<uintptr_t>(out.data() + out.capacity()) / page * page);
  if (mapped && to > from + kKeptTailPages * kPageSize)
    ::madvise(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
  inflated = done;
  return result;
}

}  // namespace

ReadStopScope::ReadStopScope(std::function<bool()> stop) : stop_(std::move(stop)), outer_(t_readStop) {
  t_readStop = &stop_;
}

ReadStopScope::~ReadStopScope() { t_readStop = outer_; }

InflateResult InflateAppend(const uint8_t* data, std::size_t size, std::size_t maxOut,
                            std::vector<uint8_t>& out, std::size_t& inflated) {
  MemoryInput input(data, size);
  return InflateInto(input, maxOut, 0, out, inflated);
}

InflateResult InflateStreamSamples(const ByteSource& file, uint64_t at, std::size_t length, std::size_t maxOut,
                                   SampleArray& out, std::size_t& inflated, SampleSummary* summary) {
  inflated = 0;
  if (length == 0 || !file.Holds(at, length)) return InflateResult::kUnreadable;
  FileInput stream(file, at, length, t_buffers.block);
  const InflateResult r = InflateInto(stream, maxOut, 0, out, inflated, summary);
  if (summary && r == InflateResult::kOk) summary->Extend(std::span<const float>(out.data(), out.size()), true);
  return r;
}

uint8_t CompressedKindCode(int16_t version, uint8_t signalClass) {
  if (version != 70) return signalClass;
  switch (signalClass) {
    case kClassBool: return 1;
    case kClassText: return 2;
    default: return 0;
  }
}

int64_t LeadSamples(double lead, double period) {
  if (!(lead > 0) || !(period > 0)) return 0;
  const double s = lead / period;
  if (!(s < static_cast<double>(kMaxSlotSamples))) return kMaxSlotSamples;
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const double r = std::nearbyint(s);
  std::fesetround(saved);
  return static_cast<int64_t>(r);
}

namespace {

// Reads the index of a compressed file into t_buffers.index. An index that
// cannot be read reads nothing and reports nothing: the file may still be
// being written.
bool ReadIndex(const ByteSource& file, int16_t version) {
  std::vector<uint8_t>& index = t_buffers.index;
  if (version != 70) return ReadScrambledTail(file, -1, kMaxIndexLength, index) == TailRead::kOk;
  // Version 70 stores where the index starts; it runs up to the last word.
  const uint64_t size = file.Size();
  uint8_t word[4];
  if (size < 4 || !file.ReadExact(size - 4, word, 4)) return false;
  const uint64_t start = LoadU32(word);
  if (start > size - 4 || size - 4 - start > kMaxIndexLength) return false;
  const std::size_t length = static_cast<std::size_t>(size - 4 - start);
  index.resize(length);
  if (!file.ReadExact(start, index.data(), length)) return false;
  ScrambleBuffer(index.data(), static_cast<int32_t>(length));
  return true;
}

bool ScaledClass(const CompressedRequest& r) {
  return r.signalClass == kClassAnalog && (r.offset != 0 || r.gain != 1);
}

// Counts the numeric samples appended for one entry (from base on) into the
// slot; with scaling they are scaled from behind the lead and widen the range.
void FinishNumeric(const CompressedRequest& r, SlotState& slot, SampleArray& samples,
                   std::size_t base, int64_t lead) {
  if (ScaledClass(r)) {
    if (slot.count == 0) {
      slot.fullMax = kFullMaxStart;
      slot.fullMin = kFullMinStart;
    }
    const double offset = r.offset, gain = r.gain;
    double hi = slot.fullMax, lo = slot.fullMin;
    for (std::size_t i = base + static_cast<std::size_t>(lead); i < samples.size(); ++i) {
      const float v = static_cast<float>((static_cast<double>(samples[i]) - offset) * gain);
      samples[i] = v;
      if (std::isnan(v)) continue;
      if (!(hi >= v)) hi = v;
      if (lo > v) lo = v;
    }
    slot.fullMax = hi;
    slot.fullMin = lo;
  }
  slot.count = static_cast<int32_t>(slot.count + static_cast<int64_t>(samples.size() - base));
}

}  // namespace

SampleReadReport ReadCompressedSamples(const ByteSource& file, const CompressedRequest& r,
                                       SlotState& slot, SampleArray& samples, TextArray& texts) {
  SampleReadReport report;
  const bool text = r.signalClass == kClassText;
  if (r.signalClass != kClassAnalog && !text && r.signalClass != kClassBool) return report;
  // Texts are fixed-width fields; without a width there is nothing to split.
  if (text && r.stringLength < 1) return report;
  const bool v88 = r.version == 88;

  uint8_t key[9] = {254, 253};
  const uint32_t port = static_cast<uint32_t>(r.port);
  std::memcpy(key + 2, &port, 4);
  key[6] = CompressedKindCode(r.version, r.signalClass);
  key[7] = static_cast<uint8_t>(r.entryChannel);
  key[8] = static_cast<uint8_t>(r.entryChannel >> 8);

  if (r.recoveredIndex) {
    t_buffers.index = *r.recoveredIndex;
  } else if (!ReadIndex(file, r.version)) {
    return report;
  }
  const std::vector<uint8_t>& index = t_buffers.index;
  const std::size_t n = index.size();
  std::vector<uint8_t>& block = t_buffers.block;

  // An unreadable block is told by the message box, a stream that does not
  // inflate by its log line; neither marks the file.
  auto fail = [&](bool unreadable, uint32_t length, std::size_t read) {
    (unreadable ? report.blockUnreadable : report.inflateFailed) = true;
    report.blockLength = length;
    report.bytesRead = static_cast<int64_t>(read);
    return report;
  };

  // More samples than the slot may take, or than the file's header states,
  // is damage, found before they are stored.
  auto damage = [&] {
    report.damaged = true;
    return report;
  };
  // The read was given up: nothing of the channel is kept, nothing reported.
  auto stopped = [&] {
    report = SampleReadReport{};
    report.stopped = true;
    return report;
  };
  int64_t fromFile = 0;  // samples this call appended: runs of entries without data

  for (std::size_t i = 0; i + sizeof key <= n; ++i) {
    const void* hit = std::memchr(index.data() + i, 254, n - i - sizeof key + 1);
    if (!hit) break;
    i = static_cast<std::size_t>(static_cast<const uint8_t*>(hit) - index.data());
    if (std::memcmp(index.data() + i, key, sizeof key) != 0) continue;
    if (i + kIndexEntrySize > n) return report;  // an entry cut off by the end of the index

    const uint8_t* entry = index.data() + i;
    const uint64_t at = LoadU32(entry + 9);
    const uint32_t length = LoadU32(entry + 13);
    const double lo = LoadF32(entry + 17), hi = LoadF32(entry + 21);
    if (slot.count == 0) {
      if (!std::isnan(lo)) slot.fullMin = lo;
      if (!std::isnan(hi)) slot.fullMax = hi;
    } else if (!ScaledClass(r)) {
      // Behind the samples of earlier files the range takes this block's in too.
      WidenRange(slot, lo);
      WidenRange(slot, hi);
    }

    // The stream itself is read piece by piece as it inflates.
    uint8_t head[kBlockHeadSize] = {};
    std::size_t dataLength;
    uint64_t dataAt = at;
    if (!v88) {
      if (length == 0 || !file.Holds(at, length)) return fail(true, length, 0);
      dataLength = length;
    } else {
      if (!file.ReadExact(at, head, sizeof head)) return fail(true, length, 0);
      int32_t compressed;
      std::memcpy(&compressed, head + 24, 4);
      dataLength = compressed > 0 ? static_cast<std::size_t>(compressed) : 0;
      dataAt = at + sizeof head;
      if (dataLength && !file.Holds(dataAt, dataLength)) return fail(true, length, 0);
    }
    FileInput stream(file, dataAt, dataLength, block);

    // What the slot may still take after the lead and the runs bounds the inflate.
    const int64_t lead = slot.count == 0 ? LeadSamples(r.lead, r.period) : 0;
    int64_t runs = 0;
    if (v88 && !text) runs = int64_t{LoadU32(head)} + LoadU32(head + 8) + LoadU32(head + 16);
    int64_t room = SlotCeiling(text, r.slotLimit) - slot.count - lead - runs;
    if (r.maxSamples > 0) room = std::min(room, r.maxSamples - fromFile - runs);
    if (room < 0) return damage();
    const uint64_t width = text ? static_cast<uint64_t>(r.stringLength) : 4;
    const std::size_t maxOut = static_cast<std::size_t>(
        std::min<uint64_t>(uint64_t{dataLength} * kMaxInflateRatio + kInflateSlack,
                           static_cast<uint64_t>(room) * width + width - 1));
    // A file whose head states its samples gives each channel that many:
    // the array is made that long once.
    const std::size_t expected =
        r.maxSamples > 0 ? static_cast<std::size_t>(std::min<int64_t>(r.maxSamples, room)) : 0;

    std::size_t inflated = 0;
    if (text) {
      std::vector<uint8_t>& bytes = t_buffers.texts;
      bytes.clear();
      if (dataLength) {
        const InflateResult z = InflateInto(stream, maxOut, expected * width, bytes, inflated);
        if (z == InflateResult::kStopped) return stopped();
        if (z == InflateResult::kTooLong) return damage();
        if (z != InflateResult::kOk) return fail(z == InflateResult::kUnreadable, length, dataLength);
      }
      if (inflated == 0) continue;
      const std::size_t k = inflated / width, keep = std::min<std::size_t>(width, 48);
      const std::size_t old = static_cast<std::size_t>(slot.count);
      texts.resize(old);
      texts.resize(old + static_cast<std::size_t>(lead) + k);
      SampleText* out = texts.data() + old + lead;
      const uint8_t* p = bytes.data();
      for (std::size_t t = 0; t < k; ++t, p += width) {
        out[t].len = static_cast<uint8_t>(keep);
        std::memcpy(out[t].chars, p, keep);
      }
      slot.count = static_cast<int32_t>(slot.count + lead + static_cast<int64_t>(k));
      report.updateWindow = true;
      return report;
    }

    const std::size_t base = static_cast<std::size_t>(slot.count);
    samples.resize(base);
    samples.resize(base + static_cast<std::size_t>(lead), 0.0f);
    for (int k = 0; k < 3 && runs > 0; ++k)
      samples.insert(samples.end(), LoadU32(head + 8 * k), LoadF32(head + 8 * k + 4));
    // The block extremes of a curve that fills an empty slot unscaled are
    // taken in as the stream writes its samples.
    SampleSummary* const summary = r.summary && base == 0 && !ScaledClass(r) ? r.summary : nullptr;
    if (summary) *summary = SampleSummary{};
    if (dataLength) {
      InflateResult z;
      if (samples.empty() && r.preloaded && r.preloaded(dataAt, dataLength, samples, inflated, summary))
        z = inflated <= maxOut ? InflateResult::kOk : InflateResult::kTooLong;
      else
        z = InflateInto(stream, maxOut, expected, samples, inflated, summary);
      if (z != InflateResult::kOk) {
        samples.resize(base);
        if (z == InflateResult::kStopped) return stopped();
        return z == InflateResult::kTooLong ? damage() : fail(z == InflateResult::kUnreadable, length, dataLength);
      }
    }
    if (inflated == 0) {
      // Version 88 without compressed data: its runs, then look further.
      if (runs > 0) {
        fromFile += runs;
        FinishNumeric(r, slot, samples, base, lead);
      } else {
        samples.resize(base);
      }
      continue;
    }
    FinishNumeric(r, slot, samples, base, lead);
    if (summary) {
      summary->Extend(std::span<const float>(samples.data(), samples.size()), true);
      report.summarised = true;
    }
    report.updateWindow = true;
    return report;
  }
  report.updateWindow = slot.count > 0;
  report.entryMissing = true;
  return report;
}

std::vector<BlockPlace> FirstBlocksOf(const ByteSource& file, const std::vector<ChannelKey>& keys) {
  std::vector<BlockPlace> places(keys.size());
  if (!ReadIndex(file, 86)) return places;
  const std::vector<uint8_t>& index = t_buffers.index;
  std::unordered_map<uint64_t, std::size_t> wanted;
  wanted.reserve(keys.size());
  const auto keyOf = [](uint32_t port, uint8_t kind, uint16_t channel) {
    return (uint64_t{port} << 24) | (uint64_t{kind} << 16) | channel;
  };
  for (std::size_t k = 0; k < keys.size(); ++k)
    wanted.emplace(keyOf(static_cast<uint32_t>(keys[k].port), CompressedKindCode(86, keys[k].signalClass), keys[k].channel), k);
  // Byte by byte, as a reader's search meets them: the first match of a key
  // is the entry it reads.
  std::vector<bool> met(keys.size(), false);
  for (std::size_t i = 0; i + kIndexEntrySize <= index.size(); ++i) {
    const uint8_t* e = index.data() + i;
    if (e[0] != 254 || e[1] != 253) continue;
    const auto hit = wanted.find(keyOf(LoadU32(e + 2), e[6], static_cast<uint16_t>(e[7] | (e[8] << 8))));
    if (hit == wanted.end() || met[hit->second]) continue;
    met[hit->second] = true;
    places[hit->second] = BlockPlace{LoadU32(e + 9), LoadU32(e + 13)};
  }
  return places;
}

bool CompressedIndexLost(const ByteSource& file, int16_t version, uint64_t bodyStart) {
  if (!ReadIndex(file, version)) return true;
  // Every index a writer makes starts with an entry, or is empty when no
  // block follows the records; the last bytes of a file cut short read as a
  // length now and then, but not as that.
  const std::vector<uint8_t>& index = t_buffers.index;
  if (index.empty()) return file.Size() != bodyStart + 4;
  return index.size() < kTimeEntrySizeMin || index[0] != 254 || index[1] != 253;
}

namespace {

// A zlib stream inflated from the file in pieces: how it ended, the bytes it
// took and gave, and the range of the 4-byte floats it holds.
struct StreamResult {
  bool whole = false;       // it ended within the bytes it was given
  bool checkOnly = false;   // only its closing check failed: it ends where it stopped
  uint64_t consumed = 0;
  uint64_t produced = 0;
  bool any = false;
  float lo = 0, hi = 0;
  bool binary = true;   // every float 0 or 1 (a Boolean signal's)
  bool control = false; // a byte below a blank other than NUL, tab, CR, LF
  bool ranOut = false;   // it was whole as far as the bytes it was given went
};

StreamResult InflateFromFile(const ByteSource& file, uint64_t at, uint64_t maxIn, uint64_t maxOut, bool floats) {
  StreamResult r;
  z_stream zs{};
  if (inflateInit(&zs) != Z_OK) return r;
  thread_local std::vector<uint8_t> in, out;
  in.resize(std::size_t{1} << 20);
  out.resize(kInflateChunk);
  uint8_t carry[4];
  std::size_t carried = 0;
  auto take = [&](float v) {
    if (v != 0.0f && v != 1.0f) r.binary = false;
    if (std::isnan(v)) return;
    if (!r.any || v < r.lo) r.lo = v;
    if (!r.any || v > r.hi) r.hi = v;
    r.any = true;
  };
  uint64_t offset = at, left = maxIn;
  int rc = Z_OK;
  // A small first piece: most trials of a walk that looks for the next
  // stream fail within their first bytes.
  std::size_t piece = 16384;
  for (;;) {
    if (zs.avail_in == 0) {
      if (left == 0) {  // the stream runs past what it was given
        r.ranOut = true;
        break;
      }
      const std::size_t got = file.ReadAt(offset, in.data(), static_cast<std::size_t>(std::min<uint64_t>(left, piece)));
      piece = in.size();
      if (got == 0) {
        r.ranOut = true;
        break;
      }
      offset += got;
      left -= got;
      zs.next_in = in.data();
      zs.avail_in = static_cast<uInt>(got);
    }
    zs.next_out = out.data();
    zs.avail_out = static_cast<uInt>(out.size());
    rc = ::inflate(&zs, Z_NO_FLUSH);
    const std::size_t made = out.size() - zs.avail_out;
    r.produced += made;
    if (r.produced > maxOut) {
      rc = Z_DATA_ERROR;
      break;
    }
    if (floats) {
      std::size_t i = 0;
      while (carried > 0 && carried < 4 && i < made) carry[carried++] = out[i++];
      if (carried == 4) {
        take(LoadF32(carry));
        carried = 0;
      }
      for (; i + 4 <= made; i += 4) take(LoadF32(out.data() + i));
      for (; i < made; ++i) carry[carried++] = out[i];
    } else {
      for (std::size_t i = 0; i < made && !r.control; ++i) {
        const uint8_t b = out[i];
        r.control = b != 0 && b < 0x20 && b != '\t' && b != '\r' && b != '\n';
      }
    }
    if (rc == Z_STREAM_END) break;
    if (rc == Z_BUF_ERROR && zs.avail_in == 0) continue;  // it wants more of the file
    if (rc != Z_OK) break;
  }
  r.whole = rc == Z_STREAM_END && r.produced <= maxOut;
  r.checkOnly = rc == Z_DATA_ERROR && zs.msg != nullptr && std::strcmp(zs.msg, "incorrect data check") == 0;
  r.consumed = zs.total_in;
  inflateEnd(&zs);
  return r;
}

// One block of a walk, whatever channel it is: whether it lies in the file
// and inflates whole, how far it reaches, and what it holds.
struct WalkedBlock {
  bool inFile = false;
  bool whole = false;
  uint64_t length = 0;     // from its start to where the next block would begin (0: unknown)
  bool checkOnly = false;  // a bare stream whose closing check alone failed
  uint64_t produced = 0;   // inflated bytes
  int64_t runs = 0;        // version 88: the samples of its three runs
  bool binary = true;      // every float, runs included, 0 or 1
  bool control = false;    // a control byte no text holds
  bool cut = false;        // it is whole up to the end of the file
  float lo = 0, hi = 0;    // the range of its floats, runs included
};

WalkedBlock WalkBlock(const ByteSource& file, int16_t version, uint64_t at, uint64_t maxOut) {
  WalkedBlock b;
  const uint64_t size = file.Size();
  if (version != 88) {
    if (at >= size) return b;
    b.inFile = true;
    const StreamResult s = InflateFromFile(file, at, size - at, maxOut, true);
    b.whole = s.whole;
    b.cut = !s.whole && s.ranOut;
    b.checkOnly = s.checkOnly;
    if (s.whole || s.checkOnly) b.length = s.consumed;
    b.produced = s.produced;
    b.binary = s.binary;
    b.control = s.control;
    b.lo = s.any ? s.lo : 0;
    b.hi = s.any ? s.hi : 0;
    return b;
  }
  uint8_t head[kBlockHeadSize];
  if (!file.ReadExact(at, head, sizeof head)) return b;
  int32_t compressed;
  std::memcpy(&compressed, head + 24, 4);
  const uint64_t length = compressed > 0 ? static_cast<uint64_t>(compressed) : 0;
  if (!file.Holds(at + sizeof head, length)) return b;
  b.inFile = true;
  b.length = sizeof head + length;
  b.runs = int64_t{LoadU32(head)} + LoadU32(head + 8) + LoadU32(head + 16);
  if (maxOut != std::numeric_limits<uint64_t>::max() && static_cast<uint64_t>(b.runs) > maxOut / 4) return b;
  StreamResult s;
  s.whole = true;
  if (length) s = InflateFromFile(file, at + sizeof head, length, std::min(maxOut, length * kMaxInflateRatio + kInflateSlack), true);
  if (!s.whole) return b;
  b.whole = true;
  b.produced = s.produced;
  b.binary = s.binary;
  b.control = s.control;
  bool any = s.any;
  float lo = s.lo, hi = s.hi;
  for (int j = 0; j < 3; ++j) {
    if (LoadU32(head + 8 * j) == 0) continue;
    const float v = LoadF32(head + 8 * j + 4);
    if (v != 0.0f && v != 1.0f) b.binary = false;
    if (std::isnan(v)) continue;
    if (!any || v < lo) lo = v;
    if (!any || v > hi) hi = v;
    any = true;
  }
  b.lo = any ? lo : 0;
  b.hi = any ? hi : 0;
  return b;
}

bool HoldsNothing(const WalkedBlock& b) { return b.whole && b.produced == 0 && b.runs == 0; }

// Whether a whole block's samples fit a channel: the bytes split into whole
// samples of its kind, as many as the channel holds where the file tells it
// and no more than it may; 0 or 1 for a Boolean signal, text without control
// bytes for a text signal.
bool BlockFits(const BlockChannel& c, const WalkedBlock& b) {
  const bool text = c.kind == kClassText;
  const uint64_t width = text ? static_cast<uint64_t>(std::max<int16_t>(c.stringLength, 1)) : 4;
  if (b.produced % width != 0) return false;
  const int64_t count = static_cast<int64_t>(b.produced / width) + (text ? 0 : b.runs);
  if (count == 0) return false;
  if (c.expectedSamples > 0 && count != c.expectedSamples) return false;
  if (c.maxSamples > 0 && count > c.maxSamples) return false;
  if (text) return !b.control;
  if (c.kind == kClassBool) return b.binary;
  return true;
}

// Where the block behind a damaged one begins, when a whole block stands
// there: behind the damaged block's length, or, for a bare stream whose end
// is not known, at the next zlib stream head that inflates whole.
std::optional<uint64_t> NextWholeBlock(const ByteSource& file, int16_t version, uint64_t at,
                                       const WalkedBlock& damaged, uint64_t maxOut) {
  if (!damaged.inFile) return std::nullopt;
  if (damaged.length > 0) {
    const uint64_t candidate = at + damaged.length;
    if (WalkBlock(file, version, candidate, maxOut).whole) return candidate;
    if (version == 88) return std::nullopt;
  }
  if (version == 88) return std::nullopt;
  // The writers compress at level 9: a stream opens with 0x78 and a second
  // byte that makes the pair a multiple of 31.
  const uint64_t size = file.Size();
  std::vector<uint8_t> chunk(std::size_t{1} << 16);
  for (uint64_t p = at + 1; p + 1 < size;) {
    const std::size_t got = file.ReadAt(p, chunk.data(), chunk.size());
    if (got < 2) break;
    for (std::size_t i = 0; i + 1 < got; ++i) {
      if (chunk[i] != 0x78 || ((0x78u << 8) | chunk[i + 1]) % 31 != 0) continue;
      if (const WalkedBlock w = WalkBlock(file, version, p + i, maxOut); w.whole && !HoldsNothing(w)) return p + i;
    }
    p += got - 1;
  }
  return std::nullopt;
}

void AppendIndexEntry(std::vector<uint8_t>& index, int16_t version, const BlockChannel& c, uint64_t at,
                      uint64_t length, float lo, float hi) {
  index.push_back(254);
  index.push_back(253);
  for (int b = 0; b < 4; ++b) index.push_back(static_cast<uint8_t>(static_cast<uint32_t>(c.port) >> (8 * b)));
  index.push_back(CompressedKindCode(version, c.kind));
  index.push_back(static_cast<uint8_t>(c.channel));
  index.push_back(static_cast<uint8_t>(c.channel >> 8));
  for (int b = 0; b < 4; ++b) index.push_back(static_cast<uint8_t>(at >> (8 * b)));
  for (int b = 0; b < 4; ++b) index.push_back(static_cast<uint8_t>(length >> (8 * b)));
  for (float v : {lo, hi}) {
    uint8_t bytes[4];
    std::memcpy(bytes, &v, 4);
    index.insert(index.end(), bytes, bytes + 4);
  }
}

}  // namespace

RecoveredBlocks RecoverCompressedBlocks(const ByteSource& file, int16_t version, uint64_t bodyStart,
                                        const std::vector<BlockChannel>& channels, uint64_t bodyEnd) {
  RecoveredBlocks out;
  // No block holds more than the largest channel may.
  uint64_t maxOut = 0;
  for (const BlockChannel& c : channels) {
    const uint64_t width = c.kind == kClassText ? static_cast<uint64_t>(std::max<int16_t>(c.stringLength, 1)) : 4;
    if (c.maxSamples <= 0) {
      maxOut = std::numeric_limits<uint64_t>::max();
      break;
    }
    maxOut = std::max(maxOut, static_cast<uint64_t>(c.maxSamples) * width);
  }
  // The blocks one behind the other, as far as they go: the whole ones that
  // hold samples, and the damaged ones, which hold a channel's place. A
  // stream that holds nothing stands before its channel's data.
  struct Item {
    uint64_t at = 0;
    WalkedBlock block;
  };
  std::vector<Item> items;
  uint64_t at = bodyStart;
  // Whether the walk ends where the file was cut: at its end, or in a block
  // that runs past it. Where it ends at bytes that are no block (an index
  // it could not read), every channel's blocks lie in front of them.
  bool cutShort = true;
  while (items.size() <= 2 * channels.size() + 16) {
    if (bodyEnd > 0 && at >= bodyEnd) {
      cutShort = at != bodyEnd;
      break;
    }
    const WalkedBlock b = WalkBlock(file, version, at, maxOut);
    if (b.whole) {
      if (!HoldsNothing(b)) items.push_back({at, b});
      if (b.length == 0) break;
      at += b.length;
      continue;
    }
    const std::optional<uint64_t> next = NextWholeBlock(file, version, at, b, maxOut);
    if (!next) {
      cutShort = !b.inFile || b.cut;
      break;
    }
    items.push_back({at, b});
    at = *next;
  }
  const std::size_t n = channels.size(), m = items.size();
  auto fits = [&](std::size_t k, std::size_t i) { return !items[i].block.whole || BlockFits(channels[k], items[i].block); };
  // Where each channel's blocks lie. The blocks are the channels' in order,
  // each channel's one behind the other: a channel may have a second block,
  // a block of runs before its data, a stream without samples (not kept
  // above), and a recording cut short holds the first channels' blocks
  // only. A channel is proven only where every way of giving the blocks so,
  // each channel at least one up to where the file ends, gives it the same
  // blocks as far as its read goes; else it is lost.
  // A read takes the first block (version 88: the blocks of runs alone in
  // front of the first with data, and that one).
  auto readEnd = [&](std::size_t s) {
    if (version != 88) return s;
    std::size_t i = s;
    while (i + 1 < m && items[i].block.whole && items[i].block.produced == 0) ++i;
    return i;
  };
  constexpr uint64_t kMostCells = 200000000;
  if (uint64_t{n + 1} * (m + 1) > kMostCells) {
    for (const BlockChannel& c : channels) out.lost.push_back(c);
    return out;
  }
  const std::size_t w = m + 1;
  // head[k*w+i]: the first k channels take the first i blocks.
  // rest[k*w+e]: channels k on (as many as there are blocks) take blocks e on.
  // going[k*w+e]: so, with block e the first of channel k's.
  std::vector<bool> head((n + 1) * w, false), rest((n + 2) * w, false), going((n + 1) * w, false);
  head[0] = true;
  for (std::size_t k = 1; k <= n; ++k)
    for (std::size_t i = 1; i <= m; ++i)
      head[k * w + i] = fits(k - 1, i - 1) && (head[(k - 1) * w + i - 1] || head[k * w + i - 1]);
  for (std::size_t k = n + 1; k-- > 0;) {
    rest[k * w + m] = cutShort || k == n;
    if (k == n) continue;
    // going here means: block e and maybe more are channel k's, the rest the later channels'.
    for (std::size_t e = m; e-- > 0;) {
      const bool g = fits(k, e) && (rest[(k + 1) * w + e + 1] || going[k * w + e + 1]);
      going[k * w + e] = g;
      rest[k * w + e] = g;
    }
  }
  bool cutBefore = false;  // the file may end before channel k's blocks
  for (std::size_t k = 0; k < n; ++k) {
    cutBefore = cutBefore || (cutShort && head[k * w + m]);
    const BlockChannel& c = channels[k];
    std::ptrdiff_t from = -1, to = -1;
    bool unique = !cutBefore;
    for (std::size_t s = k; unique && s < m; ++s) {
      if (!head[k * w + s]) continue;
      const std::size_t last = readEnd(s);
      for (std::size_t e = s + 1; unique && e <= m && fits(k, e - 1); ++e) {
        if (!rest[(k + 1) * w + e]) continue;
        const auto a = static_cast<std::ptrdiff_t>(s), b = static_cast<std::ptrdiff_t>(std::min(e - 1, last));
        if (from < 0) {
          from = a;
          to = b;
        } else if (from != a || to != b) {
          unique = false;
        }
        if (e - 1 >= last) break;  // a longer run reads the same
      }
    }
    bool whole = unique && from >= 0;
    for (std::ptrdiff_t i = from; whole && i <= to; ++i) whole = items[static_cast<std::size_t>(i)].block.whole;
    if (!whole) {
      out.lost.push_back(c);
      continue;
    }
    const bool text = c.kind == kClassText;
    out.entryFrom.push_back(out.index.size());
    for (std::ptrdiff_t i = from; i <= to; ++i) {
      const Item& it = items[static_cast<std::size_t>(i)];
      AppendIndexEntry(out.index, version, c, it.at, it.block.length, text ? 0 : it.block.lo, text ? 0 : it.block.hi);
    }
    out.found.push_back(k);
  }
  return out;
}

namespace {

// A channel's key as an index entry holds it: port, kind code, channel.
uint64_t EntryKey(int32_t port, uint8_t kind, uint16_t channel) {
  return (uint64_t{static_cast<uint32_t>(port)} << 24) | (uint64_t{kind} << 16) | channel;
}

}  // namespace

IndexCheck CheckCompressedIndex(const ByteSource& file, int16_t version, uint64_t bodyStart,
                                const std::vector<BlockChannel>& channels) {
  IndexCheck out;
  if (!ReadIndex(file, version)) return out;
  const std::vector<uint8_t> index = t_buffers.index;
  const std::size_t n = index.size();
  const uint64_t size = file.Size();
  // The body ends where the index begins.
  const uint64_t bodyEnd = size >= 4 + n ? size - 4 - n : 0;
  out.bodyEnd = bodyEnd;
  std::unordered_map<uint64_t, std::size_t> byKey;
  byKey.reserve(channels.size());
  for (std::size_t k = 0; k < channels.size(); ++k)
    byKey.emplace(EntryKey(channels[k].port, CompressedKindCode(version, channels[k].kind), channels[k].channel), k);
  auto inBody = [&](uint64_t at, uint64_t length) {
    return at >= bodyStart && at <= bodyEnd && length <= bodyEnd - at;
  };
  // What stands at a block's offset must be the start of a block: a version-88
  // head whose length is the entry's, else the head of a zlib stream.
  auto blockStartsThere = [&](uint64_t at, uint64_t length) {
    if (version == 88) {
      uint8_t head[kBlockHeadSize];
      if (!file.ReadExact(at, head, sizeof head)) return false;
      int32_t compressed;
      std::memcpy(&compressed, head + 24, 4);
      return kBlockHeadSize + static_cast<uint64_t>(std::max(compressed, 0)) == length;
    }
    uint8_t z[2];
    if (!file.ReadExact(at, z, 2)) return false;
    return (z[0] & 0x0F) == 8 && (z[0] >> 4) <= 7 && ((unsigned{z[0]} << 8) | z[1]) % 31 == 0;
  };
  // Whether a read of the channel ends at a sound block: one that holds
  // samples (or cannot be inflated: the reader stops there too). A stream
  // without samples, and a version-88 block of runs alone, let it go on.
  auto readsOf = [&](uint64_t at, uint64_t length, ProofEntry& p) {
    uint64_t dataAt = at, dataLength = length;
    bool runs = false;
    if (version == 88) {
      uint8_t head[kBlockHeadSize];
      if (!file.ReadExact(at, head, sizeof head)) {
        p.endsRead = true;
        return;
      }
      int32_t compressed;
      std::memcpy(&compressed, head + 24, 4);
      runs = LoadU32(head) != 0 || LoadU32(head + 8) != 0 || LoadU32(head + 16) != 0;
      dataAt = at + kBlockHeadSize;
      dataLength = compressed > 0 ? static_cast<uint64_t>(compressed) : 0;
    }
    // A stream without samples is a few bytes long (an empty one, 8); only
    // a short one is inflated to tell.
    if (dataLength > kShortStream) {
      p.endsRead = true;
    } else if (dataLength > 0) {
      const StreamResult s = InflateFromFile(file, dataAt, dataLength, 0, false);
      p.endsRead = s.produced > 0 || !s.whole;
    }
    p.addsNothing = !p.endsRead && !runs;
  };
  auto entryStartsAt = [&](std::size_t i) {
    return i == n || (i + kTimeEntrySizeMin <= n && index[i] == 254 && index[i + 1] == 253);
  };

  struct Parsed {
    std::size_t at;      // in the index
    uint64_t block, length;
    uint64_t key;
  };
  std::vector<Parsed> parsed;
  std::vector<ProofEntry> proof;
  std::vector<BodySpan> spans;
  std::size_t i = 0;
  bool unread = false;
  while (i < n) {
    const bool marked = i + kTimeEntrySizeMin <= n && index[i] == 254 && index[i + 1] == 253;
    if (marked && index[i + 6] == kTimeStampKind) {
      const uint64_t at = LoadU32(index.data() + i + 18), length = LoadU32(index.data() + i + 13);
      if (inBody(at, length)) spans.push_back({at, at + length, true, SIZE_MAX});
      else out.damaged = true;
      i += kTimeEntrySizeMin;
      continue;
    }
    // An entry whose first two bytes are changed still stands where entries
    // stand: the next one begins behind it.
    if (i + kIndexEntrySize > n || (!marked && !entryStartsAt(i + kIndexEntrySize))) {
      unread = true;  // no entry begins here: nothing behind it can be placed
      break;
    }
    if (!marked) out.damaged = true;
    const uint8_t* e = index.data() + i;
    const uint64_t key = EntryKey(static_cast<int32_t>(LoadU32(e + 2)), e[6], static_cast<uint16_t>(e[7] | (e[8] << 8)));
    const auto hit = byKey.find(key);
    const uint64_t at = LoadU32(e + 9), length = LoadU32(e + 13);
    ProofEntry p;
    p.channel = hit == byKey.end() ? -1 : static_cast<std::ptrdiff_t>(hit->second);
    const bool sound = length > 0 && inBody(at, length) && (version != 88 || length >= kBlockHeadSize) &&
                       blockStartsThere(at, length);
    p.blockSuspect = !sound;
    if (sound) {
      readsOf(at, length, p);
      spans.push_back({at, at + length, true, proof.size()});
    }
    parsed.push_back({i, at, length, key});
    proof.push_back(p);
    i += kIndexEntrySize;
  }
  // The writers of versions 86 and 88 put the blocks one behind the other;
  // those of version 70 at least never two in one place.
  DoubtBlocksOutOfPlace(proof, spans, bodyStart, bodyEnd, false, version == 70);
  const std::ptrdiff_t unreadFrom = UnreadFromChannel(proof, unread);
  auto oneBitAway = [&](std::size_t e) { return ChannelsOneBitAway(byKey, parsed[e].key); };
  const EntryProof proven = ProveEntries(proof, channels.size(), oneBitAway, unreadFrom, true);
  if (proven.doubtful) out.damaged = true;
  if (!out.damaged) return out;
  for (std::size_t e = 0; e < parsed.size(); ++e) {
    if (!proven.certain[e] || !proven.proven[static_cast<std::size_t>(proof[e].channel)]) continue;
    const auto from = index.begin() + static_cast<std::ptrdiff_t>(parsed[e].at);
    out.usable.insert(out.usable.end(), from, from + static_cast<std::ptrdiff_t>(kIndexEntrySize));
    out.usable[out.usable.size() - kIndexEntrySize] = 254;
    out.usable[out.usable.size() - kIndexEntrySize + 1] = 253;
  }
  out.missing = proven.lost;
  // A walk of the blocks gives every channel one: it speaks only for a file
  // whose index names every channel.
  std::vector<bool> named(channels.size(), false);
  for (const ProofEntry& p : proof)
    if (p.channel >= 0) named[static_cast<std::size_t>(p.channel)] = true;
  for (std::size_t k : proven.lost) named[k] = true;
  out.walkable = std::all_of(named.begin(), named.end(), [](bool b) { return b; });
  return out;
}

}  // namespace zym
