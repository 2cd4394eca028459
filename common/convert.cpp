/*
 * Converts between text and numbers, in strict parsers that refuse whatever breaks their syntax
 * and tolerant ones that try the strict way first and then salvage the digits the text holds.
 * Formatting runs the other way through DecimalDigits: a value is taken apart into decimal digits,
 * rounded there, and laid out in fixed or exponent form. Between them stand helpers for delimited
 * fields, signal references and the S7 date and time. No result depends on the locale, and the
 * only thing kept between calls is a fallback date, computed once.
 */
#include "common/convert.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "common/datetime.h"
#include "common/records.h"

namespace zym {

namespace {

// The result of a tolerant conversion that fails. It is also the largest 32-bit integer, so
// StrToIntSafe passes it on unchanged and callers cannot tell it from a real 2147483647.
constexpr int64_t kIntFailure = 2147483647;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The integer syntax of TryStrToInt/TryStrToInt64 for a width of `bits`.
// Decimal values must fit the signed range; hexadecimal ones may fill every
// bit and wrap into the negative.
bool ParseInteger(std::string_view s, int bits, int64_t& out) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  if (i >= s.size()) return false;
  // Shifting a 64-bit value by 64 is undefined, so the full width needs its own mask.
  const uint64_t allBits = bits == 64 ? ~uint64_t{0} : (uint64_t{1} << bits) - 1;
  uint64_t magnitude = 0;
  if (s[i] == '$') {
    if (++i >= s.size()) return false;
    for (; i < s.size(); ++i) {
      const int h = HexValue(s[i]);
      if (h < 0) return false;
      // Tested before the shift: the top four bits must still be free, otherwise the next digit
      // would push one out. Leading zeros do not count against the width.
      if (magnitude > (allBits >> 4)) return false;
      magnitude = (magnitude << 4) | static_cast<uint64_t>(h);
    }
    // For 32 bits, "$FFFFFFFF" fills the width with its top bit set and is extended to -1.
    uint64_t v = negative ? (0 - magnitude) & allBits : magnitude;
    // Sign-extend the width's top bit.
    if (bits < 64 && (v >> (bits - 1)) & 1) v |= ~allBits;
    out = static_cast<int64_t>(v);
    return true;
  }
  // The negative side reaches one further: at 32 bits 2147483648 with a minus, 2147483647 without.
  const uint64_t limit = (uint64_t{1} << (bits - 1)) - (negative ? 0 : 1);
  for (; i < s.size(); ++i) {
    if (!IsDigit(s[i])) return false;
    const uint64_t d = static_cast<uint64_t>(s[i] - '0');
    // Tested before multiplying, so the magnitude cannot exceed the limit. With limit 2147483647
    // and magnitude 214748364, digit 7 is still taken and digit 8 is refused.
    if (magnitude > (limit - d) / 10) return false;
    magnitude = magnitude * 10 + d;
  }
  // The negation is done unsigned because the most negative value has no positive counterpart in
  // the signed type.
  out = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return true;
}

enum class FloatParse { Ok, Bad, Overflow };

// The decimal number syntax of TryStrToFloat, computed at extended precision
// with the C++ parser only after our own syntax check, so that neither the
// locale nor the parser's extras ("inf", "nan", "0x1p3") leak in.
FloatParse ParseDecimal(std::string_view s, long double& out) {
  std::size_t i = 0, end = s.size();
  while (i < end && s[i] == ' ') ++i;
  while (end > i && s[end - 1] == ' ') --end;
  bool negative = false;
  if (i < end && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  // The parser takes no leading "+", so it starts behind the sign, which is put back at the end.
  const std::size_t start = i;
  // Decimal magnitude of the first non-zero digit (1 for the units place),
  // to tell an overflow from an underflow.
  bool nonZero = false;
  // "123.4" gives 3 and "0.001" gives -2. Added to the written exponent, the sign tells which end
  // of the range was left.
  long long magnitude = 0;
  int digits = 0;
  for (; i < end && IsDigit(s[i]); ++i, ++digits) {
    if (!nonZero && s[i] != '0') nonZero = true;
    if (nonZero) ++magnitude;
  }
  if (i < end && s[i] == '.') {
    ++i;
    for (; i < end && IsDigit(s[i]); ++i, ++digits) {
      if (!nonZero) {
        if (s[i] != '0') nonZero = true;
        else --magnitude;
      }
    }
  }
  // "5." and ".5" are numbers, a lone "." is not.
  if (digits == 0) return FloatParse::Bad;
  long long exponent = 0;
  if (i < end && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    bool expNegative = false;
    if (i < end && (s[i] == '+' || s[i] == '-')) expNegative = s[i++] == '-';
    if (i >= end || !IsDigit(s[i])) return FloatParse::Bad;
    // The exponent stops growing near ten digits, which is far beyond any range and keeps the
    // variable from overflowing; the remaining digits are still consumed.
    for (; i < end && IsDigit(s[i]); ++i)
      if (exponent < 1000000000) exponent = exponent * 10 + (s[i] - '0');
    if (expNegative) exponent = -exponent;
  }
  if (i != end) return FloatParse::Bad;
  long double v = 0;
  // A zero mantissa skips the parser, so a huge exponent on it cannot count as out of range.
  if (nonZero) {
    const auto r = std::from_chars(s.data() + start, s.data() + end, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range) {
      if (magnitude + exponent > 0) return FloatParse::Overflow;
      v = 0;  // below the extended range
    } else if (r.ec != std::errc() || r.ptr != s.data() + end) {
      return FloatParse::Bad;
    }
  }
  out = negative ? -v : v;
  return FloatParse::Ok;
}

// The float of a plain decimal text through double, which is several times
// faster than the extended parse. Rounding to double first can only change
// the float when the double lands exactly halfway between two floats (every
// such halfway value is a double, so a text on either side of one stays on
// that side); then, and for anything beyond double's range or outside the
// plain syntax, false leaves the answer to the extended parse.
bool DecimalToFloatQuick(std::string_view s, float& out) {
  std::size_t i = 0, end = s.size();
  while (i < end && s[i] == ' ') ++i;
  while (end > i && s[end - 1] == ' ') --end;
  bool negative = false;
  if (i < end && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  const std::size_t start = i;
  int digits = 0;
  bool nonZero = false;
  for (; i < end && IsDigit(s[i]); ++i, ++digits) nonZero = nonZero || s[i] != '0';
  if (i < end && s[i] == '.')
    for (++i; i < end && IsDigit(s[i]); ++i, ++digits) nonZero = nonZero || s[i] != '0';
  if (digits == 0) return false;
  if (i < end && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < end && (s[i] == '+' || s[i] == '-')) ++i;
    if (i >= end || !IsDigit(s[i])) return false;
    while (i < end && IsDigit(s[i])) ++i;
  }
  if (i != end) return false;
  // Zero is settled here with its sign, so "-0" gives negative zero, as the extended parse does.
  if (!nonZero) {
    out = negative ? -0.0f : 0.0f;
    return true;
  }
  double d = 0;
  const auto r = std::from_chars(s.data() + start, s.data() + end, d, std::chars_format::general);
  if (r.ec != std::errc() || r.ptr != s.data() + end) return false;
  const float f = static_cast<float>(d);
  // A double can be finite and yet too large for a float; the extended parse then decides.
  if (std::isinf(f)) return false;
  if (static_cast<double>(f) != d) {
    // The neighbour is taken on the side where the double lies. Floats and their midpoint are
    // exact in double, so equality is a true test: "16777217" rounds to 16777216, its neighbour is
    // 16777218, and the midpoint equals the double, so the quick way gives up.
    const float other = std::nextafter(f, d > static_cast<double>(f) ? HUGE_VALF : -HUGE_VALF);
    if (static_cast<double>(f) + (static_cast<double>(other) - static_cast<double>(f)) / 2 == d) return false;
  }
  out = negative ? -f : f;
  return true;
}

// The cast keeps bytes from 0x80 up, letters in many code pages, from comparing as negative and
// being trimmed.
bool IsBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }

// Every occurrence of `what`, left to right, without rescanning the result.
std::string RemoveAll(std::string_view text, std::string_view what) {
  std::string out;
  out.reserve(text.size());
  std::size_t pos = 0;
  for (;;) {
    const std::size_t hit = text.find(what, pos);
    if (hit == std::string_view::npos) break;
    out.append(text.substr(pos, hit - pos));
    // The search moves on by the length of `what`, so `what` must not be empty or the loop would
    // not end.
    pos = hit + what.size();
  }
  out.append(text.substr(pos));
  return out;
}

// ---- decimal digits of a value -----------------------------------------

// value = 0.d1 d2 d3 ... x 10^exponent; digits hold no trailing zeros and
// are empty for zero.
struct DecimalDigits {
  bool negative = false;
  int exponent = 0;
  std::string digits;
};

// The value's 18 leading significant digits (correctly rounded), as the
// extended-precision formatting always took them before its own rounding.
DecimalDigits ToDecimal(double value) {
  DecimalDigits d;
  d.negative = std::signbit(value);
  if (value == 0) return d;
  char buf[40];
  // Precision 17 means 17 digits after the first one, 18 in all.
  const auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 17);
  const std::string_view text(buf, static_cast<std::size_t>(r.ptr - buf));
  // "d.ddddddddddddddddde[+-]xx"
  const std::size_t e = text.find('e');
  d.digits.push_back(text[0]);
  d.digits.append(text.substr(2, e - 2));
  int exp10 = 0;
  // The parser refuses a "+", so it is stepped over, while a "-" is left for it to read.
  std::from_chars(text.data() + e + (text[e + 1] == '+' ? 2 : 1), text.data() + text.size(), exp10);
  // Scientific form has one digit before the point, this form has none: 15 is 1.5e+01, held as
  // digits "15" with exponent 2.
  d.exponent = exp10 + 1;
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

// Keeps `count` significant digits, rounding halves away from zero. A count
// of 0 or less leaves zero or, when the dropped part reaches half of the
// next place, one unit of that place.
void RoundDigits(DecimalDigits& d, int count) {
  if (d.digits.empty() || count >= static_cast<int>(d.digits.size())) return;
  // Here the value is below a tenth of the last place kept, so it cannot round up.
  if (count < 0) {
    d.digits.clear();
    return;
  }
  // With a count of 0 the first digit decides alone: 0.006 at two decimals has exponent -2 and
  // count 0, its digit rounds up, and the result is 0.01.
  const bool up = d.digits[static_cast<std::size_t>(count)] >= '5';
  d.digits.resize(static_cast<std::size_t>(count));
  if (up) {
    int k = count - 1;
    while (k >= 0 && d.digits[static_cast<std::size_t>(k)] == '9') d.digits[static_cast<std::size_t>(k--)] = '0';
    if (k >= 0) {
      ++d.digits[static_cast<std::size_t>(k)];
    } else {
      // All kept digits were nines and are now zeros, so the value gains a place: 9.996 at two
      // decimals becomes digit "1" with exponent 2, written "10.00".
      d.digits.insert(d.digits.begin(), '1');
      ++d.exponent;
    }
  }
  while (!d.digits.empty() && d.digits.back() == '0') d.digits.pop_back();
}

// Places outside the held digits read as "0" on both sides. The formatters rely on this for
// dropped trailing zeros and, with a negative index, for zeros right after the point.
char DigitAt(const DecimalDigits& d, int index) {
  return index >= 0 && index < static_cast<int>(d.digits.size()) ? d.digits[static_cast<std::size_t>(index)] : '0';
}

const char* NonFinite(double value) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  return nullptr;
}

