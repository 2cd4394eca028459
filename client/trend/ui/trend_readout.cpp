// The readout window, the Y mark and the y1/y2 boxes: each is drawn into the
// readout picture and copied over the panel by the composition, with the Y
// line under the boxes; and the hover marker beside the legend entries.
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdio>
#include <string>

#include "client/editors/ui/ui_text.h"
#include "client/model/drawing_resources.h"
#include "client/trend/curve_data.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_values.h"
#include "client/trend/draw/trend_draw.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/time_labels.h"
#include "client/trend/ui/trend_panel.h"
#include "common/convert.h"
#include "common/format.h"

namespace zym {
namespace {

constexpr uint32_t kReadoutGrey = RGB(228, 228, 228);
constexpr uint32_t kReadoutBrown = RGB(128, 64, 0);
constexpr uint32_t kGreen = RGB(0, 255, 0);
constexpr uint32_t kYellow = RGB(255, 255, 0);
constexpr uint32_t kWhite = RGB(255, 255, 255);
constexpr int kRowPitch = 13;
constexpr int kMaxReadoutCurves = 32;

QString Q(const std::string& s) { return AnsiToQString(s); }

std::string Padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

std::string Value(const TAreaCurve& k, double v) {
  return FormatValue(static_cast<int8_t>(k.Decimals), static_cast<float>(v), 1e12f);
}

uint32_t ColourOf(const TAreaCurve& k) REQUIRES(WorkspaceMutex) {
  const TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
  return d ? d->Color : 0;
}

// Runs f with the workspace lock: taken here unless this thread holds it
// already (a paint inside a renderer's nested event loop).
template <typename F>
void WithWorkspace(F f) NO_THREAD_SAFETY_ANALYSIS {
  if (WorkspaceMutex.HeldByMe()) {
    f();
    return;
  }
  MutexLock lock(WorkspaceMutex);
  f();
}

}  // namespace

void TPanelA::FillReadout() {
  if (!readout_.isNull()) readout_.fill(ColorFromColorRef(kReadoutGrey));
}

void TPanelA::PlaceReadout() {
  ReadoutX = MouseX < kReadoutWidth ? MouseX : MouseX - kReadoutWidth;
  ReadoutY = PanelLayout.InnerHeight - ReadoutHeight < MouseY ? MouseY - ReadoutHeight : MouseY;
}

void TPanelA::DrawCursorReadout() {
  if (OnlineRefreshBusy.load()) return;
  if (PlaybackStopped.load() != 0 && MouseX == LastReadoutX && MouseY == LastReadoutY) return;
  LastReadoutX = MouseX;
  LastReadoutY = MouseY;
  const int x = PlotX(MouseX);
  ReadoutArea = static_cast<uint8_t>(AreaUnderPoint(MouseX, MouseY));
  const int a = ReadoutArea;
  if (a == 0 || !InsidePanel(MouseX, MouseY) || readout_.isNull()) return;
  const TGraphArea& g = GraphAreas[a];
  const int profile = g.Profile ? g.Profile : static_cast<uint8_t>(g.ProfileXY);
  if (profile == 1 || profile == 2) {
    DrawProfileReadout(a, x);
    PlaceReadout();
    return;
  }
  FillReadout();
  Canvas c(&readout_);
  c.SetTextRecorder(textRecorder_);
  c.SelectFont(ReadoutFont);
  // Header in the colours left from the previous drawing.
  c.TextOut(0, 0, Q(Padded("Name", 300)));
  c.TextOut(170, 0, "Y");
  c.TextOut(245, 0, "Y1");
  c.TextOut(320, 0, "Y2");
  c.TextOut(395, 0, "Y2-Y1");
  c.TextOut(470, 0, "Unit");
  int y = 15;
  c.SetBkMode(BkMode::Transparent);
  const int count = std::min(std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea), kMaxReadoutCurves);
  for (int t = 1; t <= count; ++t) {
    const TAreaCurve& k = AreaCurves[a][t];
    if (!IsSlotInUse(k)) continue;
    c.SetTextColor(ColourOf(k));
    c.TextOut(0, y, Q(Format("%-28s", k.Name.str())));
    if (k.CurveClass == kClassText) {
      c.TextOut(170, y, Q(Format("%-12s", CurveTextAtCursor(a, t, 0, x))));
      c.TextOut(245, y, Q(Format("%-12s", Cursor1Texts[a][t])));
      c.TextOut(320, y, Q(Format("%-12s", Cursor2Texts[a][t])));
      c.TextOut(395, y, Q(std::string(12, ' ')));
    } else {
      const float v = CurveValueAtCursor(a, t, x, 0);
      const float v1 = Cursor1Values[a][t], v2 = Cursor2Values[a][t];
      const double diff = static_cast<double>(v2) - v1;
      if (k.CurveClass == kClassBool) {
        c.TextOut(170, y, Q(Format("%-12.0f", v)));
        c.TextOut(245, y, Q(Format("%-12.0f", v1)));
        c.TextOut(320, y, Q(Format("%-12.0f", v2)));
        c.TextOut(395, y, Q(Format("%-12.0f", diff)));
      } else {
        c.TextOut(170, y, Q(Value(k, v)));
        c.TextOut(245, y, Q(Value(k, v1)));
        c.TextOut(320, y, Q(Value(k, v2)));
        c.TextOut(395, y, Q(Value(k, diff)));
      }
    }
    c.TextOut(470, y, Q(Format("%-4s", k.Unit.str())));
    y += kRowPitch;
  }
  c.SetPen(PenStyle::Solid, 1, 0);
  c.Line(0, y, 600, y);
  c.SetBkMode(BkMode::Opaque);
  c.SetBkColor(kReadoutBrown);
  y += 2;
  MouseTime = MouseTimeAt(x);
  c.SetTextColor(kGreen);
  c.TextOut(0, y, Q("Tx=" + DateTimeLabelText(MouseTime) + std::string(27, ' ')));
  c.SetTextColor(kYellow);
  c.TextOut(180, y, Q("Tx1=" + TimeLabelText(CursorTime1) + std::string(34, ' ')));
  c.SetTextColor(kWhite);
  c.TextOut(353, y, Q("Tx2=" + TimeLabelText(CursorTime2) + std::string(34, ' ')));
  ReadoutHeight = kRowPitch * count + 30;
  PlaceReadout();
}

