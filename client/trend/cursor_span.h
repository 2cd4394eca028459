// What "between the cursors" means on a time area, kept in one place: the
// statistics count these samples, the x1~x2 exports write them, and the
// values at the cursors (Y1, Y2, p1, p2 and the readout) come from the same
// rules. A cursor stands for the time of its plot column on the area's own
// window, the time its X cell shows; a sample lies between the cursors when
// its step (from its time one period on) meets the stretch from the earlier
// cursor up to (not including) the later one, and a cursor reads the latest
// sample at or before its time. The same on stamps and on an even clock, so
// X, Y and p of a cursor name one place.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "client/model/trend_records.h"
#include "common/client/workspace_lock.h"

namespace zym {

// The samples first..last of one curve; empty when last < first.
struct SampleRun {
  int64_t first = 0, last = -1;
  bool empty() const { return last < first; }
  int64_t size() const { return empty() ? 0 : last - first + 1; }
  bool holds(int64_t i) const { return first <= i && i <= last; }
};

// The samples of one curve between the cursors: one run on a clock that
// runs forward, more where a clock was set back (the samples recorded after
// the jump lie between the same cursors as some recorded before it). The
// runs are apart and in index order.
struct SampleRuns {
  std::vector<SampleRun> runs;
  bool empty() const { return runs.empty(); }
  int64_t size() const;
  int64_t first() const { return runs.empty() ? 0 : runs.front().first; }
  int64_t last() const { return runs.empty() ? -1 : runs.back().last; }
  bool holds(int64_t i) const;
  // The n-th sample (from 0) of the runs taken together; -1 past the last.
  int64_t at(int64_t n) const;
};

// The time plot x stands for on the area's window (pixel 1 its start, the
// last pixel its end).
TDateTime AreaTimeAt(const TGraphArea& g, int x) REQUIRES(WorkspaceMutex);

// ---- Samples on their own stamps ----
// Gaps of any length are found by searching the stamps themselves, never by
// assuming an even clock between the first and the last. A clock may have
// been set back: the stamps are then searched stretch by stretch, each
// stretch a part over which they run forward, and every sample is found
// where its own stamp puts it, in whichever stretch it lies.

// The samples with from <= stamp < to.
SampleRuns StampedRuns(std::span<const TDateTime> stamps, TDateTime from, TDateTime to);
// The sample a reading at time t shows: the latest sample at or before t
// (after the last stamp, the last sample); of samples with that same stamp,
// the one recorded last, as it is drawn over the others. -1 before the
// first stamp.
int32_t StampedIndexAt(std::span<const TDateTime> stamps, TDateTime t);
// The earliest and the latest stamp (stamps that are no number left out);
// false when there is none.
bool StampedSpan(std::span<const TDateTime> stamps, TDateTime& earliest, TDateTime& latest);

// ---- Samples on an even clock ----
// Sample j (0 <= j < count) stands for start + j x period, as its stamp
// would: the same rules as on stamps, over the times the clock gives.

// The samples whose step meets [from, to): from the first whose step ends
// after `from` to the last that begins before `to`; for from = to, the
// sample whose step holds that time.
SampleRun EquidistantRun(TDateTime start, double period, int64_t count, TDateTime from, TDateTime to);
// The latest sample at or before t (after the last, the last sample); -1
// before the first, or without samples or period.
int32_t EquidistantIndexAt(TDateTime start, double period, int64_t count, TDateTime t);

// ---- One curve of a time area ----

// The samples of curve c of time area a between the cursors at plot x1 and
// x2 (either order), within its first `count` samples. Stamped curves take
// the stamps the renderer draws them on.
SampleRuns CursorSampleRuns(int a, int c, int64_t count, int x1, int x2) REQUIRES(WorkspaceMutex);

}  // namespace zym
