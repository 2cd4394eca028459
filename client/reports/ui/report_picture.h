// Pictures of one graph area at a fixed size for the report documents,
// independent of the panel's size on screen. Two renderers repeat the trend
// panel's drawing rules on the caller's canvas: DrawAreaToDC for recorded
// data with equidistant samples, DrawAreaToDCOnline for time-stamped samples.
// Both update the same display-signal entries a screen redraw updates.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QRect>
#include <QString>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "client/canvas/canvas.h"
#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

// area, canvas, picture width, view start, view end, plot height H, plot
// width P, marks flag (the four StepMarkTimes instead of the cursor lines).
void DrawAreaToDC(int area, Canvas& dc, int width, TDateTime viewStart, TDateTime viewEnd, int h, int p, bool marks)
    REQUIRES(WorkspaceMutex);
void DrawAreaToDCOnline(int area, Canvas& dc, int width, TDateTime viewStart, TDateTime viewEnd, int h, int p,
                        bool marks) REQUIRES(WorkspaceMutex);

// Every drawn online analog sample while alarms are on (AlarmEnabled). The
// default checks it against the curve's limits (AlarmCheck, "msAlarm").
using ReportAlarmCheck = std::function<void(int area, int curve, TDateTime stamp, float value)>;
void SetReportAlarmCheck(ReportAlarmCheck check);

// What a report wrote on one of its pictures besides the curves.
struct PictureText {
  QString text;
  QPoint at;           // the top-left corner of its cell
  QFont font;
  int escapement = 0;  // tenths of a degree, counter-clockwise
  QColor colour;
  QRect ink;           // where it shows ink
};
struct PictureMark {  // a legend's line in its curve's colour
  QRect place;
  QColor colour;
};
struct PictureRecord {
  std::vector<PictureText> texts;
  std::vector<PictureMark> marks;
  std::vector<QRect> blocks;  // the legend and result blocks and the kind title, kept clear of the curves
  // Everything written through `dc` from now on is noted here.
  void Listen(Canvas& dc);
};
using ReportPictureListener = std::function<void(const QImage& picture, const PictureRecord& record)>;
// test seam: hears every report picture as it goes into a document, with
// what was written on it.
void SetReportPictureListener(ReportPictureListener listener);
// A report's picture is final: the listener hears of it.
void NoteReportPicture(const QImage& picture, const PictureRecord& record);

// The texts of a chart drawn with a plain painter on white: each stands on
// a box of white (no line of the chart runs through it), lies within the
// picture, and is written only where it keeps `gap` pixels from every text
// written before it; each is noted in the record.
class ChartTexts {
 public:
  ChartTexts(QPainter& painter, PictureRecord& record);
  // Where `text` shows ink with its baseline's left end at `baseline`.
  QRect InkAt(QPoint baseline, const QString& text) const;
  // Whether that ink lies within the picture and clear of every text written.
  bool Clear(QPoint baseline, const QString& text, int gap) const;
  // Writes it when Clear; false when it is left out.
  bool Write(QPoint baseline, const QString& text, const QColor& colour = Qt::black, int gap = 2);
  // The width of two digits: labels of a row closer than this read as one.
  int RowGap() const;
  // The baseline's left end for `text` ending (its ink) just before `right`,
  // or starting at `left` where it is wider than the room between them.
  QPoint EndingBefore(int right, int left, int baseline, const QString& text) const;

 private:
  QPainter& painter_;
  PictureRecord& record_;
  std::vector<QRect> written_;
};

// Where a block of `size` goes in `plot` of the picture: the free place
// (only `quiet` colours under it) nearest `wanted`; with none, the place
// holding the fewest other pixels, nearest `wanted` among those. No place
// meets a box of `taken`. The second is true when the place is free.
std::pair<QPoint, bool> QuietestPlace(const QImage& image, const QRect& plot, const QSize& size, const QPoint& wanted,
                                      const std::vector<QRgb>& quiet, const std::vector<QRect>& taken = {});

// The margins around a report's plot: the button strip, the scale margin and
// the bar-graph margin of the panel layout.
int ReportPlotWidth(int pictureWidth) REQUIRES(WorkspaceMutex);
// The picture of `area` over ViewStart..ViewEnd at width x height with plot
// height `plotHeight`: the online renderer (marks on) in time-stamped mode,
// else the recorded one with `recordedMarks`. What is written on it goes
// into `record` when one is given.
QImage ReportAreaPicture(int area, int width, int height, int plotHeight, bool recordedMarks,
                         PictureRecord* record = nullptr) REQUIRES(WorkspaceMutex);
// PNG bytes of a picture (empty when it cannot be encoded).
std::string PngBytes(const QImage& image);

}  // namespace zym