std::string ExponentText(int exp10, int minDigits, bool plusSign) {
  std::string out;
  if (exp10 < 0) out.push_back('-');
  else if (plusSign) out.push_back('+');
  std::string digits = std::to_string(std::abs(exp10));
  if (static_cast<int>(digits.size()) < minDigits) out.append(static_cast<std::size_t>(minDigits) - digits.size(), '0');
  return out + digits;
}

constexpr int kMaxDigits = 18;

// The short exponent form used when fixed notation would need more than 18
// integer digits: trailing zeros dropped, no "+" and no padding ("1E20").
std::string ShortExponent(const DecimalDigits& d) {
  // The digits must not be empty; FormatFixed has returned before this for a zero.
  std::string out = d.negative ? "-" : "";
  out.push_back(d.digits[0]);
  if (d.digits.size() > 1) {
    out.push_back('.');
    out.append(d.digits, 1, std::string::npos);
  }
  return out + "E" + ExponentText(d.exponent - 1, 0, false);
}

}  // namespace

// ---- strict conversions ------------------------------------------------

bool TryStrToInt(std::string_view text, int32_t& value) {
  int64_t v = 0;
  // On failure `value` keeps what it held.
  if (!ParseInteger(text, 32, v)) return false;
  value = static_cast<int32_t>(v);
  return true;
}

