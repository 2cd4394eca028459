// The pens, brushes and colours that the trend display, the statistics grid
// and the analysis windows share, created once when the main window is first
// shown and freed when it is destroyed. Painters read them while they hold the
// workspace lock, as they do for the samples they draw.
#pragma once

#include <array>
#include <cstdint>

#include "common/client/workspace_lock.h"

namespace zym {

// One colour scheme of the trend display: ColourScheme n uses entry n - 1.
struct TColourScheme {
  uint32_t BackColour = 0;
  uint32_t BackBrush = 0;
  uint32_t GridPen = 0;
  uint32_t BackPen = 0;
  uint32_t ForeBrush = 0;
  uint32_t ForePen = 0;
};
extern std::array<TColourScheme, 4> ColourSchemes GUARDED_BY(WorkspaceMutex);

struct TDrawingResources {
  uint32_t LightGreyBrush = 0;
  uint32_t RedBrush = 0;
  uint32_t WhiteBrush = 0;
  uint32_t PanelColour = 0;  // a colour, not a handle: also the main window's panels
  uint32_t PanelPen = 0;
  uint32_t DarkGreyPen = 0;
  uint32_t RedDottedPen = 0;
  uint32_t BlackPen = 0;
  uint32_t RedDottedWidePen = 0;
  uint32_t PanelBrush = 0;
  uint32_t BlackBrush = 0;
  uint32_t DarkBlueBrush = 0;
  uint32_t FaceBrush = 0;
};
extern TDrawingResources DrawingResources GUARDED_BY(WorkspaceMutex);

// Colours of the areas' move grips: every area, and the current area.
extern uint32_t GripColour GUARDED_BY(WorkspaceMutex);
extern uint32_t CurrentGripColour GUARDED_BY(WorkspaceMutex);
// Margin of the trend panel's layout, pixels.
extern int32_t LayoutMargin GUARDED_BY(WorkspaceMutex);

// Builds the four schemes (freeing those built before).
void InitColourSchemes() REQUIRES(WorkspaceMutex);
// Creates the shared resources (freeing those created before).
void InitDrawingResources() REQUIRES(WorkspaceMutex);
// Frees the schemes' and the shared resources' pens and brushes; the handles
// become 0. Safe to call when nothing was created.
void FreeDrawingResources() REQUIRES(WorkspaceMutex);

}  // namespace zym
