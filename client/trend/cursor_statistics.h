// Statistics of every curve between the x1 and x2 cursors, and the table of
// texts the statistics grid window shows: one row of 31 columns per curve
// (cursor positions, values at both cursors, the statistics). The grid window
// and the companion forms only read what is filled here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "client/model/trend_records.h"
#include "common/client/workspace_lock.h"

namespace zym {

// ---- Computation ----

// Statistics state (dynamicSwitch = DynamicStatOn) and values state
// (DynamicGridRefreshOn): cursors on, and monitoring off, or playback
// stopped, or the switch on.
bool StatisticsEnabled(bool dynamicSwitch) REQUIRES(WorkspaceMutex);

// Recomputes the statistics of all used areas (nothing while the cursors are
// off or the online refresh runs).
void CursorStatistics() REQUIRES(WorkspaceMutex);
void TimeAreaStatistics(int area) REQUIRES(WorkspaceMutex);
void XYAreaStatistics(int area) REQUIRES(WorkspaceMutex);
void FilterAreaStatistics(int area) REQUIRES(WorkspaceMutex);
// The spectrum kinds' statistics, installed by the spectrum module; without
// it such an area computes nothing.
using AreaStatisticsHook = std::function<void(int area)>;
void SetSpectrumAreaStatistics(AreaStatisticsHook hook);
// Turns the sums into variance, standard deviation, skewness and kurtosis.
void FinishStatistics(TAreaCurve& k);
// A curve's statistics and cursor indexes as those of a curve without
// samples, which the statistics pass skips and would leave as they were.
void ClearCurveStatistics(TAreaCurve& k);

// ---- The grid table ----

constexpr int kGridColumns = 31;
// Label texts of a row whose statistics were not computed (the cursors span
// more than the statistics limit): the Num cell's text and its explanation.
constexpr int kNotComputedText = 893;
constexpr int kNotComputedHint = 894;
constexpr int kMaxGridRowCurves = 3713;
using GridRow = std::array<std::string, kGridColumns>;

struct TGridRowCurve {
  int16_t Area = 0;
  int16_t Slot = 0;
};

// The header row the grid is created with: column 0 empty, then the 30
// column titles in English. The window puts the language texts over those
// that have one.
GridRow GridCreationHeader();

struct StatisticsGridTable {
  std::vector<GridRow> rows = {GridCreationHeader(), GridRow{}};  // row 0 is the header row
  bool lastStatistics = false;  // S and V of the previous fill
  bool lastValues = false;
  bool filling = false;
};
extern StatisticsGridTable StatisticsGrid GUARDED_BY(WorkspaceMutex);
extern std::array<TGridRowCurve, kMaxGridRowCurves + 1> GridRowCurve GUARDED_BY(WorkspaceMutex);  // [1..3713]

// What the grid fill hands on when it is done: the crown-bar and
// flatness-bar windows (with the row count) and the SPC form.
struct GridFollowers {
  std::function<void(int rows)> updateCrownBars;
  std::function<void(int rows)> updateFlatnessBars;
};
void SetGridFollowers(GridFollowers followers);

// Waits up to 1 s (15-ms sleeps) for the online refresh to end; false when it
// still runs.
bool WaitForOnlineRefresh();
// Fills the grid table; nothing while the program closes or when the online
// refresh does not end within 1 s. Then the followers and UpdateSPCForm.
void RefreshStatisticsGrid() REQUIRES(WorkspaceMutex);
// The grid was last filled in another statistics or values state than the
// cursors and playback give now (the cursors went off, or came on).
bool GridBehindCursors() REQUIRES(WorkspaceMutex);
// A fill when the grid is behind the cursors: the cells of cursors that went
// off are emptied, those of cursors that came on are filled.
void FollowCursorsInGrid() REQUIRES(WorkspaceMutex);

// ---- The SPC form ----

// The statistical-process-control form, as the grid fill drives it.
class SpcFormView {
 public:
  virtual ~SpcFormView() = default;
  virtual bool Showing() const = 0;
  virtual void SetSignalIndex(int index) = 0;
  virtual void SetSampleRange(int32_t first, int32_t last) = 0;
  virtual bool MeanAsTarget() const = 0;
  virtual std::string TargetText() const = 0;
  virtual void SetLimitTexts(const std::string& target, const std::string& upper, const std::string& lower) = 0;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void SPCCalc() = 0;
  virtual void Draw() = 0;
};
// The form that exists (nullptr: none). The caller keeps it alive.
void SetSpcForm(SpcFormView* form) REQUIRES(WorkspaceMutex);
// Hands the cursor range of the current area's first curve to the SPC form
// while the user drags a cursor.
void UpdateSPCForm() REQUIRES(WorkspaceMutex);

}  // namespace zym
