// The figures of the Boolean line (TLineA): polylines within its W x H
// rectangle, divisions truncating toward zero. Styles above 5 draw nothing.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace zym {

using LinePoint = std::pair<int, int>;
std::vector<std::vector<LinePoint>> LineShapePath(uint8_t style, int w, int h);

}  // namespace zym