void TPanelA::DrawProfileReadout(int a, int x) {
  const TGraphArea& g = GraphAreas[a];
  const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  const bool crown = (g.Profile ? g.Profile : static_cast<uint8_t>(g.ProfileXY)) == 2;
  const bool map = g.ProfileXY != 0;
  const int ref = map ? 2 : 1;
  const int lastZone = n - (crown ? 3 : 2);
  FillReadout();
  Canvas c(&readout_);
  c.SetTextRecorder(textRecorder_);
  c.SelectFont(ReadoutFont);
  c.SetBkMode(BkMode::Opaque);
  c.SetBkColor(kReadoutBrown);
  c.SetTextColor(kWhite);
  const TAreaCurve* rk = FindAreaCurve(a, ref);
  const TDisplaySignal* rd = rk ? FindDisplaySignal(rk->SignalIndex) : nullptr;
  double Y = 0;
  if (rd && g.Height > 0) {
    const double R = rd->ShownMax - rd->ShownMin;
    const double f = AreaYFactor[a] != 0 ? AreaYFactor[a] : 1.0;
    Y = rd->ShownMin + (PanelLayout.AreaBottom[a] - MouseY) / static_cast<double>(g.Height) * R / f -
        (R / f - R) / 2 - rk->Shift / 10000.0 * R / f;
  }
  c.TextOut(0, 0, Q(std::string(200, ' ')));
  c.TextOut(16, 0, Q(Format("Y=  %.2f", Y)));
  const auto zoneAt = [&](int px) REQUIRES(WorkspaceMutex) {
    if (n < 3) return 0;
    double b = CurveValueAtCursor(a, n - 1, px, 0);
    const double w = CurveValueAtCursor(a, n, px, 0);
    for (int z = ref; z <= lastZone; ++z) {
      b += w;
      if (Y <= b && b <= Y + w) return z;
    }
    return 0;
  };
  const int zMouse = zoneAt(x - 2);
  const int z1 = CursorsOn ? zoneAt(CursorPlotX1 - 2) : 0;
  const int z2 = CursorsOn ? zoneAt(CursorPlotX2 - 2) : 0;
  int y = kRowPitch;
  c.TextOut(0, y, Q(std::string(200, ' ')));
  c.TextOut(0, y, "Name");
  c.TextOut(170, y, "Z");
  c.TextOut(245, y, "Z1");
  c.TextOut(320, y, "Z2");
  c.TextOut(395, y, "Z2-Z1");
  c.TextOut(470, y, "Unit");
  c.SetPen(PenStyle::Solid, 1, 0);
  c.Line(0, y + 15, 600, y + 15);
  c.SetBkMode(BkMode::Transparent);
  y += 2 + 15;
  const auto zoneValue = [&](int z, int px) REQUIRES(WorkspaceMutex) {
    double v = CurveValueAtCursor(a, z, px, 0);
    if (crown) v -= CurveValueAtCursor(a, n - 2, px, 0);
    return v;
  };
  double zv1 = 0, zv2 = 0;
  if (zMouse) {
    const TAreaCurve& k = AreaCurves[a][zMouse];
    c.SetTextColor(ColourOf(k));
    c.TextOut(0, y, Q(k.Name.str()));
    c.TextOut(170, y, Q(Format("%.2f", zoneValue(zMouse, x - 2))));
    c.TextOut(470, y, Q(k.Unit.str()));
    y += kRowPitch;
  }
  if (z1) {
    const TAreaCurve& k = AreaCurves[a][z1];
    zv1 = zoneValue(z1, CursorPlotX1 - 2);
    c.SetTextColor(ColourOf(k));
    c.TextOut(0, y, Q(k.Name.str()));
    c.TextOut(245, y, Q(Format("%.2f", zv1)));
    c.TextOut(470, y, Q(k.Unit.str()));
    y += kRowPitch;
  }
  if (z2) {
    const TAreaCurve& k = AreaCurves[a][z2];
    zv2 = zoneValue(z2, CursorPlotX2 - 2);
    c.SetTextColor(ColourOf(k));
    c.TextOut(0, y, Q(k.Name.str()));
    c.TextOut(320, y, Q(Format("%.2f", zv2)));
    c.TextOut(470, y, Q(k.Unit.str()));
    if (z1) c.TextOut(395, y, Q(Format("%.2f", zv2 - zv1)));
  }
  y += kRowPitch;
  c.Line(0, y, 600, y);
  c.SetBkMode(BkMode::Opaque);
  y += 2;
  c.TextOut(0, y, Q(std::string(200, ' ')));
  c.SetTextColor(kGreen);
  c.TextOut(5, y, Q("X=" + (map ? Format("  %.2f", CurveValueAtCursor(a, 1, x, 0)) : std::string())));
  c.SetTextColor(kYellow);
  c.TextOut(185, y, Q("X1=" + (map && CursorsOn ? Format("  %.2f", CurveValueAtCursor(a, 1, CursorPlotX1, 1)) : std::string())));
  c.SetTextColor(kWhite);
  c.TextOut(358, y, Q("X2=" + (map && CursorsOn ? Format("  %.2f", CurveValueAtCursor(a, 1, CursorPlotX2, 2)) : std::string())));
  y += kRowPitch;
  MouseTime = MouseTimeAt(x);
  c.TextOut(0, y, Q(std::string(200, ' ')));
  c.SetTextColor(kGreen);
  c.TextOut(0, y, Q("Tx=" + DateTimeLabelText(MouseTime)));
  c.SetTextColor(kYellow);
  c.TextOut(180, y, Q("Tx1=" + (CursorsOn ? TimeLabelText(CursorTime1) : std::string())));
  c.SetTextColor(kWhite);
  c.TextOut(353, y, Q("Tx2=" + (CursorsOn ? TimeLabelText(CursorTime2) : std::string())));
  ReadoutHeight = y + kRowPitch;
}

