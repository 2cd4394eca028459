// The time converter's stamps: a fixed UTC + 8 h, 64-bit integers, and typed
// times that are no date.
#include <gtest/gtest.h>

#include "client/shell/time_converter.h"

namespace zym {
namespace {

TEST(TimeConverter, LocalTextToStamps) {
  // Zero is 08:00 local time, so local midnight lies 8 * 3600000 = 28800000 ms before it. The 2262
  // row is close to the limit: times 1000000 it still fits into 64 signed bits. Hour 24 is
  // refused, not carried into the next day.
  struct Case {
    const char* text;
    std::optional<int64_t> ms;
  };
  const std::vector<Case> cases = {
      {"1970-01-01 08:00:00.000", 0},
      {"1970-01-01 00:00:00.000", -28800000},
      {"2024-02-29 12:34:56.789", 1709181296789},
      {"2024-02-29 12:34", 1709181240000},  // missing fields read as 0
      {"2262-04-11 00:00:00.000", 9223257600000},
      {"2023-02-29 00:00:00.000", std::nullopt},
      {"hello", std::nullopt},
      {"", std::nullopt},
      {"2024-01-01 24:00:00.000", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LocalTextToStampMs(c.text), c.ms) << c.text;
  EXPECT_EQ(StampMsToNs(1709181296789), 1709181296789000000);
}

TEST(TimeConverter, NanosecondStampsToLocalText) {
  // Stamps round down: -1 ns belongs to the millisecond before zero, where plain integer division
  // would give 08:00:00.000.
  struct Case {
    int64_t ns;
    const char* text;
  };
  for (const Case& c : {Case{0, "1970-01-01 08:00:00.000"}, Case{1709181296789123456, "2024-02-29 12:34:56.789"},
                        Case{-1, "1970-01-01 07:59:59.999"}, Case{999999, "1970-01-01 08:00:00.000"}})
    EXPECT_EQ(StampNsToLocalText(c.ns), c.text) << c.ns;
  // Round trip to the millisecond.
  const int64_t ms = *LocalTextToStampMs("2031-07-15 03:04:05.006");
  EXPECT_EQ(StampNsToLocalText(StampMsToNs(ms)), "2031-07-15 03:04:05.006");
}

TEST(TimeConverter, WallClockTextAndStampAgree) {
  // Read once and used on both sides, as two readings could differ by a millisecond.
  const int64_t wall = LocalWallClockMs();
  EXPECT_EQ(LocalTextToStampMs(WallMsText(wall)), WallMsToStampMs(wall));
}

}  // namespace
}  // namespace zym
