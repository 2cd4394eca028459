/*
 * Turns the run-time style into a compile-time one: the switch picks a loop built for that single
 * operation, and the loop puts each pixel through GlassPixel.
 */
#include "client/controls/glass_rop.h"

namespace zym {
namespace {

// One loop per operation, so the compiler vectorises each without a branch
// per pixel.
template <TGlassStyle S>
void Row(uint32_t colour, const uint32_t* source, uint32_t* out, std::size_t count) {
  // Each source pixel is read before its place in out is written, which lets TGlass::Compose pass
  // one row as both.
  for (std::size_t i = 0; i < count; ++i) out[i] = GlassPixel(S, source[i], colour);
}

}  // namespace

void GlassCombineRow(TGlassStyle style, uint32_t colour, const uint32_t* source, uint32_t* out, std::size_t count) {
  switch (style) {
// There is no default, so a style without a line here would leave out untouched.
#define ZYM_GLASS_CASE(name) \
  case TGlassStyle::name: Row<TGlassStyle::name>(colour, source, out, count); break;
    ZYM_GLASS_CASE(gsBlackness)
    ZYM_GLASS_CASE(gsDstInvert)
    ZYM_GLASS_CASE(gsMergeCopy)
    ZYM_GLASS_CASE(gsMergePaint)
    ZYM_GLASS_CASE(gsNotSrcCopy)
    ZYM_GLASS_CASE(gsNotSrcErase)
    ZYM_GLASS_CASE(gsPatCopy)
    ZYM_GLASS_CASE(gsPatInvert)
    ZYM_GLASS_CASE(gsPatPaint)
    ZYM_GLASS_CASE(gsSrcAnd)
    ZYM_GLASS_CASE(gsSrcCopy)
    ZYM_GLASS_CASE(gsSrcErase)
    ZYM_GLASS_CASE(gsSrcInvert)
    ZYM_GLASS_CASE(gsSrcPaint)
    ZYM_GLASS_CASE(gsWhiteness)
#undef ZYM_GLASS_CASE
  }
}

}  // namespace zym
