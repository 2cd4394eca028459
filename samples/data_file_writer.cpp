/*
 * Builds recording files either in memory or straight to disk. Fixed-size head records come first,
 * then the data blocks, the scrambled index and a closing 32-bit word that leads to the index.
 * With CompressedFile, a block is put first, because the returned offset and length go into its
 * index entry, and Finish joins the parts. WriteLongRecording lays out the same form through a
 * stream and keeps just the head, the distinct compressed streams and the index in memory.
 */
#include "samples/data_file_writer.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>

#include "common/scramble.h"

namespace zym::sample {

// The text "abc" in a field of 8 becomes the byte 3, the three letters and 8 - 1 - 3 = 4 zeros.
RecordBytes& RecordBytes::Short(std::string_view s, std::size_t fieldSize) {
  b.push_back(static_cast<char>(s.size()));
  b.append(s.substr(0, fieldSize - 1));
  if (s.size() + 1 < fieldSize) b.append(fieldSize - 1 - s.size(), '\0');
  return *this;
}

// Nothing is cut here: the caller must make sure that 1 + s.size() bytes from offset lie inside
// rec. Bytes after the text keep their old content.
void PokeShort(std::string& rec, std::size_t offset, std::string_view s) {
  rec[offset] = static_cast<char>(s.size());
  std::memcpy(rec.data() + offset + 1, s.data(), s.size());
}

std::string TagOf(int version) {
  switch (version) {
    case 32: return "rDd;vlaprF*3#5%ur8@r";
    case 33: return "rDd;vlaprF*3#5%&28@r";
    case 68: return "rDd;vlaprF*3jus758@r";
    case 69: return "rDd;vlaykyuuymj758@r";
    case 70: return "rDd;vlaprdrf^&@!58@r";
    case 80: return "rDdfvcbvrdrf^&@!58@r";
    case 86: return "rDf65u98kimmkfgg58@r";
    case 88: return "dfvbnuy89efkmoeirr@r";
    case 90: return "rDf65taprdrf^&@!58@r";
    case 96: return "rDd;vlaprdgkmoeirr@r";
  }
  // Still 20 characters, so the fields behind the tag keep their offsets.
  return std::string(20, '?');
}

// The sizes add up to 20 + 8 + 2 + 8 + 4 + 22 + 1 + 1 = 66; a changed field must be balanced in
// the zeros.
RecordBytes Header66(int version, double start, int16_t connections, double period, uint32_t frames,
                     uint8_t recordLayout) {
  RecordBytes h;
  h.Raw(TagOf(version)).F64(start).I16(connections).F64(period).U32(frames).Zeros(22);
  h.U8(recordLayout).U8(0);
  return h;
}

RecordBytes Header30(int version, double start, int16_t connections) {
  RecordBytes h;
  h.Raw(TagOf(version)).F64(start).I16(connections);
  return h;
}

// Bytes not poked stay zero. The note's text starts at 78, which leaves 280 bytes, more than a
// length byte can count.
std::string Connection358(int32_t port, int16_t ch, double tbase, uint16_t kind, std::string_view note) {
  std::string rec(358, '\0');
  Poke(rec, 0, port);
  Poke(rec, 4, ch);
  Poke(rec, 6, tbase);
  Poke(rec, 74, kind);
  PokeShort(rec, 77, note);
  return rec;
}

std::string Channel1321(std::string_view name, std::string_view type, std::string_view unit) {
  std::string rec(1321, '\0');
  PokeShort(rec, 0, name);
  // The unit has room for 386 - 367 - 1 = 18 characters before it runs into the gain.
  PokeShort(rec, 367, unit);
  Poke(rec, 386, 1.0f);  // Gain
  PokeShort(rec, 390, type);
  return rec;
}

double Day(int y, int m, int d, int hh, int mm, int ss, int ms) {
  // Counts years from March, so January and February belong to the year before and the leap day
  // falls last. For 2024-03-05, a = 0, yy = 6824 and mo = 0 give jdn 2460375, hence day 45356;
  // 08:00 adds a third.
  const int a = (14 - m) / 12, yy = y + 4800 - a, mo = m + 12 * a - 3;
  const long jdn = d + (153 * mo + 2) / 5 + 365L * yy + yy / 4 - yy / 100 + yy / 400 - 32045;
  return static_cast<double>(jdn - 2415019)  // 2415019 = JDN of 1899-12-30
         + (((hh * 60 + mm) * 60 + ss) * 1000 + ms) / 86400000.0;
}

// Low byte first whatever the machine: 0x1234 is stored as 34 12. RecordBytes::Put and Poke
// instead copy the host's own byte order.
void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
void Put16BE(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void PutF32(Bytes& b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  Put32(b, u);
}
void PutF64(Bytes& b, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}

// Works on its own copy, so Finish leaves index_ plain and can be called again.
Bytes Scrambled(Bytes b) {
  ScrambleBuffer(b.data(), static_cast<int32_t>(b.size()));
  return b;
}

Bytes Deflate(const Bytes& raw, int level) {
  // compressBound is the worst case, so compress2 has room enough; it then sets size to the real
  // length. An empty result means failure, since even empty input deflates to some bytes.
  uLongf size = compressBound(raw.size());
  Bytes out(size);
  if (compress2(out.data(), &size, raw.data(), raw.size(), level) != Z_OK) return {};
  out.resize(size);
  return out;
}

Bytes FloatBytes(const std::vector<float>& v) {
  Bytes b;
  b.reserve(v.size() * 4);
  for (float f : v) PutF32(b, f);
  return b;
}

CompressedFile::CompressedFile(int version, const std::string& head) : version_(version) {
  // Versions other than 70 and 88 get the tag of 86. A head that is passed in replaces the whole
  // default, whatever its length.
  const std::string tag = TagOf(version == 70 || version == 88 ? version : 86);
  file_.assign(66, 0);
  std::memcpy(file_.data(), tag.data(), 20);
  if (!head.empty()) file_.assign(head.begin(), head.end());
}

CompressedFile::Block CompressedFile::Put(const Bytes& bytes) {
  // The offset is taken before appending: the first block after the default head is at 66.
  Block b{static_cast<uint32_t>(file_.size()), static_cast<uint32_t>(bytes.size())};
  Append(file_, bytes);
  return b;
}

CompressedFile::Block CompressedFile::Stream88(const std::vector<std::pair<uint32_t, float>>& runs,
                                               const Bytes& raw, int lengthOverride) {
  Bytes b;
  // Three runs are written in any case, missing ones as zeros and further ones dropped. With the
  // length word they put 28 bytes before the stream, which the returned block's length includes.
  for (int k = 0; k < 3; ++k) {
    Put32(b, k < static_cast<int>(runs.size()) ? runs[k].first : 0);
    PutF32(b, k < static_cast<int>(runs.size()) ? runs[k].second : 0.0f);
  }
  const Bytes z = raw.empty() ? Bytes{} : Deflate(raw);
  Put32(b, static_cast<uint32_t>(lengthOverride != INT32_MIN ? lengthOverride : static_cast<int>(z.size())));
  Append(b, z);
  return Put(b);
}

// Each entry takes 25 bytes; WriteLongRecording writes the same layout by hand, so change both
// together.
void CompressedFile::Entry(uint32_t port, uint8_t kind, uint16_t channel, Block block, float lo, float hi) {
  Put8(index_, 254);
  Put8(index_, 253);
  Put32(index_, port);
  Put8(index_, kind);
  Put16(index_, channel);
  Put32(index_, block.offset);
  Put32(index_, block.length);
  PutF32(index_, lo);
  PutF32(index_, hi);
}

void CompressedFile::TimeEntry(uint32_t port, uint32_t byteLength, uint32_t offset) {
  Put8(index_, 254);
  Put8(index_, 253);
  Put32(index_, port);
  Put8(index_, 10);
  index_.insert(index_.end(), 6, 0);
  // Length comes before offset here, the reverse of Entry.
  Put32(index_, byteLength);
  Put8(index_, 1);
  Put32(index_, offset);
}

Bytes CompressedFile::Finish(int64_t lastWord) const {
  Bytes out = file_;
  const uint32_t indexAt = static_cast<uint32_t>(out.size());
  Append(out, Scrambled(index_));
  // With a 66-byte head, one 100-byte block and one 25-byte entry, version 70 stores the index's
  // position, 166; other versions store its length, 25, to be counted back from the closing word.
  const uint32_t word = version_ == 70 ? indexAt : static_cast<uint32_t>(index_.size());
  Put32(out, lastWord < 0 ? word : static_cast<uint32_t>(lastWord));
  return out;
}

bool WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes the buffer, so a late write error shows in the state tested next.
  out.close();
  return static_cast<bool>(out);
}

std::vector<float> ProcessValues(int shape, int samples) {
  std::vector<float> v(static_cast<std::size_t>(std::max(samples, 0)));
  uint32_t x = 12345u + static_cast<uint32_t>(shape);
  for (std::size_t i = 0; i < v.size(); ++i) {
    // Unsigned wraparound makes this a repeatable generator: a shape gives the same values on each
    // run. Its top 8 bits add noise from 0 to just under 4. For shape 0 the first noise is 5 / 64
    // = 0.078, which rounds to 0.1.
    x = x * 1664525u + 1013904223u;
    const double wave = 400 * std::sin(static_cast<double>(i) * 6.283185307 / (20000 + 3170 * shape)) + 50 * shape;
    v[i] = static_cast<float>(std::round((wave + (x >> 24) / 64.0) * 10) / 10);
  }
  return v;
}

bool WriteLongRecording(const std::string& path, const LongRecording& r, LongRecordingBlocks* where) {
  // The head stores the channel count as a signed 16-bit number, hence 32767.
  if (r.channels < 1 || r.channels > 32767 || r.samples < 1 || r.shapes < 1) return false;
  const double start = r.start > 0 ? r.start : Day(2024, 3, 5, 8);
  RecordBytes head = Header66(86, start, 1, 1, static_cast<uint32_t>(r.samples), 2);
  head.Raw(Connection358(r.port, static_cast<int16_t>(r.channels), 1, 1, ""));
  for (int c = 1; c <= r.channels; ++c) head.Raw(Channel1321("s" + std::to_string(c)));

  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(head.b.data(), static_cast<std::streamsize>(head.b.size()));
  struct Shape {
    Bytes stream;
    float lo = 0, hi = 0;
  };
  std::vector<Shape> shapes(static_cast<std::size_t>(std::min(r.shapes, r.channels)));
  for (std::size_t k = 0; k < shapes.size(); ++k) {
    const std::vector<float> v = ProcessValues(static_cast<int>(k), r.samples);
    shapes[k].lo = *std::min_element(v.begin(), v.end());
    shapes[k].hi = *std::max_element(v.begin(), v.end());
    shapes[k].stream = Deflate(FloatBytes(v));
    if (shapes[k].stream.empty()) return false;
  }
  Bytes index;
  // The first stream follows the head: 66 + 358 + 200 * 1321 = 264624 for 200 channels.
  uint64_t at = head.b.size();
  LongRecordingBlocks blocks;
  for (int c = 1; c <= r.channels; ++c) {
    // With 8 shapes, channel 1 takes shapes[1], channel 8 shapes[0] and channel 9 shapes[1] again;
    // each repeat is written out as a block of its own.
    const Shape& shape = shapes[static_cast<std::size_t>(c) % shapes.size()];
    const CompressedFile::Block block{static_cast<uint32_t>(at), static_cast<uint32_t>(shape.stream.size())};
    if (at + shape.stream.size() > UINT32_MAX) return false;  // the index counts in 32 bits
    out.write(reinterpret_cast<const char*>(shape.stream.data()), static_cast<std::streamsize>(shape.stream.size()));
    at += shape.stream.size();
    blocks.blocks.push_back(block);
    Put8(index, 254);
    Put8(index, 253);
    Put32(index, static_cast<uint32_t>(r.port));
    Put8(index, 5);
    Put16(index, static_cast<uint16_t>(c));
    Put32(index, block.offset);
    Put32(index, block.length);
    PutF32(index, shape.lo);
    PutF32(index, shape.hi);
  }
  const Bytes scrambled = Scrambled(index);
  out.write(reinterpret_cast<const char*>(scrambled.data()), static_cast<std::streamsize>(scrambled.size()));
  Bytes last;
  Put32(last, static_cast<uint32_t>(index.size()));
  out.write(reinterpret_cast<const char*>(last.data()), static_cast<std::streamsize>(last.size()));
  out.close();
  blocks.fileBytes = at + scrambled.size() + last.size();
  if (where) *where = std::move(blocks);
  // A stream's error state persists, so a failure in an earlier write also gives false here.
  return static_cast<bool>(out);
}

}  // namespace zym::sample
