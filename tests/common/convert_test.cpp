#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>
#include <cstdint>
#include <limits>
#include <string>

#include "common/convert.h"
#include "common/datetime.h"
#include "common/records.h"

using namespace zym;

namespace {

constexpr int64_t kFail = 2147483647;

TEST(StrToIntSafe, Cases) {
  struct Case { std::string in; int32_t out; } cases[] = {
      {"", 0},
      {"0.000", 0},
      {"12.9", 12},          // truncated, not rounded
      {"3000000000", 2147483647},
      {"-3000000000", -2147483647},
      {"-2147483648", -2147483647 - 1},  // converts as a whole: not clamped
      {"2147483648", 2147483647},
      {"$1F", 31},
      {"-$1F", -31},
      {"$FFFFFFFF", -1},     // hexadecimal fills all 32 bits
      {"0x1F", 31},
      {"0X1fh", 31},
      {"x1F", 1},            // only "$" and "0x" mark hexadecimal
      {"abc", 0},
      {"  42", 42},
      {"42 ", 42},
      {"+7", 7},
      {"12ms", 12},
      {"-3.7", -3},
      {"5-3", 53},
      {"--5", -5},
      {"x-5", -5},
      {"1e3", 13},
      {"0x", 0},
      {"-", 2147483647},     // a rest that still does not convert
      {"-.5", 2147483647},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToIntSafe(c.in), c.out) << '"' << c.in << '"';
}

TEST(StrToInt64Safe, Cases) {
  struct Case { std::string in; int64_t out; } cases[] = {
      {"", 0},
      {"1234567890123", 1234567890123},   // whole-text step
      {"1234567890123a", kFail},          // 13 kept digits
      {"123456789012a", 123456789012},
      {"-12345678901a", -12345678901},
      {"-123456789012a", kFail},          // the sign counts as a character
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", kFail},
      {"0x7FFFFFFFFFFFFFFFg", std::numeric_limits<int64_t>::max()},
      {"0xFFFFFFFFFFFFFFFFg", -1},
      {"0x1FFFFFFFFFFFFFFFFg", kFail},    // 17 hexadecimal digits overflow
      {"$FFFFFFFF", 4294967295},
      {"x-5", -5},
      {"--5", -5},
      {"1.2.3", 1},
      {"0x1Fh", 31},                      // hexadecimal digits only after "0x"
      {"12ms", 12},
  };
  for (const auto& c : cases) EXPECT_EQ(StrToInt64Safe(c.in), c.out) << '"' << c.in << '"';
}

TEST(StrToCardinalSafe, Cases) {
  EXPECT_EQ(StrToCardinalSafe("-7"), 7u);
  EXPECT_EQ(StrToCardinalSafe("4294967290"), 4294967290u);
  EXPECT_EQ(StrToCardinalSafe("4294967291"), 0u);
  EXPECT_EQ(StrToCardinalSafe("-9223372036854775808"), 0u);
  EXPECT_EQ(StrToCardinalSafe("12 kg"), 12u);
}

TEST(StrToFloatSafe, Cases) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case { std::string in; float out; } cases[] = {
      {"", 0},
      {"pi", 3.1415927f},
      {"e", 2.7182817f},
      {"PI", 0},             // only the lower-case names are constants
      {"E", 0},
      {"1e3", 1000},
      {"1E3", 1000},
      {"1e3x", 13},
      {"12.5ms", 12.5f},
      {"1.2.3", 1.2f},
      {"-4,5V", -45},
      {"1,5", 15},           // no decimal comma, whatever the locale
      {" 2.5 ", 2.5f},
      {"+1.5", 1.5f},
      {".5", 0.5f},
      {"5.", 5},
      {"0.1", 0.1f},
      {"-0.25e-1", -0.025f},
      {"inf", 0},            // the C++ parser's extras are not numbers
      {"-INF", 0},
      {"nan", 0},
      {"Infinity", 0},
      {"0x1p3", 13},
      {"5-3", 53},
      {"--5", -5},
      {"-", 0},
      {".", 0},
      {"1e-50", 0},
      {"1e-5000", 0},
      {"1e5000", 15000},     // beyond the extended range: digits only
      {"1e39", inf},         // within it, but beyond single precision
  };
  for (const auto& c : cases) EXPECT_EQ(StrToFloatSafe(c.in), c.out) << '"' << c.in << '"';
  EXPECT_EQ(AbsStrToFloat("-2.5"), 2.5f);
  EXPECT_EQ(AbsStrToFloat("3x"), 3.0f);
}

