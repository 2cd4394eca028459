// The writer of compressed data files of version 86, the format of every
// export, import and conversion: the 66-byte header, connection records with
// their channel records, one zlib block per channel, raw time arrays, and the
// scrambled index with its length at the end. The file is built beside its
// target and takes the target's name only when complete, so a failed or
// abandoned job leaves an existing file as it was. Only one channel's bytes
// are held at a time.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "client/model/sample_slot.h"
#include "common/records.h"
#include "common/types.h"
#include "platform/atomic_file.h"

namespace zym {

// Index entries as the readers expect them: 25 bytes per channel block, 22
// per time array.
constexpr std::size_t kChannelEntrySize = 25;
constexpr std::size_t kTimeEntrySize = 22;

class DataFile86Writer {
 public:
  DataFile86Writer() = default;
  DataFile86Writer(const DataFile86Writer&) = delete;
  DataFile86Writer& operator=(const DataFile86Writer&) = delete;

  // Starts the file that is to become `path`. False when its temporary
  // cannot be created (ErrorText tells why).
  bool Open(const std::string& path);
  bool is_open() const { return file_.is_open(); }

  // The 66-byte header. Its frame count is written at Commit: the largest
  // sample count of any channel block, so that the readers' bound on a
  // channel's samples holds for the file's own contents.
  bool WriteHeader(TDateTime start, int16_t connectionCount, double periodMs);
  // A connection record (358 bytes) and records 1..count of `vars`.
  bool WriteConnection(const TConnectionRecord& connection, std::span<const TVar> vars);
  // One channel block: `raw` compressed at zlib level 9, and its index entry
  // (port, type code 5/7/9, channel, position, length, min, max).
  // `sampleCount` is the number of samples the block holds.
  bool WriteChannel(int32_t port, uint8_t typeCode, uint16_t channel, std::span<const uint8_t> raw,
                    float min, float max, int64_t sampleCount);
  // A time array of date-times (uncompressed); port 0 is the common clock.
  // In the index the connections' own clocks come first and the common
  // clock last, whatever the order of the calls.
  bool WriteTimeArray(uint32_t port, std::span<const TDateTime> stamps);

  // Index, its length and the frame count; then the file is flushed and takes
  // its name. False, with the target untouched, after any failure.
  bool Commit();
  // Drops the temporary; the target stays as it was.
  void Abort();

  // The system's text for the first failure ("" while none).
  const std::string& ErrorText() const { return error_; }
  uint64_t position() const { return position_; }

 private:
  bool Put(std::span<const uint8_t> bytes);
  bool Fail(int err);

  platform::AtomicFileWriter file_;
  uint64_t position_ = 0;
  int64_t largestCount_ = 0;
  std::vector<uint8_t> index_;
  std::vector<uint8_t> ownClockEntries_;
  std::vector<uint8_t> commonClockEntries_;
  std::vector<uint8_t> compressed_;
  std::string error_;
};

// Appends one text sample as a text block holds it: exactly `strLen` bytes,
// the first characters of the text, blanks beyond it.
void AppendTextSampleBytes(std::vector<uint8_t>& out, const SampleText& text, int16_t strLen);

// Bytes of one channel record as the file stores it.
std::span<const uint8_t> StoredVarBytes(const TVar& var);

}  // namespace zym
