#include "gatherd/status_picture.h"

#include <algorithm>

namespace zym::gatherd {

PixelRect StatusGeometry::Lamp(int j) const {
  const int r = (j - 1) / kLampsPerRow, c = (j - 1) % kLampsPerRow;
  const int x = Left + 25 * c, y = Top + 25 * r;
  return PixelRect{x, y, x + 20, y + 20};
}

StatusGeometry ComputeStatusGeometry(int connectionCount) {
  StatusGeometry g;
  const int n = std::max(connectionCount, 0);
  g.LampCount = (n + kLampsPerRow - 1) / kLampsPerRow * kLampsPerRow;
  g.Rows = g.LampCount / kLampsPerRow;
  g.Left = (g.ClientWidth - 400) / 2;
  g.ClientHeight = 25 * g.Rows + 180;
  return g;
}

Rgb LampColour(const StatusPicture& picture, int j) {
  if (j < 1 || j > picture.ConnectionCount || j > 100 || !picture.Alive[static_cast<std::size_t>(j)])
    return kWindowGrey;
  return picture.Blink % 2 == 0 ? kLampGreen : kWindowGrey;
}

bool AllGathering(const StatusPicture& picture) {
  const int n = std::min(picture.ConnectionCount, 100);
  for (int i = 1; i <= n; ++i)
    if (!picture.Alive[static_cast<std::size_t>(i)]) return false;
  return true;
}

bool StatusCadence::Pass(const AliveCounters& alive, int connectionCount, StatusPicture& picture) {
  ++passes_;
  if (passes_ % kPassesPerPaint != 0) return false;
  ++blink_;
  picture = StatusPicture{};
  picture.ConnectionCount = connectionCount;
  picture.Blink = blink_;
  for (std::size_t i = 1; i <= 100; ++i) picture.Alive[i] = alive.value[i].load(std::memory_order_relaxed) > 0;
  return true;
}

}  // namespace zym::gatherd
