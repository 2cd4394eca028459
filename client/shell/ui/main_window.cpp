#include "client/datafiles/stream_preload.h"
#include "client/controls/ui/ui_text.h"
#include "client/shell/ui/main_window.h"
#include "client/shell/ui/main_window_commands.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>
#include <QApplication>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QFont>
#include <QHeaderView>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>

#include <cstdlib>
#include <ctime>
#include <filesystem>

#include "client/config/client_settings.h"
#include "client/config/load_configuration.h"
#include "client/config/signal_trees.h"
#include "client/config/start_globals.h"
#include "client/config/ui/file_dialogs.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/datafiles/analysis_file.h"
#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/drag_state.h"
#include "client/model/pen_brush.h"
#include "client/model/trend_tables.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/shell/shell_state.h"
#include "client/shell/key_commands.h"
#include "client/shell/language_switch.h"
#include "client/trend/draw_geometry.h"
#include "client/trend/area_cache.h"
#include "common/client/language_ini.h"
#include "client/controls/ui/dialog_base.h"
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <chrono>
#include "client/trend/area_editing.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/curve_loading.h"
#include "client/trend/derived_curves.h"
#include "client/trend/view_commands.h"
#include "client/trend/area_commands.h"
#include "client/trend/curve_exports.h"
#include "client/trend/mouse_gestures.h"
#include "client/trend/ui/small_windows.h"
#include "client/trend/ui/statistics_grid_window.h"
#include "client/online/online_link.h"
#include "common/shared_maps.h"
#include "common/text_ops.h"
#include "client/trend/ui/trend_panel.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/client_id.h"
#include "common/config_reader.h"
#include "common/frame_layout.h"
#include "common/log.h"
#include "common/program.h"
#include "common/view_changes.h"
#include "platform/codepage.h"
#include "platform/paths.h"
#include "client/model/sample_summary.h"

namespace zym {

std::string LastDataFolder;

namespace {

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}
bool Exists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::exists(path, ec);
}

constexpr int kGridRowsAtFirstStart = 5;

// The height of `dock` that shows `rows` rows of `view`: what the dock puts
// around the rows as laid out now (title, header, page tabs, frame) and the
// horizontal scroll bar, which the grid's many columns bring.
int GridDockHeightFor(const QDockWidget& dock, const QTableView& view, int rows) {
  int around = dock.height() - view.viewport()->height();
  const QScrollBar* bar = view.horizontalScrollBar();
  if (!bar->isVisible() && view.horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) around += bar->sizeHint().height();
  return around + rows * view.verticalHeader()->defaultSectionSize();
}

}  // namespace

// ---- TFrame2 ----

TFrame2::TFrame2(QWidget* parent) : QScrollArea(parent) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFrameShape(QFrame::NoFrame);
}

void TFrame2::ShowStatusLine(const QString& text) {
  if (text.isEmpty()) {
    if (!status_ || status_->isHidden()) return;
    status_->hide();
    setViewportMargins(0, 0, 0, 0);
    return;
  }
  if (!status_) {
    status_ = new QLabel(this);
    status_->setObjectName("StatusLine");
    status_->setAutoFillBackground(true);
    QPalette pal = status_->palette();
    pal.setColor(QPalette::Window, QColor(255, 244, 206));
    pal.setColor(QPalette::WindowText, QColor(128, 0, 0));
    status_->setPalette(pal);
    status_->setContentsMargins(6, 2, 6, 2);
  }
  status_->setText(text);
  status_->show();
  PlaceStatusLine();
}

QString TFrame2::StatusLine() const { return status_ && !status_->isHidden() ? status_->text() : QString(); }

void TFrame2::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  PlaceStatusLine();
}

void TFrame2::PlaceStatusLine() {
  if (!status_ || status_->isHidden()) return;
  const int h = status_->sizeHint().height();
  setViewportMargins(0, h, 0, 0);
  const QRect inner = contentsRect();
  status_->setGeometry(inner.left(), inner.top(), inner.width(), h);
  status_->raise();
}

bool TFrame2::focusNextPrevChild(bool next) {
  // QScrollArea scrolls the newly focused child into view; the trend panel's
  // controls must never move the view.
  if (ScrollOnFocus) return QScrollArea::focusNextPrevChild(next);
  return QWidget::focusNextPrevChild(next);
}

// ---- FormCreate ----

TForm1::TForm1(const std::string& arg, const std::string& programPath, QWidget* parent)
    : QMainWindow(parent), programPath_(programPath) {
  setObjectName("Form1");
  // 5. Interface texts of the built-in languages.
  InitLanguageTexts();
  // 6. Random generator.
  std::srand(static_cast<unsigned>(std::time(nullptr)));

  frame21_ = new TFrame2(this);
  frame21_->setObjectName("Frame21");
  frame21_->setWidgetResizable(false);
  frame21_->viewport()->installEventFilter(this);
  setCentralWidget(frame21_);
  panel1_ = new TPanelA;
  panel1_->setObjectName("Panel1");
  frame21_->setWidget(panel1_);
  panel1_->SetParentFrame(frame21_);

  panel2_ = new QDockWidget(this);
  panel2_->setObjectName("Panel2");
  panel2_->setFeatures(QDockWidget::DockWidgetClosable | QDockWidget::DockWidgetMovable |
                       QDockWidget::DockWidgetFloatable);
  // The signal explorer registers its own trees for the configuration load.
  explorer_ = SignalExplorer(panel2_);
  explorer_->setParent(panel2_, Qt::Widget);  // docked: not a tool window of its own
  panel2_->setWidget(explorer_);
  addDockWidget(Qt::LeftDockWidgetArea, panel2_);
  panel5_ = new QDockWidget(this);
  panel5_->setObjectName("Panel5");
  panel5_->setFeatures(panel2_->features());
  grid_ = new TfrmSingalGrid(panel5_);
  panel5_->setWidget(grid_);
  addDockWidget(Qt::BottomDockWidgetArea, panel5_);

  // Playback's 100-ms timer; the trend panel steps on it (the composition
  // hands it over).
  timer1_ = new QTimer(this);
  timer1_->setObjectName("Timer1");
  timer1_->setInterval(100);

  BuildMenus();
  // The window's one bus listener: registered messages go to the online
  // link first, then to the handlers added by other commands.
  MainWindowCommands& commands = InstallCommandInterfaces(*this);
  commands.OnBusMessage = [this](uint32_t id, const platform::BusDatagram& m) {
    DispatchBusMessage(id, m.value1, m.value2);
  };
  // The periodic state refresh shows its pictures from the window's list.
  commands.SetToolPicture = [](QAction* a, int index) { a->setIcon(Picture(index)); };
  // The form previews every key of its controls.
  qApp->installEventFilter(this);
  // The hooks whose bodies exist now.
  NewAnalysis = [this] { panel1_->NewAnalysis(); };
  ClearDragPick = [] {
    MutexLock lock(WorkspaceMutex);
    DragArea = 0;
    DragCurve = 0;
    SelectedArea = 0;
    SelectedCurve = 0;
  };

  {
    MutexLock lock(WorkspaceMutex);
    // 7. The view flags into the controls.
    Action("ToolButton41")->setChecked(YScaleShown != 0);
    Action("ToolButton42")->setChecked(NamesShown != 0);
    Action("EnabledynamicStatGridRefresh1")->setChecked(DynamicGridRefreshOn);
    // 12. Defaults owned elsewhere.
    PlaybackStepMs = 150.0;
    PlaybackStepIncrement = 25.0;
    OnlineTime = 600000.0;
  }
  // 8. The owner of message boxes.
  MessageOwner = static_cast<WindowHandle>(winId());
  // 9. No font is written anywhere: Arial is drawn with its metric twin.
  QFont::insertSubstitution("Arial", "Liberation Sans");
  // 10. The shared open dialog is the program's (composition).
  // 11. The configuration load runs once the event loop does.
  OnlineRefreshBusy = false;
  QMetaObject::invokeMethod(this, &TForm1::WMScanServerPath, Qt::QueuedConnection);
  RefreshWhenPausing = true;
  // 15. Settings.
  LangIndex = 0;
  const bool read = ReadClientIni();
  // Without settings the explorer starts at its designed width, not at the
  // width its dock has before the window was ever laid out.
  ApplyStartSettings(read, kDefaultSignalTreeWidth, GetSystemDefaultLangID(), Exists("language.ini"));
  Action("Ondatarefwhenpausing1")->setChecked(RefreshWhenPausing.load());
  // 17. The command line.
  ResetCommandLine();
  ClassifyCommandLine(arg);
}

