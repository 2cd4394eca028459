// TColorButton: a push button whose face colour can be set; it draws its
// own frame, face and centred caption.
#pragma once

#include <QPushButton>
#include <cstdint>

namespace zym {

class TColorButton : public QPushButton {
  Q_OBJECT
 public:
  explicit TColorButton(QWidget* parent = nullptr);
  uint32_t Color() const { return color_; }
  // Stores the face colour and repaints when it changed.
  void SetColor(uint32_t colorRef);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  uint32_t color_ = 0xFFFFFF;
};

}  // namespace zym
