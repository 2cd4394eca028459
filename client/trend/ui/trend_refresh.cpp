// The panel's full redraw and its two area dispatchers: equidistant and
// time-stamped samples. Each used area goes to the renderer of its kind over
// its own (possibly aligned) window; the navigator follows.
#include <algorithm>
#include <thread>

#include <QMetaObject>
#include <QRegion>

#include "client/model/drag_state.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_cache.h"
#include "client/trend/curve_data.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/layout.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/ui/trend_panel.h"

namespace zym {
namespace {

// An empty renderer is skipped, so the area keeps the picture it had.
void Render(const TPanelA::AreaRenderer& renderer, TPanelA& panel, int a, TDateTime s, TDateTime e) {
  if (renderer) renderer(panel, a, s, e);
}

}  // namespace

// The pictures, grid and cursor bitmaps are brought up to date under one hold of the workspace
// lock, so no other holder sees a half-finished redraw. AllRefreshRunning is -1 for the duration,
// and update() is asked for only after the lock is released.
void TPanelA::AllRefresh() {
  if (ShuttingDown.load()) return;
  AllRefreshRunning.store(-1);
  {
    MutexLock lock(WorkspaceMutex);
    AreasInUse = UsedAreaCount();
    // With no area in use the composition fills the panel with the scheme's background.
    LayoutAreas();
    PlaceAreaButtons(AreasInUse);
    // Must follow LayoutAreas: visibility is tested against the area rectangles in PanelLayout.
    const AreaSet shown = VisibleAreas();
    if (PlaybackStopped.load() != 0) {
      if (TimeStampedMode) RefreshStampedAreas(shown);
      else RefreshAreas(shown);
    }
    if (CursorsOn) {
      CursorStatistics();
      RefreshStatisticsGrid();
    } else if (GridRebuild || GridBehindCursors()) {
      // Cursors that went off leave no cells behind them.
      RefreshStatisticsGrid();
    }
    // The legends are written into the area pictures: while playback runs
    // its own drawing owns them, and a picture the redraw did not render is
    // left untouched.
    const AreaSet pending = PendingAreas();
    if (PlaybackStopped.load() != 0)
      for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a)
        if (!pending[a]) DrawAreaLegend(a);
    BroadcastCursorTime();
    BuildCursorLineBitmaps();
    BuildYLineBitmap();
    SaveViewKey();
    // An area out of view keeps its older picture: its key must not match.
    for (int a = 1; a <= kMaxAreas; ++a)
      if (pending[a]) ViewKeyReset[a] = 1;
    // Comes last under the lock, once layout, pictures and bitmaps agree; PostPendingDraw later
    // works from this snapshot.
    CapturePaintState();
  }
  update();
  AllRefreshRunning.store(0);
}

// Draws the loaded areas, or with others set each visible one, and returns the region it covered.
// The lock is taken afresh per area rather than held throughout. During shutdown or playback
// nothing is drawn and the region is empty.
QRegion TPanelA::DrawLoadedAreas(const AreaSet& loaded, const AreaSet& whole, bool others) {
  QRegion drawn;
  if (ShuttingDown.load() || PlaybackStopped.load() == 0) return drawn;
  AreaSet shown;
  int n = 0;
  {
    MutexLock lock(WorkspaceMutex);
    AreasInUse = UsedAreaCount();
    LayoutAreas();
    PlaceAreaButtons(AreasInUse);
    RecountAreaCurves();
    shown = VisibleAreas();
    n = std::clamp<int>(AreasInUse, 0, kMaxAreas);
  }
  const AreaSet draw = others ? shown : shown & loaded;
  for (int a = 1; a <= n; ++a) {
    if (!draw[a]) continue;
    {
      MutexLock lock(WorkspaceMutex);
      // The lock was free between areas, so the number in use may have shrunk since n was taken.
      if (a > std::clamp<int>(AreasInUse, 0, kMaxAreas)) break;
      // Tells the drawing code that curves are still missing. It is cleared before the lock is
      // released, so no other drawing sees it.
      drawingPartly_ = !whole[a];
      // Forced, because an aligned area could otherwise decide that its window needs no redraw and
      // leave the newly loaded curves out.
      if (TimeStampedMode) RefreshStampedArea(a, true);
      else RefreshArea(a);
      drawingPartly_ = false;
      DrawAreaLegend(a);
      MarkPending(a, false);
      // The rectangle includes the time row below the graph.
      drawn += QRect(PanelLayout.AreaX[a], PanelLayout.AreaY[a], PanelLayout.AreaBitmapWidth,
                     GraphAreas[a].Height + kTimeRowHeight);
      if (whole[a]) {
        SaveAreaViewKey(a);
        ViewKeyReset[a] = 0;
      } else {
        ViewKeyReset[a] = 1;  // drawn before all its curves were in
      }
    }
    // Anyone waiting for the workspace gets it before the next area.
    std::this_thread::yield();
  }
  MutexLock lock(WorkspaceMutex);
  // Areas in use but out of view become pending, areas beyond the used ones are cleared. With n =
  // 3 and areas 1 and 2 shown, 3 is marked and 4 upwards cleared. A shown area that was not drawn
  // here keeps its mark.
  for (int a = 1; a <= kMaxAreas; ++a)
    if (a > n || !shown[a]) MarkPending(a, a <= n);
  BuildCursorLineBitmaps();
  BuildYLineBitmap();
  CapturePaintState();
  return drawn;
}

