/*
 * Connects the CSV import commands to the main window in both directions. Each menu command calls
 * its import routine with the window's handle, and four hooks let the import code reach back to
 * show the time base, refresh the display, set the clock check mark and ask questions. The hooks
 * are cleared when the window is destroyed.
 */
#include "client/shell/ui/main_window_csv_imports.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>

#include "client/controls/ui/modal_loops.h"
#include "client/controls/ui/ui_text.h"
#include "client/imports/csv_imports.h"
#include "client/imports/import_course.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/ui/trend_panel.h"

namespace zym {

void InstallCsvImportCommands(TForm1& form) {
  TForm1* f = &form;
  // The handle is fetched at each click, because Qt can give a widget a new native window during
  // its life.
  const auto owner = [f] { return static_cast<WindowHandle>(f->winId()); };
  struct Row {
    const char* name;
    void (*run)(WindowHandle);
  };
  static const Row kRows[] = {
      {"OpenExcelcsvfile1", OpenExcelcsvfile1Click},
      {"OpenExcelcsvfilewithrealtime1", OpenExcelcsvfilewithrealtime1Click},
      {"OpenExcelcsvfileofexportedbyZym1", OpenExcelcsvfileofexportedbyZym1Click},
      {"Opencommaseparateddatafiles1", Opencommaseparateddatafiles1Click},
      {"OpenExcelrowcsv1", OpenExcelrowcsv1Click},
  };
  // Captures copies of `owner` and `run`, since the command runs long after this function has
  // returned.
  for (const Row& row : kRows) form.SetCommand(row.name, [owner, run = row.run] { run(owner()); });

  import_course::SetImportedFileTimeBase([f] { f->Panel1()->ShowTimeBase(); });
  // The caption names the imported file's start date.
  import_course::SetImportedFileRefresh([f] {
    f->UpdateCaption();
    f->RecomputeAllAreas();
    f->TellMissingSignals();
  });
  import_course::SetRealtimeClockCheckHandler([f](bool on) {
    if (QAction* a = f->Action("Realtimeclock1")) a->setChecked(on);
  });
  import_course::SetQuestionService([f](const MessageBoxRequest& r) {
    QMessageBox box(QMessageBox::Question, AnsiToQString(r.caption), UiText(r.text),
                    QMessageBox::Yes | QMessageBox::No, f);
    // Only Yes gives true; closing the box with Escape counts as No.
    return ExecModal(box) == QMessageBox::Yes;
  });
  // The hooks reach into this window: they go with it.
  QObject::connect(&form, &QObject::destroyed, [] {
    import_course::SetImportedFileTimeBase(nullptr);
    import_course::SetImportedFileRefresh(nullptr);
    import_course::SetRealtimeClockCheckHandler(nullptr);
    import_course::SetQuestionService(nullptr);
  });
}

}  // namespace zym