// The float each decimal text gave through the extended-precision parse: the
// sign applied after the magnitude, as the converter does.
float ExtendedFloat(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  const bool negative = i < text.size() && text[i] == '-';
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) ++i;
  std::size_t end = text.size();
  while (end > i && text[end - 1] == ' ') --end;
  long double v = 0;
  const auto r = std::from_chars(text.data() + i, text.data() + end, v, std::chars_format::general);
  EXPECT_EQ(r.ptr, text.data() + end) << text;
  if (r.ec == std::errc::result_out_of_range) v = 0;
  return static_cast<float>(negative ? -v : v);
}

// The quick parse must give bit for bit the float of the extended one, above
// all where the double lands on or next to the halfway point of two floats.
TEST(StrToFloatSafe, EqualsTheExtendedParseForEveryDecimalForm) {
  std::vector<std::string> texts = {
      "0", "-0", "+0.000", "0e5", "1", "-1", "123.45", "-300.07", " 7.25 ", "+2.5e+3", "1e-38", "1.2e-44",
      "1.4e-45", "7e-46", "7.1e-46", "3.4028234e38", "3.40282356e38", "3.4028236e38", "1e300", "1e-300",
      "0.1", "0.3", "16777217", "16777219", "33554435", "1.5e-40",
      // 1 + 2^-24, halfway between 1 and the next float: even, 1.
      "1.000000059604644775390625",
      // A hair above halfway: the extended value is still exactly halfway.
      "1.0000000596046447753906250001",
      // Above halfway by more than the extended precision, not by more than
      // double's: the double is exactly halfway, the extended value above.
      "1.00000005960464478",
      "1.00000005960464477",
      "-1.00000005960464478",
      "16777217.0000000001",
      "16777217.000000001",
      "1.17549428e-38",  // near the smallest normal float
  };
  std::mt19937_64 random(86);
  char buf[64];
  // Random digits with a point anywhere, a sign and an exponent or not.
  for (int k = 0; k < 40000; ++k) {
    const std::size_t digits = random() % 20 + 1;
    std::string t = random() % 3 == 0 ? "-" : "";
    const std::size_t point = random() % (digits + 1);
    for (std::size_t d = 0; d < digits; ++d) {
      if (d == point) t += '.';
      t += static_cast<char>('0' + random() % 10);
    }
    if (random() % 2) t += "e" + std::to_string(static_cast<int>(random() % 90) - 45);
    texts.push_back(t);
  }
  // Halfway values of random floats, and their neighbours at 17 digits.
  for (int k = 0; k < 5000; ++k) {
    const float f = std::bit_cast<float>(static_cast<uint32_t>(random() % 0x7F000000u));
    const double half = (static_cast<double>(f) + static_cast<double>(std::nextafter(f, HUGE_VALF))) / 2;
    for (const char* form : {"%.17g", "%.25g", "%.40g"}) {
      std::snprintf(buf, sizeof buf, form, half);
      texts.push_back(buf);
    }
  }
  for (const std::string& t : texts)
    EXPECT_EQ(std::bit_cast<uint32_t>(StrToFloatSafe(t)), std::bit_cast<uint32_t>(ExtendedFloat(t))) << t;
}

