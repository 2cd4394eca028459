#include "client/trend/duration_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zym {
namespace {

struct DurationCase {
  std::string text;
  double ms;
};

class DurationToMsTest : public ::testing::TestWithParam<DurationCase> {};

TEST_P(DurationToMsTest, Converts) {
  EXPECT_DOUBLE_EQ(DurationToMs(GetParam().text), GetParam().ms) << "text: \"" << GetParam().text << "\"";
}

INSTANTIATE_TEST_SUITE_P(
    GridTexts, DurationToMsTest,
    ::testing::Values(DurationCase{"1 02:03:04.005", 93784005.0},  // day count, blank, time
                      DurationCase{"-00:00:01.500", -1500.0},      // sign negates
                      DurationCase{"  -00:00:01.500  ", -1500.0},  // trimmed first
                      DurationCase{"02:03", 7380000.0},            // hours and minutes only
                      DurationCase{"00:00:12.5", 12005.0},         // digits after "." are ms as written
                      DurationCase{"", 0.0}, DurationCase{"   ", 0.0},
                      DurationCase{"1  02:03:04.005", 86400000.0},  // two blanks: time part empty
                      DurationCase{"00:00:02.000", 2000.0},
                      DurationCase{"xx:yy:zz.ww", 0.0},             // unreadable parts count 0
                      DurationCase{"00:01:xx.250", 60250.0},
                      DurationCase{"10 00:00:00.000", 864000000.0}));

}  // namespace
}  // namespace zym
