// Putting a logical (computed) signal on an area of the trend display as a
// new curve: its inputs loaded from the opened data files, its expression
// evaluated over them.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

// Adds logical n (1..LogicalCount) to `area` (1..32) as a curve of data-file
// row `row`, evaluating `expression` (entry n's). True when handled: the
// curve was added, or the area already holds 116 curves (no curve, no
// message). False, nothing changed, for n, area or expression refused, a
// full display-signal table, while the curves are rebuilt (CurvesBusy) or
// when the drawing does not finish within 2 s; false after the "Expression is
// error" box (owned by `owner`, none without one) when the expansion fails.
bool AddLogicalToArea(WindowHandle owner, int area, int32_t n, int16_t row, std::string_view expression)
    EXCLUDES(WorkspaceMutex);

}  // namespace zym
