// The trend display's workspace: the curve-slot, area and display-signal
// tables, the sample arrays beside them, the view globals and the busy flags.
// Everything but the busy flags is guarded by WorkspaceMutex; the busy flags
// and the monitoring switches are atomics that the online workers poll.
#pragma once

#include <array>
#include <atomic>
#include <complex>
#include <cstdint>
#include <vector>

#include "client/model/trend_records.h"
#include "common/datetime.h"
#include "common/client/workspace_lock.h"

namespace zym {

// Days since 1899-12-30 of a civil date and time, as TDateTime counts them.
constexpr TDateTime EncodeTDateTime(int y, int m, int d, int hh, int mi, int ss, int ms) {
  return static_cast<double>(DaysFromCivil(y, m, d)) +
         (hh * 3600000.0 + mi * 60000.0 + ss * 1000.0 + ms) / 86400000.0;
}

// A display signal whose start is still unset, and the end of an empty span.
constexpr TDateTime kNoStartTime = EncodeTDateTime(1991, 1, 1, 1, 1, 1, 111);
// DataStart of an empty workspace: after every real time.
constexpr TDateTime kEmptyDataStart = EncodeTDateTime(2099, 1, 1, 1, 1, 1, 111);
constexpr TDateTime kEmptyDataEnd = kNoStartTime;
// Start values of FullMax and FullMin: nothing loaded yet.
constexpr double kNoFullMax = -3.4e38;
constexpr double kNoFullMin = 3.4e38;

// ---- Tables (1-based where the records are numbered from 1) ----

using AreaCurveTable = std::array<std::array<TAreaCurve, kCurvesPerArea + 1>, kMaxAreas + 1>;
extern AreaCurveTable AreaCurves GUARDED_BY(WorkspaceMutex);                                  // [1..32][1..116]
extern std::array<TGraphArea, kMaxAreas + 1> GraphAreas GUARDED_BY(WorkspaceMutex);           // [1..32]
extern std::array<TDisplaySignal, kDisplaySignalCount> DisplaySignals GUARDED_BY(WorkspaceMutex);  // [0..3713], 0 unused

// ---- Per-signal arrays beside the display-signal table ----

// Outer array grows by one index per curve handed out (length = 1 + highest index).
extern std::vector<std::vector<float>> Samples GUARDED_BY(WorkspaceMutex);
// Sized like Samples once a text curve exists.
extern std::vector<std::vector<ShortString<kTextLength>>> Texts GUARDED_BY(WorkspaceMutex);
// The following have kDisplaySignalCount outer entries.
extern std::vector<std::vector<TDateTime>> Stamps GUARDED_BY(WorkspaceMutex);
extern std::vector<std::vector<TDateTime>> ConnectionStamps GUARDED_BY(WorkspaceMutex);  // by connection; 0 = common clock
extern std::vector<std::vector<float>> Derived GUARDED_BY(WorkspaceMutex);
extern std::vector<std::vector<std::complex<double>>> FFTData GUARDED_BY(WorkspaceMutex);
extern std::vector<std::vector<float>> FFTFreq GUARDED_BY(WorkspaceMutex);
extern std::vector<std::vector<TDateTime>> FFTStamps GUARDED_BY(WorkspaceMutex);

// ---- Per-area counts ----

extern int32_t AreasInUse GUARDED_BY(WorkspaceMutex);                               // areas 1..AreasInUse are used
extern std::array<int32_t, kMaxAreas + 1> AreaCurveCount GUARDED_BY(WorkspaceMutex);  // [1..32]
extern std::array<float, kMaxAreas + 1> AreaYFactor GUARDED_BY(WorkspaceMutex);       // [1..32], 0.96 at start

// Default colour of the n-th curve of an area; 33..116 repeat 1..32.
extern const std::array<uint32_t, kCurvesPerArea + 1> CurveColors;  // [1..116]

// ---- Zoom history ----

struct TZoomStep {
  TDateTime ViewStart;
  TDateTime ViewEnd;
  double SpecStart;  // the spectrum frequency window restored with the step
  double SpecEnd;
};
constexpr int kZoomSteps = 20;
extern std::array<TZoomStep, kZoomSteps + 1> ZoomHistory GUARDED_BY(WorkspaceMutex);  // [1..20]
extern int32_t ZoomTop GUARDED_BY(WorkspaceMutex);

// ---- View globals ----

extern double TimeBase GUARDED_BY(WorkspaceMutex);            // ms per pixel column, never below 0.1
extern TDateTime DataStart, DataEnd GUARDED_BY(WorkspaceMutex);  // span of all loaded curves
extern TDateTime ViewStart, ViewEnd GUARDED_BY(WorkspaceMutex);  // window shown in all time areas
extern int32_t PlotWidth GUARDED_BY(WorkspaceMutex);
extern bool TimeStampedMode GUARDED_BY(WorkspaceMutex);
extern bool RealtimeClockOn GUARDED_BY(WorkspaceMutex);       // "Use realtime clock for data files"
extern std::atomic<int32_t> MonitoringOn;     // non-zero while online monitoring runs
extern std::atomic<int32_t> PlaybackStopped;  // -1 stopped, 0 running
extern double ClockOffset GUARDED_BY(WorkspaceMutex);         // days added to local time online
extern int32_t CurrentArea GUARDED_BY(WorkspaceMutex);        // 1..32, 1 at start

// ---- View settings kept in analysis templates ----

extern int32_t ColumnCount GUARDED_BY(WorkspaceMutex);        // area columns 1..4
extern int32_t ColourScheme GUARDED_BY(WorkspaceMutex);       // 1..4
extern double OnlineTime GUARDED_BY(WorkspaceMutex);          // online window, ms
extern float FFTTimeLimit GUARDED_BY(WorkspaceMutex);         // longest span a spectrum transforms, s
extern Bool8 YScaleShown GUARDED_BY(WorkspaceMutex);
extern Bool8 NamesShown GUARDED_BY(WorkspaceMutex);
extern int32_t BarGraphOn GUARDED_BY(WorkspaceMutex);         // 0 or -1
extern int16_t BarStyle GUARDED_BY(WorkspaceMutex);           // 1..5
extern float MoldWidthOffset GUARDED_BY(WorkspaceMutex);      // mm
extern float MoldWidthMax GUARDED_BY(WorkspaceMutex);         // mm
extern uint8_t BoolHeight GUARDED_BY(WorkspaceMutex);         // height of a Boolean strip, pixels
extern uint8_t BoolSpacing GUARDED_BY(WorkspaceMutex);        // gap between Boolean strips, pixels
extern std::array<Bool8, kMaxAreas + 1> AutoScaleOn GUARDED_BY(WorkspaceMutex);  // [1..32]

// Counts the replacements of the workspace (a reset, a new set of opened
// files). A reader that decoded with the workspace free drops its result when
// the count moved meanwhile, so samples never land in tables they were not
// read for.
extern uint64_t WorkspaceGeneration GUARDED_BY(WorkspaceMutex);

// ---- Busy flags ----

extern std::atomic<int32_t> CurvesBusy;     // curve data are rebuilt
extern std::atomic<bool> DrawingBusy;       // an area renderer draws
extern std::atomic<bool> OnlineRefreshBusy; // the online worker writes curve data
// CurvesBusy taken by test-and-set for the life of a job; released only when
// this job took it, so a job that found the display busy never frees it.
class CurvesBusyClaim {
 public:
  CurvesBusyClaim() {
    int32_t idle = 0;
    held_ = CurvesBusy.compare_exchange_strong(idle, 1);
  }
  ~CurvesBusyClaim() {
    if (held_) CurvesBusy.store(0);
  }
  CurvesBusyClaim(const CurvesBusyClaim&) = delete;
  CurvesBusyClaim& operator=(const CurvesBusyClaim&) = delete;
  bool held() const { return held_; }

