// The texts under which the layout file stores the enumerated properties of
// the meter objects, and the byte length of a bound value. Texts compare
// exactly, letter case significant.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zym {

// Font style bits.
inline constexpr uint8_t kFsBold = 1;
inline constexpr uint8_t kFsItalic = 2;
inline constexpr uint8_t kFsUnderline = 4;
inline constexpr uint8_t kFsStrikeOut = 8;

// Frame shape 0 "bsBox" .. 5 "bsRightLine", 6 "bsSpacer" (no frame).
std::string BevelShapeToStr(uint8_t shape);
uint8_t StrToBevelShape(std::string_view text);
// Frame style 0 "bsLowered", 1 "bsRaised".
std::string BevelStyleToStr(uint8_t style);
uint8_t StrToBevelStyle(std::string_view text);
// " fsBold,fsItalic" and so on; the empty set is the empty text.
std::string FontStyleToStr(uint8_t style);
uint8_t StrToFontStyle(std::string_view text);
// 0 "taLeftJustify", 1 "taRightJustify", 2 "taCenter".
std::string AlignmentToStr(uint8_t alignment);
uint8_t StrToAlignment(std::string_view text);
// 0 "stRectangle" .. 5 "stCircle".
std::string ShapeTypeToStr(uint8_t shape);
uint8_t StrToShapeType(std::string_view text);

// Byte length of a bound value: varLen for a string (type 7), 1 for a bit
// (type 9), else 4.
int HmiValueLength(uint8_t chType, int varLen);

}  // namespace zym