TForm1::~TForm1() {
  if (!closed_) FormClose();
  // FormDestroy: the trend panel's graphics.
  MutexLock lock(WorkspaceMutex);
  panel1_->FreeGraphics();
}

QAction* TForm1::Action(const QString& name) const {
  const auto it = actions_.find(name);
  return it == actions_.end() ? nullptr : it->second;
}

QAction* TForm1::MakeAction(const QString& name, const QString& text, void (TForm1::*slot)(), bool checkable) {
  // A command connected before the menus placed it keeps its one action.
  QAction* a = Action(name);
  if (a) {
    a->setText(text);
  } else {
    a = new QAction(text, this);
    a->setObjectName(name);
  }
  a->setCheckable(checkable);
  actions_[name] = a;
  if (slot) SetCommand(name, [this, slot] { (this->*slot)(); });
  return a;
}

void TForm1::SetCommand(const QString& name, std::function<void()> run) {
  QAction* a = Action(name);
  if (!a) {
    a = new QAction(name, this);
    a->setObjectName(name);
    actions_[name] = a;
  }
  a->setEnabled(true);  // placed without a target until now
  // One target per command (a button and its menu item are one command): a
  // later connection replaces the earlier one.
  const QString key = CanonicalName(name);
  if (auto old = commandConnections_.find(key); old != commandConnections_.end()) disconnect(old->second);
  commandConnections_[key] = connect(a, &QAction::triggered, this, [run = std::move(run)] {
    if (run) run();
  });
}

QAction* TForm1::MakeCommand(const QString& name, const QString& text, std::function<void()> run, bool checkable) {
  QAction* a = MakeAction(name, text, nullptr, checkable);
  if (run) SetCommand(name, std::move(run));
  return a;
}

// BuildMenus and the command map: main_window_commands.cpp.

// ---- FormShow ----

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  FormShow();
}

void TForm1::FormShow() {
  if (MainFormShown) return;
  // 1. Shared globals and file types.
  InitClientGlobals(static_cast<WindowHandle>(winId()), programPath_);
  // 2. Caption.
  const std::string name = CurrentLangStr().SoftName.empty() ? "ZymClient" : CurrentLangStr().SoftName;
  setWindowTitle(AnsiToQString(name));
  // 4. Layout from the settings.
  // The docks are sized once the window's first layout has placed them; a
  // size given before that is replaced by the docks' own hints.
  SizeExplorerDock();
  QMetaObject::invokeMethod(
      this,
      [this] {
        resizeDocks({panel5_}, {std::max<int>(StatGridHeight, 40)}, Qt::Vertical);
        // A first start shows a useful part of the grid: its header and at
        // least five rows, measured with the docks laid out at that height
        // (before the first paint, so the panel is drawn once at its size).
        if (!ClientSettingsFound && panel5_->isVisible() && grid_->Grid()) {
          if (layout()) layout()->activate();
          const int needed = GridDockHeightFor(*panel5_, *grid_->Grid(), kGridRowsAtFirstStart);
          if (panel5_->height() < needed) resizeDocks({panel5_}, {needed}, Qt::Vertical);
        }
      },
      Qt::QueuedConnection);
  Action("Ondatarefwhenpausing1")->setChecked(RefreshWhenPausing.load());
  {
    MutexLock lock(WorkspaceMutex);
    Action("ToolButton12")->setChecked(BarGraphOn != 0);
    Action("SwitchBargraph1")->setChecked(BarGraphOn != 0);
    // 5. Graphics and wiring.
    panel1_->InitGraphics();
  }
  // The panel's neighbours are wired by the composition.
  if (!dragTip_) dragTip_ = CreateDragTip(*panel1_, static_cast<WindowHandle>(winId()));
  // 7. The docks.
  panel2_->show();
  panel5_->show();
  // 8. Snapshot folders.
  const std::string home = WithTrailingSlash(ProgramDir);
  SnapshotFoldersPresent = std::filesystem::is_directory(home + "Time") && std::filesystem::is_directory(home + "Len");
  if (SnapshotFoldersPresent) {
    timeMenu_ = analysis1_->addMenu("Time");
    lenMenu_ = analysis1_->addMenu("Len");
    AddTemplateActions(timeMenu_, MenuFileAdd(kMenuTime, home + "Time/", ".zym"));
    AddTemplateActions(lenMenu_, MenuFileAdd(kMenuLen, home + "Len/", ".zym"));
    CommandInterfaces(*this)->StartSnapshotService();
  }
  // 9. Templates of the known folders.
  if (CmdLineKind != kCmdLineTemplate) {
    const std::string temp = platform::MapWindowsPath("c:\\temp\\");
    for (const std::string& folder : {home, temp.empty() ? temp : WithTrailingSlash(temp), home + "Tolvar/"})
      AddTemplateActions(analysis1_, MenuFileScan(kMenuAnalysis, folder, "TForm1.FormShow", ".zym"));
  }
  // 10. Plug-ins.
  CommandInterfaces(*this)->PluginsAdd(plugins1_, home, ".exe");
  // 11. The fonts and texts of the chosen language.
  CharsetSwitch();
  LangSwitch();
  // 12. The default template.
  const std::string config = home + "config.zym";
  if (Exists(config) && CheckAnalysisFileVersion(config)) {
    if (OpenAnalysisFile(config)) {
      UpdateCaption();
      CheckTemplateItemsByPath(config);
      SyncTemplateChecks();
      CheckedRefresh();
      {
        MutexLock lock(WorkspaceMutex);
        panel1_->PlaceAreaButtons(AreasInUse);
        CursorStatistics();
        RefreshStatisticsGrid();
      }
      ShowExplorer(TemplateTreeShown != 0);
      ShowGrid(TemplateGridShown != 0);
      CheckTemplateItemsByName("config.zym");
      SyncTemplateChecks();
    }
  }
  // Nothing plays at start: the template's areas are drawn now, before any
  // recording is open (one named on the command line follows at the first
  // paint).
  PlaybackStopped = -1;
  if (CmdLineKind != kCmdLineData) panel1_->AllRefresh();
  // 13. The default window position stored in templates.
  if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    TemplateWindowTop = (screen->size().height() - 410) / 2;
    TemplateWindowLeft = (screen->size().width() - 993) / 2;
  }
  // 14.
  MainFormShown = true;
  ZymServerPathGet();
  // The View items show what the window shows (the toolbar among them).
  SyncViewChecks();
}

