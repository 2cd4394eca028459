// The readout window, the Y mark and the y1/y2 boxes: each is drawn into the
// readout picture and copied over the panel by the composition, with the Y
// line under the boxes; and the hover marker beside the legend entries.
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "client/controls/ui/ui_text.h"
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

// Draws the overlays that follow the mouse and the cursors, and the hover marker. The readout, the
// Y mark and the Y boxes all use the one picture readout_, so each has to be copied to the panel
// before the next is drawn; the Paint methods keep to that by calling a Draw method and copying at
// once. The Draw methods hand over their result in members: ReadoutArea or the box's Area says
// whether there is anything to show, the others give place and size. PaintBuiltInOverlay wraps
// this in the workspace lock.
constexpr uint32_t kReadoutGrey = RGB(228, 228, 228);
constexpr uint32_t kReadoutBrown = RGB(128, 64, 0);
constexpr uint32_t kGreen = RGB(0, 255, 0);
constexpr uint32_t kYellow = RGB(255, 255, 0);
constexpr uint32_t kWhite = RGB(255, 255, 255);
constexpr int kRowPitch = 13;
constexpr int kMaxReadoutCurves = 32;

QString Q(const std::string& s) { return AnsiToQString(s); }

// Pads on the right and never cuts, so a longer text comes back whole.
std::string Padded(const std::string& s, std::size_t width) {
  return s.size() >= width ? s : s + std::string(width - s.size(), ' ');
}

// A value or a difference as it is held (double): the difference of two
// values near the ends of the 32-bit range is no infinity.
std::string Value(const TAreaCurve& k, double v) { return FormatFigure(static_cast<int8_t>(k.Decimals), v, 1e12); }

// A curve without a display signal gets 0, which is black.
uint32_t ColourOf(const TAreaCurve& k) REQUIRES(WorkspaceMutex) {
  const TDisplaySignal* d = FindDisplaySignal(k.SignalIndex);
  return d ? d->Color : 0;
}

// Runs f with the workspace lock: taken here unless this thread holds it
// already (a paint inside a renderer's nested event loop).
template <typename F>
void WithWorkspace(F f) NO_THREAD_SAFETY_ANALYSIS {
  // Whether the lock is held is known only at run time, so the static thread analysis is switched
  // off here and in the lambdas passed in.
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
  // Keeps the window beside the mouse: at width 500 a mouse at 300 puts it at 300, a mouse at 700
  // moves it left to 200. It flips upward in the same way near the bottom. readoutWidth_ and
  // ReadoutHeight must be set before this runs.
  ReadoutX = MouseX < readoutWidth_ ? MouseX : MouseX - readoutWidth_;
  ReadoutY = PanelLayout.InnerHeight - ReadoutHeight < MouseY ? MouseY - ReadoutHeight : MouseY;
}

namespace {

constexpr int kColumnGap = 6;

// A table of the readout: rows of texts in the columns of the layout. Each
// column starts at its place in the layout, or further right when the
// widest text of the column before it needs the room.
struct ReadoutTable {
  // One entry per column; cells beyond the anchors are not measured.
  std::vector<int> anchors;
  struct Row {
    uint32_t colour = 0;
    bool header = false;
    std::vector<QString> cells;  // "" leaves a column empty
  };
  std::vector<Row> rows;

  // Measures all rows first, then places the columns from left to right, so one wide text can push
  // several. With anchors 0, 170, 245 and texts 180 and 40 wide, the columns start at 0, 186 and
  // 245. A column without visible text adds no gap.
  std::vector<int> Columns(const Canvas& c) const {
    std::vector<int> widths(anchors.size(), 0);
    for (const Row& r : rows)
      for (std::size_t i = 0; i < r.cells.size() && i < widths.size(); ++i)
        widths[i] = std::max(widths[i], InkRight(c, r.cells[i]));
    std::vector<int> x(anchors.size(), 0);
    for (std::size_t i = 0; i < x.size(); ++i)
      x[i] = i == 0 ? anchors[0] : std::max(anchors[i], x[i - 1] + widths[i - 1] + (widths[i - 1] ? kColumnGap : 0));
    return x;
  }
  // The right end of a text's visible characters when written at 0.
  static int InkRight(const Canvas& c, const QString& text) {
    // QRect::right() is the last pixel inside, hence the + 1. Blank text counts as 0, so padding
    // spaces never push a neighbour.
    const QRect ink = c.InkBox(0, 0, text);
    return ink.isEmpty() ? 0 : ink.right() + 1;
  }
};

// Texts of one row written one after the other: each at its place in the
// layout, or right after the one before it when that one reaches further.
// Returns where the last one ends.
int WriteInLine(Canvas& c, int y, const std::vector<std::pair<int, std::pair<uint32_t, QString>>>& texts) {
  // While end is 0 nothing visible has been written and the anchor alone counts. A first text
  // ending at 190 moves one anchored at 180 to 196.
  int end = 0;
  for (const auto& [anchor, coloured] : texts) {
    const int x = end > 0 ? std::max(anchor, end + kColumnGap) : anchor;
    c.SetTextColor(coloured.first);
    c.TextOut(x, y, coloured.second);
    end = x + ReadoutTable::InkRight(c, coloured.second);
  }
  return end;
}

}  // namespace

