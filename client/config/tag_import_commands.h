// The main window's tag-import commands: WinCC tags by S7 (three-file export
// or single list), WinCC tags by OPC and KEPServerEX tag lists. Each asks for
// its file(s) through the file-dialog service, imports, and on success makes
// the imported list the configuration (mode 1, the chosen file as its path)
// and refreshes the trees; a failure is shown in a "System information" box.
#pragma once

#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

void OpenWinCCtag1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void OpenWinCCtag2Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void OpenWinCCtagasOPC1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);
void OpenKEPServerEX1Click(WindowHandle owner) EXCLUDES(WorkspaceMutex);

// The online link's worker threads read the configuration while live
// monitoring is on, so the imports are disabled then: the main window's
// button-state update enables their menu items from this answer, and each
// command checks it again. The online link installs the source of the
// monitoring state; without one monitoring counts as off.
bool TagImportCommandsEnabled();
void SetLiveMonitoringSource(bool (*monitoring)());

}  // namespace zym
