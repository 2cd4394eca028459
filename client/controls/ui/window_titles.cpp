#include "client/controls/ui/window_titles.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QMainWindow>
#include <QWidget>

#include <algorithm>

namespace zym {
namespace {

// Qt's own windows are of Qt's classes; the program's are of its own (a
// class without Q_OBJECT reports the Qt class it derives from: a plain
// QDialog or QWidget counts as the program's).
bool ProgramsOwn(const QWidget& w) {
  const QByteArray name(w.metaObject()->className());
  return name == "QDialog" || name == "QWidget" || !name.startsWith('Q');
}

bool HasTitleBar(const QWidget& w) {
  if (!w.isWindow() || qobject_cast<const QMainWindow*>(&w)) return false;
  const Qt::WindowType type = w.windowType();
  if (type != Qt::Window && type != Qt::Dialog && type != Qt::Tool) return false;
  return !(w.windowFlags() & Qt::FramelessWindowHint);
}

class WholeTitles final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // Shown, retitled, or sized anew by its own show (which runs after this
    // filter saw the show) or a language switch.
    const QEvent::Type type = event->type();
    if (type != QEvent::Show && type != QEvent::WindowTitleChange && type != QEvent::Resize) return false;
    if (!watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    // A window the user sizes is only widened as it shows or is retitled.
    if (type == QEvent::Resize && (!w->isVisible() || w->minimumWidth() != w->maximumWidth())) return false;
    if (HasTitleBar(*w) && ProgramsOwn(*w)) KeepTitleWhole(*w);
    return false;
  }
};

WholeTitles* g_titles = nullptr;

}  // namespace

int WidthForTitle(const QString& title) {
  const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  return fm.horizontalAdvance(title) + kTitleFrameRoom;
}

void KeepTitleWhole(QWidget& window) {
  if (window.windowTitle().isEmpty()) return;
  const int need = WidthForTitle(window.windowTitle());
  if (window.width() >= need) return;
  if (window.minimumWidth() == window.maximumWidth()) {
    // A window of one size keeps one size, the wider one.
    window.setFixedWidth(need);
    return;
  }
  // One the user sizes opens wide enough and stays his to size.
  if (window.maximumWidth() < need) window.setMaximumWidth(need);
  window.resize(need, window.height());
}

void InstallWholeTitles() {
  if (g_titles || !qApp) return;
  g_titles = new WholeTitles;
  qApp->installEventFilter(g_titles);
}

void RemoveWholeTitles() {
  if (!g_titles) return;
  if (qApp) qApp->removeEventFilter(g_titles);
  delete g_titles;
  g_titles = nullptr;
}

}  // namespace zym
