// Builds the text-header data files of other recorders (versions 18, 19 and
// 20) byte by byte, as their head texts and sample layouts put them, for the
// tests, fuzz seeds and benchmarks.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "sample_fixture.h"

namespace zym::fixture {

// Version 18: head text first, the runs of the channels behind it.
class CommonFile {
 public:
  struct Channel {
    uint64_t number;  // module x 65536 + index
    std::string name, type;
    int stringLength;  // -1: no "$string_len:" value
    Bytes run;
    int64_t count;     // the "num:" value
    int64_t offsetOverride = -1;
  };
  explicit CommonFile(std::string modules = "Module_name_0:M0,2.0ms\r\n",
                      std::string start = "13.09.2013 00:14:18.701")
      : modules_(std::move(modules)), start_(std::move(start)) {}

  // A channel of `count` values of `width` bytes each (count may lie).
  void Add(uint64_t number, const std::string& type, Bytes run, int64_t count, int stringLength = -1,
           int64_t offsetOverride = -1) {
    channels_.push_back({number, "c" + std::to_string(number), type, stringLength, std::move(run),
                         count, offsetOverride});
  }
  // Text put in front of the channel lines (to move them in the head).
  void Filler(std::string text) { filler_ = std::move(text); }

  Bytes Finish() const {
    std::vector<uint64_t> offsets(channels_.size(), 0);
    std::string head;
    for (int pass = 0; pass < 8; ++pass) {
      head = Head(offsets);
      uint64_t at = head.size();
      bool same = true;
      for (std::size_t i = 0; i < channels_.size(); ++i) {
        if (offsets[i] != at) same = false;
        offsets[i] = at;
        at += channels_[i].run.size();
      }
      if (same) break;
    }
    Bytes out(head.begin(), head.end());
    for (const Channel& c : channels_) Append(out, c.run);
    return out;
  }

 private:
  std::string Head(const std::vector<uint64_t>& offsets) const {
    std::string h = "ZymCommon1\r\nstarttime:" + start_ + "\r\nclk:0.001\r\n\r\n";
    h += modules_;
    h += "ZymKeyInfo:\r\n\r\n" + filler_;
    for (std::size_t i = 0; i < channels_.size(); ++i) {
      const Channel& c = channels_[i];
      const int64_t offset = c.offsetOverride >= 0 ? c.offsetOverride : static_cast<int64_t>(offsets[i]);
      h += "beginchannel:" + std::to_string(c.number) + "\r\nname:" + c.name + "\r\nunit:\r\n";
      h += "$Zym_symbol:\r\n$Zym_Typ:" + c.type + "\r\n$string_len:" +
           (c.stringLength >= 0 ? std::to_string(c.stringLength) : std::string()) + "\r\n";
      h += "channel_offset:" + std::to_string(offset) + "\r\nnum:" + std::to_string(c.count) +
           "\r\nendchannel:\r\n\r\n";
    }
    return h + "endASCII:\r\n";
  }

  std::string modules_;
  std::string start_;
  std::string filler_;
  std::vector<Channel> channels_;
};

// A block of a version 19/20 chain: the 6-byte head and its items.
inline Bytes ChainBlock(const std::vector<Bytes>& items, uint32_t next, int countOverride = -1) {
  Bytes b;
  Put16(b, static_cast<uint16_t>(countOverride < 0 ? items.size() : countOverride));
  Put32(b, next);
  for (const Bytes& item : items) Append(b, item);
  return b;
}
inline Bytes RealItem(uint8_t repeat, float v) {
  Bytes b{repeat};
  PutF32(b, v);
  return b;
}
inline Bytes LongItem(uint8_t first, uint32_t v) {
  Bytes b{first};
  Put32(b, v);
  return b;
}
inline Bytes ShortItem(uint8_t repeat, uint16_t v) {
  Bytes b{repeat};
  Put16(b, v);
  return b;
}

// Versions 19 and 20: blocks in the body, the head text at the end of the
// file (the u32 at offset 8 says where).
class BlockFile {
 public:
  explicit BlockFile(int version, int32_t frames = 1000,
                     std::string start = "05.06.2022 07:08:09.010")
      : frames_(frames), start_(std::move(start)) {
    body_.assign(64, 0);
    const char* magic = version == 20 ? "Zym2" : "Zym1";
    std::memcpy(body_.data(), magic, 4);
  }
  // Appends raw bytes to the body; returns their offset.
  uint32_t Put(const Bytes& bytes) {
    const uint32_t at = static_cast<uint32_t>(body_.size());
    Append(body_, bytes);
    return at;
  }
  uint32_t Size() const { return static_cast<uint32_t>(body_.size()); }
  // Overwrites a u32 in the body (to chain blocks put earlier).
  void Patch32(uint32_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) body_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  // A module (connection) line; its channels have numbers port x 64 + k.
  void Module(int port, const std::string& name) {
    modules_ += "Module_name_" + std::to_string(port) + ":" + name + "\r\n";
  }
  // A channel's lines; `offset` is the channel_offset text as written.
  void Channel(uint32_t number, const std::string& name, const std::string& type,
               const std::string& offset, const std::string& tbase = "") {
    channels_ += "beginchannel:" + std::to_string(number) + "\r\nname:" + name + "\r\n";
    if (type == "BIT") channels_ += "digchannel:\r\n";
    else channels_ += "$Zym_Typ:" + type + "\r\n";
    if (!tbase.empty()) channels_ += "$Zym_Tbase:" + tbase + "\r\n";
    channels_ += "channel_offset:" + offset + "\r\nendchannel:\r\n";
  }
  void Raw(const std::string& text) { channels_ += text; }
  std::string HeadText() const {
    return "frames:" + std::to_string(frames_) +
           "\r\nclk:0.001\r\nstarttime:" + start_ + "\r\n" + modules_ +
           "ZymKeyInfo:\r\nendheader:\r\n" + channels_ + "endASCII:\r\n" + std::string(64, ' ');
  }
  Bytes Finish() const {
    Bytes out = body_;
    const uint32_t at = static_cast<uint32_t>(out.size());
    for (int i = 0; i < 4; ++i) out[8 + i] = static_cast<uint8_t>(at >> (8 * i));
    const std::string h = HeadText();
    out.insert(out.end(), h.begin(), h.end());
    return out;
  }

 private:
  int32_t frames_;
  std::string start_;
  Bytes body_;
  std::string modules_, channels_;
};

// A version-20 address of an offset: digits d0..d15 chosen so that the
// coding gives `offset` back (the other digits 0).
inline std::string AddressOf(uint32_t offset) {
  auto nib = [&](int k) { return (offset >> (4 * (7 - k))) & 0xF; };  // k = 0: most significant
  int d[16] = {};
  d[8] = nib(0);
  d[9] = nib(1);
  d[0] = nib(2);
  d[1] = nib(3);
  d[4] = nib(4);
  d[5] = nib(5);
  d[2] = nib(6);
  d[3] = nib(7);
  std::string s = "O";
  for (int v : d) s += "0123456789ABCDEF"[v];
  return s;
}

}  // namespace zym::fixture
