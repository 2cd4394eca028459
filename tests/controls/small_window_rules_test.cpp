/*
 * Checks the plain arithmetic behind dragging a mark, a mark's height and the about box's layout,
 * with no window involved.
 */
#include "client/controls/small_window_rules.h"

#include <gtest/gtest.h>

#include <array>

namespace zym {
namespace {

TEST(MarkDrag, PressOnAnEdgeDoesNotDrag) {
  struct Case {
    int pressX, pressY;
    bool drags;
  };
  // A 0 in either coordinate is enough to refuse the drag; (1, 1) is the nearest point to the
  // corner that starts one.
  for (const Case& c : {Case{0, 5, false}, Case{5, 0, false}, Case{0, 0, false}, Case{1, 1, true}, Case{30, 7, true}}) {
    MarkDrag d;
    d.Press(c.pressX, c.pressY);
    EXPECT_EQ(d.Move(50, 50, 100, 200).has_value(), c.drags) << c.pressX << "," << c.pressY;
  }
}

TEST(MarkDrag, ThePressPointStaysUnderThePointer) {
  MarkDrag d;
  d.Press(10, 4);
  // The pointer moved 25 right and 3 up in the mark's coordinates.
  const auto p = d.Move(35, 1, 100, 200);
  ASSERT_TRUE(p);
  // The place moves by the pointer's offset from the press: 100 + (35 - 10) = 125 and 200 + (1 -
  // 4) = 197.
  EXPECT_EQ(*p, (MarkDrag::Place{125, 197}));
  d.Release();
  EXPECT_FALSE(d.Move(35, 1, 100, 200));
}

TEST(MarkHeight, FourteenPixelsPerLineAtLeastOne) {
  EXPECT_EQ(MarkHeightForLines(0), 14);
  EXPECT_EQ(MarkHeightForLines(1), 14);
  EXPECT_EQ(MarkHeightForLines(3), 42);
}

TEST(AboutLayout, FromTheWidestLabel) {
  const std::array<int, 2> widths = {120, 180};
  const AboutLayout l = LayoutAbout(130, widths, 75);
  EXPECT_EQ(l.width, 180 + 130 + 20);
  EXPECT_EQ(l.labelLeft, 140);
  // Centres the button under the widest label: half of 180 is 90, and half of 75 rounds down to
  // 37, so it starts at 183.
  EXPECT_EQ(l.buttonLeft, 130 + 90 - 37);
}

}  // namespace
}  // namespace zym