TEST(StrictConversions, RejectWhatTheTolerantOnesRepair) {
  int32_t i = 99;
  EXPECT_FALSE(TryStrToInt("12ms", i));
  EXPECT_FALSE(TryStrToInt("", i));
  EXPECT_FALSE(TryStrToInt("$", i));
  EXPECT_FALSE(TryStrToInt("0x10", i));
  EXPECT_FALSE(TryStrToInt("1 ", i));
  EXPECT_EQ(i, 99);
  EXPECT_TRUE(TryStrToInt(" -$10", i));
  EXPECT_EQ(i, -16);
  EXPECT_THROW(StrToInt("abc"), EConvertError);

  double d = 0;
  EXPECT_FALSE(TryStrToFloat("nan", d));
  EXPECT_FALSE(TryStrToFloat("1e", d));
  EXPECT_FALSE(TryStrToFloat("1,5", d));
  EXPECT_TRUE(TryStrToFloat("1e400", d));
  EXPECT_TRUE(std::isinf(d));
  EXPECT_TRUE(TryStrToFloat("-12.5E+1", d));
  EXPECT_EQ(d, -125.0);
}

TEST(EnsureRange, Cases) {
  EXPECT_EQ(EnsureRangeInt(5, 0, 10), 5);
  EXPECT_EQ(EnsureRangeInt(11, 0, 10), 10);
  EXPECT_EQ(EnsureRangeInt(-1, 0, 10), 0);
  EXPECT_EQ(EnsureRangeInt(5, 10, 0), 0);  // hi is tested first
  EXPECT_EQ(EnsureRangeInt(-3, 10, 0), 10);

  EXPECT_EQ(EnsureRangeSingle(5, 0, 10), 5);
  EXPECT_EQ(EnsureRangeSingle(11, 0, 10), 10);
  EXPECT_EQ(EnsureRangeSingle(-1, 0, 10), 0);
  EXPECT_EQ(EnsureRangeSingle(std::nanf(""), 1, 10), 1);
  // lo > hi: above hi gives hi, everything else lo.
  EXPECT_EQ(EnsureRangeSingle(5, 10, 0), 0);
  EXPECT_EQ(EnsureRangeSingle(-3, 10, 0), 10);
  EXPECT_EQ(IifInt(true, 1, 2), 1);
  EXPECT_EQ(IifStr(false, "a", "b"), "b");
}

