/*
 * Keeps the live monitoring window moving and redraws it. RedrawOnlineView is the outer step: it
 * backs out while other work is in progress, runs OnlineScrollTick, brings statistics and legends
 * up to date and then paints. The tick moves the window through MoveOnlineWindow, recomputes the
 * derived curves and spectra and refreshes the stamped areas. They share the view globals under
 * WorkspaceMutex, which is taken in separate stretches. PrepareOnlineTables zeroes ClockOffset, so
 * ReadClockOffset has to come after it to have an effect.
 */
#include "client/trend/online_scroll.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>

#include "client/model/trend_tables.h"
#include "client/trend/area_editing.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/derived_curves.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/online_refresh.h"
#include "client/trend/refresh_pipeline.h"
#include "client/trend/spectrum.h"
#include "common/datetime.h"
#include "common/monitor_files.h"
#include "common/records.h"

namespace zym {

std::atomic<bool> SharedMemoryLive{false};
TDateTime LastScrollStart = 0;
std::atomic<bool> StatisticsGridRefreshPending{false};

namespace {

// The "no data" start: the first samples set the window.
constexpr TDateTime kNoDataViewStart = EncodeTDateTime(2099, 1, 1, 1, 1, 1, 111);

std::mutex ClockMutex;
std::function<TDateTime()> Clock;

TDateTime SystemLocalNow() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t secs = std::chrono::system_clock::to_time_t(now);
  // localtime_r gives whole seconds, so the milliseconds come from the same clock reading; a
  // second reading could already lie in the next second.
  const int ms = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm tm{};
  localtime_r(&secs, &tm);
  DateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, ms};
  TDateTime t = 0;
  TryEncodeDateTime(p, t);
  return t;
}

}  // namespace

TDateTime OnlineNow() {
  std::function<TDateTime()> clock;
  {
    std::lock_guard lock(ClockMutex);
    // The function is copied here and called after the lock is gone, so a clock that itself calls
    // SetOnlineClock cannot deadlock.
    clock = Clock;
  }
  return clock ? clock() : SystemLocalNow();
}

void SetOnlineClock(std::function<TDateTime()> clock) {
  std::lock_guard lock(ClockMutex);
  Clock = std::move(clock);
}

std::optional<TDateTime> ReadSnapshotTime(const std::string& folder) {
  const std::string path = JoinServerPath(folder, SnapshotFileName);
  if (path.empty()) return std::nullopt;
  const auto bytes = ReadSharedFile(path, 8);
  if (!bytes || bytes->size() != 8) return std::nullopt;
  double t = 0;
  std::memcpy(&t, bytes->data(), 8);
  if (!std::isfinite(t)) return std::nullopt;
  return t;
}

void ReadClockOffset(const std::string& folder) {
  const std::optional<TDateTime> server = ReadSnapshotTime(folder);
  if (!server) return;
  // File and clock are read before the lock is taken, so a slow folder does not hold up the
  // workspace. Server 12:00:05 against local 12:00:00 gives an offset of 5/86400 day.
  const TDateTime now = OnlineNow();
  MutexLock lock(WorkspaceMutex);
  ClockOffset = *server - now;
}

bool MoveOnlineWindow(TDateTime now) {
  if (!TimeStampedMode || MonitoringOn.load() == 0 || PlaybackStopped.load() != 0) return false;
  // 1. The window end.
  if (SharedMemoryLive.load()) {
    ViewEnd = now - 100.0 / kMsPerDay;
    // The window glides with the clock while that stays within 150 ms of the data, else it ends at
    // the newest sample. With now at 10.000 s, the end would be 9.900 s: DataEnd 9.800 keeps it,
    // DataEnd 9.700 replaces it.
    if (std::fabs(ViewEnd - DataEnd) * kMsPerDay > 150.0) ViewEnd = DataEnd;
  } else {
    ViewEnd = now + ClockOffset - 2000.0 / kMsPerDay;
  }
  // 2. The window start.
  ViewStart = ViewEnd - std::round(PlotWidth * TimeBase) / kMsPerDay;
  // 3. The grid offset follows the window.
  const double moved = std::trunc(std::fabs(LastScrollStart - ViewStart) * kMsPerDay);
  FirstTickOffset -= std::isfinite(moved) ? moved : 0.0;
  LastScrollStart = ViewStart;
  // Written as a negation so that NaN is reset too. While LastScrollStart is still 0 the computed
  // move is enormous, and this puts the offset back to 0.
  if (!(FirstTickOffset >= -20000 && FirstTickOffset <= 20000)) FirstTickOffset = 0;
  const double step = GridTimeStep;
  if (step > 0) {
    // With a step of 1000, an offset of -2300 becomes -300.
    FirstTickOffset = std::fmod(FirstTickOffset, step);  // bounded first: a small step needs no long loop
    while (FirstTickOffset <= -step) FirstTickOffset += step;
    while (FirstTickOffset > step) FirstTickOffset -= step;
  }
  return true;
}

void OnlineScrollTick(OnlineViewSurface& surface) {
  {
    MutexLock lock(WorkspaceMutex);
    if (!MoveOnlineWindow(OnlineNow())) return;
    // The window has already moved at this point; only the recomputing waits for a later tick. The
    // flag is read again because another thread may have stopped playback meanwhile.
    if (PlaybackStopped.load() != 0 || OnlineRefreshBusy.load()) return;
    for (int a = 1; a <= kMaxAreas; ++a) ComputeFilterCurves(a);
    for (int a = 1; a <= kMaxAreas; ++a) ComputeDerivativeCurves(a);
    for (int a = 1; a <= kMaxAreas; ++a) ComputeIntegralCurves(a);
    for (int a = 1; a <= kMaxAreas; ++a) ComputeEnergyCurves(a);
    SpectrumRecompute = true;
  }
  for (int a = 1; a <= kMaxAreas; ++a) ComputeAreaSpectrum(a);
  MutexLock lock(WorkspaceMutex);
  surface.RefreshStampedAreas();
}

void RedrawOnlineView(OnlineViewSurface& surface) {
  if (PlaybackStopped.load() != 0 || AreaMergeBusy.load() != 0 || surface.MovingCurve() || DrawingBusy.load() ||
      OnlineRefreshBusy.load())
    return;
  {
    MutexLock lock(WorkspaceMutex);
    if (OnlineWaitFlags[kWaitStampedRefresh].load()) return;
  }
  OnlineScrollTick(surface);
  {
    MutexLock lock(WorkspaceMutex);
    // The refresh sets its flag only under the lock: clear now, it stays clear.
    if (!OnlineRefreshBusy.load()) {
      if (CursorsOn) {
        CursorStatistics();
        RefreshStatisticsGrid();
        StatisticsGridRefreshPending.store(false);
      } else if (StatisticsGridRefreshPending.exchange(false)) {
        // exchange takes the request exactly once; while the refresh is busy it stays pending for
        // a later redraw.
        RefreshStatisticsGrid();
      }
    }
    for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a) surface.DrawAreaLegend(a);
  }
  surface.PaintAreas();
}

void PrepareOnlineTables() {
  ClockOffset = 0;
  for (int s = 1; s <= kMaxSignalIndex; ++s) {
    TDisplaySignal& d = DisplaySignals[static_cast<std::size_t>(s)];
    d.FullMax = kNoFullMax;
    d.FullMin = kNoFullMin;
    d.Count = 0;
  }
  ViewStart = kNoDataViewStart;
  // MoveOnlineWindow refuses to move while this is set.
  PlaybackStopped.store(0);
  MsPerPixelView = TimeBase;
  ResetLastFrameTimes();
}

}  // namespace zym