// The queued half of PostPendingDraw. The posted flag is cleared first, so that a later paint can
// post again even if this call returns early. Visibility is worked out anew, since the view may
// have moved since the call was queued.
void TPanelA::DrawPendingAreas() {
  pendingPosted_ = false;
  if (ShuttingDown.load() || pendingAreas_.load() == 0) return;
  bool drawn = false;
  {
    MutexLock lock(WorkspaceMutex);
    LayoutAreas();
    drawn = DrawPendingAreas(VisibleAreas());
    if (drawn) CapturePaintState();
  }
  if (drawn) update();
}

// Runs under the caller's lock and uses the layout as it stands. Returns false during playback or
// when none of the given areas is pending, which lets the caller skip the repaint.
bool TPanelA::DrawPendingAreas(const AreaSet& among) {
  if (PlaybackStopped.load() == 0) return false;
  const AreaSet todo = PendingAreas() & among;
  if (todo.none()) return false;
  RecountAreaCurves();
  for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) {
    if (!todo[a]) continue;
    if (TimeStampedMode) RefreshStampedArea(a, true);
    else RefreshArea(a);
    DrawAreaLegend(a);
    MarkPending(a, false);
  }
  BuildCursorLineBitmaps();
  return true;
}

// The lock is taken only if this thread does not hold it already. That choice is made at run time,
// which the static thread analysis cannot follow, so it is switched off here.
void TPanelA::DrawPendingAreasIn(const QRect& rect) NO_THREAD_SAFETY_ANALYSIS {
  if (pendingAreas_.load() == 0) return;
  const auto draw = [&]() REQUIRES(WorkspaceMutex) {
    AreaSet among;
    for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) {
      const TAreaRect& r = PanelLayout.AreaRect[a];
      // QRect built from two points includes the second point.
      if (QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)).intersects(rect)) among.set(a);
    }
    DrawPendingAreas(among);
  };
  if (WorkspaceMutex.HeldByMe()) {
    draw();
    return;
  }
  MutexLock lock(WorkspaceMutex);
  draw();
}

// Area a is bit a, so area 3 is the value 8 and bit 0 stays unused. The atomic update lets the
// callers test for pending areas before they take the lock.
void TPanelA::MarkPending(int a, bool pending) {
  const uint64_t bit = uint64_t{1} << a;
  if (pending) pendingAreas_.fetch_or(bit);
  else pendingAreas_.fetch_and(~bit);
}

// Works from the captured paint state and takes no lock. One queued call is enough however many
// areas are exposed, because it draws all pending areas in view; hence the return after the first
// hit.
void TPanelA::PostPendingDraw(const QRect& exposed) {
  const AreaSet pending = PendingAreas();
  if (pending.none() || pendingPosted_) return;
  const TPanelLayout& L = paint_.layout;
  for (int a = 1; a <= paint_.areasInUse; ++a) {
    if (!pending[a]) continue;
    const QRect r(L.AreaX[a], L.AreaY[a], L.AreaBitmapWidth, paint_.height[a] + kTimeRowHeight);
    if (!r.intersects(exposed)) continue;
    // Drawn after this paint, with the lock taken afresh.
    pendingPosted_ = true;
    QMetaObject::invokeMethod(this, [this] { DrawPendingAreas(); }, Qt::QueuedConnection);
    return;
  }
}

