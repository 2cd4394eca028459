// The desktop side of the core's file dialogs and busy cursor.
#pragma once

#include <functional>
#include <memory>

#include <QStringList>
#include <string>

class QAbstractFileIconProvider;
class QFileDialog;

namespace zym {

// The core's filter "desc|pattern;pattern|desc|pattern" as Qt name filters
// "desc (pattern pattern)"; a dangling description gets the pattern "*".
QStringList QtNameFilters(const std::string& filter);

// The pictures and type names of the file dialogs' lists, taken from the
// names and kinds of the entries alone: no file is opened to guess its
// type, so a folder such as /proc, whose entries may block a reader, lists
// at once and never stops the window thread.
std::unique_ptr<QAbstractFileIconProvider> MakeNameOnlyIconProvider();

// Installs a QFileDialog as the file-dialog service and the override cursor
// as the busy cursor. Called once on the GUI thread at start. The dialogs
// list their entries with MakeNameOnlyIconProvider's pictures.
// `onShow`, when given, sets the dialog up before it is shown (the client's
// shared open dialog: non-native, its own size).
void InstallFileDialogService(std::function<void(QFileDialog&)> onShow = {});
void InstallBusyCursorService();

}  // namespace zym
