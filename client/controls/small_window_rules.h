// The little rules of the small windows, kept apart from their widgets: how
// a text mark follows the pointer and how high it grows, and where the About
// window puts its texts and its button.
#pragma once

#include <optional>
#include <span>

namespace zym {

// The drag of a text mark by its left button. The press point is kept in
// the mark's own coordinates; a press on its left or top edge (x or y = 0)
// leaves nothing to drag by.
class MarkDrag {
 public:
  void Press(int x, int y) {
    pressX_ = x;
    pressY_ = y;
  }
  void Release() { pressX_ = pressY_ = 0; }
  bool Dragging() const { return pressX_ > 0 && pressY_ > 0; }
  struct Place {
    int left = 0, top = 0;
    bool operator==(const Place&) const = default;
  };
  // The mark's new place for the pointer at (x, y) in its coordinates while
  // it stands at (left, top): the press point stays under the pointer.
  std::optional<Place> Move(int x, int y, int left, int top) const {
    if (!Dragging()) return std::nullopt;
    return Place{x + left - pressX_, y + top - pressY_};
  }

 private:
  int pressX_ = 0, pressY_ = 0;
};

constexpr int kMarkLineHeight = 14;
// 14 pixels per text line, at least one line.
constexpr int MarkHeightForLines(int lines) { return kMarkLineHeight * (lines < 1 ? 1 : lines); }

// The About window laid out from its labels' widths.
struct AboutLayout {
  int width = 0;       // client width
  int labelLeft = 0;
  int buttonLeft = 0;
};
AboutLayout LayoutAbout(int imageWidth, std::span<const int> labelWidths, int buttonWidth);

}  // namespace zym