// For callers without the lock: the layout is refreshed first, as VisibleAreas relies on it.
AreaSet TPanelA::ShownAreas() {
  MutexLock lock(WorkspaceMutex);
  LayoutAreas();
  return VisibleAreas();
}

// Tests each used area's rectangle against the part of the panel inside the frame's viewport. With
// a 500 pixel high viewport scrolled down by 300, that part is rows 300 to 799 of the panel. Call
// it under the lock after LayoutAreas.
AreaSet TPanelA::VisibleAreas() {
  AreaSet shown;
  QRect seen = rect();
  // A frame not on screen has no view to go by: every area counts as seen.
  if (ParentFrameA && ParentFrameA->viewport() && ParentFrameA->isVisible())
    seen = QRect(mapFrom(ParentFrameA->viewport(), QPoint(0, 0)), ParentFrameA->viewport()->size());
  for (int a = 1; a <= std::clamp<int>(UsedAreaCount(), 0, kMaxAreas); ++a) {
    const TAreaRect& r = PanelLayout.AreaRect[a];
    if (QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom)).intersects(seen)) shown.set(a);
  }
  return shown;
}

// The first matching kind wins, so the order of the tests matters: an area with both ProfileXY and
// Profile set goes to the profile map. The spectrum takes its own window instead of the aligned
// one.
void TPanelA::RefreshArea(int a) {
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

void TPanelA::RefreshAreas(const AreaSet& draw) {
  AreasInUse = UsedAreaCount();
  RecountAreaCurves();
  for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) {
    // Set for each used area, drawn or not, so the pending marks match this redraw exactly.
    MarkPending(a, !draw[a]);
    if (draw[a]) RefreshArea(a);
  }
  RefreshNavigator(false);
}

// The stamped counterpart of RefreshArea. Here Profile is tested before ProfileXY, and the aligned
// kinds before ProfileXY as well.
void TPanelA::RefreshStampedArea(int a, bool force) {
  const StampedAlignment al = AlignStamped(a);
  TGraphArea& g = GraphAreas[a];
  g.OwnStart = al.start;
  g.OwnEnd = al.end;
  if (IsFFTKind(g)) Render(renderers_.spectrum, *this, a, SpecWindowStart, SpecWindowEnd);
  else if (IsFilterKind(g)) Render(renderers_.filter, *this, a, al.start, al.end);
  else if (g.Profile) Render(renderers_.stampedProfile, *this, a, al.start, al.end);
  else if (g.TimeAlign || g.XYAlign) {
    // An aligned area is redrawn only when its alignment asks for it or the caller forces it.
    if (StampedAlignedRedraw(g, al, AlignRedraw) || force) DrawStampedTrendArea(a, al.start, al.end);
  } else if (g.ProfileXY) Render(renderers_.stampedProfileMap, *this, a, al.start, al.end);
  else if (g.WidthAdjust) Render(renderers_.stampedWidthAdjust, *this, a, al.start, al.end);
  else DrawStampedTrendArea(a, al.start, al.end);
  g.DrawnStart = al.start;
  g.DrawnEnd = al.end;
}

void TPanelA::RefreshStampedAreas(const AreaSet& draw) {
  // With monitoring on and an online refresh under way nothing is touched: pictures, pending marks
  // and AlignRedraw stay for a later call.
  if (MonitoringOn.load() != 0 && OnlineRefreshBusy.load()) return;
  OnlineWaitFlags[kWaitStampedRefresh].store(true);
  AreasInUse = UsedAreaCount();
  RecountAreaCurves();
  for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) {
    MarkPending(a, !draw[a]);
    if (draw[a]) RefreshStampedArea(a, false);
  }
  // Reset only after the loop, since each aligned area reads it.
  AlignRedraw = 0;
  OnlineWaitFlags[kWaitStampedRefresh].store(false);
  RefreshNavigator(true);
}

// The lock covers only the permission check; the transform itself runs without this function
// holding it.
void TPanelA::ComputeAreaSpectrum(int area) {
  SpectrumTransform transform = spectrumTransform_;
  {
    MutexLock lock(WorkspaceMutex);
    if (!transform || !SpectrumComputationAllowed(area)) return;
  }
  bool expected = false;
  // One transform runs at a time. A request that arrives meanwhile is dropped, not queued.
  if (!SpectrumBusy.compare_exchange_strong(expected, true)) return;
  transform(area);
  SpectrumBusy.store(false);
}

}  // namespace zym
