#include "client/shell/app/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace zym {

QPoint KeptOnScreen(const QRect& frame, const QRect& screen) {
  const auto along = [](int at, int size, int lo, int extent) {
    // The far edge first, so that an oversized frame ends at the near edge.
    return std::max(std::min(at, lo + extent - size), lo);
  };
  return {along(frame.left(), frame.width(), screen.left(), screen.width()),
          along(frame.top(), frame.height(), screen.top(), screen.height())};
}

WindowPlacement::WindowPlacement(QWidget& mainWindow) : main_(&mainWindow) { qApp->installEventFilter(this); }

WindowPlacement::~WindowPlacement() { qApp->removeEventFilter(this); }

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Show || !watched->isWidgetType()) return false;
  auto* w = static_cast<QWidget*>(watched);
  const Qt::WindowType type = w->windowType();
  // Windows, dialogs and tool windows with a frame; frameless tips place
  // themselves (one parks itself off the screen on purpose).
  const bool placed = type == Qt::Window || type == Qt::Dialog ||
                      (type == Qt::Tool && !w->windowFlags().testFlag(Qt::FramelessWindowHint));
  if (!w->isWindow() || w == main_ || !placed) return false;
  QScreen* screen = main_ ? main_->screen() : w->screen();
  if (!screen) return false;
  const QRect frame = w->frameGeometry();
  const QPoint to = KeptOnScreen(frame, screen->availableGeometry());
  if (to != frame.topLeft()) w->move(to);
  return false;
}

}  // namespace zym