bool TryStrToInt64(std::string_view text, int64_t& value) { return ParseInteger(text, 64, value); }

int32_t StrToInt(std::string_view text) {
  int32_t v = 0;
  if (!TryStrToInt(text, v)) throw EConvertError("'" + std::string(text) + "' is not a valid integer value");
  return v;
}

bool TryStrToFloat(std::string_view text, double& value) {
  long double v = 0;
  if (ParseDecimal(text, v) != FloatParse::Ok) return false;
  value = static_cast<double>(v);
  return true;
}

// ---- tolerant converters -----------------------------------------------
// The character scans below run over the whole text, however long.

int64_t StrToInt64Safe(std::string_view text) {
  if (text.empty()) return 0;
  int64_t v = 0;
  if (TryStrToInt64(text, v)) return v;
  // The strict parser knows only "$" as the mark of hexadecimal, so "0x1F" gets here and is
  // rewritten as "$1F", which gives 31.
  const bool hex = text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  std::string kept;
  for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i) {
    const char c = text[i];
    if (hex ? HexValue(c) >= 0 : (IsDigit(c) || c == '.' || c == '-')) kept.push_back(c);
  }
  std::string rest = hex ? "$" : "";
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // The fraction is cut off, not rounded: "12.7ms" gives 12.
    if (kept[i] == '.') break;
    // A minus counts only as the first character kept: "5-3" gives 53.
    if (kept[i] == '-' && i != 0) continue;
    rest.push_back(kept[i]);
  }
  // This limit covers salvaged text only and includes the sign. "1234567890123" passes the strict
  // parse above and returns itself, while "1234567890123x" ends here with 2147483647.
  if (!hex && rest.size() >= 13) return kIntFailure;
  // A text with nothing to salvage, such as "abc", gives 0.
  if (rest.empty() || rest == "$") rest += '0';
  return TryStrToInt64(rest, v) ? v : kIntFailure;
}

