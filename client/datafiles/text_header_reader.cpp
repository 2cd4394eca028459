#include "client/datafiles/text_header_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <type_traits>
#include <unordered_set>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/head_text_keys.h"
#include "common/byte_io.h"
#include "common/convert.h"
#include "common/log.h"
#include "platform/paths.h"

namespace zym {

namespace {

constexpr std::string_view kOffsetKey = "channel_offset:";
constexpr std::string_view kCountKey = "num:";

// The value of the first `key` at or after `from`: the text behind the key up
// to the first CR (with lineFeedEnds also LF). False without a key or an end.
bool KeyValue(std::string_view head, std::string_view key, std::size_t from, bool lineFeedEnds,
              std::string_view& value, std::size_t& end) {
  if (from > head.size()) return false;
  const std::size_t at = head.find(key, from);
  if (at == std::string_view::npos) return false;
  const std::size_t start = at + key.size();
  end = lineFeedEnds ? head.find_first_of("\r\n", start) : head.find('\r', start);
  if (end == std::string_view::npos) return false;
  value = head.substr(start, end - start);
  return true;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return 0;
}

// ---- Version 18: one run of fixed-width values ------------------------------

enum class RunKind { kNone, kU8, kS8, kS16, kU16, kS32, kU32, kF32, kF64, kBit, kText };

RunKind CommonRunKind(std::string_view type) {
  if (type == "BYTE") return RunKind::kU8;
  if (type == "SINT") return RunKind::kS8;
  if (type == "INT") return RunKind::kS16;
  if (type == "WORD") return RunKind::kU16;
  if (type == "DINT") return RunKind::kS32;
  if (type == "DWORD") return RunKind::kU32;
  if (type == "REAL") return RunKind::kF32;
  if (type == "DOUBLE") return RunKind::kF64;
  if (type == "BIT") return RunKind::kBit;
  if (IsTextSampleType(type)) return RunKind::kText;
  return RunKind::kNone;
}

int64_t RunWidth(RunKind kind, int16_t stringLength) {
  switch (kind) {
    case RunKind::kU8: case RunKind::kS8: case RunKind::kBit: return 1;
    case RunKind::kS16: case RunKind::kU16: return 2;
    case RunKind::kS32: case RunKind::kU32: case RunKind::kF32: return 4;
    case RunKind::kF64: return 8;
    case RunKind::kText: return stringLength;
    case RunKind::kNone: break;
  }
  return 0;
}

// Integers of one chunk to single precision; the chunk's extremes go to
// mx/mn. The extremes are kept as integers, so the loop vectorizes: the
// conversion never reorders values, so the float of the largest integer is
// the largest float.
template <class T>
void ConvertIntegers(const uint8_t* p, std::size_t n, float* out, float& mx, float& mn) {
  if (n == 0) return;
  T hi = std::numeric_limits<T>::lowest();
  T lo = std::numeric_limits<T>::max();
  for (std::size_t i = 0; i < n; ++i) {
    T raw;
    std::memcpy(&raw, p + i * sizeof(T), sizeof(T));
    out[i] = static_cast<float>(raw);
    hi = raw > hi ? raw : hi;
    lo = raw < lo ? raw : lo;
  }
  const float fhi = static_cast<float>(hi);
  const float flo = static_cast<float>(lo);
  mx = fhi > mx ? fhi : mx;
  mn = flo < mn ? flo : mn;
}

// Floating-point numbers of one chunk to single precision; NaN never counts.
// The lanes below keep the same extremes as one value after the other would,
// except that a zero extreme may come out with either sign: ReadCommonRun
// settles that on the whole run.
template <class T>
void ConvertFloats(const uint8_t* p, std::size_t n, float* out, float& mx, float& mn) {
  std::size_t i = 0;
#if defined(__SSE2__)
  __m128 hi = _mm_set1_ps(mx);
  __m128 lo = _mm_set1_ps(mn);
  for (; i + 4 <= n; i += 4) {
    __m128 v;
    if constexpr (std::is_same_v<T, float>) {
      v = _mm_loadu_ps(reinterpret_cast<const float*>(p + i * 4));
    } else {
      const __m128 a = _mm_cvtpd_ps(_mm_loadu_pd(reinterpret_cast<const double*>(p + i * 8)));
      const __m128 b = _mm_cvtpd_ps(_mm_loadu_pd(reinterpret_cast<const double*>(p + i * 8 + 16)));
      v = _mm_movelh_ps(a, b);
    }
    _mm_storeu_ps(out + i, v);
    // max(v, hi) is v > hi ? v : hi, lane by lane: a NaN keeps hi.
    hi = _mm_max_ps(v, hi);
    lo = _mm_min_ps(v, lo);
  }
  float his[4], los[4];
  _mm_storeu_ps(his, hi);
  _mm_storeu_ps(los, lo);
  for (int k = 0; k < 4; ++k) {
    mx = his[k] > mx ? his[k] : mx;
    mn = los[k] < mn ? los[k] : mn;
  }
#endif
  for (; i < n; ++i) {
    T raw;
    std::memcpy(&raw, p + i * sizeof(T), sizeof(T));
    const float v = static_cast<float>(raw);
    out[i] = v;
    mx = v > mx ? v : mx;
    mn = v < mn ? v : mn;
  }
}

void ConvertChunk(RunKind kind, const uint8_t* p, std::size_t n, float* out, float& mx, float& mn) {
  switch (kind) {
    case RunKind::kU8: ConvertIntegers<uint8_t>(p, n, out, mx, mn); break;
    case RunKind::kS8: ConvertIntegers<int8_t>(p, n, out, mx, mn); break;
    case RunKind::kS16: ConvertIntegers<int16_t>(p, n, out, mx, mn); break;
    case RunKind::kU16: ConvertIntegers<uint16_t>(p, n, out, mx, mn); break;
    case RunKind::kS32: ConvertIntegers<int32_t>(p, n, out, mx, mn); break;
    case RunKind::kU32: ConvertIntegers<uint32_t>(p, n, out, mx, mn); break;
    case RunKind::kF32: ConvertFloats<float>(p, n, out, mx, mn); break;
    case RunKind::kF64: ConvertFloats<double>(p, n, out, mx, mn); break;
    case RunKind::kBit:
      for (std::size_t i = 0; i < n; ++i) out[i] = p[i] != 0 ? 1.0f : 0.0f;
      break;
    case RunKind::kText: case RunKind::kNone: break;
  }
}

// A zero extreme takes the sign of the first zero of the run, as reading one
// value after the other keeps the first value that reaches an extreme.
float FirstZero(const float* v, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i)
    if (v[i] == 0.0f) return v[i];
  return 0.0f;
}

// A run is read in chunks of about this many bytes: the buffer stays in the
// cache and small, whatever the run's length.
constexpr std::size_t kChunkBytes = 256 * 1024;

std::vector<uint8_t>& ChunkBuffer() {
  thread_local std::vector<uint8_t> buffer;
  return buffer;
}

std::vector<uint64_t>& PassedBlocks() {
  thread_local std::vector<uint64_t> passed;
  return passed;
}

SampleReadReport ReadCommonRun(const ByteSource& file, const TextHeaderRequest& r,
                               const TextChannelPlace& place, SlotState& slot,
                               SampleArray& samples, TextArray& texts) {
  SampleReadReport report;
  const RunKind kind = CommonRunKind(r.type);
  const int64_t width = RunWidth(kind, r.stringLength);
  const bool text = kind == RunKind::kText;
  // Texts of no length have nothing to read.
  if (width < 1 || place.offset < 0 || place.count <= 0) return report;
  const int64_t old = std::max<int32_t>(0, slot.count);
  if (place.count > SlotCeiling(text, r.slotLimit) - old) return report;
  // All values or none: a run that does not fit in the file reads nothing,
  // before anything is allocated for it.
  const uint64_t bytes = static_cast<uint64_t>(place.count) * static_cast<uint64_t>(width);
  if (!file.Holds(static_cast<uint64_t>(place.offset), bytes)) return report;

  const std::size_t perChunk =
      std::max<std::size_t>(1, kChunkBytes / static_cast<std::size_t>(width));
  std::vector<uint8_t>& buffer = ChunkBuffer();
  buffer.resize(perChunk * static_cast<std::size_t>(width));
  const std::size_t total = static_cast<std::size_t>(place.count);
  const std::size_t keep = std::min<std::size_t>(static_cast<std::size_t>(width), kTextLength);
  if (text) texts.resize(static_cast<std::size_t>(old) + total);
  else samples.resize(static_cast<std::size_t>(old) + total);

  float mx = -std::numeric_limits<float>::infinity();
  float mn = std::numeric_limits<float>::infinity();
  uint64_t at = static_cast<uint64_t>(place.offset);
  for (std::size_t done = 0; done < total;) {
    const std::size_t n = std::min(perChunk, total - done);
    const std::size_t chunk = n * static_cast<std::size_t>(width);
    const std::size_t to = static_cast<std::size_t>(old) + done;
    if (!file.ReadExact(at, buffer.data(), chunk)) {
      // A short read leaves the slot as it was.
      if (text) texts.resize(static_cast<std::size_t>(old));
      else samples.resize(static_cast<std::size_t>(old));
      return report;
    }
    if (text) {
      for (std::size_t i = 0; i < n; ++i)
        texts[to + i].assign(std::string_view(
            reinterpret_cast<const char*>(buffer.data()) + i * static_cast<std::size_t>(width), keep));
    } else {
      ConvertChunk(kind, buffer.data(), n, samples.data() + to, mx, mn);
    }
    done += n;
    at += chunk;
  }
  slot.count = static_cast<int32_t>(old + place.count);
  if (kind == RunKind::kF32 || kind == RunKind::kF64) {
    const float* run = samples.data() + old;
    if (mx == 0.0f) mx = FirstZero(run, total);
    if (mn == 0.0f) mn = FirstZero(run, total);
  }
  // Switches and texts leave the range alone.
  if (mx >= mn) {
    WidenRange(slot, mx);
    WidenRange(slot, mn);
  }
  return report;
}

// ---- Versions 19 and 20: chains of run-length blocks ------------------------

enum class ItemKind { kNone, kReal, kDint, kDword, kInt, kWord, kBit19, kBit20 };

ItemKind BlockItemKind(int16_t version, std::string_view type) {
  if (type == "REAL") return ItemKind::kReal;
  if (type == "DINT") return ItemKind::kDint;
  if (type == "DWORD") return ItemKind::kDword;
  if (type == "INT") return ItemKind::kInt;
  if (type == "WORD") return ItemKind::kWord;
  if (type == "BIT") return version == 20 ? ItemKind::kBit20 : ItemKind::kBit19;
  return ItemKind::kNone;
}

uint32_t ItemSize(ItemKind kind) {
  switch (kind) {
    case ItemKind::kReal: case ItemKind::kDint: case ItemKind::kDword: return 5;
    case ItemKind::kInt: case ItemKind::kWord: return 3;
    case ItemKind::kBit19: return 1;
    case ItemKind::kBit20: return 2;
    case ItemKind::kNone: break;
  }
  return 0;
}

// One item: its repeat count and value. Long counts carry 128 on top; an
// item below that stands for no samples.
template <ItemKind K>
inline void DecodeItem(const uint8_t* p, uint32_t& repeat, float& value) {
  if constexpr (K == ItemKind::kReal) {
    repeat = p[0];
    value = LoadF32(p + 1);
    if (std::isnan(value)) value = 0;
  } else if constexpr (K == ItemKind::kDint || K == ItemKind::kDword) {
    repeat = p[0] >= 128 ? p[0] - 128u : 0u;
    const uint32_t raw = LoadU32(p + 1);
    value = K == ItemKind::kDint ? static_cast<float>(static_cast<int32_t>(raw))
                                 : static_cast<float>(raw);
  } else if constexpr (K == ItemKind::kInt || K == ItemKind::kWord) {
    repeat = p[0];
    const uint16_t raw = LoadU16(p + 1);
    value = K == ItemKind::kInt ? static_cast<float>(static_cast<int16_t>(raw))
                                : static_cast<float>(raw);
  } else if constexpr (K == ItemKind::kBit19) {
    repeat = p[0] & 0x7Fu;
    value = (p[0] & 0x80u) ? 1.0f : 0.0f;
  } else {
    const uint16_t w = LoadU16(p);
    repeat = w & 0x3FFFu;  // bit 14 carries nothing
    value = (w & 0x8000u) ? 1.0f : 0.0f;
  }
}

// The extremes of decoded values, four at a time; the values hold no NaN.
// A zero extreme takes the sign of the first zero, as reading one value after
// the other would.
void FloatExtremes(const float* v, std::size_t n, float& mx, float& mn) {
  std::size_t i = 0;
  float hi = -std::numeric_limits<float>::infinity();
  float lo = std::numeric_limits<float>::infinity();
#if defined(__SSE2__)
  __m128 his = _mm_set1_ps(hi);
  __m128 los = _mm_set1_ps(lo);
  for (; i + 4 <= n; i += 4) {
    const __m128 x = _mm_loadu_ps(v + i);
    his = _mm_max_ps(x, his);
    los = _mm_min_ps(x, los);
  }
  float h[4], l[4];
  _mm_storeu_ps(h, his);
  _mm_storeu_ps(l, los);
  for (int k = 0; k < 4; ++k) {
    hi = h[k] > hi ? h[k] : hi;
    lo = l[k] < lo ? l[k] : lo;
  }
#endif
  for (; i < n; ++i) {
    hi = v[i] > hi ? v[i] : hi;
    lo = v[i] < lo ? v[i] : lo;
  }
  if (hi == 0.0f) hi = FirstZero(v, n);
  if (lo == 0.0f) lo = FirstZero(v, n);
  mx = hi;
  mn = lo;
}

// Appends one block's items; false when they would pass the ceiling.
template <ItemKind K>
bool AppendItems(const uint8_t* items, uint32_t n, uint32_t divisor, int64_t ceiling,
                 SlotState& slot, SampleArray& samples) {
  constexpr uint32_t size = K == ItemKind::kReal || K == ItemKind::kDint || K == ItemKind::kDword ? 5
                            : K == ItemKind::kInt || K == ItemKind::kWord                      ? 3
                            : K == ItemKind::kBit19                                              ? 1
                                                                                                 : 2;
  int64_t total = 0;
  bool runsOfOne = divisor == 1;
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t repeat;
    float value;
    DecodeItem<K>(items + i * size, repeat, value);
    total += repeat;
    runsOfOne &= repeat == 1;
  }
  total *= divisor;
  const int64_t old = slot.count;
  if (total > ceiling - old) return false;
  if (total == 0) return true;
  if (samples.size() < static_cast<std::size_t>(old + total))
    samples.resize(static_cast<std::size_t>(old + total));
  float* const first = samples.data() + old;
  if (runsOfOne) {
    // The common block of runs of one: one sample per item, no branches.
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t repeat;
      DecodeItem<K>(items + i * size, repeat, first[i]);
    }
  } else {
    float* out = first;
    for (uint32_t i = 0; i < n; ++i) {
      uint32_t repeat;
      float value;
      DecodeItem<K>(items + i * size, repeat, value);
      out = std::fill_n(out, repeat * divisor, value);
    }
  }
  constexpr bool kSwitch = K == ItemKind::kBit19 || K == ItemKind::kBit20;
  if constexpr (!kSwitch) {
    // NaN is read as 0 before, so the decoded values carry none. Long
    // repeats are cheaper to range by their items than by their samples.
    float mx = -std::numeric_limits<float>::infinity();
    float mn = std::numeric_limits<float>::infinity();
    if (total <= 8 * int64_t{n}) {
      FloatExtremes(first, static_cast<std::size_t>(total), mx, mn);
    } else {
      for (uint32_t i = 0; i < n; ++i) {
        uint32_t repeat;
        float value;
        DecodeItem<K>(items + i * size, repeat, value);
        if (repeat == 0) continue;
        mx = value > mx ? value : mx;
        mn = value < mn ? value : mn;
      }
    }
    WidenRange(slot, mx);
    WidenRange(slot, mn);
  }
  slot.count = static_cast<int32_t>(old + total);
  return true;
}