void TPanelA::DrawCursorReadout() {
  // Returning here leaves the picture and ReadoutArea untouched, so the overlay goes on showing
  // the previous readout.
  if (OnlineRefreshBusy.load()) return;
  // With playback stopped, an unmoved mouse reuses the picture; while it runs, the values can
  // change under a resting mouse, so each paint redraws.
  if (PlaybackStopped.load() != 0 && MouseX == LastReadoutX && MouseY == LastReadoutY) return;
  LastReadoutX = MouseX;
  LastReadoutY = MouseY;
  const int x = PlotX(MouseX);
  ReadoutArea = static_cast<uint8_t>(AreaUnderPoint(MouseX, MouseY));
  const int a = ReadoutArea;
  if (a == 0 || !InsidePanel(MouseX, MouseY) || readout_.isNull()) return;
  const TGraphArea& g = GraphAreas[a];
  // Profile takes precedence and ProfileXY counts only when it is 0. Kinds 1 and 2 get the zone
  // readout.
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
  // The rows first, so that every column can be placed by its widest text.
  ReadoutTable table;
  table.anchors = {0, 170, 245, 320, 395, 470};
  table.rows.push_back({0, true, {"Name", "Y", "Y1", "Y2", "Y2-Y1", "Unit"}});
  // The clamp keeps a bad curve count from indexing past the area's curve slots.
  const int count = std::min(std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea), kMaxReadoutCurves);
  for (int t = 1; t <= count; ++t) {
    const TAreaCurve& k = AreaCurves[a][t];
    if (!IsSlotInUse(k)) continue;
    ReadoutTable::Row row{ColourOf(k), false, {Q(Format("%-28s", k.Name.str()))}};
    // Text curves have no difference, so that column is filled with blanks to keep six cells in
    // the row.
    if (k.CurveClass == kClassText) {
      row.cells.push_back(Q(Format("%-12s", CurveTextAtCursor(a, t, 0, x))));
      row.cells.push_back(Q(Format("%-12s", Cursor1Texts[a][t])));
      row.cells.push_back(Q(Format("%-12s", Cursor2Texts[a][t])));
      row.cells.push_back(Q(std::string(12, ' ')));
    } else {
      const float v = CurveValueAtCursor(a, t, x, 0);
      const float v1 = Cursor1Values[a][t], v2 = Cursor2Values[a][t];
      const double diff = static_cast<double>(v2) - v1;
      if (k.CurveClass == kClassBool) {
        // Switch values print without decimals; the difference of two 0 or 1 states is -1, 0 or 1.
        for (double value : {static_cast<double>(v), static_cast<double>(v1), static_cast<double>(v2), diff})
          row.cells.push_back(Q(Format("%-12.0f", value)));
      } else {
        for (double value : {static_cast<double>(v), static_cast<double>(v1), static_cast<double>(v2), diff})
          row.cells.push_back(Q(Value(k, value)));
      }
    }
    row.cells.push_back(Q(Format("%-4s", k.Unit.str())));
    table.rows.push_back(std::move(row));
  }
  const std::vector<int> columns = table.Columns(c);
  int right = 0;
  int y = 0;
  for (const ReadoutTable::Row& row : table.rows) {
    if (row.header) {
      // In the colours left from the previous drawing; "Name" gives the row its background.
      c.TextOut(0, 0, Q(Padded("Name", 300)));
      for (std::size_t i = 1; i < row.cells.size(); ++i) c.TextOut(columns[i], 0, row.cells[i]);
      y = 15;
      // The value rows are written without a background, otherwise their padding would paint boxes
      // over the neighbouring columns.
      c.SetBkMode(BkMode::Transparent);
    } else {
      c.SetTextColor(row.colour);
      for (std::size_t i = 0; i < row.cells.size(); ++i) c.TextOut(columns[i], y, row.cells[i]);
      y += kRowPitch;
    }
    // Every row ends in its unit cell, so the last column and the last cell belong together.
    right = std::max(right, columns.back() + ReadoutTable::InkRight(c, row.cells.back()));
  }
  c.SetPen(PenStyle::Solid, 1, 0);
  c.Line(0, y, kReadoutPictureWidth, y);
  // Back to opaque, so that the trailing spaces of the time texts carry the brown background along
  // the line.
  c.SetBkMode(BkMode::Opaque);
  c.SetBkColor(kReadoutBrown);
  y += 2;
  MouseTime = MouseTimeAt(x);
  right = std::max(right, WriteInLine(c, y, {{0, {kGreen, Q("Tx=" + DateTimeLabelText(MouseTime) + std::string(27, ' '))}},
                                             {180, {kYellow, Q("Tx1=" + TimeLabelText(CursorTime1) + std::string(34, ' '))}},
                                             {353, {kWhite, Q("Tx2=" + TimeLabelText(CursorTime2) + std::string(34, ' '))}}}));
  // The 2 pixels are a right margin. Placement and the copy to the panel both use this width.
  readoutWidth_ = std::clamp(right + 2, kReadoutWidth, kReadoutPictureWidth);
  // The 30 is 15 for the header, 2 below the rule and 13 for the time line; 4 curves give 82.
  // Unused slots are counted too and leave grey room at the bottom.
  ReadoutHeight = kRowPitch * count + 30;
  PlaceReadout();
}

