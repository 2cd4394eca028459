// Drawing routines for one graph area on any canvas: the Y scales, the
// horizontal, vertical and time grids, the value bar, the kind title, the
// curve legend and the time row. The trend panel draws its scales and
// horizontal grid with them; the report pictures, which draw an area into a
// picture of their own, use all of them. Every routine reads the trend tables
// and the layout; the caller holds WorkspaceMutex.
#pragma once

#include <QFont>
#include <QPoint>
#include <QRect>
#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

#include "client/canvas/canvas.h"
#include "client/model/drawing_resources.h"
#include "client/model/trend_records.h"
#include "client/trend/curve_data.h"
#include "client/trend/column_rule.h"
#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

struct TrendFonts {
  QFont vertical;  // Y-scale labels, written at 90 degrees
  QFont label;     // grid labels, titles, legends
  QFont small;     // the time row
};
// Verdana 12; Arial 12 for the Chinese character set (134), else 14; Arial 11.
TrendFonts MakeTrendFonts(int charset);

// The texts of one picture, or of one row or column of it, kept inside
// their part of the picture and apart from each other: each is placed where
// the layout puts it, moved back inside its bounds when it would stick out,
// and left out when it would still touch a text written before it or is
// larger than the bounds (it would be shown cut).
class TextSpacing {
 public:
  // An empty `bounds` keeps nothing inside.
  explicit TextSpacing(const QRect& bounds = {}, int gap = 2) : bounds_(bounds), gap_(gap) {}
  // The x at which a text whose ink box at x is `ink` lies within the bounds
  // (its left edge wins when it is wider than they are).
  int InsideX(int x, const QRect& ink) const;
  int InsideY(int y, const QRect& ink) const;
  // Whether the box lies clear of every box taken (by the gap).
  bool Clear(const QRect& box) const;
  void Take(const QRect& box) { taken_.push_back(box); }
  // Writes the text at (x, y) moved inside, when it lies clear there; false
  // when it is left out.
  bool Write(Canvas& c, int x, int y, const QString& text);
  // Whether the text at (x, y) lies within the bounds as it stands.
  bool Fits(const Canvas& c, int x, int y, const QString& text) const;

 private:
  QRect bounds_;
  int gap_;
  std::vector<QRect> taken_;
};

// The labels of a row at their x (each written at `y`): those that lie
// within the bounds where they stand first, then those moved inside, each
// when it lies clear of the others.
void WriteRowLabels(Canvas& c, TextSpacing& spacing, int y, const std::vector<std::pair<int, QString>>& labels);

// The longest start of `text` whose width in the canvas's font is at most `width`.
QString FittingStart(const Canvas& c, const QString& text, int width);

// The scheme of ColourScheme (2 when out of range).
const TColourScheme& CurrentScheme() REQUIRES(WorkspaceMutex);
// Colour of a pen or brush handle; `fallback` for a bad handle.
uint32_t HandleColour(uint32_t handle, uint32_t fallback);

void DrawYAxisScales(int area, Canvas& c, int left, int h, const TrendFonts& fonts) REQUIRES(WorkspaceMutex);
void DrawHorizontalGrid(int area, Canvas& c, int left, int h, int w, const TrendFonts& fonts)
    REQUIRES(WorkspaceMutex);
void DrawVerticalGrid(int area, Canvas& c, int left, int w, int scaleMargin) REQUIRES(WorkspaceMutex);
void DrawTimeTicks(int area, Canvas& c, int left, int bottomY, int w, int xOffset, double spanMs)
    REQUIRES(WorkspaceMutex);
// Report value bar; stores y and the margin in BarValueY / BarMargin first.
void DrawValueBar(int valueY, int area, int curve, int h, int off1, int off2, int off3, Canvas& c, int margin)
    REQUIRES(WorkspaceMutex);
void DrawAreaKindTitle(int area, Canvas& c, int offsets, int areaHeight, const TrendFonts& fonts)
    REQUIRES(WorkspaceMutex);
// Where DrawAreaKindTitle puts visible characters; empty for an area without a title.
QRect AreaKindTitleBox(int area, Canvas& c, int offsets, int areaHeight, const TrendFonts& fonts)
    REQUIRES(WorkspaceMutex);
// One entry of the curve legend where the layout puts it: where its text
// shows ink, where its mark's lines lie (empty when it has none) and its
// curve's colour.
struct LegendPart {
  QRect text, mark;
  uint32_t colour = 0;
};
std::vector<LegendPart> CurveLegendParts(int area, Canvas& c, int x0, int h, int textWidth, int scaleMargin,
                                         const TrendFonts& fonts) REQUIRES(WorkspaceMutex);
// The legend moved by `shift` from where the layout puts it, on a
// transparent background (the caller gives it its place and its ground).
void DrawCurveLegend(int area, Canvas& c, int x0, int h, int textWidth, int scaleMargin, const TrendFonts& fonts,
                     QPoint shift = {}) REQUIRES(WorkspaceMutex);
void DrawTimeAxisRow(int area, Canvas& c, int right, uint32_t brushColour, int top, int w, int offsets,
                     TDateTime windowStart, const TrendFonts& fonts) REQUIRES(WorkspaceMutex);

// Replays the pen moves of the column rule (lines in one batch, points as
// circles of radius 2) in the canvas's current pen and brush.
void DrawPath(Canvas& c, const PathOps& ops);

}  // namespace zym
