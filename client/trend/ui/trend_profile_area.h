// The renderers of the crown and flatness profile areas.
#pragma once

#include "client/model/trend_records.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/workspace_lock.h"

namespace zym {

// Colour bars of the zone curves against time, equidistant samples.
void DrawProfileArea(TPanelA& panel, int area, TDateTime start, TDateTime end) REQUIRES(WorkspaceMutex);

}  // namespace zym
