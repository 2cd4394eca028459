/*
 * Runs the whole client inside a test process and drives it with synthetic mouse and key events.
 * SetUp gives each test a temporary folder, redirects the environment to it and creates the
 * watcher; Start or Launch then builds the Program, and Stop or TearDown takes it down. The
 * QApplication outlives the tests, and the client keeps much of its state in globals, so
 * ResetProcessState stands in for a fresh process between runs. The watcher works from a timer,
 * which also fires inside a dialog's own event loop, so answers must be queued before the step
 * that opens the dialog. Reads of the shared trend layout go through WorkspaceMutex.
 */
#include "program/program_fixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressDialog>
#include <QSettings>
#include <QTest>

#include <cxxabi.h>
#include <fstream>

#include <cstdlib>
#include <typeinfo>
#include <unistd.h>

#include "client/datafiles/analysis_file.h"
#include "client/datafiles/monitor_list.h"
#include "client/datafiles/opened_data_files.h"
#include "client/editors/signal_explorer.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/main_window.h"
#include "client/shell/ui/main_window_commands.h"
#include "client/trend/area_cache.h"
#include "client/trend/cursor_state.h"
#include "client/trend/cursor_statistics.h"
#include "client/trend/curve_loading.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/mouse_gestures.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/ui/var_select_mime.h"
#include "client/trend/time_labels.h"
#include "common/program.h"
#include "common/shared_maps.h"
#include "common/client_id.h"
#include "common/log.h"
#include "support/temp_dir.h"

namespace zym {

// The new prefix extends the inherited one: with "a_" set, tag "t" and process 42 it becomes
// "a_t42_". saved_ keeps an unset variable apart from an empty one, so that Leave can restore
// either.
void OwnSharedMemoryNames::Enter(const std::string& tag) {
  const char* p = std::getenv("ZYM_SHM_PREFIX");
  saved_ = p ? std::optional<std::string>(p) : std::nullopt;
  prefix_ = saved_.value_or("") + tag + std::to_string(getpid()) + "_";
  setenv("ZYM_SHM_PREFIX", prefix_.c_str(), 1);
}

void OwnSharedMemoryNames::Leave() {
  // On Linux, POSIX shared memory objects show up as files here. With the error code, a folder
  // that can't be opened gives an empty loop instead of an exception.
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator("/dev/shm", ec))
    if (e.path().filename().string().rfind(prefix_, 0) == 0) std::filesystem::remove(e.path(), ec);
  if (saved_)
    setenv("ZYM_SHM_PREFIX", saved_->c_str(), 1);
  else
    unsetenv("ZYM_SHM_PREFIX");
}

namespace fs = std::filesystem;

namespace {

// Creates the process's one QApplication on the first call and returns the same one afterwards.
// QApplication keeps referring to argc and argv as long as it lives, hence the statics, including
// the string argv[2] points into.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_program";
  static char platformOption[] = "-platform";
  static std::string platform;
  static char* argv[] = {name, nullptr, nullptr, nullptr};
  // Only a default: a platform chosen from outside, such as a virtual display, stays in force and
  // skips the screen description below.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  // Offscreen, the program meets the screen of a common desktop, 1920 x
  // 1080, rather than the platform's own 800 x 600.
  if (std::string(std::getenv("QT_QPA_PLATFORM")) == "offscreen") {
    // The process id in the name keeps test processes running side by side from overwriting each
    // other's screen description.
    const fs::path config = fs::temp_directory_path() / ("zym-offscreen-" + std::to_string(::getpid()) + ".json");
    std::ofstream(config) << R"({"screens": [{"name": "OffscreenScreen", "x": 0, "y": 0, "width": 1920, )"
                          << R"("height": 1080, "logicalDpi": 96, "logicalBpp": 32, "dpr": 1}]})";
    platform = "offscreen:configfile=" + config.string();
    argv[1] = platformOption;
    argv[2] = platform.data();
    argc = 3;
  }
  // Never deleted, so it lasts until the process ends, whichever tests run.
  static QApplication* app = new QApplication(argc, argv);
  // The platform has read its screen; the file is not needed after.
  if (!platform.empty()) {
    std::error_code ec;
    fs::remove(platform.substr(platform.find('=') + 1), ec);
  }
  return *app;
}

}  // namespace