bool AppendBlock(ItemKind kind, const uint8_t* items, uint32_t n, uint32_t divisor,
                 int64_t ceiling, SlotState& slot, SampleArray& samples) {
  switch (kind) {
    case ItemKind::kReal: return AppendItems<ItemKind::kReal>(items, n, divisor, ceiling, slot, samples);
    case ItemKind::kDint: return AppendItems<ItemKind::kDint>(items, n, divisor, ceiling, slot, samples);
    case ItemKind::kDword: return AppendItems<ItemKind::kDword>(items, n, divisor, ceiling, slot, samples);
    case ItemKind::kInt: return AppendItems<ItemKind::kInt>(items, n, divisor, ceiling, slot, samples);
    case ItemKind::kWord: return AppendItems<ItemKind::kWord>(items, n, divisor, ceiling, slot, samples);
    case ItemKind::kBit19: return AppendItems<ItemKind::kBit19>(items, n, divisor, ceiling, slot, samples);
    case ItemKind::kBit20: return AppendItems<ItemKind::kBit20>(items, n, divisor, ceiling, slot, samples);
    case ItemKind::kNone: break;
  }
  return true;
}

SampleReadReport ReadBlockChain(const ByteSource& file, const TextHeaderRequest& r,
                                const TextChannelPlace& place, SlotState& slot,
                                SampleArray& samples) {
  SampleReadReport report;
  const ItemKind kind = BlockItemKind(r.version, r.type);
  if (kind == ItemKind::kNone || place.offset < 0) return report;
  const uint32_t size = ItemSize(kind);
  const int64_t ceiling = SlotCeiling(false, r.slotLimit);
  if (slot.count < 0) slot.count = 0;
  // Values behind the count are of no meaning: a working array that is
  // already long enough is written over without being cleared first.
  if (samples.size() < static_cast<std::size_t>(slot.count))
    samples.resize(static_cast<std::size_t>(slot.count));

  // A block is read with its head in one call: as many bytes as the largest
  // block holds, or what is left of the file.
  const std::size_t largest = 6 + std::size_t{kMaxTextBlockItems} * size;
  std::vector<uint8_t>& block = ChunkBuffer();
  if (block.size() < largest) block.resize(largest);
  // A chain that comes back to a block it passed would go on for ever. While
  // the blocks only move forward, none can repeat: the set is made only when
  // a chain turns back.
  std::vector<uint64_t>& passed = PassedBlocks();
  passed.clear();
  std::unordered_set<uint64_t> visited;
  bool forward = true;
  uint64_t at = static_cast<uint64_t>(place.offset);
  for (;;) {
    bool repeated = false;
    if (forward && (passed.empty() || at > passed.back())) {
      passed.push_back(at);
    } else {
      if (forward) {
        visited.insert(passed.begin(), passed.end());
        forward = false;
      }
      repeated = !visited.insert(at).second;
    }
    if (repeated || !file.Holds(at, 6)) {
      report.damaged = true;
      break;
    }
    const std::size_t want =
        static_cast<std::size_t>(std::min<uint64_t>(largest, file.Size() - at));
    const std::size_t got = file.ReadAt(at, block.data(), want);
    if (got < 6) break;  // the disk failed: stop quietly
    const uint16_t n = LoadU16(block.data());
    const uint32_t next = LoadU32(block.data() + 2);
    if (n > kMaxTextBlockItems || got - 6 < std::size_t{n} * size ||
        !AppendBlock(kind, block.data() + 6, n, r.divisor, ceiling, slot, samples)) {
      report.damaged = true;
      break;
    }
    if (next == 0) break;
    at = next;
  }
  samples.resize(static_cast<std::size_t>(slot.count));
  return report;
}

}  // namespace

