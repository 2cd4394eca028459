// The renderers of the spectrum and FFT-filter areas.
#pragma once

#include "client/model/trend_records.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/workspace_lock.h"

namespace zym {

// The spectra of the area's curves over the frequency window [f0, f1] (Hz).
void DrawSpectrumArea(TPanelA& panel, int area, double f0, double f1) REQUIRES(WorkspaceMutex);
// The filtered curves of the area over the time window [t0, t1].
void DrawFilterArea(TPanelA& panel, int area, TDateTime t0, TDateTime t1) REQUIRES(WorkspaceMutex);

// The renderers of the spectrum, filter, profile and width-adjust kinds.
TPanelA::AreaRenderers DefaultAreaRenderers();

}  // namespace zym
