/*
 * Converts enumerated meter properties between their numbers and their stored texts, partly
 * through tables whose index is the number. The order of the entries is therefore part of the
 * stored format. Unknown input is not reported: the converters ignore it or fall back to a fixed
 * value.
 */
#include "client/meters/meter_texts.h"

#include <array>

namespace zym {
namespace {

constexpr std::array<std::string_view, 7> kBevelShapes = {"bsBox",        "bsFrame",     "bsTopLine", "bsBottomLine",
                                                          "bsLeftLine",   "bsRightLine", "bsSpacer"};
constexpr std::array<std::string_view, 6> kShapeTypes = {"stRectangle",   "stSquare", "stRoundRect",
                                                         "stRoundSquare", "stEllipse", "stCircle"};
constexpr std::array<std::string_view, 4> kFontStyles = {"fsBold", "fsItalic", "fsUnderline", "fsStrikeOut"};

}  // namespace

std::string BevelShapeToStr(uint8_t shape) { return std::string(kBevelShapes[shape <= 5 ? shape : 6]); }

uint8_t StrToBevelShape(std::string_view text) {
  // The search leaves out the last entry, since its index 6 is also the answer for an unknown
  // text.
  for (uint8_t i = 0; i < 6; ++i) {
    if (text == kBevelShapes[i]) return i;
  }
  return 6;
}

std::string BevelStyleToStr(uint8_t style) { return style == 1 ? "bsRaised" : "bsLowered"; }
uint8_t StrToBevelStyle(std::string_view text) { return text == "bsRaised" ? 1 : 0; }

std::string FontStyleToStr(uint8_t style) {
  // The leading blank is part of the stored text and also gives pop_back something to remove when
  // no bit is set. Style 3 grows to " fsBold,fsItalic," and loses the last comma; style 0 ends
  // empty.
  std::string out = " ";
  for (int i = 0; i < 4; ++i) {
    if (style & (1u << i)) {
      out += kFontStyles[static_cast<std::size_t>(i)];
      out += ',';
    }
  }
  out.pop_back();
  return out;
}

uint8_t StrToFontStyle(std::string_view text) {
  uint8_t style = 0;
  for (int i = 0; i < 4; ++i) {
    // A substring search makes order, blanks and separators irrelevant; it works because no style
    // name contains another.
    if (text.find(kFontStyles[static_cast<std::size_t>(i)]) != std::string_view::npos) {
      style = static_cast<uint8_t>(style | (1u << i));
    }
  }
  return style;
}

std::string AlignmentToStr(uint8_t alignment) {
  if (alignment == 1) return "taRightJustify";
  if (alignment == 2) return "taCenter";
  // Numbers above 2 are written as left, whereas an unknown text is read back as 2.
  return "taLeftJustify";
}

uint8_t StrToAlignment(std::string_view text) {
  if (text == "taLeftJustify") return 0;
  if (text == "taRightJustify") return 1;
  return 2;
}

std::string ShapeTypeToStr(uint8_t shape) {
  return std::string(kShapeTypes[shape >= 1 && shape <= 5 ? shape : 0]);
}

uint8_t StrToShapeType(std::string_view text) {
  for (uint8_t i = 0; i < 6; ++i) {
    if (text == kShapeTypes[i]) return i;
  }
  return 0;
}

int HmiValueLength(uint8_t chType, int varLen) {
  if (chType == 7) return varLen;
  if (chType == 9) return 1;
  return 4;
}

}  // namespace zym
