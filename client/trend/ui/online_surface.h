// The trend panel as the online view draws it: the time-stamped areas, the
// legends and a repaint, for RedrawOnlineView and OnlineScrollTick.
#pragma once

#include "client/trend/online_scroll.h"

namespace zym {

class TPanelA;

class PanelOnlineSurface : public OnlineViewSurface {
 public:
  explicit PanelOnlineSurface(TPanelA& panel) : panel_(panel) {}
  void RefreshStampedAreas() override REQUIRES(WorkspaceMutex);
  void DrawAreaLegend(int area) override REQUIRES(WorkspaceMutex);
  void PaintAreas() override;
  // An area move of the mouse handling carries curves between areas.
  bool MovingCurve() const override;

 private:
  TPanelA& panel_;
};

}  // namespace zym
