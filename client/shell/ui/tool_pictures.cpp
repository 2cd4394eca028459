/*
 * Turns the picture number of a tool button into an icon. ToolPicture looks the number up in a
 * small table of theme icon names and uses the theme's icon if there is one; otherwise
 * DrawnToolPicture hands out an icon whose engine paints a pictogram on request. The engine scales
 * a 20 x 20 grid onto the wanted pixels and calls Draw, whose switch holds the drawings and
 * reports whether the number has one. The same report, taken once for each number on a 1 x 1
 * image, tells DrawnToolPicture which numbers get a null icon.
 */
#include "client/shell/ui/tool_pictures.h"

#include <QIconEngine>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPolygonF>

#include <algorithm>
#include <array>
#include <cmath>

#include "client/shell/command_map.h"

namespace zym {

namespace {

// Every pictogram is drawn on a 20 x 20 grid; lines of odd width sit on
// half units so that they fall on whole pixels at 20 and 40 pixels.
const QColor kInk(52, 58, 66);
const QColor kBlue(36, 112, 204);
const QColor kRed(214, 58, 46);
const QColor kGreen(38, 152, 74);
const QColor kOrange(232, 140, 28);
const QColor kGrey(150, 156, 162);
const QColor kPaper(252, 252, 250);
const QColor kTint(206, 226, 248);

// Shorthand over a borrowed QPainter, in grid units. Each drawing helper sets the pen, and the
// brush where the shape has an inside, so no call depends on the settings of the one before. What
// is drawn later covers what lies under it.
class Pen {
 public:
  explicit Pen(QPainter& p) : p_(p) {}
  void Line(const QColor& c, double w, double x1, double y1, double x2, double y2, Qt::PenStyle s = Qt::SolidLine) {
    p_.setPen(QPen(c, w, s, Qt::FlatCap, Qt::MiterJoin));
    p_.drawLine(QPointF(x1, y1), QPointF(x2, y2));
  }
  void Poly(const QColor& c, double w, std::initializer_list<QPointF> points) {
    p_.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p_.setBrush(Qt::NoBrush);
    p_.drawPolyline(QPolygonF(QList<QPointF>(points)));
  }
  void Fill(const QColor& c, std::initializer_list<QPointF> points) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(c);
    p_.drawPolygon(QPolygonF(QList<QPointF>(points)));
  }
  // An invalid colour, QColor(), leaves out the outline or the filling. The 1-unit outline
  // straddles the edge, so a box at 2.5 with width 15 covers 2 to 18 on the grid.
  void Box(const QColor& line, const QColor& fill, double x, double y, double w, double h) {
    p_.setPen(line.isValid() ? QPen(line, 1) : QPen(Qt::NoPen));
    p_.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    p_.drawRect(QRectF(x, y, w, h));
  }
  void Dot(const QColor& line, const QColor& fill, double cx, double cy, double r, double w = 1) {
    p_.setPen(line.isValid() ? QPen(line, w) : QPen(Qt::NoPen));
    p_.setBrush(fill.isValid() ? QBrush(fill) : QBrush(Qt::NoBrush));
    p_.drawEllipse(QPointF(cx, cy), r, r);
  }
  // One period and a half of a sine between x0 and x1 around yc.
  void Wave(const QColor& c, double w, double x0, double x1, double yc, double amp, double periods = 1.5) {
    QPainterPath path;
    // 24 steps put 16 points on a period at the default 1.5 periods and 8 at the 3 periods some
    // pictures ask for; many more periods would need more steps to stay round.
    constexpr int kSteps = 24;
    for (int i = 0; i <= kSteps; ++i) {
      const double x = x0 + (x1 - x0) * i / kSteps;
      // The sine is subtracted because y grows downwards, so a positive amp makes the curve rise
      // first. With 1.5 periods the first crest, yc - amp, falls on step 4.
      const double y = yc - amp * std::sin(2 * M_PI * periods * i / kSteps);
      if (i == 0) path.moveTo(x, y);
      else path.lineTo(x, y);
    }
    p_.setPen(QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(path);
  }
  // An arrow from (x1, y1) to (x2, y2), its head at the end.
  void Arrow(const QColor& c, double x1, double y1, double x2, double y2, double head = 3) {
    Line(c, 1.5, x1, y1, x2, y2);
    const double a = std::atan2(y2 - y1, x2 - x1);
    // The tip lies 0.6 beyond the end of the line, so the point stands in front of the shaft's
    // flat end. The two back corners are head units from the tip, 0.5 radians to either side of
    // the direction: from (8, 17) to (1.5, 17) the tip is at (0.9, 17) and the corners are near
    // (3.5, 15.6) and (3.5, 18.4).
    const QPointF tip(x2 + 0.6 * std::cos(a), y2 + 0.6 * std::sin(a));
    Fill(c, {tip, tip - QPointF(head * std::cos(a - 0.5), head * std::sin(a - 0.5)),
             tip - QPointF(head * std::cos(a + 0.5), head * std::sin(a + 0.5))});
  }
  // The two axes of a plot.
  void Axes(double left = 2.5, double bottom = 17.5) {
    Poly(kInk, 1, {{left, 2}, {left, bottom}, {18.5, bottom}});
  }
  // The sheet is filled first, with its top right corner cut off by 3 units. One stroke then goes
  // round it and ends with the two sides of the folded corner, so the fold meets the outline
  // without a gap.
  void Page(double x, double y, double w, double h) {
    Fill(kPaper, {{x, y}, {x + w - 3, y}, {x + w, y + 3}, {x + w, y + h}, {x, y + h}});
    Poly(kInk, 1, {{x + w - 3, y}, {x, y}, {x, y + h}, {x + w, y + h}, {x + w, y + 3}, {x + w - 3, y}, {x + w - 3, y + 3},
                   {x + w, y + 3}});
  }
  void Magnifier(double cx, double cy, double r) {
    Dot(kInk, kPaper, cx, cy, r, 1.5);
    // The handle starts 0.75 r to the right and down, about 1.06 r from the centre, which is just
    // at the rim, so it does not run across the glass.
    Line(kInk, 2.5, cx + r * 0.75, cy + r * 0.75, cx + r * 1.9, cy + r * 1.9);
  }
  void Triangle(const QColor& c, double x, double y, double w, double h, bool right) {
    // With right set, the upright side is at x and the point at x + w; otherwise they change
    // places. The space taken is the same either way, so mirrored buttons line up.
    if (right) Fill(c, {{x, y}, {x + w, y + h / 2}, {x, y + h}});
    else Fill(c, {{x + w, y}, {x, y + h / 2}, {x + w, y + h}});
  }
  // Each value is the top of one bar, so a smaller number gives a taller bar. The lower edge is
  // always at 17.5, the height of the default axis: top 10 gives y 10.5 and height 7. Bars start
  // width + 0.5 apart, at 4, 8 and 12 with the defaults.
  void Bars(const QColor& c, std::initializer_list<double> tops, double x0 = 4, double width = 3.5) {
    double x = x0;
    for (double top : tops) {
      Box(kInk, c, x + 0.5, top + 0.5, width - 1, 17 - top);
      x += width + 0.5;
    }
  }
  // The face is filled, so a clock drawn last hides the part of the picture under it. The hands
  // stand at three o'clock.
  void Clock(double cx, double cy, double r) {
    Dot(kInk, kPaper, cx, cy, r);
    Line(kInk, 1, cx, cy, cx, cy - r * 0.7);
    Line(kInk, 1, cx, cy, cx + r * 0.6, cy);
  }
  QPainter& p() { return p_; }

 private:
  QPainter& p_;
};

// The pictogram of picture `index` on the 20 x 20 grid; false when there is none.
bool Draw(QPainter& painter, int index) {
  Pen d(painter);
  // The result depends on index alone and not on the painter, which HasPictogram relies on. The
  // order of the calls inside a case is the stacking order. A new number needs a case here and
  // must be below kPictureCount to be shown.
  switch (index) {
    case 0:  // new analysis
      d.Page(4.5, 2.5, 11, 15);
      d.Line(kGreen, 2, 14, 12, 14, 19);
      d.Line(kGreen, 2, 10.5, 15.5, 17.5, 15.5);
      return true;
    case 1:  // open analysis
      // The back of the folder comes first and darker, so the lighter front flap drawn next stands
      // out against it.
      d.Fill(kOrange.darker(115), {{1.5, 4.5}, {7, 4.5}, {8.5, 6}, {17.5, 6}, {17.5, 16.5}, {1.5, 16.5}});
      d.Fill(kOrange, {{4, 8.5}, {19.5, 8.5}, {17.5, 16.5}, {1.5, 16.5}});
      return true;
    case 2:  // save analysis
      d.Box(kInk, kBlue, 2.5, 2.5, 15, 15);
      d.Box(QColor(), kPaper, 5, 3, 10, 6);
      d.Box(QColor(), kInk, 6, 12, 8, 5);
      return true;
    case 3:  // several data files at once
      d.Page(6.5, 1.5, 11, 12);
      d.Page(2.5, 5.5, 11, 13);
      d.Wave(kBlue, 1.2, 4, 12, 12, 2.5);
      return true;
    case 4:  // data files side by side, each alone
      d.Page(1.5, 3.5, 8, 13);
      d.Page(10.5, 3.5, 8, 13);
      d.Wave(kBlue, 1.2, 2.5, 8.5, 10, 2.5, 1);
      d.Wave(kRed, 1.2, 11.5, 17.5, 10, 2.5, 1);
      return true;
    case 5:  // long trend: a long curve over a dated row
      // The axis is raised to 14.5 to leave room for the row of marks below it, which run from 15
      // to 18.
      d.Axes(1.5, 14.5);
      d.Wave(kBlue, 1.2, 2, 19, 8, 3.5, 3);
      for (double x : {4.5, 8.5, 12.5, 16.5}) d.Line(kInk, 1, x, 15, x, 18);
      return true;
    case 6:  // data files chosen by a time range
      d.Page(2.5, 1.5, 11, 14);
      d.Wave(kBlue, 1.2, 4, 12, 8, 2.5, 1);
      d.Clock(14, 14, 5);
      return true;
    case 7:  // search data files
      d.Magnifier(8, 8, 5.5);
      return true;
    case 8:  // coil search and statistics: a coil and its bars
      d.Dot(kInk, kGrey, 7, 8, 5.5);
      d.Dot(kInk, kPaper, 7, 8, 2);
      d.Bars(kBlue, {12, 9, 14}, 12.5, 2.5);
      return true;
    case 9:  // spare variables of the signal tree
      d.Line(kInk, 1, 4.5, 5, 4.5, 16.5);
      for (double y : {8.5, 12.5, 16.5}) d.Line(kInk, 1, 4.5, y, 8, y);
      d.Box(kInk, kBlue, 2.5, 1.5, 4, 4);
      d.Box(kInk, kBlue, 8.5, 6.5, 9, 4);
      d.Box(kInk, kBlue, 8.5, 10.5, 9, 4);
      d.Line(kGrey, 1, 9, 16.5, 18, 16.5, Qt::DashLine);
      return true;
    case 10:  // logical signals: two signals into one formula
      d.Wave(kBlue, 1.2, 1, 7, 5, 2, 1);
      d.Wave(kGreen, 1.2, 1, 7, 15, 2, 1);
      d.Box(kInk, kTint, 7.5, 5.5, 6, 9);
      d.Line(kInk, 1, 9.5, 10, 11.5, 10);
      d.Line(kInk, 1, 10.5, 8.5, 10.5, 11.5);
      d.Line(kRed, 2, 14, 10, 19, 10);
      return true;
    case 11:  // monitoring
      d.Dot(kRed.darker(130), kRed, 10, 10, 6.5);
      return true;
    case 12:  // pause
      d.Box(QColor(), kInk, 5, 4, 3.5, 12);
      d.Box(QColor(), kInk, 11.5, 4, 3.5, 12);
      return true;
    case 13:  // to the beginning
      d.Box(QColor(), kInk, 3, 4, 2, 12);
      d.Triangle(kInk, 5, 4, 6, 12, false);
      d.Triangle(kInk, 11, 4, 6, 12, false);
      return true;
    case 14:  // fast backwards
      d.Triangle(kInk, 2, 4, 8, 12, false);
      d.Triangle(kInk, 10, 4, 8, 12, false);
      return true;
    case 15:  // backwards
      d.Triangle(kInk, 5, 4, 10, 12, false);
      return true;
    case 17:  // play
    // Two numbers share this pictogram, and kThemeNames gives them the same theme icon as well.
    case 87:
      d.Triangle(kInk, 5, 4, 10, 12, true);
      return true;
    case 18:  // fast forwards
      d.Triangle(kInk, 2, 4, 8, 12, true);
      d.Triangle(kInk, 10, 4, 8, 12, true);
      return true;
    case 19:  // to the end
      d.Triangle(kInk, 3, 4, 6, 12, true);
      d.Triangle(kInk, 9, 4, 6, 12, true);
      d.Box(QColor(), kInk, 15, 4, 2, 12);
      return true;
    case 20:  // one step back
      d.Triangle(kInk, 4, 4, 8, 12, false);
      d.Box(QColor(), kInk, 13, 4, 2.5, 12);
      return true;
    case 21:  // one step on
      d.Box(QColor(), kInk, 4.5, 4, 2.5, 12);
      d.Triangle(kInk, 8, 4, 8, 12, true);
      return true;
    case 22:  // print the screen
      d.Box(kInk, kPaper, 5.5, 1.5, 9, 6);
      d.Box(kInk, kGrey, 1.5, 7.5, 17, 7);
      // The lower sheet is drawn after the body and over its front, so the paper appears to come
      // out of it.
      d.Box(kInk, kPaper, 5.5, 11.5, 9, 7);
      return true;
    case 23:  // x1 x2 cursors
      d.Wave(kBlue, 1.2, 1, 19, 10, 4);
      d.Line(kRed, 1, 6.5, 1, 6.5, 19);
      d.Line(kGreen, 1, 13.5, 1, 13.5, 19);
      return true;
    case 24:  // y1 y2 cursors
      d.Wave(kBlue, 1.2, 1, 19, 10, 5);
      d.Line(kRed, 1, 1, 5.5, 19, 5.5);
      d.Line(kGreen, 1, 1, 14.5, 19, 14.5);
      return true;
    case 25:  // y mark
      d.Wave(kBlue, 1.2, 4, 19, 11, 5);
      d.Line(kRed, 1, 4, 7.5, 19, 7.5, Qt::DashLine);
      d.Triangle(kRed, 0.5, 4.5, 4, 6, true);
      return true;
    case 26:  // values at the cursor
      d.Wave(kBlue, 1.2, 1, 19, 13, 3.5);
      d.Line(kRed, 1, 7.5, 1, 7.5, 19);
      d.Box(kInk, kPaper, 9.5, 1.5, 9, 6);
      d.Line(kInk, 1, 11, 4.5, 17, 4.5);
      return true;
    case 27:  // choose the bar graph
      d.Bars(kBlue, {10, 6, 12});
      d.Fill(kInk, {{12, 4}, {12, 15}, {14.5, 12.5}, {16.5, 17}, {18, 16.3}, {16, 11.8}, {19, 11.5}});
      return true;
    case 28:  // bar graph
      d.Bars(kBlue, {9, 4, 11, 7});
      return true;
    case 29:  // grid of the areas
      d.Box(kInk, kPaper, 2.5, 2.5, 15, 15);
      for (double v : {7.5, 12.5}) {
        d.Line(kGrey, 1, v, 3, v, 17);
        d.Line(kGrey, 1, 3, v, 17, v);
      }
      return true;
    case 30:  // the y axis with its values
      d.Line(kInk, 1, 8.5, 1, 8.5, 19);
      for (double y : {3.5, 8.5, 13.5}) {
        d.Line(kInk, 1, 8, y, 11, y);
        d.Line(kGrey, 2, 2, y, 6, y);
      }
      d.Wave(kBlue, 1.2, 10, 19, 10, 4, 1);
      return true;
    case 31:  // the names of the curves
      d.Line(kBlue, 2, 1, 5, 6, 5);
      d.Line(kRed, 2, 1, 10, 6, 10);
      d.Line(kGreen, 2, 1, 15, 6, 15);
      for (double y : {5.0, 10.0, 15.0}) d.Line(kInk, 2, 8, y, 18, y);
      return true;
    case 32:  // statistics grid
      d.Box(kInk, kPaper, 1.5, 2.5, 17, 15);
      d.Box(QColor(), kTint, 2, 3, 16, 3.5);
      for (double y : {6.5, 10.5, 14.5}) d.Line(kInk, 1, 2, y, 18, y);
      d.Line(kInk, 1, 7.5, 3, 7.5, 17);
      d.Line(kGrey, 1, 12.5, 7, 12.5, 17);
      return true;
    case 33:  // signal tree
      d.Line(kInk, 1, 4.5, 5, 4.5, 15.5);
      for (double y : {9.5, 15.5}) d.Line(kInk, 1, 4.5, y, 8, y);
      d.Box(kInk, kOrange, 2.5, 1.5, 5, 4);
      d.Box(kInk, kBlue, 8.5, 7.5, 9, 4);
      d.Box(kInk, kBlue, 8.5, 13.5, 9, 4);
      return true;
    case 34:  // zoom back
      d.Magnifier(11, 8, 5);
      d.Arrow(kBlue, 8, 17, 1.5, 17);
      return true;
    case 35:  // zoom out all
      d.Magnifier(9, 9, 4.5);
      d.Poly(kInk, 1, {{1.5, 5}, {1.5, 1.5}, {5, 1.5}});
      d.Poly(kInk, 1, {{15, 1.5}, {18.5, 1.5}, {18.5, 5}});
      d.Poly(kInk, 1, {{1.5, 15}, {1.5, 18.5}, {5, 18.5}});
      return true;
    case 36:  // zoom forward
      d.Magnifier(9, 8, 5);
      d.Arrow(kBlue, 12, 17, 18.5, 17);
      return true;
    case 37:  // compress the y range
      d.Wave(kBlue, 1.2, 1, 19, 10, 2);
      // The heads point at the curve from above and below; the next case turns both arrows round.
      d.Arrow(kInk, 10, 0.5, 10, 6);
      d.Arrow(kInk, 10, 19.5, 10, 14);
      return true;
    case 38:  // expand the y range
      d.Wave(kBlue, 1.2, 1, 19, 10, 2);
      d.Arrow(kInk, 10, 6.5, 10, 1);
      d.Arrow(kInk, 10, 13.5, 10, 19);
      return true;
    case 39:  // more time across the panel
      d.Wave(kBlue, 1.2, 1, 19, 6, 3, 2.5);
      d.Arrow(kInk, 8, 15, 1.5, 15);
      d.Arrow(kInk, 12, 15, 18.5, 15);
      return true;
    case 40:  // less time across the panel
      d.Wave(kBlue, 1.2, 1, 19, 6, 3, 1);
      d.Arrow(kInk, 1, 15, 7, 15);
      d.Arrow(kInk, 19, 15, 13, 15);
      return true;
    case 41:  // the chosen time interval
      d.Clock(10, 7, 5.5);
      d.Line(kInk, 1, 3.5, 14, 3.5, 19);
      d.Line(kInk, 1, 16.5, 14, 16.5, 19);
      d.Line(kInk, 1.5, 4, 16.5, 16, 16.5);
      return true;
    case 42:  // the longest time interval
      d.Wave(kBlue, 1.2, 3, 17, 6, 3, 3);
      d.Line(kInk, 1, 1.5, 12, 1.5, 19);
      d.Line(kInk, 1, 18.5, 12, 18.5, 19);
      d.Arrow(kInk, 8, 15.5, 3, 15.5);
      d.Arrow(kInk, 12, 15.5, 17, 15.5);
      return true;
    case 43:  // switch the curve colours
      d.Wave(kRed, 1.5, 1, 19, 5, 2.5);
      d.Wave(kGreen, 1.5, 1, 19, 10, 2.5);
      d.Wave(kBlue, 1.5, 1, 19, 15, 2.5);
      return true;
    case 44:  // colours given to the signals by themselves
      d.Box(kInk, kRed, 1.5, 1.5, 7, 7);
      d.Box(kInk, kGreen, 11.5, 1.5, 7, 7);
      d.Box(kInk, kBlue, 1.5, 11.5, 7, 7);
      d.Box(kInk, kOrange, 11.5, 11.5, 7, 7);
      return true;
    case 45:  // areas in several columns
      for (double x : {1.5, 10.5})
        for (double y : {1.5, 7.5, 13.5}) d.Box(kInk, kPaper, x, y, 8, 5);
      d.Line(kBlue, 1, 3, 4.5, 8, 4.5);
      d.Line(kBlue, 1, 12, 10.5, 17, 10.5);
      return true;
    case 46:  // thin or wide curves
      d.Wave(kBlue, 1, 1, 19, 5, 2.5, 1);
      // At a width of 3 the round ends reach 1.5 units past the curve, so it runs from 2 to 18 and
      // still fits the grid.
      d.Wave(kBlue, 3, 2, 18, 14, 2.5, 1);
      return true;
    case 47:  // height and spacing of Boolean strips
      d.Poly(kGreen, 1.5, {{1, 8}, {5, 8}, {5, 3}, {11, 3}, {11, 8}, {15, 8}, {15, 3}, {19, 3}});
      d.Poly(kRed, 1.5, {{1, 17}, {7, 17}, {7, 12}, {13, 12}, {13, 17}, {19, 17}});
      return true;
    case 50:  // every area on time
      d.Axes();
      d.Wave(kBlue, 1.2, 3, 18, 9, 4);
      d.Clock(15, 5, 3.5);
      return true;
    case 51:  // every area on time, aligned
      d.Axes();
      d.Line(kRed, 1, 7.5, 1, 7.5, 17, Qt::DashLine);
      d.Wave(kBlue, 1.2, 7.5, 18, 6, 3, 1);
      d.Wave(kGreen, 1.2, 7.5, 18, 12, 3, 1);
      return true;
    case 16:  // every area on length (x - y)
      d.Axes();
      d.Poly(kBlue, 1.5, {{3, 16}, {7, 11}, {10, 12}, {14, 6}, {18, 3}});
      d.Triangle(kInk, 15, 15.5, 4, 4, true);
      return true;
    case 53:  // every area on length, aligned
      d.Axes();
      d.Poly(kBlue, 1.5, {{3, 16}, {8, 9}, {13, 8}, {18, 3}});
      d.Poly(kGreen, 1.5, {{3, 16}, {9, 14}, {14, 10}, {18, 9}});
      return true;
    case 52:  // every area scaled by itself
    case 91:
    case 90:  // automatic scaling off
    case 70: {
      // Four numbers share one drawing: 91 and 70 get the tinted ground, 90 and 70 the red cross,
      // 52 neither. The tint must come first or it would cover the curve.
      if (index == 91 || index == 70) d.Box(QColor(), kTint, 0, 0, 20, 20);
      d.Line(kInk, 1, 1, 2.5, 13, 2.5);
      d.Line(kInk, 1, 1, 17.5, 13, 17.5);
      d.Wave(kBlue, 1.2, 1, 13, 10, 6.5);
      d.Arrow(kInk, 16.5, 9, 16.5, 2.5, 2.5);
      d.Arrow(kInk, 16.5, 11, 16.5, 17.5, 2.5);
      if (index == 90 || index == 70) {
        d.Line(kRed, 2, 3, 3, 17, 17);
        d.Line(kRed, 2, 17, 3, 3, 17);
      }
      return true;
    }
    case 54: {  // 3-D view: a surface over its floor
      d.Poly(kInk, 1, {{2, 14}, {10, 18}, {18, 14}});
      d.Line(kInk, 1, 2, 14, 2, 4);
      // The upper edge goes from left to right and the lower edge comes back, so that closing the
      // path gives one band to fill.
      QPainterPath surface;
      surface.moveTo(2, 8);
      surface.cubicTo(6, 2, 8, 12, 10, 11);
      surface.cubicTo(13, 10, 15, 4, 18, 7);
      surface.lineTo(18, 12);
      surface.cubicTo(15, 9, 13, 15, 10, 15);
      surface.cubicTo(7, 16, 6, 7, 2, 12);
      surface.closeSubpath();
      painter.setPen(QPen(kBlue.darker(130), 1));
      painter.setBrush(kTint);
      painter.drawPath(surface);
      return true;
    }
    case 55: {  // crown: the strip's thickness across its width
      d.Line(kInk, 1, 1, 16.5, 19, 16.5);
      QPainterPath crown;
      crown.moveTo(2, 16);
      // The path is left open: filling closes it along the base without a stroke, so only the arch
      // gets the blue outline.
      crown.cubicTo(4, 5, 16, 5, 18, 16);
      painter.setPen(QPen(kBlue, 1.5));
      painter.setBrush(kTint);
      painter.drawPath(crown);
      d.Line(kRed, 1, 10, 3, 10, 16, Qt::DashLine);
      return true;
    }
    case 56:  // flatness: the strip's fibres across its width
      d.Wave(kBlue, 1.2, 1, 19, 4, 1.5, 1);
      d.Wave(kGreen, 1.2, 1, 19, 10, 2, 2);
      d.Wave(kRed, 1.2, 1, 19, 16, 1.5, 1);
      return true;
    case 57:  // statistical process control
      d.Line(kRed, 1, 1, 3.5, 19, 3.5, Qt::DashLine);
      d.Line(kGreen, 1, 1, 10.5, 19, 10.5);
      d.Line(kRed, 1, 1, 16.5, 19, 16.5, Qt::DashLine);
      d.Poly(kBlue, 1.2, {{2, 11}, {5, 7}, {8, 13}, {11, 8}, {14, 12}, {17, 6}});
      // These are the same six points as in the line above; a change to one list needs the same
      // change in the other.
      for (QPointF q : {QPointF(2, 11), QPointF(5, 7), QPointF(8, 13), QPointF(11, 8), QPointF(14, 12), QPointF(17, 6)})
        d.Dot(QColor(), kBlue, q.x(), q.y(), 1.3);
      return true;
    case 73:  // time-stamped live data
    case 83:  // live data by the ring
      d.Poly(kInk, 1.5, {{1, 12}, {5, 12}, {7, 5}, {10, 17}, {12, 10}, {14, 12}, {19, 12}});
      if (index == 73) d.Clock(15, 5, 4);
      else d.Dot(QColor(), kGreen, 16, 5, 3);
      return true;
    // A number without a case draws nothing and gets a null icon from DrawnToolPicture.
    default:
      return false;
  }
}

// The theme's names, freedesktop's icon naming, for the commands every
// desktop program has.
struct ThemeName {
  int index;
  const char* name;
};
// Searched by number from the front. A number missing here goes straight to the drawn pictogram; a
// listed one still needs a case in Draw for themes without that icon.
constexpr ThemeName kThemeNames[] = {
    {0, "document-new"},           {1, "document-open"},        {2, "document-save"},
    {7, "system-search"},          {11, "media-record"},        {12, "media-playback-pause"},
    {13, "media-skip-backward"},   {14, "media-seek-backward"}, {17, "media-playback-start"},
    {87, "media-playback-start"},  {18, "media-seek-forward"},  {19, "media-skip-forward"},
    {20, "go-previous"},           {21, "go-next"},             {22, "document-print"},
    {35, "zoom-fit-best"},
};

// Draws the pictogram afresh at every size and pixel density asked for.
class PictogramEngine final : public QIconEngine {
 public:
  explicit PictogramEngine(int index) : index_(index) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    // rect is in logical units, so the pixmap is made larger by the device's pixel ratio and
    // fitted back into rect: 20 x 20 at ratio 2 is drawn with 40 x 40 pixels and stays sharp.
    painter->drawPixmap(rect, pixmap(rect.size() * painter->device()->devicePixelRatio(), mode, state));
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    const int side = std::min(size.width(), size.height());
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // An empty size gives a null image, on which no painter can work. The painter lives only in
    // this block, so it has finished before the pixels are changed below.
    if (side > 0) {
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      // The square grid is centred in a size that is not square. The shift comes before the scale
      // and so counts in pixels: 32 x 24 gives side 24, a shift of 4 to the right and a scale of
      // 1.2.
      p.translate((size.width() - side) / 2.0, (size.height() - side) / 2.0);
      p.scale(side / 20.0, side / 20.0);
      Draw(p, index_);
    }
    if (mode == QIcon::Disabled) {
      // Grey and faint, as the theme's icons are shown disabled.
      for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
          // Scaling colour and alpha by the same 2/5 keeps the pixel valid in premultiplied form.
          // Opaque red (214, 58, 46) has grey 109 and becomes 43 at alpha 102, which shows as a
          // mid grey at 40 percent.
          const int a = qAlpha(line[x]) * 2 / 5;
          const int g = qGray(line[x]) * 2 / 5;
          line[x] = qRgba(g, g, g, a);  // premultiplied: grey never above alpha
        }
      }
    }
    return QPixmap::fromImage(std::move(image));
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  // QIcon may copy its engine; the index is all the state there is to carry over.
  QIconEngine* clone() const override { return new PictogramEngine(index_); }
  QString key() const override { return QStringLiteral("zym-pictogram"); }