 private:
  bool held_;
};
enum OnlineWait { kWaitStampedRefresh = 0, kWaitCursorStatistics = 1, kWait3DDrawing = 2 };
// While any is set the online worker sleeps in short steps.
extern std::array<std::atomic<bool>, 3> OnlineWaitFlags GUARDED_BY(WorkspaceMutex);

// ---- Lookups ----

// nullptr when area or curve lies outside 1..32 / 1..116.
TAreaCurve* FindAreaCurve(int area, int curve) REQUIRES(WorkspaceMutex);
TGraphArea* FindGraphArea(int area) REQUIRES(WorkspaceMutex);
// nullptr outside 1..3713.
TDisplaySignal* FindDisplaySignal(int index) REQUIRES(WorkspaceMutex);
// CurveColors for any n >= 1 (entry ((n - 1) mod 32) + 1); entry 1 below 1.
uint32_t CurveColor(int n);
// ZoomTop := 1 and the view window of all 20 steps zeroed.
void ClearZoomHistory() REQUIRES(WorkspaceMutex);
// Grows Samples and Texts so that they hold `index`; false (nothing grown)
// outside 1..3713, so no index past the table is ever handed an array.
bool GrowSignalArrays(int index) REQUIRES(WorkspaceMutex);
// Every table, array and view global back to its start value, with the pens
// and brushes of the display signals freed. The busy flags, MonitoringOn and
// PlaybackStopped stay with the threads that own them.
void ResetTrendWorkspace() REQUIRES(WorkspaceMutex);

}  // namespace zym
