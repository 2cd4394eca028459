/*
 * Checks the glass control's pixel arithmetic without any window. A table gives one bitwise
 * formula per style, and GlassCombineRow must match it for each background pixel and colour tried.
 * Further tests call GlassPixel for single pixels and run a row onto itself. Pixels are
 * 0xAARRGGBB, and the results are expected with full alpha whatever the formula does to the top
 * byte.
 */
#include "client/controls/glass_rop.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace zym {
namespace {

constexpr uint32_t kOpaque = 0xFF000000u;

// Every style over two backgrounds and two colours: what the old raster
// operation gives with the glass colour as destination and brush.
struct RopCase {
  TGlassStyle style;
  const char* name;
  // s is the background pixel and c the glass colour. The top byte of the result has no meaning
  // here, since the test masks it off.
  uint32_t (*expected)(uint32_t s, uint32_t c);
};

const RopCase kCases[] = {
    {TGlassStyle::gsBlackness, "Blackness", [](uint32_t, uint32_t) { return 0u; }},
    {TGlassStyle::gsDstInvert, "DstInvert", [](uint32_t, uint32_t c) { return ~c; }},
    {TGlassStyle::gsMergeCopy, "MergeCopy", [](uint32_t s, uint32_t c) { return s & c; }},
    {TGlassStyle::gsMergePaint, "MergePaint", [](uint32_t s, uint32_t c) { return ~s | c; }},
    {TGlassStyle::gsNotSrcCopy, "NotSrcCopy", [](uint32_t s, uint32_t) { return ~s; }},
    {TGlassStyle::gsNotSrcErase, "NotSrcErase", [](uint32_t s, uint32_t c) { return ~(s | c); }},
    {TGlassStyle::gsPatCopy, "PatCopy", [](uint32_t, uint32_t c) { return c; }},
    {TGlassStyle::gsPatInvert, "PatInvert", [](uint32_t, uint32_t) { return 0u; }},  // brush XOR its own fill
    {TGlassStyle::gsPatPaint, "PatPaint", [](uint32_t s, uint32_t c) { return c | ~s; }},
    {TGlassStyle::gsSrcAnd, "SrcAnd", [](uint32_t s, uint32_t c) { return s & c; }},
    {TGlassStyle::gsSrcCopy, "SrcCopy", [](uint32_t s, uint32_t) { return s; }},
    {TGlassStyle::gsSrcErase, "SrcErase", [](uint32_t s, uint32_t c) { return s & ~c; }},
    {TGlassStyle::gsSrcInvert, "SrcInvert", [](uint32_t s, uint32_t c) { return s ^ c; }},
    {TGlassStyle::gsSrcPaint, "SrcPaint", [](uint32_t s, uint32_t c) { return s | c; }},
    {TGlassStyle::gsWhiteness, "Whiteness", [](uint32_t, uint32_t) { return 0xFFFFFFu; }},
};
// A style added without a row here stops the build. Only the number is checked, so a style listed
// twice would hide a missing one.
static_assert(std::size(kCases) == kGlassStyleCount);

TEST(GlassRop, EveryStyleOverA2x2Picture) {
  // A 2 x 2 background with distinct bit patterns in each channel.
  const std::array<uint32_t, 4> background = {0xFF123456u, 0xFF00FF00u, 0xFFA5A5A5u, 0xFFFFFFFFu};
  for (uint32_t colour : {0xFFFFFFFFu, 0xFF3C5AF0u}) {
    for (const RopCase& c : kCases) {
      std::array<uint32_t, 4> out{};
      GlassCombineRow(c.style, colour, background.data(), out.data(), out.size());
      for (std::size_t i = 0; i < out.size(); ++i) {
        // For DstInvert with colour 0xFF3C5AF0, ~c is 0x00C3A50F; the mask keeps C3A50F and the
        // full alpha makes it 0xFFC3A50F.
        const uint32_t want = (c.expected(background[i], colour) & 0xFFFFFFu) | kOpaque;
        EXPECT_EQ(out[i], want) << c.name << " pixel " << i << " colour " << std::hex << colour;
      }
    }
  }
}

TEST(GlassRop, TheNamedCasesOfTheControl) {
  const uint32_t bg = 0xFF1F7F3Cu, colour = 0xFFF0A010u;
  EXPECT_EQ(GlassPixel(TGlassStyle::gsSrcCopy, bg, colour), bg);
  EXPECT_EQ(GlassPixel(TGlassStyle::gsBlackness, bg, colour), kOpaque);
  EXPECT_EQ(GlassPixel(TGlassStyle::gsSrcAnd, bg, 0xFFFFFFFFu), bg);  // the default, white
  // The two alphas cancel in the XOR, so full alpha is put back: 1F7F3C ^ F0A010 is EFDF2C, giving
  // 0xFFEFDF2C.
  EXPECT_EQ(GlassPixel(TGlassStyle::gsSrcInvert, bg, colour), ((bg ^ colour) & 0xFFFFFFu) | kOpaque);
}

TEST(GlassRop, InPlaceRowMatchesACopy) {
  std::vector<uint32_t> row(37);
  // The pixels all differ, up to 0xFF24486C at i = 36, so a result written to the wrong place
  // shows.
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = 0xFF000000u | static_cast<uint32_t>(i * 0x010203u);
  std::vector<uint32_t> copy(row.size());
  // The separate copy is made first, because the in-place call overwrites its own input.
  GlassCombineRow(TGlassStyle::gsSrcErase, 0xFF00FFFFu, row.data(), copy.data(), row.size());
  GlassCombineRow(TGlassStyle::gsSrcErase, 0xFF00FFFFu, row.data(), row.data(), row.size());
  EXPECT_EQ(row, copy);
}

}  // namespace
}  // namespace zym
