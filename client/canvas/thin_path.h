// What a one-pixel solid pen sets for a path of pen moves, worked out ahead
// of drawing (any thread): each line without its end pixel, as the canvas
// draws it, and the lines within one pixel column that lead on to the next
// column joined into one run. The canvas then sets the same pixels as
// replaying the moves, at one run per column instead of several lines.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zym {

// Pixels from (x0, y0) to (x1, y1), both ends included.
struct ThinRun {
  int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The last pixel a line from (x0, y0) to (x, y) sets: the one before the end
// along the major axis. The line sets nothing when the two are equal.
inline void LineEndPixel(int x0, int y0, int x, int y, int& ex, int& ey) {
  const int dx = x - x0, dy = y - y0;
  const int adx = dx < 0 ? -dx : dx, ady = dy < 0 ? -dy : dy;
  if (adx >= ady) {
    const int steps = adx - 1;
    ex = x0 + (dx > 0 ? steps : -steps);
    ey = y0 + static_cast<int>(__builtin_lround(static_cast<double>(dy) * steps / adx));
  } else {
    const int steps = ady - 1;
    ey = y0 + (dy > 0 ? steps : -steps);
    ex = x0 + static_cast<int>(__builtin_lround(static_cast<double>(dx) * steps / ady));
  }
}

class ThinPath {
 public:
  void MoveTo(int x, int y);
  void LineTo(int x, int y);
  // Ends the path; the runs are complete after this.
  void Finish();
  const std::vector<ThinRun>& Runs() const { return runs_; }
  std::vector<ThinRun> TakeRuns() { return std::move(runs_); }
  void Reserve(std::size_t n) { runs_.reserve(n); }

 private:
  void Close();  // the column's moves with no line out of the column after them
  std::vector<ThinRun> runs_;
  // The moves within the current column: from (x_, rows_[0]) through each row.
  int x_ = 0;
  std::vector<int> rows_;
  int lo_ = 0, hi_ = 0;
  bool open_ = false;
};

}  // namespace zym