TEST(GetField, Cases) {
  struct Case { std::string text; int16_t n; std::string delim; std::string out; } cases[] = {
      {"a, b ,c", 2, ",", "b"},
      {"a,b", 3, ",", ""},
      {"a,b,", 3, ",", ""},
      {"", 1, ",", ""},
      {"a,b", 1, "", ""},
      {"a,b", 2, ",", "b"},
      {",,x", 3, ",", "x"},
      {" a,b ", 0, ",", "a,b"},
      {" a,b ", -3, ",", "a,b"},
      {"1:2:3", 2, ":;", "2"},          // only the first delimiter character counts
      {"\t x \r\n,y", 1, ",", "x"},     // control characters are trimmed too
      {"\xCA\xFD,\xBE\xDD", 2, ",", "\xBE\xDD"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(GetField(c.text, c.n, c.delim), c.out) << '"' << c.text << "\" " << c.n;
}

// Texts longer than a byte or a 16-bit counter can span are scanned whole.
TEST(LongTexts, AreScannedWhole) {
  EXPECT_EQ(StrToInt64Safe(std::string(299, 'x') + "7"), 7);
  EXPECT_EQ(StrToIntSafe(std::string(600, ' ') + "x9"), 9);
  EXPECT_EQ(StrToFloatSafe(std::string(299, 'x') + "2.5"), 2.5f);
  EXPECT_EQ(GetField("a," + std::string(70000, 'x') + ",z", 3, ","), "z");
  EXPECT_EQ(GetField(std::string(65536, ' ') + "q", 1, ","), "q");
  // Up to 255 characters nothing changes.
  EXPECT_EQ(StrToInt64Safe(std::string(254, 'x') + "7"), 7);
}

TEST(TextHelpers, Cases) {
  EXPECT_EQ(CountCommas("a,b,,"), 3);
  EXPECT_EQ(CountChar("a.b.c", "."), 2);
  EXPECT_EQ(CountChar("a.b.c", ".."), 0);
  EXPECT_EQ(CountChar("a.b.c", ""), 0);

  EXPECT_TRUE(IsDigits("%MW12", 4, 5));
  EXPECT_FALSE(IsDigits("%MW", 4, 3));   // shorter than from
  EXPECT_TRUE(IsDigits("%MW12", 5, 4));  // to < from
  EXPECT_FALSE(IsDigits("%MW12", 3, 5));
  EXPECT_FALSE(IsDigits("12", 1, 5));    // never reads past the text
  EXPECT_FALSE(IsDigits("12", 0, 1));

  EXPECT_EQ(FileNameOfPath("c:\\data\\a.dat"), "a.dat");
  EXPECT_EQ(FileNameOfPath("a.dat"), "a.dat");
  EXPECT_EQ(FileNameOfPath("c:\\data\\"), "");

  EXPECT_EQ(StripBrackets("[12:3]"), " 12:3 ");
  EXPECT_EQ(StripBrackets("[a]b]"), " a]b ");
  EXPECT_EQ(StripBrackets("[ab"), " ab");
  EXPECT_EQ(StripBrackets("12:3]"), "12:3]");
  EXPECT_EQ(StripBrackets(""), "");

  EXPECT_EQ(CompactLower(" Ab C_Z\t\xC4 "), "abc_z\t\xC4");
  EXPECT_EQ(SwapBytes32(0x11223344u), 0x44332211u);
  EXPECT_EQ(PortChannelText(5, 12), "5:CH12");
  EXPECT_EQ(PortChannelText(-1, -3), "-1:CH-3");
  EXPECT_EQ(Trim("\x01 a b\x7F\xA1 "), "a b\x7F\xA1");
}

TEST(SignalRefs, PortChannelAndTemporary) {
  EXPECT_EQ(RefPort("[12:3]"), 12);
  EXPECT_EQ(RefPort("[-1:4]"), -1);
  EXPECT_EQ(RefPort("[ym:2]"), 0);
  EXPECT_EQ(RefPort("[[ym5:1]"), 5);
  EXPECT_EQ(RefPort("7"), 7);

  EXPECT_EQ(RefChannel("[5:12]"), 12);
  EXPECT_EQ(RefChannel("[5:ai12]"), 12);
  EXPECT_EQ(RefChannel("[5:di12]"), 12);
  EXPECT_EQ(RefChannel("[ym:7]"), 7);
  EXPECT_EQ(RefChannel("[5]"), 0);

  EXPECT_EQ(RefTempIndex("[ym:12]"), 12);
  EXPECT_THROW(RefTempIndex("[ym:x]"), EConvertError);
  EXPECT_THROW(RefTempIndex("[ym:]"), EConvertError);
  EXPECT_THROW(RefTempIndex(""), EConvertError);
}

// Lookups over a connection list.
class ConnectionLookup : public ::testing::Test {
 protected:
  void SetUp() override {
    c_.Connections.assign(3, TConnection{});
    c_.Connections[1].Port = 12;
    c_.Connections[2].Port = 30;
    c_.Connections[2].CH = 3;
    c_.Connections[2].Vars.resize(4);
    c_.Connections[2].Vars[1].Name = "Speed";
    c_.Connections[2].Vars[2].Name = "TEMP_1";
    c_.Connections[2].Vars[3].Name = "temp_1";
    c_.ConnectionCount = 2;
  }
  ConnectionConfig c_;
};

TEST_F(ConnectionLookup, VarIndexByName) {
  EXPECT_EQ(VarIndexByName(c_, 2, "speed"), 1);
  EXPECT_EQ(VarIndexByName(c_, 2, "Temp_1"), 2);  // the first match wins
  EXPECT_EQ(VarIndexByName(c_, 2, "temp"), 0);
  EXPECT_EQ(VarIndexByName(c_, 1, "speed"), 0);   // no signals
  EXPECT_EQ(VarIndexByName(c_, 0, "speed"), 0);
  EXPECT_EQ(VarIndexByName(c_, 3, "speed"), 0);
  // A count beyond the signals held is never followed past them.
  c_.Connections[2].CH = 30000;
  EXPECT_EQ(VarIndexByName(c_, 2, "none"), 0);
  c_.Connections[2].CH = 1;
  EXPECT_EQ(VarIndexByName(c_, 2, "temp_1"), 0);  // only CH signals are compared
}

TEST_F(ConnectionLookup, RefPortIndex) {
  EXPECT_EQ(RefPortIndex(c_, "[30:2]"), 2);
  EXPECT_EQ(RefPortIndex(c_, "[12:ai1]"), 1);
  EXPECT_EQ(RefPortIndex(c_, "[99:1]"), 0);
  EXPECT_EQ(RefPortIndex(c_, "[ym:1]"), 0);
}

TDateTime Dt(int y, int mo, int d, int h, int mi, int s, int ms) {
  TDateTime t = 0;
  EXPECT_TRUE(TryEncodeDateTime({y, mo, d, h, mi, s, ms}, t));
  return t;
}

TEST(DateTime, EncodeDecode) {
  EXPECT_EQ(Dt(1899, 12, 30, 0, 0, 0, 0), 0.0);
  EXPECT_EQ(Dt(2023, 12, 31, 0, 0, 0, 0), 45291.0);
  EXPECT_EQ(Dt(1899, 12, 29, 6, 0, 0, 0), -1.25);
  TDateTime t = 0;
  EXPECT_FALSE(TryEncodeDateTime({2023, 2, 29, 0, 0, 0, 0}, t));
  EXPECT_FALSE(TryEncodeDateTime({2024, 1, 1, 24, 0, 0, 0}, t));
  DateTimeParts p;
  ASSERT_TRUE(DecodeDateTime(Dt(2024, 2, 29, 23, 59, 59, 999), p));
  EXPECT_EQ(p.year, 2024);
  EXPECT_EQ(p.day, 29);
  EXPECT_EQ(p.msec, 999);
  EXPECT_EQ(DayOfWeek(0.0), 7);               // a Saturday
  EXPECT_EQ(DayOfWeek(Dt(2024, 2, 29, 8, 0, 0, 0)), 5);
  EXPECT_FALSE(DecodeDateTime(std::nan(""), p));
  EXPECT_FALSE(DecodeDateTime(1e300, p));
}

TEST(S7DateTime, Decode) {
  EXPECT_EQ(NoTimeDate(), Dt(1991, 1, 1, 1, 1, 1, 1));
  struct Case { S7DateTime bytes; TDateTime out; } cases[] = {
      {{0x23, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x97}, Dt(2023, 12, 31, 23, 59, 59, 999)},
      {{0x95, 0x06, 0x15, 0x00, 0x00, 0x00, 0x00, 0x01}, Dt(1995, 6, 15, 0, 0, 0, 0)},
      {{0x90, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, Dt(1990, 1, 1, 0, 0, 0, 0)},
      {{0x89, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, Dt(2089, 1, 1, 0, 0, 0, 0)},
      // Nibbles above 9 are not rejected on their own: 0x0A reads as 10.
      {{0x20, 0x0A, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, Dt(2020, 10, 1, 0, 0, 0, 0)},
      {{0x23, 0x13, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, NoTimeDate()},  // month 13
      {{0x23, 0x02, 0x29, 0x00, 0x00, 0x00, 0x00, 0x00}, NoTimeDate()},  // no leap year
      {{0xA0, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}, NoTimeDate()},  // year 100
      {{0x23, 0x01, 0x01, 0x00, 0x00, 0x00, 0xA0, 0x00}, NoTimeDate()},  // 1000 ms
      {{0x23, 0x01, 0x01, 0x24, 0x00, 0x00, 0x00, 0x00}, NoTimeDate()},
      {{0, 0, 0, 0, 0, 0, 0, 0}, NoTimeDate()},
  };
  for (const auto& c : cases) EXPECT_EQ(S7ToDateTime(c.bytes), c.out) << int(c.bytes[0]) << ' ' << int(c.bytes[1]);
}

TEST(S7DateTime, EncodeAndRoundTrip) {
  const S7DateTime leap = {0x24, 0x02, 0x29, 0x08, 0x07, 0x06, 0x54, 0x35};  // a Thursday
  EXPECT_EQ(DateTimeToS7(Dt(2024, 2, 29, 8, 7, 6, 543)), leap);
  const S7DateTime nineties = {0x99, 0x12, 0x31, 0x23, 0x59, 0x59, 0x99, 0x96};  // a Friday
  EXPECT_EQ(DateTimeToS7(Dt(1999, 12, 31, 23, 59, 59, 999)), nineties);
  EXPECT_EQ(DateTimeToS7(std::nan("")), S7DateTime{});
  EXPECT_EQ(DateTimeToS7(1e12), S7DateTime{});
  for (int ms : {0, 1, 9, 10, 99, 100, 500, 999}) {
    const TDateTime t = Dt(2031, 7, 4, 13, 45, 30, ms);
    EXPECT_EQ(S7ToDateTime(DateTimeToS7(t)), t) << ms;
  }
}

TEST(Formatting, FixedAndExponent) {
  struct Case { double v; int n; const char* fixed; } fixed[] = {
      {0.125, 2, "0.13"},    // halves away from zero
      {2.5, 0, "3"},
      {-2.5, 0, "-3"},
      {0.5, 0, "1"},
      {2.675, 2, "2.67"},    // just below the half in binary
      {-0.001, 2, "0.00"},   // no sign on a zero
      {9.9996, 3, "10.000"},
      {0.1, 8, "0.10000000"},
      {static_cast<double>(0.1f), 8, "0.10000000"},
      {12, 0, "12"},
      {123456789012345678.0, 0, "123456789012345680"},
      {static_cast<double>(123456789012345678.0f), 0, "123456790519087104"},
      {1e17, 1, "100000000000000000.0"},
      {1e18, 0, "1E18"},
      {-1.5e20, 2, "-1.5E20"},
      {1.5e-5, 8, "0.00001500"},
      {3.14159, 25, "3.141589999999999880"},  // 18 decimals, 18 digits
  };
  for (const auto& c : fixed) EXPECT_EQ(FormatFixed(c.v, c.n), c.fixed) << c.v << " %." << c.n << "f";

  struct ECase { double v; int n; const char* text; } exps[] = {
      {1234.5, 3, "1.23E+003"},
      {1234.5, 0, "1.2E+003"},   // at least two digits
      {1234.5, 1, "1.2E+003"},
      {1.25, 2, "1.3E+000"},
      {9.96, 2, "1.0E+001"},
      {-0.00123, 2, "-1.2E-003"},
      {0, 3, "0.00E+000"},
      {1e15, 15, "1.00000000000000E+015"},
      {1.5e-5, 2, "1.5E-005"},
      {static_cast<double>(std::numeric_limits<float>::denorm_min()), 2, "1.4E-045"},
      {static_cast<double>(std::numeric_limits<float>::max()), 4, "3.403E+038"},
      {1e300, 3, "1.00E+300"},
  };
  for (const auto& c : exps) EXPECT_EQ(FormatExponent(c.v, c.n), c.text) << c.v << " %." << c.n << "e";

  struct PCase { double v; int n; const char* text; } pictures[] = {
      {1234567, 3, "1.235e+6"},
      {12345, 0, "1e+4"},
      {-98765, 0, "-1e+5"},     // rounds into the next power
      {0.05, 0, "5e-2"},
      {0, 3, "0.000e+0"},
      {-2.5e-12, 3, "-2.500e-12"},
      {1e300, 0, "1e+300"},
  };
  for (const auto& c : pictures) EXPECT_EQ(FormatFloatExponent(c.v, c.n), c.text) << c.v << " " << c.n;

  EXPECT_EQ(FormatFixed(std::nan(""), 2), "NAN");
  EXPECT_EQ(FormatExponent(-INFINITY, 2), "-INF");
  EXPECT_EQ(FormatFixed(INFINITY, 0), "INF");
}

TEST(Formatting, FormatValue) {
  struct Case { int8_t n; float v; float limit; const char* out; } cases[] = {
      {3, 12.0f, 1e6f, "12"},
      {3, 12.5f, 1e6f, "12.500"},
      {3, 0.005f, 1e6f, "5.00E-003"},
      {3, 2.5e7f, 1e6f, "2.500E+007"},    // whole number above the limit: %.4e
      {3, 1234567.5f, 1e6f, "1.23E+006"},
      {3, -7.0f, 1e6f, "-7"},
      {-1, 12.5f, 1e12f, "13"},
      {0, 12.5f, 1e12f, "12.500"},
      {5, 12.5f, 1e12f, "12.50000"},
      {10, 12.5f, 1e12f, "12.50000000"},
      {-128, 0.25f, 1e12f, "0"},
      {3, 0.0f, 1e12f, "0"},
      {3, -0.0f, 1e12f, "0"},
      {3, 0.02f, 1e12f, "0.020"},
      {3, 0.01f, 1e12f, "1.00E-002"},  // the single is just below 0.01
      {3, 0.0099f, 1e12f, "9.90E-003"},
      {3, std::numeric_limits<float>::denorm_min(), 1e12f, "0"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatValue(c.n, c.v, c.limit), c.out) << int(c.n) << ' ' << c.v;
  EXPECT_EQ(FormatValue(3, std::nanf(""), 1e12f), "");
}

// A figure held as a double keeps what a 32-bit float cannot hold: tiny
// variances, squares beyond 3.4e38, spans of two values near the float's
// ends; every value a float holds prints as FormatValue prints it.
TEST(Formatting, FormatFigureKeepsTheDouble) {
  struct Case { int8_t n; double v; const char* out; } cases[] = {
      {3, 8.2e-58, "8.20E-058"},                 // a float says "0"
      {3, 1.0000000400817547e40, "1.000E+040"},  // a whole number above the limit; a float says "INF"
      {3, 6.0e38, "6.000E+038"},
      {3, -6.8e38, "-6.800E+038"},
      {5, 2.86e-29, "2.8600E-029"},
      {3, 243410.0, "243410"},
      {3, 163340.5, "163340.500"},
      {3, 0.1 + 0.2, "0.300"},
      {3, 1e12 + 0.5, "1.00E+012"},
      {3, 1e-300, "1.00E-300"},
      {3, -0.0, "0"},
      {3, INFINITY, "INF"},
      {3, -INFINITY, "-INF"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatFigure(c.n, c.v, 1e12), c.out) << int(c.n) << ' ' << c.v;
  EXPECT_EQ(FormatFigure(3, std::nan(""), 1e12), "");
  const float floats[] = {12.0f, 12.5f, 0.005f, 2.5e7f, 1234567.5f, -7.0f, 0.02f, 0.0099f, 3.0e38f, -1.5e-20f, 97.85f};
  for (int8_t n : {int8_t{-1}, int8_t{0}, int8_t{3}, int8_t{5}, int8_t{12}})
    for (float f : floats) EXPECT_EQ(FormatFigure(n, f, 1e12), FormatValue(n, f, 1e12f)) << int(n) << ' ' << f;
}

TEST(Formatting, FormatValueDecAndAuto) {
  struct Case { int8_t n; float v; float limit; const char* out; } dec[] = {
      {0, 12.5f, 1e12f, "13"},
      {2, 12.5f, 1e12f, "12.50"},
      {2, 12.0f, 1e12f, "12.00"},   // no whole-number case
      {2, 0.005f, 1e12f, "5.0E-003"},
      {0, 0.005f, 1e12f, "5.0E-003"},
      {3, 2.5e7f, 1e6f, "2.50E+007"},
      {9, 0.5f, 1e12f, "0.50000000"},
      {2, 0.0f, 1e12f, "0.00"},
  };
  for (const auto& c : dec) EXPECT_EQ(FormatValueDec(c.n, c.v, c.limit), c.out) << int(c.n) << ' ' << c.v;
  EXPECT_EQ(FormatValueDec(2, std::nanf(""), 1e12f), "");

  EXPECT_EQ(FormatValueAuto(12.0f, 1e12f), "12");
  EXPECT_EQ(FormatValueAuto(12.5f, 1e12f), "12.50000000");
  EXPECT_EQ(FormatValueAuto(0.005f, 1e12f), "4.99999988824129E-003");
  EXPECT_EQ(FormatValueAuto(16777216.0f, 1e6f), "1.67772160000000E+007");
  EXPECT_EQ(FormatValueAuto(-1234567.5f, 1e6f), "-1.23456750000000E+006");
}

}  // namespace
