// The main window's commands of the export dialog of the opened data files.
#pragma once

namespace zym {

class TForm1;

// "Export data from file..." of the File menu (Exportdatafromfile2) and of
// the area popup's "Export data" submenu (Exportdatafromfile1).
void InstallExportDataCommands(TForm1& form);

}  // namespace zym
