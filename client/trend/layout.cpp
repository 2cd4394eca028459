#include "client/trend/layout.h"

#include <algorithm>
#include <cmath>

#include "client/trend/area_flags.h"
#include "client/trend/cursor_state.h"

namespace zym {

TPanelLayout PanelLayout;

namespace {

int ClampAreas(int n) { return std::clamp(n, 0, kMaxAreas); }

void SetAreaRect(TPanelLayout& out, int i, int height) {
  out.AreaRect[i] = {out.AreaPlotX[i], out.AreaY[i], out.AreaPlotX[i] + out.PlotWidth, out.AreaBottom[i]};
  out.CursorLineTop[i] = out.AreaY[i];
  out.CursorLineBottom[i] = out.AreaY[i] + height;
}

}  // namespace

void CountAxes(const AreaCurveTable& curves, TPanelLayout& out) {
  out.MaxAxes = 0;
  for (int a = 1; a <= kMaxAreas; ++a) {
    int count = 0;
    int last = 0;
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      const int axis = curves[a][c].AxisNo;
      if (axis > 0 && axis != last) {
        ++count;
        last = axis;
      }
    }
    out.AxesInArea[a] = count;
    out.MaxAxes = std::max(out.MaxAxes, count);
  }
}

int MaxCurvesPerArea(const std::array<int32_t, kMaxAreas + 1>& curveCounts) {
  int m = 0;
  for (int a = 1; a <= kMaxAreas; ++a) m = std::max(m, curveCounts[a]);
  return m;
}

void CountAreasPerColumn(const std::array<TGraphArea, kMaxAreas + 1>& areas, int areasInUse,
                         TPanelLayout& out) {
  out.AreasInColumn.fill(0);
  for (int i = 1; i <= ClampAreas(areasInUse); ++i) {
    const int c = areas[i].Column;
    if (c >= 1 && c <= kMaxColumns) ++out.AreasInColumn[c];
  }
}

