// Power functions shared by the "^" operator and the "power" and "intpower"
// functions. Computed at extended precision, as folding requires.
#pragma once

#include <cmath>
#include <cstdint>

namespace zym {

// a raised to k by repeated squaring over the bits of |k|; k = 0 gives 1, a
// negative k gives 1 divided by the result for |k|.
inline long double IntPower(long double a, int32_t k) {
  uint32_t bits = k < 0 ? 0u - static_cast<uint32_t>(k) : static_cast<uint32_t>(k);
  long double result = 1.0L;
  long double square = a;
  while (bits != 0) {
    if (bits & 1u) result *= square;
    bits >>= 1;
    if (bits != 0) square *= square;
  }
  return k < 0 ? 1.0L / result : result;
}

// b = 0 gives 1; a = 0 with b > 0 gives 0; a whole exponent within the 32-bit
// range goes through IntPower; any other exponent is exp(b ln a), so a
// negative base with a fractional exponent gives NaN.
inline long double Power(long double a, long double b) {
  if (b == 0.0L) return 1.0L;
  if (a == 0.0L && b > 0.0L) return 0.0L;
  if (std::trunc(b) == b && std::fabs(b) <= 2147483647.0L) return IntPower(a, static_cast<int32_t>(b));
  return std::exp(b * std::log(a));
}

}  // namespace zym