int32_t StrToIntSafe(std::string_view text) {
  if (text.empty() || text == "0.000") return 0;
  int32_t v32 = 0;
  // Hexadecimal differs by its prefix: "$FFFFFFFF" is taken here and wraps to -1, while
  // "0xFFFFFFFF" goes through 64 bits and is clamped to 2147483647.
  if (TryStrToInt(text, v32)) return v32;
  const int64_t v = StrToInt64Safe(text);
  if (v > 2147483647) return 2147483647;
  if (v < -2147483647) return -2147483647;
  return static_cast<int32_t>(v);
}

uint32_t StrToCardinalSafe(std::string_view text) {
  const int64_t v = StrToInt64Safe(text);
  // The sign is dropped, so "-5" gives 5. Magnitudes above 4294967290 give 0.
  const uint64_t magnitude = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  return magnitude > 4294967290u ? 0 : static_cast<uint32_t>(magnitude);
}

float StrToFloatSafe(std::string_view text) {
  if (text.empty()) return 0;
  if (text == "pi") return 3.1415927f;
  if (text == "e") return 2.7182817f;
  float quick = 0;
  // The quick parse answers nearly all plain numbers; the extended one decides the cases it
  // declines, and only text that both refuse is salvaged below.
  if (DecimalToFloatQuick(text, quick)) return quick;
  long double v = 0;
  if (ParseDecimal(text, v) == FloatParse::Ok) return static_cast<float>(v);
  // Keeps digits, a leading minus and the first point, and stops at a second point: "10.5ms" gives
  // 10.5 and "1.2.3" gives 1.2. An exponent is not kept, so "1e5x" gives 15.
  std::string kept;
  bool point = false;
  for (const char c : text) {
    if (c == '.') {
      if (point) break;
      point = true;
      kept.push_back(c);
    } else if (c == '-') {
      if (kept.empty()) kept.push_back(c);
    } else if (IsDigit(c)) {
      kept.push_back(c);
    }
  }
  if (kept.empty()) return 0;
  return ParseDecimal(kept, v) == FloatParse::Ok ? static_cast<float>(v) : 0.0f;
}

