// The desktop services behind file-type registration and help documents:
// installed by the client at start, so the core stays free of Qt.
#pragma once

#include <string>
#include <vector>

#include "client/config/help_documents.h"

namespace zym {

// Starts the tool with an argument list, never through a shell, when it is
// installed; does not wait for it. False when the tool is missing or did not
// start.
bool RunDesktopTool(const std::string& program, const std::vector<std::string>& args);

// Hands an existing regular file, given by its absolute path, to the
// desktop's application for it through xdg-open. False for anything else,
// when xdg-open is not installed or does not start; when it ends saying that
// no viewer took the file, `failed` is called on the main thread.
bool OpenDocumentWithDesktop(const std::string& absolutePath, const ViewerFailed& failed);

// Installs both as the runner of RegisterFileType and the opener of
// OpenHelpDocument.
void InstallShellServices();

}  // namespace zym
