// The glass's raster operations as pixel functions. The glass fills its
// picture with its colour (which is also the brush), then combines what lies
// beneath it (the source) into that picture (the destination) by one of the
// fifteen ternary operations of the old drawing interface. Pixels are
// 0xAARRGGBB; the operations act on the colour bits, the result is opaque.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zym {

enum class TGlassStyle : uint8_t {
  gsBlackness,
  gsDstInvert,
  gsMergeCopy,
  gsMergePaint,
  gsNotSrcCopy,
  gsNotSrcErase,
  gsPatCopy,
  gsPatInvert,
  gsPatPaint,
  gsSrcAnd,
  gsSrcCopy,
  gsSrcErase,
  gsSrcInvert,
  gsSrcPaint,
  gsWhiteness,
};
constexpr int kGlassStyleCount = 15;

// One pixel: `source` the background, `colour` both the destination and the
// brush.
constexpr uint32_t GlassPixel(TGlassStyle style, uint32_t source, uint32_t colour) {
  const uint32_t s = source, d = colour, p = colour;
  uint32_t r = 0;
  switch (style) {
    case TGlassStyle::gsBlackness: r = 0; break;
    case TGlassStyle::gsDstInvert: r = ~d; break;
    case TGlassStyle::gsMergeCopy: r = p & s; break;
    case TGlassStyle::gsMergePaint: r = ~s | d; break;
    case TGlassStyle::gsNotSrcCopy: r = ~s; break;
    case TGlassStyle::gsNotSrcErase: r = ~(s | d); break;
    case TGlassStyle::gsPatCopy: r = p; break;
    case TGlassStyle::gsPatInvert: r = p ^ d; break;
    case TGlassStyle::gsPatPaint: r = p | ~s | d; break;
    case TGlassStyle::gsSrcAnd: r = s & d; break;
    case TGlassStyle::gsSrcCopy: r = s; break;
    case TGlassStyle::gsSrcErase: r = s & ~d; break;
    case TGlassStyle::gsSrcInvert: r = s ^ d; break;
    case TGlassStyle::gsSrcPaint: r = s | d; break;
    case TGlassStyle::gsWhiteness: r = 0xFFFFFFFFu; break;
  }
  return r | 0xFF000000u;
}

// `count` pixels of `source` combined with `colour` into `out` (which may be
// `source` itself).
void GlassCombineRow(TGlassStyle style, uint32_t colour, const uint32_t* source, uint32_t* out, std::size_t count);

}  // namespace zym
