// Pens and brushes, named by 32-bit handles as the records store them. A
// handle only means something in this run; 0 is none. The painting code turns
// a handle back into its colour, width and line style.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zym {

enum class PenStyle : uint8_t { Solid, Dot, Dash };

struct TPenBrush {
  bool isPen = false;
  uint32_t color = 0;  // 0x00BBGGRR
  int width = 0;       // pens only
  PenStyle style = PenStyle::Solid;  // pens only
};

// COLORREF of a red, green and blue triple.
constexpr uint32_t RGB(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
}

uint32_t CreatePen(PenStyle style, int width, uint32_t color);
uint32_t CreateSolidPen(uint32_t color, int width);
uint32_t CreateSolidBrush(uint32_t color);
// Frees a pen or brush; 0 and unknown handles are ignored.
void DeletePenBrush(uint32_t handle);
std::optional<TPenBrush> PenBrushOf(uint32_t handle);
// Number of pens and brushes alive, for leak checks.
std::size_t LivePenBrushCount();

}  // namespace zym
