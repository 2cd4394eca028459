#include "client/trend/layout.h"

#include <algorithm>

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

void LayoutPanelAreas(int frameWidth, int frameHeight, int scrollBarWidth) {
  LayoutInput in;
  in.FrameWidth = frameWidth;
  in.FrameHeight = frameHeight;
  in.ScrollBarWidth = scrollBarWidth;
  in.AreasInUse = AreasInUse;
  in.ColumnCount = ColumnCount;
  in.YScaleShown = YScaleShown != 0;
  in.BarGraphOn = BarGraphOn != 0;
  ColumnCount = LayoutAreas(in, GraphAreas, AreaCurves, AreaCurveCount, PanelLayout);
  PlotWidth = PanelLayout.PlotWidth;
  // A narrower plot or fewer columns leave no cursor beside the plots.
  if (AreasInUse > 0) {
    CursorX1 = CursorOnPlot(CursorX1, PanelLayout, ColumnCount);
    CursorX2 = CursorOnPlot(CursorX2, PanelLayout, ColumnCount);
  }
}

}  // namespace zym
