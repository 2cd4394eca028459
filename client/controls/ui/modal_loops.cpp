/*
 * Wraps Qt's nested event loops and hands their outcome back as plain return values. The wait
 * builds its own loop: a timer polls the caller's condition, opens the progress dialog once the
 * work runs late, and quits on completion or cancel. The timer and cancel handlers share the
 * wait's locals by reference, so both work only while it runs.
 */
#include "client/controls/ui/modal_loops.h"

#include <QColorDialog>
#include <QCoreApplication>
#include <QDialog>
#include <QDrag>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QFontDialog>
#include <QPointer>
#include <QProgressDialog>
#include <QTimer>

namespace zym {

int ExecModal(QDialog& dialog) { return dialog.exec(); }

Qt::DropAction ExecDrag(QDrag& drag, Qt::DropActions actions) { return drag.exec(actions); }

void ProcessPendingEvents() { QCoreApplication::processEvents(); }

std::optional<QColor> AskColour(const QColor& initial, QWidget* parent) {
  // A cancelled colour dialog returns an invalid colour, so validity tells cancel from choice.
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

bool WaitWithProgress(const std::function<bool()>& done, const QString& label, const QString& cancelText,
                      std::chrono::milliseconds showAfter, QWidget* parent) {
  if (done()) return true;
  QEventLoop loop;
  QPointer<QProgressDialog> dialog;
  bool cancelled = false;
  bool arrow = false;  // the arrow pushed over a busy cursor while the dialog shows
  const auto started = std::chrono::steady_clock::now();
  QTimer poll;
  poll.setInterval(20);
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    // Tested before the cancel, so finished work wins when both fall in one 20 ms tick.
    if (done()) {
      loop.quit();
      return;
    }
    // Its button, Escape and its close all end in wasCanceled().
    if (dialog && dialog->wasCanceled()) {
      cancelled = true;
      loop.quit();
      return;
    }
    if (dialog || cancelled || std::chrono::steady_clock::now() - started < showAfter) return;
    dialog = new QProgressDialog(label, cancelText, 0, 0, parent);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->setWindowModality(Qt::ApplicationModal);
    // The poll has already waited `showAfter`; the dialog adds no delay of its own.
    dialog->setMinimumDuration(0);
    QObject::connect(dialog, &QProgressDialog::canceled, &loop, [&] {
      cancelled = true;
      loop.quit();
    });
    QApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
    arrow = true;
    dialog->show();
  });
  poll.start();
  loop.exec();
  poll.stop();
  // Override cursors stack: pop only the arrow pushed here, which uncovers the caller's cursor.
  if (arrow) QApplication::restoreOverrideCursor();
  if (dialog) {
    // Closing a progress dialog emits canceled; blocked, it cannot mark a finished wait as
    // cancelled.
    dialog->blockSignals(true);
    dialog->close();
    delete dialog.data();
  }
  return !cancelled || done();
}

}  // namespace zym
