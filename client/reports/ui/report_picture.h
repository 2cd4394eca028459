// Pictures of one graph area at a fixed size for the report documents,
// independent of the panel's size on screen. Two renderers repeat the trend
// panel's drawing rules on the caller's canvas: DrawAreaToDC for recorded
// data with equidistant samples, DrawAreaToDCOnline for time-stamped samples.
// Both update the same display-signal entries a screen redraw updates.
#pragma once

#include <QImage>

#include <functional>
#include <string>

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

// The margins around a report's plot: the button strip, the scale margin and
// the bar-graph margin of the panel layout.
int ReportPlotWidth(int pictureWidth) REQUIRES(WorkspaceMutex);
// The picture of `area` over ViewStart..ViewEnd at width x height with plot
// height `plotHeight`: the online renderer (marks on) in time-stamped mode,
// else the recorded one with `recordedMarks`.
QImage ReportAreaPicture(int area, int width, int height, int plotHeight, bool recordedMarks)
    REQUIRES(WorkspaceMutex);
// PNG bytes of a picture (empty when it cannot be encoded).
std::string PngBytes(const QImage& image);

}  // namespace zym
