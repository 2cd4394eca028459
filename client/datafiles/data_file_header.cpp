/*
 * Tells the kind of an open data file from its leading bytes and reads single header fields at
 * fixed offsets, without loading a whole header. The version from DataFileVersion steers the later
 * steps: whether a frame count can bound a channel's samples, and where a head text begins. Reads
 * that fail give zero, version none or an empty text rather than an error.
 */
#include "client/datafiles/data_file_header.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "client/datafiles/file_access.h"
#include "common/records.h"

namespace zym {

std::vector<THeadText> DataFileHeadTexts;

namespace {

bool StartsWith(const char* bytes, std::size_t n, std::string_view magic) {
  return n >= magic.size() && std::memcmp(bytes, magic.data(), magic.size()) == 0;
}

template <class T>
T ReadField(int32_t handle, uint64_t offset) {
  T v{};
  // Returns a fresh zero on failure, so whatever a failed read left in v does not get out.
  if (!IsOpenHandle(handle) || !ReadFileAt(handle, offset, &v, sizeof v)) return T{};
  return v;
}

}  // namespace

int16_t DataFileVersion(int32_t handle) {
  if (!IsOpenHandle(handle)) return kVersionNone;
  char head[kTagLength];
  const std::size_t n = ReadFileUpTo(handle, 0, head, sizeof head);
  int16_t version = kVersionNone;
  if (StartsWith(head, n, "ZymCommon1")) version = kVersionCommon;
  if (StartsWith(head, n, "Zym1")) version = kVersionText19;
  if (StartsWith(head, n, "Zym2")) version = kVersionText20;
  if (StartsWith(head, n, "Zym3")) version = kVersionBare30;
  // The short prefixes above also match files under 20 bytes; a full signature needs the whole
  // tag, since head is not filled beyond n.
  if (n == kTagLength) {
    for (std::size_t i = 0; i < DataFileSignatures.size(); ++i)
      if (std::memcmp(head, DataFileSignatures[i].data(), kTagLength) == 0)
        version = static_cast<int16_t>(DataFileSignatureVersions[i]);
  }
  return version;
}

double ReadHeaderStartTime(int32_t handle) { return ReadField<double>(handle, 20); }
int16_t ReadHeaderConnectionCount(int32_t handle) { return ReadField<int16_t>(handle, 28); }
double ReadHeaderPeriod(int32_t handle) { return ReadField<double>(handle, 30); }
uint32_t ReadHeaderFrameCount(int32_t handle) { return ReadField<uint32_t>(handle, 38); }

bool HasCompactRecords(int32_t handle) {
  char mark[4] = {};
  return IsOpenHandle(handle) && ReadFileAt(handle, kDataFileHeaderSize, mark, sizeof mark) &&
         std::string_view(mark, sizeof mark) == kCompactMark;
}

int64_t ChannelSampleBound(int16_t version, bool compact, int64_t frames, double clk,
                           double channelPeriod) {
  if ((version != kVersion80 && version != kVersion88) || compact) return 0;
  if (frames <= 0 || !(clk > 0) || !std::isfinite(clk)) return 0;
  // With 1000 frames at 100 ms and a channel at 25 ms, perFrame is 4 and the bound (1000 + 16) * 4
  // * 2 = 8128. At 200 ms, or with no period, perFrame is 1 and the bound 2032.
  const double perFrame = channelPeriod > 0 && channelPeriod < clk ? clk / channelPeriod : 1.0;
  const double bound =
      std::ceil(static_cast<double>(frames + kBoundFrameSlack) * perFrame * kBoundRateSlack);
  // Far beyond any slot, yet an exact integer.
  constexpr double kNoLess = static_cast<double>(int64_t{1} << 52);
  // Compared before the cast, because converting a double beyond the int64_t range is undefined;
  // an infinite bound also ends at the cap.
  return bound < kNoLess ? static_cast<int64_t>(bound) : int64_t{1} << 52;
}

void HoldHeadText(int32_t handle, int16_t version, THeadText& text) {
  text.bytes.clear();
  uint32_t offset = 0;
  // Versions 19 and 20 store the text's position at byte 8; version 18 has its text at the start.
  if (version != kVersionCommon) offset = ReadField<uint32_t>(handle, 8);
  const int64_t size = FileSizeOfHandle(handle);
  if (size <= static_cast<int64_t>(offset)) return;
  // A head text at the start is read up to its longest size; one at the end
  // is the file's tail, which no recorder writes longer than that either.
  const std::size_t n = static_cast<std::size_t>(
      std::min<int64_t>(size - static_cast<int64_t>(offset), static_cast<int64_t>(kMaxHeadText)));
  text.bytes.resize(n);
  // The second resize cuts the text to the bytes really read.
  text.bytes.resize(ReadFileUpTo(handle, offset, text.bytes.data(), n));
}

// Both slash kinds end the folder part: "a/12b.dat" gives "12", while "a/12" gives an empty
// string.
std::string FileNamePrefix(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  if (digits == name.size()) return {};  // no digits, or nothing but digits
  return name.substr(0, digits);
}

}  // namespace zym