float AbsStrToFloat(std::string_view text) { return std::fabs(StrToFloatSafe(text)); }

int32_t EnsureRangeInt(int32_t value, int32_t lo, int32_t hi) {
  if (value > hi) return hi;
  if (value < lo) return lo;
  return value;
}

float EnsureRangeSingle(float value, float lo, float hi) {
  if (value > hi) return hi;
  // A NaN fails both comparisons and ends as `lo`.
  if (value >= lo) return value;
  return lo;
}

// ---- text helpers ------------------------------------------------------

std::string Trim(std::string_view text) {
  std::size_t b = 0, e = text.size();
  while (b < e && IsBlankOrControl(text[b])) ++b;
  while (e > b && IsBlankOrControl(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

std::string GetField(std::string_view text, int16_t n, std::string_view delimiter) {
  if (text.empty() || delimiter.empty()) return {};
  // Zero or a negative number asks for the whole text. A field that does not exist looks the same
  // as an empty one.
  if (n <= 0) return Trim(text);
  // Only the first character of the delimiter counts.
  const char d = delimiter[0];
  std::size_t start = 0;
  for (int k = 1; k < n; ++k) {
    const std::size_t hit = text.find(d, start);
    if (hit == std::string_view::npos) return {};
    start = hit + 1;
  }
  std::size_t end = text.find(d, start);
  if (end == std::string_view::npos) end = text.size();
  return Trim(text.substr(start, end - start));
}

std::string GetSettingsField(std::string_view text, int n) {
  if (n <= 0) return Trim(text);
  std::size_t start = 0;
  int field = 1;
  // A comma inside quotes does not split, and the quotes stay in the result: in "a,b",c with the
  // quotes as shown, field 1 is "a,b" and field 2 is c.
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '"') {
      quoted = !quoted;
    } else if (text[i] == ',' && !quoted) {
      if (field == n) return Trim(text.substr(start, i - start));
      ++field;
      start = i + 1;
    }
  }
  // A quote left open would swallow the rest of the line, so the field is then cut at plain
  // commas. Fields that ended before that quote have already been returned above.
  if (quoted) return GetField(text, static_cast<int16_t>(n), ",");
  return field == n ? Trim(text.substr(start)) : std::string();
}

int CountCommas(std::string_view text) { return CountChar(text, ","); }

int CountChar(std::string_view text, std::string_view ch) {
  if (ch.size() != 1) return 0;
  int n = 0;
  for (const char c : text) n += c == ch[0];
  return n;
}

bool IsDigits(std::string_view text, int16_t from, int16_t to) {
  // Positions count from 1 and `to` is included. The text must reach `from` even when the range
  // itself is empty.
  if (static_cast<int>(text.size()) < from) return false;
  if (to < from) return true;
  for (int p = from; p <= to; ++p) {
    if (p < 1 || p > static_cast<int>(text.size()) || !IsDigit(text[static_cast<std::size_t>(p - 1)])) return false;
  }
  return true;
}

std::string FileNameOfPath(std::string_view path) {
  // Only a backslash separates folders here; a path written with "/" comes back whole.
  const std::size_t p = path.rfind('\\');
  return std::string(p == std::string_view::npos ? path : path.substr(p + 1));
}

std::string StripBrackets(std::string_view text) {
  std::string out(text);
  if (out.empty() || out[0] != '[') return out;
  // The brackets become blanks and are not cut out, so the length and the positions of the other
  // characters stay the same.
  out[0] = ' ';
  const std::size_t close = out.rfind(']');
  if (close != std::string::npos) out[close] = ' ';
  return out;
}

std::string CompactLower(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (c == ' ') continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

std::string PortChannelText(int32_t port, int16_t channel) {
  return std::to_string(port) + ":CH" + std::to_string(channel);
}

int16_t VarIndexByName(const ConnectionConfig& config, int16_t connection, std::string_view name) {
  if (connection < 1 || connection >= static_cast<int>(config.Connections.size())) return 0;
  const TConnection& c = config.Connections[static_cast<std::size_t>(connection)];
  if (c.CH <= 0) return 0;
  auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  // Both the signal count and the size of Vars bound the search, so a record whose list is shorter
  // than its count is not read past its end.
  const int last = std::min<int>(c.CH, static_cast<int>(c.Vars.size()) - 1);
  for (int i = 1; i <= last; ++i) {
    const ShortString<160>& n = c.Vars[static_cast<std::size_t>(i)].Name;
    // Equal length is checked first, so the character loop stays inside both names. On duplicate
    // names the first signal wins, and 0 means not found because signals count from 1.
    if (n.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) same = lower(n.chars[k]) == lower(name[k]);
    if (same) return static_cast<int16_t>(i);
  }
  return 0;
}

// ---- signal references -------------------------------------------------

int32_t RefPort(std::string_view ref) {
  const std::string s = RemoveAll(RemoveAll(ref, "[ym"), "[");
  const std::size_t colon = s.find(':');
  // Without a colon the whole remaining text is read as the port. "[ym502:ai3]" gives 502 here and
  // 3 in RefChannel.
  return StrToIntSafe(std::string_view(s).substr(0, colon));
}

int32_t RefChannel(std::string_view ref) {
  const std::string s = RemoveAll(RemoveAll(RemoveAll(ref, "ai"), "di"), "]");
  return StrToIntSafe(GetField(s, 2, ":"));
}

int16_t RefPortIndex(const ConnectionConfig& config, std::string_view ref) {
  return PortIndex(config, RefPort(ref));
}

int32_t RefTempIndex(std::string_view ref) {
  // Positions 5 .. length-1.
  const std::string_view number = ref.size() > 5 ? ref.substr(4, ref.size() - 5) : std::string_view();
  // This conversion is the strict one: it throws EConvertError when the part is no number, and
  // also for a text of five characters or fewer, where the part is empty. "xxxx12]" gives 12.
  return StrToInt(number);
}

// ---- S7 date and time --------------------------------------------------

TDateTime NoTimeDate() {
  // Stands for a date that could not be read: 1991-01-01 01:01:01.001, computed at the first call.
  static const TDateTime value = [] {
    TDateTime t = 0;
    TryEncodeDateTime({1991, 1, 1, 1, 1, 1, 1}, t);
    return t;
  }();
  return value;
}

TDateTime S7ToDateTime(const S7DateTime& b) {
  auto bcd = [](uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); };
  const int y = bcd(b[0]);
  DateTimeParts p;
  // Two-digit years from 90 belong to the 1900s and the rest to the 2000s, so the format covers
  // 1990 to 2089.
  p.year = y >= 90 ? 1900 + y : 2000 + y;
  p.month = bcd(b[1]);
  p.day = bcd(b[2]);
  p.hour = bcd(b[3]);
  p.minute = bcd(b[4]);
  p.second = bcd(b[5]);
  // The milliseconds span three half-bytes: 0x12 and 0x34 give 123. The last half-byte holds the
  // weekday and is not read.
  p.msec = (b[6] >> 4) * 100 + (b[6] & 0x0F) * 10 + (b[7] >> 4);
  TDateTime t = 0;
  // A half-byte above 9 can lift the year past 99 (0xFF gives 165), so it is checked here; the
  // other parts are left to the encoder.
  if (y < 100 && TryEncodeDateTime(p, t)) return t;
  return NoTimeDate();
}

S7DateTime DateTimeToS7(TDateTime t) {
  S7DateTime b{};
  DateTimeParts p;
  // A time that cannot be taken apart gives eight zero bytes.
  if (!DecodeDateTime(t, p)) return b;
  auto bcd = [](int v) { return static_cast<uint8_t>((v / 10) * 16 + v % 10); };
  b[0] = bcd(p.year % 100);
  b[1] = bcd(p.month);
  b[2] = bcd(p.day);
  b[3] = bcd(p.hour);
  b[4] = bcd(p.minute);
  b[5] = bcd(p.second);
  b[6] = static_cast<uint8_t>((p.msec / 100) * 16 + (p.msec / 10) % 10);
  // The last digit of the milliseconds goes into the upper half and the weekday into the lower,
  // matching the layout that S7ToDateTime reads.
  b[7] = static_cast<uint8_t>((p.msec % 10) * 16 + DayOfWeek(t));
  return b;
}

// ---- number formatting -------------------------------------------------

std::string FormatFixed(double value, int decimals) {
  if (const char* s = NonFinite(value)) return s;
  decimals = std::clamp(decimals, 0, kMaxDigits);
  DecimalDigits d = ToDecimal(value);
  // Significant digits are the integer places plus the decimals: 12.345 at two decimals has
  // exponent 2 and keeps 4. The exponent must be read again afterwards, since rounding can raise
  // it.
  RoundDigits(d, std::min(kMaxDigits, d.exponent + decimals));
  // A value rounded away to nothing loses its sign: -0.001 at two decimals gives "0.00".
  if (d.digits.empty()) return decimals ? "0." + std::string(static_cast<std::size_t>(decimals), '0') : "0";
  if (d.exponent > kMaxDigits) return ShortExponent(d);
  std::string out = d.negative ? "-" : "";
  if (d.exponent <= 0) {
    out.push_back('0');
  } else {
    for (int i = 0; i < d.exponent; ++i) out.push_back(DigitAt(d, i));
  }
  if (decimals > 0) {
    out.push_back('.');
    // For values below 0.1 the index starts negative and yields the zeros after the point: 0.05
    // has exponent -1 and gives "0.05".
    for (int i = 0; i < decimals; ++i) out.push_back(DigitAt(d, d.exponent + i));
  }
  return out;
}

std::string FormatExponent(double value, int digits) {
  if (const char* s = NonFinite(value)) return s;
  // `digits` counts all significant digits, at least two, so a point always has a digit behind it:
  // 1234.5 with 4 gives "1.235E+003".
  digits = std::clamp(digits, 2, kMaxDigits);
  DecimalDigits d = ToDecimal(value);
  RoundDigits(d, digits);
  std::string out = (d.negative && !d.digits.empty()) ? "-" : "";
  out.push_back(DigitAt(d, 0));
  out.push_back('.');
  for (int i = 1; i < digits; ++i) out.push_back(DigitAt(d, i));
  return out + "E" + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, 3, true);
}

