/*
 * Places the About window's parts by its widest label.
 */
#include "client/controls/small_window_rules.h"

#include <algorithm>

namespace zym {

AboutLayout LayoutAbout(int imageWidth, std::span<const int> labelWidths, int buttonWidth) {
  int widest = 0;
  for (int w : labelWidths) widest = std::max(widest, w);
  AboutLayout l;
  // Image 100, labels 80 and 120, button 60: width 240, labelLeft 110, buttonLeft 130.
  l.width = widest + imageWidth + 20;
  l.labelLeft = imageWidth + 10;
  l.buttonLeft = imageWidth + widest / 2 - buttonWidth / 2;
  return l;
}

}  // namespace zym