 private:
  int index_;
};

bool HasPictogram(int index) {
  if (index < 0 || index >= kPictureCount) return false;
  // Draw itself is asked, so the switch stays the only list of what can be drawn. The 1 x 1 image
  // is there because a painter needs something to paint on; its pixels are not looked at.
  QImage probe(1, 1, QImage::Format_ARGB32_Premultiplied);
  QPainter p(&probe);
  return Draw(p, index);
}

}  // namespace

const char* ToolPictureThemeName(int index) {
  for (const ThemeName& t : kThemeNames)
    if (t.index == index) return t.name;
  return nullptr;
}

QIcon DrawnToolPicture(int index) {
  // Worked out on the first call and kept, since finding out means running every drawing once.
  static const std::array<bool, kPictureCount> drawn = [] {
    std::array<bool, kPictureCount> out{};
    for (int i = 0; i < kPictureCount; ++i) out[static_cast<std::size_t>(i)] = HasPictogram(i);
    return out;
  }();
  // The range test comes first, so a negative or too large number is never used to index the
  // array.
  if (index < 0 || index >= kPictureCount || !drawn[static_cast<std::size_t>(index)]) return {};
  // The icon takes ownership of the engine.
  return QIcon(new PictogramEngine(index));
}

QIcon ToolPicture(int index) {
  // A number without a theme name never asks the theme, and a name counts only if the theme has
  // the icon; otherwise the button would be left without a picture.
  if (const char* name = ToolPictureThemeName(index); name && QIcon::hasThemeIcon(QString::fromLatin1(name)))
    return QIcon::fromTheme(QString::fromLatin1(name));
  return DrawnToolPicture(index);
}

}  // namespace zym
