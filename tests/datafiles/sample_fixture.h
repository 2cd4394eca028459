// Builds change-block and compressed data files byte by byte, as the layouts
// of those formats put them, for the sample-reader tests and benchmarks.
// Independent of the client's own writers (the compressed form is the shared
// sample writer's, which the client never uses).
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/scramble.h"
#include "samples/data_file_writer.h"

namespace zym::fixture {

using Bytes = sample::Bytes;
using sample::Append;
using sample::Put16;
using sample::Put16BE;
using sample::Put32;
using sample::Put8;
using sample::PutF32;
using sample::PutF64;
using sample::Scrambled;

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

// The compressed form is the shared data-file writer's.
using sample::CompressedFile;
using sample::Deflate;
using sample::FloatBytes;

}  // namespace zym::fixture
