/*
 * Turns tracking records into pixel rectangles, points and starting texts, as plain functions that
 * keep no state. The load placement of RM shapes and trace labels takes its positions from the
 * same follower functions a drag uses, so both agree; FM and DC shapes have their load positions
 * computed separately from StackLabels. Sums on record values go through Sum and scaled positions
 * through SaturatingTrunc, so extreme layouts end at the 32-bit limits instead of wrapping.
 */
#include "client/meters/tracking_companions.h"

#include <algorithm>

#include "client/meters/tracking_pass.h"

namespace zym {
namespace {

// a + b within 32 bits (layouts come from elsewhere).
int32_t Sum(int64_t a, int64_t b) {
  // The callers pass values of 32-bit size, so the 64-bit sum cannot overflow before it is
  // clamped.
  const int64_t s = a + b;
  return static_cast<int32_t>(std::clamp<int64_t>(s, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t ZonePixelLeft(const TTraceShape& s) {
  // The product is truncated before WholeLeft is added: 2.5 units at 3 pixels per unit give 7, and
  // with WholeLeft 100 the result is 107.
  const double pixels = static_cast<double>(s.ZoneLeftPos) * static_cast<double>(s.PixelsPerUnit);
  return Sum(SaturatingTrunc(pixels), s.WholeLeft);
}

int32_t ZonePixelWidth(const TTraceShape& s) {
  return SaturatingTrunc(static_cast<double>(s.ZoneLen) * static_cast<double>(s.PixelsPerUnit));
}

int32_t CircleALoadedLeft(const TTraceCircle& c) {
  const double centre = static_cast<double>(c.CenterPos) * static_cast<double>(c.PixelsPerUnit);
  // Half the width comes off before the truncation: centre 100 and Width 15 give 92.5 and so 92,
  // where an integer 15 / 2 would give 93.
  return Sum(SaturatingTrunc(centre - static_cast<double>(c.Width) / 2), c.WholeLeft);
}

RMShapeCompanions RMShapeCompanionsOf(const TTraceShape& s) {
  RMShapeCompanions r;
  r.ZonePanel = {ZonePixelLeft(s), Sum(s.Top, s.Height), ZonePixelWidth(s), 15};
  const std::array<CompanionPoint, 7> at = RMShapeFollowers(s.Left, s.Top);
  for (std::size_t k = 0; k < 7; ++k) r.Labels[k] = {at[k].Left, at[k].Top, 78, 21};
  return r;
}

std::array<std::string, 7> RMShapeInitialTexts(const TTraceShape& s) {
  return {s.ZoneName, "0", "", "0.0", "0.0", "0.0", "0.0"};
}

StackCompanions StackCompanionsOf(const TTraceShape& s) {
  StackCompanions r;
  const bool dc = s.Family == TraceFamily::DC;
  constexpr int32_t kFMWidths[6] = {50, 50, 50, 78, 78, 78};
  for (std::size_t k = 0; k < 6; ++k) {
    // A negative DC width counts as 0.
    const int32_t width = dc ? std::max(s.Width, 0) : kFMWidths[k];
    r.Labels[k] = {s.Left, Sum(s.Top, -71 + 11 * static_cast<int32_t>(k)), width, dc ? 12 : 21};
  }
  r.Bar = {s.Left, Sum(s.Top, -3), 10, 3};
  return r;
}

std::array<std::string, 6> StackInitialTexts(TraceFamily family) {
  if (family == TraceFamily::DC) return {"0000000", "0000000000", "0.0", "0.0", "0.0", "0.0"};
  return {"0", "", "0.0", "0.0", "0.0", "0.0"};
}

std::array<CompanionRect, 7> OwnStackSet() {
  std::array<CompanionRect, 7> r;
  for (int32_t k = 0; k < 6; ++k) r[static_cast<std::size_t>(k)] = {0, 12 * k, 60, 12};
  r[6] = {0, 72, 10, 3};
  return r;
}

std::array<std::string, 6> OwnStackTexts() { return {"0000000", "0000000000", "0.0", "0.0", "0.0", "0.0"}; }

CompanionRect CircleNameLabelOf(const TTraceCircle& c) {
  return {c.Left, Sum(Sum(c.Top, c.Height / 2), -8), std::max(c.Width, 0), 15};
}

TraceLabelCompanions TraceLabelCompanionsOf(const TTraceLabel& l) {
  TraceLabelCompanions r;
  const int32_t w = std::max(l.Width, 0), h = std::max(l.Height, 0);
  std::array<int32_t, 13> heights;
  heights.fill(h);
  // With height 20 and Top 100 the info labels stand at 121, 142 and so on, the names at 100, 121
  // and so on.
  const std::array<CompanionPoint, 13> at = TraceLabelFollowers(l.Left, l.Top, h, heights);
  for (std::size_t k = 0; k < 5; ++k) r.Info[k] = {at[k].Left, at[k].Top, w, h};
  for (std::size_t k = 0; k < 8; ++k) r.Names[k] = {at[5 + k].Left, at[5 + k].Top, w, h};
  return r;
}

std::array<CompanionPoint, 7> RMShapeFollowers(int32_t left, int32_t top) {
  std::array<CompanionPoint, 7> r;
  for (int32_t k = 0; k < 7; ++k) r[static_cast<std::size_t>(k)] = {left, Sum(top, -79 + 11 * k)};
  return r;
}

std::array<CompanionPoint, 7> StackLabels(int32_t left, int32_t top, const std::array<int32_t, 7>& heights) {
  std::array<CompanionPoint, 7> r;
  int32_t above = top;
  for (int k = 6; k >= 0; --k) {
    // Negating in 64 bits keeps a height of INT32_MIN from overflowing. With top 100, a bar of 3
    // and labels of 12, the tops run 97, 85, 73 upwards.
    above = Sum(above, -int64_t{heights[static_cast<std::size_t>(k)]});
    r[static_cast<std::size_t>(k)] = {left, above};
  }
  return r;
}

std::array<CompanionPoint, 13> TraceLabelFollowers(int32_t left, int32_t top, int32_t height,
                                                   const std::array<int32_t, 13>& heights) {
  std::array<CompanionPoint, 13> r;
  int32_t next = Sum(Sum(top, height), 1);
  for (std::size_t k = 0; k < 5; ++k) {
    r[k] = {left, next};
    next = Sum(Sum(next, heights[k]), 1);
  }
  const int32_t right = Sum(left, 180);
  next = top;
  for (std::size_t k = 5; k < 13; ++k) {
    r[k] = {right, next};
    next = Sum(Sum(next, heights[k]), 1);
  }
  return r;
}

}  // namespace zym
