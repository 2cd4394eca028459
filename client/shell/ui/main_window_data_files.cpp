/*
 * Runs the main window's file, range, time, analysis and print commands, which
 * InstallDataFileCommands binds to item names on the form. The pickers run as dialogs, and the
 * files they list go through OpenMemo to the form's opening. The surface and report commands check
 * shared state under WorkspaceMutex, release it, and then send a LaunchRequest to the opener
 * registered under the row's name. Message boxes and dialogs run after the locked block has ended,
 * so a command copies what it needs into locals inside that block.
 */
#include "client/shell/ui/main_window_data_files.h"

#include <QAction>
#include <QCheckBox>
#include <QTimer>
#include <QImage>
#include <QPageLayout>
#include <QPageSetupDialog>
#include <QPageSize>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPrintDialog>
#include <QPrinter>

#include <memory>

#include "client/alarms/ui/alarm_window.h"
#include "client/analysis/ui/analysis_windows.h"
#include "client/analysis/ui/parameter_dialogs.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/model/trend_tables.h"
#include "client/scene3d/ui/area_view_3d.h"
#include "client/shell/file_search.h"
#include "client/shell/launcher_checks.h"
#include "client/shell/launcher_openers.h"
#include "client/shell/ui/file_pickers.h"
#include "client/shell/ui/main_window.h"
#include "client/shell/ui/range_dialogs.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/time_labels.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "common/program.h"

