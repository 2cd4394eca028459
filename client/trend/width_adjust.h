// The mould picture of a width-adjust area without widgets: where its lines
// and numbers go. The area renderer paints the plan.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

namespace zym {

// x held to the left half [L, x0] and the right half [x0, R] of the plot.
int ClampLeftHalf(int x, int L, int x0);
int ClampRightHalf(int x, int x0, int R);

struct WidthLine {
  int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
};
struct WidthText {
  int x = 0, y = 0;
  std::string text;
};
struct WidthBarsPlan {
  bool drawn = false;    // false: the scale is empty (maximum <= 2 x offset)
  WidthLine centre;      // dashed grey
  std::array<WidthLine, 8> bars{};  // dotted grey, curves 1..8
  std::array<WidthLine, 2> edges{};  // 7-px blue: left, right
  std::vector<WidthText> texts;      // blue
};

// The width in pixels of a text as drawn; without one a character counts 6.
using TextMeasure = std::function<int(const std::string&)>;

// The plan for half-widths w[1..8] (w[0] unused) in an area whose plot starts
// at L and is plotWidth wide, H high; offset sits on the centre line and
// maximum / 2 at the plot edges. The numbers are placed by their measured
// widths: centred ones on the centre line, the others at their bars and
// each within its own half of the plot.
WidthBarsPlan PlanWidthBars(int L, int plotWidth, int H, const std::array<float, 9>& w, float offset,
                            float maximum, const TextMeasure& measure = {});

// The rows of the eight roles: 3, 4, 6, 7 on each side.
inline constexpr std::array<int, 9> kWidthRows = {0, 3, 4, 6, 7, 3, 4, 6, 7};

}  // namespace zym