void TPanelA::DrawYMarkBox() {
  if (PlaybackStopped.load() != 0 && MouseX == LastReadoutX && MouseY == LastReadoutY) return;
  LastReadoutX = MouseX;
  LastReadoutY = MouseY;
  TYBox box;
  DrawYBox(box, MouseX, MouseY);
  ReadoutArea = static_cast<uint8_t>(box.Area);
  if (!box.Area) return;
  ReadoutHeight = box.Height;
  ReadoutX = MouseX;
  ReadoutY = MouseY - ReadoutHeight;
}

void TPanelA::DrawY1Box(int x, int y) { DrawYBox(Y1Box, x, y); }
void TPanelA::DrawY2Box(int x, int y) { DrawYBox(Y2Box, x, y); }

void TPanelA::DrawYBox(TYBox& box, int x, int y) {
  const int a = AreaUnderPoint(x, y);
  box.Area = 0;
  if (a == 0 || !InsidePanel(x, y) || PanelLayout.AxesInArea[a] <= 0 || readout_.isNull()) return;
  box.Area = static_cast<int16_t>(a);
  FillReadout();
  Canvas c(&readout_);
  c.SetTextRecorder(textRecorder_);
  c.SelectFont(ReadoutFont);
  c.SetBkMode(BkMode::Transparent);
  int height = 0;
  int lastAxis = 0;
  BoxWidth = 0;
  for (int t = 1; t <= std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea); ++t) {
    const TAreaCurve& k = AreaCurves[a][t];
    if (k.AxisNo <= 0 || k.AxisNo == lastAxis) continue;
    lastAxis = k.AxisNo;
    const std::string text = Value(k, ValueAtPixelRow(a, t, y));
    c.SetTextColor(ColourOf(k));
    c.TextOut(0, height, Q(text));
    BoxWidth = static_cast<int16_t>(std::max<int>(BoxWidth, 6 * static_cast<int>(text.size())));
    height += kRowPitch;
  }
  box.Height = height;
  box.X = x;
  box.Y = y - height;
}

