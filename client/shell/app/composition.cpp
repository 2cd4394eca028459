#include "client/controls/ui/dialog_keys.h"
#include "client/controls/ui/window_titles.h"
#include "client/controls/ui/ui_text.h"
#include "client/shell/app/composition.h"

#include <QApplication>
#include <QFileDialog>
#include <QIcon>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>
#include <utility>

#include "client/alarms/ui/alarm_window.h"
#include "client/analysis/ui/analysis_windows.h"
#include "client/config/client_settings.h"
#include "client/config/help_documents.h"
#include "client/config/tag_import_commands.h"
#include "client/config/ui/file_dialogs.h"
#include "client/config/ui/help_window.h"
#include "client/config/ui/shell_services.h"
#include "client/datafiles/opened_data_files.h"
#include "client/datafiles/stream_preload.h"
#include "client/dialogs/dialog_values.h"
#include "client/dialogs/ui/setup_dialogs.h"
#include "client/editors/ui/logical_def_form.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/logicals/logicals.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/model/config_read_hook.h"
#include "client/model/drag_state.h"
#include "client/online/online_link.h"
#include "client/reports/ui/cylinder_report.h"
#include "client/shell/app/main_thread_queue.h"
#include "client/shell/app/window_placement.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/curve_load_progress.h"
#include "client/shell/ui/main_window.h"
#include "client/shell/ui/main_window_commands.h"
#include "client/shell/ui/main_window_csv_imports.h"
#include "client/shell/ui/main_window_data_files.h"
#include "client/shell/ui/main_window_explorer_commands.h"
#include "client/shell/ui/main_window_export_data.h"
#include "client/shell/ui/main_window_openers.h"
#include "client/shell/ui/main_window_reports.h"
#include "client/shell/ui/main_window_simulation.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/curve_loading.h"
#include "client/trend/kind_parameters.h"
#include "client/trend/panel_requests.h"
#include "client/trend/ui/curve_export_commands.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/view_commands.h"
#include "common/client/language_hooks.h"
#include "common/log.h"
#include "common/parallel_jobs.h"
#include "common/program.h"
#include "common/view_changes.h"
#include "platform/codepage.h"
#include "platform/local_socket.h"

