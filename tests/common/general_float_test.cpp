/*
 * Checks FormatGeneralFloat against a table of 32-bit values: up to 15 significant digits,
 * trailing zeros dropped, plain decimals for 1e15f and 0x1p-16f, but an E exponent for 1e16f and
 * 0x1p-20f.
 */
#include <gtest/gtest.h>

#include "common/format.h"

namespace zym {
namespace {

TEST(GeneralFloat, Table) {
  const struct {
    float v;
    const char* text;
  } cases[] = {
      {0.1f, "0.100000001490116"}, {1.0f, "1"},           {0.0f, "0"},         {-2.5f, "-2.5"},
      {1e20f, "1.00000002004088E20"},  // the 32-bit value, not the decimal typed
      {0x1p60f, "1.15292150460685E18"}, {0x1p-20f, "9.5367431640625E-7"}, {100.0f, "100"},
      {0.5f, "0.5"},  {1e15f, "999999986991104"}, {1e16f, "1.00000002725642E16"}, {0x1p-16f, "0.0000152587890625"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatGeneralFloat(c.v), c.text) << c.v;
}

}  // namespace
}  // namespace zym
