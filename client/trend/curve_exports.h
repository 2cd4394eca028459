// Exports of what the trend display holds: the displayed curves as a csv file
// (CurveCsvFile) or as a version-86 data file, between the cursors, whole, or
// where the range curve lies inside a value range; the compare sets
// (stretches between the cursors kept side by side and saved as one data
// file); the cut of an area's curves at the cursors. Every exported value
// stays at its own time: a csv row is one moment of any curve's clock, and a
// data file holds one connection per clock (client/datafiles/export_clocks.h).
// Window-free: the menu calls the commands below, the dialogs come through
// the services of common/program.h.
//
// Threads: the kept samples of all curves are copied under one hold of the
// workspace lock (live samples that arrive meanwhile never mix in) and
// formatted, compressed and written outside it. Each export takes CurvesBusy
// by test-and-set and clears only what it took; a job that is cancelled or
// fails leaves an existing file as it was.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/datafiles/curve_csv.h"
#include "client/datafiles/export_clocks.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"
#include "common/records.h"
#include "common/types.h"

namespace zym {

// "Export one dot per:" of the statistics settings: the exports keep only
// the samples whose index is a multiple of N. Below 1 counts as 1.
extern std::atomic<uint16_t> ExportEveryN;
int EffectiveDecimation();
// Folder of the file last chosen in an export's save dialog (window thread).
extern std::string LastExportFolder;

// The boxes that say why nothing was written (Label texts): no curve holds
// a sample, no sample lies between the cursors, the range keeps no sample,
// and a compare set would hold nothing.
constexpr int kLabelNothingHeld = 875;
constexpr int kLabelNothingBetweenCursors = 876;
constexpr int kLabelNothingInRange = 887;
constexpr int kLabelNothingAddedToCompare = 890;

constexpr int32_t kExportPort = 1000;
constexpr uint16_t kExportKind = 25;
constexpr float kExportValueLimit = 1e12f;

// The cursor rule: the time at plot pixel x between pixel 1 (from) and pixel
// plotWidth (to); `from` when plotWidth <= 1.
TDateTime CursorTimeAt(int x, TDateTime from, TDateTime to, int plotWidth);
// The times of both cursors over the view, stored in CursorTime1 and
// CursorTime2; returns (start, end): the earlier first, CursorTime2 first
// when equal.
std::pair<TDateTime, TDateTime> StoreCursorTimes() REQUIRES(WorkspaceMutex);

// Outcome of an export job.
enum class ExportResult {
  kWritten,
  kBusy,       // CurvesBusy was taken: nothing happened
  kFailed,     // the file-not-created box and a log line; nothing written
  kCancelled,  // the user stopped it: nothing written
  kNothing,    // nothing to write: the box said why, no file written
};

// The csv of every used curve's samples whose time lies within [start, end]
// (and, withinRange, at whose time the range curve lies strictly between
// lower and upper), each at its own time.
ExportResult ExportCurvesCsv(WindowHandle owner, const std::string& fileName, bool withinRange,
                             TDateTime start, TDateTime end, float lower, float upper)
    EXCLUDES(WorkspaceMutex);
// Data file of every used curve's samples whose time lies within [start, end],
// one connection per clock.
ExportResult ExportCurvesDat(WindowHandle owner, const std::string& fileName, TDateTime start,
                             TDateTime end) EXCLUDES(WorkspaceMutex);
// Data file of all samples of every used curve (withinRange: as above).
ExportResult ExportAllCurvesDat(WindowHandle owner, const std::string& fileName, bool withinRange,
                                float lower, float upper) EXCLUDES(WorkspaceMutex);

// ---- The menu commands of the "Export data" submenu ----

void x1x2asExcel1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void AllasExcel1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void x1x2asBinary1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void AllasBinary1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);

// The range dialog as the range commands drive it.
class RangeDialogView {
 public:
  virtual ~RangeDialogView() = default;
  // Sets AsCsv and the range curve's line, shows the dialog modally.
  virtual void ShowModal(bool asCsv, const std::string& curveLine) EXCLUDES(WorkspaceMutex) = 0;
};
// The window layer installs the dialog; without one the range commands stop
// after their checks.
void SetRangeDialog(RangeDialogView* dialog);
// "All within range as Excel..." / "...as Binary...": the text-curve check,
// then the dialog.
void AllwithasExcel1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void AllwithasBinary1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
// "[port:channel]name" of the range curve; empty when it is a text curve
// (its box then shown) or missing.
std::string RangeCurveLine(WindowHandle owner, bool& isText) EXCLUDES(WorkspaceMutex);

// The range dialog's Ok: both edits normalised to "%.3f" (non-numbers read
// 0), the save dialog, then the export. The dialog closes whatever happened.
struct RangeEdits {
  std::string lower = "100.0";
  std::string upper = "1000.0";
};
void RangeDialogOk(WindowHandle owner, bool asCsv, RangeEdits& edits) EXCLUDES(WorkspaceMutex);

// ---- Compare sets (window thread) ----

// One clock of a compare set: the times of its samples (a channel may hold
// fewer, the first ones), one record per curve (HH and LL the largest and
// the smallest kept sample of an analog or bit curve) and its kept bytes.
struct CompareClock {
  double periodMs = 0;
  std::vector<TDateTime> times;
  std::vector<TVar> vars;
  std::vector<std::vector<uint8_t>> bytes;
  std::vector<int64_t> counts;
};
// A stretch kept by "Add x1~x2 to same compare data": its note (the first
// connection's note and the time of its first sample) and its clocks. The
// file holds one connection per clock, numbered from 1 in the order added.
struct CompareSet {
  std::string note;
  std::vector<CompareClock> clocks;
};
extern std::vector<CompareSet> CompareSets;
// "Add x1~x2 to same compare data".
void Addsamecomparedata1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
// "Save same compare data to data file...".
void Savesamecomparedatatodatafile1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
// The compare note: the first connection's note and " yyyy-mm-dd hh:mm:ss.zzz",
// cut to 63 characters.
std::string CompareNote(std::string_view firstNote, TDateTime start);

// ---- Area cut ----

// "Cut this area data before x1" on CurrentArea: the curves move so that the
// sample at x2 lands at x1. True when the area changed (the caller then
// redraws all areas).
bool CutAreaBeforeX1() REQUIRES(WorkspaceMutex);

}  // namespace zym
