/*
 * Pins the exact text Format builds from a pattern and mixed arguments, first through a table of
 * patterns, then under a C locale that writes a decimal comma.
 */
#include "common/format.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace zym {
namespace {

// The precision of %e counts significant digits, not decimals, and is at least two: "%.3e" of
// 1234.5 gives 1.23E+003, "%.1e" of 0.000123 gives 1.2E-004. A width includes the sign, so "%03d"
// of -5 is "-05".
TEST(Format, NumberRulesOfTheSystem) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    std::string got, want;
  } const cases[] = {
      {Format("%f", 1.0), "1.00"},
      {Format("%f", -2.345), "-2.35"},
      {Format("%.3f,", 12.5), "12.500,"},
      {Format("%.0f", 2.5), "3"},
      {Format("%.0f,", 3000.0f), "3000,"},
      {Format("%.3e", 1234.5), "1.23E+003"},
      {Format("%.1e", 0.000123), "1.2E-004"},
      {Format("%e", 1234.5), "1.23450000000000E+003"},
      {Format("%.3f", nan), "NAN"},
      {Format("%.3f", inf), "INF"},
      {Format("%.1f", -inf), "-INF"},
      {Format("%d", 42), "42"},
      {Format("%3d|", 5), "  5|"},
      {Format("%-3d|", 5), "5  |"},
      {Format("%03d", -5), "-05"},
      {Format("%.3d", 7), "007"},
      {Format("%d", 3.9), "3"},
      {Format("%x %X", 255, 255), "ff FF"},
      {Format("%f", 7), "7.00"},
      {Format("%s=%s", "Nf", std::string(",6")), "Nf=,6"},
      {Format("[%5s][%-5s][%.2s]", "ab", "ab", "abcdef"), "[   ab][ab   ][ab]"},
      {Format("%8.2f|", 3.14159), "    3.14|"},
      {Format("%08.2f|", -3.14159), "-0003.14|"},
      {Format("%6.1f|", nan), "   NAN|"},
      {Format("100%%"), "100%"},
      {Format("%d and %d", 1), "1 and "},  // a missing argument gives nothing
      {Format("%q %d", 4), "%q 4"},        // an unknown conversion stays
      {Format("tail %"), "tail %"},
      {Format("Data file version : %d", 7), "Data file version : 7"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.got, c.want);
}

TEST(Format, PointWhateverTheLocale) {
  const char* const names[] = {"de_DE.UTF-8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8"};
  // A null locale only queries. The result is copied because a later setlocale call may overwrite
  // the buffer it points to.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  const char* used = nullptr;
  for (const char* n : names) {
    // A locale that is not installed yields null and leaves the current one in place, so the skip
    // below has nothing to restore.
    if (std::setlocale(LC_ALL, n)) {
      used = n;
      break;
    }
  }
  if (!used) GTEST_SKIP() << "no locale with a decimal comma installed";
  const std::string text = Format("%.3f %e %f", 1.5, 1.5, 1.5);
  // The locale is process-wide, so it is put back before the comparison and before other tests
  // run.
  std::setlocale(LC_ALL, saved.c_str());
  EXPECT_EQ(text, "1.500 1.50000000000000E+000 1.50");
}

}  // namespace
}  // namespace zym
