/*
 * Checks the conversions between the stored numbers of meter properties and their texts, the
 * length rule for values, and the points of the line shapes. The name tables are walked in both
 * directions, with the array index as the stored number. Input outside a table must give a fixed
 * fallback, which can differ between the two directions.
 */
#include <gtest/gtest.h>

#include "client/meters/meter_texts.h"

namespace zym {
namespace {

TEST(MeterTexts, BevelShape) {
  const char* names[] = {"bsBox", "bsFrame", "bsTopLine", "bsBottomLine", "bsLeftLine", "bsRightLine", "bsSpacer"};
  for (uint8_t i = 0; i < 7; ++i) {
    EXPECT_EQ(BevelShapeToStr(i), names[i]);
    EXPECT_EQ(StrToBevelShape(names[i]), i);
  }
  EXPECT_EQ(BevelShapeToStr(7), "bsSpacer");
  EXPECT_EQ(BevelShapeToStr(255), "bsSpacer");
  // An unknown text falls back to 6, the spacer, just as an unknown number does.
  EXPECT_EQ(StrToBevelShape("bsbox"), 6);  // case matters: draws no frame
  EXPECT_EQ(StrToBevelShape(""), 6);
}

TEST(MeterTexts, BevelStyleAlignmentShapeType) {
  EXPECT_EQ(BevelStyleToStr(1), "bsRaised");
  EXPECT_EQ(BevelStyleToStr(0), "bsLowered");
  EXPECT_EQ(BevelStyleToStr(9), "bsLowered");
  EXPECT_EQ(StrToBevelStyle("bsRaised"), 1);
  EXPECT_EQ(StrToBevelStyle("bsraised"), 0);

  const char* al[] = {"taLeftJustify", "taRightJustify", "taCenter"};
  for (uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ(AlignmentToStr(i), al[i]);
    EXPECT_EQ(StrToAlignment(al[i]), i);
  }
  // The fallbacks differ by direction: an unknown number reads as left-justified (0), an unknown
  // text as centered (2).
  EXPECT_EQ(AlignmentToStr(5), "taLeftJustify");
  EXPECT_EQ(StrToAlignment(""), 2);
  EXPECT_EQ(StrToAlignment("TACENTER"), 2);

  const char* st[] = {"stRectangle", "stSquare", "stRoundRect", "stRoundSquare", "stEllipse", "stCircle"};
  for (uint8_t i = 0; i < 6; ++i) {
    EXPECT_EQ(ShapeTypeToStr(i), st[i]);
    EXPECT_EQ(StrToShapeType(st[i]), i);
  }
  EXPECT_EQ(ShapeTypeToStr(6), "stRectangle");
  // Names must match exactly; the trailing blank alone turns the circle into 0, the rectangle.
  EXPECT_EQ(StrToShapeType("stCircle "), 0);
}

// A style is a set of four bits, written with a leading blank and commas. Reading looks for the
// names anywhere in the text, so separators and other characters don't matter.
TEST(MeterTexts, FontStyleEverySetRoundTrips) {
  EXPECT_EQ(FontStyleToStr(0), "");
  EXPECT_EQ(FontStyleToStr(kFsBold), " fsBold");
  EXPECT_EQ(FontStyleToStr(kFsBold | kFsItalic), " fsBold,fsItalic");
  EXPECT_EQ(FontStyleToStr(15), " fsBold,fsItalic,fsUnderline,fsStrikeOut");
  for (uint8_t s = 0; s < 16; ++s) EXPECT_EQ(StrToFontStyle(FontStyleToStr(s)), s) << int(s);
  EXPECT_EQ(StrToFontStyle("fsBoldfsItalic"), kFsBold | kFsItalic);
  EXPECT_EQ(StrToFontStyle("xx fsStrikeOut;"), kFsStrikeOut);
}

// Type 9 has length 1 even when 30 is given; the other types tried here keep the given length,
// including 0.
TEST(MeterTexts, HmiValueLength) {
  EXPECT_EQ(HmiValueLength(7, 20), 20);
  EXPECT_EQ(HmiValueLength(9, 1), 1);
  EXPECT_EQ(HmiValueLength(9, 30), 1);
  EXPECT_EQ(HmiValueLength(5, 4), 4);
  EXPECT_EQ(HmiValueLength(7, 0), 0);
}

}  // namespace
}  // namespace zym

#include "client/meters/line_shape.h"

namespace zym {
namespace {

// A path is a list of strokes, each a list of points. Shapes 4 and 5 bend at thirds in whole
// numbers: height 9 gives 3 and 6, width 10 gives 10 / 3 = 3 and 20 / 3 = 6. Shape 2 repeats its
// first point to close the triangle. Numbers 6 and 255 draw nothing.
TEST(LineShape, Paths) {
  using P = std::vector<std::vector<LinePoint>>;
  EXPECT_EQ(LineShapePath(4, 10, 9), (P{{{0, 0}, {3, 3}, {10, 3}}, {{0, 9}, {3, 6}, {10, 6}}}));
  EXPECT_EQ(LineShapePath(5, 10, 9), (P{{{10, 0}, {6, 3}, {0, 3}}, {{10, 9}, {6, 6}, {0, 6}}}));
  EXPECT_EQ(LineShapePath(2, 10, 9), (P{{{0, 0}, {10, 0}, {5, 9}, {0, 0}}}));
  EXPECT_EQ(LineShapePath(0, 10, 9), (P{{{0, 0}, {10, 9}}}));
  EXPECT_TRUE(LineShapePath(6, 10, 9).empty());
  EXPECT_TRUE(LineShapePath(255, 10, 9).empty());
}

}  // namespace
}  // namespace zym
