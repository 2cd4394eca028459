#include "client/canvas/thin_path.h"

#include <algorithm>

namespace zym {

void ThinPath::MoveTo(int x, int y) {
  Close();
  x_ = x;
  rows_.assign(1, y);
  lo_ = hi_ = y;
  open_ = true;
}

void ThinPath::LineTo(int x, int y) {
  if (!open_) MoveTo(0, 0);  // the canvas starts at the origin
  if (x == x_) {
    if (y != rows_.back()) rows_.push_back(y);
    lo_ = std::min(lo_, y);
    hi_ = std::max(hi_, y);
    return;
  }
  // The line out of the column sets its start pixel, the column's last row:
  // with it the moves within the column set every row between their extremes.
  const int y0 = rows_.back();
  if (lo_ != hi_) runs_.push_back({x_, lo_, x_, hi_});
  int ex = 0, ey = 0;
  LineEndPixel(x_, y0, x, y, ex, ey);
  runs_.push_back({x_, y0, ex, ey});
  x_ = x;
  rows_.assign(1, y);
  lo_ = hi_ = y;
}

void ThinPath::Close() {
  if (!open_) return;
  open_ = false;
  // Each line as it stands: the last row may be left out.
  for (std::size_t i = 1; i < rows_.size(); ++i) {
    const int a = rows_[i - 1], b = rows_[i];
    runs_.push_back({x_, a, x_, b > a ? b - 1 : b + 1});
  }
}

void ThinPath::Finish() { Close(); }

}  // namespace zym