void TForm1::SizeExplorerDock() {
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (!panel2_->isVisible()) return;
        resizeDocks({panel2_}, {std::max<int>(SignalTreeWidth, 80)}, Qt::Horizontal);
        explorerSized_ = true;
      },
      Qt::QueuedConnection);
}

void TForm1::ShowExplorer(bool show) {
  // A dock shown again takes the width of its hint: it keeps the one it had.
  if (!show && panel2_->isVisible() && explorerSized_)
    SignalTreeWidth = static_cast<int16_t>(std::min(panel2_->width(), 32767));
  panel2_->setVisible(show);
  if (show) SizeExplorerDock();
  if (show && explorer_ && explorer_->CurrentTree()) explorer_->CurrentTree()->setFocus();
}
void TForm1::ShowGrid(bool show) { panel5_->setVisible(show); }

// ---- Configuration load, server folders ----

void TForm1::WMScanServerPath() {
  BusyCursor busy;
  if (StartedWithDataFile) return;
  const std::string folder = ServerDataDir.empty() ? WithTrailingSlash(ProgramDir) : ServerDataDir;
  LoadConfiguration(static_cast<WindowHandle>(winId()), folder);
  AddTemplateActions(analysis1_, MenuFileAdd(kMenuAnalysis, folder, ".zym"));
}

void TForm1::ZymServerPathGet() {
  for (QAction* a : serverActions_) delete a;
  serverActions_.clear();
  const ServerPathChoice choice = ChooseServerPaths(ProgramDir);
  ServerPaths = choice.paths;
  ServerDataDir = choice.dataDir;
  // The service's configuration was passed over because this user may not
  // read it, and nothing else was chosen: the trees stay empty unless told why.
  if (!choice.unreadableService.empty() && choice.dataDir == WithTrailingSlash(ProgramDir)) {
    const std::string folder = choice.unreadableService;
    QMetaObject::invokeMethod(this, [this, folder] { TellNoServiceAccess(folder); }, Qt::QueuedConnection);
  }
  for (std::size_t i = 0; i < ServerPaths.size(); ++i) {
    auto* a = new QAction(QString::fromStdString(ServerPaths[i]), selectServer_);
    a->setCheckable(true);
    a->setData(static_cast<int>(i));
    a->setChecked(static_cast<int>(i) == choice.checked);
    connect(a, &QAction::triggered, this, [this, i] { ZymServerPathSubItemClick(static_cast<int>(i)); });
    selectServer_->addAction(a);
    serverActions_.push_back(a);
  }
}

void TForm1::ZymServerPathSubItemClick(int tag) {
  if (tag < 0 || tag >= static_cast<int>(ServerPaths.size())) return;
  for (std::size_t i = 0; i < serverActions_.size(); ++i) serverActions_[i]->setChecked(static_cast<int>(i) == tag);
  // Monitoring stops as its Off command stops it: the link, the buttons and
  // the monitored-signal list on the server all follow.
  if (MonitoringOn.load() != 0) {
    if (online_) ToolButton40Click();
    else MonitoringOn = 0;
  }
  ServerDataDir = ServerPaths[static_cast<std::size_t>(tag)];
  LoadConfiguration(static_cast<WindowHandle>(winId()), ServerDataDir);
  AddTemplateActions(analysis1_, MenuFileScan(kMenuAnalysis, ServerDataDir, "TForm1.FormShow", ".zym"));
}

// ---- First paint ----

void TForm1::paintEvent(QPaintEvent* event) {
  QMainWindow::paintEvent(event);
  // Boxes and loads must not run inside a paint: the work follows it.
  if (!paintQueued_) {
    paintQueued_ = true;
    QMetaObject::invokeMethod(this, &TForm1::FormPaint, Qt::QueuedConnection);
  }
}

void TForm1::FormPaint() {
  paintQueued_ = false;
  if (closed_) return;
  if (CmdLineKind == kCmdLineData) {
    CmdLineKind = kCmdLineNone;
    {
      MutexLock lock(WorkspaceMutex);
      ConfigMode = 2;
    }
    if (OpenDataFiles(static_cast<WindowHandle>(winId()), CmdLineDataFile, false, true)) {
      SizeConnectionStateArrays();
      {
        MutexLock lock(WorkspaceMutex);
        TimeStampedMode = false;
        ConfigMode = 2;
        RebuildSignalTrees();
        for (int s = 1; s <= 32; ++s) DisplaySignals[static_cast<std::size_t>(s)].StartTime = kNoStartTime;
      }
      MonitoringOn = 0;
      PlaybackStopped = -1;
      UpdateCaption();
      RecomputeAllAreas();
      CurvesBusy = 0;
      panel1_->ClearCurveList();
      if (ClearMarks) ClearMarks();
      panel1_->setFocus();
      TellMissingSignals();
    } else {
      timer1_->stop();
    }
    // What the stream preload holds beyond the load (or for a refused file) goes.
    EndStreamPreload();
  } else if (CmdLineKind == kCmdLineTemplate) {
    CmdLineKind = kCmdLineNone;
    if (CheckAnalysisFileVersion(CmdLineTemplate, "TForm1.FormPaint"))
      zymSwitch(CmdLineTemplate, -1, "TForm1.ToolButton9Click", 1);
  } else if (CmdLineKind == kCmdLineMeters) {
    CmdLineKind = kCmdLineNone;
    // A layout opens the meters screen once this paint's work is done, over
    // the configuration the start loaded; the screen is modal.
    QMetaObject::invokeMethod(
        this, [this, layout = CmdLineLayout] { if (!closed_) ShowDigitalMeters(nullptr, layout); },
        Qt::QueuedConnection);
  }
  if (!ConfigError.empty()) {
    const std::string text = ConfigError;
    ConfigError.clear();
    ShowMessageBox(SystemRuleLangStr().Message[0], text, MessageIcon::Information);
  }
  if (!FirstPaintDone) {
    FirstPaintDone = true;
    panel1_->AllRefresh();
  }
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == frame21_->viewport() && event->type() == QEvent::Resize) Frame21Resize();
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
    return KeyboardHookProc(watched, event);
  return QMainWindow::eventFilter(watched, event);
}

