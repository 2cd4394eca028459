/*
 * Creates and frees the pens and brushes behind four colour schemes and one shared resource set,
 * all kept as numeric handles in globals. Each init function first frees what its globals hold, so
 * it can be called again without leaking; FreeDrawingResources releases both groups. Code that
 * draws should read the handles from the globals each time, because a repeated init replaces them.
 */
#include "client/model/drawing_resources.h"

#include "client/model/pen_brush.h"

namespace zym {

std::array<TColourScheme, 4> ColourSchemes{};
TDrawingResources DrawingResources{};
// These three start at zero and are not touched by the init and free functions below.
uint32_t GripColour = 0;
uint32_t CurrentGripColour = 0;
int32_t LayoutMargin = 0;

namespace {

void FreeScheme(TColourScheme& s) {
  // Goes through the fields by address so that each handle is zeroed once deleted and cannot be
  // deleted twice. A handle added to the scheme must be listed here too.
  for (uint32_t* h : {&s.BackBrush, &s.GridPen, &s.BackPen, &s.ForeBrush, &s.ForePen}) {
    DeletePenBrush(*h);
    *h = 0;
  }
  s.BackColour = 0;
}

void FreeResources(TDrawingResources& r) {
  for (uint32_t* h : {&r.LightGreyBrush, &r.RedBrush, &r.WhiteBrush, &r.PanelPen, &r.DarkGreyPen,
                      &r.RedDottedPen, &r.BlackPen, &r.RedDottedWidePen, &r.PanelBrush, &r.BlackBrush,
                      &r.DarkBlueBrush, &r.FaceBrush}) {
    DeletePenBrush(*h);
    *h = 0;
  }
  r.PanelColour = 0;
}

TColourScheme MakeScheme(uint32_t back, uint32_t grid, uint32_t fore) {
  TColourScheme s;
  s.BackColour = back;
  s.BackBrush = CreateSolidBrush(back);
  s.GridPen = CreateSolidPen(grid, 1);
  s.BackPen = CreateSolidPen(back, 1);
  s.ForeBrush = CreateSolidBrush(fore);
  s.ForePen = CreateSolidPen(fore, 1);
  return s;
}

}  // namespace

void InitColourSchemes() {
  for (auto& s : ColourSchemes) FreeScheme(s);
  const uint32_t black = RGB(0, 0, 0);
  const uint32_t white = RGB(255, 255, 255);
  const uint32_t darkGrid = RGB(26, 26, 26);
  const uint32_t lightGrid = RGB(230, 230, 230);
  // Schemes 0 and 3 share their colours, as do 1 and 2, but each gets handles of its own, so
  // freeing one leaves its twin intact.
  ColourSchemes[0] = MakeScheme(black, darkGrid, white);
  ColourSchemes[1] = MakeScheme(white, lightGrid, black);
  ColourSchemes[2] = MakeScheme(white, lightGrid, black);
  ColourSchemes[3] = MakeScheme(black, darkGrid, white);
}

void InitDrawingResources() {
  TDrawingResources& r = DrawingResources;
  FreeResources(r);
  r.LightGreyBrush = CreateSolidBrush(RGB(228, 228, 228));
  r.RedBrush = CreateSolidBrush(RGB(255, 0, 0));
  r.WhiteBrush = CreateSolidBrush(RGB(255, 255, 255));
  // The panel grey exists as colour, pen and brush; a change of 205 has to be made in all three.
  r.PanelColour = RGB(205, 205, 205);
  r.PanelPen = CreatePen(PenStyle::Solid, 1, RGB(205, 205, 205));
  r.DarkGreyPen = CreatePen(PenStyle::Solid, 2, RGB(80, 80, 80));
  r.RedDottedPen = CreatePen(PenStyle::Dot, 1, RGB(255, 0, 0));
  r.BlackPen = CreatePen(PenStyle::Solid, 1, RGB(0, 0, 0));
  r.RedDottedWidePen = CreatePen(PenStyle::Dot, 2, RGB(255, 0, 0));
  r.PanelBrush = CreateSolidBrush(RGB(205, 205, 205));
  r.BlackBrush = CreateSolidBrush(RGB(0, 0, 0));
  r.DarkBlueBrush = CreateSolidBrush(RGB(0, 0, 80));
  r.FaceBrush = CreateSolidBrush(RGB(236, 233, 216));
}

void FreeDrawingResources() {
  for (auto& s : ColourSchemes) FreeScheme(s);
  FreeResources(DrawingResources);
}

}  // namespace zym
