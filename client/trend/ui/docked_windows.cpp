/*
 * Shows, docks and closes the two side windows of the trend panel. Both toggles close a visible
 * window, or else put it into its host through DockInto and then show it, returning the resulting
 * state for the menu's check mark. A separate event filter hides a host once its window has moved
 * to another parent.
 */
#include "client/trend/ui/docked_windows.h"

#include <QEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "client/model/trend_tables.h"

namespace zym {
namespace {

class UndockWatcher : public QObject {
 public:
  // The form owns the watcher, so both end together; the QPointers turn null if a widget is
  // destroyed first.
  UndockWatcher(QWidget* form, QWidget* host) : QObject(form), form_(form), host_(host) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == form_ && event->type() == QEvent::ParentChange && host_ && form_ &&
        form_->parentWidget() != host_)
      host_->hide();
    return QObject::eventFilter(watched, event);
  }

 private:
  QPointer<QWidget> form_;
  QPointer<QWidget> host_;
};

}  // namespace

void DockInto(QWidget* form, QWidget* host) {
  if (!form || !host) return;
  auto* layout = qobject_cast<QVBoxLayout*>(host->layout());
  if (!layout) {
    // A widget holds only one layout, so another kind must go before the new one can be set.
    delete host->layout();
    layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
  }
  // setParent hides the widget, so the caller has to show it afterwards.
  if (form->parentWidget() != host) form->setParent(host, Qt::Widget);
  if (layout->indexOf(form) < 0) layout->addWidget(form);
}

bool ToggleStatisticsDock(QWidget* grid, QWidget* host, QSplitter* splitter) {
  if (!grid) return false;
  if (grid->isVisible()) {
    grid->close();
    return false;
  }
  DockInto(grid, host);
  grid->show();
  if (host) {
    host->show();
    const int h = std::max(host->height(), kMinStatisticsDockHeight);
    if (host->height() < kMinStatisticsDockHeight) host->resize(host->width(), kMinStatisticsDockHeight);
    if (splitter) {
      const int index = splitter->indexOf(host);
      if (index >= 0) {
        QList<int> sizes = splitter->sizes();
        int total = 0;
        for (int s : sizes) total += s;
        // The host takes h; the widgets before it share the rest.
        const int rest = std::max(0, total - h);
        // Widget 0 takes the whole rest: sizes 450, 50, 100 with a host of height 100 at index 2
        // become 500, 0, 100.
        for (int i = 0; i < sizes.size(); ++i) sizes[i] = i == index ? h : (i == 0 ? rest : 0);
        splitter->setSizes(sizes);
      }
    }
  }
  return grid->isVisible();
}

bool ToggleSignalTreeDock(QWidget* explorer, QWidget* host, QTreeView* tree, bool firstPageActive) {
  if (!explorer) return false;
  // While busy, the explorer is neither opened nor closed.
  if (CurvesBusy.load() != 0 || DrawingBusy.load()) return explorer->isVisible();
  if (explorer->isVisible()) {
    explorer->close();
    return false;
  }
  DockInto(explorer, host);
  explorer->show();
  if (host) host->show();
  if (firstPageActive && tree) tree->setFocus(Qt::OtherFocusReason);
  return explorer->isVisible();
}

void HideHostWhenUndocked(QWidget* form, QWidget* host) {
  if (!form || !host) return;
  form->installEventFilter(new UndockWatcher(form, host));
}

}  // namespace zym
