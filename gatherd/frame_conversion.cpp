/*
 * Turns each received raw frame body into a value body of 32-bit floats. Before frames arrive, a
 * connection's signals are reduced to a compact table that also knows the outermost bytes they
 * touch. A receiver then takes a spare raw body, fills it and ends the frame, which takes a spare
 * value body, runs the three routines over the pair and publishes both. The table's swap mode lets
 * at most one routine act, so calling all three converts a frame once.
 */
#include "gatherd/frame_conversion.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "common/frame_layout.h"

namespace zym::gatherd {

static_assert(std::endian::native == std::endian::little, "frame bodies are read as little-endian values");

namespace {

enum TypeCodes : uint8_t {
  kByte = 0, kInt = 1, kDint = 2, kWord = 3, kDword = 4, kReal = 5, kDouble = 6,
  kText = 7, kBit = 9, kDateTime = 10, kSint = 11, kInt64 = 18, kUint64 = 19,
};

// How multi-byte numbers are rearranged before they are read little-endian.
enum class Order { Little, Big, Register };

template <Order O>
inline uint16_t Arrange16(uint16_t v) {
  if constexpr (O == Order::Little) return v;
  return static_cast<uint16_t>((v >> 8) | (v << 8));  // big-endian and register order agree here
}

// Register order exchanges the bytes inside each 16-bit half but leaves the halves in place, so
// the low register comes first. Bytes 12 34 56 78 load as 0x78563412 and become 0x56781234, where
// big-endian gives 0x12345678.
template <Order O>
inline uint32_t Arrange32(uint32_t v) {
  if constexpr (O == Order::Little) return v;
  if constexpr (O == Order::Big) return __builtin_bswap32(v);
  return ((v & 0x00FF00FFu) << 8) | ((v >> 8) & 0x00FF00FFu);
}

template <Order O>
inline uint64_t Arrange64(uint64_t v) {
  if constexpr (O == Order::Little) return v;
  if constexpr (O == Order::Big) return __builtin_bswap64(v);
  return ((v & 0x00FF00FF00FF00FFull) << 8) | ((v >> 8) & 0x00FF00FF00FF00FFull);
}

template <class T>
inline T Load(const uint8_t* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StoreFloat(uint8_t* p, float f) { std::memcpy(p, &f, 4); }

// Whether [at, at + n) lies inside a span of `size` bytes.
inline bool Inside(int64_t at, int64_t n, std::size_t size) {
  // Working in 64 bits keeps the sum of 32-bit positions from overflowing. In 10 bytes, a 4-byte
  // value fits at 6 but not at 7.
  return at >= 0 && n >= 0 && at + n <= static_cast<int64_t>(size);
}

// Bytes a signal reads and writes; 0 for codes that write nothing.
struct Sizes {
  int64_t raw, value;
};
// Numbers take 4 bytes in the value body whatever their raw width, because they end up as floats.
// A text of length 0 has a value size of 0 and so counts as writing nothing.
inline Sizes SizesOf(const ConversionSignal& s) {
  switch (s.Type) {
    case kByte: case kSint: return {1, 4};
    case kBit: return {1, 1};
    case kInt: case kWord: return {2, 4};
    case kDint: case kDword: case kReal: return {4, 4};
    case kDouble: case kInt64: case kUint64: return {8, 4};
    case kText: return {s.Len, s.Len};
    default: return {0, 0};
  }
}

// Checked: each signal is tested against the bodies (a table or offsets
// that reach outside them); else the caller has found that all fit.
template <Order O, bool Checked>
void ConvertSignals(const std::vector<ConversionSignal>& signals, std::span<const uint8_t> raw,
                    std::span<uint8_t> value, int64_t rawOffset, int64_t valueOffset) {
  const uint8_t* r = raw.data();
  uint8_t* v = value.data();
  for (const ConversionSignal& s : signals) {
    const int64_t from = rawOffset + s.Raw;
    const int64_t to = valueOffset + s.Value;
    if constexpr (Checked) {
      const Sizes n = SizesOf(s);
      if (n.value == 0 || !Inside(from, n.raw, raw.size()) || !Inside(to, n.value, value.size())) continue;
    }
    const uint8_t* in = r + from;
    uint8_t* out = v + to;
    switch (s.Type) {
      case kByte: StoreFloat(out, static_cast<float>(in[0])); break;
      // The signed cast comes before the widening, so 0xFF becomes -1 and not 255.
      case kSint: StoreFloat(out, static_cast<float>(static_cast<int8_t>(in[0]))); break;
      case kBit: out[0] = in[0]; break;
      case kInt:
        StoreFloat(out, static_cast<float>(static_cast<int16_t>(Arrange16<O>(Load<uint16_t>(in)))));
        break;
      case kWord: StoreFloat(out, static_cast<float>(Arrange16<O>(Load<uint16_t>(in)))); break;
      case kDint:
        // A float holds 24 significant bits, so large integers are rounded: 16777217 arrives as
        // 16777216. The other wide integer types share this.
        StoreFloat(out, static_cast<float>(static_cast<int32_t>(Arrange32<O>(Load<uint32_t>(in)))));
        break;
      case kDword: StoreFloat(out, static_cast<float>(Arrange32<O>(Load<uint32_t>(in)))); break;
      case kReal: {
        // The four bytes as they are after the byte-order step.
        const uint32_t bits = Arrange32<O>(Load<uint32_t>(in));
        std::memcpy(out, &bits, 4);
        break;
      }
      case kDouble:
        StoreFloat(out, static_cast<float>(std::bit_cast<double>(Arrange64<O>(Load<uint64_t>(in)))));
        break;
      case kInt64:
        StoreFloat(out, static_cast<float>(static_cast<int64_t>(Arrange64<O>(Load<uint64_t>(in)))));
        break;
      case kUint64: StoreFloat(out, static_cast<float>(Arrange64<O>(Load<uint64_t>(in)))); break;
      case kText: {
        const int n = s.Len;
        if constexpr (O == Order::Register) {
          // Pair by pair; an odd last position is not written.
          for (int k = 0; k + 1 < n; k += 2) {
            out[k] = in[k + 1];
            out[k + 1] = in[k];
          }
        } else {
          std::memcpy(out, in, static_cast<std::size_t>(n));
        }
        // Zero bytes turn into spaces, so the text fills its length without a terminator. The loop
        // also covers an odd last position that the pair exchange left alone.
        for (int k = 0; k < n; ++k)
          if (out[k] == 0) out[k] = ' ';
        break;
      }
      default: break;  // DATETIM and unknown codes write nothing
    }
  }
}

// Kept out of line, so that the routines that do not act (two of the three
// calls of every frame) and the whole-body copy stay a few instructions.
template <Order O>
[[gnu::noinline]] void ConvertSignals(const ConversionTable& t, std::span<const uint8_t> raw, std::span<uint8_t> value,
                    int64_t rawOffset, int64_t valueOffset) {
  // The bounds are the extremes over the whole list, so if they fit, each signal fits. One signal
  // outside sends the table down the checked path, where those that fit are still converted. An
  // empty table has bounds of 0 and nothing to loop over.
  const bool allInside = rawOffset + t.MinRaw >= 0 && rawOffset + t.RawEnd <= static_cast<int64_t>(raw.size()) &&
                         valueOffset + t.MinValue >= 0 &&
                         valueOffset + t.ValueEnd <= static_cast<int64_t>(value.size());
  if (allInside)
    ConvertSignals<O, false>(t.Signals(), raw, value, rawOffset, valueOffset);
  else
    ConvertSignals<O, true>(t.Signals(), raw, value, rawOffset, valueOffset);
}

// Mode 3: (bodyLen div 2) byte pairs from rawOffset exchanged in place, as
// many as lie inside the raw body.
[[gnu::noinline]] void ExchangePairs(std::span<uint8_t> raw, int64_t bodyLen, int64_t rawOffset) {
  if (rawOffset < 0 || bodyLen < 2 || rawOffset >= static_cast<int64_t>(raw.size())) return;
  // A trailing odd byte stays put: a length of 7 gives 3 pairs. The exchange changes the raw body
  // itself, so a second run over the same frame would undo it, and the raw body is published in
  // exchanged form.
  const int64_t pairs = std::min(bodyLen / 2, (static_cast<int64_t>(raw.size()) - rawOffset) / 2);
  uint8_t* p = raw.data() + rawOffset;
  for (int64_t k = 0; k < pairs; ++k) std::swap(p[2 * k], p[2 * k + 1]);
}

}  // namespace

ConversionTable MakeConversionTable(const TConnection& c) {
  ConversionTable t;
  t.Swap = c.Swap;
  t.SameFrameLayout = c.SameFrameLayout;
  t.RawFrameLen = c.RawFrameLen;
  // Signals are numbered from 1 and element 0 is not read, so 11 elements hold 10 signals. An
  // empty vector gives -1, which the clamp below turns into 0.
  const int held = static_cast<int>(c.Vars.size()) - 1;
  const int n = std::max(0, std::min<int>(c.CH, held));
  std::vector<ConversionSignal> list;
  list.reserve(static_cast<std::size_t>(n));
  for (int k = 1; k <= n; ++k) {
    const TVar& v = c.Vars[k];
    list.push_back(ConversionSignal{v.FramePosRecv, v.ValuePos, static_cast<uint16_t>(v.Len), v.TypeCode});
  }
  t.SetSignals(std::move(list));
  return t;
}

void ConversionTable::SetSignals(std::vector<ConversionSignal> list) {
  // Signals that write nothing (DATETIM, unknown codes, empty texts) are
  // left out: a frame never even points at their positions.
  std::erase_if(list, [](const ConversionSignal& s) { return SizesOf(s).value == 0; });
  signals_ = std::move(list);
  bool any = false;
  MinRaw = RawEnd = MinValue = ValueEnd = 0;
  for (const ConversionSignal& s : signals_) {
    const Sizes n = SizesOf(s);
    // The first signal sets the bounds outright, so the initial zeros do not widen them: a lone
    // 4-byte signal at 20 gives 20 to 24, not 0 to 24.
    if (!any || s.Raw < MinRaw) MinRaw = s.Raw;
    if (!any || s.Value < MinValue) MinValue = s.Value;
    RawEnd = std::max(any ? RawEnd : INT64_MIN, s.Raw + n.raw);
    ValueEnd = std::max(any ? ValueEnd : INT64_MIN, s.Value + n.value);
    any = true;
  }
}

// Modes 0 and 1 belong to S, 2 to W and 3 to A. The signal walk takes its positions from the
// table; bodyLen matters just to the whole-body copy and the pair exchange.
void ConvertFrame(ConvertRoutine routine, const ConversionTable& table, std::span<uint8_t> raw,
                  std::span<uint8_t> value, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset) {
  switch (routine) {
    case ConvertRoutine::S:
      if (table.Swap == 0) {
        if (table.SameFrameLayout == 1) {
          // The fast path: raw and value bodies have the same layout.
          if (bodyLen > 0 && Inside(rawOffset, bodyLen, raw.size()) && Inside(valueOffset, bodyLen, value.size()))
            std::memcpy(value.data() + valueOffset, raw.data() + rawOffset, static_cast<std::size_t>(bodyLen));
          // There is no fallback: a copy that does not fit leaves the value body as it was,
          // without trying the signals.
          return;
        }
        ConvertSignals<Order::Little>(table, raw, value, rawOffset, valueOffset);
      } else if (table.Swap == 1) {
        ConvertSignals<Order::Big>(table, raw, value, rawOffset, valueOffset);
      }
      return;
    case ConvertRoutine::W:
      if (table.Swap == 2) ConvertSignals<Order::Register>(table, raw, value, rawOffset, valueOffset);
      return;
    case ConvertRoutine::A:
      if (table.Swap == 3) {
        // The exchange must come first, as the little-endian reads below rely on it. Bytes 12 34
        // 56 78 become 34 12 78 56 and read as 0x56781234. Unlike in mode 2, single-byte signals
        // also see their neighbours exchanged.
        ExchangePairs(raw, bodyLen, rawOffset);
        ConvertSignals<Order::Little>(table, raw, value, rawOffset, valueOffset);
      }
      return;
  }
}

// An index outside 1 to 100 is ignored. The body pointers are kept but not owned, so the bodies
// must outlive their use here; a null one leaves the connection unprepared.
void FrameConverter::Prepare(int i, const TConnection& c, FrameBodies* raw, FrameBodies* value) {
  if (i < 1 || i > 100) return;
  Connection& conn = conns_[i];
  conn.table = MakeConversionTable(c);
  conn.raw = raw;
  conn.value = value;
  conn.rawBody = {};
  conn.valueBody = {};
}

const ConversionTable& FrameConverter::Table(int i) const {
  static const ConversionTable kNone;
  return i >= 1 && i <= 100 ? conns_[i].table : kNone;
}

std::span<uint8_t> FrameConverter::BeginFrame(int i) {
  if (!Prepared(i)) return {};
  Connection& conn = conns_[i];
  conn.rawBody = conn.raw->BeginWrite();
  return conn.rawBody;
}

void FrameConverter::EndFrame(int i) { EndFrame(i, clock_ ? clock_->Now() : 0.0); }

void FrameConverter::EndFrame(int i, double arrival) {
  if (!Prepared(i)) return;
  Connection& conn = conns_[i];
  conn.valueBody = conn.value->BeginWrite();
  // The bodies exclude the frame head, hence the subtraction and the zero offsets below. A frame
  // length of 114 with the 14-byte head leaves 100; a result of 0 or less makes the copy and the
  // exchange do nothing.
  const int32_t bodyLen = conn.table.RawFrameLen - kFrameHeadSize;
  ConvertFrameS(i, bodyLen, 0, 0);
  ConvertFrameW(i, bodyLen, 0, 0);
  ConvertFrameA(i, bodyLen, 0, 0);
  AfterFrameConverted(static_cast<int16_t>(i));
  // Handed over now: a frame that waited here while ticks were written
  // without it is a stall of its receiver.
  const double handedOver = clock_ ? std::max(clock_->Now(), arrival) : arrival;
  conn.value->Publish(arrival, handedOver);
  conn.raw->Publish(arrival, handedOver);
  // Once published, the bodies are no longer this receiver's to write. With the spans empty, a
  // routine called too late finds no bytes to touch.
  conn.rawBody = {};
  conn.valueBody = {};
}

void FrameConverter::Convert(ConvertRoutine routine, int i, int32_t bodyLen, int32_t valueOffset,
                             int32_t rawOffset) {
  if (!Prepared(i)) return;
  const Connection& conn = conns_[i];
  ConvertFrame(routine, conn.table, conn.rawBody, conn.valueBody, bodyLen, valueOffset, rawOffset);
}

void FrameConverter::ConvertFrameS(int i, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset) {
  Convert(ConvertRoutine::S, i, bodyLen, valueOffset, rawOffset);
}
void FrameConverter::ConvertFrameW(int i, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset) {
  Convert(ConvertRoutine::W, i, bodyLen, valueOffset, rawOffset);
}
void FrameConverter::ConvertFrameA(int i, int32_t bodyLen, int32_t valueOffset, int32_t rawOffset) {
  Convert(ConvertRoutine::A, i, bodyLen, valueOffset, rawOffset);
}

}  // namespace zym::gatherd