void TPanelA::DrawProfileReadout(int a, int x) {
  const TGraphArea& g = GraphAreas[a];
  const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  const bool crown = (g.Profile ? g.Profile : static_cast<uint8_t>(g.ProfileXY)) == 2;
  const bool map = g.ProfileXY != 0;
  // On a map curve 1 is the length curve, so the zones start at 2.
  const int ref = map ? 2 : 1;
  // The last curves are not zones: n - 1 holds the band start, n the band width and, for crown, n
  // - 2 the target. With 10 curves the last zone is 7 for crown and 8 for flatness.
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
    // Turns the mouse row back into a width. With a range of 0 to 1000, height 200 and the mouse
    // 50 pixels above the bottom, factor 1 gives 250. Factor 0.5 doubles the visible range and
    // spreads the excess evenly, so the same row gives 500 - 500 = 0. Shift counts ten-thousandths
    // of the enlarged range.
    Y = rd->ShownMin + (PanelLayout.AreaBottom[a] - MouseY) / static_cast<double>(g.Height) * R / f -
        (R / f - R) / 2 - rk->Shift / 10000.0 * R / f;
  }
  c.TextOut(0, 0, Q(std::string(200, ' ')));
  c.TextOut(16, 0, Q(Format("Y=  %.2f", Y)));
  // Returns 0 when no zone fits or the area has too few curves, and callers then leave out that
  // row. Both edges count as inside, so a width on a shared edge belongs to the lower zone.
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
  // Crown shows the deviation from the target at the same column: a value of 52 with a target of
  // 50 reads 2.
  const auto zoneValue = [&](int z, int px) REQUIRES(WorkspaceMutex) {
    double v = CurveValueAtCursor(a, z, px, 0);
    if (crown) v -= CurveValueAtCursor(a, n - 2, px, 0);
    return v;
  };
  // The rows of the zones at the mouse, at x1 and at x2, under the header.
  ReadoutTable table;
  table.anchors = {0, 170, 245, 320, 395, 470};
  table.rows.push_back({kWhite, true, {"Name", "Z", "Z1", "Z2", "Z2-Z1", "Unit"}});
  // Fills just one value column per row, so a zone found at the mouse and at both cursors appears
  // in three rows.
  const auto zoneRow = [&](int z, int column, double value) REQUIRES(WorkspaceMutex) {
    const TAreaCurve& k = AreaCurves[a][z];
    ReadoutTable::Row row{ColourOf(k), false, {Q(k.Name.str()), "", "", "", "", Q(k.Unit.str())}};
    row.cells[static_cast<std::size_t>(column)] = Q(Format("%.2f", value));
    return row;
  };
  double zv1 = 0, zv2 = 0;
  if (zMouse) table.rows.push_back(zoneRow(zMouse, 1, zoneValue(zMouse, x - 2)));
  if (z1) {
    zv1 = zoneValue(z1, CursorPlotX1 - 2);
    table.rows.push_back(zoneRow(z1, 2, zv1));
  }
  if (z2) {
    zv2 = zoneValue(z2, CursorPlotX2 - 2);
    table.rows.push_back(zoneRow(z2, 3, zv2));
    // The difference needs both zones; without z1, zv1 would be only its initial 0.
    if (z1) table.rows.back().cells[4] = Q(Format("%.2f", zv2 - zv1));
  }
  const std::vector<int> columns = table.Columns(c);
  int right = 0;
  // The first text row is taken by the Y= line, so the table starts one pitch lower.
  int y = kRowPitch;
  for (const ReadoutTable::Row& row : table.rows) {
    if (row.header) {
      // The blanks are written opaque and lay the brown bar on which the header stands.
      c.TextOut(0, y, Q(std::string(200, ' ')));
      for (std::size_t i = 0; i < row.cells.size(); ++i) c.TextOut(columns[i], y, row.cells[i]);
      c.SetPen(PenStyle::Solid, 1, 0);
      c.Line(0, y + 15, kReadoutPictureWidth, y + 15);
      c.SetBkMode(BkMode::Transparent);
      y += 2 + 15;
    } else {
      c.SetTextColor(row.colour);
      for (std::size_t i = 0; i < row.cells.size(); ++i) c.TextOut(columns[i], y, row.cells[i]);
      // The rows at the mouse and at x1 end in a new line; the x2 row shares
      // the one that follows the table.
      if (row.cells[3].isEmpty()) y += kRowPitch;
    }
    right = std::max(right, columns.back() + ReadoutTable::InkRight(c, row.cells.back()));
  }
  y += kRowPitch;
  c.Line(0, y, kReadoutPictureWidth, y);
  c.SetBkMode(BkMode::Opaque);
  y += 2;
  c.TextOut(0, y, Q(std::string(200, ' ')));
  // Reads curve 1, which is the length only on maps; other areas print the label with no value.
  const auto xValue = [&](int px, int cursor) REQUIRES(WorkspaceMutex) {
    return Format("  %.2f", CurveValueAtCursor(a, 1, px, cursor));
  };
  right = std::max(right, WriteInLine(c, y, {{5, {kGreen, Q("X=" + (map ? xValue(x, 0) : std::string()))}},
                                             {185, {kYellow, Q("X1=" + (map && CursorsOn ? xValue(CursorPlotX1, 1) : std::string()))}},
                                             {358, {kWhite, Q("X2=" + (map && CursorsOn ? xValue(CursorPlotX2, 2) : std::string()))}}}));
  y += kRowPitch;
  MouseTime = MouseTimeAt(x);
  c.TextOut(0, y, Q(std::string(200, ' ')));
  right = std::max(right, WriteInLine(c, y, {{0, {kGreen, Q("Tx=" + DateTimeLabelText(MouseTime))}},
                                             {180, {kYellow, Q("Tx1=" + (CursorsOn ? TimeLabelText(CursorTime1) : std::string()))}},
                                             {353, {kWhite, Q("Tx2=" + (CursorsOn ? TimeLabelText(CursorTime2) : std::string()))}}}));
  readoutWidth_ = std::clamp(right + 2, kReadoutWidth, kReadoutPictureWidth);
  // y is the top of the time line here, so one more pitch includes it.
  ReadoutHeight = y + kRowPitch;
}

