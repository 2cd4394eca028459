#include "client/trend/width_adjust.h"

#include <cmath>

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
                            float maximum) {
  WidthBarsPlan plan;
  const float scale = maximum - 2 * offset;
  if (!(scale > 0)) return plan;
  plan.drawn = true;
  const double p = plotWidth / static_cast<double>(scale);
  const int x0 = L + plotWidth / 2;
  const int R = L + plotWidth;
  const int y = H / 9;
  const auto reach = [&](int k, double part) { return static_cast<int>(std::trunc((w[k] - offset) * p * part)); };
  std::array<int, 9> end{};
  for (int k = 1; k <= 4; ++k) end[k] = ClampLeftHalf(x0 - reach(k, 1), L, x0);
  for (int k = 5; k <= 8; ++k) end[k] = ClampRightHalf(x0 + reach(k, 1), x0, R);
  plan.centre = {x0, 2 * y, x0, 8 * y};
  for (int k = 1; k <= 8; ++k) plan.bars[k - 1] = {x0, kWidthRows[k] * y, end[k], kWidthRows[k] * y};
  plan.edges[0] = {end[1], 3 * y, end[4], 7 * y};
  plan.edges[1] = {end[5], 3 * y, end[8], 7 * y};
  const auto text = [](double v) { return Format("%9.3f", v); };
  const auto half = [](const std::string& s) { return 3 * static_cast<int>(s.size()); };
  std::string t = text(static_cast<double>(w[1]) + w[5]);
  plan.texts.push_back({x0 - half(t), y, t});
  t = text(static_cast<double>(w[1]) - w[4]);
  plan.texts.push_back({end[1], 2 * y, t});
  for (int k = 1; k <= 4; ++k) {
    t = text(w[k]);
    plan.texts.push_back({ClampLeftHalf(x0 - reach(k, 0.5), L, x0) - half(t), kWidthRows[k] * y - 6, t});
  }
  t = text(static_cast<double>(w[4]) + w[8]);
  plan.texts.push_back({x0 - half(t), 8 * y, t});
  t = text(static_cast<double>(w[5]) - w[8]);
  plan.texts.push_back({end[5] - 2 * half(t), 2 * y, t});
  for (int k = 5; k <= 8; ++k) {
    t = text(w[k]);
    plan.texts.push_back({ClampRightHalf(x0 + reach(k, 0.5) - half(t), x0, R), kWidthRows[k] * y - 6, t});
  }
  return plan;
}

}  // namespace zym
