#include "client/trend/width_adjust.h"

#include <algorithm>

#include "client/trend/draw_geometry.h"
#include "common/format.h"

namespace zym {

int ClampLeftHalf(int x, int L, int x0) {
  if (x < L) return L;
  if (x > x0) return x0;
  return x;
}

int ClampRightHalf(int x, int x0, int R) {
  if (x < x0) return x0;
  if (x > R) return R;
  return x;
}

WidthBarsPlan PlanWidthBars(int L, int plotWidth, int H, const std::array<float, 9>& w, float offset,
                            float maximum, const TextMeasure& measure) {
  WidthBarsPlan plan;
  const float scale = maximum - 2 * offset;
  if (!(scale > 0)) return plan;
  plan.drawn = true;
  const double p = plotWidth / static_cast<double>(scale);
  const int x0 = L + plotWidth / 2;
  const int R = L + plotWidth;
  const int y = H / 9;
  // How far a value reaches from the centre line, in pixels: held within the
  // pixel limit (the bars and numbers are clamped to the plot below), so a
  // wild value or a scale of almost nothing stays at the plot's edge; a
  // value that is no number reaches nowhere.
  const auto reach = [&](int k, double part) { return TruncPixel((static_cast<double>(w[k]) - offset) * p * part); };
  std::array<int, 9> end{};
  for (int k = 1; k <= 4; ++k) end[k] = ClampLeftHalf(x0 - reach(k, 1), L, x0);
  for (int k = 5; k <= 8; ++k) end[k] = ClampRightHalf(x0 + reach(k, 1), x0, R);
  plan.centre = {x0, 2 * y, x0, 8 * y};
  for (int k = 1; k <= 8; ++k) plan.bars[k - 1] = {x0, kWidthRows[k] * y, end[k], kWidthRows[k] * y};
  plan.edges[0] = {end[1], 3 * y, end[4], 7 * y};
  plan.edges[1] = {end[5], 3 * y, end[8], 7 * y};
  const auto text = [](double v) { return Format("%9.3f", v); };
  const auto width = [&](const std::string& s) {
    return measure ? measure(s) : 6 * static_cast<int>(s.size());
  };
  // Left of the centre line, or right of it, whichever half the text belongs to.
  const auto leftHalf = [&](int x, const std::string& s) { return std::max(L, std::min(x, x0 - width(s))); };
  const auto rightHalf = [&](int x, const std::string& s) { return std::max(x0, std::min(x, R - width(s))); };
  std::string t = text(static_cast<double>(w[1]) + w[5]);
  plan.texts.push_back({x0 - width(t) / 2, y, t});
  t = text(static_cast<double>(w[1]) - w[4]);
  plan.texts.push_back({leftHalf(end[1], t), 2 * y, t});
  for (int k = 1; k <= 4; ++k) {
    t = text(w[k]);
    plan.texts.push_back({leftHalf(ClampLeftHalf(x0 - reach(k, 0.5), L, x0) - width(t) / 2, t), kWidthRows[k] * y - 6, t});
  }
  t = text(static_cast<double>(w[4]) + w[8]);
  plan.texts.push_back({x0 - width(t) / 2, 8 * y, t});
  t = text(static_cast<double>(w[5]) - w[8]);
  plan.texts.push_back({rightHalf(end[5] - width(t), t), 2 * y, t});
  for (int k = 5; k <= 8; ++k) {
    t = text(w[k]);
    plan.texts.push_back({rightHalf(ClampRightHalf(x0 + reach(k, 0.5) - width(t) / 2, x0, R), t), kWidthRows[k] * y - 6, t});
  }
  return plan;
}

}  // namespace zym
