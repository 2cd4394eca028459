#include "client/meters/tracking_companions.h"

#include <gtest/gtest.h>

#include <climits>

namespace zym {
namespace {

// The line of the examples: pixels 100 to 700 for 0 to 60 units (10 per unit).
template <typename T>
T OnTheLine(T o) {
  o.WholeLeft = 100;
  o.WholeRight = 700;
  o.WholeLeftPos = 0;
  o.WholeRightPos = 60;
  o.PixelsPerUnit = 10;
  return o;
}

TTraceShape Shape(TraceFamily family, int32_t left, int32_t top, int32_t width, int32_t height) {
  TTraceShape s = OnTheLine(TTraceShape{});
  s.Family = family;
  s.ZoneName = "F3";
  s.ZoneLeftPos = 20;
  s.ZoneLen = 10;
  s.Left = left;
  s.Top = top;
  s.Width = width;
  s.Height = height;
  return s;
}

TEST(TrackingCompanions, ZoneGeometryOfTheLine) {
  TTraceShape s = Shape(TraceFamily::FM, 5, 200, 7, 8);
  EXPECT_EQ(ZonePixelLeft(s), 300);
  EXPECT_EQ(ZonePixelWidth(s), 100);
  // No scale (WholeRightPos not above WholeLeftPos): width 0 at WholeLeft.
  s.PixelsPerUnit = 0;
  EXPECT_EQ(ZonePixelLeft(s), 100);
  EXPECT_EQ(ZonePixelWidth(s), 0);
  // Positions far off the line saturate instead of wrapping.
  s.PixelsPerUnit = 1e30f;
  EXPECT_EQ(ZonePixelLeft(s), INT32_MAX);
  EXPECT_EQ(ZonePixelWidth(s), INT32_MAX);
}

TEST(TrackingCompanions, CircleLeftTruncatesTowardsZero) {
  const struct {
    int32_t width;
    float centre;
    float scale;
    int32_t left;
  } cases[] = {
      {20, 30, 10, 390},
      {21, 30, 10, 389},  // trunc(289.5) + 100
      {21, 0, 10, 90},    // trunc(-10.5) is -10, not -11
      {21, 30, 0, 90},    // no scale: WholeLeft less half the width
  };
  for (const auto& c : cases) {
    TTraceCircle circle = OnTheLine(TTraceCircle{});
    circle.Width = c.width;
    circle.CenterPos = c.centre;
    circle.PixelsPerUnit = c.scale;
    EXPECT_EQ(CircleALoadedLeft(circle), c.left) << c.width << " " << c.centre << " " << c.scale;
  }
}

TEST(TrackingCompanions, RMShapeZonePanelBelowAndLabelsAbove) {
  // As loaded: the shape stands at its zone panel's left.
  const TTraceShape s = Shape(TraceFamily::RM, 300, 200, 100, 8);
  const RMShapeCompanions c = RMShapeCompanionsOf(s);
  EXPECT_EQ(c.ZonePanel, (CompanionRect{300, 208, 100, 15}));
  const int32_t tops[7] = {121, 132, 143, 154, 165, 176, 187};
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(c.Labels[k], (CompanionRect{300, tops[k], 78, 21})) << k;
  const auto texts = RMShapeInitialTexts(s);
  EXPECT_EQ(texts, (std::array<std::string, 7>{"F3", "0", "", "0.0", "0.0", "0.0", "0.0"}));
}

TEST(TrackingCompanions, FMAndDCLabelsAndStripBar) {
  const TTraceShape fm = Shape(TraceFamily::FM, 300, 200, 100, 8);
  const StackCompanions f = StackCompanionsOf(fm);
  const int32_t fmWidths[6] = {50, 50, 50, 78, 78, 78};
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(f.Labels[k], (CompanionRect{300, 129 + 11 * static_cast<int32_t>(k), fmWidths[k], 21})) << k;
  }
  EXPECT_EQ(f.Bar, (CompanionRect{300, 197, 10, 3}));
  const TTraceShape dc = Shape(TraceFamily::DC, 300, 200, 100, 8);
  const StackCompanions d = StackCompanionsOf(dc);
  for (std::size_t k = 0; k < 6; ++k) {
    EXPECT_EQ(d.Labels[k], (CompanionRect{300, 129 + 11 * static_cast<int32_t>(k), 100, 12})) << k;
  }
  EXPECT_EQ(d.Bar, f.Bar);
  EXPECT_EQ(StackInitialTexts(TraceFamily::FM)[0], "0");
  EXPECT_EQ(StackInitialTexts(TraceFamily::FM)[1], "");
  EXPECT_EQ(StackInitialTexts(TraceFamily::DC)[1], "0000000000");
  // A shape of a section that does not exist: size 0 at the left edge, its
  // labels above the screen's top.
  const StackCompanions empty = StackCompanionsOf(TTraceShape{});
  EXPECT_EQ(empty.Labels[0], (CompanionRect{0, -71, 50, 21}));
}

TEST(TrackingCompanions, OwnStackSetBeforeALoad) {
  const auto own = OwnStackSet();
  for (int32_t k = 0; k < 6; ++k) EXPECT_EQ(own[static_cast<std::size_t>(k)], (CompanionRect{0, 12 * k, 60, 12}));
  EXPECT_EQ(own[6], (CompanionRect{0, 72, 10, 3}));
}

TEST(TrackingCompanions, CircleNameLabelOnTheMiddle) {
  TTraceCircle c;
  c.Left = 390;
  c.Top = 50;
  c.Width = 20;
  c.Height = 21;
  EXPECT_EQ(CircleNameLabelOf(c), (CompanionRect{390, 52, 20, 15}));  // 50 + 10 - 8
}

TEST(TrackingCompanions, TraceLabelInfoBelowNamesRight) {
  TTraceLabel l;
  l.Left = 40;
  l.Top = 100;
  l.Width = 120;
  l.Height = 20;
  const TraceLabelCompanions c = TraceLabelCompanionsOf(l);
  const int32_t infoTops[5] = {121, 142, 163, 184, 205};
  for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(c.Info[k], (CompanionRect{40, infoTops[k], 120, 20})) << k;
  const int32_t nameTops[8] = {100, 121, 142, 163, 184, 205, 226, 247};
  for (std::size_t k = 0; k < 8; ++k) EXPECT_EQ(c.Names[k], (CompanionRect{220, nameTops[k], 120, 20})) << k;
}

TEST(TrackingCompanions, Followers) {
  // RM: an RM shape dragged to top 200.
  const auto rm = RMShapeFollowers(55, 200);
  for (std::size_t k = 0; k < 7; ++k) EXPECT_EQ(rm[k], (CompanionPoint{55, 121 + 11 * static_cast<int32_t>(k)}));
  // FM/DC: stacked directly above the shape, the bar first.
  const auto stack = StackLabels(300, 200, {21, 21, 21, 21, 21, 21, 3});
  EXPECT_EQ(stack[6], (CompanionPoint{300, 197}));
  EXPECT_EQ(stack[5], (CompanionPoint{300, 176}));
  EXPECT_EQ(stack[0], (CompanionPoint{300, 71}));
  // Trace label 20 high at top 100 with 15-high labels.
  std::array<int32_t, 13> heights;
  heights.fill(15);
  const auto tl = TraceLabelFollowers(40, 100, 20, heights);
  EXPECT_EQ(tl[0], (CompanionPoint{40, 121}));
  EXPECT_EQ(tl[1], (CompanionPoint{40, 137}));
  EXPECT_EQ(tl[4], (CompanionPoint{40, 185}));
  EXPECT_EQ(tl[5], (CompanionPoint{220, 100}));
  EXPECT_EQ(tl[6], (CompanionPoint{220, 116}));
  EXPECT_EQ(tl[12], (CompanionPoint{220, 212}));
  // Near the end of the range the sums saturate.
  const auto far = TraceLabelFollowers(INT32_MAX - 10, INT32_MAX - 5, 20, heights);
  EXPECT_EQ(far[5].Left, INT32_MAX);
  EXPECT_EQ(far[0].Top, INT32_MAX);
  EXPECT_EQ(RMShapeFollowers(0, INT32_MIN + 3)[0].Top, INT32_MIN);
}

}  // namespace
}  // namespace zym
