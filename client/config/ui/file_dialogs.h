// The desktop side of the core's file dialogs and busy cursor.
#pragma once

#include <functional>

#include <QStringList>
#include <string>

class QFileDialog;

namespace zym {

// The core's filter "desc|pattern;pattern|desc|pattern" as Qt name filters
// "desc (pattern pattern)"; a dangling description gets the pattern "*".
QStringList QtNameFilters(const std::string& filter);

// Installs a QFileDialog as the file-dialog service and the override cursor
// as the busy cursor. Called once on the GUI thread at start.
// `onShow`, when given, sets the dialog up before it is shown (the client's
// shared open dialog: non-native, its own size).
void InstallFileDialogService(std::function<void(QFileDialog&)> onShow = {});
void InstallBusyCursorService();

}  // namespace zym
