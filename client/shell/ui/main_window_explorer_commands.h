// The main window's part of the signal explorer's commands: its font items
// run the explorer's, and the explorer's font command ends in the window's
// charset switch.
#pragma once

namespace zym {

class TForm1;

void InstallExplorerCommands(TForm1& form);

}  // namespace zym
