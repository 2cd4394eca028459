/*
 * Works out where a channel's value lies in the online buffer, decodes it, and encodes operator
 * writes into separate images. ComputeMeterFrameLayout lays the connections' frames one after
 * another, LocateChannel turns a connection and channel into a place, and DecodePlacedValue reads
 * that place, so a caller can locate once and decode many times. WriteBackImages finds its signal
 * through the same lookup but uses the raw frame position, and its own mutex guards the images.
 */
#include "client/meters/meter_values.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "common/convert.h"
#include "common/frame_layout.h"

namespace zym {
namespace {

// The last signal a walk over a connection may touch: CH or the array's
// last element, whichever comes first.
int SignalCount(const TConnection& c) {
  const int ch = c.CH;
  // Element 0 is not a signal, hence the minus one: CH 5 with four elements gives 3. An empty
  // array gives 0, which rejects any channel.
  return std::max(0, std::min(ch, static_cast<int>(c.Vars.size()) - 1));
}

// Connections and channels count from 1. The returned pointer leads into config and is valid only
// as long as that is.
const TVar* FindSignal(const ConnectionConfig& config, int connection, int channel, int connectionLimit) {
  if (connection < 1 || connection > connectionLimit) return nullptr;
  if (connection >= static_cast<int>(config.Connections.size())) return nullptr;
  const TConnection& c = config.Connections[static_cast<std::size_t>(connection)];
  if (channel < 1 || channel > SignalCount(c)) return nullptr;
  return &c.Vars[static_cast<std::size_t>(channel)];
}

template <class T>
void PutLittleEndian(uint8_t* out, T value) {
  // The hosts we run on are little-endian; memcpy keeps it free of aliasing.
  static_assert(std::endian::native == std::endian::little);
  std::memcpy(out, &value, sizeof(T));
}

}  // namespace

MeterFrameLayoutPtr ComputeMeterFrameLayout(ConnectionConfigPtr config) {
  auto layout = std::make_shared<MeterFrameLayout>();
  if (!config) config = CurrentConnectionConfig();
  const int limit = ConnectionLimit(*config);
  // One element more than the limit, so that connection numbers index directly; the zeros mean no
  // place.
  layout->FrameStart.assign(static_cast<std::size_t>(std::max(limit, 0)) + 1, 0);
  int64_t start = kSnapshotHeadSize;
  for (int i = 1; i <= limit; ++i) {
    const int32_t len = config->Connections[static_cast<std::size_t>(i)].ValueFrameLen;
    // A connection without a frame takes no room. Lengths 20, 0 and 10 give starts 8, 0 and 32,
    // and a snapshot size of 46.
    if (len <= 0) continue;
    layout->FrameStart[static_cast<std::size_t>(i)] = static_cast<int32_t>(start);
    start += len + 4;
  }
  layout->SnapshotSize = static_cast<int32_t>(std::min<int64_t>(start, INT32_MAX));
  layout->FramesPerMap = config->FramesPerMap;
  // Moved last, since the lines above still read it. Holding it here keeps the signals alive for
  // LocateChannel.
  layout->Config = std::move(config);
  return layout;
}

MeterChannelPlace LocateChannel(const MeterFrameLayout& layout, int connection, int channel) {
  MeterChannelPlace p;
  if (!layout.Config) return p;
  const TVar* v = FindSignal(*layout.Config, connection, channel, layout.ConnectionCount());
  if (!v) return p;
  const int32_t start = layout.FrameStart[static_cast<std::size_t>(connection)];
  if (start <= 0) return p;
  const int16_t valuePos = v->ValuePos;
  const int16_t len = v->Len;
  p.IsBit = v->IsBit != 0;
  // The bit flag wins over the string flag, and whatever is neither is read as a 4-byte float.
  p.IsString = !p.IsBit && v->IsString != 0;
  p.Size = p.IsBit ? 1 : p.IsString ? len : 4;
  // Returns with some members already filled in, so a caller must test Valid before using the
  // others.
  if (p.Size < 0 || valuePos < 0) return p;
  p.Begin = start + valuePos + kFrameHeadSize;
  p.BitIndex = v->BitIndex;
  p.Offset = v->Offset;
  p.Gain = v->Gain;
  p.Valid = true;
  return p;
}

bool DecodePlacedValue(std::span<const uint8_t> buffer, const MeterChannelPlace& place, uint8_t decimals,
                       float& value, std::string& text) {
  value = 0;
  text.clear();
  if (!place.Valid) return false;
  // Added in 64 bits so that a large start cannot overflow and slip past the check.
  if (static_cast<int64_t>(place.Begin) + place.Size > static_cast<int64_t>(buffer.size())) return false;
  const uint8_t* at = buffer.data() + place.Begin;
  if (place.IsBit) {
    // The mask keeps the shift inside the byte: with byte 5, bit index 2 gives on and 1 gives off.
    const bool on = (*at >> (place.BitIndex & 7)) & 1;
    value = on ? 1.0f : 0.0f;
    text = on ? "True" : "False";
    return true;
  }
  if (place.IsString) {
    text = Trim(std::string_view(reinterpret_cast<const char*>(at), static_cast<std::size_t>(place.Size)));
    return true;
  }
  float raw;
  // Copied rather than read through a cast pointer, because the value may lie at an unaligned
  // address.
  std::memcpy(&raw, at, sizeof raw);
  // The offset is subtracted before the gain is applied: raw 120, offset 20 and gain 0.5 give 50.
  const long double scaled =
      (static_cast<long double>(raw) - static_cast<long double>(place.Offset)) * static_cast<long double>(place.Gain);
  value = static_cast<float>(scaled);
  text = FormatValueDec(static_cast<int8_t>(decimals), value, 1e12f);
  // Trimmed only when there is something to trim: the common case keeps its
  // one string.
  if (!text.empty() && (static_cast<unsigned char>(text.front()) <= 32 || static_cast<unsigned char>(text.back()) <= 32))
    text = Trim(text);
  return true;
}

bool DecodeChannelValue(std::span<const uint8_t> buffer, const MeterFrameLayout& layout, int connection,
                        int channel, uint8_t decimals, float& value, std::string& text) {
  return DecodePlacedValue(buffer, LocateChannel(layout, connection, channel), decimals, value, text);
}

// These sizes decide how far Write grows an image, so they must agree with the width its switch
// stores for the same code; a smaller size here would let the store run past the end.
int WriteBackSize(uint8_t typeCode, int16_t len) {
  switch (typeCode) {
    case 0: case 11: case 9: return 1;
    case 1: case 3: return 2;
    case 2: case 4: case 5: return 4;
    case 6: case 10: case 18: case 19: return 8;
    case 7: return std::max<int>(len, 0);
    default: return 0;
  }
}

bool WriteBackImages::Write(const ConnectionConfig& config, int connection, int channel, std::string_view text) {
  const int limit = std::min(ConnectionLimit(config), kImages);
  const TVar* v = FindSignal(config, connection, channel, limit);
  if (!v) return false;
  const int16_t rawPos = v->FramePosRecv;
  const int16_t len = v->Len;
  const bool isBit = v->IsBit != 0;
  // The flags override the signal's own type code, in the same order of precedence as in
  // LocateChannel.
  const uint8_t code = isBit ? 9 : v->IsString ? 7 : v->TypeCode;
  const int size = WriteBackSize(code, len);
  // A code or length that encodes nothing still counts as success, but a negative position is a
  // failure.
  if (rawPos < 0 || size == 0) return size == 0 && rawPos >= 0;
  const std::size_t end = static_cast<std::size_t>(rawPos) + static_cast<std::size_t>(size);

  MutexLock lock(mu_);
  std::vector<uint8_t>& image = images_[static_cast<std::size_t>(connection)];
  if (image.size() < end) image.resize(end, 0);
  // Taken after the resize, which may move the bytes to new storage.
  uint8_t* at = image.data() + rawPos;
  switch (code) {
    case 9: {
      const uint8_t mask = static_cast<uint8_t>(1u << (v->BitIndex & 7));
      // A text above zero sets the bit and any other clears it; the byte's other seven bits belong
      // to other signals and stay.
      if (StrToFloatSafe(text) > 0) *at |= mask;
      else *at &= static_cast<uint8_t>(~mask);
      break;
    }
    case 7: {
      // The bytes after a shorter text are zero, so the image never shows
      // the tail of an earlier, longer one.
      const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size));
      std::memset(at, 0, static_cast<std::size_t>(size));
      std::memcpy(at, text.data(), n);
      break;
    }
    // The narrowing casts keep the low bytes instead of limiting the value: 300 is stored as 44
    // here, and 65537 as 1 in the two-byte case.
    case 0: case 11: PutLittleEndian(at, static_cast<uint8_t>(StrToIntSafe(text))); break;
    case 1: case 3: PutLittleEndian(at, static_cast<uint16_t>(StrToIntSafe(text))); break;
    case 2: case 4: PutLittleEndian(at, static_cast<int32_t>(StrToIntSafe(text))); break;
    case 5: PutLittleEndian(at, StrToFloatSafe(text)); break;
    case 6: case 10: PutLittleEndian(at, static_cast<double>(StrToFloatSafe(text))); break;
    case 18: case 19: PutLittleEndian(at, static_cast<int64_t>(StrToIntSafe(text))); break;
    default: break;
  }
  return true;
}

std::vector<uint8_t> WriteBackImages::Image(int connection) const {
  if (connection < 1 || connection > kImages) return {};
  MutexLock lock(mu_);
  // Returns a copy made under the lock, so the caller can read it while writes go on.
  return images_[static_cast<std::size_t>(connection)];
}

WriteBackImages& TheWriteBackImages() {
  // Built at the first call; the language guarantees a single construction even when several
  // threads arrive together.
  static WriteBackImages images;
  return images;
}

}  // namespace zym
