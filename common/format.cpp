/*
 * Builds texts from a printf-style format and a list of typed arguments. FormatList walks the
 * format once, copies plain characters and parses each conversion into a Spec; the next argument
 * is then read as an integer, a real or a text, written out, and brought to its width by Pad. A
 * mismatched argument type gives 0 or an empty text instead of an error. FormatGeneralFloat stands
 * apart: it rearranges the C library's exponent form into fixed or short exponent notation.
 */
#include "common/format.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <limits>

#include "common/convert.h"

namespace zym {

int64_t FormatArg::AsInt() const {
  switch (kind_) {
    case Kind::Int:
      return int_;
    case Kind::Real:
      // Truncated, saturated: a real never turns into an undefined conversion.
      if (std::isnan(real_)) return 0;
      // The bounds lie a little inside the 64-bit range, which ends near 9.223e18, so the cast
      // below only sees values it can represent. Infinities end here too, and 9.21e18 already
      // gives the maximum.
      if (real_ >= 9.2e18) return std::numeric_limits<int64_t>::max();
      if (real_ <= -9.2e18) return std::numeric_limits<int64_t>::min();
      return static_cast<int64_t>(real_);
    case Kind::Text:
      break;
  }
  return 0;
}

// An integer beyond 2^53 in magnitude may be rounded here, as a double holds 53 significant bits.
// A text gives 0, as in AsInt.
double FormatArg::AsReal() const {
  switch (kind_) {
    case Kind::Int:
      return static_cast<double>(int_);
    case Kind::Real:
      return real_;
    case Kind::Text:
      break;
  }
  return 0;
}

namespace {

struct Spec {
  bool left = false;
  bool zero = false;
  int width = 0;
  int precision = -1;  // -1: none given
  char conversion = 0;
};

// Digits of an integer with at least minDigits digits, sign in front.
std::string IntegerText(int64_t v, int minDigits, bool hex, bool upper) {
  const bool negative = v < 0 && !hex;
  // Negating in unsigned arithmetic keeps the most negative value defined, since its magnitude has
  // no signed counterpart. In hexadecimal the 64-bit pattern is printed instead, so -1 becomes
  // sixteen f digits.
  uint64_t u = negative ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  std::string digits;
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  const unsigned base = hex ? 16 : 10;
  // The body runs at least once, so that 0 gives one digit and not an empty text.
  do {
    digits.insert(digits.begin(), set[u % base]);
    u /= base;
  } while (u != 0);
  // The comparison is signed so that a precision of -1 adds nothing. The sign does not count as a
  // digit: -7 with at least 3 digits gives "-007".
  if (static_cast<int>(digits.size()) < minDigits) {
    digits.insert(0, static_cast<std::size_t>(minDigits) - digits.size(), '0');
  }
  return negative ? "-" + digits : digits;
}

std::string Pad(std::string text, const Spec& spec, bool numeric) {
  const int size = static_cast<int>(text.size());
  if (size >= spec.width) return text;
  const std::size_t fill = static_cast<std::size_t>(spec.width - size);
  // Left-justifying wins over zero padding, as zeros behind a number would change its value.
  if (spec.left) return text + std::string(fill, ' ');
  if (spec.zero && numeric) {
    // Zeros go between the sign and the digits; words such as NAN get blanks.
    const std::size_t at = (!text.empty() && text[0] == '-') ? 1 : 0;
    if (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      // For "-42" at width 6, fill is 3 and at is 1, which gives "-00042".
      text.insert(at, fill, '0');
      return text;
    }
  }
  return std::string(fill, ' ') + text;
}

}  // namespace

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args) {
  std::string out;
  auto next = args.begin();
  std::size_t i = 0;
  while (i < format.size()) {
    const char c = format[i];
    if (c != '%') {
      out.push_back(c);
      ++i;
      continue;
    }
    const std::size_t start = i++;
    Spec spec;
    for (; i < format.size() && (format[i] == '-' || format[i] == '0'); ++i) {
      if (format[i] == '-') spec.left = true;
      if (format[i] == '0') spec.zero = true;
    }
    // Widths and precisions are capped: a format text never asks for a huge
    // allocation.
    constexpr int kMaxWidth = 4096;
    for (; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
      // Capping at every digit also keeps the multiplication from overflowing, however many digits
      // follow.
      spec.width = std::min(kMaxWidth, spec.width * 10 + (format[i] - '0'));
    }
    if (i < format.size() && format[i] == '.') {
      // A point without digits means precision 0, not the default of the conversion.
      spec.precision = 0;
      for (++i; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
        spec.precision = std::min(kMaxWidth, spec.precision * 10 + (format[i] - '0'));
      }
    }
    // The format ended inside a conversion, as in "50%" or "%-5": the unfinished piece is copied
    // as it stands.
    if (i >= format.size()) {
      out.append(format.substr(start));
      break;
    }
    spec.conversion = format[i++];
    if (spec.conversion == '%') {
      out.push_back('%');
      continue;
    }
    const bool known = spec.conversion == 'd' || spec.conversion == 'u' || spec.conversion == 'x' ||
                       spec.conversion == 'X' || spec.conversion == 'f' || spec.conversion == 'e' ||
                       spec.conversion == 's';
    if (!known) {
      // No argument is used up here, so the next known conversion still gets the one that was due.
      out.append(format.substr(start, i - start));
      continue;
    }
    if (next == args.end()) continue;
    const FormatArg& arg = *next++;
    switch (spec.conversion) {
      case 'd':
      case 'u':
        out += Pad(IntegerText(arg.AsInt(), spec.precision, false, false), spec, true);
        break;
      case 'x':
      case 'X':
        out += Pad(IntegerText(arg.AsInt(), spec.precision, true, spec.conversion == 'X'), spec, true);
        break;
      case 'f':
        out += Pad(FormatFixed(arg.AsReal(), spec.precision < 0 ? 2 : spec.precision), spec, true);
        break;
      case 'e':
        out += Pad(FormatExponent(arg.AsReal(), spec.precision < 0 ? 15 : spec.precision), spec, true);
        break;
      case 's': {
        // A number given to %s counts as an empty text, but it uses up its argument and is still
        // padded to the width.
        std::string text(arg.kind() == FormatArg::Kind::Text ? arg.AsText() : std::string_view());
        if (spec.precision >= 0 && static_cast<std::size_t>(spec.precision) < text.size()) {
          text.resize(static_cast<std::size_t>(spec.precision));
        }
        out += Pad(std::move(text), spec, false);
        break;
      }
      default:
        break;
    }
  }
  return out;
}

