// Putting curves on the trend display and loading their recorded samples:
// which sample reader runs for which opened data file, in which order, and
// how a computed (logical) curve is evaluated over its loaded inputs.
//
// A computed curve takes its expression from the logical-signal table that
// SetLogicalSignals (client/datafiles/monitor_list.h) installed, the same one
// the monitored-signal list reads; without one it evaluates "0".
//
// Locking: the entry points (AddCurve, LoadPanelCurves) take WorkspaceMutex
// themselves and never hold it while a file is read or an expression is
// computed; the readers splice their samples in under the lock.
#pragma once

#include <bitset>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/model/trend_records.h"
#include "common/records.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

// A signal to put on an area, as the trees, the drop targets and the
// commands describe it.
struct NewCurve {
  std::string name;
  std::string note;
  std::string unit;
  int16_t channelCount = 0;
  int32_t port = 0;            // -1 for a logical signal
  uint8_t signalClass = 5;     // 5 analog, 7 text, 9 Boolean
  int16_t channel = 0;
  int16_t area = 1;
  int16_t connIndex = 0;       // 0: the connection was not found (nothing is read)
  int16_t stringLength = 0;
  float offset = 0;
  float gain = 1;
  double period = 0;           // ms
  int16_t connKind = 0;
  int16_t axisNo = 0;          // callers pass FreeCurveNumber(area)
  int16_t exprFlag = 0;        // 1000: a computed curve
  float scaleMax = 0;
  float scaleMin = 0;
  uint16_t gFlag = 0;
  std::string alarm;
  float hh = 0, hi = 0, lo = 0, ll = 0;
  int16_t fileRow = 0;
  uint8_t decimals = 0;
};

// Puts the signal into the next slot of its area and, unless monitoring runs,
// reads its samples from the opened data files. False, after the limit
// message to `owner`, when the area is full or beyond 32, or when no display
// signal is left.
bool AddCurve(WindowHandle owner, const NewCurve& curve) EXCLUDES(WorkspaceMutex);

// Empties every display signal and reloads every curve in use from the opened
// data files. `owner` is the parent of the readers' message boxes. The
// recorded curves are read on worker threads, one per usable core, those of
// the areas the window shows first, and finished in that order on the calling
// thread, which serves the installed feedback while it waits; the computed
// curves follow over their inputs, in their order. Each shown area is given
// to the feedback to draw once its curves are in, while others still load.
//
// The load stops early when the feedback says it was cancelled or the
// program is closing: the reads under way end, no other starts, and the
// curves read whole so far keep their samples; the others and every computed
// curve stay empty.
void LoadPanelCurves(WindowHandle owner) EXCLUDES(WorkspaceMutex);

// The recorded curves the last LoadPanelCurves found no signal for in the
// configuration in use (for opened files: the recording), as CurveCaption
// gives them. They keep their slots and show no values.
std::vector<std::string> CurvesMissingFromLastLoad() REQUIRES(WorkspaceMutex);
// Monitoring starts over the configuration just loaded: a recorded curve
// whose port and channel it does not hold (or hold a signal of another kind)
// loses what it showed of the connection it had, and draws nothing. The
// captions of those curves.
std::vector<std::string> ForgetCurvesWithoutSignal() REQUIRES(WorkspaceMutex);
// The heads of those messages (Label texts): after a recording was opened,
// and when monitoring starts.
constexpr int kLabelCurvesNotInRecording = 885;
constexpr int kLabelCurvesNotInConfiguration = 886;
// The message naming such curves: `head`, then one caption a line (the
// first 20, then how many more).
std::string MissingCurvesText(const std::string& head, const std::vector<std::string>& curves);
// "[port:channel]name" of a curve.
std::string CurveCaption(const TAreaCurve& k);
// Curve `k` shows signal `v` of its port and channel. A signal of another
// name takes the curve over (name, note and unit follow, the grid rebuilds
// its names) when it is of the curve's kind; false when it is not, and the
// curve cannot show it.
bool TakeSignalName(TAreaCurve& k, const TVar& v) REQUIRES(WorkspaceMutex);

// Whether the last load stopped before its end.
bool LastCurveLoadCancelled();

// The number of worker threads of a load; 0 (the default) takes as many as
// the kept workers may use (ParallelThreads, common/parallel_jobs.h).
void SetCurveLoadThreads(unsigned threads);
// The worker threads the last load that read recorded curves ran.
unsigned LastCurveLoadThreads();

// test seam: called by a load's reading thread before it reads curve `index`
// (in the load's order of the curves in use, area by area); a test holds a
// reader there to stop a load at a known curve. The program installs none.
void SetCurveReadGate(std::function<void(int index)> gate);

// Widens the data span by display signal `s` (curve `curve` of `area`, of
// connection `connIndex`) and keeps the view window inside it; with `reset`
// the view shows the whole span.
void UpdateTimeWindow(int connIndex, int s, int area, bool reset, int curve) REQUIRES(WorkspaceMutex);

// True when connection i of the configuration in use is a served kind whose
// samples carry the common real-time clock of the opened data files: files
// are open and "Use realtime clock for data files" is on.
bool UsesRealtimeClock(int i) REQUIRES(WorkspaceMutex);

// A set of graph areas, indexed 1..32.
using AreaSet = std::bitset<kMaxAreas + 1>;

// What the user sees of a long load. The program installs one; without it
// the load shows nothing. Both calls come on the window thread with the
// workspace lock released, so the feedback may paint and serve events.
class CurveLoadFeedback {
 public:
  virtual ~CurveLoadFeedback() = default;
  // A load begins (true) or ends (false).
  virtual void SetBusy(bool on) = 0;
  // Before each curve is read: `done` of `total` curves are loaded and the
  // one named `signal` (ANSI) comes next. The feedback decides when a load
  // has run long enough to show its progress.
  virtual void Progress(int done, int total, const std::string& signal) EXCLUDES(WorkspaceMutex) = 0;
  // The areas (1..32) the window shows when a load begins; their curves are
  // read first. Without a window: all of them.
  virtual AreaSet ShownAreas() EXCLUDES(WorkspaceMutex) { return AreaSet().set(); }
  // Shown areas whose first curves came in, or that are now whole (`whole`:
  // every curve in), while other curves are still being read: the window
  // may draw them now. An area comes at most twice a load, as soon as its
  // first curve is in and once it is whole, so that drawing takes little
  // from the reading.
  virtual void AreasLoaded(const AreaSet& areas, const AreaSet& whole) EXCLUDES(WorkspaceMutex) {}
  // True once the user asked the running load to stop. Asked by the reading
  // threads too, before each curve they take and between two pieces of a
  // stream.
  virtual bool Cancelled() { return false; }
  // A load that stopped before its end (cancelled, or the program closing):
  // `read` of `total` curves are in. Comes before SetBusy(false).
  virtual void Stopped(int read, int total) EXCLUDES(WorkspaceMutex) {}
};
// The feedback must outlive its installation; nullptr removes it.
void SetCurveLoadFeedback(CurveLoadFeedback* feedback);

}  // namespace zym
