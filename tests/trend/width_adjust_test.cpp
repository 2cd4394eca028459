/*
 * Checks the layout of the width bars as plain numbers, with no canvas. The plan tests fill an
 * array of nine widths, have PlanWidthBars turn it into bars, edges, a centre line and texts, and
 * compare pixel positions. Width w[k] belongs to bars[k - 1]: 1 to 4 run left from the centre, 5
 * to 8 run right. The two clamps that keep a position within one half are checked on their own
 * first.
 */
#include "client/trend/width_adjust.h"

#include <gtest/gtest.h>

#include <limits>

namespace zym {
namespace {

// L 76, plot 1000 px, offset 500, maximum 2000: 1 px per mm, centre at 576.
constexpr int kL = 76, kW = 1000, kH = 180, kX0 = kL + kW / 2;

TEST(WidthAdjustTest, HalfClamps) {
  struct Case { int x, left, right; };
  const Case cases[] = {{10, kL, kX0}, {kL, kL, kX0}, {300, 300, kX0}, {kX0, kX0, kX0},
                        {800, kX0, 800}, {2000, kX0, kL + kW}};
  for (const Case& c : cases) {
    EXPECT_EQ(ClampLeftHalf(c.x, kL, kX0), c.left) << c.x;
    EXPECT_EQ(ClampRightHalf(c.x, kX0, kL + kW), c.right) << c.x;
  }
}

TEST(WidthAdjustTest, LeftBarLengths) {
  struct Case { float w1; int end; };
  // A bar ends its width less the offset away from the centre: 800 - 500 puts it 300 px to the
  // left, at 276. 1200 would land at -124 and stops at the plot's edge, 76; 400 would cross over
  // to 676 and stops at the centre.
  const Case cases[] = {{800, kX0 - 300}, {1200, kL}, {400, kX0}};
  for (const Case& c : cases) {
    std::array<float, 9> w{};
    w[1] = c.w1;
    const WidthBarsPlan plan = PlanWidthBars(kL, kW, kH, w, 500, 2000);
    ASSERT_TRUE(plan.drawn);
    EXPECT_EQ(plan.bars[0].x2, c.end) << c.w1;
    EXPECT_EQ(plan.bars[0].y1, 3 * (kH / 9));
    EXPECT_EQ(plan.edges[0].x1, c.end);
  }
}

TEST(WidthAdjustTest, ValuesFarPastThePlotStayAtItsEdges) {
  // Widths from a wild curve, or a scale of almost nothing: every bar and
  // number stays within its half of the plot; no number reaches nowhere.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case { float w; float maximum; int left, right; };
  // In the last row the maximum is barely above twice the offset, so the plan is still drawn but
  // the scale is huge and 800 runs past both edges. A width that is not a number must end at the
  // centre, as a negative one does.
  const Case cases[] = {{3e9f, 2000, kL, kL + kW},     {-3e9f, 2000, kX0, kX0}, {inf, 2000, kL, kL + kW},
                        {-inf, 2000, kX0, kX0},         {nan, 2000, kX0, kX0},   {800, 1000.0001f, kL, kL + kW}};
  for (const Case& c : cases) {
    std::array<float, 9> w;
    w.fill(c.w);
    const WidthBarsPlan plan = PlanWidthBars(kL, kW, kH, w, 500, c.maximum);
    ASSERT_TRUE(plan.drawn) << c.w;
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(plan.bars[k - 1].x2, c.left) << c.w << " bar " << k;
    for (int k = 5; k <= 8; ++k) EXPECT_EQ(plan.bars[k - 1].x2, c.right) << c.w << " bar " << k;
    for (const auto& t : plan.texts) {
      EXPECT_GE(t.x, kL) << c.w << " " << t.text;
      EXPECT_LE(t.x, kL + kW) << c.w << " " << t.text;
    }
  }
}

TEST(WidthAdjustTest, TopWidthTextCentred) {
  std::array<float, 9> w{};
  w[1] = 812.5f;
  w[5] = 813.25f;
  const WidthBarsPlan plan = PlanWidthBars(kL, kW, kH, w, 500, 2000);
  ASSERT_FALSE(plan.texts.empty());
  // The text is the sum of the first width of each half, 812.5 + 813.25 = 1625.75, with three
  // decimals and padded to nine characters.
  EXPECT_EQ(plan.texts[0].text, " 1625.750");
  EXPECT_EQ(plan.texts[0].x, kX0 - 27);
  EXPECT_EQ(plan.texts[0].y, kH / 9);
  EXPECT_EQ(plan.centre.y1, 2 * (kH / 9));
  EXPECT_EQ(plan.centre.y2, 8 * (kH / 9));
}

TEST(WidthAdjustTest, MissingRolesCollapseOntoTheCentre) {
  // Five curves: w6..w8 are 0.
  std::array<float, 9> w = {0, 800, 800, 800, 800, 800, 0, 0, 0};
  const WidthBarsPlan plan = PlanWidthBars(kL, kW, kH, w, 500, 2000);
  EXPECT_EQ(plan.bars[4].x2, kX0 + 300);
  for (int k : {6, 7, 8}) EXPECT_EQ(plan.bars[k - 1].x2, kX0) << k;
}

TEST(WidthAdjustTest, EmptyScaleDrawsNothing) {
  std::array<float, 9> w{};
  // Twice the offset is 2000, which uses up a maximum of 2000 and exceeds 1500, so no positive
  // span is left to scale by.
  EXPECT_FALSE(PlanWidthBars(kL, kW, kH, w, 1000, 2000).drawn);
  EXPECT_FALSE(PlanWidthBars(kL, kW, kH, w, 1000, 1500).drawn);
}

}  // namespace
}  // namespace zym