// ---- Composition of the overlays ----

void TPanelA::PaintBuiltInOverlay(PanelOverlay which, QPainter& p) {
  WithWorkspace([&]() NO_THREAD_SAFETY_ANALYSIS {
    switch (which) {
      case PanelOverlay::Readout: PaintReadoutOverlay(p); break;
      case PanelOverlay::YMark: PaintYMarkOverlay(p); break;
      case PanelOverlay::YBoxes: PaintYBoxOverlay(p); break;
      default: break;
    }
  });
}

void TPanelA::PaintReadoutOverlay(QPainter& p) {
  if (!ReadoutOn || readout_.isNull()) return;
  DrawCursorReadout();
  if (ReadoutArea == 0) return;
  p.drawImage(QPoint(ReadoutX, ReadoutY), readout_, QRect(0, 0, kReadoutWidth, ReadoutHeight));
}

void TPanelA::PaintYMarkOverlay(QPainter& p) {
  if (!YMarkOn || readout_.isNull()) return;
  DrawYMarkBox();
  const int a = ReadoutArea;
  if (a == 0) return;
  p.drawImage(QPoint(ReadoutX, ReadoutY), readout_, QRect(0, 0, BoxWidth, ReadoutHeight));
  if (!yLine_.isNull()) p.drawImage(QPoint(PanelLayout.AreaPlotX[a], ReadoutY + ReadoutHeight), yLine_);
}

void TPanelA::PaintYBoxOverlay(QPainter& p) {
  if (!YCursorsOn || readout_.isNull()) return;
  const std::pair<TYBox*, std::pair<int, int>> boxes[] = {{&Y1Box, {Y1CursorX, Y1CursorY}},
                                                          {&Y2Box, {Y2CursorX, Y2CursorY}}};
  for (const auto& [box, at] : boxes) {
    DrawYBox(*box, at.first, at.second);
    if (box->Area == 0) continue;
    p.drawImage(QPoint(box->X, box->Y), readout_, QRect(0, 0, BoxWidth, box->Height));
    if (!yLine_.isNull()) p.drawImage(QPoint(PanelLayout.AreaPlotX[box->Area], box->Y + box->Height), yLine_);
    box->DrawnY = at.second;
  }
}

void TPanelA::SetHoverMarker(const std::array<int, 12>& coords) {
  hover_ = coords;
  MarkerOverlay = std::any_of(coords.begin(), coords.end(), [](int v) { return v > 0; });
  update();
}

void TPanelA::PaintHoverMarker(QPainter& p) {
  if (!std::any_of(hover_.begin(), hover_.end(), [](int v) { return v > 0; })) return;
  QColor pen = Qt::black, brush = Qt::black;
  WithWorkspace([&]() NO_THREAD_SAFETY_ANALYSIS {
    const int scheme = ColourScheme >= 1 && ColourScheme <= 4 ? ColourScheme : 2;
    pen = ColorFromColorRef(HandleColour(ColourSchemes[scheme - 1].ForePen, 0));
    brush = pen;
  });
  p.save();
  p.setPen(pen);
  p.setBrush(brush);
  p.drawPolygon(QPolygon({QPoint(hover_[0], hover_[1]), QPoint(hover_[2], hover_[3]), QPoint(hover_[4], hover_[5])}));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygon({QPoint(hover_[6], hover_[7]), QPoint(hover_[8], hover_[9]), QPoint(hover_[10], hover_[11])}));
  p.restore();
}

}  // namespace zym