bool IsTextSampleType(std::string_view type) {
  return type == "STRING" || type == "LSTRING" || type == "CHAR";
}

uint32_t ChannelOffsetFromAddress(std::string_view address) {
  auto d = [&](int i) -> uint32_t {
    const std::size_t at = static_cast<std::size_t>(i) + 1;  // behind the "O"
    return at < address.size() ? static_cast<uint32_t>(HexDigit(address[at])) : 0u;
  };
  const uint32_t nibbles[8] = {d(8) ^ d(10),        d(9) ^ d(11), d(0) ^ d(12),
                               d(1) ^ d(13),        d(4) ^ d(6) ^ d(10),
                               d(5) ^ d(7) ^ d(11), d(2) ^ d(14), d(3) ^ d(15)};
  uint32_t offset = 0;
  for (uint32_t n : nibbles) offset = (offset << 4) | n;
  return offset;
}

TextChannelPlace FindTextChannel(std::string_view head, const TextHeaderRequest& r) {
  TextChannelPlace place;
  const bool common = r.version == 18;
  const int64_t back = common ? kCommonSearchBack : kBlockSearchBack;
  std::size_t from = static_cast<std::size_t>(std::max<int64_t>(0, int64_t{r.storedPos} - back));
  const int attempts = r.version == 20 ? kAddressAttempts : 1;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (from > head.size()) return place;
    const std::size_t line = FindChannelKey(head, from, kMaxHeadText, r.channelNumber, !common);
    if (line == std::string_view::npos) return place;
    if (attempt == 1) place.storePos = static_cast<int32_t>(line);

    std::string_view value;
    std::size_t end = 0;
    if (!KeyValue(head, kOffsetKey, line, common, value, end)) return place;
    if (common) {
      std::string_view count;
      std::size_t countEnd = 0;
      if (!KeyValue(head, kCountKey, end, true, count, countEnd)) return place;
      place.offset = StrToIntSafe(value);
      place.count = StrToIntSafe(count);
      place.found = true;
      return place;
    }
    if (r.version == 19) {
      place.offset = StrToIntSafe(value.substr(0, 12));
      place.found = true;
      return place;
    }
    if (value.size() != 17 || value[0] != 'O') {
      place.fault = AddressFault::kWrong;
      place.address = std::string(value);
      return place;
    }
    place.offset = ChannelOffsetFromAddress(value);
    if (place.offset != 0) {
      place.found = true;
      return place;
    }
    // Offset 0 is no channel's: another line of the same number may hold it.
    if (attempt == attempts) {
      place.fault = AddressFault::kZero;
      place.address = std::string(value);
      return place;
    }
    from = end;
  }
  return place;
}

SampleReadReport ReadTextHeaderSamples(const ByteSource& file, const TextHeaderRequest& r,
                                       const TextChannelPlace& place, SlotState& slot,
                                       SampleArray& samples, TextArray& texts) {
  if (!place.found) return {};
  if (r.version == 18) return ReadCommonRun(file, r, place, slot, samples, texts);
  if (r.version == 19 || r.version == 20) return ReadBlockChain(file, r, place, slot, samples);
  return {};
}

void MarkBadTextFile(const std::string& fileName, int32_t port, const std::string& signalName) {
  // A name kept in Windows form marks the file it was opened as.
  std::string path = fileName;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    const std::string mapped = platform::MapWindowsPath(fileName);
    if (!mapped.empty()) path = platform::ResolvePathNoCase(mapped);
  }
  const std::string marker = path + ".bad";
  if (::stat(marker.c_str(), &st) == 0) return;
  std::string text = "\"" + fileName + "\", " + std::to_string(port) + ":" + signalName + "!";
  WriteLog(true, "sReadiba", 1000, text);
  const int fd = ::open(marker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd >= 0) ::close(fd);
}

}  // namespace zym