void TPanelA::DrawYMarkBox() {
  // Shares LastReadoutX and LastReadoutY with DrawCursorReadout, so either method's last position
  // counts for both.
  if (PlaybackStopped.load() != 0 && MouseX == LastReadoutX && MouseY == LastReadoutY) return;
  LastReadoutX = MouseX;
  LastReadoutY = MouseY;
  TYBox box;
  DrawYBox(box, MouseX, MouseY);
  ReadoutArea = static_cast<uint8_t>(box.Area);
  // ReadoutArea has already been set to 0 in this case, which keeps the overlay from copying
  // anything.
  if (!box.Area) return;
  ReadoutHeight = box.Height;
  ReadoutX = MouseX;
  // The box stands on the mouse row, so its lower edge, where the Y line is drawn, marks the value
  // being read.
  ReadoutY = MouseY - ReadoutHeight;
}

void TPanelA::DrawY1Box(int x, int y) { DrawYBox(Y1Box, x, y); }
void TPanelA::DrawY2Box(int x, int y) { DrawYBox(Y2Box, x, y); }

void TPanelA::DrawYBox(TYBox& box, int x, int y) {
  const int a = AreaUnderPoint(x, y);
  // Cleared before the checks, so that a rejected point leaves 0 and the callers skip the box.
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
  // Shared by all the Y boxes and restarted for each, so it fits only the box drawn last.
  BoxWidth = 0;
  for (int t = 1; t <= std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea); ++t) {
    const TAreaCurve& k = AreaCurves[a][t];
    // Curves sharing an axis would repeat the same line, so only a change of axis number adds one.
    // Axes 1, 1, 2 give two lines and a box 26 high. Only the previous number is compared, so the
    // curves of an axis need to be adjacent.
    if (k.AxisNo <= 0 || k.AxisNo == lastAxis) continue;
    lastAxis = k.AxisNo;
    const std::string text = Value(k, ValueAtPixelRow(a, t, y));
    c.SetTextColor(ColourOf(k));
    c.TextOut(0, height, Q(text));
    // The lower bound is the width so far, so the box grows to its widest line and never shrinks.
    BoxWidth = static_cast<int16_t>(std::clamp(ReadoutTable::InkRight(c, Q(text)) + 1, int{BoxWidth}, kReadoutPictureWidth));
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
  // Tested after drawing, because DrawCursorReadout updates ReadoutArea.
  if (ReadoutArea == 0) return;
  p.drawImage(QPoint(ReadoutX, ReadoutY), readout_, PicturePixels(readout_, QRect(0, 0, readoutWidth_, ReadoutHeight)));
}

