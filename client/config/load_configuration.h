// Putting a signal configuration into the data model: the configuration of a
// server folder, or a configuration text the user picks; afterwards the
// group copies, every tree and (for a folder) the trend curves follow.
#pragma once

#include <string>

#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {

// Loads a server folder's "online.cfg" (mode 2), else its "Config.csv"
// (mode 1); when neither loads, mode and path stay. A configuration that
// held the logical connection (port -1) keeps it: it is rebuilt from
// "Logicals.ini" for the new one. Groups, trees and the curves' connection
// bindings are rebuilt either way. Reports nothing itself: the readers leave
// their reason in ConfigError.
void LoadConfiguration(WindowHandle owner, const std::string& folder) EXCLUDES(WorkspaceMutex);

// "Open Config File...": asks for a configuration text and loads it (mode 1),
// keeping the logical connection as LoadConfiguration does. A text the
// reader refuses is reported at once in a message box.
void OpenConfigFile(WindowHandle owner) EXCLUDES(WorkspaceMutex);

// Re-binds the curves of the used areas to the connections of the
// configuration in use and stores the used-area count; curves that show a
// recording's samples keep the binding of the file they came from. True
// when a curve's period changed.
bool RebindAreaCurves() REQUIRES(WorkspaceMutex);

// Grows the online link's per-connection state arrays after a new
// configuration; the online link installs it. Without one nothing happens.
void SizeConnectionStateArrays();
void SetConnectionStateArraysSizer(void (*sizer)());

}  // namespace zym
