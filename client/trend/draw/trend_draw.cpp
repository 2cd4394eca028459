#include "client/trend/draw/trend_draw.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "client/trend/time_labels.h"
#include "common/convert.h"
#include "platform/codepage.h"

namespace zym {

TrendFonts MakeTrendFonts(int charset) {
  return {CanvasFont("Verdana", 12), CanvasFont("Arial", charset == 134 ? 12 : 14), CanvasFont("Arial", 11)};
}

const TColourScheme& CurrentScheme() {
  const int scheme = ColourScheme >= 1 && ColourScheme <= 4 ? ColourScheme : 2;
  return ColourSchemes[scheme - 1];
}

uint32_t HandleColour(uint32_t handle, uint32_t fallback) {
  const auto pb = PenBrushOf(handle);
  return pb ? pb->color : fallback;
}


int TextSpacing::InsideX(int x, const QRect& ink) const {
  if (bounds_.isEmpty() || ink.isEmpty()) return x;
  int shift = 0;
  if (ink.right() > bounds_.right()) shift = bounds_.right() - ink.right();
  if (ink.left() + shift < bounds_.left()) shift = bounds_.left() - ink.left();
  return x + shift;
}

int TextSpacing::InsideY(int y, const QRect& ink) const {
  if (bounds_.isEmpty() || ink.isEmpty()) return y;
  int shift = 0;
  if (ink.bottom() > bounds_.bottom()) shift = bounds_.bottom() - ink.bottom();
  if (ink.top() + shift < bounds_.top()) shift = bounds_.top() - ink.top();
  return y + shift;
}

bool TextSpacing::Clear(const QRect& box) const {
  const QRect grown = box.adjusted(-gap_, -gap_, gap_, gap_);
  for (const QRect& t : taken_)
    if (grown.intersects(t)) return false;
  return true;
}

bool TextSpacing::Write(Canvas& c, int x, int y, const QString& text) {
  QRect ink = c.InkBox(x, y, text);
  if (ink.isEmpty()) return false;
  // A label larger than its room would be shown cut: it is left out.
  if (!bounds_.isEmpty() && (ink.width() > bounds_.width() || ink.height() > bounds_.height())) return false;
  const int ix = InsideX(x, ink), iy = InsideY(y, ink);
  ink.translate(ix - x, iy - y);
  if (!Clear(ink)) return false;
  c.TextOut(ix, iy, text);
  Take(ink);
  return true;
}

bool TextSpacing::Fits(const Canvas& c, int x, int y, const QString& text) const {
  const QRect ink = c.InkBox(x, y, text);
  return bounds_.isEmpty() || ink.isEmpty() || (InsideX(x, ink) == x && InsideY(y, ink) == y);
}

QString FittingStart(const Canvas& c, const QString& text, int width) {
  qsizetype n = text.size();
  while (n > 0 && c.TextWidth(text.left(n)) > width) --n;
  return text.left(n);
}

namespace {

// Names and units are interface code-page bytes; numbers and times are ASCII.
QString Q(const std::string& s) { return QString::fromStdString(platform::AnsiToUtf8(s)); }

const TDisplaySignal* SignalOf(const TAreaCurve& k) REQUIRES(WorkspaceMutex) {
  return FindDisplaySignal(k.SignalIndex);
}

struct Range {
  double max = 0, min = 0;
};

Range RangeOf(const TGraphArea& g, const TDisplaySignal& d) {
  if (UsesSpectrumRange(g)) return {d.SpecMax, d.SpecMin};
  return {d.ShownMax, d.ShownMin};
}

int CurvesOf(int area) REQUIRES(WorkspaceMutex) { return std::clamp<int>(AreaCurveCount[area], 0, kCurvesPerArea); }

bool ValidArea(int area) { return area >= 1 && area <= kMaxAreas; }

}  // namespace

void DrawYAxisScales(int area, Canvas& c, int left, int h, const TrendFonts& fonts) {
  if (!ValidArea(area)) return;
  const float yf = AreaYFactor[area];
  if (!(yf > 0) || h <= 0) return;
  const TGraphArea& g = GraphAreas[area];
  c.SetPen(PenStyle::Solid, 1, RGB(0, 0, 0));
  c.SelectFont(fonts.vertical, 900);
  const int axes = PanelLayout.AxesInArea[area];
  bool several;
  int from = 1;
  if (IsXYKind(g)) {
    from = 2;
    const int16_t a1 = AreaCurves[area][1].AxisNo, a2 = AreaCurves[area][2].AxisNo;
    several = a1 != a2 ? axes > 2 : (axes >= 2 && AreaCurveCount[area] > 1);
  } else {
    several = axes > 1;
  }
  if (!YScaleShown || !several) return;
  int n = 0;
  int16_t previous = 0;
  const int sm = PanelLayout.ScaleMargin;
  for (int slot = from; slot <= kCurvesPerArea; ++slot) {
    const TAreaCurve& k = AreaCurves[area][slot];
    const int16_t axis = k.AxisNo;
    const bool starts = axis > 0 && axis != previous;
    previous = axis;
    if (!starts) continue;
    ++n;
    const TDisplaySignal* d = SignalOf(k);
    if (!d) continue;
    const Range r = RangeOf(g, *d);
    const int s = ShiftPixels(k.Shift, h);
    c.SelectPen(d->Pen);
    c.SetTextColor(d->Color);
    c.SetBkMode(BkMode::Transparent);
    const int x = left + sm - 22 * n + 20;
    c.Line(x, 0, x, h);
    // A curve with no samples (its signal is not in the open recording) has
    // no range of its own: the one it kept belongs to other data.
    if (d->Count <= 0) continue;
    const bool odd = n % 2 == 1;
    const int count = odd ? h / 10 + 2 : h / 10;
    const double m = std::max(std::fabs(r.max), std::fabs(r.min));
    // Each label is centred on its tick, kept within the area's height, and
    // left out where it would come closer than a blank to the label above
    // it: turned labels two pixels apart read as one number.
    TextSpacing labels(QRect(c.Bounds().left(), 0, c.Bounds().width(), h), std::max(4, c.TextWidth(QStringLiteral(" "))));
    QString above;
    for (int i = 4; i <= count; i += 4) {
      const int y = odd ? 10 * i - 20 : 10 * i;
      c.Line(x, y, x - 5, y);
      const QString text = Q(ScaleLabelText(ValueAtRow(r.max, r.min, yf, h, y, s), m));
      // A flat signal's axis says its one value once.
      if (text == above) continue;
      if (labels.Write(c, x - 17, y + c.InkBox(0, 0, text).height() / 2, text)) above = text;
    }
  }
}

void DrawHorizontalGrid(int area, Canvas& c, int left, int h, int w, const TrendFonts& fonts) {
  if (!ValidArea(area)) return;
  const TGraphArea& g = GraphAreas[area];
  c.SelectFont(fonts.label);
  c.SelectPen(CurrentScheme().GridPen);
  const int sm = PanelLayout.ScaleMargin;
  const int axes = PanelLayout.AxesInArea[area];
  const int16_t a1 = AreaCurves[area][1].AxisNo, a2 = AreaCurves[area][2].AxisNo;
  const bool xy = g.XY || g.XYAlign || g.ProfileXY;
  const bool labels =
      YScaleShown && (g.Profile != 0 || g.ProfileXY || axes == 1 || (axes == 2 && a1 != a2 && xy));
  // The first analog curve gives the labels (from curve 2 for the X-Y kinds).
  const TAreaCurve* first = nullptr;
  if (labels) {
    for (int k = xy ? 2 : 1; k <= CurvesOf(area) && !first; ++k)
      if (AreaCurves[area][k].CurveClass == kClassAnalog && SignalOf(AreaCurves[area][k]))
        first = &AreaCurves[area][k];
  }
  const TDisplaySignal* d = first ? SignalOf(*first) : nullptr;
  const float yf = AreaYFactor[area];
  for (int k = 1; k <= h / 10; ++k) {
    if (!g.GridOff) c.Line(left + sm, 10 * k, left + sm + w, 10 * k);
  }
  // No samples: the range it kept belongs to other data, so no labels.
  if (!d || d->Count <= 0) return;
  const Range r = RangeOf(g, *d);
  const int shift = ShiftPixels(first->Shift, h);
  // The labels end at the plot's left edge and must not run past the scale
  // strip's left edge (the area buttons lie there): large values drop
  // decimals, the same number for every label of the axis, until all fit.
  int decimals = 3;
  for (; decimals > 0; --decimals) {
    bool fits = true;
    for (int k = 1; k <= h / 10 && fits; k += 2)
      fits = c.InkBox(0, 0, Q(GridLabelText(ValueAtRow(r.max, r.min, yf, h, 10 * k, shift), decimals))).width() < sm;
    if (fits) break;
  }
  c.SetTextColor(d->Color);
  c.SetBkMode(BkMode::Transparent);
  TextSpacing written(QRect(c.Bounds().left(), 0, c.Bounds().width(), h));
  QString above;
  for (int k = 1; k <= h / 10; k += 2) {
    const int y = 10 * k;
    const QString text = Q(GridLabelText(ValueAtRow(r.max, r.min, yf, h, y, shift), decimals));
    // A flat signal gives the same label on every row: it is written once.
    if (text == above) continue;
    // Ending at the plot's left edge, inside the picture.
    if (written.Write(c, left + sm - c.InkBox(0, 0, text).right() - 1, y - 6, text)) above = text;
  }
}

void DrawVerticalGrid(int area, Canvas& c, int left, int w, int scaleMargin) {
  if (!ValidArea(area) || GraphAreas[area].GridOff) return;
  c.SelectPen(CurrentScheme().GridPen);
  const int h = GraphAreas[area].Height;
  for (int k = 1; k <= w / 50; ++k) {
    const int x = left + scaleMargin + 50 * k;
    c.Line(x, h, x, -1);
  }
}

void DrawTimeTicks(int area, Canvas& c, int left, int bottomY, int w, int xOffset, double spanMs) {
  if (!ValidArea(area) || GraphAreas[area].GridOff) return;
  c.SelectPen(CurrentScheme().GridPen);
  for (int x : TimeTickXs(GridTimeStep, MsPerPixelView, FirstTickOffset, w, spanMs, left + xOffset))
    c.Line(x, bottomY, x, -1);
}

void DrawValueBar(int valueY, int area, int curve, int h, int off1, int off2, int off3, Canvas& c, int m) {
  const TAreaCurve* k = FindAreaCurve(area, curve);
  if (!k) return;
  BarValueY[area][curve] = static_cast<int16_t>(std::clamp(valueY, -32768, 32767));
  BarMargin[area][curve] = static_cast<int16_t>(std::clamp(m, -32768, 32767));
  if (!BarGraphOn || k->CurveClass != kClassAnalog) return;
  const TDisplaySignal* d = SignalOf(*k);
  const uint32_t colour = d ? HandleColour(d->Brush, d->Color) : 0;
  const uint32_t back = CurrentScheme().BackColour;
  const int x = off1 + off2 + off3 + 6 * curve - 5;
  const int yv = std::max(m, std::min(valueY, h - m));
  const auto outline = [&] {
    if (d) c.SelectPen(d->Pen);
    c.SetNoBrush();
    c.Rectangle(x, m - 1, x + 5, h - m + 1);
  };
  switch (BarStyle) {
    case 1:
      c.FillRect(x, 0, x + 5, h, back);
      c.FillRect(x, yv - 1, x + 5, yv + 2, colour);
      break;
    case 2:
      outline();
      c.FillRect(x, yv - 1, x + 5, yv + 2, colour);
      break;
    case 3:
      c.FillRect(x, 0, x + 5, h, back);
      c.FillRect(x, yv, x + 5, h - m, colour);
      break;
    case 4:
      outline();
      c.FillRect(x, yv, x + 5, h - m, colour);
      break;
    case 5:
      c.FillRect(x, m - 1, x + 5, h - m + 1, colour);
      c.FillRect(x, yv - 1, x + 5, yv + 2, RGB(255, 255, 255));
      break;
    default:
      break;
  }
}

namespace {

// The kind title's text and the top-left corner of its cell: ending at the
// latest at the plot's right edge and above the time row.
std::pair<QString, QPoint> KindTitlePlace(int area, Canvas& c, int offsets, int areaHeight, const TrendFonts& fonts)
    REQUIRES(WorkspaceMutex) {
  if (!ValidArea(area)) return {};
  const std::string t = AreaKindTitleText(GraphAreas[area]);
  if (t.empty()) return {};
  c.SelectFont(fonts.label);
  const QString text = Q(t);
  const int x = std::min(offsets - (t.size() >= 21 ? 120 : 80), offsets - c.InkBox(0, 0, text).right() - 1);
  return {text, QPoint(std::max(x, c.Bounds().left()), std::min(areaHeight - 15, areaHeight - c.TextHeight()))};
}

// The entries of the curve legend where the layout puts them.
struct LegendEntry {
  int curve = 0;
  int x = 0, y = 0;  // the text's cell
  int mark = 0;      // LegendAxisMark: <0 a short line, >0 a line to the entry of that curve, 0 none
  QString text;
  const TDisplaySignal* signal = nullptr;
};

std::vector<LegendEntry> LegendEntries(int area, Canvas& c, int x0, int h, int textWidth, int sm,
                                       const TrendFonts& fonts) REQUIRES(WorkspaceMutex) {
  std::vector<LegendEntry> out;
  if (!ValidArea(area) || !NamesShown) return out;
  c.SelectFont(fonts.label);
  const int pitch = LegendPitch;
  const int x = x0 + sm + 23;
  for (int n = 1; n <= CurvesOf(area); ++n) {
    const TAreaCurve& k = AreaCurves[area][n];
    if (!(k.Port >= -1 && k.Channel > 0 && k.SignalIndex > 0)) continue;
    const TDisplaySignal* d = SignalOf(k);
    const int y = (n - 1) * pitch + 5;
    if (!d || !((n - 1) * 12 < h - 12) || !(y < h - pitch)) continue;
    out.push_back({n, x, y, k.CurveClass == kClassAnalog ? LegendAxisMark(area, n) : 0,
                   FittingStart(c, Q(LegendBoxText(area, n)), std::max(0, textWidth)), d});
  }
  return out;
}

int PenWidthOf(uint32_t pen) {
  const auto pb = PenBrushOf(pen);
  return pb ? std::max(1, pb->width) : 1;
}

}  // namespace

QRect AreaKindTitleBox(int area, Canvas& c, int offsets, int areaHeight, const TrendFonts& fonts) {
  const auto [text, at] = KindTitlePlace(area, c, offsets, areaHeight, fonts);
  return text.isEmpty() ? QRect() : c.InkBox(at.x(), at.y(), text);
}

void DrawAreaKindTitle(int area, Canvas& c, int offsets, int areaHeight, const TrendFonts& fonts) {
  const auto [text, at] = KindTitlePlace(area, c, offsets, areaHeight, fonts);
  if (text.isEmpty()) return;
  c.SetTextColor(RGB(255, 0, 0));
  c.SetBkMode(BkMode::Transparent);
  c.TextOut(at.x(), at.y(), text);
}

std::vector<LegendPart> CurveLegendParts(int area, Canvas& c, int x0, int h, int textWidth, int sm,
                                         const TrendFonts& fonts) {
  std::vector<LegendPart> out;
  for (const LegendEntry& e : LegendEntries(area, c, x0, h, textWidth, sm, fonts)) {
    LegendPart part;
    part.text = c.InkBox(e.x, e.y, e.text);
    part.colour = e.signal->Color;
    const int w = PenWidthOf(e.signal->Pen);
    // The pen's width around the mark's lines (a wide pen spreads to both sides).
    if (e.mark < 0) {
      part.mark = QRect(QPoint(e.x - 16, e.y + 7), QPoint(e.x - 5, e.y + 7)).adjusted(-w / 2, -w / 2, w / 2, w / 2);
    } else if (e.mark > 0) {
      part.mark = QRect(QPoint(e.x - 10, 16 * e.mark - 3), QPoint(e.x - 6, 16 * e.curve - 3))
                      .adjusted(-w / 2, -w / 2, w / 2, w / 2);
    }
    out.push_back(part);
  }
  return out;
}

void DrawCurveLegend(int area, Canvas& c, int x0, int h, int textWidth, int sm, const TrendFonts& fonts,
                     QPoint shift) {
  // On a transparent background: the picture puts the whole legend where
  // nothing lies under it, or on a box of the plot's colour.
  c.SetBkMode(BkMode::Transparent);
  const int dx = shift.x(), dy = shift.y();
  for (const LegendEntry& e : LegendEntries(area, c, x0, h, textWidth, sm, fonts)) {
    if (e.mark != 0) {
      c.SelectPen(e.signal->Pen);
      if (e.mark < 0) {
        c.Line(e.x - 16 + dx, e.y + 7 + dy, e.x - 4 + dx, e.y + 7 + dy);
      } else {
        c.MoveTo(e.x - 10 + dx, 16 * e.mark - 3 + dy);
        c.LineTo(e.x - 10 + dx, 16 * e.curve - 3 + dy);
        c.LineTo(e.x - 5 + dx, 16 * e.curve - 3 + dy);
      }
    }
    c.SetTextColor(e.signal->Color);
    c.TextOut(e.x + dx, e.y + dy, e.text);
  }
}

void WriteRowLabels(Canvas& c, TextSpacing& spacing, int y, const std::vector<std::pair<int, QString>>& labels) {
  // The labels that stand at their grid lines come first: one moved inside
  // at an edge stands away from its line and must not push those out.
  std::vector<const std::pair<int, QString>*> moved;
  for (const auto& l : labels) {
    if (spacing.Fits(c, l.first, y, l.second)) spacing.Write(c, l.first, y, l.second);
    else moved.push_back(&l);
  }
  for (const auto* l : moved) spacing.Write(c, l->first, y, l->second);
}

void DrawTimeAxisRow(int area, Canvas& c, int right, uint32_t brushColour, int top, int w, int offsets,
                     TDateTime start, const TrendFonts& fonts) {
  if (!ValidArea(area) || !(GridTimeStep > 0) || !(MsPerPixelView > 0)) return;
  const TGraphArea& g = GraphAreas[area];
  c.FillRect(0, top, right, top + 13, brushColour);
  c.SetBkMode(BkMode::Transparent);
  c.SelectFont(fonts.small);
  c.SetTextColor(TimeRowColour(g));
  const TDisplaySignal* x1 = SignalOf(AreaCurves[area][1]);
  // The labels stay under the plot and apart by two digits' width at
  // least: two times a blank apart read as one text. A label moved inside
  // at an edge that would come closer is left out.
  TextSpacing labels(QRect(offsets, c.Bounds().top(), std::max(0, w), c.Bounds().height()),
                     std::max(2, c.TextWidth(QStringLiteral("00"))));
  // With nothing loaded the window is the empty-span placeholder: no times to name.
  const bool times = IsTimeRowKind(g) && DataStart <= DataEnd;
  // An X - Y row gives values of the first curve: its unit stands at the
  // row's right end, and the values keep clear of it.
  if (!times && g.XY && x1) {
    const std::string unit = AreaCurves[area][1].Unit.str();
    if (!unit.empty()) {
      const QString title = Q("(" + unit + ")");
      labels.Write(c, offsets + w - c.InkBox(0, 0, title).right() - 1, top, title);
    }
  }
  std::vector<std::pair<int, QString>> row;
  for (const GridStep& s : LabelledGridSteps(GridTimeStep, MsPerPixelView, FirstTickOffset, w)) {
    if (times) {
      row.emplace_back(TruncPixel(s.p - 40) + offsets, Q(TimeLabelText(start + s.ms / kMsPerDay).substr(0, 16)));
    } else if (g.XY && x1) {
      const double v = x1->ShownMin + s.p * (x1->ShownMax - x1->ShownMin) / w;
      row.emplace_back(TruncPixel(s.p - 20) + offsets, Q(FormatFixed(v, 3)));
    }
  }
  WriteRowLabels(c, labels, top, row);
}

void DrawPath(Canvas& c, const PathOps& ops) {
  c.BeginLines();
  bool points = false;
  for (const PathOp& op : ops) {
    switch (op.kind) {
      case PathOpKind::MoveTo: c.MoveTo(op.x, op.y); break;
      case PathOpKind::LineTo: c.LineTo(op.x, op.y); break;
      case PathOpKind::Point: points = true; break;
    }
  }
  c.EndLines();
  if (!points) return;
  for (const PathOp& op : ops)
    if (op.kind == PathOpKind::Point) c.Ellipse(op.x - 2, op.y - 2, op.x + 2, op.y + 2);
}

}  // namespace zym
