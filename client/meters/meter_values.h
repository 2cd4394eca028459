// Where the meters find their values and how they read and write them.
//
// The online buffer holds, for every connection, its latest value frame at
// the connection's frame start: an 8-byte time, then the value frames in
// connection order, each followed by 4 reserved bytes. A channel's value lies
// at its value position inside the frame (head included): a byte shared by
// up to eight bits, the characters of a text behind its length bytes, or a
// 32-bit float before offset and gain for every other type.
//
// The write-back images mirror the value part of each connection's raw
// frame; an operator write encodes its value there. Nothing reads them yet.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/records.h"
#include "platform/thread_annotations.h"

namespace zym {

// Frame starts of one configuration, taken when the meters form is shown so
// that the buffer follows the configuration in use. Immutable once built;
// it holds the configuration it was built from, whose signals give each
// channel's position, type, offset and gain.
struct MeterFrameLayout {
  ConnectionConfigPtr Config;
  // Element i: connection i's frame start (0: no place in the buffer);
  // element 0 unused.
  std::vector<int32_t> FrameStart;
  int32_t SnapshotSize = 8;
  int32_t FramesPerMap = 0;
  // Connections 1..ConnectionCount() may be read.
  int ConnectionCount() const { return static_cast<int>(FrameStart.size()) - 1; }
};
using MeterFrameLayoutPtr = std::shared_ptr<const MeterFrameLayout>;

// Connection 1 starts at byte 8, connection c + 1 at the start of c plus c's
// value frame length plus 4; a connection without a value frame has none.
MeterFrameLayoutPtr ComputeMeterFrameLayout(ConnectionConfigPtr config);

// A channel's place, or nothing (Valid false) when the connection or the
// channel does not exist or the connection has no place in the buffer.
struct MeterChannelPlace {
  bool Valid = false;
  int32_t Begin = 0;  // frame start + value position
  int32_t Size = 0;   // bytes of the value
  bool IsBit = false, IsString = false;
  uint8_t BitIndex = 0;
  float Offset = 0, Gain = 0;
};
MeterChannelPlace LocateChannel(const MeterFrameLayout& layout, int connection, int channel);

// The value and text of one channel in the buffer: 0 and empty when it
// cannot be read (no such connection or channel, no place in the buffer, the
// buffer too short). Bits give "True"/"False" and 1/0; texts their characters
// without leading and trailing blanks and control bytes (value 0); numbers
// (v - offset) x gain in extended precision, shown with `decimals` through
// FormatValueDec and the limit 1e12. True when the channel was read.
bool DecodeChannelValue(std::span<const uint8_t> buffer, const MeterFrameLayout& layout, int connection,
                        int channel, uint8_t decimals, float& value, std::string& text);
// The same with a place found before (the refresh keeps places per object).
bool DecodePlacedValue(std::span<const uint8_t> buffer, const MeterChannelPlace& place, uint8_t decimals,
                       float& value, std::string& text);

// One growable image per connection 1..100. An image only grows, new bytes 0.
class WriteBackImages {
 public:
  static constexpr int kImages = 100;
  // Encodes `text` for channel `channel` of connection `connection` of
  // `config` at the channel's raw position, little-endian: bits set or clear
  // their bit, texts are cut to the channel's length, integers take their low
  // bytes, reals their float or double; other type codes write nothing.
  // False (nothing written) for a connection or channel that does not exist.
  bool Write(const ConnectionConfig& config, int connection, int channel, std::string_view text) EXCLUDES(mu_);
  std::vector<uint8_t> Image(int connection) const EXCLUDES(mu_);

 private:
  mutable Mutex mu_;
  std::array<std::vector<uint8_t>, kImages + 1> images_ GUARDED_BY(mu_);
};
// The images of the program (kept for its whole run).
WriteBackImages& TheWriteBackImages();

// Bytes a write of this type code encodes (0 for codes that write nothing);
// texts take `len`.
int WriteBackSize(uint8_t typeCode, int16_t len);

}  // namespace zym
