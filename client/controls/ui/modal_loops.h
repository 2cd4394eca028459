// Every nested event loop of the client's windows runs through these: a
// modal dialog (message boxes, file, print, colour and font dialogs
// included), a drag and drop, events handled by hand during a long job. A
// nested loop lets the main window's timers run, and they take the
// workspace lock: called with the lock held, the loop would stop the program
// ("a thread took a lock it already holds"). clang refuses such a call
// (EXCLUDES), and scripts/check-modal-loops keeps direct calls of Qt's loops
// out of the rest of the code. Take what the window needs under the lock,
// release it, then show.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <Qt>
#include <chrono>
#include <functional>
#include <optional>

#include "common/workspace_lock.h"

class QDialog;
class QDrag;
class QWidget;

namespace zym {

// Runs a dialog modally; its result.
int ExecModal(QDialog& dialog) EXCLUDES(WorkspaceMutex);
// Runs a drag and drop until the drop; the action taken.
Qt::DropAction ExecDrag(QDrag& drag, Qt::DropActions actions) EXCLUDES(WorkspaceMutex);
// Handles the events that wait (a long job keeps its window answering).
void ProcessPendingEvents() EXCLUDES(WorkspaceMutex);
// The colour dialog: the chosen colour, nothing when cancelled.
std::optional<QColor> AskColour(const QColor& initial, QWidget* parent) EXCLUDES(WorkspaceMutex);
// The font dialog: the chosen font, nothing when cancelled.
std::optional<QFont> AskFont(const QFont& initial, QWidget* parent) EXCLUDES(WorkspaceMutex);
// Serves events until `done` holds, for work that runs beside the window
// thread (a child process, a worker); once it has taken `showAfter`, a modal
// progress dialog with `label` and a cancel button shows. False when the
// user cancelled before `done` held.
bool WaitWithProgress(const std::function<bool()>& done, const QString& label, const QString& cancelText,
                      std::chrono::milliseconds showAfter, QWidget* parent) EXCLUDES(WorkspaceMutex);

}  // namespace zym
