// The numbered playback, zoom and scale commands of the trend panel, as
// changes of the view globals. Each runs under WorkspaceMutex and returns
// what the panel has to do after releasing it (switch its playback timer,
// recompute spectra, redraw, rewrite the time-base hints), so the rules can
// be exercised without widgets.
#pragma once

#include <array>
#include <string>

#include "client/trend/spectrum.h"
#include "common/client/workspace_lock.h"

namespace zym {

// ---- Playback state ----

extern double PlaybackStepMs GUARDED_BY(WorkspaceMutex);         // 150 at start
extern double PlaybackStepIncrement GUARDED_BY(WorkspaceMutex);  // 25 at start
extern uint8_t PlayBackwards GUARDED_BY(WorkspaceMutex);
// The finest time base of the connections, ms per pixel; 0.03 at start.
extern double ConnMinTimeBase GUARDED_BY(WorkspaceMutex);
// MaxSpectrumFreq (spectrum.h): zoom all widens the spectrum window to it.
// Start values of the above.
void ResetViewCommandState() REQUIRES(WorkspaceMutex);

enum class TimerSwitch { kKeep, kOn, kOff };

struct ViewEffect {
  TimerSwitch timer = TimerSwitch::kKeep;
  bool spectra = false;        // ComputeAreaSpectrum for areas 1..32
  bool redraw = false;         // AllRefresh
  bool showTimeBase = false;   // rewrite the time-base hints
  bool hourglass = false;      // busy cursor while it runs
  bool operator==(const ViewEffect&) const = default;
};

// CurvesBusy or DrawingBusy: a command that returns when busy does nothing.
bool ViewCommandsBusy();

// Playback codes 1..9 (go to begin, accelerate/decelerate return, stop,
// decelerate/accelerate play, go to end, step back, step forward).
// `basePeriodMs` is the common sample period of the connections.
ViewEffect PlaybackCommand(int code, double basePeriodMs) REQUIRES(WorkspaceMutex);
// One tick of the playback timer; `redrawAreas` tells whether playback still
// runs, so the areas are rendered.
struct PlaybackTick {
  ViewEffect effect;
  bool renderAreas = false;
};
PlaybackTick PlaybackStep() REQUIRES(WorkspaceMutex);

// Zoom codes 1 back, 2 all, 3 forward. `yAutoScaleTimeMs`: a window longer
// than this gets every curve's full value range back on zoom all.
ViewEffect ZoomOut(int code, double yAutoScaleTimeMs) REQUIRES(WorkspaceMutex);

// Y factor (codes 1, 2; area 1..32, or 33 and above for all) and time base
// (codes 3..6). Code 2 waits for idle in the panel, it never returns busy.
ViewEffect ChangeScale(int area, int code) REQUIRES(WorkspaceMutex);

// Re-centres the window on the present TimeBase, clamped to the data.
ViewEffect ApplyTimeBase() REQUIRES(WorkspaceMutex);

// The hints of the four time-base buttons A..D (increase, decrease, set to
// the finest, increase to the whole span), two lines each.
std::array<std::string, 4> TimeBaseHints() REQUIRES(WorkspaceMutex);

// ---- View toggles ----

struct ToggleEffect {
  ViewEffect view;               // redraw for the switches that change pictures
  bool paintAreas = false;       // PaintAreas(true): only the overlays changed
  bool cursorStatistics = false; // CursorStatistics and RefreshStatisticsGrid
  bool showStatisticsPage = false;  // the statistics form shows its first page
  bool legends = false;          // the legend of every used area
  bool valueBars = false;        // every curve's value bar again
  bool highlight = false;        // HighlightCurrentArea
  bool fontColour = false;       // the panel's font takes the scheme's text colour
};

// Codes 1 Y scales, 2 names, 3 readout, 4 x cursors, 5 grids, 6 bar graph,
// 7 bar style, 8 colour scheme, 9 columns, 13 y cursors; others do nothing.
// Codes 3, 4, 9 and 13 want the panel idle: the panel waits before taking
// the workspace. `frameClientHeight` is the height of the frame holding the
// panel (code 9 divides it among the rows); `plotX` maps a panel x to the
// plot (code 4).
ToggleEffect ToggleView(int code, int frameClientHeight, int (*plotX)(int x)) REQUIRES(WorkspaceMutex);

// ---- Mouse wheel ----

enum class WheelZone { kNone, kTimeRow, kYScale, kPlot };
struct WheelResult {
  WheelZone zone = WheelZone::kNone;
  int area = 0;
  ViewEffect view;
  bool takeFocus = false;
  bool stepCommand = false;  // the plot zone ran step command 8 or 9
};
// A wheel turn at panel client (x, y): over a time row the time base changes
// around the time under the pointer, over a Y scale the area's Y factor, over
// a plot the window steps. delta > 0 is away from the user.
WheelResult MouseWheel(int x, int y, int delta, double basePeriodMs) REQUIRES(WorkspaceMutex);

}  // namespace zym
