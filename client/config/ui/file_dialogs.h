// The desktop side of the core's file dialogs and busy cursor.
#pragma once

#include <QStringList>
#include <string>

namespace zym {

// The core's filter "desc|pattern;pattern|desc|pattern" as Qt name filters
// "desc (pattern pattern)"; a dangling description gets the pattern "*".
QStringList QtNameFilters(const std::string& filter);

// Installs a QFileDialog as the file-dialog service and the override cursor
// as the busy cursor. Called once on the GUI thread at start.
void InstallFileDialogService();
void InstallBusyCursorService();

}  // namespace zym
