// The four values that the header readers give for a text-header file, taken
// from its head text.
#include <algorithm>
#include <cmath>
#include <string>

#include "client/datafiles/data_file_header.h"
#include "client/datafiles/file_access.h"
#include "common/convert.h"
#include "common/datetime.h"

namespace zym {

namespace {

constexpr std::string_view kCrLf = "\r\n";

// The value of the first `key` at or after `from` that has a CR LF behind it.
bool FindKeyValue(std::string_view text, std::string_view key, std::size_t from,
                  std::size_t& keyPos, std::string& value) {
  if (from > text.size()) return false;
  keyPos = text.find(key, from);
  if (keyPos == std::string_view::npos) return false;
  const std::size_t valueStart = keyPos + key.size();
  const std::size_t end = text.find(kCrLf, valueStart);
  if (end == std::string_view::npos) return false;
  value.assign(text.substr(valueStart, end - valueStart));
  return true;
}

std::size_t BeginOf(int32_t beginHeader) {
  return beginHeader > 0 ? static_cast<std::size_t>(beginHeader) : 0;
}

}  // namespace

int32_t ReadTextHeadFrames(int32_t handle, THeadText& text, int32_t& beginHeader) {
  constexpr std::string_view kUnknownCount = "1000000000";
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::size_t pos = 0;
    std::string value;
    if (!FindKeyValue(text.view(), "frames:", 0, pos, value)) return 0;
    if (value != kUnknownCount) {
      beginHeader = static_cast<int32_t>(pos >= 100 ? pos - 100 : 0);
      return StrToIntSafe(value);
    }
    if (attempt == 1) return 0;
    // The recorder wrote the real count into a second head text near the end
    // of the file: read the latter part of the file in its place.
    const int64_t size = FileSizeOfHandle(handle);
    if (size <= 0) return 0;
    const int64_t from = size < 16000000 ? size / 2 : size - static_cast<int64_t>(kMaxHeadText);
    std::string tail(static_cast<std::size_t>(std::min<int64_t>(size - from, kMaxHeadText)), '\0');
    const std::size_t got = ReadFileUpTo(handle, static_cast<uint64_t>(from), tail.data(), tail.size());
    if (got == 0) return 0;
    tail.resize(got);
    text.bytes = std::move(tail);
  }
  return 0;
}

double ReadTextHeadClk(const THeadText& text, int32_t beginHeader) {
  std::size_t pos = 0;
  std::string value;
  if (!FindKeyValue(text.view(), "clk:", BeginOf(beginHeader), pos, value)) return 0;
  // Seconds in the file, whole milliseconds here.
  return std::trunc((static_cast<double>(StrToFloatSafe(value)) + 0.000001) * 1000.0);
}

int16_t ReadTextHeadModuleCount(const THeadText& text, int32_t beginHeader) {
  const std::string_view t = text.view();
  const std::size_t from = BeginOf(beginHeader);
  if (from > t.size()) return 0;
  const std::size_t stop = std::min(t.find("ZymKeyInfo:", from), t.size());
  constexpr std::string_view kModule = "Module_name_";
  int32_t count = 0;
  for (std::size_t p = t.find(kModule, from); p < stop && count < INT16_MAX;
       p = t.find(kModule, p + kModule.size()))
    ++count;
  return static_cast<int16_t>(count);
}

TDateTime ReadTextHeadStartTime(const THeadText& text) {
  const std::string_view t = text.view();
  const std::size_t pos = t.find("starttime:");
  if (pos == std::string_view::npos) return 0;
  const std::string_view s = t.substr(pos, 33);  // "starttime:dd.mm.yyyy hh:nn:ss.zzz"
  auto part = [&](std::size_t from1, std::size_t n) {
    return from1 - 1 < s.size() ? StrToIntSafe(s.substr(from1 - 1, n)) : 0;
  };
  DateTimeParts p;
  p.day = part(11, 2);
  p.month = part(14, 2);
  p.year = part(17, 4);
  p.hour = part(22, 2);
  p.minute = part(25, 2);
  p.second = part(28, 2);
  p.msec = part(31, 3);
  TDateTime result = 0;
  return TryEncodeDateTime(p, result) ? result : 0;
}

}  // namespace zym