namespace {

// Qt's key to the Windows virtual key the table speaks; 0 for keys it has no row for.
int VirtualKeyOf(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return 'A' + (key - Qt::Key_A);
  if (key >= Qt::Key_F1 && key <= Qt::Key_F12) return kVkF1 + (key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return kVkEscape;
    case Qt::Key_Space: return kVkSpace;
    case Qt::Key_Pause: return kVkPause;
    case Qt::Key_PageUp: return kVkPageUp;
    case Qt::Key_PageDown: return kVkPageDown;
    case Qt::Key_Home: return kVkHome;
    case Qt::Key_End: return kVkEnd;
    case Qt::Key_Up: return kVkUp;
    case Qt::Key_Down: return kVkDown;
    default: return 0;
  }
}

unsigned ModifiersOf(Qt::KeyboardModifiers m) {
  unsigned out = 0;  // the keypad flag is not a modifier
  if (m & Qt::ShiftModifier) out |= kModShift;
  if (m & Qt::ControlModifier) out |= kModCtrl;
  if (m & Qt::AltModifier) out |= kModAlt;
  return out;
}

bool IsTextEntry(const QWidget* w) {
  if (!w) return false;
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QTextEdit*>(w) ||
      qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w))
    return true;
  const auto* combo = qobject_cast<const QComboBox*>(w);
  return combo && combo->isEditable();
}

}  // namespace

bool TForm1::ZoomHookEligible() const {
  if (!isActiveWindow()) return false;
  const QWidget* focus = QApplication::focusWidget();
  if (!focus) return true;
  // The explorer's trees and search fields and the statistics grid keep their arrows.
  if (explorer_ && explorer_->isAncestorOf(focus)) {
    for (const QWidget* w : {static_cast<const QWidget*>(explorer_->Edit2), static_cast<const QWidget*>(explorer_->Edit3),
                             static_cast<const QWidget*>(explorer_->AndOr)})
      if (w && (w == focus || w->isAncestorOf(focus))) return false;
    for (const QWidget* t : explorer_->Trees)
      if (t && (t == focus || t->isAncestorOf(focus))) return false;
  }
  if (grid_ && grid_->isAncestorOf(focus)) return false;
  return true;
}

// The form previews keys before its controls (KeyPreview); the arrow zoom
// hook never consumes. Key events travel from the focused widget up to its
// parents: only the first delivery counts.
bool TForm1::KeyboardHookProc(QObject* watched, QEvent* event) {
  auto* w = qobject_cast<QWidget*>(watched);
  if (!w || w->window() != this) return false;
  QWidget* focus = QApplication::focusWidget();
  if (focus ? w != focus : w != this) return false;
  auto* key = static_cast<QKeyEvent*>(event);
  const int vk = VirtualKeyOf(key->key());
  if (!(event->type() == QEvent::KeyRelease && key->isAutoRepeat())) {
    const double now = HookClock ? HookClock()
                                 : std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    ZoomHookState state{zoomHook_.lastKeyTime};
    const int zoom = ZoomHookStep(state, vk, ZoomHookEligible(), now);
    zoomHook_.lastKeyTime = state.lastKeyTime;
    if (zoom != 0) panel1_->ZoomOut(zoom);
  }
  if (event->type() != QEvent::KeyPress || vk == 0) return false;
  // A text field keeps the keys that type or move its caret.
  if (IsTextEntry(focus) &&
      (vk == kVkSpace || vk == kVkHome || vk == kVkEnd || vk == kVkPageUp || vk == kVkPageDown))
    return false;
  return FormKeyDown(vk, ModifiersOf(key->modifiers()));
}

bool TForm1::FormKeyDown(int virtualKey, unsigned modifiers) {
  bool playable = false;
  bool backwards = false;
  {
    MutexLock lock(WorkspaceMutex);
    backwards = PlayBackwards != 0;
  }
  playable = MonitoringOn.load() == 0;  // "Go begin" is disabled during monitoring
  const std::vector<KeyCommand> commands = KeyCommands(virtualKey, modifiers, playable, backwards);
  for (KeyCommand c : commands) RunKeyCommand(static_cast<int>(c));
  return !commands.empty();
}

void TForm1::RunKeyCommand(int command) {
  using K = KeyCommand;
  switch (static_cast<K>(command)) {
    case K::kFindFirst: if (explorer_) explorer_->FindKey(0); break;
    case K::kFindNext: if (explorer_) explorer_->FindKey(1); break;
    case K::kFindPrevious: if (explorer_) explorer_->FindKey(2); break;
    case K::kFindBackwards: if (explorer_) explorer_->FindKey(3); break;
    case K::kLanguageEnglish: English1Click(); break;
    case K::kLanguageSimplified: Chinese1Click(); break;
    case K::kLanguageTraditional: Chinese2Click(); break;
    case K::kLanguageCustom: CustomLang1Click(); break;
    case K::kWriteLanguageFile: Englishstringtodlanguageini1Click(); break;
    case K::kQuit:
      close();
      QCoreApplication::quit();
      break;
    case K::kTogglePause: {
      const int32_t stopped = TogglePlaybackStopped(PlaybackStopped.load());
      PlaybackStopped = stopped;
      if (MonitoringOn.load() != 0) break;  // the online view only stops or resumes scrolling
      if (stopped == 0) {
        const ConnectionConfigPtr config = CurrentConnectionConfig();
        MutexLock lock(WorkspaceMutex);
        const double spanMs = (DataEnd - DataStart) * 86400000.0;
        if (config && ResumeFitsAllData(TimeBase, spanMs, PlotWidth)) TimeBase = 5.0 * config->BasePeriod;
      }
      if (stopped == 0) timer1_->start();
      else timer1_->stop();
      break;
    }
    case K::kNormalPlay: panel1_->PlaybackCommand(5); break;
    case K::kNormalReturn: panel1_->PlaybackCommand(3); break;
    case K::kAccelerateReturn: panel1_->PlaybackCommand(2); break;
    case K::kAcceleratePlayUnlessBackwards: {
      bool backwards = false;
      {
        MutexLock lock(WorkspaceMutex);
        backwards = PlayBackwards != 0;
      }
      if (!backwards) panel1_->PlaybackCommand(6);
      break;
    }
    case K::kZoomAll: panel1_->ZoomOut(2); break;
    case K::kZoomBack: panel1_->ZoomOut(1); break;
    case K::kZoomForward: panel1_->ZoomOut(3); break;
    // The toggles run their shared actions: flags, check marks and pressed
    // states stay together.
    case K::kBarGraph: Action("SwitchBargraph1")->trigger(); break;
    case K::kSwitchCurveColor: Action("SwitchCurveColor2")->trigger(); break;
    case K::kSelectBarGraph: Action("SelectBargraph1")->trigger(); break;
    case K::kCursors: Action("N8")->trigger(); break;
    case K::kYMark: Action("YmarkF121")->trigger(); break;
    case K::kGoBegin: panel1_->PlaybackCommand(1); break;
    case K::kGoEnd: panel1_->PlaybackCommand(7); break;
    case K::kStepPlay:
      panel1_->setFocus();
      panel1_->PlaybackCommand(9);
      break;
    case K::kStepReturn:
      panel1_->setFocus();
      panel1_->PlaybackCommand(8);
      break;
    case K::kClearCursors: {
      panel1_->CancelDrag();
      {
        MutexLock lock(WorkspaceMutex);
        ReadoutOn = false;
        YMarkOn = false;
        CursorsOn = false;
        YCursorsOn = false;
        AnnounceChange(kCursorsChanged);
      }
      SyncViewChecks();
      panel1_->AllRefresh();
      break;
    }
  }
}

