// TGlass: a see-through control that combines its colour with what lies
// beneath it by a raster operation (the default, SrcAnd with white, shows the
// background unchanged). Only what the meter widgets need of it is here.
#pragma once

#include <QWidget>
#include <cstdint>

namespace zym {

enum class TGlassStyle : uint8_t {
  gsBlackness, gsDstInvert, gsMergeCopy, gsMergePaint, gsNotSrcCopy, gsNotSrcErase, gsPatCopy, gsPatInvert,
  gsPatPaint, gsSrcAnd, gsSrcCopy, gsSrcErase, gsSrcInvert, gsSrcPaint, gsWhiteness,
};

class TGlass : public QWidget {
  Q_OBJECT
 public:
  explicit TGlass(QWidget* parent = nullptr);
  uint32_t Color() const { return color_; }
  void SetColor(uint32_t colorRef);
  TGlassStyle Style() const { return style_; }
  void SetGlassStyle(TGlassStyle style);

 protected:
  void paintEvent(QPaintEvent*) override;
  // What the class draws over the glass.
  virtual void PaintOver(QPainter&) {}

 private:
  uint32_t color_ = 0xFFFFFF;
  TGlassStyle style_ = TGlassStyle::gsSrcAnd;
};

}  // namespace zym
