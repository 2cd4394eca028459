// Builds change-block and compressed data files byte by byte, as the layouts
// of those formats put them, for the sample-reader tests, fuzz seeds and
// benchmarks. Deliberately independent of the project's own writers.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/scramble.h"

namespace zym::fixture {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint8_t v) { b.push_back(v); }
inline void Put16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}
inline void Put16BE(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
inline void PutF32(Bytes& b, float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  Put32(b, u);
}
inline void PutF64(Bytes& b, double v) {
  uint64_t u;
  std::memcpy(&u, &v, 8);
  for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(u >> (8 * i)));
}
inline void Append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes Scrambled(Bytes b) {
  ScrambleBuffer(b.data(), static_cast<int32_t>(b.size()));
  return b;
}

// 2024-03-05 10:20:30.456, an ordinary entry start time.
inline Bytes S7Time() { return {0x24, 0x03, 0x05, 0x10, 0x20, 0x30, 0x45, 0x63}; }
// 1991-01-01 01:01:01.111: the time of an entry that was never started.
inline Bytes S7NoTime() { return {0x91, 0x01, 0x01, 0x01, 0x01, 0x01, 0x11, 0x12}; }
// An invalid time (month 13): decodes to a time that is not the no-time value.
inline Bytes S7Invalid() { return {0x24, 0x13, 0x05, 0x10, 0x20, 0x30, 0x45, 0x63}; }

// Items of change blocks.
inline Bytes BoolItem(uint8_t repeat, uint8_t value) { return {repeat, value}; }
inline Bytes WordItem(uint8_t repeat, uint16_t value, bool bigEndian = false) {
  Bytes b{repeat};
  bigEndian ? Put16BE(b, value) : Put16(b, value);
  return b;
}
inline Bytes FloatItem(uint8_t repeat, float value) {
  Bytes b{repeat};
  PutF32(b, value);
  return b;
}
// A short string item: repeat, length byte, 48 characters.
inline Bytes StringItem(uint8_t repeat, const std::string& text, int lengthByte = -1) {
  Bytes b{repeat, static_cast<uint8_t>(lengthByte < 0 ? text.size() : lengthByte)};
  for (std::size_t i = 0; i < 48; ++i) b.push_back(i < text.size() ? text[i] : 0);
  return b;
}

// A change-block file: head, blocks, address book, length word.
class ChangeBlockFile {
 public:
  // The head defaults to a version-80 tag and zeros up to 66 bytes.
  explicit ChangeBlockFile(int portWidth = 4, const std::string& head = {}) : portWidth_(portWidth) {
    file_.assign(66, 0);
    std::memcpy(file_.data(), "rDdfvcbvrdrf^&@!58@r", 20);
    if (!head.empty()) file_.assign(head.begin(), head.end());
  }
  // A block of n items (n as written; items may say otherwise for damaged files).
  uint32_t Block(const std::vector<Bytes>& items, int countOverride = -1) {
    const uint32_t at = static_cast<uint32_t>(file_.size());
    Put16(file_, static_cast<uint16_t>(countOverride < 0 ? items.size() : countOverride));
    Bytes run;
    for (const auto& item : items) Append(run, item);
    Append(file_, Scrambled(run));
    return at;
  }
  // Raw bytes in the body (a time array), returns their offset.
  uint32_t Raw(const Bytes& bytes) {
    const uint32_t at = static_cast<uint32_t>(file_.size());
    Append(file_, bytes);
    return at;
  }
  void Entry(uint8_t marker, uint32_t port, uint8_t kind, uint16_t channel,
             const std::vector<uint32_t>& offsets, const Bytes& time = S7Time()) {
    Put8(book_, marker);
    Put8(book_, 253);
    if (portWidth_ == 2) {
      Put16BE(book_, static_cast<uint16_t>(port));
    } else {
      Put32(book_, port);
    }
    Put8(book_, kind);
    Put16(book_, channel);
    Append(book_, time);
    marker == 17 ? Put16(book_, static_cast<uint16_t>(offsets.size()))
                 : Put8(book_, static_cast<uint8_t>(offsets.size()));
    for (uint32_t o : offsets) Put32(book_, o);
  }
  // The time-stamp entry of a version-80 book (23 bytes).
  void TimeEntry(uint32_t port, uint32_t byteLength, uint32_t offset) {
    Put8(book_, 17);
    Put8(book_, 253);
    Put32(book_, port);
    Put8(book_, 10);
    book_.insert(book_.end(), 6, 0);
    Put32(book_, byteLength);
    Put16(book_, 1);
    Put32(book_, offset);
  }
  Bytes& book() { return book_; }
  Bytes Finish(int64_t lengthWord = -1) const {
    Bytes out = file_;
    Append(out, Scrambled(book_));
    Put32(out, static_cast<uint32_t>(lengthWord < 0 ? book_.size() : lengthWord));
    return out;
  }

