// Two small controls the digital meters build on: a see-through glass that
// combines its colour with what its parent paints beneath it, and a push
// button whose face colour can be set.
#pragma once

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QWidget>

#include <functional>

#include "client/controls/glass_rop.h"

namespace zym {

class TGlass : public QWidget {
 public:
  explicit TGlass(QWidget* parent = nullptr);

  QColor Color() const { return color_; }
  TGlassStyle Style() const { return style_; }
  bool Ctl3D() const { return ctl3d_; }
  // Each setter stores a changed value and repaints; the same value does nothing.
  void SetColor(const QColor& color);
  void SetStyle(TGlassStyle style);
  void SetCtl3D(bool on);
  // Called after each paint.
  std::function<void()> OnPaint;
  // Repaints the setters have asked for.
  int RepaintRequests() const { return repaintRequests_; }

  // What lies beneath the glass: the parent's own painting of the glass's
  // rectangle (its children left out), opaque, at the glass's size.
  QImage Background() const;
  // The picture a paint shows: Background() combined with Color by Style,
  // then the raised inner edge when Ctl3D.
  QImage Compose() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  // What a derived control draws over the glass, after the composition.
  virtual void PaintOver(QPainter&) {}

 private:
  void Changed();
  QColor color_ = Qt::white;
  TGlassStyle style_ = TGlassStyle::gsSrcAnd;
  bool ctl3d_ = false;
  int repaintRequests_ = 0;
  mutable bool rendering_ = false;
};

// The system colours the colour button draws with.
inline const QColor kWindowFrameColour{0, 0, 0};
inline const QColor kBtnShadowColour{160, 160, 160};
inline const QColor kBtnHighlightColour{255, 255, 255};

class TColorButton : public QPushButton {
 public:
  explicit TColorButton(QWidget* parent = nullptr);
  explicit TColorButton(const QString& caption, QWidget* parent = nullptr);

  QColor Color() const { return color_; }
  void SetColor(const QColor& color);
  // The default-button state; a change repaints.
  void SetButtonStyle(bool isDefault);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QColor color_ = Qt::white;
};

}  // namespace zym
