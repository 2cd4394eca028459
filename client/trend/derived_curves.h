// The derived curves of the smoothing (PT1, DT1, PDT1), derivative, integral
// and energy areas. Each writes only the Derived arrays of its area's curves
// and does nothing unless its kind flag is set on the area; the renderers and
// the cursor lookups read Derived for these kinds.
#pragma once

#include <cstdint>

#include "common/client/workspace_lock.h"

namespace zym {

// Length of a derived array: max(count, trunc(OnlineTime / period)). The
// online window comes from templates, so a length that is not finite or
// passes the readers' slot ceiling is cut to that ceiling.
int64_t DerivedLength(int32_t count, double onlineTime, double period);

void ComputeFilterCurves(int area) REQUIRES(WorkspaceMutex);
void ComputeDerivativeCurves(int area) REQUIRES(WorkspaceMutex);
// Integral of curve 1 from the x1 cursor's sample while the cursors are on,
// else from sample 0; the other analog and Boolean curves are copied.
void ComputeIntegralCurves(int area) REQUIRES(WorkspaceMutex);
void ComputeEnergyCurves(int area) REQUIRES(WorkspaceMutex);

}  // namespace zym