QString TypeName(const QWidget& widget) {
  // The dynamic type, also of a window class declared without Q_OBJECT.
  int status = 0;
  // The demangled name comes from malloc and is released with free once it has been copied; on
  // failure the raw type name is used, and freeing null does nothing.
  char* name = abi::__cxa_demangle(typeid(widget).name(), nullptr, nullptr, &status);
  const QString out = QString::fromLatin1(status == 0 && name ? name : typeid(widget).name());
  std::free(name);
  return out;
}

// ---- ModalWatcher ----

ModalWatcher::ModalWatcher() {
  timer_.setInterval(5);
  QObject::connect(&timer_, &QTimer::timeout, this, [this] { Check(); });
  timer_.start();
}

ModalWatcher::~ModalWatcher() { timer_.stop(); }

bool ModalWatcher::Saw(const QString& type) const {
  for (const Seen& s : seen_)
    if (s.type == type) return true;
  return false;
}

// A dialog is rejected, so the code waiting in its exec gets the cancelled result; anything else,
// such as a popup menu, is just closed. Null is accepted.
void ModalWatcher::Close(QWidget* modal) {
  if (!modal) return;
  if (auto* dialog = qobject_cast<QDialog*>(modal)) {
    dialog->reject();
    return;
  }
  modal->close();
}

void ModalWatcher::Check() {
  // Handled windows that went away may come again (dialogs kept for the run).
  std::erase_if(handled_, [](const QPointer<QWidget>& w) { return !w || !w->isVisible(); });
  // A popup is looked for first, since one opened from a modal dialog lies above it and has to go
  // before the dialog can be used.
  QWidget* popup = QApplication::activePopupWidget();
  QWidget* modal = popup ? popup : QApplication::activeModalWidget();
  if (!modal || !modal->isVisible()) return;
  // The timer comes round many times while a window is open; this list makes each showing count
  // once in seen_ and use up one answer at most.
  for (const QPointer<QWidget>& w : handled_)
    if (w == modal) return;
  handled_.emplace_back(modal);
  // Noted before any answer runs, so the entry holds the title and text the window opened with.
  Seen s{TypeName(*modal), modal->objectName(), modal->windowTitle(), {}};
  if (auto* box = qobject_cast<QMessageBox*>(modal)) s.text = box->text();
  seen_.push_back(s);
  // The curve load's progress goes by itself.
  if (qobject_cast<QProgressDialog*>(modal)) return;
  Answer answer;
  // A popup menu takes no queued answer: it is closed, and the answer waits for the next modal
  // window. A progress dialog has already returned above and uses none either.
  if (!popup && !answers_.empty()) {
    answer = std::move(answers_.front());
    answers_.pop_front();
  }
  // Queued: the answer may open windows of its own, which this watcher then
  // sees on its next turns.
  QTimer::singleShot(0, modal, [this, modal, answer = std::move(answer)] {
    // The answer may delete the window, so it is followed by a guarded pointer that turns null.
    // The modal as the timer's context also means that this never runs if the window is destroyed
    // beforehand.
    QPointer<QWidget> open(modal);
    if (answer) answer(modal);
    // An answer that left its window open (or none given): closed.
    if (open && open->isVisible()) Close(open);
    // A window kept for the run may open again at once: it is new then.
    std::erase_if(handled_, [&](const QPointer<QWidget>& w) { return w == open; });
  });
}

// ---- ProgramTest ----