void TForm1::ChooseLanguageItem(int index) {
  const LanguageChoice choice = ChooseLanguage(LangIndex, index, GetSystemDefaultLangID(), FontCharset);
  if (!choice.act) return;
  SwitchTo(index, choice.charset);
}

void TForm1::SwitchTo(int index, uint8_t charset) {
  FontCharset = charset;
  CharsetSwitch();
  LangIndex = static_cast<int16_t>(index);
  LangSwitch();
}

void TForm1::CustomLang1Click() {
  if (LangIndex == 3) return;
  // One place for the file: the writer, the reader and the tests all use
  // LanguageIniPath (the current directory).
  const std::string path = LanguageIniPath();
  if (!Exists(path)) WriteLanguageIni();
  if (Exists(path)) ReadLanguageIni(path);  // an unreadable file still switches
  SwitchTo(3, kCharsetDefault);
}

void TForm1::Englishstringtodlanguageini1Click() { WriteLanguageIni(); }
void TForm1::Deletelanguageini1Click() { DeleteLanguageIni(); }

void TForm1::Switchvariablenamefontsize1Click() {
  BigNameFont = BigNameFont ? 0 : 1;
  CharsetSwitch();
  {
    MutexLock lock(WorkspaceMutex);
    LegendLineHeight = LegendLineHeightFor(BigNameFont != 0);
    for (std::size_t a = 0; a < AreaDirty.size(); ++a) AreaDirty[a] = 1;
  }
  Action("Switchvariablenamefontsize1")->setChecked(BigNameFont != 0);
  panel1_->AllRefresh();
}

void TForm1::CharsetSwitch() {
  // The charset values only choose sizes; the fonts are Arial (drawn with
  // its metric twin) for every language.
  TreeFontSize = TreeFontSizeForCharset(FontCharset, TreeFontSize);
  QFont area("Arial");
  area.setPixelSize(AreaFontHeight(FontCharset, BigNameFont != 0));
  QFont readout("Arial");
  readout.setPixelSize(ReadoutFontHeight(FontCharset));
  QFont underlined = readout;
  underlined.setUnderline(true);
  {
    MutexLock lock(WorkspaceMutex);
    panel1_->AreaFont = area;
    panel1_->ReadoutFont = readout;
    panel1_->ReadoutUnderlineFont = underlined;
  }
  if (explorer_) {
    for (QWidget* tree : explorer_->Trees) {
      if (!tree) continue;
      QFont f = tree->font();
      f.setPointSize(TreeFontSize);
      tree->setFont(f);
    }
  }
  CharsetSwitchEditors();  // the logical-signal editor's trees
}

