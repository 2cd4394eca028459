/*
 * Hands the online view's drawing calls to the trend panel; MovingCurve instead reads the
 * AreaMoveBusy flag, without taking the workspace lock here.
 */
#include "client/trend/ui/online_surface.h"

#include "client/trend/area_editing.h"
#include "client/trend/ui/trend_panel.h"

namespace zym {

void PanelOnlineSurface::RefreshStampedAreas() { panel_.RefreshStampedAreas(); }

void PanelOnlineSurface::DrawAreaLegend(int area) { panel_.DrawAreaLegend(area); }

void PanelOnlineSurface::PaintAreas() { panel_.update(); }

bool PanelOnlineSurface::MovingCurve() const { return AreaMoveBusy.load() != 0; }

}  // namespace zym
