// The keys every window the program makes answers alike, dialogs and the
// modeless windows that take part:
// - Enter on a focused push or tool button presses that button;
// - Enter that no field takes for itself (a field of an Enter chain moves
//   the focus on, see enter_chain.h) presses the window's default button:
//   Ok, or the window's own action such as Search; so does Enter in a
//   calendar, which would otherwise take it to pick the day it shows picked;
// - Escape cancels: a dialog is rejected, a modeless window closes.
// Qt's own dialogs (file, message, colour, font, progress) keep their rules.
#pragma once

class QWidget;

namespace zym {

// Installs the rule for the whole application (the composition root does,
// once); RemoveDialogKeys takes it away again.
void InstallDialogKeys();
void RemoveDialogKeys();
// A modeless window that is no dialog answers the keys as a dialog does:
// Enter as above, Escape closes it.
void AnswerDialogKeys(QWidget& window);

}  // namespace zym
