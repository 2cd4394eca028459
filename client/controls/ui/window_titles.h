// Every window the program makes shows its whole title: a window narrower
// than its title needs in the title bar's font, with room for the frame's
// icon and buttons, grows to that width when it shows and whenever its title
// changes (a language switch); a window of one size also when it is sized
// anew while shown (its own show may size it). A window the user sizes
// stays his to size. Only windows grow; none is made narrower. The main
// window, whose title names the open file, and Qt's own dialogs (message,
// file, progress) keep their width.
#pragma once

class QString;
class QWidget;

namespace zym {

// Installs the rule for the whole application (the composition root does,
// once); RemoveWholeTitles takes it away again.
void InstallWholeTitles();
void RemoveWholeTitles();

// The room the frame takes beside the title: its icon and three buttons.
inline constexpr int kTitleFrameRoom = 140;

// The width of a window whose title bar shows `title` whole.
int WidthForTitle(const QString& title);

// Widens `window` to hold its title (the rule above, for one window).
void KeepTitleWhole(QWidget& window);

}  // namespace zym
