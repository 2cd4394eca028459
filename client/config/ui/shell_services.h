// The desktop services behind file-type registration and help documents:
// installed by the client at start, so the core stays free of Qt.
#pragma once

#include <string>
#include <vector>

namespace zym {

// Starts the tool with an argument list, never through a shell, when it is
// installed; does not wait for it. False when the tool is missing or did not
// start.
bool RunDesktopTool(const std::string& program, const std::vector<std::string>& args);

// Hands an existing regular file, given by its absolute path, to the
// desktop's application for it. False for anything else, or when the desktop
// refuses it.
bool OpenDocumentWithDesktop(const std::string& absolutePath);

// Installs both as the runner of RegisterFileType and the opener of
// OpenHelpDocument.
void InstallShellServices();

}  // namespace zym