int LayoutAreas(const LayoutInput& in, std::array<TGraphArea, kMaxAreas + 1>& areas,
                const AreaCurveTable& curves, const std::array<int32_t, kMaxAreas + 1>& curveCounts,
                TPanelLayout& out) {
  CountAxes(curves, out);
  out.MaxCurvesInArea = MaxCurvesPerArea(curveCounts);
  int columnCount = in.ColumnCount;
  if (columnCount <= 0) return columnCount;
  const int n = ClampAreas(in.AreasInUse);
  if (columnCount > 1 && areas[1].Column == 0) columnCount = 1;
  columnCount = std::min(columnCount, kMaxColumns);

  // The Y-scale strip: one axis needs 60 pixels, more axes 22 each.
  out.ScaleMargin = 0;
  for (int i = 1; i <= n; ++i) {
    if (out.AxesInArea[i] == 1) out.ScaleMargin = 60;
    if (areas[i].Height < kMinAreaHeight) {
      areas[i].Height = kMinAreaHeight;
      areas[i].FixedHeight = 0;
    }
  }
  out.ScaleMargin = std::max(out.ScaleMargin, 22 * out.MaxAxes);
  if (!in.YScaleShown) out.ScaleMargin = 0;

  const int margin = out.PanelMargin;
  const int strip = out.ButtonStripWidth;
  const int H = in.FrameHeight;
  const int row = kTimeRowHeight;
  out.BarGraphWidth = in.BarGraphOn ? 6 * out.MaxCurvesInArea : 0;

  if (columnCount < 2) {
    int nfixed = 0, S = 0;
    for (int i = 1; i <= n; ++i) {
      if (areas[i].FixedHeight) {
        ++nfixed;
        S += areas[i].Height;
      }
      areas[i].Column = 0;
    }
    int h = 0;
    int width = in.FrameWidth;
    if (nfixed < n) {
      h = (H - 2 * margin - S - row * nfixed) / (n - nfixed) - row;
      if (h < kMinAreaHeight) {
        h = kMinAreaHeight;
        width = in.FrameWidth - in.ScrollBarWidth;
      }
    } else if (row * n + S + 2 * margin > H) {
      width = in.FrameWidth - in.ScrollBarWidth;
    }
    out.PanelWidth = width;
    for (int i = 1; i <= n; ++i)
      if (!areas[i].FixedHeight) areas[i].Height = static_cast<int16_t>(h);
    out.PanelHeight = h * (n - nfixed) + S + row * n + 2 * margin;
    out.InnerHeight = out.PanelHeight - 2 * margin;
    out.InnerWidth = out.PanelWidth - 2 * margin;
    out.PlotWidth = out.InnerWidth - (strip + out.ScaleMargin + out.BarGraphWidth);
    out.AreaBitmapWidth = out.PlotWidth + strip + out.ScaleMargin + out.BarGraphWidth;
    out.PlotWidth = std::max(out.PlotWidth, 2);
    out.PlotChars = out.PlotWidth / 6;
    out.AreaBottom[0] = margin;
    for (int i = 1; i <= n; ++i) {
      out.AreaPlotX[i] = strip + out.ScaleMargin + margin;
      out.AreaX[i] = margin;
      out.AreaBottom[i] = out.AreaBottom[i - 1] + areas[i].Height + (i > 1 ? row : 0);
      out.AreaY[i] = out.AreaBottom[i] - areas[i].Height;
      SetAreaRect(out, i, areas[i].Height);
    }
    return columnCount;
  }

  CountAreasPerColumn(areas, n, out);
  std::array<int, kMaxColumns + 1> S{}, nfixed{};
  for (int i = 1; i <= n; ++i) {
    const int c = areas[i].Column;
    if (c >= 1 && c <= kMaxColumns && areas[i].FixedHeight) {
      S[c] += areas[i].Height;
      ++nfixed[c];
    }
  }
  int P = H;
  for (int c = 1; c <= columnCount; ++c) {
    const int inColumn = out.AreasInColumn[c];
    int need;
    if (nfixed[c] >= inColumn) {
      need = row * out.RowsPerColumn + S[c] + 2 * margin;
    } else {
      const int h = std::max((H - 2 * margin - S[c] - row * nfixed[c]) / (inColumn - nfixed[c]) - row,
                             kMinAreaHeight);
      need = h * (inColumn - nfixed[c]) + S[c] + row * inColumn + 2 * margin;
    }
    P = std::max(P, need);
  }
  for (int c = 1; c <= columnCount; ++c) {
    const int inColumn = out.AreasInColumn[c];
    if (nfixed[c] >= inColumn) continue;
    const int h = (P - S[c] - row * inColumn - 2 * margin) / (inColumn - nfixed[c]);
    for (int i = 1; i <= n; ++i)
      if (areas[i].Column == c && !areas[i].FixedHeight) areas[i].Height = static_cast<int16_t>(h);
  }
  out.PanelHeight = P;
  out.PanelWidth = H < P ? in.FrameWidth - in.ScrollBarWidth : in.FrameWidth;
  out.InnerHeight = out.PanelHeight - 2 * margin;
  out.InnerWidth = out.PanelWidth - 2 * margin;
  out.PlotWidth = (out.InnerWidth - (strip + out.ScaleMargin + out.BarGraphWidth) * columnCount) / columnCount;
  out.AreaBitmapWidth = strip + out.ScaleMargin + out.PlotWidth + out.BarGraphWidth;
  out.PlotWidth = std::max(out.PlotWidth, 2);
  out.PlotChars = out.PlotWidth / 6;
  for (int c = 1; c <= kMaxColumns; ++c) {
    out.ColumnPlotX[c] = (strip + out.ScaleMargin) * c + margin + (out.PlotWidth + out.BarGraphWidth) * (c - 1);
    out.ColumnX[c] = (strip + out.ScaleMargin + out.PlotWidth + out.BarGraphWidth) * (c - 1) + margin;
  }
  std::array<int, kMaxColumns + 1> nextTop;
  nextTop.fill(margin);
  for (int i = 1; i <= n; ++i) {
    const int c = std::clamp<int>(areas[i].Column, 1, kMaxColumns);
    areas[i].Column = static_cast<uint8_t>(c);
    out.AreaPlotX[i] = out.ColumnPlotX[c];
    out.AreaX[i] = out.ColumnX[c];
    out.AreaY[i] = nextTop[c];
    out.AreaBottom[i] = out.AreaY[i] + areas[i].Height;
    nextTop[c] = out.AreaBottom[i] + row;
    SetAreaRect(out, i, areas[i].Height);
  }
  out.AreaBottom[0] = margin;
  return columnCount;
}

int CursorOnPlot(int x, const TPanelLayout& L, int columnCount) {
  const int step = L.AreaBitmapWidth;
  if (step <= 0 || L.PlotWidth <= 0) return x;
  const int columns = std::clamp(columnCount, 1, kMaxColumns);
  const int64_t from = static_cast<int64_t>(x) - L.PanelMargin;
  const int64_t column = (from >= 0 ? from / step : (from - step + 1) / step) + 1;
  const int c = static_cast<int>(std::clamp<int64_t>(column, 1, columns));
  const int left = L.PanelMargin + (c - 1) * step + L.ButtonStripWidth + L.ScaleMargin;
  return std::clamp(x, left + 1, left + L.PlotWidth);
}

