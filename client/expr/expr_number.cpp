#include "client/expr/expr_number.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zym {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Checks the decimal syntax and tells whether the exponent is negative.
bool IsDecimalSyntax(std::string_view s, bool& negativeExponent) {
  std::size_t i = 0;
  const std::size_t n = s.size();
  negativeExponent = false;
  if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < n && IsDigit(s[i])) { ++i; ++digits; }
  if (i < n && s[i] == '.') {
    ++i;
    while (i < n && IsDigit(s[i])) { ++i; ++digits; }
  }
  if (digits == 0) return false;
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < n && (s[i] == '+' || s[i] == '-')) { negativeExponent = s[i] == '-'; ++i; }
    std::size_t expDigits = 0;
    while (i < n && IsDigit(s[i])) { ++i; ++expDigits; }
    if (expDigits == 0) return false;
  }
  return i == n;
}

}  // namespace

bool ParseExprNumber(std::string_view text, float& value) {
  bool negativeExponent = false;
  if (!IsDecimalSyntax(text, negativeExponent)) return false;
  const bool negative = text.front() == '-';
  // from_chars takes no "+"; the syntax is already checked, so what it sees is
  // a plain decimal and never "inf", "nan" or a hexadecimal form.
  if (text.front() == '+' || text.front() == '-') text.remove_prefix(1);
  const char* first = text.data();
  const char* last = first + text.size();
  float f = 0;
  auto r = std::from_chars(first, last, f, std::chars_format::general);
  if (r.ec == std::errc()) {
    value = negative ? -f : f;
    return true;
  }
  long double ld = 0;
  auto r2 = std::from_chars(first, last, ld, std::chars_format::general);
  if (r2.ec == std::errc()) {
    f = static_cast<float>(ld);
  } else {
    f = negativeExponent ? 0.0f : std::numeric_limits<float>::infinity();
  }
  value = negative ? -f : f;
  return true;
}

float ExprFloatTolerant(std::string_view text) {
  if (text.empty()) return 0.0f;
  if (text == "pi") return kExprPi;
  if (text == "e") return kExprE;
  float v = 0;
  if (ParseExprNumber(text, v)) return v;
  // Keep the digits, the first "." and a leading "-", and try again.
  char buf[64];
  std::size_t n = 0;
  bool point = false;
  for (std::size_t i = 0; i < text.size() && n < sizeof buf; ++i) {
    const char c = text[i];
    if (IsDigit(c)) {
      buf[n++] = c;
    } else if (c == '.') {
      if (point) break;
      point = true;
      buf[n++] = c;
    } else if (c == '-' && i == 0) {
      buf[n++] = c;
    }
  }
  if (ParseExprNumber(std::string_view(buf, n), v)) return v;
  return 0.0f;
}

int32_t ExprIntTolerant(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) return 0;
  bool negative = false;
  std::size_t i = 0;
  if (!text.empty() && text[0] == '-') { negative = true; i = 1; }
  int64_t v = 0;
  for (; i < text.size() && text[i] != '.'; ++i) {
    if (!IsDigit(text[i])) continue;
    v = v * 10 + (text[i] - '0');
    if (v > 2147483647) v = 2147483647;  // clamps and keeps v from overflowing
  }
  return static_cast<int32_t>(negative ? -v : v);
}

void AppendExprNumber(long double value, std::string& out) {
  if (std::isnan(value)) { out += "NAN"; return; }
  if (std::isinf(value)) { out += value < 0 ? "-INF" : "INF"; return; }
  // The largest extended value has 4933 digits before the point.
  char buf[5008];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 9);
  if (r.ec != std::errc()) { out += "NAN"; return; }
  out.append(buf, r.ptr);
}

}  // namespace zym
