// The renderers of the width-adjust areas.
#pragma once

#include "client/model/trend_records.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/workspace_lock.h"

namespace zym {

// The mould picture of the area's first eight curves over [start, end],
// with scales and value bars of every counted curve.
void DrawWidthAdjustArea(TPanelA& panel, int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
void DrawStampedWidthAdjustArea(TPanelA& panel, int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);

}  // namespace zym