 private:
  int portWidth_;
  Bytes file_, book_;
};

inline Bytes Deflate(const Bytes& raw, int level = 9) {
  uLongf size = compressBound(raw.size());
  Bytes out(size);
  compress2(out.data(), &size, raw.data(), raw.size(), level);
  out.resize(size);
  return out;
}
inline Bytes FloatBytes(const std::vector<float>& v) {
  Bytes b;
  for (float f : v) PutF32(b, f);
  return b;
}

// A compressed file: head, blocks, index, last word.
class CompressedFile {
 public:
  // The head defaults to the version's tag and zeros up to 66 bytes.
  explicit CompressedFile(int version = 86, const std::string& head = {}) : version_(version) {
    const char* tag = version == 70 ? "rDd;vlaprdrf^&@!58@r"
                      : version == 88 ? "dfvbnuy89efkmoeirr@r" : "rDf65u98kimmkfgg58@r";
    file_.assign(66, 0);
    std::memcpy(file_.data(), tag, 20);
    if (!head.empty()) file_.assign(head.begin(), head.end());
  }
  struct Block {
    uint32_t offset, length;
  };
  // A version 70/86 block: one zlib stream (or raw bytes as given).
  Block Stream(const Bytes& raw) { return Put(Deflate(raw)); }
  Block Put(const Bytes& bytes) {
    Block b{static_cast<uint32_t>(file_.size()), static_cast<uint32_t>(bytes.size())};
    Append(file_, bytes);
    return b;
  }
  // A version-88 block: three runs, the compressed length, the stream.
  Block Stream88(const std::vector<std::pair<uint32_t, float>>& runs, const Bytes& raw,
                 int lengthOverride = INT32_MIN) {
    Bytes b;
    for (int k = 0; k < 3; ++k) {
      Put32(b, k < static_cast<int>(runs.size()) ? runs[k].first : 0);
      PutF32(b, k < static_cast<int>(runs.size()) ? runs[k].second : 0.0f);
    }
    const Bytes z = raw.empty() ? Bytes{} : Deflate(raw);
    Put32(b, static_cast<uint32_t>(lengthOverride != INT32_MIN ? lengthOverride
                                                               : static_cast<int>(z.size())));
    Append(b, z);
    return Put(b);
  }
  void Entry(uint32_t port, uint8_t kind, uint16_t channel, Block block, float lo, float hi) {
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
  // The time-stamp entry of a compressed index (22 bytes).
  void TimeEntry(uint32_t port, uint32_t byteLength, uint32_t offset) {
    Put8(index_, 254);
    Put8(index_, 253);
    Put32(index_, port);
    Put8(index_, 10);
    index_.insert(index_.end(), 6, 0);
    Put32(index_, byteLength);
    Put8(index_, 1);
    Put32(index_, offset);
  }
  Bytes Finish(int64_t lastWord = -1) const {
    Bytes out = file_;
    const uint32_t indexAt = static_cast<uint32_t>(out.size());
    Append(out, Scrambled(index_));
    const uint32_t word = version_ == 70 ? indexAt : static_cast<uint32_t>(index_.size());
    Put32(out, lastWord < 0 ? word : static_cast<uint32_t>(lastWord));
    return out;
  }

 private:
  int version_;
  Bytes file_, index_;
};

}  // namespace zym::fixture
