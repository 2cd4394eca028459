// The openers of the strip thickness report, the mill stiffness trace report
// and the expert notes, registered under their menu rows.
#pragma once

namespace zym {

class TForm1;

// Registers the openers of "Report1", "Millstiffnesstracereport1",
// "Millstiffnesstracereport2" and "Expertise1"; the windows are owned by `form`.
void InstallReportOpeners(TForm1& form);

}  // namespace zym
