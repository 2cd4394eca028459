/*
 * Converts a double to the 10-byte x87 extended format and back by building and splitting its
 * 64-bit mantissa and 16-bit sign and exponent word. Both directions copy these words in host byte
 * order, low byte first on x86.
 */
#include "common/types.h"

#include <cmath>
#include <limits>

namespace zym {

Extended80 Extended80::FromDouble(double v) {
  Extended80 e;
  uint16_t signExp = 0;
  uint64_t mant = 0;
  if (std::signbit(v)) signExp = 0x8000;
  if (std::isnan(v)) {
    signExp |= 0x7FFF;
    mant = 0xC000000000000000ULL;
  } else if (std::isinf(v)) {
    signExp |= 0x7FFF;
    mant = 0x8000000000000000ULL;
  } else if (v != 0) {
    int exp = 0;
    double frac = std::frexp(std::fabs(v), &exp);  // frac in [0.5, 1)
    // The explicit integer bit sits at bit 63: mantissa = frac * 2^64.
    mant = static_cast<uint64_t>(std::ldexp(frac, 64));
    // For 1.0, frexp gives 0.5 and exp 1, so the stored exponent is 16383.
    signExp |= static_cast<uint16_t>(exp - 1 + 16383);
  }
  std::memcpy(e.bytes, &mant, 8);
  std::memcpy(e.bytes + 8, &signExp, 2);
  return e;
}

double Extended80::ToDouble() const {
  uint64_t mant;
  uint16_t signExp;
  std::memcpy(&mant, bytes, 8);
  std::memcpy(&signExp, bytes + 8, 2);
  const bool neg = signExp & 0x8000;
  const int exp = signExp & 0x7FFF;
  double r;
  if (exp == 0x7FFF) {
    // The shift drops the explicit integer bit, so only fraction bits tell NaN from infinity.
    r = (mant << 1) ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
  } else if (exp == 0 && mant == 0) {
    r = 0.0;
  } else {
    // Denormals of the 80-bit format use exponent 1 - bias.
    const int e = (exp == 0 ? 1 : exp) - 16383 - 63;
    r = std::ldexp(static_cast<double>(mant), e);
  }
  return neg ? -r : r;
}

}  // namespace zym