std::string FormatGeneralFloat(float value) {
  const double v = value;
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v < 0 ? "-INF" : "INF";
  if (v == 0) return "0";
  // 15 significant digits through the C library: "d.dddddddddddddde+XX".
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.14e", v);
  std::string text(buf);
  const bool negative = text[0] == '-';
  if (negative) text.erase(0, 1);
  const std::size_t e = text.find('e');
  const int exponent = std::atoi(text.c_str() + e + 1);
  // Skips text[1], the decimal point, whichever character the locale puts there. 0.1f arrives as
  // "1.00000001490116e-01" and leaves the digits "100000001490116" with exponent -1.
  std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  std::string out = negative ? "-" : "";
  if (std::fabs(v) >= 0.00001 && exponent < 15) {
    if (exponent >= 0) {
      // 1500 has digits "15" and exponent 3, so two zeros fill up four integer digits; 12.5 has
      // "125" and exponent 1, so the point goes after two.
      const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        out += digits + std::string(intDigits - digits.size(), '0');
      } else {
        out += digits.substr(0, intDigits) + "." + digits.substr(intDigits);
      }
    } else {
      // 0.001953125 has digits "1953125" and exponent -3, so two zeros follow the point.
      out += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    }
    return out;
  }
  out += digits.substr(0, 1);
  if (digits.size() > 1) out += "." + digits.substr(1);
  out += "E" + std::to_string(exponent);
  return out;
}

}  // namespace zym
