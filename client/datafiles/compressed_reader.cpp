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
#include <type_traits>
#include <unordered_map>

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

}  // namespace zym