namespace zym {

namespace {

// The one queue of the application; it lives as long as the application,
// so that work already handed over still runs after a window went.
MainThreadQueue* TheMainThreadQueue(QCoreApplication* app) {
  static QPointer<MainThreadQueue> queue;
  if (!queue) queue = new MainThreadQueue(app);
  return queue;
}

// Every message box of the core, owned by the active window.
void ShowQtMessageBox(const MessageBoxRequest& r) {
  const QMessageBox::Icon icon = r.icon == MessageIcon::Warning    ? QMessageBox::Warning
                                 : r.icon == MessageIcon::Error    ? QMessageBox::Critical
                                 : r.icon == MessageIcon::Question ? QMessageBox::Question
                                                                   : QMessageBox::Information;
  QMessageBox box(icon, AnsiToQString(r.caption), AnsiToQString(MessageLineBreaks(r.text)), QMessageBox::Ok, QApplication::activeWindow());
  box.exec();
}

// The date of the first opened data file, "[yyyy-mm-dd]", as the main
// window's title ends with it; empty while no file is open.
std::string DataFileDateSuffix() {
  MutexLock lock(WorkspaceMutex);
  if (OpenedDataFileCount <= 0 || OpenedDataFiles.empty()) return {};
  return LoadedCaption("", "", OpenedDataFiles[0].StartTime);
}

// After the explorer or the logical-signal editor put a curve on the panel:
// the statistics with the new row, the current area marked, the panel's end
// in view. (The caller then writes the monitored-signal list and asks for the
// redraw.)
void ShowAddedCurve(TForm1& form) {
  {
    MutexLock lock(WorkspaceMutex);
    CursorStatistics();
    GridRebuild = true;
    RefreshStatisticsGrid();
  }
  // The new area is laid out by the redraw its announcement brings, queued
  // before this.
  QMetaObject::invokeMethod(
      form.Panel1(),
      [&form] {
        form.Panel1()->HighlightCurrentArea();
        QScrollBar* bar = form.Frame21()->verticalScrollBar();
        bar->setValue(bar->maximum());
      },
      Qt::QueuedConnection);
}

}  // namespace

void ComposeProcess() {
  QCoreApplication* app = QCoreApplication::instance();
  MainThreadQueue* queue = TheMainThreadQueue(app);
  SetMainThreadDispatcher([queue](std::function<void()> work) { queue->Post(std::move(work)); });
  SetMessageSink(ShowQtMessageBox);
  platform::SetIpcLogSink([](std::string_view line) { WriteLog(true, "LocalSocket", 1, line); });
  // The readers' messages and the information caption follow the language.
  InstallLanguageTextHooks();
  // Every configuration read starts with an empty data span.
  InstallConfigReadHooks();
  // The monitored-signal list and the curve loading read the expressions of
  // the logical signals from the one table.
  InstallLogicalTable();
  // File types and help documents go through the desktop.
  InstallShellServices();
  // Tool buttons take the desktop's icons; a desktop without an icon theme
  // (or one without the common names) falls back to the theme the package
  // depends on.
  QIcon::setFallbackThemeName(QStringLiteral("breeze"));
  // The shared open dialog: not the desktop's own, 960 x 600.
  InstallFileDialogService([](QFileDialog& dialog) {
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.resize(960, 600);
  });
  InstallBusyCursorService();
  // Enter and Escape mean the same in every dialog of the program.
  InstallDialogKeys();
  // Every window shows its whole title.
  InstallWholeTitles();
  // "Print to create pdf report" runs LibreOffice.
  InstallPdfConverter();
  // The signal editor's "Expressions(Double click to edit)" opens the
  // logical-signal form in its expression mode.
  InstallLogicalExpressionEditor();
  // The tag imports stay off while monitoring runs.
  SetLiveMonitoringSource(&OnlineLink::Monitoring);
}

void WithdrawProcess() {
  SetLiveMonitoringSource(nullptr);
  RemoveDialogKeys();
  RemoveWholeTitles();
  SetBusyCursorService(nullptr);
  SetFileDialogService(nullptr);
  platform::SetIpcLogSink(nullptr);
  SetMessageSink(nullptr);
  SetMainThreadDispatcher(nullptr);
}

void ComposeMainWindow(TForm1& form, const CompositionSettings& settings) {
  TPanelA& panel = *form.Panel1();
  TfrmSingalGrid& grid = *form.StatisticsGrid();
  TForm5& explorer = *form.Explorer();

  // ---- The main window's commands kept outside its class ----
  InstallCsvImportCommands(form);
  InstallExportDataCommands(form);
  InstallDataFileCommands(form);
  InstallSimulationCommands(form);
  InstallExplorerCommands(form);
  InstallReportOpeners(form);
  // The windows the launcher rows open (oil film, stretch fit, 3-D surface,
  // server folders, the request to the server).
  InstallWindowOpeners();
  InstallExportDialogs();

  // ---- The trend panel ----
  // Timer1 steps playback: the panel makes the timer's one connection.
  panel.SetTimer(form.Timer1());
  panel.SetTitleCallback([&form](const QString& title) { form.setWindowTitle(title); });
  panel.SetTitleSuffix(DataFileDateSuffix);
  panel.SetSignalTree(form.Panel2(), explorer.TreeView1);
  // The grid follows the cursors and the current area; the navigator page
  // shows area 1 over the whole span.
  panel.SetStatisticsForm(&grid);
  // The time-stamped renderer checks every drawn sample against its limits.
  InstallAlarmCheck(panel);
  // "Cancel all AutoScale" ends with the window's 3-second state refresh.
  panel.SetWatchdogTick([&form] {
    if (MainWindowCommands* commands = CommandInterfaces(form)) commands->Timer3Timer();
  });
  // Requests of the editors and dialogs that the panel carries out.
  SetPlaceAreaButtonsHandler([&panel](int n) {
    MutexLock lock(WorkspaceMutex);
    panel.PlaceAreaButtons(n);
  });
  SetCurveAddedHandler([&form] { ShowAddedCurve(form); });
  // Areas, curves and their display signals changed: a full redraw.
  const int areasSubscription = SubscribeChanges(kAreasChanged, [&panel](uint32_t) { panel.AllRefresh(); });
  SetKindRefreshHandler([&panel] { panel.AllRefresh(); });
  SetPanelPopupRemover([&form] {
    for (QMenu* menu : {form.PopupMenu1(), form.PopupMenu2(), form.PopupMenu3()}) menu->hide();
  });
  SetMaskCaptionHandler([&form](const std::string& caption) {
    if (QAction* item = form.Action("Fastfouriorsetup1")) item->setText(AnsiToQString(caption));
  });
  SetTimeBaseEffectHandler([&panel](const ViewEffect& effect) { panel.CarryOut(effect); });
  // After the statistics setup every curve is reloaded and every area recomputed.
  SetStatSetupFollower([&form] { form.RecomputeAllAreas(); });

  // ---- Help ----
  // The manual that no viewer of the desktop shows opens in the program's own
  // window.
  SetHelpWindowOpener([&form](const std::string& path, const std::string& notice) {
    return ShowHelpWindow(&form, path, notice);
  });

  // ---- The docks ----
  explorer.SetTrendPanel(&panel);
  explorer.SetMainWindow(&form);
  explorer.SetCloseHook([&form] { form.Panel2()->hide(); });
  grid.SetHooks(TfrmSingalGrid::Hooks{
      [&panel] { panel.AllRefresh(); },
      [&form] {
        form.Panel5()->hide();
        if (QAction* item = form.Action("SignalGrid1")) item->setChecked(false);
      },
      [] { return GridCurveFitTable(); }, nullptr, [] { MovedArea.store(0); }});
  // The grid shows the statistics table as its fills announce it.
  const int gridChanges = SubscribeChanges(kStatisticsGridChanged, [shown = QPointer<TfrmSingalGrid>(&grid)](uint32_t) {
    if (shown) shown->GridChanged();
  });
  // Cursors switched off (or on) by any road: the grid's cursor columns follow
  // at once, not at the next redraw.
  const int cursorFollower = SubscribeChanges(kCursorsChanged, [](uint32_t) {
    MutexLock lock(WorkspaceMutex);
    FollowCursorsInGrid();
  });

  // ---- Long loads ----
  auto feedback = std::make_shared<CurveLoadProgress>(&form, settings.curveLoadProgressDelay);
  feedback->SetWindow({[&panel] { return panel.ShownAreas(); },
                       [&panel](const AreaSet& loaded, const AreaSet& whole, bool others) {
                         panel.repaint(panel.DrawLoadedAreas(loaded, whole, others));
                       },
                       [&form](const std::string& text) { form.Frame21()->ShowStatusLine(AnsiToQString(text)); }});
  SetCurveLoadFeedback(feedback.get());
  // The settings file may leave cores to others (0 or none: one per core):
  // the load's readers, the drawing's curve walks and the cursor statistics
  // all keep to it.
  SetParallelThreads(static_cast<unsigned>(std::max<int>(LoadThreads, 0)));

  // ---- Views that follow the loaded configuration ----
  // The live views read the rings and the IndexMap of the configuration
  // just loaded, not those of the one before; a shown meters screen takes
  // its frame layout.
  const int configurationFollower = SubscribeChanges(kConfigurationChanged, [&form](uint32_t) {
    form.Online().FollowConfiguration();
    if (TDigitalMetersForm* meters = DigitalMetersForm(); meters && meters->isVisible()) meters->FormShow();
  });

  // The caption says while monitoring waits for gatherd's shared memory.
  const int liveSourceFollower = SubscribeChanges(kLiveSourceChanged, [&form](uint32_t) { form.UpdateCaption(); });

  // The hooks reach into this window: they go with it.
  QObject::connect(&form, &QObject::destroyed, [feedback, areasSubscription, gridChanges, cursorFollower,
                                                 configurationFollower, liveSourceFollower] {
    UnsubscribeChanges(areasSubscription);
    UnsubscribeChanges(gridChanges);
    UnsubscribeChanges(cursorFollower);
    UnsubscribeChanges(configurationFollower);
    UnsubscribeChanges(liveSourceFollower);
    SetCurveLoadFeedback(nullptr);
    SetParallelThreads(0);
    SetPlaceAreaButtonsHandler(nullptr);
    SetCurveAddedHandler(nullptr);
    SetKindRefreshHandler(nullptr);
    SetPanelPopupRemover(nullptr);
    SetMaskCaptionHandler(nullptr);
    SetTimeBaseEffectHandler(nullptr);
    SetStatSetupFollower(nullptr);
    SetHelpWindowOpener(nullptr);
  });
}

namespace {
// The argument whose preload main began before the Program was made (main
// thread only); the next Program takes it.
std::string g_preloadBegun;

// The program's closing gives up a stream half inflated.
void StartPreloadOf(const std::string& argument) {
  StartStreamPreload(argument, WithTrailingSlash(ProgramDir) + "config.zym", [] { return ShuttingDown.load(); });
}
}  // namespace

void PreloadRecording(const std::string& argument) {
  InitProgramDir();
  StartPreloadOf(argument);
  g_preloadBegun = argument;
}

Program::Program(const std::string& argument, const std::string& programPath, CompositionSettings settings) {
  QApplication::setApplicationName("ZymClient");
  // A recording named on the command line has the streams of the default
  // template's curves inflated while the window is built, from main on when
  // it knew the recording before Qt started.
  if (argument.empty() || std::exchange(g_preloadBegun, {}) != argument) {
    InitProgramDir();
    if (!argument.empty()) StartPreloadOf(argument);
  }
  ComposeProcess();
  form_ = std::make_unique<TForm1>(argument, programPath);
  ComposeMainWindow(*form_, settings);
  placement_ = std::make_unique<WindowPlacement>(*form_);
}

void Program::ShowWindow() { ShowMainWindow(*form_); }

Program::~Program() {
  EndStreamPreload();
  // The alarm window writes its rows before anything goes; the meters
  // screen's feed threads end before the workspace they read.
  DestroyAlarmWindow();
  DestroyDigitalMetersForm();
  placement_.reset();
  form_.reset();
  WithdrawProcess();
}

}  // namespace zym
