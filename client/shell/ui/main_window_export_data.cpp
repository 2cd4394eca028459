/*
 * Both commands are free functions that take nothing from the window, so the lambdas capture
 * nothing.
 */
#include "client/shell/ui/main_window_export_data.h"

#include "client/trend/ui/export_dialog.h"
#include "client/shell/ui/main_window.h"

namespace zym {

void InstallExportDataCommands(TForm1& form) {
  form.SetCommand("Exportdatafromfile2", [] { Exportdatafromfile2Click(); });
  form.SetCommand("Exportdatafromfile1", [] { Exportdatafromfile1Click(); });
}

}  // namespace zym