namespace {
// The toolkit's own texts (the file and colour dialogs, their buttons, the
// standard buttons of message boxes) in the interface language: Qt's
// translation of the language, where the system has it installed.
void FollowToolkitTexts(int langIndex) {
  static QTranslator* installed = nullptr;
  const char* locale = langIndex == 1 ? "zh_CN" : langIndex == 2 ? "zh_TW" : nullptr;
  if (installed) {
    QCoreApplication::removeTranslator(installed);
    delete installed;
    installed = nullptr;
  }
  if (!locale) return;
  auto* t = new QTranslator;
  if (!t->load(QStringLiteral("qtbase_") + QLatin1String(locale), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete t;
    return;
  }
  QCoreApplication::installTranslator(t);
  installed = t;
}
}  // namespace

void TForm1::LangSwitch() {
  FollowToolkitTexts(LangIndex);
  const TLangStr& t = CurrentLangStr();
  const TLangStr& h = HintsInCurrentLanguage(GetSystemDefaultLangID()) ? t : LangStrs[0];
  // 1-3 and 8: every menu, item and button of the command map, the
  // composed captions and the hints by the system rule.
  RelabelCommandMap(t, h);
  // 4. Snapshot menus.
  if (timeMenu_ && !t.Message[89].empty()) timeMenu_->setTitle(AnsiToQString(t.Message[89]));
  if (lenMenu_ && !t.Message[90].empty()) lenMenu_->setTitle(AnsiToQString(t.Message[90]));
  // 5. Check marks.
  const char* items[] = {"English1", "Chinese1", "Chinese2", "CustomLang1"};
  for (int i = 0; i < 4; ++i)
    if (QAction* a = Action(items[i])) a->setChecked(i == LangIndex);
  // 6-7. The explorer's pages and menus, the statistics grid's headers, tabs
  // and menu; then every open dialog.
  if (explorer_) explorer_->RetranslateTexts();
  if (grid_) grid_->Relabel();
  RelabelOpenDialogs();
  // The caption, for what it says of the live source.
  UpdateCaption();
}

void TForm1::Frame21Resize() {
  // The view's size: a status line over the panel takes a line of it.
  const QSize size = frame21_->viewport()->size();
  if (size == lastFrameSize_) return;
  lastFrameSize_ = size;
  if (!MainFormShown) return;
  WaitIdle();
  if (FirstPaintDone) panel1_->AllRefresh();
  if (!GridColumnsApplied && grid_->Grid()) {
    GridColumnsApplied = true;
    grid_->Grid()->setColumnWidth(0, 28);
    const int columns = grid_->Grid()->model() ? grid_->Grid()->model()->columnCount() : 0;
    for (int c = 1; c < columns && c <= 30; ++c) grid_->Grid()->setColumnWidth(c, StatColWidths[static_cast<std::size_t>(c)]);
  }
}

// ---- Closing ----

void TForm1::closeEvent(QCloseEvent* event) {
  FormClose();
  QMainWindow::closeEvent(event);
  // The main window's close ends the program, whatever other window is
  // still shown (a load's progress window, a form left open). Posted: the
  // close may come while a load serves events, which then ends first.
  if (event->isAccepted()) QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

void TForm1::AddWorker(std::function<void()> stop, std::thread thread) {
  workers_.push_back(Worker{std::move(stop), std::move(thread)});
}

void TForm1::FormClose() {
  if (closed_) return;
  closed_ = true;
  // 1.
  ShuttingDown = true;
  for (Worker& w : workers_)
    if (w.stop) w.stop();
  // 2. At most 1 s for the drawing and refresh flags.
  const bool idle = WaitWhileBusy([this] {
    bool waitFlag = false;
    {
      MutexLock lock(WorkspaceMutex);
      waitFlag = OnlineWaitFlags[0].load();
    }
    return OnlineRefreshBusy.load() || waitFlag || panel1_->Painting() || AllRefreshRunning.load() != 0;
  });
  if (!idle) WriteLog(true, "TForm1.FormClose", 2, "gave up waiting for the drawing after 1 s");
  // Every worker the window started ends before anything it uses goes.
  for (Worker& w : workers_)
    if (w.thread.joinable()) w.thread.join();
  workers_.clear();
  // 3.
  DeleteMonitorFile();
  // 4. The window's place, dock sizes and grid columns. A maximised window
  // keeps the place it returns to.
  MainWindowMaximized = isMaximized();
  if (const QRect normal = MainWindowMaximized || isFullScreen() ? normalGeometry() : geometry(); normal.isValid()) {
    MainWindowLeft = normal.left();
    MainWindowTop = normal.top();
    MainWindowRight = normal.left() + normal.width();
    MainWindowBottom = normal.top() + normal.height();
  }
  if (panel5_->isVisible()) StatGridHeight = static_cast<int16_t>(std::min(panel5_->height(), 32767));
  if (panel2_->isVisible() && explorerSized_) SignalTreeWidth = static_cast<int16_t>(std::min(panel2_->width(), 32767));
  if (grid_->Grid() && grid_->Grid()->model())
    for (int c = 1; c <= 30 && c < grid_->Grid()->model()->columnCount(); ++c)
      StatColWidths[static_cast<std::size_t>(c)] = static_cast<int16_t>(grid_->Grid()->columnWidth(c));
  // 5.
  if (!WriteClientIni()) WriteLog(true, "TForm1.FormClose", 5, "the client settings could not be written");
  // 6.
  StoreSelectedServer(ProgramDir, ServerDataDir);
  RegisterSignalTree(TreeRole::Signals, nullptr);
}

// ---- Opening data files ----

void TForm1::ToolButtonClick(const std::string& title, bool multi, int mode) {
  FileDialogRequest request;
  request.owner = static_cast<WindowHandle>(winId());
  request.multiple = multi;
  request.title = title;
  // Recordings cut off by a crash are listed beside the finished ones.
  request.filter = "(*.dat;*.dat.part)|*.dat;*.dat.part";
  request.folder = LastDataFolder;
  const FileDialogAnswer answer = AskFiles(request);
  if (answer.paths.empty()) return;
  LastDataFolder = FolderOf(answer.paths.front());
  OpenMemo_OpenDialog(nullptr, &answer.paths, mode);
}

void TForm1::OpenMemo_OpenDialog(std::vector<std::string>* memo, const std::vector<std::string>* dialog, int mode) {
  if (!memo && !dialog) return;
  timer1_->stop();
  BusyCursor busy;
  std::string names;
  if (dialog)
    for (const std::string& n : *dialog) names += n + ",";
  if (memo) {
    for (const std::string& n : *memo) names += n + ",";
    memo->clear();
  }
  if (!names.empty()) names.pop_back();
  {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = static_cast<int16_t>(mode);
  }
  if (!OpenDataFiles(static_cast<WindowHandle>(winId()), names, mode == 3, true)) return;
  AfterLoad(mode);
}

void TForm1::AfterLoad(int mode) {
  {
    MutexLock lock(WorkspaceMutex);
    RealtimeClockOn = false;
  }
  if (QAction* a = Action("Realtimeclock1")) a->setChecked(false);
  SizeConnectionStateArrays();
  UpdateCaption();
  {
    MutexLock lock(WorkspaceMutex);
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    for (int a = 1; a <= AreasInUse && a <= kMaxAreas; ++a)
      for (int c = 1; c <= AreaCurveCount[static_cast<std::size_t>(a)] && c <= kCurvesPerArea; ++c) {
        TAreaCurve& k = AreaCurves[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)];
        // Each connection of the files keeps its own period on the time axis.
        const double period = config ? CurveConnectionPeriod(*config, k.FileRow, k.Port) : 0.0;
        if (period > 0) k.Period = period;
      }
    ConfigMode = static_cast<int16_t>(mode);
    RebuildSignalTrees();
  }
  CurvesBusy = -1;
  MonitoringOn = 0;
  PlaybackStopped = -1;
  RecomputeAllAreas();
  panel1_->ClearCurveList();
  // The keys go to the recording just opened (Page Up and Page Down step it).
  panel1_->setFocus();
  TellMissingSignals();
}

void TForm1::TellMissingSignals() {
  std::vector<std::string> missing;
  {
    MutexLock lock(WorkspaceMutex);
    if (OpenedDataFileCount <= 0) return;
    missing = CurvesMissingFromLastLoad();
  }
  if (missing.empty()) return;
  ShowMessageBox(MessageBoxRequest{static_cast<WindowHandle>(winId()), SystemInformationCaption(),
                                   MissingCurvesText(CurrentLangStr().Label[kLabelCurvesNotInRecording], missing),
                                   MessageIcon::Information});
}

void TForm1::UpdateCaption() {
  bool files = false;
  double start = 0;
  {
    MutexLock lock(WorkspaceMutex);
    files = OpenedDataFileCount > 0 && !OpenedDataFiles.empty();
    if (files) start = OpenedDataFiles[0].StartTime;
  }
  const std::string name = CurrentLangStr().SoftName.empty() ? "ZymClient" : CurrentLangStr().SoftName;
  const std::string prefix = CaptionPrefix.empty() ? kUntitledCaptionPrefix : CaptionPrefix;
  // The date of the first opened data file ends the caption while there is one.
  std::string caption = files ? LoadedCaption(prefix, name, start) : prefix + name;
  // Monitoring that waits for gatherd's shared memory, or refuses an object
  // of its name that gatherd did not make, shows no live value of the
  // connections gatherd serves: it says so. A user who may not read the
  // service's folder is told whatever the configuration holds: the
  // configuration kept there is one such a user cannot read either, and
  // without it no connection is served. (Its switch's check mark is set
  // before monitoring itself turns.)
  const QAction* monitoring = Action("Monitoringonoff1");
  if (online_ && monitoring && monitoring->isChecked()) {
    const TLangStr& texts = CurrentLangStr();
    const bool served = CurrentConnectionConfig()->HasServedConnection;
    switch (Online().Source()) {
      case OnlineLink::LiveSource::Waiting:
        if (served) caption += " - " + texts.Label[kWaitingForGatherdRow];
        break;
      case OnlineLink::LiveSource::Refused:
        if (served) caption += " - " + text::ReplaceAll(texts.Label[kSourceRefusedRow], "%s", kIndexMapName);
        break;
      case OnlineLink::LiveSource::NoAccess: {
        const platform::FolderAccess access = platform::ServiceFolderAccess(platform::ServiceDir());
        caption += " - " + text::FillArgs(texts.Label[access.standing == platform::GroupStanding::JoinedSinceLogin
                                                    ? kJoinedServiceGroupSinceLoginCaptionRow
                                                    : kNotInServiceGroupCaptionRow],
                                    {access.user, access.group});
        // The message itself runs its own loop: after this change is handled.
        if (!serviceAccessTold_)
          QMetaObject::invokeMethod(this, [this] { TellNoServiceAccess(platform::ServiceDir()); }, Qt::QueuedConnection);
        break;
      }
      default: break;
    }
  }
  setWindowTitle(AnsiToQString(caption));
}

void TForm1::TellNoServiceAccess(const std::string& folder) {
  if (serviceAccessTold_ || ShuttingDown.load()) return;
  const platform::FolderAccess access = platform::ServiceFolderAccess(folder);
  if (!access.exists || access.readable) return;
  serviceAccessTold_ = true;
  const int row = access.standing == platform::GroupStanding::JoinedSinceLogin ? kJoinedServiceGroupSinceLoginRow
                                                                                : kNotInServiceGroupRow;
  const std::initializer_list<std::string_view> args = {access.user, access.group};
  WriteLog(true, "TForm1", 3, folder + ": " + text::ReplaceAll(text::FillArgs(LangStrs[0].Label[row], args), "\r", " "));
  ShowMessageBox(MessageBoxRequest{static_cast<WindowHandle>(winId()), SystemInformationCaption(),
                                   text::FillArgs(CurrentLangStr().Label[row], args), MessageIcon::Warning});
}

void TForm1::RecomputeAllAreas() {
  BusyCursor busy;
  {
    MutexLock lock(WorkspaceMutex);
    DataStart = kEmptyDataStart;
    DataEnd = kEmptyDataEnd;
  }
  LoadPanelCurves(static_cast<WindowHandle>(winId()));
  // Closed during the load: nothing more is computed or drawn.
  if (ShuttingDown.load()) {
    CurvesBusy = 0;
    return;
  }
  {
    MutexLock lock(WorkspaceMutex);
    for (int a = 1; a <= kMaxAreas; ++a) {
      ComputeFilterCurves(a);
      ComputeDerivativeCurves(a);
      ComputeIntegralCurves(a);
      ComputeEnergyCurves(a);
    }
  }
  for (int a = 1; a <= kMaxAreas; ++a) panel1_->ComputeAreaSpectrum(a);
  CurvesBusy = 0;  // the redraw refuses to draw while the curves count as rebuilt
  panel1_->AllRefresh();
  QCursor::setPos(QCursor::pos());
}

void TForm1::Openonedatafile1Click() { ToolButtonClick(SystemRuleLangStr().ShowTip[4], false, 2); }
void TForm1::ToolButton26Click() { ToolButtonClick(SystemRuleLangStr().ShowTip[5], true, 2); }
void TForm1::ToolButton48Click() { ToolButtonClick(SystemRuleLangStr().Label[500], true, 3); }

void TForm1::Addnewdatafile1Click() {
  std::vector<std::string> names;
  std::string folder;
  if (FileSelectDialog) {
    if (FileSelectDialog(SystemRuleLangStr().ShowTip[5], names, folder)) {
      LastDataFolder = folder;
      if (!names.empty()) OpenMemo_OpenDialog(&names, nullptr, 2);
    }
  } else {
    ToolButtonClick(SystemRuleLangStr().ShowTip[5], true, 2);
  }
  if (ClearMarks) ClearMarks();
}

void TForm1::Compare1Click() {
  std::vector<std::string> names;
  std::string folder;
  if (FileSelectDialog) {
    if (FileSelectDialog(SystemRuleLangStr().Label[500], names, folder)) {
      LastDataFolder = folder;
      if (!names.empty()) OpenMemo_OpenDialog(&names, nullptr, 3);
    }
  } else {
    ToolButtonClick(SystemRuleLangStr().Label[500], true, 3);
  }
  if (ClearMarks) ClearMarks();
}

// ---- Templates ----

void TForm1::AddTemplateActions(QMenu* menu, const std::vector<int>& indices) {
  for (int index : indices) {
    if (templateActions_.size() <= static_cast<std::size_t>(index)) templateActions_.resize(index + 1, nullptr);
    const TemplateItem& item = TemplateItems[static_cast<std::size_t>(index)];
    auto* a = new QAction(QFile::decodeName(item.path.c_str()), this);
    a->setCheckable(true);
    a->setData(index);
    a->setStatusTip(a->text());  // the hint
    connect(a, &QAction::triggered, this, [this, index] { addSubItemClick(index); });
    menu->addAction(a);
    templateActions_[static_cast<std::size_t>(index)] = a;
  }
}

void TForm1::SyncTemplateChecks() {
  for (std::size_t i = 0; i < templateActions_.size() && i < TemplateItems.size(); ++i)
    if (templateActions_[i]) templateActions_[i]->setChecked(TemplateItems[i].checked);
}

void TForm1::addSubItemClick(int tag) {
  if (tag < 0 || tag >= static_cast<int>(TemplateItems.size())) return;
  zymSwitch(TemplateItems[static_cast<std::size_t>(tag)].path, tag, "TForm1.addSubItemClick", 0);
}

void TForm1::zymSwitch(const std::string& path, int senderTag, const std::string& caller, int fromDialog) {
  const std::string by = caller + "  TForm1.zymSwitch";
  if (CheckAnalysisFileVersion(path, by)) {
    {
      const ConnectionConfigPtr config = CurrentConnectionConfig();
      MutexLock lock(WorkspaceMutex);
      if (config && HasHighRateConnection(*config)) OnlineTime = 60000;
    }
    // While monitoring the link stops, the template applies, and after
    // 500 ms the link starts again (a paused view stays paused).
    const bool wasStopped = PlaybackStopped.load() != 0 && MonitoringOn.load() == 0;
    ApplyTemplateWhileMonitoring([&] {
    ShowCurveClean();
    OpenAnalysisFile(path, by);
    UpdateCaption();
    CheckedRefresh();
    if (fromDialog) {
      AddTemplateActions(analysis1_, MenuFileScan(kMenuAnalysis, WithTrailingSlash(FolderOf(path)),
                                                  "TForm1.ToolButton9Click", ".zym"));
      CheckTemplateItemsByPath(path);
    } else {
      CheckTemplateItemByTag(senderTag);
    }
    SyncTemplateChecks();
    bool filesOpen = false;
    {
      MutexLock lock(WorkspaceMutex);
      RecountAreaCurves();
      GridRebuild = true;
      filesOpen = OpenedDataFileCount > 0;
    }
    if (filesOpen)
      RecomputeAllAreas();
    else
      panel1_->AllRefresh();
    {
      MutexLock lock(WorkspaceMutex);
      TimeBase = FitTimeBase(DataStart, DataEnd, PlotWidth, TimeBase);
    }
    UpdateMonitorList();
    if (TemplateTreeShown != 0) {
      if (!panel2_->isVisible()) ShowExplorer(true);
    } else {
      ShowExplorer(false);
    }
    if (TemplateGridShown != 0) {
      if (!panel5_->isVisible()) ShowGrid(true);
    } else {
      panel5_->hide();
    }
    });
    if (wasStopped) {
      PlaybackStopped = -1;
      timer1_->stop();
    }
  }
  if (ClearDragPick) ClearDragPick();
}

void TForm1::ShowCurveClean() {
  // A renderer may still run on another thread: everything is cleared under
  // the workspace lock, so no renderer sees half-freed arrays.
  WaitWhileBusy([] { return DrawingBusy.load(); });
  {
    MutexLock lock(WorkspaceMutex);
    for (std::size_t s = 1; s < DisplaySignals.size(); ++s) {
      DisplaySignals[s].Count = 0;
      if (s < Stamps.size()) std::vector<TDateTime>().swap(Stamps[s]);
    }
    for (int a = 1; a <= kMaxAreas; ++a) {
      GraphAreas[static_cast<std::size_t>(a)].GridOff = 0;
      for (int c = 1; c <= kCurvesPerArea; ++c) {
        TAreaCurve& k = AreaCurves[static_cast<std::size_t>(a)][static_cast<std::size_t>(c)];
        k.Port = 0;
        k.Channel = 0;
        k.SignalIndex = 0;
        k.CurveClass = 0;
        k.ExprFlag = 0;
        k.GFlag = 0;
        k.ConnIndex = 0;
      }
      ResetAreaKind(a);
      panel1_->ResetAreaGraphics(a);
    }
    for (std::size_t s = 0; s < DisplaySignals.size(); ++s) {
      TDisplaySignal& d = DisplaySignals[s];
      if (d.Pen) DeletePenBrush(d.Pen);
      if (d.Brush) DeletePenBrush(d.Brush);
      d.Pen = 0;
      d.Brush = 0;
    }
    ColumnCount = 1;
    std::vector<std::vector<float>>().swap(Samples);
    NoteSamplesChanged();
    std::vector<std::vector<ShortString<kTextLength>>>().swap(Texts);
  }
  panel1_->resize(panel1_->width(), frame21_->viewport()->height());
  panel1_->AllRefresh();
}

void TForm1::CheckedRefresh() {
  MutexLock lock(WorkspaceMutex);
  Action("SwitchBargraph1")->setChecked(BarGraphOn != 0);
  Action("ToolButton12")->setChecked(BarGraphOn != 0);
  Action("YcoordinatedisplayOnOff1")->setChecked(YScaleShown != 0);
  Action("ToolButton41")->setChecked(YScaleShown != 0);
  Action("VariablenamedisplayOnOff1")->setChecked(NamesShown != 0);
  Action("ToolButton42")->setChecked(NamesShown != 0);
}

void TForm1::NewAnalysisClick() {
  ShowCurveClean();
  {
    MutexLock lock(WorkspaceMutex);
    GridRebuild = true;
  }
  if (NewAnalysis) {
    NewAnalysis();
  } else {
    {
      MutexLock lock(WorkspaceMutex);
      ClearAllAreas();
      AreasInUse = 0;
    }
    panel1_->AllRefresh();
  }
}

void TForm1::OpenAnalysisClick() {
  if (CurvesBusy.load() != 0 || DrawingBusy.load()) return;
  FileDialogRequest request;
  request.owner = static_cast<WindowHandle>(winId());
  request.title = SystemRuleLangStr().ShowTip[1];
  request.filter = "(*.zym)|*.zym";
  request.folder = TemplateFolder;
  const std::string file = AskFileName(request);
  if (file.empty()) return;
  TemplateFolder = FolderOf(file);
  zymSwitch(file, -1, "TForm1.ToolButton9Click", 1);
}

bool TForm1::Save(const std::string& title, bool updateFlags) {
  if (updateFlags) {
    TemplateTreeShown = panel2_->isVisible() ? 1 : 0;
    TemplateGridShown = panel5_->isVisible() ? 1 : 0;
  }
  const bool saved = SaveAnalysisFile(
      [](const SaveDialogRequest& r) -> std::optional<std::string> {
        FileDialogRequest request;
        request.save = true;
        request.title = r.title;
        request.filter = r.filter;
        request.fileName = r.fileName;
        request.folder = r.initialDir;
        request.defaultSuffix = "zym";
        const std::string file = AskFileName(request);
        if (file.empty()) return std::nullopt;
        return file;
      },
      0, title);
  // The caption names the template the workspace was saved into; the date
  // of the opened data files stays at its end.
  if (saved && !CaptionPrefix.empty()) UpdateCaption();
  return saved;
}

void TForm1::ToolButton22Click() {
  if (CurvesBusy.load() != 0 || DrawingBusy.load()) return;
  Save(CurrentLangStr().ShowTip[2], true);
}

void TForm1::Saveanalysisfile1Click() { Save(SystemRuleLangStr().ShowTip[2], false); }

void TForm1::AnalysisfileSaveas1Click() {
  CloseAnalysisFile();
  if (!Save(SystemRuleLangStr().File[4], true)) return;
  // The held file is the one just saved.
  std::string saved = CaptionPrefix;
  if (saved.size() >= 3 && saved.compare(saved.size() - 3, 3, " - ") == 0) saved.resize(saved.size() - 3);
  const auto slash = saved.find_last_of('/');
  const std::string folder = slash == std::string::npos ? std::string() : saved.substr(0, slash + 1);
  AddTemplateActions(analysis1_, MenuFileScan(kMenuAnalysis, folder, "TForm1.AnalysisfileSaveas1Click", ".zym"));
  CheckTemplateItemsByPath(saved);
  SyncTemplateChecks();
}

void TForm1::Closeanalysisfile1Click() { CloseAnalysisFile(); }

}  // namespace zym
