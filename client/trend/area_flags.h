// Small per-area facts that the panel, the layout and the picture caches share.
#pragma once

#include "client/model/trend_records.h"
#include "client/model/trend_tables.h"

namespace zym {

// True when any kind flag of the area is set (a plain time trend has none).
bool HasKindFlag(const TGraphArea& a);
// An area kind that draws its own x axis in the time row (spectra, X-Y and
// the aligned views), so its time row is shown wherever it stands.
bool HasOwnXAxis(const TGraphArea& a);
// BaseView := not AltView; PlainTrend := no kind flag. Every redraw of an area
// refreshes them.
void RefreshDerivedAreaFlags(TGraphArea& a);
// The curves of `area` that share a Y-axis number get one common spectrum
// scale: the largest SpecMax and smallest SpecMin of the group, held in single
// precision as the scale has always been.
void ApplyAxisGroupScales(int area) REQUIRES(WorkspaceMutex);

}  // namespace zym
