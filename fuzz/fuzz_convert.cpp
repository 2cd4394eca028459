// Arbitrary text through the tolerant converters, the field splitter and the
// reference helpers; the first bytes also feed the S7 decoder and the value
// formatters. Checks the promises callers rely on, not just the absence of
// crashes.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "common/convert.h"

using namespace zym;

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

bool Trimmed(const std::string& s) {
  return s.empty() || (static_cast<unsigned char>(s.front()) > 0x20 && static_cast<unsigned char>(s.back()) > 0x20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const int32_t i = StrToIntSafe(text);
  (void)i;
  StrToInt64Safe(text);
  Check(StrToCardinalSafe(text) <= 4294967290u);
  const float f = StrToFloatSafe(text);
  Check(!std::isnan(f));
  Check(AbsStrToFloat(text) >= 0);
  double d = 0;
  if (TryStrToFloat(text, d)) Check(!std::isnan(d));

  const char delim = size ? static_cast<char>(data[0]) : ',';
  for (int16_t n : {int16_t(-1), int16_t(0), int16_t(1), int16_t(2), int16_t(7)}) {
    const std::string field = GetField(text, n, std::string_view(&delim, 1));
    Check(Trimmed(field));
    Check(field.size() <= size);
    if (n > 0) Check(field.find(delim) == std::string::npos);
  }
  Check(CountCommas(text) <= static_cast<int>(size));
  IsDigits(text, static_cast<int16_t>(size % 7), static_cast<int16_t>(size % 11));
  Check(StripBrackets(text).size() == size);
  Check(CompactLower(text).size() <= size);
  FileNameOfPath(text);

  RefPort(text);
  RefChannel(text);
  try {
    RefTempIndex(text);
  } catch (const EConvertError&) {
  }

  if (size >= 8) {
    S7DateTime b;
    std::memcpy(b.data(), data, 8);
    const TDateTime t = S7ToDateTime(b);
    // A decoded time encodes back to the same instant.
    Check(S7ToDateTime(DateTimeToS7(t)) == t);
  }
  if (size >= 9) {
    float v, limit;
    std::memcpy(&v, data, 4);
    std::memcpy(&limit, data + 4, 4);
    const int8_t n = static_cast<int8_t>(data[8]);
    const std::string a = FormatValue(n, v, limit);
    Check(std::isnan(v) == a.empty());
    FormatValueDec(n, v, limit);
    FormatValueAuto(v, limit);
    // What FormatFixed writes for a finite value reads back.
    if (std::isfinite(v)) {
      double back = 0;
      Check(TryStrToFloat(FormatFixed(v, n & 15), back));
      Check(TryStrToFloat(FormatExponent(v, n & 15), back));
    }
  }
  return 0;
}
