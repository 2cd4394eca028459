#include "client/controls/ui/enter_chain.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWidget>

namespace zym {

void SelectTextOf(QWidget* field) {
  if (auto* e = qobject_cast<QLineEdit*>(field)) e->selectAll();
  else if (auto* s = qobject_cast<QAbstractSpinBox*>(field)) s->selectAll();
  else if (auto* c = qobject_cast<QComboBox*>(field); c && c->lineEdit()) c->lineEdit()->selectAll();
}

void ShowFocusMovedByEnter(QWidget* from) {
  // The window's own focus: it moved even while the window is not the
  // active one (a window manager that has not yet handed it over).
  QWidget* now = from ? from->window()->focusWidget() : QApplication::focusWidget();
  if (!now || now == from) return;
  SelectTextOf(now);
  // A move by a key, as by Tab: the style then draws where the focus is on
  // a button or a list too, not only in a field with its caret.
  now->window()->setAttribute(Qt::WA_KeyboardFocusChange);
  now->update();
}

void EnterChain::OnEnter(QWidget* field, std::function<void()> step) {
  if (!field) return;
  if (steps_.find(field) == steps_.end()) {
    field->installEventFilter(this);
    // A field that goes away takes its step along.
    connect(field, &QObject::destroyed, this, [this](QObject* gone) { steps_.erase(gone); });
  }
  steps_[field] = std::move(step);
}

void EnterChain::MoveOnEnter(QWidget* field, std::vector<QWidget*> next) {
  OnEnter(field, [next = std::move(next)] { FocusFirstEnabled(next); });
}

bool EnterChain::FocusFirstEnabled(const std::vector<QWidget*>& candidates) {
  for (QWidget* w : candidates)
    if (w && w->isEnabled()) {
      w->setFocus(Qt::OtherFocusReason);
      return true;
    }
  return false;
}

bool EnterChain::FocusLastEnabled(const std::vector<QWidget*>& candidates) {
  bool any = false;
  for (QWidget* w : candidates)
    if (w && w->isEnabled()) {
      w->setFocus(Qt::OtherFocusReason);
      any = true;
    }
  return any;
}

bool EnterChain::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      const auto it = steps_.find(watched);
      if (it != steps_.end()) {
        const std::function<void()> step = it->second;  // the step may replace itself
        step();
        ShowFocusMovedByEnter(qobject_cast<QWidget*>(watched));
        return true;
      }
    }
  }
  return QObject::eventFilter(watched, event);
}

}  // namespace zym
