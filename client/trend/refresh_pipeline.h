// The Qt-free parts of the panel's full redraw: the time alignment of an
// area on a threshold event, the busy-flag wait, the cursor-time broadcast
// and the navigator step that the dispatchers run after the areas.
#pragma once

#include <atomic>
#include <cstdint>
#include <utility>

#include "client/model/trend_records.h"
#include "common/client/workspace_lock.h"

namespace zym {

// ---- Spectrum guards ----

// The frequency window of all FFT areas (Hz).
extern double SpecWindowStart GUARDED_BY(WorkspaceMutex);
extern double SpecWindowEnd GUARDED_BY(WorkspaceMutex);
// Keeps a second spectrum computation out.
extern std::atomic<bool> SpectrumBusy;
// Cleared while zooming inside a spectrum area changes only the frequency window.
extern bool SpectrumRecompute GUARDED_BY(WorkspaceMutex);
// The guards of a spectrum computation of the area: SpectrumRecompute set,
// a spectrum or FFT-filter kind, neither SpectrumBusy nor the online refresh.
bool SpectrumComputationAllowed(int area) REQUIRES(WorkspaceMutex);

// ---- Time alignment ----

// The aligned window of an equidistant area (TimeAlign or XYAlign): the
// samples of curve 1 from the last rising crossing of the threshold up to
// the last sample past it, within the view. The view window when the area
// is not aligned or its curve has no samples.
struct AlignedWindow {
  TDateTime start = 0, end = 0;
};
AlignedWindow AlignEquidistant(int area) REQUIRES(WorkspaceMutex);

// The aligned window of a time-stamped area: b..e are sample indices of
// curve 1 (both 0 when no event was found), start and end their stamps.
struct StampedAlignment {
  bool aligned = false;  // the area has an alignment kind and curve 1 samples
  int32_t b = 0, e = 0;
  TDateTime start = 0, end = 0;
};
StampedAlignment AlignStamped(int area) REQUIRES(WorkspaceMutex);

// Every used area's window (OwnStart, OwnEnd) for the present view, as the
// refresh gives it to the areas it draws: also those whose picture waits
// (out of view) or that were not drawn since the view moved (the live
// view's scrolling). What lies between the cursors is read on it.
void FollowViewInAreaWindows() REQUIRES(WorkspaceMutex);

// Whether a time-stamped aligned area must be drawn again.
bool StampedAlignedRedraw(const TGraphArea& g, const StampedAlignment& al, int32_t alignRedraw);

// ---- Busy wait ----

// Waits up to 21 x 15 ms for CurvesBusy and DrawingBusy to drop. Never clears
// them: a flag still set means its owner still writes the tables, and the
// caller must return without effect. True when the panel is idle.
bool WaitIdle(int sleepMs = 15);

// ---- Cursor-time broadcast ----

inline constexpr const char* kCursorTimeMessage = "zymPlayer_synchronization_datetime";
// wParam: year - 2000, month, day, hour (low byte first); lParam: minute,
// second, millisecond as 16 bits. Both 0 for a time that does not decode.
std::pair<uint32_t, uint32_t> PackCursorTime(TDateTime t);
// Broadcasts CursorTime1 on the local bus while the cursors are on; every
// error is swallowed. Returns whether a post was made.
bool BroadcastCursorTime() REQUIRES(WorkspaceMutex);

// ---- Navigator ----

// The navigator of the statistics window, as the refresh drives it.
class NavigatorView {
 public:
  virtual ~NavigatorView() = default;
  // The navigator page (page index 1) is shown.
  virtual bool PageShown() const = 0;
  virtual int PanelWidth() const = 0;
  virtual int PanelHeight() const = 0;
  // NavMarkerLeft/Right changed: repaint the marker.
  virtual void RefreshMarker() = 0;
  // Draws area 1's curves over [start, end]; may overwrite their display
  // signals' FirstVisible, LastVisible and MsPerPixel.
  virtual void DrawNavigator(int width, int height, TDateTime start, TDateTime end, bool stamped)
      REQUIRES(WorkspaceMutex) = 0;
};
// The navigator that exists (nullptr: none); the caller keeps it alive.
void SetNavigatorView(NavigatorView* view) REQUIRES(WorkspaceMutex);
NavigatorView* CurrentNavigatorView() REQUIRES(WorkspaceMutex);

// The navigator steps after the areas: the marker, then the picture when an
// input changed, keeping area 1's visible ranges as they were.
void RefreshNavigator(bool stamped) REQUIRES(WorkspaceMutex);
// Forgets the remembered navigator inputs (tests, a new workspace).
void ResetNavigatorMemory() REQUIRES(WorkspaceMutex);

}  // namespace zym
