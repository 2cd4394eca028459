// The panel's full redraw and its two area dispatchers: equidistant and
// time-stamped samples. Each used area goes to the renderer of its kind over
// its own (possibly aligned) window; the navigator follows.
#include <algorithm>

#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_data.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/ui/trend_panel.h"

namespace zym {
namespace {

void Render(const TPanelA::AreaRenderer& renderer, TPanelA& panel, int a, TDateTime s, TDateTime e) {
  if (renderer) renderer(panel, a, s, e);
}

}  // namespace

void TPanelA::AllRefresh() {
  if (ShuttingDown.load()) return;
  AllRefreshRunning.store(-1);
  {
    MutexLock lock(WorkspaceMutex);
    AreasInUse = UsedAreaCount();
    // With no area in use the composition fills the panel with the scheme's background.
    LayoutAreas();
    PlaceAreaButtons(AreasInUse);
    if (PlaybackStopped.load() != 0) {
      if (TimeStampedMode) RefreshStampedAreas();
      else RefreshAreas();
    }
    if (CursorsOn) {
      CursorStatistics();
      RefreshStatisticsGrid();
    } else if (GridRebuild) {
      RefreshStatisticsGrid();
    }
    // The legends are written into the area pictures: while playback runs
    // its own drawing owns them, and a picture the redraw did not render is
    // left untouched.
    if (PlaybackStopped.load() != 0)
      for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) DrawAreaLegend(a);
    BroadcastCursorTime();
    BuildCursorLineBitmaps();
    BuildYLineBitmap();
    SaveViewKey();
    CapturePaintState();
  }
  update();
  AllRefreshRunning.store(0);
}

AreaSet TPanelA::ShownAreas() {
  AreaSet shown;
  MutexLock lock(WorkspaceMutex);
  LayoutAreas();
  QRect seen = rect();
  if (ParentFrameA && ParentFrameA->viewport())
    seen = QRect(mapFrom(ParentFrameA->viewport(), QPoint(0, 0)), ParentFrameA->viewport()->size());
  for (int a = 1; a <= std::clamp<int>(UsedAreaCount(), 0, kMaxAreas); ++a) {
    const TAreaRect& r = PanelLayout.AreaRect[a];
    if (QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)).intersects(seen)) shown.set(a);
  }
  return shown;
}

void TPanelA::RefreshAreas() {
  AreasInUse = UsedAreaCount();
  RecountAreaCurves();
  for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) {
    const AlignedWindow w = AlignEquidistant(a);
    TGraphArea& g = GraphAreas[a];
    g.OwnStart = w.start;
    g.OwnEnd = w.end;
    if (IsFFTKind(g)) Render(renderers_.spectrum, *this, a, SpecWindowStart, SpecWindowEnd);
    else if (IsFilterKind(g)) Render(renderers_.filter, *this, a, w.start, w.end);
    else if (g.ProfileXY) Render(renderers_.profileMap, *this, a, w.start, w.end);
    else if (g.Profile) Render(renderers_.profile, *this, a, w.start, w.end);
    else if (g.WidthAdjust) Render(renderers_.widthAdjust, *this, a, w.start, w.end);
    else DrawTrendArea(a, w.start, w.end);
  }
  RefreshNavigator(false);
}

void TPanelA::RefreshStampedAreas() {
  if (MonitoringOn.load() != 0 && OnlineRefreshBusy.load()) return;
  OnlineWaitFlags[kWaitStampedRefresh].store(true);
  AreasInUse = UsedAreaCount();
  RecountAreaCurves();
  for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) {
    const StampedAlignment al = AlignStamped(a);
    TGraphArea& g = GraphAreas[a];
    g.OwnStart = al.start;
    g.OwnEnd = al.end;
    if (IsFFTKind(g)) Render(renderers_.spectrum, *this, a, SpecWindowStart, SpecWindowEnd);
    else if (IsFilterKind(g)) Render(renderers_.filter, *this, a, al.start, al.end);
    else if (g.Profile) Render(renderers_.stampedProfile, *this, a, al.start, al.end);
    else if (g.TimeAlign || g.XYAlign) {
      if (StampedAlignedRedraw(g, al, AlignRedraw)) DrawStampedTrendArea(a, al.start, al.end);
    } else if (g.ProfileXY) Render(renderers_.stampedProfileMap, *this, a, al.start, al.end);
    else if (g.WidthAdjust) Render(renderers_.stampedWidthAdjust, *this, a, al.start, al.end);
    else DrawStampedTrendArea(a, al.start, al.end);
    g.DrawnStart = al.start;
    g.DrawnEnd = al.end;
  }
  AlignRedraw = 0;
  OnlineWaitFlags[kWaitStampedRefresh].store(false);
  RefreshNavigator(true);
}

void TPanelA::ComputeAreaSpectrum(int area) {
  SpectrumTransform transform = spectrumTransform_;
  {
    MutexLock lock(WorkspaceMutex);
    if (!transform || !SpectrumComputationAllowed(area)) return;
  }
  bool expected = false;
  if (!SpectrumBusy.compare_exchange_strong(expected, true)) return;
  transform(area);
  SpectrumBusy.store(false);
}

}  // namespace zym