int ColumnAtX(int x, int columnCount, const TPanelLayout& layout) {
  if (columnCount <= 1) return 0;
  for (int c = kMaxColumns; c >= 1; --c)
    if (x > layout.ColumnPlotX[c]) return c;
  return 0;
}

bool ShowsTimeRow(int a, int areasInUse, const std::array<TGraphArea, kMaxAreas + 1>& areas) {
  const int n = ClampAreas(areasInUse);
  if (a < 1 || a > n) return false;
  for (int j = n; j >= a; --j) {
    if (areas[j].Column != areas[a].Column) continue;
    if (j != a) return false;
    break;
  }
  const TGraphArea& g = areas[a];
  return !HasKindFlag(g) || g.Profile || g.PT1 || g.DT1 || g.PDT1 || g.LowPass || g.HighPass ||
         g.BandPass || g.BandStop || g.WidthAdjust || g.Derivative || g.Integral || g.Energy;
}

bool CopiesTimeRow(int a, int areasInUse, const std::array<TGraphArea, kMaxAreas + 1>& areas) {
  if (a < 1 || a > ClampAreas(areasInUse)) return false;
  return ShowsTimeRow(a, areasInUse, areas) || HasOwnXAxis(areas[a]);
}

namespace {

// Where a cursor stands, as the layout it was last placed on sees it: an x
// cursor by its column and its place on the plot as a share of the plot's
// width (pixel 1 the window's start, the last pixel its end), a y cursor
// also by its area and its height above the area's bottom as a share of the
// area's height. A new layout (the window sized, a column added, the
// explorer shown) puts the cursor at the same share, so that it keeps its
// time (and a y cursor its value); the share is taken anew only when the
// cursor was moved since, so a layout and its way back leave the cursor on
// its own pixel.
// The pixels of a layout that place a cursor.
struct PlotGeometry {
  int32_t plotWidth = 0, bitmapWidth = 0, margin = 0, strip = 0, scale = 0, columns = 0;
  bool operator==(const PlotGeometry&) const = default;
};
PlotGeometry GeometryOf(const TPanelLayout& L, int columns) {
  return {L.PlotWidth, L.AreaBitmapWidth, L.PanelMargin, L.ButtonStripWidth, L.ScaleMargin, columns};
}

struct CursorPlace {
  bool kept = false;
  PlotGeometry on;       // the layout it was last placed on
  int32_t x = 0, y = 0;  // where that layout put it
  int column = 1;
  double xShare = 0;
  int area = 0;  // y cursors: 0 when it stood in no area
  double yShare = 0;
  int32_t areaTop = 0, areaBottom = 0;  // the area's on the layout it was last placed on
};
CursorPlace g_cursor1 GUARDED_BY(WorkspaceMutex), g_cursor2 GUARDED_BY(WorkspaceMutex);
CursorPlace g_yCursor1 GUARDED_BY(WorkspaceMutex), g_yCursor2 GUARDED_BY(WorkspaceMutex);
// The columns of the last layout (ColumnCount may be changed before the next).
int g_laidColumns GUARDED_BY(WorkspaceMutex) = 1;

// The column of panel x and the panel x of that column's plot's left edge
// (plot x 0), as CursorOnPlot finds them.
int ColumnOfX(int x, const TPanelLayout& L, int columnCount, int& left) {
  const int step = std::max(L.AreaBitmapWidth, 1);
  const int columns = std::clamp(columnCount, 1, kMaxColumns);
  const int64_t from = static_cast<int64_t>(x) - L.PanelMargin;
  const int64_t column = (from >= 0 ? from / step : (from - step + 1) / step) + 1;
  const int c = static_cast<int>(std::clamp<int64_t>(column, 1, columns));
  left = L.PanelMargin + (c - 1) * step + L.ButtonStripWidth + L.ScaleMargin;
  return c;
}

int PlotLeft(int column, const TPanelLayout& L, int columnCount) {
  const int c = std::clamp(column, 1, std::clamp(columnCount, 1, kMaxColumns));
  return L.PanelMargin + (c - 1) * L.AreaBitmapWidth + L.ButtonStripWidth + L.ScaleMargin;
}

bool Usable(const TPanelLayout& L) { return L.PlotWidth >= 2 && L.AreaBitmapWidth > 0; }

// An x cursor through a change of layout from `before` to PanelLayout.
int32_t FollowX(int32_t x, CursorPlace& p, const TPanelLayout& before, int columnsBefore, int columns)
    REQUIRES(WorkspaceMutex) {
  const TPanelLayout& L = PanelLayout;
  if (!(p.kept && p.x == x && p.on == GeometryOf(before, columnsBefore))) {
    if (!Usable(before)) {
      p.kept = false;
      return CursorOnPlot(x, L, columns);
    }
    int left = 0;
    p.column = ColumnOfX(x, before, columnsBefore, left);
    p.xShare = std::clamp((x - left - 1) / (before.PlotWidth - 1.0), 0.0, 1.0);
    p.kept = true;
  }
  if (!Usable(L)) return CursorOnPlot(x, L, columns);
  const int left = PlotLeft(p.column, L, columns);
  p.x = CursorOnPlot(left + 1 + static_cast<int32_t>(std::nearbyint(p.xShare * (L.PlotWidth - 1))), L, columns);
  p.on = GeometryOf(L, columns);
  return p.x;
}

// The area (1..areas) whose plot or time row holds (x, y) in layout L, as
// the y boxes find it; 0 for none.
int AreaAtPoint(int x, int y, const TPanelLayout& L, int areas) {
  for (int a = std::clamp(areas, 0, kMaxAreas); a >= 1; --a) {
    const int h = L.AreaBottom[a] - L.AreaY[a];
    if (L.AreaPlotX[a] <= x && x < L.AreaPlotX[a] + L.PlotWidth && L.AreaBottom[a] - h < y &&
        y <= L.AreaBottom[a] + kTimeRowHeight)
      return a;
  }
  return 0;
}

// A y cursor through a change of layout: its area and its height share
// (x as a share of its column's plot width, from the plot's left edge).
void FollowY(int32_t& x, int32_t& y, CursorPlace& p, const TPanelLayout& before, int columnsBefore, int columns,
             int areas) REQUIRES(WorkspaceMutex) {
  const TPanelLayout& L = PanelLayout;
  const bool sameArea = p.area == 0 || (p.area <= kMaxAreas && before.AreaY[p.area] == p.areaTop &&
                                          before.AreaBottom[p.area] == p.areaBottom);
  if (!(p.kept && p.x == x && p.y == y && sameArea && p.on == GeometryOf(before, columnsBefore))) {
    if (!Usable(before)) {
      p.kept = false;
      return;
    }
    int left = 0;
    p.column = ColumnOfX(x, before, columnsBefore, left);
    p.xShare = (x - left) / static_cast<double>(before.PlotWidth);
    p.area = AreaAtPoint(x, y, before, areas);
    const int h = p.area ? before.AreaBottom[p.area] - before.AreaY[p.area] : 0;
    p.yShare = h > 0 ? (before.AreaBottom[p.area] - y) / static_cast<double>(h) : 0;
    if (h <= 0) p.area = 0;
    p.kept = true;
  }
  if (!Usable(L)) return;
  x = PlotLeft(p.column, L, columns) + static_cast<int32_t>(std::nearbyint(p.xShare * L.PlotWidth));
  if (p.area > 0 && p.area <= std::clamp(areas, 0, kMaxAreas)) {
    const int h = L.AreaBottom[p.area] - L.AreaY[p.area];
    y = L.AreaBottom[p.area] - static_cast<int32_t>(std::nearbyint(p.yShare * h));
    p.areaTop = L.AreaY[p.area];
    p.areaBottom = L.AreaBottom[p.area];
  }
  p.x = x;
  p.y = y;
  p.on = GeometryOf(L, columns);
}

}  // namespace

