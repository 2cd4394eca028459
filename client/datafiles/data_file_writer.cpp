/*
 * Streams a version 86 file to disk while its index grows in memory. The calls run Open,
 * WriteHeader, the connections, the channel blocks and time arrays, then Commit. The header has to
 * come first, because Commit patches the frame count at a fixed offset. Put appends all other
 * bytes and advances position_, from which the index entries take their block positions. A failed
 * write drops the temporary file, and later calls then fail while the first error text stays.
 */
#include "client/datafiles/data_file_writer.h"

#include <algorithm>

#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/sample_reader_change.h"
#include "common/scramble.h"

namespace zym {

namespace {

constexpr const char kTag86[] = "rDf65u98kimmkfgg58@r";
// The array holds one byte more than the tag, its terminator, which WriteHeader does not copy.
static_assert(sizeof kTag86 == kTagLength + 1);
// Offset of the frame count in the header.
constexpr off_t kFrameCountAt = 38;

template <class T>
void Append(std::vector<uint8_t>& out, T v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  // Values go in one after another without padding, in the machine's byte order, so the entry
  // sizes are plain sums of their fields.
  out.insert(out.end(), p, p + sizeof v);
}

}  // namespace

// The span points into var itself, so it is valid only as long as var is.
std::span<const uint8_t> StoredVarBytes(const TVar& var) {
  return {reinterpret_cast<const uint8_t*>(&var), sizeof(TVar)};
}

bool DataFile86Writer::Fail(int err) {
  // Later failures are often just the closed file, so the first text is kept. An error number of 0
  // is reported as EIO.
  if (error_.empty()) error_ = std::strerror(err != 0 ? err : EIO);
  return false;
}

bool DataFile86Writer::Open(const std::string& path) {
  Abort();
  error_.clear();
  position_ = 0;
  largestCount_ = 0;
  index_.clear();
  ownClockEntries_.clear();
  commonClockEntries_.clear();
  // Cleared so that a failure which sets no errno does not report an older one.
  errno = 0;
  if (!file_.Open(path, 0644)) return Fail(errno);
  return true;
}

bool DataFile86Writer::Put(std::span<const uint8_t> bytes) {
  if (!file_.is_open()) return Fail(EBADF);
  // Index entries hold 32-bit positions.
  if (position_ + bytes.size() > std::numeric_limits<uint32_t>::max()) {
    file_.Abort();
    return Fail(EFBIG);
  }
  errno = 0;
  if (!file_.Write(bytes)) {
    // A file with a gap is never finished: drop it at once.
    const int err = errno;
    // The error number is saved first, since dropping the file may change errno.
    file_.Abort();
    return Fail(err);
  }
  position_ += bytes.size();
  return true;
}

bool DataFile86Writer::WriteHeader(TDateTime start, int16_t connectionCount, double periodMs) {
  DataFileHeader h;
  std::memcpy(h.Tag, kTag86, kTagLength);
  h.StartTime = start;
  h.ConnectionNumber = connectionCount;
  h.Period = periodMs;
  h.FrameCount = 0;
  h.RecordLayout = 2;
  return Put({reinterpret_cast<const uint8_t*>(&h), sizeof h});
}

bool DataFile86Writer::WriteConnection(const TConnectionRecord& connection, std::span<const TVar> vars) {
  if (!Put({reinterpret_cast<const uint8_t*>(&connection), kStoredConnectionSize})) return false;
  for (const TVar& v : vars)
    if (!Put(StoredVarBytes(v))) return false;
  return true;
}

bool DataFile86Writer::WriteChannel(int32_t port, uint8_t typeCode, uint16_t channel,
                                    std::span<const uint8_t> raw, float min, float max,
                                    int64_t sampleCount) {
  if (!file_.is_open()) return Fail(EBADF);
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  // The buffer is reused between channels and only grows here; size goes in as the room available
  // and comes back as the compressed length.
  if (compressed_.size() < size) compressed_.resize(size);
  if (compress2(compressed_.data(), &size, raw.data(), static_cast<uLong>(raw.size()), 9) != Z_OK) {
    file_.Abort();
    return Fail(ENOMEM);
  }
  // Taken before Put, which moves position_ past the block. The cast loses nothing, because Put
  // keeps position_ within 32 bits.
  const uint32_t at = static_cast<uint32_t>(position_);
  if (!Put({compressed_.data(), size})) return false;
  // The entry is added only once its block is written. Its fields make 1 + 1 + 4 + 1 + 2 + 4 + 4 +
  // 4 + 4 = 25 bytes, which is kChannelEntrySize.
  Append<uint8_t>(index_, 254);
  Append<uint8_t>(index_, kEntryTag);
  Append<int32_t>(index_, port);
  Append<uint8_t>(index_, typeCode);
  Append<uint16_t>(index_, channel);
  Append<uint32_t>(index_, at);
  Append<uint32_t>(index_, static_cast<uint32_t>(size));
  Append<float>(index_, min);
  Append<float>(index_, max);
  if (sampleCount > largestCount_) largestCount_ = sampleCount;
  // A large block's buffer is not kept for the next channel.
  if (compressed_.size() > (1u << 24)) std::vector<uint8_t>().swap(compressed_);
  return true;
}

bool DataFile86Writer::WriteTimeArray(uint32_t port, std::span<const TDateTime> stamps) {
  const uint64_t bytes = uint64_t{stamps.size()} * sizeof(TDateTime);
  if (bytes > std::numeric_limits<uint32_t>::max()) {
    file_.Abort();
    return Fail(EFBIG);
  }
  const uint32_t at = static_cast<uint32_t>(position_);
  if (!Put({reinterpret_cast<const uint8_t*>(stamps.data()), static_cast<std::size_t>(bytes)})) return false;
  // Kept apart from the channel entries so that Commit can place the common clock last.
  std::vector<uint8_t>& entries = port == 0 ? commonClockEntries_ : ownClockEntries_;
  Append<uint8_t>(entries, 254);
  Append<uint8_t>(entries, kEntryTag);
  Append<uint32_t>(entries, port);
  Append<uint8_t>(entries, kTimeStampKind);
  // Six zero bytes bring the entry to 1 + 1 + 4 + 1 + 6 + 4 + 1 + 4 = 22 bytes. Here the length
  // stands before the position, the reverse of a channel entry.
  entries.insert(entries.end(), 6, 0);
  Append<uint32_t>(entries, static_cast<uint32_t>(bytes));
  Append<uint8_t>(entries, 1);
  Append<uint32_t>(entries, at);
  // Time arrays count towards the frame count too, not just channel blocks.
  if (static_cast<int64_t>(stamps.size()) > largestCount_) largestCount_ = static_cast<int64_t>(stamps.size());
  return true;
}

bool DataFile86Writer::Commit() {
  if (!file_.is_open()) return Fail(EBADF);
  index_.insert(index_.end(), ownClockEntries_.begin(), ownClockEntries_.end());
  index_.insert(index_.end(), commonClockEntries_.begin(), commonClockEntries_.end());
  // ScrambleBuffer takes its length as int32_t, so a longer index cannot be passed on.
  if (index_.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    file_.Abort();
    return Fail(EFBIG);
  }
  const uint32_t length = static_cast<uint32_t>(index_.size());
  // Scrambles index_ in place, so all entries have to be joined before this; the length that
  // follows it is stored plain.
  ScrambleBuffer(index_.data(), static_cast<int32_t>(length));
  if (!Put(index_)) return false;
  std::vector<uint8_t> tail;
  Append<uint32_t>(tail, length);
  if (!Put(tail)) return false;
  const uint32_t frames = largestCount_ > std::numeric_limits<uint32_t>::max()
                              ? std::numeric_limits<uint32_t>::max()
                              : static_cast<uint32_t>(largestCount_);
  // Writes at an absolute offset over the zero WriteHeader left there; position_ is not involved.
  if (::pwrite(file_.fd(), &frames, sizeof frames, kFrameCountAt) != static_cast<ssize_t>(sizeof frames)) {
    const int err = errno;
    file_.Abort();
    return Fail(err);
  }
  errno = 0;
  if (!file_.Commit()) return Fail(errno);
  index_.clear();
  return true;
}

void DataFile86Writer::Abort() { file_.Abort(); }

// With strLen 8, "abc" becomes three characters and five blanks, and a longer text is cut to 8. A
// strLen of 0 or less appends nothing.
void AppendTextSampleBytes(std::vector<uint8_t>& out, const SampleText& text, int16_t strLen) {
  if (strLen <= 0) return;
  const std::size_t s = static_cast<std::size_t>(strLen);
  const std::size_t n = std::min(s, text.size());
  out.insert(out.end(), text.chars, text.chars + n);
  out.insert(out.end(), s - n, ' ');
}

}  // namespace zym
