// The parts of an area picture the time-trend renderers share with the other
// renderers: value bar, title, grids, time rows and the legend.
#include <QFontMetrics>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include "client/controls/ui/ui_text.h"
#include "client/config/client_settings.h"
#include "client/model/drawing_resources.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_flags.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/time_labels.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/convert.h"

namespace zym {
namespace {

QString Q(const std::string& s) { return AnsiToQString(s); }
bool ValidArea(int area) { return area >= 1 && area <= kMaxAreas; }
constexpr uint32_t kWhite = RGB(255, 255, 255);
// "+N more": the legend line that stands for the curves left out.
constexpr int kLabelMoreLegendLines = 822;

// The labels of a row under the plot (x0, width w): the composition shows
// only that part of the row.
TextSpacing RowSpacing(const Canvas& c, int x0, int w) {
  return TextSpacing(QRect(x0, c.Bounds().top(), std::max(0, w), c.Bounds().height()));
}

// Which legend lines an area of height h draws. Line c sits at
// (c - 1) * lh + 5 and is drawn while it ends above the area's bottom line.
// When curves with a legend line lie below the last line that fits, that
// line says how many are left out instead ("+N more"), so no line is ever
// written over another or cut by the area's edge.
struct LegendFit {
  int lines = 0;  // slots 1..lines are drawn
  int more = 0;   // > 0: slot `lines` is the "+more" line for this many curves
};

LegendFit FitLegend(int area, int n, int h, int lh) REQUIRES(WorkspaceMutex) {
  LegendFit fit;
  if (lh <= 0) return fit;
  for (int c = 1; c <= n && (c - 1) * lh + 5 < h - lh; ++c) fit.lines = c;
  int left = 0;
  for (int c = std::max(fit.lines, 1); c <= n; ++c)
    if (LegendLineShown(area, c, std::numeric_limits<int>::max())) ++left;
  const bool lastHasLine = fit.lines >= 1 && LegendLineShown(area, fit.lines, std::numeric_limits<int>::max());
  if (fit.lines >= 1 && left > (lastHasLine ? 1 : 0)) fit.more = left;
  return fit;
}

std::string MoreLegendLines(int count) {
  return "+" + std::to_string(count) + CurrentLangStr().Label[kLabelMoreLegendLines];
}

}  // namespace

TrendFonts TPanelA::Fonts() const { return {AxisFont, LabelFont, LabelFont}; }

uint32_t TPanelA::PanelBackColour() const {
  return DrawingResources.PanelColour ? DrawingResources.PanelColour : RGB(205, 205, 205);
}

int TPanelA::ValueToPixel(int a, int b, double hi, double lo, double v) { return zym::ValueToPixel(a, b, hi, lo, v); }
int TPanelA::PlotX(int x) const { return zym::PlotX(x, PanelLayout); }
void TPanelA::ApplyAreaLimits(int area, int curve) { zym::ApplyAreaLimits(area, curve); }
int TPanelA::LegendWidth(const std::string& text) const { return zym::LegendWidth(text, VarWidthFixed); }
int TPanelA::BoolStripTop(int area, int curve, int bottom, int extra) {
  return zym::BoolStripTop(area, curve, bottom, extra);
}
void TPanelA::UpdateLegendBoxes(int area) { zym::UpdateLegendBoxes(area, VarWidthFixed); }

void TPanelA::DrawValueBar(int y, int area, int h, int w, int b, Canvas& c, int t, int curve) {
  const TAreaCurve* k = FindAreaCurve(area, curve);
  if (!k) return;
  BarValueY[area][curve] = static_cast<int16_t>(std::clamp(y, -32768, 32767));
  BarTop[area][curve] = static_cast<int16_t>(std::clamp(t, -32768, 32767));
  if (!BarGraphOn || k->CurveClass != kClassAnalog) return;
  const TDisplaySignal* d = FindDisplaySignal(k->SignalIndex);
  const uint32_t colour = d ? HandleColour(d->Brush, d->Color) : 0;
  const uint32_t plot = CurrentScheme().BackColour;
  const int yc = y < t ? t : y > h - t ? h - t : y;
  const int x = b + PanelLayout.ScaleMargin + w + 6 * curve - 5;
  switch (BarStyle) {
    case 1:
    case 3:
      c.FillRect(x, 0, x + 5, h, plot);
      break;
    case 2:
    case 4:
      c.SetBrush(plot);
      c.Rectangle(x, t - 1, x + 5, h - t + 1);
      break;
    default:
      break;
  }
  switch (BarStyle) {
    case 1:
    case 2:
      c.FillRect(x, yc - 1, x + 5, yc + 1, colour);
      break;
    case 3:
    case 4:
      c.FillRect(x, yc, x + 5, h - t, colour);
      break;
    case 5:
      c.FillRect(x, t - 1, x + 5, h - t + 1, colour);
      c.FillRect(x, yc - 1, x + 5, yc + 1, kWhite);
      break;
    default:
      break;
  }
}

void TPanelA::DrawAreaTitle(int area, Canvas& c) {
  if (!ValidArea(area)) return;
  const std::string t = AreaTitleText(GraphAreas[area]);
  if (t.empty()) return;
  const TPanelLayout& L = PanelLayout;
  c.SelectFont(LabelFont);
  c.SetBkMode(BkMode::Transparent);
  c.SetTextColor(RGB(255, 0, 0));
  // Right-aligned at the plot's right edge by its measured width, above the time row.
  const QString text = Q(t);
  const int h = GraphAreas[area].Height;
  const int x = L.ButtonStripWidth + L.ScaleMargin + L.PlotWidth - c.InkBox(0, 0, text).right() - 1;
  c.TextOut(std::max(x, L.ButtonStripWidth + L.ScaleMargin), std::min(h - 15, h - c.TextHeight()), text);
}

void TPanelA::DrawTimeGrid(int area, Canvas& c, int bottomY, int w, int xOffset, double spanMs) {
  if (!ValidArea(area)) return;
  if (!(spanMs > 0) || !(MsPerPixelView > 0) || !(GridTimeStep > 0)) return;
  c.SelectFont(LabelFont);
  c.SelectPen(CurrentScheme().GridPen);
  if (GraphAreas[area].GridOff) return;
  const int x0 = xOffset + PanelLayout.ScaleMargin;
  for (int x : TimeGridLineXs(GridTimeStep, MsPerPixelView, FirstTickOffset, w, spanMs, x0))
    c.Line(x, bottomY, x, -1);
}

void TPanelA::DrawPixelGrid(int area, Canvas& c) {
  if (!ValidArea(area)) return;
  c.SelectFont(LabelFont);
  c.SelectPen(CurrentScheme().GridPen);
  if (GraphAreas[area].GridOff) return;
  const int h = GraphAreas[area].Height;
  for (int b = 1; b <= PanelLayout.PlotWidth / 50; ++b) {
    const int x = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin + 50 * b;
    c.Line(x, h, x, -1);
  }
}

void TPanelA::DrawTimeRowAtGrid(int area, Canvas& c, uint32_t brushColour, int rowY, int w, int xOffset,
                                int fillWidth, TDateTime start) {
  if (!ValidArea(area) || !(GridTimeStep > 0) || !(MsPerPixelView > 0)) return;
  const TGraphArea& g = GraphAreas[area];
  c.FillRect(0, rowY, fillWidth, rowY + kTimeRowHeight, brushColour);
  c.SetBkMode(BkMode::Transparent);
  c.SelectFont(LabelFont);
  c.SetTextColor(TimeRowColour(g));
  const int x0 = xOffset + PanelLayout.ScaleMargin;
  const TDisplaySignal* d = FindDisplaySignal(AreaCurves[area][1].SignalIndex);
  // Only the part of the row under the plot is shown: the labels stay there, apart.
  TextSpacing labels = RowSpacing(c, x0, w);
  // With nothing loaded the window is the empty-span placeholder: no times to name.
  const bool times = IsTimeRowKind(g) && DataStart <= DataEnd;
  std::vector<std::pair<int, QString>> row;
  for (const GridStep& s : LabelledGridSteps(GridTimeStep, MsPerPixelView, FirstTickOffset, w)) {
    if (times) {
      row.emplace_back(TruncPixel(s.p - 40) + x0, Q(TimeLabelText(start + s.ms / kMsPerDay).substr(0, 16)));
    } else if (g.XY && d && w > 0) {
      const double v = s.p / w * (d->ShownMax - d->ShownMin) + d->ShownMin;
      row.emplace_back(TruncPixel(s.p - 20) + x0, Q(FormatFixed(v, 3)));
    }
  }
  WriteRowLabels(c, labels, rowY, row);
}

namespace {

// The rows with a label every 100 pixels: p = 100 i + 50, value b + (a - b) p / PlotWidth.
template <typename Label>
void Every100Row(TPanelA& panel, int area, Canvas& c, double a, double b, uint32_t colour, int dx, Label label)
    REQUIRES(WorkspaceMutex) {
  const TPanelLayout& L = PanelLayout;
  if (L.PlotWidth <= 0 || !ValidArea(area)) return;
  const int h = GraphAreas[area].Height;
  c.FillRect(0, h, L.AreaBitmapWidth, h + kTimeRowHeight, panel.PanelBackColour());
  c.SetBkMode(BkMode::Transparent);
  c.SelectFont(panel.LabelFont);
  c.SetTextColor(colour);
  const int x0 = L.ButtonStripWidth + L.ScaleMargin;
  TextSpacing labels = RowSpacing(c, x0, L.PlotWidth);
  for (int i = 0; i <= L.PlotWidth / 100; ++i) {
    const double p = 100.0 * i + 50;
    labels.Write(c, x0 + 100 * i + dx, h, Q(label(b + (a - b) * p / L.PlotWidth)));
  }
}

}  // namespace

void TPanelA::DrawTimeRowEvery100(int area, Canvas& c, TDateTime end, TDateTime start) {
  Every100Row(*this, area, c, end, start, RGB(0, 128, 0), 10,
              [](double t) NO_THREAD_SAFETY_ANALYSIS { return TimeLabelText(t).substr(0, 16); });
}

void TPanelA::DrawXRowEvery100(int area, Canvas& c, double max, double min) {
  if (!ValidArea(area)) return;
  const TGraphArea& g = GraphAreas[area];
  uint32_t colour = RGB(0, 0, 255);
  if (g.XYAlign) colour = RGB(255, 255, 0);
  if (g.ProfileXY) colour = RGB(255, 0, 255);
  if (g.XY) colour = RGB(255, 0, 0);
  const std::string unit = AreaCurves[area][1].Unit.str();
  Every100Row(*this, area, c, max, min, colour, 20,
              [&unit](double v) { return (FormatFixed(v, 3) + " " + unit).substr(0, 17); });
}

void TPanelA::DrawFrequencyRowEvery100(int area, Canvas& c, double max, double min) {
  const bool reciprocal = ReciprocalFrequency;
  Every100Row(*this, area, c, max, min, RGB(0, 158, 158), 30,
              [reciprocal](double f) { return FrequencyLabelText(f, reciprocal); });
}

std::vector<QRect> TPanelA::LegendTextBoxes(int area) {
  std::vector<QRect> boxes;
  if (!ValidArea(area) || !NamesShown) return boxes;
  const int h = GraphAreas[area].Height;
  const int x0 = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin + 23;
  const int lh = LegendLineHeight;
  const QFontMetrics fm(AreaFont);
  const int n = std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
  const LegendFit fit = FitLegend(area, n, h, lh);
  for (int c = 1; c <= fit.lines; ++c) {
    const int y = (c - 1) * lh + 5;
    if (fit.more > 0 && c == fit.lines) {
      boxes.emplace_back(x0, y, fm.horizontalAdvance(Q(MoreLegendLines(fit.more))), fm.height());
      continue;
    }
    if (!LegendLineShown(area, c, h)) continue;
    const std::string text = LegendNameText(area, c) + (CursorsOn ? LegendValueText(area, c) : std::string());
    boxes.emplace_back(x0, y, fm.horizontalAdvance(Q(text)), fm.height());
  }
  return boxes;
}

void TPanelA::DrawAreaLegend(int area) {
  if (!ValidArea(area) || AreaPicture(area).isNull()) return;
  const TGraphArea& g = GraphAreas[area];
  const int h = g.Height;
  const TPanelLayout& L = PanelLayout;
  const int x0 = L.ButtonStripWidth + L.ScaleMargin + 23;
  const int lh = LegendLineHeight;
  const int n = std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea);
  const LegendFit fit = FitLegend(area, n, h, lh);
  // The lines the picture gets: the names and their axis marks.
  struct Line {
    int c = 0, y = 0, mark = 0;
    uint32_t colour = 0;
    std::string name;
  };
  std::vector<Line> lines;
  std::string drawn;  // what those lines put into the picture
  if (NamesShown) {
    for (int c = 1; c <= n; ++c) {
      if (!LegendLineShown(area, c, h) || c > fit.lines || (fit.more > 0 && c == fit.lines)) continue;
      const TDisplaySignal* d = FindDisplaySignal(AreaCurves[area][c].SignalIndex);
      Line line{c, (c - 1) * lh + 5, LegendAxisMark(area, c), d ? d->Color : 0u, LegendNameText(area, c)};
      drawn += std::to_string(line.y) + ' ' + std::to_string(line.mark) + ' ' + std::to_string(line.colour) + ' ' +
               line.name + '\n';
      lines.push_back(std::move(line));
    }
    if (fit.more > 0) drawn += MoreLegendLines(fit.more);
  }
  // A picture that holds these lines already keeps them: written again over
  // themselves, their edges would grow bolder with every redraw.
  QImage& picture = AreaPicture(area);
  const bool written = picture.cacheKey() == legendKeys_[area].picture && drawn == legendKeys_[area].lines;
  if (!written) {
    Canvas pic(&picture);
    pic.SetTextRecorder(textRecorder_);
    pic.SelectFont(AreaFont);
    // Names, values and "+N more" stand on the plot's colour: the curves pass
    // behind them, so a noisy area leaves them readable.
    pic.SetBkMode(BkMode::Opaque);
    pic.SetBkColor(CurrentScheme().BackColour);
    if (NamesShown && fit.more > 0) {
      pic.SetTextColor(0);
      pic.TextOut(x0, (fit.lines - 1) * lh + 5, Q(MoreLegendLines(fit.more)));
    }
    for (const Line& line : lines) {
      if (const TDisplaySignal* d = FindDisplaySignal(AreaCurves[area][line.c].SignalIndex)) pic.SelectPen(d->Pen);
      if (line.mark < 0) {
        pic.Line(x0 - 16, line.y + 7, x0 - 4, line.y + 7);
      } else if (line.mark > 0) {
        pic.MoveTo(x0 - 10, lh * (line.mark - 1) + 13);
        pic.LineTo(x0 - 10, lh * (line.c - 1) + 13);
        pic.LineTo(x0 - 5, lh * (line.c - 1) + 13);
      }
      pic.SetTextColor(line.colour);
      pic.TextOut(x0, line.y, Q(line.name));
    }
  }
  if (!written) legendKeys_[area] = {picture.cacheKey(), drawn};
  std::unique_ptr<Canvas> layer;
  if (CursorsOn && !CursorLayer(area).isNull()) {
    CursorLayer(area).fill(Qt::transparent);  // composed over the area: transparent stands for white
    layer = std::make_unique<Canvas>(&CursorLayer(area));
    layer->SetTextRecorder(textRecorder_);
    layer->SelectFont(AreaFont);
    layer->SetBkMode(BkMode::Opaque);
    layer->SetBkColor(CurrentScheme().BackColour);
  }
  for (int c = 1; c <= n; ++c) {
    if (LegendLineShown(area, c, h)) SetLegendBoxes(area, c, std::string(), VarWidthFixed);
  }
  for (const Line& line : lines) {
    std::string text = line.name;
    if (layer) {
      text += LegendValueText(area, line.c);
      layer->SetTextColor(line.colour);
      layer->TextOut(x0, line.y, Q(text));
    }
    SetLegendBoxes(area, line.c, text, VarWidthFixed);
  }
}

}  // namespace zym
