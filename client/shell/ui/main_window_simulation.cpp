/*
 * Binds two menu rows to import functions, one taking the window as a native handle, read at each
 * click, the other as a pointer to the form.
 */
#include "client/shell/ui/main_window_simulation.h"

#include "client/imports/simulation.h"
#include "client/imports/ui/long_term_dialog.h"
#include "client/shell/ui/main_window.h"

namespace zym {

void InstallSimulationCommands(TForm1& form) {
  form.SetCommand("Createsimulationdata1",
                  [&form] { Createsimulationdata1Click(static_cast<WindowHandle>(form.winId())); });
  form.SetCommand("Secondsmergeoflongtermdata", [&form] { SecondsmergeoflongtermdataClick(&form); });
}

}  // namespace zym
