/*
 * Maps a style number to the polylines that draw it in a w by h box: a diagonal, a closed triangle
 * repeating its first point, or two bent lines; other styles give none.
 */
#include "client/meters/line_shape.h"

namespace zym {

std::vector<std::vector<LinePoint>> LineShapePath(uint8_t style, int w, int h) {
  switch (style) {
    case 0:
      return {{{0, 0}, {w, h}}};
    case 1:
      return {{{w, 0}, {0, h}}};
    case 2:
      return {{{0, 0}, {w, 0}, {w / 2, h}, {0, 0}}};
    case 3:
      return {{{0, h}, {w / 2, 0}, {w, h}, {0, h}}};
    case 4:
      return {{{0, 0}, {w / 3, h / 3}, {w, h / 3}}, {{0, h}, {w / 3, 2 * h / 3}, {w, 2 * h / 3}}};
    case 5:
      return {{{w, 0}, {2 * w / 3, h / 3}, {0, h / 3}}, {{w, h}, {2 * w / 3, 2 * h / 3}, {0, 2 * h / 3}}};
    default:
      return {};
  }
}

}  // namespace zym
