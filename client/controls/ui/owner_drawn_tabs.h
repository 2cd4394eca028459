// Page controls whose tabs the editors draw themselves: the active tab's
// caption in bold, at the dialog's font size, 4 pixels right of and below the
// tab's top-left corner. Shared by the editors and the signal explorer.
#pragma once

#include <QFont>
#include <QTabBar>
#include <QTabWidget>

namespace zym {

class OwnerDrawnTabBar : public QTabBar {
 public:
  explicit OwnerDrawnTabBar(QWidget* parent = nullptr);

  // Caption font size in points (9 or 10 in the editors).
  void SetCaptionPointSize(int points);
  // The font the caption of tab `index` is drawn with.
  QFont TabFont(int index) const;

 protected:
  QSize tabSizeHint(int index) const override;
  void paintEvent(QPaintEvent* event) override;

 private:
  int points_ = 9;
};

class OwnerDrawnTabWidget : public QTabWidget {
 public:
  explicit OwnerDrawnTabWidget(QWidget* parent = nullptr);
  OwnerDrawnTabBar* Bar() const { return bar_; }

 private:
  OwnerDrawnTabBar* bar_;
};

}  // namespace zym
