/*
 * Moves the trend panel's visible window and changes its scales and display switches in answer to
 * command codes, playback ticks and the wheel. ViewStart, ViewEnd and the data bounds are in days,
 * while TimeBase, MsPerPixelView and the playback step are in milliseconds, hence the kMsPerDay
 * conversions. StartPlay only sets the direction and asks for the timer; PlaybackStep then shifts
 * the window tick by tick until it meets an end of the data and asks for the timer to go off.
 * PlaybackStopped is 0 while playback runs and -1 when it is stopped. Results are flags for the
 * caller, which does the drawing.
 */
#include "client/trend/view_commands.h"

#include <algorithm>
#include <cmath>

#include "client/model/trend_tables.h"
#include "client/model/pen_brush.h"
#include "client/trend/cursor_state.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/layout.h"
#include "client/trend/refresh_pipeline.h"
#include "common/client/language_texts.h"
#include "common/format.h"
#include "common/view_changes.h"

namespace zym {

// Milliseconds of data time the window moves per tick or step command. Accelerate and Decelerate
// keep it between 1 and 100 increments, 25 to 2500 with the start values.
double PlaybackStepMs = 150.0;
double PlaybackStepIncrement = 25.0;
uint8_t PlayBackwards = 0;
double ConnMinTimeBase = 0.03;

// Repeats the initial values above, so a changed default has to be changed in both places. With
// MaxSpectrumFreq at 0, zoom all sets an empty spectrum window until the maximum is set again.
void ResetViewCommandState() {
  PlaybackStepMs = 150.0;
  PlaybackStepIncrement = 25.0;
  PlayBackwards = 0;
  ConnMinTimeBase = 0.03;
  MaxSpectrumFreq = 0.0;
}

// Reads two atomics only, so it needs no workspace lock.
bool ViewCommandsBusy() { return CurvesBusy.load() != 0 || DrawingBusy.load(); }

namespace {


// Follows MsPerPixelView, not TimeBase: callers must copy TimeBase into MsPerPixelView first or
// they get the old width. 1000 pixels at 864 ms give 864000 ms, or 0.01 day.
double WindowDays() REQUIRES(WorkspaceMutex) { return PlotWidth * MsPerPixelView / kMsPerDay; }

// Span per pixel of the loaded data, ms.
double SpanPerPixel() REQUIRES(WorkspaceMutex) {
  return (DataEnd - DataStart) * kMsPerDay / std::max(PlotWidth, 1);
}

// When the whole data span already fits at the present time base, playback
// would have nothing to move: switch to five sample periods per pixel.
void TimeBaseRule(double basePeriodMs) REQUIRES(WorkspaceMutex) {
  if ((DataEnd - DataStart) * kMsPerDay / PlotWidth <= TimeBase + 0.001) TimeBase = 5.0 * basePeriodMs;
}

// Exact comparison of doubles works here because zoom all copies the data bounds into the view and
// ApplyTimeBase clamps to them.
bool ShowsWholeSpan() REQUIRES(WorkspaceMutex) { return ViewStart == DataStart && ViewEnd == DataEnd; }
// The whole-span case is let through because TimeBaseRule can then shrink the time base, which
// leaves playback something to move through.
bool CanMoveBack() REQUIRES(WorkspaceMutex) { return DataStart < ViewStart || ShowsWholeSpan(); }

void Accelerate() REQUIRES(WorkspaceMutex) {
  // Compared as float so that tiny double rounding errors in the sum do not allow a step beyond
  // the limit.
  if (static_cast<float>(PlaybackStepMs) < static_cast<float>(100.0 * PlaybackStepIncrement))
    PlaybackStepMs += PlaybackStepIncrement;
}
void Decelerate() REQUIRES(WorkspaceMutex) {
  // Never goes below one increment: 50 becomes 25 and 25 stays 25, so playback cannot stall or
  // reverse.
  if (PlaybackStepMs <= PlaybackStepIncrement)
    PlaybackStepMs = PlaybackStepIncrement;
  else
    PlaybackStepMs -= PlaybackStepIncrement;
}

// The timer stays at kKeep; callers that also stop playback set it themselves.
ViewEffect Redrawn() {
  ViewEffect e;
  e.spectra = true;
  e.redraw = true;
  return e;
}

// The speed changes on each press, including the one that starts playback: accelerated play from
// 150 starts at 175. No redraw is requested, as the pictures come with the ticks.
ViewEffect StartPlay(bool backwards, bool accelerate, double basePeriodMs) REQUIRES(WorkspaceMutex) {
  if (accelerate)
    Accelerate();
  else
    Decelerate();
  TimeBaseRule(basePeriodMs);
  PlayBackwards = backwards ? 1 : 0;
  PlaybackStopped.store(0);
  ViewEffect e;
  e.timer = TimerSwitch::kOn;
  return e;
}

// `step` must lie in 1..kZoomSteps, which ZoomOut checks before calling. TimeBase is derived again
// from the restored window, so that later zooming starts from what is shown.
void RestoreZoomStep(int step) REQUIRES(WorkspaceMutex) {
  ZoomTop = step;
  const TZoomStep& z = ZoomHistory[static_cast<std::size_t>(step)];
  ViewStart = z.ViewStart;
  ViewEnd = z.ViewEnd;
  SpecWindowStart = z.SpecStart;
  SpecWindowEnd = z.SpecEnd;
  TimeBase = (ViewEnd - ViewStart) * kMsPerDay / std::max(PlotWidth, 1);
}

}  // namespace

ViewEffect PlaybackCommand(int code, double basePeriodMs) {
  if (code < 1 || code > 9) return {};
  // Handled before the busy check, so that stop works even while curves are being drawn.
  if (code == 4) {
    // Stopped is -1: with 0 the full redraw would render nothing and every
    // later picture would be stale.
    PlaybackStopped.store(-1);
    ViewEffect e;
    e.timer = TimerSwitch::kOff;
    return e;
  }
  if (ViewCommandsBusy()) return {};
  switch (code) {
    case 1: {
      PlaybackStopped.store(-1);
      // Must precede WindowDays, which reads MsPerPixelView.
      MsPerPixelView = TimeBase;
      ViewStart = DataStart;
      ViewEnd = DataStart + WindowDays();
      ViewEffect e = Redrawn();
      e.timer = TimerSwitch::kOff;
      return e;
    }
    case 2:
    case 3:
      if (!CanMoveBack()) return {};
      return StartPlay(true, code == 2, basePeriodMs);
    case 5:
    case 6:
      return StartPlay(false, code == 6, basePeriodMs);
    // Mirror of code 1: the end is pinned to the data and the start derived from the window width.
    case 7: {
      PlaybackStopped.store(-1);
      MsPerPixelView = TimeBase;
      ViewEnd = DataEnd;
      ViewStart = DataEnd - WindowDays();
      ViewEffect e = Redrawn();
      e.timer = TimerSwitch::kOff;
      return e;
    }
    case 8: {
      if (!CanMoveBack()) return {};
      PlaybackStopped.store(-1);
      TimeBaseRule(basePeriodMs);
      MsPerPixelView = TimeBase;
      if ((ViewStart - DataStart) * kMsPerDay > PlaybackStepMs) {
        ViewStart -= PlaybackStepMs / kMsPerDay;
        ViewEnd = ViewStart + WindowDays();
        // The tick offset moves against the window so that grid lines stay at their times. With a
        // grid step of 1000, an offset of 900 and a step of 150 it becomes 1050, which the wrap
        // below turns into 50.
        FirstTickOffset += PlaybackStepMs;
      } else if (ViewStart < DataStart) {
        FirstTickOffset += (DataStart - ViewStart) * kMsPerDay;
        ViewStart = DataStart;
        ViewEnd = DataStart + WindowDays();
      }
      if (FirstTickOffset > GridTimeStep) FirstTickOffset -= GridTimeStep;
      ViewEffect e = Redrawn();
      e.timer = TimerSwitch::kOff;
      return e;
    }
    case 9: {
      // One millisecond of tolerance, expressed in days, keeps rounding from leaving a last step
      // that moves nothing visible.
      if (!(ViewEnd + 1.0 / kMsPerDay < DataEnd || ShowsWholeSpan())) return {};
      TimeBaseRule(basePeriodMs);
      MsPerPixelView = TimeBase;
      PlaybackStopped.store(-1);
      if (ViewStart < DataEnd + WindowDays()) {
        ViewStart += PlaybackStepMs / kMsPerDay;
        ViewEnd = ViewStart + WindowDays();
        FirstTickOffset -= PlaybackStepMs;
        if (FirstTickOffset <= -GridTimeStep) FirstTickOffset += GridTimeStep;
      }
      ViewEffect e = Redrawn();
      e.timer = TimerSwitch::kOff;
      return e;
    }
    default:
      return {};
  }
}

// A tick that arrives while curves are busy is dropped: the window stays, the timer keeps running
// and the next tick tries again.
PlaybackTick PlaybackStep() {
  PlaybackTick tick;
  if (CurvesBusy.load() != 0) return tick;
  MsPerPixelView = TimeBase;
  const double window = WindowDays();
  // The step modulo the grid step, so that a single correction below brings the offset back into
  // range. A step of 2500 on a grid of 1000 leaves 500; without a grid the whole step is used.
  const double rest = GridTimeStep > 0 ? PlaybackStepMs - std::trunc(PlaybackStepMs / GridTimeStep) * GridTimeStep : PlaybackStepMs;
  if (PlayBackwards == 0) {
    // Tested before moving, so the window may run past the data end by less than one step; the
    // next tick pulls it back and stops.
    if (ViewStart >= DataEnd - window) {
      ViewEnd = DataEnd;
      ViewStart = DataEnd - window;
      tick.effect.timer = TimerSwitch::kOff;
      PlaybackStopped.store(-1);
    } else {
      ViewStart += PlaybackStepMs / kMsPerDay;
    }
    FirstTickOffset -= rest;
    if (FirstTickOffset <= -GridTimeStep) FirstTickOffset += GridTimeStep;
  } else {
    // Backwards, the remaining distance is tested instead: with 100 ms left and a step of 150 the
    // window snaps to the data start, never before it.
    if ((ViewStart - DataStart) * kMsPerDay <= PlaybackStepMs) {
      ViewStart = DataStart;
      ViewEnd = DataStart + window;
      tick.effect.timer = TimerSwitch::kOff;
      PlaybackStopped.store(-1);
    } else {
      ViewStart -= PlaybackStepMs / kMsPerDay;
    }
    FirstTickOffset += rest;
    if (FirstTickOffset >= GridTimeStep) FirstTickOffset -= GridTimeStep;
  }
  ViewEnd = ViewStart + window;
  tick.effect.spectra = true;
  // False on the tick that stopped playback, because both end branches have set PlaybackStopped to
  // -1 by now.
  tick.renderAreas = PlaybackStopped.load() == 0;
  return tick;
}

ViewEffect ZoomOut(int code, double yAutoScaleTimeMs) {
  if (code < 1 || code > 3 || ViewCommandsBusy()) return {};
  if (code == 1 || code == 3) {
    // History steps count from 1 and ZoomTop is the current one. Back needs a step below it,
    // forward a step above it.
    const int step = code == 1 ? ZoomTop - 1 : ZoomTop + 1;
    const bool allowed = code == 1 ? ZoomTop > 1 : ZoomTop <= kZoomSteps - 1;
    if (!allowed || step < 1 || step > kZoomSteps) return {};
    const TZoomStep& z = ZoomHistory[static_cast<std::size_t>(step)];
    // A step with no positive time span, such as one that was never filled, is refused before
    // ZoomTop moves.
    if (!(z.ViewEnd > z.ViewStart)) return {};
    RestoreZoomStep(step);
    return Redrawn();
  }
  PlaybackStopped.store(-1);
  ViewStart = DataStart;
  ViewEnd = DataEnd;
  SpecWindowStart = 0;
  SpecWindowEnd = MaxSpectrumFreq;
  // Only long windows get the full value range back; at or below the limit the curves keep their
  // present vertical scaling.
  if ((ViewEnd - ViewStart) * kMsPerDay > yAutoScaleTimeMs) {
    for (int a = 1; a <= AreasInUse && a <= kMaxAreas; ++a) {
      for (int c = 1; c <= kCurvesPerArea; ++c) {
        const TAreaCurve* slot = FindAreaCurve(a, c);
        if (slot == nullptr || !IsSlotInUse(*slot)) continue;
        TDisplaySignal* d = FindDisplaySignal(slot->SignalIndex);
        if (d == nullptr) continue;
        const double fullMax = d->FullMax, fullMin = d->FullMin;
        d->ShownMax = fullMax;
        d->ShownMin = fullMin;
      }
    }
  }
  ClearZoomHistory();
  SpectrumRecompute = true;
  ViewEffect e = Redrawn();
  e.timer = TimerSwitch::kOff;
  e.hourglass = true;
  return e;
}

// Area 33 or above selects all 32 areas. Starting the loops at 1 makes zero and negative areas a
// no-op.
ViewEffect ChangeScale(int area, int code) {
  const int first = area >= kMaxAreas + 1 ? 1 : area;
  const int last = area >= kMaxAreas + 1 ? kMaxAreas : area;
  switch (code) {
    case 1: {
      if (ViewCommandsBusy()) return {};
      for (int a = std::max(first, 1); a <= last; ++a) {
        float& f = AreaYFactor[static_cast<std::size_t>(a)];
        // No step is taken below 0.3, so the factor ends between about 0.2 and 0.3: 0.35 goes to
        // 0.25 and stays there.
        if (f >= 0.3f) f -= 0.1f;
      }
      ViewEffect e;
      e.redraw = true;
      return e;
    }
    case 2: {
      for (int a = std::max(first, 1); a <= last; ++a) {
        float& f = AreaYFactor[static_cast<std::size_t>(a)];
        if (f <= 0.99f) f += 0.1f;
        // Also pulls back factors the wheel has raised above 1, which it can do up to 100: a
        // factor of 5 becomes 1 at once.
        if (f > 1.0f) f = 1.0f;
      }
      ViewEffect e;
      e.redraw = true;
      return e;
    }
    case 3: {
      if (PlotWidth < 1) PlotWidth = 1;
      const double before = TimeBase;
      if (DataEnd <= DataStart) {
        TimeBase = 1.1 * TimeBase;
      } else if (1.1 * TimeBase < SpanPerPixel()) {
        TimeBase = std::min(1.1 * TimeBase, SpanPerPixel());
      }
      if (TimeBase == before) return {};
      ViewEffect e = ApplyTimeBase();
      e.showTimeBase = true;
      return e;
    }
    case 4:
    case 5:
    case 6: {
      if (code == 4) {
        // ApplyTimeBase still raises this to 0.1, so the start value of 0.03 ends up as 0.1.
        TimeBase = ConnMinTimeBase;
      } else if (code == 5) {
        if (!(ConnMinTimeBase < 0.9 * TimeBase)) return {};
        TimeBase = 0.9 * TimeBase;
      } else {
        if (PlotWidth < 1) PlotWidth = 1;
        TimeBase = DataEnd > DataStart ? SpanPerPixel() : kMsPerDay;
      }
      ViewEffect e = ApplyTimeBase();
      e.showTimeBase = true;
      return e;
    }
    default:
      return {};
  }
}

// The start is clamped first and the end derived from it, so a window pushed against the data
// start keeps its width, while one at the data end is cut. With data 0..10 and a window of 4 days,
// centre 1 gives 0..4 but centre 9 gives 7..10.
ViewEffect ApplyTimeBase() {
  if (TimeBase < 0.1) TimeBase = 0.1;
  const double centre = ViewStart + (ViewEnd - ViewStart) / 2;
  const double window = PlotWidth * TimeBase / kMsPerDay;
  ViewStart = centre - window / 2;
  if (ViewStart < DataStart) ViewStart = DataStart;
  ViewEnd = ViewStart + window;
  if (ViewEnd > DataEnd) ViewEnd = DataEnd;
  return Redrawn();
}

std::array<std::string, 4> TimeBaseHints() {
  const TLangStr& lang = SystemRuleLangStr();
  const std::string& t1 = lang.ShowTip[36];
  const std::string& t2 = lang.ShowTip[37];
  const std::string& t3 = lang.ShowTip[38];
  const std::string& t4 = lang.ShowTip[50];
  if (PlotWidth < 1) PlotWidth = 1;
  const double span = DataEnd > DataStart ? SpanPerPixel() : kMsPerDay;
  // All four hints share text 36 as their second line. The order returned is that of the buttons,
  // so text 38 comes before text 37.
  const std::string second = "\r" + t1;
  return {Format("%s(%.3fms)", t1, TimeBase) + second, Format("%s(%.3fms)", t3, TimeBase) + second,
          Format("%s%.3fms(%.3fms)", t2, ConnMinTimeBase, TimeBase) + second,
          Format("%s%.3fms(%.3fms)", t4, span, TimeBase) + second};
}

}  // namespace zym

