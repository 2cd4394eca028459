// Where every value lies in a connection's raw and value frames, how long the
// frames are, where each connection sits in the combined snapshot, the common
// sample period of the served connections and the number of frames per ring.
#pragma once

#include <cstdint>

#include "common/records.h"

namespace zym {

// Both frames start with FE FD, the port (i32) and the sample time (f64).
constexpr int32_t kFrameHeadSize = 14;
// The combined snapshot starts with its time (f64).
constexpr int32_t kSnapshotHeadSize = 8;
// Lengths and positions are stored in 16-bit signed fields: a connection whose
// frames are longer gets no layout (lengths 0) and therefore no ring.
constexpr int32_t kMaxFrameLen = 32767;

// These work on a configuration being built, before it is published.

// Unifies the period of the served connections (TBase := BasePeriod, the
// smallest TBase among them; a connection whose ConfiguredPeriod is still 0
// first keeps its TBase there), sets FramesPerMap,
// SnapshotSize and the codes, positions and lengths of connections
// 1..ConnectionCount. A connection whose frames do not fit the stored fields
// is refused: its lengths and positions are 0, a text is added to ConfigError
// and a log line written, unless the caller handles such connections itself
// (an import that splits them) and asks for no report.
enum class RefusalReport { Tell, Quiet };
void ComputeFrameLayout(ConnectionConfig& config, RefusalReport report = RefusalReport::Tell);

// Whether connection c's frames fit the stored fields, measured in 64 bits:
// a text signal of negative length, or the longer of the raw and value
// frames (head included) when it exceeds kMaxFrameLen. Callers that build
// configurations use it to refuse or split a connection before it is saved.
struct FrameFit {
  bool negativeTextLength = false;
  int64_t rawBytes = 0;
  int64_t valueBytes = 0;
  int64_t longest() const { return rawBytes > valueBytes ? rawBytes : valueBytes; }
  bool fits() const { return !negativeTextLength && longest() <= kMaxFrameLen; }
};
// Signals first..last alone (last -1: to the end), as a connection of their own.
FrameFit MeasureFrameFit(const TConnection& c, int first = 1, int last = -1);

// The Len a signal has once laid out: the raw size of a number type, 1 for a
// BIT, its own Len for the text types and for a name that is no type.
int16_t LaidOutLen(const TVar& v);

// FramesPerMap from BasePeriod: about two seconds of frames, rounded up to a
// multiple of 400 with a high-rate connection, else of 100; at least 2 before
// rounding.
void ComputeFramesPerMap(ConnectionConfig& config);

// RawFrameLen / ValueFrameLen of connection i from its signals' Type and Len
// (head included). Both are 0 when either frame would not fit. An index that
// is no element of Connections is ignored.
void RawFrameLength(ConnectionConfig& config, int16_t i);
void ValueFrameLength(ConnectionConfig& config, int16_t i);

// 8 plus the snapshot lengths of connections 1..n-1 (each recomputed first).
int32_t ConnectionFrameStart(ConnectionConfig& config, int32_t n);

// Offset of a signal's value in the whole value frame (ValuePos + 14); 0 for a
// connection or signal that does not exist.
int32_t VarFrameOffset(const ConnectionConfig& config, int32_t connection, int32_t signal);

// True when a connection 1..ConnectionCount is a 16 kHz or 20 kHz packet link
// (kinds 50, 51, 55, 56).
bool HasHighRateConnection(const ConnectionConfig& config);

}  // namespace zym
