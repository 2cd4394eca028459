// The last step of every receiver: the raw body of a connection's frame, as
// the source lays it out (natural sizes, the source's byte order), becomes
// the body of its value frame, in which every number is a 32-bit float.
// The byte order is the connection's Swap mode: 0 as is, 1 big-endian,
// 2 swapped within 16-bit registers, 3 the raw body's byte pairs exchanged
// first. A mode above 3 converts nothing.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "common/records.h"
#include "gatherd/frame_bodies.h"
#include "gatherd/sampling_tick.h"

namespace zym::gatherd {

// One signal as the conversion needs it: body positions, the type code and
// the length of a text, taken from the connection once at start-up so that
// a frame never walks the signal records.
struct ConversionSignal {
  int32_t Raw = 0;    // FramePosRecv
  int32_t Value = 0;  // ValuePos
  uint16_t Len = 0;   // Len, read unsigned (texts)
  uint8_t Type = 0;   // TypeCode
};

class ConversionTable {
 public:
  uint8_t Swap = 0;
  uint8_t SameFrameLayout = 0;
  int32_t RawFrameLen = 0;

  // The signals that write something, in their order.
  const std::vector<ConversionSignal>& Signals() const { return signals_; }
  // Also finds the bytes the signals span, so that a frame whose bodies
  // hold them all is converted without a check per signal.
  void SetSignals(std::vector<ConversionSignal> list);

  // The span of the signals that write: [MinRaw, RawEnd) and [MinValue,
  // ValueEnd) from the body offsets; empty when none writes.
  int64_t MinRaw = 0, RawEnd = 0, MinValue = 0, ValueEnd = 0;

 private:
  std::vector<ConversionSignal> signals_;
};

// Signals 1..CH that the connection holds.
ConversionTable MakeConversionTable(const TConnection& c);

// The three routines; each acts only for its own Swap modes.
enum class ConvertRoutine { S, W, A };

// What `routine` does to one frame: bodyLen bytes of the raw body from
// rawOffset, written into the value body from valueOffset. Nothing outside
// the two spans is read or written: a signal that would reach outside is
// skipped, and so is a whole-body copy that would.
void ConvertFrame(ConvertRoutine routine, const ConversionTable& table, std::span<uint8_t> raw,
                  std::span<uint8_t> value, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset);

// The conversion of every connection of the service, over the bodies that
// the sampling tick copies from (FrameBodies). Each connection has one
// receiver thread, which alone calls BeginFrame, the routines and EndFrame
// for that connection.
class FrameConverter {
 public:
  // The tick's clock, on which each frame's arrival is stamped. Without one
  // a frame counts as arrived at the start of time (tests of the conversion
  // alone).
  void SetClock(TickClock* clock) { clock_ = clock; }
  TickClock* Clock() const { return clock_; }
  // Before any receiver or the tick starts.
  void Prepare(int i, const TConnection& c, FrameBodies* raw, FrameBodies* value);
  bool Prepared(int i) const { return i >= 1 && i <= 100 && conns_[i].raw && conns_[i].value; }
  // The table of connection i (an empty one when it is not prepared).
  const ConversionTable& Table(int i) const;

  // The spare raw body of connection i, to be filled from position 0; empty
  // when i is not prepared.
  std::span<uint8_t> BeginFrame(int i);
  // The calling order every receiver keeps: ConvertFrameS, ConvertFrameW,
  // ConvertFrameA with (i, RawFrameLen - 14, 0, 0), AfterFrameConverted(i);
  // then the new value body (and the raw one) are published whole, as
  // arrived now, or at `arrival` (days on the tick's clock) when the
  // receiver knows when its frame came; either way handed over now.
  void EndFrame(int i);
  void EndFrame(int i, double arrival);

  // Between BeginFrame and EndFrame of the same connection.
  void ConvertFrameS(int i, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset);
  void ConvertFrameW(int i, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset);
  void ConvertFrameA(int i, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset);
  // Left empty: the place for work that follows every converted frame.
  void AfterFrameConverted(int16_t i) {}

 private:
  struct Connection {
    ConversionTable table;
    FrameBodies* raw = nullptr;
    FrameBodies* value = nullptr;
    std::span<uint8_t> rawBody, valueBody;  // spares between BeginFrame and EndFrame
  };
  void Convert(ConvertRoutine routine, int i, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset);

  std::array<Connection, 101> conns_{};
  TickClock* clock_ = nullptr;
};

}  // namespace zym::gatherd
