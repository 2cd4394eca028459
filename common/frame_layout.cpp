/*
 * Lays out the signals of each connection in two frames, one with the raw sizes and one where
 * every number takes 4 bytes, and places the value frames one after another in a snapshot.
 * ComputeFrameLayout drives it: it settles the common period and the ring's frame count, then sets
 * the codes of each connection, measures its frames and assigns positions only if both fit.
 * MeasureFrames and SetPositions walk the signals separately and must agree on how bits, length
 * bytes and bodies take room. Connections and signals count from 1; element 0 is passed over.
 */
#include "common/frame_layout.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "common/log.h"
#include "common/program.h"

namespace zym {

namespace {

// How a signal takes room, which is all that measuring and placing need to know. None stands for a
// type name without a rule: it takes no bytes but still ends a run of bits.
enum class Shape { Number, String, LString, Char, Bit, None };

struct TypeRule {
  const char* name;
  Shape shape;
  int32_t rawSize;     // numbers only
  bool keepsLayout;    // raw and value sizes agree
};

// Sizes by type name; everything here keeps its codes from the type table.
constexpr TypeRule kTypeRules[] = {
    {"SINT", Shape::Number, 1, false},   {"BYTE", Shape::Number, 1, false},
    {"INT", Shape::Number, 2, false},    {"WORD", Shape::Number, 2, false},
    {"DINT", Shape::Number, 4, false},   {"DWORD", Shape::Number, 4, false},
    {"REAL", Shape::Number, 4, true},    {"INT64", Shape::Number, 8, false},
    {"UINT64", Shape::Number, 8, false}, {"DOUBLE", Shape::Number, 8, false},
    {"DATETIM", Shape::Number, 8, false}, {"STRING", Shape::String, 0, true},
    {"LSTRING", Shape::LString, 0, true}, {"CHAR", Shape::Char, 0, true},
    {"BIT", Shape::Bit, 0, true},
};

// The name must match exactly, case included. The result points into the constant table, or is
// null for an unknown name, which callers have to check.
const TypeRule* FindRule(const TVar& v) {
  const std::string_view type(v.Type.chars, v.Type.size());
  for (const auto& r : kTypeRules)
    if (type == r.name) return &r;
  return nullptr;
}

Shape ShapeOf(const TVar& v) {
  const TypeRule* r = FindRule(v);
  return r ? r->shape : Shape::None;
}

// Bytes a value takes behind its position (the length bytes of STRING and
// LSTRING come before the position).
int64_t BodySize(const TVar& v, bool raw) {
  const TypeRule* r = FindRule(v);
  if (!r) return 0;
  switch (r->shape) {
    // An INT takes 2 bytes raw and 4 as a value; a DOUBLE shrinks from 8 to 4. Either frame can
    // therefore be the longer one.
    case Shape::Number: return raw ? r->rawSize : 4;
    case Shape::String:
    case Shape::LString:
    case Shape::Char: return v.Len;
    default: return 0;
  }
}

int64_t LengthBytes(Shape s) { return s == Shape::String ? 1 : s == Shape::LString ? 2 : 0; }

// Last signal index that may be used: CH, but never past the end of Vars. With Vars empty, last is
// -1 and the result 0, so loops from 1 do not run.
int SignalLimit(const TConnection& c) {
  const int last = static_cast<int>(c.Vars.size()) - 1;
  return std::max(0, std::min<int>(c.CH, last));
}

bool IsConnection(const ConnectionConfig& config, int64_t i) {
  return i >= 1 && i < static_cast<int64_t>(config.Connections.size());
}

// Both lengths start with the frame head, so a connection without signals measures 14 bytes and
// fits.
struct FrameLengths {
  int64_t raw = kFrameHeadSize;
  int64_t value = kFrameHeadSize;
  bool negativeLen = false;
  bool Fits() const { return !negativeLen && raw <= kMaxFrameLen && value <= kMaxFrameLen; }
};

// Lengths in 64 bits: a connection of 30000 signals overflows the 16-bit
// stored fields long before it overflows this.
FrameLengths MeasureFrames(const TConnection& c, int first = 1, int last = -1) {
  FrameLengths out;
  int64_t run = 0;
  const int n = last < 0 ? SignalLimit(c) : std::min(last, SignalLimit(c));
  for (int k = std::max(first, 1); k <= n; ++k) {
    const TVar& v = c.Vars[k];
    const Shape s = ShapeOf(v);
    if (s == Shape::Bit) {
      ++run;
      continue;
    }
    // A signal that is no BIT ends the run, and the run's bits round up to whole bytes. Ten BITs,
    // an INT and a STRING of Len 20 give 14 + 2 + 2 + 21 = 39 bytes raw and 14 + 2 + 4 + 21 = 41
    // as values.
    out.raw += (run + 7) / 8;
    out.value += (run + 7) / 8;
    run = 0;
    if ((s == Shape::String || s == Shape::LString || s == Shape::Char) && v.Len < 0) out.negativeLen = true;
    out.raw += LengthBytes(s) + BodySize(v, true);
    out.value += LengthBytes(s) + BodySize(v, false);
  }
  // Bits at the end of the list have no later signal to close their run.
  out.raw += (run + 7) / 8;
  out.value += (run + 7) / 8;
  return out;
}

// Sets the codes of every signal and Len of the fixed-size types.
void SetCodes(TConnection& c) {
  c.SameFrameLayout = 1;
  const int n = SignalLimit(c);
  for (int k = 1; k <= n; ++k) {
    TVar& v = c.Vars[k];
    // An unknown name keeps its codes and takes no room.
    if (const TypeRule* r = FindRule(v)) {
      if (const DataTypeInfo* t = FindDataType(r->name)) {
        v.DataType = t->DataType;
        v.TypeCode = t->TypeCode;
      }
      v.Len = LaidOutLen(v);
      // One such signal is enough to clear the flag for the connection. DINT and DWORD clear it
      // too, although they take 4 bytes in both frames, so it cannot be derived from the lengths.
      if (!r->keepsLayout) c.SameFrameLayout = 0;
    }
    // Set outside the lookup, so a signal with an unknown type name gets these from the codes it
    // already had.
    v.IsString = v.TypeCode == 7;
    v.IsBit = v.TypeCode == 9;
  }
}

// One walk over the signals; the caller has checked that the lengths fit, so
// every position fits its 16-bit field.
void SetPositions(TConnection& c, bool raw) {
  int32_t pos = 0, run = 0;
  const int n = SignalLimit(c);
  for (int k = 1; k <= n; ++k) {
    TVar& v = c.Vars[k];
    const Shape s = ShapeOf(v);
    // The position of a text is that of its first character, so its length bytes are stepped over
    // first.
    pos += static_cast<int32_t>(LengthBytes(s));
    if (s == Shape::Bit) {
      // While bits run, pos stays on the byte being filled and moves on only when a ninth bit
      // arrives. Nine BITs and a REAL give positions 0 for the first eight, 1 for the ninth and 2
      // for the REAL.
      if (run > 0 && run % 8 == 0) {
        ++pos;
        run = 0;
      }
      ++run;
    } else {
      if (run > 0) ++pos;
      run = 0;
    }
    if (raw) {
      v.FramePosRecv = static_cast<int16_t>(pos);
    } else {
      v.ValuePos = static_cast<int16_t>(pos);
      // Positions count from behind the head, while this offset counts from the start of the
      // frame.
      v.ValueOffset = pos + kFrameHeadSize;
    }
    // Index within the byte, 0 to 7. It does not depend on the sizes of other signals, so the raw
    // and the value walk store the same number.
    if (s == Shape::Bit) v.BitIndex = static_cast<uint8_t>(run - 1);
    pos += static_cast<int32_t>(BodySize(v, raw));
  }
}

// Leaves no positions from an earlier layout behind in a refused connection. The codes and Len
// that SetCodes has set stay.
void ClearPositions(TConnection& c) {
  const int n = SignalLimit(c);
  for (int k = 1; k <= n; ++k) {
    TVar& v = c.Vars[k];
    v.FramePosRecv = 0;
    v.ValuePos = 0;
    v.ValueOffset = 0;
    v.BitIndex = 0;
  }
}

void RefuseConnection(int i, const TConnection& c, const FrameLengths& f) {
  std::string text = "Connection " + std::to_string(i) + " (port " + std::to_string(c.Port) + "): ";
  if (f.negativeLen)
    text += "a text signal has a negative length";
  else
    text += "frames of " + std::to_string(f.raw) + " and " + std::to_string(f.value) +
            " bytes exceed " + std::to_string(kMaxFrameLen) + " bytes";
  text += "; the connection is not served.";
  WriteLog(true, "FrameLayout", 1, text);
  // Several refusals gather in the one text, each on its own line, behind whatever was there
  // before.
  if (!ConfigError.empty()) ConfigError += "\r\n";
  ConfigError += text;
}

bool IsServedKind(uint16_t kind) { return kind <= 127 && KindFlags(kKindServed, kind); }

}  // namespace

// Works from Type and Len alone, so the connection need not have been laid out. A part of the
// signals is measured with a head of its own and with its bit runs starting afresh.
FrameFit MeasureFrameFit(const TConnection& c, int first, int last) {
  const FrameLengths f = MeasureFrames(c, first, last);
  return FrameFit{f.negativeLen, f.raw, f.value};
}

int16_t LaidOutLen(const TVar& v) {
  const TypeRule* r = FindRule(v);
  if (r && r->shape == Shape::Number) return static_cast<int16_t>(r->rawSize);
  if (r && r->shape == Shape::Bit) return 1;
  return v.Len;
}

void RawFrameLength(ConnectionConfig& config, int16_t i) {
  if (!IsConnection(config, i)) return;
  TConnection& c = config.Connections[i];
  const FrameLengths f = MeasureFrames(c);
  c.RawFrameLen = f.Fits() ? static_cast<int16_t>(f.raw) : 0;
}

void ValueFrameLength(ConnectionConfig& config, int16_t i) {
  if (!IsConnection(config, i)) return;
  TConnection& c = config.Connections[i];
  const FrameLengths f = MeasureFrames(c);
  c.ValueFrameLen = f.Fits() ? static_cast<uint16_t>(f.value) : 0;
}

// Also stores ValueFrameLen and SnapshotFrameLen of the connections it passes. Value frames of 41
// and 18 bytes put connection 3 at 8 + 45 + 22 = 75; one that does not fit adds nothing.
int32_t ConnectionFrameStart(ConnectionConfig& config, int32_t n) {
  int64_t start = kSnapshotHeadSize;
  for (int64_t k = 1; k < n && IsConnection(config, k); ++k) {
    ValueFrameLength(config, static_cast<int16_t>(k));
    TConnection& c = config.Connections[k];
    c.SnapshotFrameLen = c.ValueFrameLen ? static_cast<uint16_t>(c.ValueFrameLen + 4) : 0;
    start += c.SnapshotFrameLen;
  }
  return static_cast<int32_t>(start);
}

// Reads the stored ValuePos, so the layout must have been computed before.
int32_t VarFrameOffset(const ConnectionConfig& config, int32_t connection, int32_t signal) {
  if (!IsConnection(config, connection)) return 0;
  const TConnection& c = config.Connections[connection];
  if (signal < 1 || signal > SignalLimit(c)) return 0;
  return c.Vars[signal].ValuePos + kFrameHeadSize;
}

bool HasHighRateConnection(const ConnectionConfig& config) {
  const int limit = ConnectionLimit(config);
  for (int i = 1; i <= limit; ++i) {
    const uint16_t kind = config.Connections[i].Kind;
    if (kind == kKindTcp16kA || kind == kKindTcp16kB || kind == kKindUdp20k || kind == kKindRtEth20k)
      return true;
  }
  return false;
}

void ComputeFramesPerMap(ConnectionConfig& config) {
  const double basePeriod = config.BasePeriod;
  // BasePeriod may come straight from a stored configuration. A period that is
  // not above 0 (negative, zero, not a number) gives no count above 2, as the
  // formula does for a negative one; a tiny one is capped so that the count
  // stays a 32-bit number (such a ring is far above what a ring may take).
  int64_t frames = 2;
  if (basePeriod > 0) {
    // A period of 10 gives 200, less 10 is 190, rounded up to 200, or to 400 with a high-rate
    // connection. At the cap the result is 1000000000, which still fits 32 bits.
    const long double quotient = std::min(2000.0L / basePeriod, 1.0e9L);
    frames = std::max<int64_t>(static_cast<int64_t>(std::trunc(quotient)) - 10, 2);
  }
  const int64_t step = HasHighRateConnection(config) ? 400 : 100;
  frames = (frames + step - 1) / step * step;
  config.FramesPerMap = static_cast<int32_t>(frames);
}

void ComputeFrameLayout(ConnectionConfig& config, RefusalReport report) {
  auto& connections = config.Connections;
  // A reference, so the period found below is already in the configuration when
  // ComputeFramesPerMap reads it.
  double& basePeriod = config.BasePeriod;
  const int limit = ConnectionLimit(config);
  basePeriod = 86400000.0;
  // Each connection keeps the period it was configured with beside the
  // common one it is given here.
  for (int i = 1; i <= limit; ++i)
    if (connections[i].ConfiguredPeriod <= 0) connections[i].ConfiguredPeriod = connections[i].TBase;
  // Without a served connection the period stays at its start value of one day in milliseconds,
  // and the ring gets the smallest count for its step.
  for (int i = 1; i <= limit; ++i)
    if (IsServedKind(connections[i].Kind) && connections[i].TBase < basePeriod)
      basePeriod = connections[i].TBase;
  // A TBase of 0 or less wins the search for the smallest and is raised to 0.02 here.
  if (basePeriod < 0.02) basePeriod = 0.02;
  if (basePeriod > 86400000.0) basePeriod = 86400000.0;
  // Must come after ConfiguredPeriod was filled, as it overwrites the TBase taken from there.
  // Connections of other kinds keep their own TBase.
  for (int i = 1; i <= limit; ++i)
    if (IsServedKind(connections[i].Kind)) connections[i].TBase = basePeriod;

  ComputeFramesPerMap(config);

  int64_t snapshot = kSnapshotHeadSize;
  for (int i = 1; i <= limit; ++i) {
    TConnection& c = connections[i];
    SetCodes(c);
    const FrameLengths f = MeasureFrames(c);
    // Positions are narrowed to 16 bits without a further check, so they are assigned only after
    // this test. One frame too long refuses both.
    if (f.Fits()) {
      SetPositions(c, true);
      SetPositions(c, false);
      c.RawFrameLen = static_cast<int16_t>(f.raw);
      c.ValueFrameLen = static_cast<uint16_t>(f.value);
      // Can reach 32771, which needs the unsigned field.
      c.SnapshotFrameLen = static_cast<uint16_t>(f.value + 4);
    } else {
      ClearPositions(c);
      c.RawFrameLen = 0;
      c.ValueFrameLen = 0;
      c.SnapshotFrameLen = 0;
      if (report == RefusalReport::Tell) RefuseConnection(i, c, f);
    }
    // A refused connection gets a start too, but as its length is 0 the next one begins at the
    // same place.
    c.FrameStart = static_cast<int32_t>(snapshot);
    snapshot += c.SnapshotFrameLen;
  }
  config.SnapshotSize = static_cast<int32_t>(snapshot);
}

}  // namespace zym