void ProgramTest::SetUp() {
  // The application must exist before the watcher's timer is started at the end of this method.
  App();
  dir_ = testing_support::MakeTempDir("zym-program-");
  fs::copy_file(fs::path(ZYM_RUN_DIR) / "sample.dat", dir_ / "sample.dat");
  fs::copy_file(fs::path(ZYM_RUN_DIR) / "config.zym", dir_ / "config.zym");
  fs::create_directories(dir_ / "c");
  fs::create_directories(dir_ / "run");
  fs::permissions(dir_ / "run", fs::perms::owner_all);
  // Everything the program writes stays in its folder: settings, logs,
  // language files (the current folder), drive c, its bus and socket, the
  // dialogs' state.
  for (const char* name : {"ZYM_PROGRAM_DIR", "ZYM_DRIVE_C", "ZYM_DRIVE_W", "ZYM_RUNTIME_DIR", "XDG_CONFIG_HOME",
                           "XDG_CACHE_HOME", "PATH", "LANG", "LC_ALL", "LC_MESSAGES"}) {
    const char* v = std::getenv(name);
    // "\x01" marks a variable that was not set, so TearDown can unset it again; an empty value
    // stays an empty value.
    savedEnv_.emplace_back(name, v ? v : "\x01");
  }
  ::setenv("ZYM_PROGRAM_DIR", dir_.c_str(), 1);
  ::setenv("ZYM_DRIVE_C", (dir_ / "c").c_str(), 1);
  ::unsetenv("ZYM_DRIVE_W");
  ::setenv("ZYM_RUNTIME_DIR", (dir_ / "run").c_str(), 1);
  // The file dialogs keep their state in the user's configuration folder.
  ::setenv("XDG_CONFIG_HOME", (dir_ / "config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (dir_ / "cache").c_str(), 1);
  // Qt reads its settings folder once a process: set it for every test.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString((dir_ / "config").string()));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString((dir_ / "config").string()));
  // Taken before the folder changes; TearDown returns here, as the test's folder is about to be
  // deleted.
  savedCwd_ = fs::current_path();
  fs::current_path(dir_);
  // The program folder and its log are this test's from the start: what a
  // test does before it starts the program (a recording of its own) logs
  // here, not into the folder of an earlier test, which is gone.
  InitProgramDir();
  ResetProcessState();
  modals_ = std::make_unique<ModalWatcher>();
}

// Does nothing without a running program, so TearDown can call it after a test that has already
// stopped its own. The window is closed while the Program still exists, and the globals are reset
// only once it is gone, so the closing still finds the state of its own run.
void ProgramTest::Stop() {
  if (!program_) return;
  // Whatever a failed step left open goes first.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w != &program_->Window() && w->isModal()) ModalWatcher::Close(w);
  program_->Window().close();
  program_.reset();
  ResetProcessState();
}

void ProgramTest::TearDown() {
  // Stopped while the watcher is still alive, so a dialog that opens during closing is answered or
  // closed instead of blocking the test. The log is flushed before its folder goes.
  Stop();
  modals_.reset();
  FlushLog();
  fs::current_path(savedCwd_);
  for (const auto& [name, value] : savedEnv_) {
    if (value == "\x01")
      ::unsetenv(name.c_str());
    else
      ::setenv(name.c_str(), value.c_str(), 1);
  }
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

// Static and free of any Program, so it serves before the first start, after each stop and at the
// end of WriteTemplate. A new global that a run changes needs its starting value here, or it
// carries over into the next test.
void ProgramTest::ResetProcessState() {
  // What one run of the program leaves in the process; a new process starts
  // with these values.
  CloseAnalysisFile();
  CloseDataFiles();
  TemplateItems.clear();
  ShuttingDown = false;
  OnlineRefreshBusy = false;
  CurvesBusy = 0;
  MonitoringOn = 0;
  PlaybackStopped = 0;
  CaptionPrefix.clear();
  MonitorFilePath.clear();
  ClientId.clear();
  ServerDataDir.clear();
  ResetKeySender();
  FindText.clear();  // the explorer's find
  FindMode = 0;
  FindEscaped = false;
  CloseAllMaps();
  // Held to the end of the method: what follows is the trend state that other code here reads
  // under the same lock.
  MutexLock lock(WorkspaceMutex);
  MicrosecondsShown = false;  // a menu item toggles it
  ResetTrendWorkspace();
  ResetCursorState();
  ResetPointerState();
  ResetAllCacheKeys();
  StatisticsGrid = StatisticsGridTable{};
}

// Call Stop before starting again: the assignment builds the new Program before it destroys the
// old one. The checks are EXPECTs because ASSERT needs a function returning void, so the window is
// returned even when a wait has failed.
TForm1& ProgramTest::Start(const std::string& argument, CompositionSettings settings) {
  program_ = std::make_unique<Program>(argument, "", settings);
  TForm1& w = program_->Window();
  w.resize(1200, 800);
  w.show();
  EXPECT_TRUE(WaitFor([&] { return w.FirstPaintDone; })) << "the first paint never ran";
  w.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  return w;
}

// Differs from Start in leaving size, position and settings to the program itself, so panel
// coordinates can't be assumed to match those at 1200 x 800.
TForm1& ProgramTest::Launch(const std::string& argument) {
  program_ = std::make_unique<Program>(argument, "");
  TForm1& w = program_->Window();
  program_->ShowWindow();
  EXPECT_TRUE(WaitFor([&] { return w.FirstPaintDone; })) << "the first paint never ran";
  w.activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(&w));
  return w;
}

// Builds the template without a Program, straight on the global workspace: open the sample, add
// the curves, save, reset. Call it before Start, because the reset at its end would wipe the state
// of a running program.
void ProgramTest::WriteTemplate(const std::string& name, int areas, int curves) {
  ASSERT_TRUE(OpenDataFiles(0, Sample(), false, true));
  {
    MutexLock lock(WorkspaceMutex);
    AreasInUse = static_cast<int16_t>(areas);
  }
  TemplateTreeShown = 1;
  TemplateGridShown = 1;
  // The sample's analog signals: Sine (bar), Ramp (mm), Steps (kN) of four.
  const char* const names[] = {"Sine", "Ramp", "Steps"};
  const char* const units[] = {"bar", "mm", "kN"};
  for (int a = 1; a <= areas; ++a)
    for (int k = 0; k < curves; ++k) {
      NewCurve c;
      // Name, unit and channel go round together by k % 3: four curves in an area are Sine, Ramp,
      // Steps and Sine again, on channels 1, 2, 3 and 1.
      c.name = names[k % 3];
      c.unit = units[k % 3];
      c.port = 1;
      c.channel = static_cast<int16_t>(k % 3 + 1);
      c.channelCount = 4;
      c.signalClass = 5;
      c.area = static_cast<int16_t>(a);
      c.connIndex = 1;
      c.period = 10;
      c.decimals = 2;
      {
        MutexLock lock(WorkspaceMutex);
        c.axisNo = static_cast<int16_t>(FreeCurveNumber(a));
      }
      ASSERT_TRUE(AddCurve(0, c)) << "area " << a << " curve " << k + 1;
    }
  const std::string path = Path(name);
  std::error_code ec;
  // An earlier file of this name is removed, so the one found afterwards comes from this save. A
  // missing file is no error here.
  fs::remove(path, ec);
  // The callback takes the place of the save dialog and returns the path at once, so no window
  // opens. The reset comes before the check on the result, so a failed save leaves no curves
  // behind either.
  const bool saved =
      SaveAnalysisFile([&](const SaveDialogRequest&) -> std::optional<std::string> { return path; }, 0, "Save");
  ResetProcessState();
  ASSERT_TRUE(saved);
}

TForm1& ProgramTest::Window() { return program_->Window(); }
TPanelA& ProgramTest::Panel() { return *program_->Window().Panel1(); }

void ProgramTest::Trigger(const QString& name) {
  QAction* action = Window().Action(name);
  ASSERT_NE(action, nullptr) << name.toStdString();
  // Qt ignores a trigger on a disabled action without a word; checked here, the test fails at the
  // cause. If the action opens a modal dialog, trigger returns only after that dialog has closed.
  ASSERT_TRUE(action->isEnabled()) << name.toStdString();
  action->trigger();
  QApplication::processEvents();
}

void ProgramTest::Key(int key, Qt::KeyboardModifiers modifiers) {
  // Keys go where a user's would, to the focused widget, but only within the main window; with the
  // focus elsewhere or nowhere, the window itself gets them.
  QWidget* target = QApplication::focusWidget();
  if (!target || target->window() != &Window()) target = &Window();
  QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
  QApplication::processEvents();
}

void ProgramTest::DragOnPanel(QPoint from, QPoint to, Qt::MouseButton button) {
  TPanelA& panel = Panel();
  QTest::mousePress(&panel, button, Qt::NoModifier, from);
  // Moves in steps, as a hand does.
  constexpr int kSteps = 8;
  // From x 100 to 180 the moves land on 110, 120 and so on up to 180; the last is exactly `to`,
  // where the button is released.
  for (int i = 1; i <= kSteps; ++i) QTest::mouseMove(&panel, from + (to - from) * i / kSteps);
  QTest::mouseRelease(&panel, button, Qt::NoModifier, to);
  QApplication::processEvents();
}

void ProgramTest::ZoomIntoArea(int area) {
  QPoint from, to;
  {
    MutexLock lock(WorkspaceMutex);
    // With Left 100 and Right 1100 the drag goes from x 200 to x 500 at mid height. The lock ends
    // with this block, before the drag sends events into the panel's handlers.
    const TAreaRect r = PanelLayout.AreaRect[area];
    const int y = (r.Top + r.Bottom) / 2, width = r.Right - r.Left;
    from = {r.Left + width / 10, y};
    to = {r.Left + width * 4 / 10, y};
  }
  DragOnPanel(from, to);
}

QTreeWidgetItem* ProgramTest::ExplorerConnection(TForm1& window, int port) {
  ExplorerTree& tree = *window.Explorer()->TreeView1;
  QTreeWidgetItem* file = tree.topLevelItem(0);
  if (!file) return nullptr;
  tree.expandItem(file);
  // The colon belongs to the match: port 1 looks for "1:", which "10:" does not begin with. Only
  // the first file in the tree is searched.
  const QString prefix = QString::number(port) + ":";
  for (int i = 0; i < file->childCount(); ++i)
    if (file->child(i)->text(0).startsWith(prefix)) {
      tree.expandItem(file->child(i));
      return file->child(i);
    }
  return nullptr;
}

void ProgramTest::DragSignalsOntoArea(int port, const std::vector<int>& rows, int area) {
  TForm1& w = Window();
  TForm5& explorer = *w.Explorer();
  ExplorerTree& tree = *explorer.TreeView1;
  QTreeWidgetItem* connection = ExplorerConnection(w, port);
  ASSERT_NE(connection, nullptr);
  QPoint target;
  {
    MutexLock lock(WorkspaceMutex);
    const TAreaRect r = PanelLayout.AreaRect[area];
    target = {(r.Left + r.Right) / 2, (r.Top + r.Bottom) / 2};
  }
  // Takes the place of the system's drag loop: the payload the explorer built goes to the panel
  // directly as an enter and a drop at the middle of the area, whatever the mouse does in the
  // tree.
  explorer.RunDrag = [&](const VarSelectMimeData& payload) {
    // The drop arrives where the pointer lets go: the area's plot.
    QDragEnterEvent enter(target, Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.Panel1(), &enter);
    QDropEvent drop(QPointF(target), Qt::CopyAction, &payload, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(w.Panel1(), &drop);
  };
  for (int row : rows) {
    ASSERT_LT(row, connection->childCount());
    QTreeWidgetItem* item = connection->child(row);
    // Scrolled first, since the item's rectangle is in viewport coordinates and a press outside
    // the visible part would miss it. The press lands on the text, and the move of 40 pixels is
    // well past Qt's default drag distance of 10. Each row is a drag of its own.
    tree.scrollToItem(item);
    const QPoint at(tree.TextLeft(item) + 10, tree.visualItemRect(item).center().y());
    QTest::mousePress(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseMove(tree.viewport(), at + QPoint(40, 0));
    QTest::mouseRelease(tree.viewport(), Qt::LeftButton, Qt::NoModifier, at + QPoint(40, 0));
  }
  explorer.RunDrag = nullptr;
}

void TypeFileNameAndConfirm(QFileDialog& dialog, const std::string& name) {
  // These are the object names inside Qt's own file dialog.
  auto* field = dialog.findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(field, nullptr);
  if (auto* list = dialog.findChild<QAbstractItemView*>("listView"); list && list->selectionModel())
    list->selectionModel()->clearSelection();
  field->setText(QString::fromStdString(name));
  // QFileDialog declares accept protected, while QDialog's is public; the call through the base is
  // virtual and still runs the file dialog's own checks on the typed name.
  static_cast<QDialog&>(dialog).accept();
}

void ProgramTest::AnswerFileDialog(const std::string& path) {
  // The path is captured by value, because the answer runs only when the dialog opens, after this
  // method has returned.
  OnModal([path](QWidget* modal) {
    auto* dialog = qobject_cast<QFileDialog*>(modal);
    ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
    TypeFileNameAndConfirm(*dialog, path);
  });
}

void ProgramTest::Shot(QWidget& widget, const std::string& name) {
  const char* folder = std::getenv("ZYM_SHOTS_DIR");
  if (!folder || !*folder) return;
  // Lets pending layout and paint events run, so the picture shows the widget's current state.
  QApplication::processEvents();
  widget.grab().save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
}

bool ProgramTest::WaitFor(const std::function<bool()>& done) {
  // 2000 turns of 10 ms make the 20 s. The condition is tested before the first wait, so one that
  // already holds costs no time, and once more after the last.
  for (int i = 0; i < 2000; ++i) {
    if (done()) return true;
    QTest::qWait(10);
  }
  return done();
}

}  // namespace zym
