/*
 * Draws tab captions by hand over shapes that the style still paints. The size hint and the
 * painting both rely on the stored point size and the caption inset, so a change to one must be
 * matched in the other.
 */
#include "client/controls/ui/owner_drawn_tabs.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyleOptionTab>
#include <QStylePainter>

namespace zym {

namespace {
constexpr int kCaptionInset = 4;
}

OwnerDrawnTabBar::OwnerDrawnTabBar(QWidget* parent) : QTabBar(parent) {}

void OwnerDrawnTabBar::SetCaptionPointSize(int points) {
  points_ = points;
  updateGeometry();
  update();
}

QFont OwnerDrawnTabBar::TabFont(int index) const {
  QFont f = font();
  f.setPointSize(points_);
  f.setBold(index == currentIndex());
  return f;
}

// One inset on the left, two on the right, one above and one below: a 40 by 15 text gives a 52 by
// 23 tab.
QSize OwnerDrawnTabBar::tabSizeHint(int index) const {
  // Room for the bold caption whichever tab is active.
  QFont bold = font();
  bold.setPointSize(points_);
  bold.setBold(true);
  const QFontMetrics m(bold);
  const QSize text = m.size(Qt::TextSingleLine, tabText(index));
  return {text.width() + 3 * kCaptionInset, text.height() + 2 * kCaptionInset};
}

void OwnerDrawnTabBar::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  for (int i = 0; i < count(); ++i) {
    QStyleOptionTab opt;
    initStyleOption(&opt, i);
    p.drawControl(QStyle::CE_TabBarTabShape, opt);
    const QRect r = tabRect(i);
    p.setFont(TabFont(i));
    p.setPen(palette().color(QPalette::WindowText));
    const QFontMetrics m(p.font());
    // drawText places the baseline, so the ascent is added to put the text's top at the inset.
    p.drawText(r.topLeft() + QPoint(kCaptionInset, kCaptionInset + m.ascent()), tabText(i));
  }
}

OwnerDrawnTabWidget::OwnerDrawnTabWidget(QWidget* parent) : QTabWidget(parent), bar_(new OwnerDrawnTabBar(this)) {
  // Qt requires the bar to be set before any page is added.
  setTabBar(bar_);
}

}  // namespace zym
