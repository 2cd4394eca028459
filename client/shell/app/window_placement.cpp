#include "client/shell/app/window_placement.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>

#include "client/config/client_settings.h"

namespace zym {

QPoint KeptOnScreen(const QRect& frame, const QRect& screen) {
  const auto along = [](int at, int size, int lo, int extent) {
    // The far edge first, so that an oversized frame ends at the near edge.
    return std::max(std::min(at, lo + extent - size), lo);
  };
  return {along(frame.left(), frame.width(), screen.left(), screen.width()),
          along(frame.top(), frame.height(), screen.top(), screen.height())};
}

void ShowMainWindow(QWidget& window) {
  QScreen* primary = QGuiApplication::primaryScreen();
  if (!primary) {
    window.show();
    return;
  }
  // Numbers from the settings file: kept far from int's ends before any sum.
  constexpr long long kFar = 1'000'000;
  const long long left = std::clamp<long long>(MainWindowLeft, -kFar, kFar);
  const long long top = std::clamp<long long>(MainWindowTop, -kFar, kFar);
  const long long width = std::clamp<long long>(1LL * MainWindowRight - MainWindowLeft, 0, kFar);
  const long long height = std::clamp<long long>(1LL * MainWindowBottom - MainWindowTop, 0, kFar);
  if (width > 0 && height > 0) {
    const QRect stored(QPoint(static_cast<int>(left), static_cast<int>(top)),
                       QSize(static_cast<int>(width), static_cast<int>(height)));
    QScreen* best = nullptr;
    long long bestArea = 0;
    for (QScreen* screen : QGuiApplication::screens()) {
      const QRect common = screen->availableGeometry() & stored;
      const long long area = common.isEmpty() ? 0 : 1LL * common.width() * common.height();
      if (area > bestArea) {
        bestArea = area;
        best = screen;
      }
    }
    // A screen that went away (or a smaller desktop) leaves the place
    // nowhere: the window comes back wholly on a screen, no larger than it.
    const QRect avail = (best ? best : primary)->availableGeometry();
    QRect placed(stored.topLeft(), stored.size().boundedTo(avail.size()));
    placed.moveTopLeft(KeptOnScreen(placed, avail));
    window.setGeometry(placed);
    if (MainWindowMaximized) window.showMaximized();
    else window.show();
    return;
  }
  const QRect avail = primary->availableGeometry();
  QRect normal(QPoint(), avail.size() * 0.9);
  normal.moveCenter(avail.center());
  window.setGeometry(normal);
  window.showMaximized();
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
