// The csv and text imports of the File menu, connected to their items by
// name, and the main window's parts of the closing step every import shares
// (time base, area recomputation, the realtime-clock check mark, the
// overwrite question).
#pragma once

namespace zym {

class TForm1;

void InstallCsvImportCommands(TForm1& form);

}  // namespace zym
