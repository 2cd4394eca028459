// Solid pens and brushes of the display signals, named by 32-bit handles as
// the records store them. A handle only means something in this run; 0 is none.
// The painting code turns a handle back into its colour and width.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zym {

struct TPenBrush {
  bool isPen = false;
  uint32_t color = 0;  // 0x00BBGGRR
  int width = 0;       // pens only
};

uint32_t CreateSolidPen(uint32_t color, int width);
uint32_t CreateSolidBrush(uint32_t color);
// Frees a pen or brush; 0 and unknown handles are ignored.
void DeletePenBrush(uint32_t handle);
std::optional<TPenBrush> PenBrushOf(uint32_t handle);
// Number of pens and brushes alive, for leak checks.
std::size_t LivePenBrushCount();

}  // namespace zym