namespace zym {

namespace {

// Handle 0 means no pen or brush yet. The old handles are released before the fields are
// overwritten, since nothing else here remembers them.
void RecolourCurve(TDisplaySignal& d, uint32_t colour) {
  d.Color = colour;
  const uint32_t oldPen = d.Pen, oldBrush = d.Brush;
  if (oldPen != 0) DeletePenBrush(oldPen);
  if (oldBrush != 0) DeletePenBrush(oldBrush);
  const int width = std::clamp<int>(d.LineWidth, 1, kMaxLineWidth);
  d.Pen = CreateSolidPen(colour, width);
  d.Brush = CreateSolidBrush(colour);
}

// Schemes 2 and 4 give the n-th curve of every area the n-th colour; schemes
// 1 and 3 count on through all used areas so no two curves share a colour
// while there are fewer than 117.
void RecolourAll() REQUIRES(WorkspaceMutex) {
  const bool perArea = ColourScheme == 2 || ColourScheme == 4;
  int running = 0;
  for (int a = 1; a <= AreasInUse && a <= kMaxAreas; ++a) {
    for (int c = 1; c <= kCurvesPerArea; ++c) {
      const TAreaCurve* slot = FindAreaCurve(a, c);
      if (slot == nullptr || !IsSlotInUse(*slot)) continue;
      // Wraps from kCurvesPerArea back to 1, matching the one-based colour table. It advances
      // before the signal lookup, so a slot whose signal is missing still uses up a colour.
      running = running % kCurvesPerArea + 1;
      TDisplaySignal* d = FindDisplaySignal(slot->SignalIndex);
      if (d == nullptr) continue;
      RecolourCurve(*d, CurveColors[static_cast<std::size_t>(perArea ? c : running)]);
    }
  }
}

int FirstPlotLeft() REQUIRES(WorkspaceMutex) {
  return PanelLayout.PanelMargin + PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin;
}

}  // namespace

ToggleEffect ToggleView(int code, int frameClientHeight, int (*plotX)(int x)) {
  ToggleEffect t;
  switch (code) {
    case 1:
      YScaleShown = !YScaleShown;
      t.view.redraw = true;
      break;
    case 2:
      NamesShown = !NamesShown;
      t.view.redraw = true;
      break;
    case 3:
      ReadoutOn = !ReadoutOn;
      t.paintAreas = true;
      break;
    case 4:
      if (plotX != nullptr) {
        CursorPlotX1 = plotX(CursorX1);
        CursorPlotX2 = plotX(CursorX2);
      }
      CursorsOn = !CursorsOn;
      AnnounceChange(kCursorsChanged);
      t.showStatisticsPage = CursorsOn;
      // Statistics are asked for only when the cursors have just been switched on and playback
      // stands still.
      t.cursorStatistics = PlaybackStopped.load() != 0 && CursorsOn;
      t.legends = true;
      t.paintAreas = true;
      break;
    case 5: {
      bool anyOn = false;
      // GridOff is inverted: if at least one area shows its grid, all are switched off, otherwise
      // all on. A mixed state therefore becomes uniform with one press.
      for (int a = 1; a <= kMaxAreas; ++a) anyOn = anyOn || GraphAreas[static_cast<std::size_t>(a)].GridOff == 0;
      for (int a = 1; a <= kMaxAreas; ++a) GraphAreas[static_cast<std::size_t>(a)].GridOff = anyOn ? 1 : 0;
      t.view.redraw = true;
      break;
    }
    case 6:
      BarGraphOn = BarGraphOn == 0 ? -1 : 0;
      t.view.redraw = true;
      break;
    case 7:
      BarStyle = BarStyle > 4 ? 1 : static_cast<int16_t>(BarStyle + 1);
      t.valueBars = true;
      t.view.redraw = true;
      break;
    case 8:
      ColourScheme = ColourScheme > 3 ? 1 : ColourScheme + 1;
      RecolourAll();
      t.fontColour = true;
      t.highlight = true;
      t.view.redraw = true;
      break;
    case 9: {
      ColumnCount = ColumnCount > 3 ? 1 : ColumnCount + 1;
      // Rounded up: 5 areas in 2 columns give 3 rows, so areas 1 to 3 go to column 1 and areas 4
      // and 5 to column 2. The lower limit of 1 protects the division below when no area is in
      // use.
      const int rows = std::max(1, (AreasInUse + ColumnCount - 1) / ColumnCount);
      PanelLayout.RowsPerColumn = rows;
      const int height = (frameClientHeight - 2 * PanelLayout.PanelMargin - kTimeRowHeight * rows) / rows;
      for (int i = 0; i < AreasInUse && i < kMaxAreas; ++i) {
        TGraphArea& g = GraphAreas[static_cast<std::size_t>(i + 1)];
        g.Column = static_cast<uint8_t>(i / rows + 1);
        g.FixedHeight = 0;
        g.Height = static_cast<int16_t>(height);
      }
      t.view.redraw = true;
      // The heights have changed, so the y cursors go back to a quarter and three quarters of the
      // first area.
      if (YCursorsOn) {
        const int16_t h1 = GraphAreas[1].Height;
        Y1CursorX = Y2CursorX = FirstPlotLeft();
        Y1CursorY = PanelLayout.PanelMargin + h1 / 4;
        Y2CursorY = PanelLayout.PanelMargin + 3 * h1 / 4;
        t.paintAreas = true;
      }
      break;
    }
    case 13:
      Y1CursorX = Y2CursorX = FirstPlotLeft();
      YCursorsOn = !YCursorsOn;
      t.paintAreas = true;
      break;
    default:
      break;
  }
  return t;
}

// Tests time rows, then Y scales, then plots, and acts on the first hit. Comparisons are strict,
// so a pointer exactly on a border belongs to no zone and the result stays empty.
WheelResult MouseWheel(int x, int y, int delta, double basePeriodMs) {
  WheelResult r;
  const TPanelLayout& L = PanelLayout;
  const int used = std::min(AreasInUse, kMaxAreas);
  auto plotLeft = [&](int i) REQUIRES(WorkspaceMutex) { return L.AreaX[i] + L.ButtonStripWidth + L.ScaleMargin; };
  auto top = [&](int i) REQUIRES(WorkspaceMutex) { return L.AreaY[i]; };
  auto bottom = [&](int i) REQUIRES(WorkspaceMutex) { return L.AreaY[i] + GraphAreas[static_cast<std::size_t>(i)].Height; };
  for (int i = 1; i <= used; ++i) {
    if (!(plotLeft(i) < x && x < plotLeft(i) + L.PlotWidth && bottom(i) < y && y < bottom(i) + kTimeRowHeight)) continue;
    r.zone = WheelZone::kTimeRow;
    r.area = i;
    r.takeFocus = true;
    if (delta > 0 && ConnMinTimeBase < 0.9 * TimeBase) TimeBase = 0.9 * TimeBase;
    if (PlotWidth < 1) PlotWidth = 1;
    if (delta < 0) {
      if (DataEnd <= DataStart) {
        TimeBase = 1.1 * TimeBase;
      } else {
        if (1.1 * TimeBase < SpanPerPixel()) TimeBase = 1.1 * TimeBase;
      }
    }
    if (DataEnd > DataStart && TimeBase > SpanPerPixel()) TimeBase = SpanPerPixel();
    // Comes after the span limit, so the floor of 0.1 wins for very short data.
    if (TimeBase < 0.1) TimeBase = 0.1;
    // The time under the pointer stays under it.
    const int p = x - plotLeft(i);
    // With the pointer at pixel 250 of 1000 and 100 ms per pixel, t lies 25000 ms after the start.
    // At 90 ms the new start is t - 22500 and the new end t + 67500. Clamping to the data can
    // shift the time under the pointer.
    const double t = ViewStart + p * (ViewEnd - ViewStart) / PlotWidth;
    ViewStart = std::max(t - p * TimeBase / kMsPerDay, DataStart);
    ViewEnd = std::min(t + (PlotWidth - p) * TimeBase / kMsPerDay, DataEnd);
    SpectrumRecompute = true;
    r.view.showTimeBase = true;
    r.view.spectra = MonitoringOn.load() == 0;
    r.view.redraw = true;
    return r;
  }
  for (int i = 1; i <= used; ++i) {
    const int left = L.AreaX[i] + L.ButtonStripWidth;
    if (!(left < x && x < left + L.ScaleMargin && top(i) < y && y < bottom(i))) continue;
    r.zone = WheelZone::kYScale;
    r.area = i;
    r.takeFocus = true;
    float& f = AreaYFactor[static_cast<std::size_t>(i)];
    // Steps are proportional, so one turn up and one down do not cancel exactly: 1.05 x 0.95
    // leaves 0.9975.
    if (delta > 0 && f <= 100.0f) f *= 1.05f;
    if (delta < 0 && f >= 0.01f) f *= 0.95f;
    if (f > 100.0f) f = 100.0f;
    if (f < 0.01f) f = 0.01f;
    r.view.redraw = f > 0.01f && f < 100.0f;
    return r;
  }
  for (int i = 1; i <= used; ++i) {
    if (!(plotLeft(i) < x && x < plotLeft(i) + L.PlotWidth && top(i) < y && y < bottom(i))) continue;
    r.zone = WheelZone::kPlot;
    r.area = i;
    r.takeFocus = true;
    // Set before the step command, so playback halts even when that command returns early because
    // the panel is busy.
    PlaybackStopped.store(-1);
    // The returned effect is dropped and filled in below instead, so a redraw is requested even if
    // the step was refused.
    if (delta > 0) PlaybackCommand(8, basePeriodMs);
    if (delta < 0) PlaybackCommand(9, basePeriodMs);
    r.stepCommand = delta != 0;
    SpectrumRecompute = true;
    r.view.timer = TimerSwitch::kOff;
    r.view.spectra = true;
    r.view.redraw = true;
    return r;
  }
  return r;
}

}  // namespace zym