std::string FormatFloatExponent(double value, int decimals) {
  if (const char* s = NonFinite(value)) return s;
  // Here the number counts only the digits after the point, and the exponent is not padded: 1234.5
  // with 2 gives "1.23e+3".
  decimals = std::clamp(decimals, 0, kMaxDigits - 1);
  DecimalDigits d = ToDecimal(value);
  RoundDigits(d, decimals + 1);
  std::string out = (d.negative && !d.digits.empty()) ? "-" : "";
  out.push_back(DigitAt(d, 0));
  if (decimals > 0) {
    out.push_back('.');
    for (int i = 1; i <= decimals; ++i) out.push_back(DigitAt(d, i));
  }
  return out + "e" + ExponentText(d.digits.empty() ? 0 : d.exponent - 1, 0, true);
}

namespace {

bool IsIntegral(float x) {
  const double v = x;
  // The tolerance is just above the smallest positive float, about 1.4e-45, so apart from that
  // value only whole numbers pass. An infinity fails, since its difference is NaN.
  return std::fabs(v - std::trunc(v)) < 1.5e-45;
}

bool IsTiny(float x) {
  const double a = std::fabs(static_cast<double>(x));
  return a > 1.5e-45 && a < 0.01;
}

}  // namespace

std::string FormatValue(int8_t n, float value, float limit) {
  if (std::isnan(value)) return {};
  // Up to 3 requested decimals show as 3, and more than 7 as 8; a negative number means none. In
  // exponent form the same number counts significant digits: with n = 2, 12.5 gives "12.500" and
  // 0.005 gives "5.00E-003".
  const int d = n < 0 ? 0 : n <= 3 ? 3 : n <= 7 ? n : 8;
  const double a = std::fabs(static_cast<double>(value));
  if (IsIntegral(value)) return a > limit ? FormatExponent(value, 4) : FormatFixed(value, 0);
  if (IsTiny(value) || a > limit) return FormatExponent(value, d);
  return FormatFixed(value, d);
}

