// The scrolling view while monitoring: the window of fixed length ends just
// before "now" and moves forward as samples arrive. The tick and the online
// redraw run on the window thread (workers only ask for them through
// RequestRedraw); what draws is the panel's, reached through OnlineViewSurface.
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <string>

#include "common/client/workspace_lock.h"
#include "common/types.h"

namespace zym {

// The samples arrive through the shared rings (else the subscriber file).
extern std::atomic<bool> SharedMemoryLive;
// ViewStart of the previous tick, for the grid offset.
extern TDateTime LastScrollStart GUARDED_BY(WorkspaceMutex);
// A statistics-grid refresh was asked for; the next online redraw does it.
extern std::atomic<bool> StatisticsGridRefreshPending;

// The local time as a TDateTime (nullptr: the system clock).
TDateTime OnlineNow();
// test seam: the program runs on the system clock; tests set their own.
void SetOnlineClock(std::function<TDateTime()> clock);

// What the online view needs of the trend panel.
class OnlineViewSurface {
 public:
  virtual ~OnlineViewSurface() = default;
  virtual void RefreshStampedAreas() REQUIRES(WorkspaceMutex) = 0;
  virtual void DrawAreaLegend(int area) REQUIRES(WorkspaceMutex) = 0;
  // Repaints the panel from its pictures (called without the lock).
  virtual void PaintAreas() = 0;
  // The panel moves a dragged curve into another area.
  virtual bool MovingCurve() const { return false; }
};

// The first 8 bytes of "zizi.nls" (SnapshotFileName) in `folder` as a
// TDateTime; nothing when the file is missing or shorter, or the time is not
// finite.
std::optional<TDateTime> ReadSnapshotTime(const std::string& folder);
// ClockOffset := that time - now; unchanged when there is none.
void ReadClockOffset(const std::string& folder) EXCLUDES(WorkspaceMutex);

// Steps 1-3 of the tick: the window end and start and the grid offset.
// False (nothing changed) unless TimeStampedMode, MonitoringOn and playback runs.
bool MoveOnlineWindow(TDateTime now) REQUIRES(WorkspaceMutex);
// The whole tick: the window, then (while playback still runs and the online
// refresh is not writing) the derived curves, the spectra and the
// time-stamped areas.
void OnlineScrollTick(OnlineViewSurface& surface) EXCLUDES(WorkspaceMutex);

// One redraw step during monitoring; nothing while playback is stopped, areas
// are merged, a curve is moved, a stamped rendering or drawing runs, or the
// online refresh writes.
void RedrawOnlineView(OnlineViewSurface& surface) EXCLUDES(WorkspaceMutex);

// The table part of "start online": ClockOffset 0, display signals emptied
// of their ranges and counts, ViewStart the "no data" sentinel, playback
// running, MsPerPixelView from the time base, last-frame times zero.
void PrepareOnlineTables() REQUIRES(WorkspaceMutex);

}  // namespace zym
