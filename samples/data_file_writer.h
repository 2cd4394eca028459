// Writes version-86 data files (compressed form) byte by byte from the stored
// layouts: the 66-byte head, the connection and channel records, the zlib
// streams and the scrambled index. The tests, the benchmarks and the sample
// recording of the run command build their files with it; the client itself
// never writes this form, so the readers are checked against an independent
// writer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace zym::sample {

// ---- Records of the head (little-endian bytes in a std::string) ----

struct RecordBytes {
  std::string b;

  template <class T>
  RecordBytes& Put(T v) {
    b.append(reinterpret_cast<const char*>(&v), sizeof v);
    return *this;
  }
  RecordBytes& I16(int16_t v) { return Put(v); }
  RecordBytes& U16(uint16_t v) { return Put(v); }
  RecordBytes& I32(int32_t v) { return Put(v); }
  RecordBytes& U32(uint32_t v) { return Put(v); }
  RecordBytes& F32(float v) { return Put(v); }
  RecordBytes& F64(double v) { return Put(v); }
  RecordBytes& U8(uint8_t v) { return Put(v); }
  RecordBytes& Raw(std::string_view s) {
    b.append(s);
    return *this;
  }
  RecordBytes& Zeros(std::size_t n) {
    b.append(n, '\0');
    return *this;
  }
  // A short string stored in fieldSize bytes: length byte, text, zero fill.
  RecordBytes& Short(std::string_view s, std::size_t fieldSize);
  RecordBytes& Append(const RecordBytes& other) {
    b += other.b;
    return *this;
  }
  std::size_t size() const { return b.size(); }
};

// Writes a value into a fixed-size record at an offset.
template <class T>
void Poke(std::string& rec, std::size_t offset, T v) {
  std::memcpy(rec.data() + offset, &v, sizeof v);
}
void PokeShort(std::string& rec, std::size_t offset, std::string_view s);

// The 20-character tag of a data-file version ("?" x 20 for an unknown one).
std::string TagOf(int version);

// The 66-byte head of versions 80, 86 and 88.
RecordBytes Header66(int version, double start, int16_t connections, double period = 10,
                     uint32_t frames = 0, uint8_t recordLayout = 2);
// Tag, start time and connection count: the head of the older versions.
RecordBytes Header30(int version, double start, int16_t connections);
// A stored connection record (358 bytes).
std::string Connection358(int32_t port, int16_t ch, double tbase, uint16_t kind, std::string_view note);
// A stored channel record (1321 bytes), gain 1.
std::string Channel1321(std::string_view name, std::string_view type = "REAL", std::string_view unit = "");

// Days since 1899-12-30 of a date and time of day.
double Day(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0, int ms = 0);

// ---- The compressed body ----

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint8_t v) { b.push_back(v); }
void Put16(Bytes& b, uint16_t v);
void Put16BE(Bytes& b, uint16_t v);
void Put32(Bytes& b, uint32_t v);
void PutF32(Bytes& b, float v);
void PutF64(Bytes& b, double v);
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }
// The bytes scrambled as the index and the change blocks are stored.
Bytes Scrambled(Bytes b);
// One zlib stream.
Bytes Deflate(const Bytes& raw, int level = 9);
Bytes FloatBytes(const std::vector<float>& v);

// A compressed file: head, blocks, index, last word.
class CompressedFile {
 public:
  // The head defaults to the version's tag and zeros up to 66 bytes.
  explicit CompressedFile(int version = 86, const std::string& head = {});
  struct Block {
    uint32_t offset, length;
  };
  // A version 70/86 block: one zlib stream (or raw bytes as given).
  Block Stream(const Bytes& raw) { return Put(Deflate(raw)); }
  Block Put(const Bytes& bytes);
  // A version-88 block: three runs, the compressed length, the stream.
  Block Stream88(const std::vector<std::pair<uint32_t, float>>& runs, const Bytes& raw,
                 int lengthOverride = INT32_MIN);
  // An index entry: port, kind code (5 analog, 7 text, 9 Boolean), channel,
  // the block and the channel's range.
  void Entry(uint32_t port, uint8_t kind, uint16_t channel, Block block, float lo, float hi);
  // The time-stamp entry of a compressed index (22 bytes).
  void TimeEntry(uint32_t port, uint32_t byteLength, uint32_t offset);
  // The whole file; lastWord overrides the closing word (damaged files).
  Bytes Finish(int64_t lastWord = -1) const;

 private:
  int version_;
  Bytes file_, index_;
};

// Writes bytes to a file; false when it cannot be written completely.
bool WriteBytes(const std::string& path, const Bytes& bytes);

// ---- A long recording ----

// A process value as a recorder stores it: a slow wave with measurement
// noise, one decimal; `shape` picks the wave.
std::vector<float> ProcessValues(int shape, int samples);

// One connection of `channels` analog channels "s1", "s2", ... at 1 ms, each
// `samples` long, as a long recording of a plant holds them. Only `shapes`
// channels differ; the others repeat them in turn (deflating hundreds of
// streams at the best level would make writing slower than any reading).
struct LongRecording {
  int32_t port = 7;
  int channels = 200;
  int samples = 1000000;
  int shapes = 8;
  double start = 0;  // days; 0: 2024-03-05 08:00
};
// Where each channel's stream lies in the file (index = channel - 1).
struct LongRecordingBlocks {
  std::vector<CompressedFile::Block> blocks;
  uint64_t fileBytes = 0;
};
// Writes the recording to `path` as it goes (a recording of several hundred
// megabytes is never held whole); false when it could not be written.
bool WriteLongRecording(const std::string& path, const LongRecording& r, LongRecordingBlocks* where = nullptr);

}  // namespace zym::sample