std::string FormatFigure(int8_t n, double value, double limit) {
  if (std::isnan(value)) return {};
  const int d = n < 0 ? 0 : n <= 3 ? 3 : n <= 7 ? n : 8;
  const double a = std::fabs(value);
  // Compares exactly in double, so a tiny fraction that FormatValue's float test would round off
  // still counts as a fraction.
  if (std::isfinite(value) && value == std::trunc(value)) return a > limit ? FormatExponent(value, 4) : FormatFixed(value, 0);
  if ((a > 0 && a < 0.01) || a > limit) return FormatExponent(value, d);
  return FormatFixed(value, d);
}

std::string FormatValueDec(int8_t n, float value, float limit) {
  if (std::isnan(value)) return {};
  // The requested number is used as it is from 1 to 7, and whole numbers keep their decimals: 5
  // with n = 2 gives "5.00", where FormatValue gives "5".
  const int d = n <= 0 ? 0 : n <= 7 ? n : 8;
  const double a = std::fabs(static_cast<double>(value));
  if (IsTiny(value) || a > limit) return FormatExponent(value, d);
  return FormatFixed(value, d);
}

std::string FormatValueAuto(float value, float limit) {
  // A NaN is not caught beforehand: it fails the tests below and comes out as "NAN", where the
  // other value formatters return an empty text.
  const double a = std::fabs(static_cast<double>(value));
  if (IsIntegral(value)) return a > limit ? FormatExponent(value, 15) : FormatFixed(value, 0);
  if (IsTiny(value) || a > limit) return FormatExponent(value, 15);
  return FormatFixed(value, 8);
}

}  // namespace zym
