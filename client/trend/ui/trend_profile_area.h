// The renderers of the crown and flatness profile areas.
#pragma once

#include "client/model/trend_records.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/workspace_lock.h"

namespace zym {

// Colour bars of the zone curves against time, equidistant samples.
void DrawProfileArea(TPanelA& panel, int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
// X-Y colour map against the length curve (curve 1), equidistant samples.
void DrawProfileMapArea(TPanelA& panel, int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
// The same two layouts for curves with a time stamp per sample.
void DrawStampedProfileArea(TPanelA& panel, int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);
void DrawStampedProfileMapArea(TPanelA& panel, int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);

}  // namespace zym
