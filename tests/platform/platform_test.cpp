#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "common/types.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "support/temp_dir.h"

using namespace zym::platform;

TEST(CodePage, GbkRoundTripAndReplacement) {
  const std::string utf8 = "\xE6\x95\xB0\xE6\x8D\xAE abc";  // "数据 abc"
  bool ok = false;
  const std::string gbk = Utf8ToAnsi(utf8, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(gbk, "\xCA\xFD\xBE\xDD abc");
  EXPECT_EQ(AnsiToUtf8(gbk), utf8);
  // A character outside GBK is reported and replaced, the rest is kept.
  EXPECT_FALSE(IsAnsiEncodable("a\xF0\x9F\x98\x80z"));
  EXPECT_EQ(Utf8ToAnsi("a\xF0\x9F\x98\x80z"), "a?z");
  // A broken lead byte at the end does not lose the text before it.
  EXPECT_EQ(AnsiToUtf8("ab\xCA"), "ab\xEF\xBF\xBD");
}

TEST(Paths, DriveMapping) {
  const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
  setenv("HOME", "/home/op", 1);
  unsetenv("ZYM_DRIVE_W");
  setenv("ZYM_DRIVE_D", "/mnt/d/", 1);
  struct Case { const char* in; const char* out; } cases[] = {
      {"c:\\zymOnlineData\\a.txt", "/home/op/zymOnlineData/a.txt"},
      {"C:\\", "/home/op/"},
      {"w:\\data", ""},
      {"d:\\x\\y", "/mnt/d/x/y"},
      {"sub\\file.dat", "sub/file.dat"},
  };
  for (const auto& c : cases) EXPECT_EQ(MapWindowsPath(c.in), c.out) << c.in;
  unsetenv("ZYM_DRIVE_D");
  setenv("HOME", home.c_str(), 1);  // later cases of this process must not write below /home/op
}

TEST(Paths, CaseInsensitiveLookup) {
  namespace fs = std::filesystem;
  const fs::path dir = zym::testing_support::MakeTempDir("zymcase");
  fs::create_directories(dir / "Sub");
  std::ofstream(dir / "Sub" / "Config.CSV") << "x";
  EXPECT_EQ(FindFileNoCase((dir / "Sub").string(), "config.csv"), (dir / "Sub" / "Config.CSV").string());
  EXPECT_EQ(ResolvePathNoCase((dir / "sub" / "CONFIG.csv").string()), (dir / "Sub" / "Config.CSV").string());
  EXPECT_EQ(FindFileNoCase(dir.string(), "none.txt"), (dir / "none.txt").string());
  fs::remove_all(dir);
}

TEST(Extended80, RoundTripsDoubles) {
  for (double v : {0.0, 1.0, -2.5, 1e-300, 123456.789, 3.4e38, -1e308}) {
    EXPECT_EQ(zym::Extended80::FromDouble(v).ToDouble(), v);
  }
  // 1.0 as the x87 stores it: mantissa 0x8000000000000000, exponent 0x3FFF.
  const auto one = zym::Extended80::FromDouble(1.0);
  const uint8_t expect[10] = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  EXPECT_EQ(std::memcmp(one.bytes, expect, 10), 0);
}

TEST(ShortString, ClampsAndZeroes) {
  zym::ShortString<4> s;
  s.assign("abcdef");
  EXPECT_EQ(s.str(), "abcd");
  s.len = 200;  // damaged length byte from a file
  EXPECT_EQ(s.str(), "abcd");
  s.assign("x");
  EXPECT_EQ(s.chars[1], 0);
  static_assert(sizeof(zym::ShortString<40>) == 41);
}
