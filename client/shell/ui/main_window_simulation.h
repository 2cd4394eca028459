// The main window's commands of the simulation data file and the long-term
// merge, installed by item name.
#pragma once

namespace zym {

class TForm1;

// Connects "Createsimulationdata1" and "Secondsmergeoflongtermdata".
void InstallSimulationCommands(TForm1& form);

}  // namespace zym
