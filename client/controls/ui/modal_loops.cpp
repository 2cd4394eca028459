#include "client/controls/ui/modal_loops.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDrag>
#include <QFontDialog>

namespace zym {

int ExecModal(QDialog& dialog) { return dialog.exec(); }

Qt::DropAction ExecDrag(QDrag& drag, Qt::DropActions actions) { return drag.exec(actions); }

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

std::optional<QColor> AskColour(const QColor& initial, QWidget* parent) {
  const QColor chosen = QColorDialog::getColor(initial, parent);
  if (!chosen.isValid()) return std::nullopt;
  return chosen;
}

std::optional<QFont> AskFont(const QFont& initial, QWidget* parent) {
  bool ok = false;
  const QFont chosen = QFontDialog::getFont(&ok, initial, parent);
  if (!ok) return std::nullopt;
  return chosen;
}

}  // namespace zym
