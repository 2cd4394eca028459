#include "client/controls/ui/dialog_keys.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace zym {
namespace {

constexpr const char* kAnswersKeys = "zymAnswersDialogKeys";

// Qt's own dialogs (file, message, colour, font, input, progress) are of
// Qt's classes; the program's are of its own namespace. A window class
// without Q_OBJECT reports the nearest Qt class it derives from, so the
// program's plain dialogs count as its own too.
bool QtsOwn(const QWidget* w) {
  const QByteArray name(w->metaObject()->className());
  return name != "QDialog" && name != "QWidget" && name.startsWith('Q');
}

// The window pressed: a push or tool button, not a check or radio box
// (Enter on those is Enter in a field).
QAbstractButton* PressableButton(QWidget* w) {
  auto* b = qobject_cast<QAbstractButton*>(w);
  if (!b || qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) return nullptr;
  return b->isEnabled() && b->isVisible() ? b : nullptr;
}

QPushButton* DefaultButton(QWidget& window) {
  for (QPushButton* b : window.findChildren<QPushButton*>())
    if (b->isDefault() && b->isVisible() && b->window() == &window) return b;
  return nullptr;
}

bool IsEnter(const QKeyEvent& key) {
  return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
         (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

// A window that answers the keys: a dialog of the program's own, or a
// modeless window that takes part.
bool AnswersKeys(const QWidget& window) {
  return !QtsOwn(&window) && (qobject_cast<const QDialog*>(&window) || window.property(kAnswersKeys).toBool());
}

// Enter in an editable list box: the text its inline completion offers
// (selected after the typed part) counts as typed, and the key goes on to
// the window as from any field. Qt's completion would take the key itself
// to accept the text, and the window would wait for a second Enter.
void PassEnterOfEditableList(QObject* watched, const QKeyEvent& key) {
  auto* list = qobject_cast<QComboBox*>(watched);
  if (!list || !list->isEditable() || !list->lineEdit() || !IsEnter(key) || !AnswersKeys(*list->window())) return;
  list->lineEdit()->deselect();
}

// The day table of a month calendar: it takes Enter for itself, to pick the
// day its cursor stands on, which is picked already.
bool IsCalendarDays(const QObject* watched) {
  const auto* view = qobject_cast<const QAbstractItemView*>(watched);
  return view && qobject_cast<const QCalendarWidget*>(view->parentWidget());
}

class DialogKeys final : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    PassEnterOfEditableList(watched, *static_cast<QKeyEvent*>(event));
    // Enter in a calendar presses the window's default, as in a field that
    // takes no Enter: a window that opens on its calendar is confirmed there.
    if (IsCalendarDays(watched) && IsEnter(*static_cast<QKeyEvent*>(event))) {
      QWidget* window = static_cast<QWidget*>(watched)->window();
      QPushButton* b = AnswersKeys(*window) ? DefaultButton(*window) : nullptr;
      if (!b) return false;
      if (b->isEnabled()) b->click();
      return true;
    }
    // The window sees a key only when no widget inside took it first: the
    // fields' own steps and the windows' own key handling come before.
    auto* window = static_cast<QWidget*>(watched);
    if (!window->isWindow() || !AnswersKeys(*window)) return false;
    const bool dialog = qobject_cast<QDialog*>(window) != nullptr;
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if (mods != Qt::NoModifier) return false;
    if (IsEnter(*key)) {
      // The window's own focus, also while it is not yet the active window.
      QWidget* focus = window->focusWidget();
      if (QAbstractButton* b = focus && focus->window() == window ? PressableButton(focus) : nullptr) {
        b->click();
        return true;
      }
      if (QPushButton* b = DefaultButton(*window)) {
        if (b->isEnabled()) b->click();
        return true;
      }
      return false;
    }
    if (key->key() == Qt::Key_Escape && !dialog) {
      window->close();
      return true;
    }
    return false;
  }
};

DialogKeys* g_keys = nullptr;

}  // namespace

void InstallDialogKeys() {
  if (g_keys || !qApp) return;
  g_keys = new DialogKeys;
  qApp->installEventFilter(g_keys);
}

void RemoveDialogKeys() {
  if (!g_keys) return;
  if (qApp) qApp->removeEventFilter(g_keys);
  delete g_keys;
  g_keys = nullptr;
}

void AnswerDialogKeys(QWidget& window) { window.setProperty(kAnswersKeys, true); }

}  // namespace zym
