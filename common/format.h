// Format: printf-style texts with the number rules of the whole system, in
// every locale: "." as the decimal point, "%f" with two decimals, exponents
// as "1.23E+003" (one digit before the point, upper-case E, a sign and at
// least three digits), "%e" with 15 significant digits, and "NAN", "INF",
// "-INF" for values that are not finite.
//
// Conversions: %d %u (integers; a real is truncated), %x %X (hexadecimal),
// %f %e (reals; an integer is taken as a real), %s (texts), %% (a percent
// sign). Flags "-" (left-justify) and "0" (pad numbers with zeros), a width,
// and a precision: decimals for %f, significant digits for %e (at least 2),
// minimum digits for integers, at most that many characters for %s. A missing
// argument gives nothing for its conversion, an unknown conversion is copied
// as it stands.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

namespace zym {

class FormatArg {
 public:
  enum class Kind { Int, Real, Text };

  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  FormatArg(T v) : kind_(Kind::Int), int_(static_cast<int64_t>(v)) {}  // NOLINT(runtime/explicit)
  FormatArg(float v) : kind_(Kind::Real), real_(v) {}                    // NOLINT
  FormatArg(double v) : kind_(Kind::Real), real_(v) {}                   // NOLINT
  FormatArg(long double v) : kind_(Kind::Real), real_(static_cast<double>(v)) {}  // NOLINT
  FormatArg(const char* v) : kind_(Kind::Text), text_(v ? v : "") {}     // NOLINT
  FormatArg(std::string_view v) : kind_(Kind::Text), text_(v) {}         // NOLINT
  FormatArg(const std::string& v) : kind_(Kind::Text), text_(v) {}       // NOLINT

  Kind kind() const { return kind_; }
  int64_t AsInt() const;
  double AsReal() const;
  std::string_view AsText() const { return text_; }

 private:
  Kind kind_;
  int64_t int_ = 0;
  double real_ = 0;
  std::string_view text_;
};

std::string FormatList(std::string_view format, std::initializer_list<FormatArg> args);

// Arguments are taken by value: many are fields of packed file records, and a
// reference to such a field may be misaligned.
template <typename... Args>
std::string Format(std::string_view format, Args... args) {
  return FormatList(format, {FormatArg(args)...});
}

// A 32-bit real in the general float form of the layout and settings files:
// the value to 15 significant digits without trailing zeros, in fixed
// notation while its magnitude is at least 0.00001 and it has at most 15
// integer digits, else as a short exponent ("1E20", "1.5E-6"). "." is the
// decimal point; 0 is "0"; values that are not finite are "NAN", "INF",
// "-INF". 0.1f gives "0.100000001490116".
std::string FormatGeneralFloat(float value);

}  // namespace zym