void LayoutPanelAreas(int frameWidth, int frameHeight, int scrollBarWidth) {
  const TPanelLayout before = PanelLayout;
  const int columnsBefore = g_laidColumns;
  LayoutInput in;
  in.FrameWidth = frameWidth;
  in.FrameHeight = frameHeight;
  in.ScrollBarWidth = scrollBarWidth;
  in.AreasInUse = AreasInUse;
  in.ColumnCount = ColumnCount;
  in.YScaleShown = YScaleShown != 0;
  in.BarGraphOn = BarGraphOn != 0;
  ColumnCount = LayoutAreas(in, GraphAreas, AreaCurves, AreaCurveCount, PanelLayout);
  g_laidColumns = ColumnCount;
  PlotWidth = PanelLayout.PlotWidth;
  // The cursors keep their places on the plots: their times (and the y
  // cursors their values), and no cursor is left beside the plots.
  if (AreasInUse > 0) {
    CursorX1 = FollowX(CursorX1, g_cursor1, before, columnsBefore, ColumnCount);
    CursorX2 = FollowX(CursorX2, g_cursor2, before, columnsBefore, ColumnCount);
    FollowY(Y1CursorX, Y1CursorY, g_yCursor1, before, columnsBefore, ColumnCount, AreasInUse);
    FollowY(Y2CursorX, Y2CursorY, g_yCursor2, before, columnsBefore, ColumnCount, AreasInUse);
  }
}

}  // namespace zym
