/*
 * Registers openers that run the report and notes windows as dialogs. The openers hold the main
 * window weakly, because the registry keeps them independently of its lifetime.
 */
#include "client/shell/ui/main_window_reports.h"

#include <QPointer>

#include <QLabel>

#include "client/controls/ui/ui_text.h"
#include "client/reports/ui/expert_notes_window.h"
#include "client/reports/ui/stiffness_report_window.h"
#include "client/reports/ui/strip_report_window.h"
#include "client/shell/launcher_openers.h"
#include "client/shell/ui/file_pickers.h"
#include "client/shell/ui/main_window.h"

namespace zym {

void InstallReportOpeners(TForm1& form) {
  // Turns null when the window is destroyed, so an opener called later returns at once.
  QPointer<TForm1> owner(&form);
  SetLauncherOpener("Expertise1", [owner](const LaunchRequest&) {
    if (!owner) return;
    TForm10& notes = ExpertNotesForm(owner);
    RunDialog(notes);
  });
  SetLauncherOpener("Report1", [owner](const LaunchRequest& r) {
    if (!owner) return;
    TFrmReport& report = StripReportForm(owner);
    // Title and tag are set before RunDialog, so the report already has them when it is shown.
    report.Label1->setText(AnsiToQString(r.reportTitle));
    report.setProperty("Tag", r.reportTag);
    RunDialog(report);
  });
  for (const char* row : {"Millstiffnesstracereport1", "Millstiffnesstracereport2"})
    SetLauncherOpener(row, [owner](const LaunchRequest&) {
      if (!owner) return;
      RunDialog(StiffnessTraceForm(owner));
    });
}

}  // namespace zym
