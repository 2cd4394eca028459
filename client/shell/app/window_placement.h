// Keeps the program's windows on the screen of the main window: each window
// or dialog that opens with part of it off that screen (a remembered place
// from a larger desktop, a wide window centred on a small main window) is
// moved just far enough to lie wholly on it.
#pragma once

#include <QObject>
#include <QPointer>
#include <QPoint>
#include <QRect>

class QWidget;

namespace zym {

// The top-left corner nearest to frame's that puts `frame` wholly inside
// `screen`; a frame wider (taller) than the screen keeps its left (top) edge
// on the screen.
QPoint KeptOnScreen(const QRect& frame, const QRect& screen);

// Shows the main window as it was when it last closed (the settings'
// MainWindow place, size and maximised state), on the screen that holds
// most of that place; a place off every screen is moved onto the primary
// one. Without a stored place: maximised on the primary screen, returning to
// 90 % of it, centred.
void ShowMainWindow(QWidget& window);

// Installed on the application while it lives; the main window itself stays
// where it is.
class WindowPlacement : public QObject {
 public:
  explicit WindowPlacement(QWidget& mainWindow);
  ~WindowPlacement() override;
  WindowPlacement(const WindowPlacement&) = delete;
  WindowPlacement& operator=(const WindowPlacement&) = delete;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QPointer<QWidget> main_;
};

}  // namespace zym