namespace zym {

namespace {

// The middle of the 12-pixel handle at either end of a cursor line; the SPC
// window's placing keeps a reach of 8 pixels around it.
constexpr int kGripMiddle = 6;

WindowHandle Owner(TForm1& form) { return static_cast<WindowHandle>(form.winId()); }

// Opens the memo's files joined in time (or compared) and empties the window's
// memo once they are handed over.
void OpenMemo(TForm1& form, QPlainTextEdit* memo, std::vector<std::string> lines, int mode) {
  // An empty list opens nothing and leaves the memo as it is, for instance after an accepted
  // search that found no file.
  if (lines.empty()) return;
  form.OpenMemo_OpenDialog(&lines, nullptr, mode);
  memo->clear();
}

// A launcher whose window another part of the client builds: the registered
// opener gets the request.
void Launch(TForm1& form, const char* row, bool owned) {
  LaunchRequest r;
  r.row = row;
  // 0 stands for no owner window.
  r.owner = owned ? Owner(form) : 0;
  RunLauncherOpener(std::move(r));
}

QPrinter& MainPrinter() {
  // Page setup and printing share this one printer, so both dialogs work on the same settings. It
  // is never deleted, so no destructor runs at exit after the QApplication is gone.
  static auto* printer = new QPrinter(QPrinter::HighResolution);
  return *printer;
}

}  // namespace

void SearchDataFilesCommand(TForm1& form) {
  TFormFileSearch& search = FileSearchForm(&form);
  search.PrepareShow(SystemRuleLangStr().Label[567]);
  if (RunDialog(search) == QDialog::Accepted) {
    // Stored on acceptance only; a cancelled search keeps the former folder.
    LastSearchFolder = search.Folder();
    // AppendFiles picks mode 2, which the date and time range commands use as well; otherwise the
    // files open in mode 3.
    OpenMemo(form, search.Memo1, search.MemoLines(), search.AppendFiles->isChecked() ? 2 : 3);
  }
  // Runs after a cancelled search too. The hook may be unset, hence the test.
  if (form.ClearMarks) form.ClearMarks();
}

void DateRangeCommand(TForm1& form) {
  TFormDateRange& picker = DateRangeForm();
  picker.PrepareShow();
  if (RunDialog(picker) == QDialog::Accepted) OpenMemo(form, picker.Memo1, picker.MemoLines(), 2);
}

void TimeRangeCommand(TForm1& form) {
  TFormTimeRange& picker = TimeRangeForm();
  picker.PrepareShow();
  if (RunDialog(picker) == QDialog::Accepted) OpenMemo(form, picker.Memo1, picker.MemoLines(), 2);
}

void ShowUsCommand(TForm1& form) {
  bool shown = false;
  {
    MutexLock lock(WorkspaceMutex);
    MicrosecondsShown = !MicrosecondsShown;
    shown = MicrosecondsShown;
    // The statistics are computed before the grid is refreshed, under the same lock as the switch,
    // so another thread taking the lock does not find the new setting with old figures.
    if (CursorsOn) {
      CursorStatistics();
      RefreshStatisticsGrid();
    }
  }
  if (QAction* a = form.Action(QStringLiteral("Showus1"))) {
    a->setCheckable(true);
    // Set from the copied flag rather than left to the click, so the check mark follows
    // MicrosecondsShown.
    a->setChecked(shown);
  }
}

void TimeConverterCommand() {
  TfrmUTC& form = UtcForm();
  form.PrepareShow();
  RunDialog(form);
  form.Timer1->stop();
}

// Reads the area twice: the first read decides whether it is prepared and refreshed, the second
// takes the values after the refresh. The lock is free during AllRefresh, so the second read may
// refuse what the first accepted, and the test after the block covers both.
void SurfaceCommand(TForm1& form) {
  SurfaceData data;
  SurfaceRefusal refusal = SurfaceRefusal::kFits;
  int area = 0;
  {
    MutexLock lock(WorkspaceMutex);
    area = CurrentArea;
    refusal = ReadSurfaceData(area, data);
    if (refusal == SurfaceRefusal::kFits) PrepareSurfaceArea(area);
  }
  if (refusal == SurfaceRefusal::kFits) {
    form.Panel1()->AllRefresh();
    MutexLock lock(WorkspaceMutex);
    // The values as the refreshed area holds them.
    refusal = ReadSurfaceData(area, data);
    if (CurrentArea > AreasInUse) CurrentArea = AreasInUse;
    data.area = CurrentArea;
  }
  if (refusal != SurfaceRefusal::kFits) {
    ShowMessageBox(MessageBoxRequest{Owner(form), SystemRuleLangStr().Message[0], SurfaceRefusalText(refusal),
                                     MessageIcon::Warning});
    return;
  }
  const SurfaceViewDefaults view;
  LaunchRequest r;
  r.row = "N3DSurface1";
  r.owner = Owner(form);
  // The request points at locals of this function, so an opener must take what it needs before it
  // returns.
  r.surface = &data;
  r.surfaceView = &view;
  RunLauncherOpener(std::move(r));
}

// CheckQualityReport has three outcomes: kSilent ends without a word, kRefused shows a message,
// and otherwise the report opens with the name the check filled in.
void QualityReportCommand(TForm1& form) {
  ReportCheck check = ReportCheck::kSilent;
  std::string name;
  {
    MutexLock lock(WorkspaceMutex);
    check = CheckQualityReport(CurrentArea, name);
  }
  if (check == ReportCheck::kSilent) return;
  if (check == ReportCheck::kRefused) {
    const TLangStr& t = SystemRuleLangStr();
    ShowMessageBox(MessageBoxRequest{Owner(form), t.Message[0], t.Message[61], MessageIcon::Information});
    return;
  }
  LaunchRequest r;
  r.row = "Report1";
  r.owner = Owner(form);
  r.reportTitle = name;
  // The "Report1" opener stores this number in the report's "Tag" property before the dialog runs.
  r.reportTag = 2;
  RunLauncherOpener(std::move(r));
}

void OilFilmFitCommand(TForm1& form) {
  const OilFilmStartValues start;
  LaunchRequest r;
  r.row = "StrFit1";
  r.owner = Owner(form);
  r.oilFilmStart = &start;  // handed over on the first opening only
  RunLauncherOpener(std::move(r));
}

void OilFilmTableCommand(TForm1& form) {
  LaunchRequest r;
  r.row = "Createfilmtable1";
  r.owner = Owner(form);
  RunLauncherOpener(std::move(r));
}

// A page of 1000 by 800 at the origin gives left and top 200 and a size of 600 by 400. A side of
// 400 units or less leaves nothing to draw on.
QRect PrintTargetRect(const QRect& page) { return page.adjusted(200, 200, -200, -200); }

// The window's screen picture (what the print and print-screen commands take).
QPixmap SnapScreen(TForm1& form) { return form.grab(); }

void PrintCommand(TForm1& form) {
  // Taken before the dialog opens, so the page shows the window as it was when the command was
  // chosen. The numbers 1 to 3 in the log calls tell the failure points apart.
  const QPixmap picture = SnapScreen(form);
  if (picture.isNull()) {
    WriteLog(true, "Print1Click", 1, "no picture of the main window");
    return;
  }
  QPrinter& printer = MainPrinter();
  // Set on each print, so the dialog starts from landscape A4 whatever the shared printer held
  // before.
  printer.setPageOrientation(QPageLayout::Landscape);
  printer.setPageSize(QPageSize(QPageSize::A4));
  QPrintDialog dialog(&printer, &form);
  dialog.setObjectName(QStringLiteral("PrintDialog1"));
  if (RunDialog(dialog) != QDialog::Accepted) return;
  QPainter painter;
  if (!painter.begin(&printer)) {
    // Printing stays quiet on the screen; the reason goes to the log.
    WriteLog(true, "Print1Click", 2, "the printer could not start a page");
    return;
  }
  const QRect target = PrintTargetRect(QRect(0, 0, printer.width(), printer.height()));
  // The picture is stretched to fill the target; its proportions are not kept.
  painter.drawPixmap(target, picture);
  // Ended explicitly because the painter's destructor would drop the result.
  if (!painter.end()) WriteLog(true, "Print1Click", 3, "the printer could not finish the page");
}

void PrintSetupCommand(TForm1& form) {
  QPageSetupDialog dialog(&MainPrinter(), &form);
  dialog.setObjectName(QStringLiteral("PrinterSetupDialog1"));
  RunDialog(dialog);
}

void InstallDataFileCommands(TForm1& form) {
  // The stored commands keep this pointer, so the form must be alive whenever one of them runs.
  TForm1* f = &form;
  // On cancel the hook returns false and leaves `names` and `folder` untouched. On true `names`
  // can still be empty, and the memo is then not cleared.
  form.FileSelectDialog = [f](const std::string& caption, std::vector<std::string>& names, std::string& folder) {
    TFormFileSelect& select = FileSelectForm(f);
    select.PrepareShow(caption);
    if (RunDialog(select) != QDialog::Accepted) return false;
    names = select.MemoLines();
    folder = select.Folder();
    if (!names.empty()) select.Memo1->clear();  // handed over to the opening
    return true;
  };
  form.SetCommand(QStringLiteral("ToolButton49"), [f] { SearchDataFilesCommand(*f); });
  form.SetCommand(QStringLiteral("Searchdatafiles1"), [f] { SearchDataFilesCommand(*f); });
  form.SetCommand(QStringLiteral("ToolButton64"), [f] { DateRangeCommand(*f); });
  form.SetCommand(QStringLiteral("ToolButton65"), [f] { TimeRangeCommand(*f); });
  form.SetCommand(QStringLiteral("UTC1"), [] { TimeConverterCommand(); });
  form.SetCommand(QStringLiteral("Showus1"), [f] { ShowUsCommand(*f); });
  if (QAction* a = form.Action(QStringLiteral("Showus1"))) a->setCheckable(true);

  // Windows that exist: opened directly.
  form.SetCommand(QStringLiteral("Curvefit1"), [] { ShowGridCurveFit(); });
  form.SetCommand(QStringLiteral("Curvefit2"), [] { ShowSignalCurveFit(); });
  form.SetCommand(QStringLiteral("FastFouriersetup1"), [f] { FastFouriersetup1(f); });
  form.SetCommand(QStringLiteral("Digitalmeters1"), [] { ShowDigitalMeters(nullptr); });
  form.SetCommand(QStringLiteral("ToolButton63"), [f] {
    // The trend on the screen and its cursor lines: the window opens clear of them.
    QWidget* view = f->Frame21() ? f->Frame21()->viewport() : nullptr;
    // Without a view or a trend panel both stay empty.
    QRect trend;
    std::vector<QPoint> grips;
    if (view && f->Panel1()) {
      // Global coordinates, so that the panel's points can be tested against the view's rectangle.
      trend = QRect(view->mapToGlobal(QPoint(0, 0)), view->size());
      MutexLock lock(WorkspaceMutex);
      // The grips at both ends of the cursor lines of every area on the
      // screen: any of them may be the next one dragged.
      if (CursorsOn)
        for (int a = 1; a <= std::clamp<int>(AreasInUse, 0, kMaxAreas); ++a)
          for (int y : {PanelLayout.CursorLineTop[a] + kGripMiddle, PanelLayout.CursorLineBottom[a] - kGripMiddle})
            for (int x : {CursorX1, CursorX2}) {
              // A line from 100 to 300 has its grips at y 106 and 294, at both cursor positions,
              // so an area gives up to four points. Those scrolled out of the view are dropped.
              const QPoint g = f->Panel1()->mapToGlobal(QPoint(x, y));
              if (trend.contains(g)) grips.push_back(g);
            }
    }
    // The lock ended with the block above, so the window opens without it.
    ShowSpcForm(f, trend, grips);
  });
  form.SetCommand(QStringLiteral("Alarm1"), [f] { Alarm1Click(f); });
  for (const char* row : {"N3D1", "N3DAnalysis1", "ToolButton52"})
    form.SetCommand(QString::fromLatin1(row), [f] { Open3DAreaView(f); });

  // Windows built elsewhere: checks here, then the registered opener.
  form.SetCommand(QStringLiteral("N3DSurface1"), [f] { SurfaceCommand(*f); });
  form.SetCommand(QStringLiteral("Report1"), [f] { QualityReportCommand(*f); });
  form.SetCommand(QStringLiteral("StrFit1"), [f] { OilFilmFitCommand(*f); });
  form.SetCommand(QStringLiteral("Createfilmtable1"), [f] { OilFilmTableCommand(*f); });
  // The item name doubles as the opener's key. `row` points at a string literal, so the pointer
  // each command captures stays valid.
  for (const char* row : {"StretchFitB1", "Millstiffnesstracereport1", "Millstiffnesstracereport2", "Expertise1",
                          "SetpathsofZymServer1", "RequestZymServerEndthecurrentdatafile1"})
    form.SetCommand(QString::fromLatin1(row), [f, row] { Launch(*f, row, true); });

  form.SetCommand(QStringLiteral("Print1"), [f] { PrintCommand(*f); });
  // "Print screen" takes the picture and goes no further.
  form.SetCommand(QStringLiteral("ToolButton47"), [f] { (void)SnapScreen(*f); });
  form.SetCommand(QStringLiteral("PrintSetup1"), [f] { PrintSetupCommand(*f); });
}

}  // namespace zym