void TPanelA::PaintYMarkOverlay(QPainter& p) {
  if (!YMarkOn || readout_.isNull()) return;
  DrawYMarkBox();
  const int a = ReadoutArea;
  if (a == 0) return;
  p.drawImage(QPoint(ReadoutX, ReadoutY), readout_, PicturePixels(readout_, QRect(0, 0, BoxWidth, ReadoutHeight)));
  if (!yLine_.isNull()) p.drawImage(QPoint(PanelLayout.AreaPlotX[a], ReadoutY + ReadoutHeight), yLine_);
}

void TPanelA::PaintYBoxOverlay(QPainter& p) {
  if (!YCursorsOn || readout_.isNull()) return;
  const std::pair<TYBox*, std::pair<int, int>> boxes[] = {{&Y1Box, {Y1CursorX, Y1CursorY}},
                                                          {&Y2Box, {Y2CursorX, Y2CursorY}}};
  for (const auto& [box, at] : boxes) {
    // Drawn and copied within one pass, since the second box erases the first from readout_.
    DrawYBox(*box, at.first, at.second);
    if (box->Area == 0) continue;
    p.drawImage(QPoint(box->X, box->Y), readout_, PicturePixels(readout_, QRect(0, 0, BoxWidth, box->Height)));
    if (!yLine_.isNull()) p.drawImage(QPoint(PanelLayout.AreaPlotX[box->Area], box->Y + box->Height), yLine_);
    box->DrawnY = at.second;
  }
}

void TPanelA::SetHoverMarker(const std::array<int, 12>& coords) {
  hover_ = coords;
  // All coordinates at 0 or below mean no marker, so passing zeros hides it.
  MarkerOverlay = std::any_of(coords.begin(), coords.end(), [](int v) { return v > 0; });
  update();
}

void TPanelA::PaintHoverMarker(QPainter& p) {
  if (!std::any_of(hover_.begin(), hover_.end(), [](int v) { return v > 0; })) return;
  QColor pen = Qt::black, brush = Qt::black;
  // The lock covers only the colour lookup; the painting below needs no workspace data.
  WithWorkspace([&]() NO_THREAD_SAFETY_ANALYSIS {
    // Schemes count from 1 while the array starts at 0; a number outside 1 to 4 falls back to
    // scheme 2.
    const int scheme = ColourScheme >= 1 && ColourScheme <= 4 ? ColourScheme : 2;
    pen = ColorFromColorRef(HandleColour(ColourSchemes[scheme - 1].ForePen, 0));
    brush = pen;
  });
  p.save();
  p.setPen(pen);
  p.setBrush(brush);
  // The first six numbers are the corners of a filled triangle, the last six the points of an open
  // line, as x and y pairs.
  p.drawPolygon(QPolygon({QPoint(hover_[0], hover_[1]), QPoint(hover_[2], hover_[3]), QPoint(hover_[4], hover_[5])}));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygon({QPoint(hover_[6], hover_[7]), QPoint(hover_[8], hover_[9]), QPoint(hover_[10], hover_[11])}));
  p.restore();
}

}  // namespace zym
