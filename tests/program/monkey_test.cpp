// A monkey on the composed program: the sample recording open (or one whose
// clock stood still for 20 s, or one whose clock was set back by 10 s), a
// fixed number of random but valid user events
// from a seeded generator (menu items
// and tool buttons of the main window, its popup menus, keys, presses, drags
// and wheel turns on the trend panel), the operator's meters screen visited
// through its menu item with presses, drags, popup entries and property
// edits on its meters, and every dialog or box that opens answered by
// Escape, Enter or its default button; it starts with the statistics grid
// shown and the cursors on. The run ends with no crash, abort, sanitizer
// report or hang. After every event, while the statistics grid is
// shown and the cursors are on, the grid shows what a fresh pass of the
// cursor statistics gives for the cursors and curves of that moment, and its
// counts, extremes and averages are those worked out from the samples and
// their stamps directly; while the cursors are off it shows no cursor cells.
//
// One run per seed, each in a fresh program folder: the seed that once found
// a fault, and two that follow the commit under test (from
// ZYM_MONKEY_COMMIT, else from git), so that every commit meets new ones.
// Each seed and the event count are printed first; ZYM_MONKEY_SEED and
// ZYM_MONKEY_EVENTS replay one run (ZYM_MONKEY_VERBOSE=1 prints every event).
// The last events are printed when the run fails, aborts, crashes or stops
// answering (a watchdog aborts the process after kStallSeconds without a new
// event).
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QFrame>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QPageSetupDialog>
#include <QPointer>
#include <QPrintDialog>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QWheelEvent>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <thread>
#include <unistd.h>
#include <vector>

#include "client/config/ui/signal_tree_widget.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_designer_window.h"
#include "client/meters/ui/meter_property_window.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "client/trend/ui/trend_panel.h"
#include "common/view_changes.h"
#include "program/gap_recording.h"
#include "program/jump_back_recording.h"
#include "program/program_fixture.h"
#include "program/statistics_grid_check.h"

#if defined(__SANITIZE_ADDRESS__)
#define ZYM_MONKEY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZYM_MONKEY_ASAN 1
#endif
#endif
#ifdef ZYM_MONKEY_ASAN
extern "C" void __sanitizer_set_death_callback(void (*callback)(void));
#endif

// A named namespace of its own: the file-local names stay apart from those
// of the other program tests compiled in the same unity batch.
namespace zym::monkey {
namespace {

namespace fs = std::filesystem;

// The seed that once found a fault runs every time.
constexpr uint64_t kKeptSeed = 304;
constexpr int kSeedsPerCommit = 2;
constexpr int kDefaultEvents = 2000;
constexpr int kStallSeconds = 30;
// A long job's progress dialog (a month's seconds merge, a large load) is
// progress while its bar moves; one still open after this long is cancelled,
// as a user who does not wait would.
constexpr int kJobCancelSeconds = 20;

// Items the monkey never chooses, by object name.
const std::set<QString> kDenied = {
    "Exit1",         // leaves the program
    "Print1",        // prints to the machine's real printer
    "ToolButton62",  // starts the quality-search program
    "Manual1",       // opens the manual in a desktop program
};
// Items that empty the trend panel, chosen rarely: the rest of the run
// needs curves to act on.
const std::set<QString> kRareMain = {"Newanalysisfile1", "NewAnalysis1", "Removegrapharea1", "RemoveSingal1"};
// Windows drawn through OpenGL, which the offscreen platform cannot show
// (they are driven under a virtual display by tests/scene3d_gl).
const std::set<QString> kNeedGl = {"N3D1", "N3DAnalysis1", "ToolButton52", "StrFit1", "N3DSurface1"};

// The last events, kept in fixed buffers so that a crash handler can print
// them without allocating.
class EventLog {
 public:
  static constexpr int kKept = 20;
  static constexpr int kWidth = 200;

  void Add(int index, const std::string& what) {
    if (verbose_) std::fprintf(stderr, "monkey #%d %s\n", index, what.c_str());
    std::lock_guard<std::mutex> lock(mutex_);
    const int slot = next_ % kKept;
    std::snprintf(lines_[slot].data(), kWidth, "  #%d %s\n", index, what.c_str());
    ++next_;
  }
  // Writes the kept events, oldest first, with write(2) only.
  void Dump() const {
    const int first = next_ > kKept ? next_ - kKept : 0;
    for (int i = first; i < next_; ++i) {
      const char* line = lines_[i % kKept].data();
      (void)!::write(STDERR_FILENO, line, std::strlen(line));
    }
  }
  std::mutex& Mutex() { return mutex_; }

 private:
  // ZYM_MONKEY_VERBOSE=1: every event as it goes.
  const bool verbose_ = std::getenv("ZYM_MONKEY_VERBOSE") != nullptr;
  std::mutex mutex_;
  std::array<std::array<char, kWidth>, kKept> lines_{};
  int next_ = 0;
};

EventLog g_log;
char g_header[256];

void DumpLog() {
  (void)!::write(STDERR_FILENO, g_header, std::strlen(g_header));
  g_log.Dump();
}

void OnFatalSignal(int signal) {
  DumpLog();
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* v = std::getenv(name);
  if (!v || !*v) return fallback;
  return std::strtoull(v, nullptr, 10);
}

// The commit under test: ZYM_MONKEY_COMMIT, else what git says of the source
// folder; empty when neither knows.
std::string CommitUnderTest() {
  if (const char* v = std::getenv("ZYM_MONKEY_COMMIT"); v && *v) return v;
  std::string out;
  const std::string command = "git -C '" + std::string(ZYM_SOURCE_DIR) + "' rev-parse HEAD 2>/dev/null";
  if (FILE* git = ::popen(command.c_str(), "r")) {
    char buf[128];
    while (std::fgets(buf, sizeof buf, git)) out += buf;
    ::pclose(git);
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  return out;
}

// The seeds of the runs: the kept one, then those the commit gives (FNV-1a
// of its name, split into numbers from 1000 up); fixed ones when no commit
// is known. Always as many, so the tests keep their names.
std::vector<uint64_t> SeedsOfThisRun() {
  std::vector<uint64_t> seeds = {kKeptSeed};
  const std::string commit = CommitUnderTest();
  uint64_t h = 14695981039346656037ull;
  for (unsigned char ch : commit) h = (h ^ ch) * 1099511628211ull;
  for (int k = 0; k < kSeedsPerCommit; ++k)
    seeds.push_back(commit.empty() ? 1000 + static_cast<uint64_t>(k) : 1000 + (h >> (20 * k)) % 1000000);
  return seeds;
}

// A layout of one meter of each kind the property editor edits, in a row.
std::string MetersLayout() {
  static const char* kinds[] = {"LabelA", "BevelA", "EditA",        "RectangleB", "ShapeA",
                                "ButtonA", "CheckBoxA", "RadioButtonA", "LineA"};
  std::string text = "[Number]\n";
  for (const char* k : kinds) text += std::string(k) + "=1\n";
  for (std::size_t i = 0; i < std::size(kinds); ++i)
    text += "[" + std::string(kinds[i]) + "0]\nLeft=" + std::to_string(20 + 130 * (i % 5)) +
            "\nTop=" + std::to_string(40 + 160 * (i / 5)) + "\nWidth=60\nHeight=60\nCaption=m\n";
  return text;
}

class MonkeyRun : public ProgramTest, public ::testing::WithParamInterface<uint64_t> {
 protected:
  void TearDown() override {
    jobWatch_.stop();
    {
      std::lock_guard<std::mutex> lock(watchMutex_);
      watching_ = false;
    }
    watchWake_.notify_all();
    if (watchdog_.joinable()) watchdog_.join();
    if (HasFailure()) DumpLog();
    // The next test of the process prints no monkey's events.
    for (int s : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) std::signal(s, SIG_DFL);
#ifdef ZYM_MONKEY_ASAN
    __sanitizer_set_death_callback(nullptr);
#endif
    const std::string folder = fs::path(Folder()).filename().string();
    ProgramTest::TearDown();
    // New then Save on the meters screen, Save analysis as or Save config
    // as writes "Untitled.dmc", ".zym" or ".csv" into the folder last used, which
    // earlier tests of this program can leave at the temporary folder; a
    // save dialog answered on the run's own folder writes "<folder>.<suffix>"
    // beside it. What the random events saved there goes.
    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec) return;
    for (const char* name : {"Untitled.dmc", "Untitled.zym", "Untitled.csv"})
      if (!hadUntitled_.contains(name)) fs::remove(temp / name, ec);
    for (const auto& e : fs::directory_iterator(temp, ec))
      if (!folder.empty() && e.path().filename().string().starts_with(folder + ".") && e.is_regular_file(ec))
        fs::remove(e.path(), ec);
  }
  void SetUp() override {
    std::error_code ec;
    for (const char* name : {"Untitled.dmc", "Untitled.zym", "Untitled.csv"})
      if (fs::exists(fs::temp_directory_path(ec) / name, ec)) hadUntitled_.insert(name);
    ProgramTest::SetUp();
  }
  std::set<std::string> hadUntitled_;

  // ---- the run ----

  void Run() {
    // ZYM_MONKEY_SEED replays one run in place of this one's seed.
    seed_ = EnvNumber("ZYM_MONKEY_SEED", GetParam());
    events_ = static_cast<int>(EnvNumber("ZYM_MONKEY_EVENTS", kDefaultEvents));
    random_.seed(seed_);
    std::snprintf(g_header, sizeof g_header,
                  "monkey: seed %llu, %d events (replay: ZYM_MONKEY_SEED=%llu ZYM_MONKEY_EVENTS=%d test_program "
                  "--gtest_filter='Seeds/MonkeyRun.*/0'); the last events:\n",
                  static_cast<unsigned long long>(seed_), events_, static_cast<unsigned long long>(seed_), events_);
    std::printf("monkey: seed %llu, %d events (replay: ZYM_MONKEY_SEED=%llu test_program --gtest_filter='Seeds/MonkeyRun.*/0')\n",
                static_cast<unsigned long long>(seed_), events_, static_cast<unsigned long long>(seed_));
    std::fflush(stdout);
    std::signal(SIGABRT, OnFatalSignal);
#ifdef ZYM_MONKEY_ASAN
    __sanitizer_set_death_callback(DumpLog);
#else
    std::signal(SIGSEGV, OnFatalSignal);
    std::signal(SIGBUS, OnFatalSignal);
    std::signal(SIGFPE, OnFatalSignal);
#endif

    // No desktop program can be started: the document viewers and the PDF
    // converter are looked up on an empty PATH.
    fs::create_directories(Path("bin"));
    ::setenv("PATH", Path("bin").c_str(), 1);
    std::ofstream(Path("Config.dmc"), std::ios::binary) << MetersLayout();
    testing_support::GapRecording().Write(Path("gap.dat"));
    testing_support::JumpBackRecording().Write(Path("jump.dat"));
    QOpenGLContext gl;
    glAvailable_ = gl.create();

    // Odd seeds begin on the recording with the gap in its clock, even ones
    // on the sample or (every second one) the recording whose clock was set
    // back.
    TForm1& w = Start(seed_ % 2 ? Path("gap.dat") : seed_ % 4 == 2 ? Path("jump.dat") : Sample());
    // The statistics grid shown and the cursors on, so that the check after
    // each event has something to compare from the start.
    if (!w.StatisticsGrid()->isVisible()) Trigger("SignalGrid1");
    Key(Qt::Key_F11);
    StartWatchdog();
    WatchJobs();
    OnModal([this](QWidget* modal) { Answer(modal); });

    const int meterVisitBy = events_ / 3;
    while (done_ < events_) {
      if (!w.isVisible()) {
        ADD_FAILURE() << "the main window went away after event " << done_;
        return;
      }
      if (!meterVisits_ && done_ >= meterVisitBy) {
        OpenMeters();
        continue;
      }
      MainWindowEvent();
      if (HasFatalFailure()) return;
      CheckGrid();
    }
    EXPECT_TRUE(w.isVisible());
    EXPECT_GT(meterVisits_, 0);
    std::printf("monkey: %d events, %d visits of the meters screen, %zu windows answered, %d grid checks\n", done_,
                meterVisits_, Modals().seen().size(), gridChecks_);
    EXPECT_EQ(gridMismatches_, 0) << "events after which the statistics grid showed other rows than fresh statistics";
  }

  // The statistics grid against a fresh computation, once the event loop
  // delivered what the event announced.
  void CheckGrid() {
    TfrmSingalGrid* grid = Window().StatisticsGrid();
    bool cursors = false, sameState = false;
    {
      MutexLock lock(WorkspaceMutex);
      cursors = CursorsOn;
      // A pause or a dynamic switch while monitoring changes what a fill
      // would compute but fills nothing by itself: such a grid is compared
      // again once a fill ran in the new state.
      sameState = StatisticsGrid.lastStatistics == StatisticsEnabled(DynamicStatOn) &&
                  StatisticsGrid.lastValues == StatisticsEnabled(DynamicGridRefreshOn);
    }
    if (!grid || !grid->isVisible() || !sameState) return;
    Settle();
    DeliverAnnouncedChanges();
    ++gridChecks_;
    if (!cursors) {
      // Switched off: no cell of the cursors stays behind.
      const std::string left = CursorCellsLeft(ShownGrid(*grid));
      if (!left.empty() && ++gridMismatches_ <= 5) {
        ADD_FAILURE() << "after event #" << done_ - 1 << " the cursors are off but " << left;
        DumpLog();
      }
      return;
    }
    GridTexts shown = ShownGrid(*grid);
    GridTexts fresh = FreshGrid();
    // While a recording plays, commands leave the statistics to the next
    // playback tick: the grid follows within a few of them.
    for (int tick = 0; shown != fresh && tick < 20 && PlaybackStopped.load() == 0; ++tick) {
      QTest::qWait(25);
      DeliverAnnouncedChanges();
      shown = ShownGrid(*grid);
      fresh = FreshGrid();
    }
    if (shown == fresh) {
      // And what a fresh pass shows is what the samples give.
      const std::string wrong = IndependentDifference(shown);
      if (wrong.empty()) return;
      if (++gridMismatches_ <= 5) {
        ADD_FAILURE() << "after event #" << done_ - 1 << " the grid differs from the samples: " << wrong;
        DumpLog();
      }
      return;
    }
    if (++gridMismatches_ <= 5) {
      int stopped = 0, monitoring = 0;
      {
        MutexLock lock(WorkspaceMutex);
        stopped = PlaybackStopped.load();
        monitoring = MonitoringOn.load();
      }
      ADD_FAILURE() << "after event #" << done_ - 1 << " (playback stopped " << stopped << ", monitoring "
                    << monitoring << ") the grid is not fresh: " << GridDifference(shown, fresh);
      DumpLog();
    }
  }

  // ---- random choices ----

  int Below(int n) { return n <= 1 ? 0 : std::uniform_int_distribution<int>(0, n - 1)(random_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(random_) < p; }
  template <class T>
  const T& OneOf(const std::vector<T>& v) {
    return v[static_cast<std::size_t>(Below(static_cast<int>(v.size())))];
  }
  QPoint PointIn(const QRect& r) {
    return {r.left() + Below(std::max(r.width(), 1)), r.top() + Below(std::max(r.height(), 1))};
  }

  // Notes one event of the run.
  void Note(const std::string& what) {
    g_log.Add(done_, what);
    ++done_;
    progress_.fetch_add(1);
  }
  // Notes how a window was answered: progress too, for the watchdog.
  void Answered(const std::string& how) {
    g_log.Add(done_, how);
    progress_.fetch_add(1);
  }
  static void Settle() {
    QCoreApplication::sendPostedEvents();
    QApplication::processEvents();
  }

  // ---- the watchdog ----

  void StartWatchdog() {
    watching_ = true;
    watchdog_ = std::thread([this] {
      uint64_t seen = progress_.load();
      auto since = std::chrono::steady_clock::now();
      std::unique_lock<std::mutex> lock(watchMutex_);
      while (watching_) {
        watchWake_.wait_for(lock, std::chrono::milliseconds(500));
        const uint64_t now = progress_.load();
        if (now != seen) {
          seen = now;
          since = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(kStallSeconds)) {
          std::fprintf(stderr, "monkey: the program made no progress for %d s after the last event below\n",
                       kStallSeconds);
          {
            std::lock_guard<std::mutex> hold(g_log.Mutex());
            DumpLog();
          }
          std::signal(SIGABRT, SIG_DFL);
          std::fprintf(stderr, "monkey: hang, aborting\n");
          std::abort();
        }
      }
    });
  }

  // A job runs inside the event that started it and handles the window's
  // events as it goes: its progress dialog is looked at from a timer.
  void WatchJobs() {
    jobWatch_.setInterval(200);
    QObject::connect(&jobWatch_, &QTimer::timeout, [this] {
      auto* bar = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
      if (!bar || !bar->isVisible()) {
        job_ = nullptr;
        return;
      }
      const auto now = std::chrono::steady_clock::now();
      if (bar != job_) {
        job_ = bar;
        jobValue_ = -1;
        jobSince_ = now;
      }
      if (bar->value() != jobValue_) {
        jobValue_ = bar->value();
        progress_.fetch_add(1);
      }
      if (now - jobSince_ > std::chrono::seconds(kJobCancelSeconds) && !bar->wasCanceled()) {
        Answered("  Cancel on progress \"" + bar->windowTitle().toStdString() + "\" after " +
                 std::to_string(kJobCancelSeconds) + " s");
        bar->cancel();
      }
    });
    jobWatch_.start();
  }

  // ---- the main window ----

  // The enabled items of the menus, the popup menus and the toolbar rows.
  std::vector<QAction*> MainActions() {
    TForm1& w = Window();
    std::vector<QAction*> out;
    std::set<QAction*> seen;
    std::function<void(QMenu*)> walk = [&](QMenu* menu) {
      for (QAction* a : menu->actions()) {
        if (a->isSeparator()) continue;
        if (a->menu()) {
          walk(a->menu());
          continue;
        }
        if (Allowed(a) && seen.insert(a).second) out.push_back(a);
      }
    };
    for (QAction* top : w.menuBar()->actions())
      if (top->menu()) walk(top->menu());
    for (QMenu* popup : {w.PopupMenu1(), w.PopupMenu2(), w.PopupMenu3()})
      if (popup) walk(popup);
    for (int row : {0, 1})
      for (QAction* a : w.ToolBarRow(row)->actions())
        if (!a->isSeparator() && Allowed(a) && seen.insert(a).second) out.push_back(a);
    return out;
  }
  bool Allowed(QAction* a) const {
    const QString name = a->objectName();
    if (kDenied.count(name) || name.startsWith("Plugin")) return false;
    if (!glAvailable_ && kNeedGl.count(name)) return false;
    return a->isEnabled();
  }
  static std::string Name(QAction* a) {
    return (a->objectName().isEmpty() ? a->text() : a->objectName()).toStdString();
  }

  void MainWindowEvent() {
    bool empty = false;
    {
      MutexLock lock(WorkspaceMutex);
      empty = AreasInUse <= 0;
    }
    if (empty && Chance(0.3) && Window().Action("Openonedatafile1")->isEnabled()) {
      // An emptied panel: the sample, or one of the recordings with the
      // gap or the clock set back, opened again from the File menu.
      const int which = Below(3);
      Note(std::string("menu item Openonedatafile1 (") +
           (which == 1 ? "the gap recording)" : which == 2 ? "the jump-back recording)" : "the sample again)"));
      fileToOpen_ = which == 1 ? Path("gap.dat") : which == 2 ? Path("jump.dat") : Sample();
      Trigger("Openonedatafile1");
      fileToOpen_.clear();
      return Settle();
    }
    const int roll = Below(100);
    if (roll < 30)
      MenuItem();
    else if (roll < 45)
      KeyOn(&Window(), "main");
    else if (roll < 98)
      MouseOnPanel();
    else
      OpenMeters();
  }

  void MenuItem() {
    std::vector<QAction*> actions = MainActions();
    std::erase_if(actions, [&](QAction* a) { return kRareMain.count(a->objectName()) && !Chance(0.2); });
    if (actions.empty()) return Note("no menu item enabled");
    QAction* a = OneOf(actions);
    // A tool button is clicked; a menu item triggered as a click on it.
    QToolButton* button = nullptr;
    for (int row : {0, 1})
      if (QWidget* b = Window().ToolBarRow(row)->widgetForAction(a); b && b->isVisible())
        button = qobject_cast<QToolButton*>(b);
    Note((button ? "tool button " : "menu item ") + Name(a));
    if (button)
      QTest::mouseClick(button, Qt::LeftButton);
    else
      a->trigger();
    Settle();
  }

  // A key of the user's keyboard to the focused widget of `window`.
  void KeyOn(QWidget* window, const char* where) {
    static const std::vector<int> keys = {
        Qt::Key_Left, Qt::Key_Right, Qt::Key_Up,  Qt::Key_Down,   Qt::Key_PageUp, Qt::Key_PageDown,
        Qt::Key_Home, Qt::Key_End,   Qt::Key_Tab, Qt::Key_Escape, Qt::Key_Return, Qt::Key_Space,
        Qt::Key_Delete, Qt::Key_A,   Qt::Key_C,   Qt::Key_X,      Qt::Key_Z,      Qt::Key_1,
        Qt::Key_F1,   Qt::Key_F2,    Qt::Key_F3,  Qt::Key_F4,     Qt::Key_F5,     Qt::Key_F6,
        Qt::Key_F7,   Qt::Key_F8,    Qt::Key_F9,  Qt::Key_F10,    Qt::Key_F11,    Qt::Key_F12,
        Qt::Key_Pause, Qt::Key_Plus, Qt::Key_Minus};
    static const std::vector<Qt::KeyboardModifiers> modifiers = {
        Qt::NoModifier, Qt::NoModifier, Qt::NoModifier, Qt::ShiftModifier, Qt::ControlModifier};
    const int key = OneOf(keys);
    const Qt::KeyboardModifiers m = OneOf(modifiers);
    QWidget* target = QApplication::focusWidget();
    if (!target || target->window() != window) target = window;
    Note("key " + QKeySequence(QKeyCombination(m, static_cast<Qt::Key>(key))).toString().toStdString() + " on " +
         where + " " + target->metaObject()->className());
    QTest::keyClick(target, static_cast<Qt::Key>(key), m);
    Settle();
  }

  // A point in the plot of a used area, else anywhere on the panel.
  QPoint PanelPoint() {
    TPanelA& panel = Panel();
    std::vector<QRect> areas;
    {
      MutexLock lock(WorkspaceMutex);
      for (int a = 1; a <= AreasInUse && a <= kMaxAreas; ++a) {
        const TAreaRect r = PanelLayout.AreaRect[static_cast<std::size_t>(a)];
        if (r.Right > r.Left && r.Bottom > r.Top) areas.emplace_back(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
      }
    }
    if (!areas.empty() && Chance(0.85)) return PointIn(OneOf(areas) & panel.rect());
    return PointIn(panel.rect());
  }

  void MouseOnPanel() {
    TPanelA& panel = Panel();
    const QPoint at = PanelPoint();
    const auto where = [](QPoint p) { return "(" + std::to_string(p.x()) + "," + std::to_string(p.y()) + ")"; };
    const int roll = Below(100);
    if (roll < 30) {
      const Qt::KeyboardModifiers m = Chance(0.2) ? Qt::ShiftModifier : Chance(0.2) ? Qt::ControlModifier : Qt::NoModifier;
      Note("panel: left click at " + where(at) + (m ? " with a modifier" : ""));
      QTest::mouseClick(&panel, Qt::LeftButton, m, at);
    } else if (roll < 55) {
      Note("panel: right press at " + where(at));
      QTest::mousePress(&panel, Qt::RightButton, {}, at);
      ChooseFromPopup("panel");
      if (QPointer<TPanelA> p = &panel) QTest::mouseRelease(p, Qt::RightButton, {}, at);
    } else if (roll < 60) {
      Note("panel: double click at " + where(at));
      QTest::mouseDClick(&panel, Qt::LeftButton, {}, at);
    } else if (roll < 85) {
      const QPoint to = Chance(0.7) ? PanelPoint() : PointIn(panel.rect());
      const Qt::MouseButton button = Chance(0.8) ? Qt::LeftButton : Qt::MiddleButton;
      Note("panel: drag " + std::string(button == Qt::LeftButton ? "left " : "middle ") + where(at) + " to " +
           where(to));
      DragOnPanel(at, to, button);
    } else {
      const int sign = Below(2) ? 1 : -1;
      const int steps = sign * (1 + Below(3));
      const Qt::KeyboardModifiers m = Chance(0.3) ? Qt::ControlModifier : Qt::NoModifier;
      Note("panel: wheel " + std::to_string(steps) + " at " + where(at) + (m ? " with Ctrl" : ""));
      Wheel(&panel, at, steps, m);
    }
    Settle();
  }

  static void Wheel(QWidget* widget, QPoint at, int steps, Qt::KeyboardModifiers m) {
    QWheelEvent wheel(QPointF(at), QPointF(widget->mapToGlobal(at)), QPoint(), QPoint(0, 120 * steps), Qt::NoButton, m,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
  }

  // The popup menu a press opened, if any: mostly one of its enabled items
  // chosen (the cylinder reports more often, as they refuse when the cursors
  // are off), else left by a click elsewhere.
  void ChooseFromPopup(const char* where) {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    std::vector<QAction*> items;
    std::vector<QAction*> reports;
    std::function<void(QMenu*, bool)> walk = [&](QMenu* m, bool report) {
      for (QAction* a : m->actions()) {
        if (a->isSeparator() || !a->isVisible() || !a->isEnabled()) continue;
        if (a->menu()) {
          walk(a->menu(), report || a->objectName() == "Cylindertestreport1");
          continue;
        }
        if (!Allowed(a)) continue;
        items.push_back(a);
        if (report) reports.push_back(a);
      }
    };
    walk(menu, false);
    menu->close();
    // What empties the meters screen is chosen rarely: the rest of a visit
    // needs meters.
    std::erase_if(items, [&](QAction* a) {
      return (rare_.count(a) || kRareMain.count(a->objectName())) && !Chance(0.1);
    });
    if (items.empty() || Chance(0.15)) {
      Note(std::string(where) + ": popup " + menu->objectName().toStdString() + " left");
      return;
    }
    QAction* a = !reports.empty() && Chance(0.25) ? OneOf(reports) : OneOf(items);
    Note(std::string(where) + ": popup " + menu->objectName().toStdString() + " item " + Name(a));
    a->trigger();
  }

  // ---- the dialogs and boxes ----

  // Every window that opens modally comes here (the watcher of the fixture
  // closes what this leaves open, and the popup menus).
  void Answer(QWidget* modal) {
    OnModal([this](QWidget* next) { Answer(next); });
    if (auto* meters = dynamic_cast<TDigitalMetersForm*>(modal)) return MetersVisit(*meters);
    QPointer<QWidget> open(modal);
    std::string type = TypeName(*modal).toStdString() + " \"" + modal->windowTitle().toStdString() + "\"";
    if (auto* box = qobject_cast<QMessageBox*>(modal))
      type += " \"" + box->text().left(60).replace('\n', ' ').replace('\r', ' ').toStdString() + "\"";
    const bool printing = qobject_cast<QPrintDialog*>(modal) || qobject_cast<QPageSetupDialog*>(modal);
    if (!fileToOpen_.empty()) {
      // The layout reopened: its question answered Yes, its name typed.
      if (auto* box = qobject_cast<QMessageBox*>(modal)) {
        Answered("  Yes on " + type);
        if (QAbstractButton* yes = box->button(QMessageBox::Yes)) QTest::mouseClick(yes, Qt::LeftButton);
        return;
      }
      if (auto* files = qobject_cast<QFileDialog*>(modal)) {
        Answered("  file dialog " + type + ": " + fileToOpen_);
        const std::string name = std::exchange(fileToOpen_, {});
        TypeFileNameAndConfirm(*files, name);
        return;
      }
    }
    if (qobject_cast<QMessageBox*>(modal) && Chance(0.2)) {
      // The box is read for a while: the main window's timers run meanwhile.
      Answered("  read while the main window's timers run: " + type);
      LetMainWindowTimersRun();
      if (!open || !open->isVisible()) return;
    }
    if (auto* files = qobject_cast<QFileDialog*>(modal); files && Chance(0.4)) {
      // A name typed and confirmed: the sample, or a new file to save.
      const bool save = files->acceptMode() == QFileDialog::AcceptSave;
      const std::string name =
          save ? Path("monkey" + std::to_string(done_) + ".out") : Chance(0.3) ? Path("gap.dat") : Sample();
      Answered("  file dialog " + type + ": " + name);
      TypeFileNameAndConfirm(*files, name);
      return;
    }
    const int roll = printing ? 0 : Below(3);
    if (roll == 0) {
      Answered("  Escape on " + type);
      QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
      QTest::keyClick(target, Qt::Key_Escape);
    } else if (roll == 1) {
      Answered("  Enter on " + type);
      QWidget* target = modal->focusWidget() ? modal->focusWidget() : modal;
      QTest::keyClick(target, Qt::Key_Return);
    } else {
      QAbstractButton* button = nullptr;
      if (auto* box = qobject_cast<QMessageBox*>(modal)) button = box->defaultButton();
      if (!button)
        for (QPushButton* b : modal->findChildren<QPushButton*>())
          if (b->isDefault() && b->isVisible() && b->isEnabled()) button = b;
      Answered("  default button " + (button ? button->text().toStdString() : "(none)") + " of " + type);
      if (button) QTest::mouseClick(button, Qt::LeftButton);
    }
  }

  // Serves events until every running timer of the main window (up to a few
  // seconds apart) has fired once.
  void LetMainWindowTimersRun() {
    std::set<QTimer*> waiting;
    std::vector<QMetaObject::Connection> connections;
    for (QTimer* t : Window().findChildren<QTimer*>())
      if (t->isActive() && t->interval() > 0 && t->interval() <= 5000) {
        waiting.insert(t);
        connections.push_back(QObject::connect(t, &QTimer::timeout, [&waiting, t] { waiting.erase(t); }));
      }
    for (int i = 0; i < 300 && !waiting.empty(); ++i) QTest::qWait(20);
    for (const QMetaObject::Connection& c : connections) QObject::disconnect(c);
  }

  // ---- the meters screen ----

  void OpenMeters() {
    Note("menu item Digitalmeters1");
    ++meterVisits_;
    Trigger("Digitalmeters1");
    Settle();
  }

  void MetersVisit(TDigitalMetersForm& form) {
    QPointer<TDigitalMetersForm> open(&form);
    form.resize(1100, 650);
    Settle();
    // The screen's menu: "New" first, "Remove all" after the first separator.
    rare_.clear();
    const QList<QAction*> items = form.PopupMenu2()->actions();
    for (qsizetype i = 0; i < items.size(); ++i)
      if (i == 0 || (i > 0 && items[i - 1]->isSeparator() && rare_.size() == 1)) rare_.insert(items[i]);
    const int count = std::min(20 + Below(40), std::max(events_ - done_, 1));
    for (int i = 0; i < count && open && open->isVisible(); ++i) {
      MetersEvent(*open);
      if (HasFatalFailure()) break;
    }
    if (!open || !open->isVisible()) return;
    Answered("  meters screen closed");
    open->reject();
    // The screen closes once its feed threads have ended.
    EXPECT_TRUE(WaitFor([&] { return !open || !open->isVisible(); })) << "the meters screen did not close";
  }

  void MetersEvent(TDigitalMetersForm& form) {
    std::vector<QWidget*> meters;
    for (const QPointer<QWidget>& m : form.MeterWidgets())
      if (m && m->isVisible()) meters.push_back(m);
    TfrmProperty* editor = PropertyEditorOf(form);
    const bool editing = editor && editor->isVisible();
    if (meters.empty() && Chance(0.5)) {
      // An emptied screen: the layout opened again from its menu.
      Note("meters: the layout opened again");
      fileToOpen_ = Path("Config.dmc");
      form.ConfigOpen1Click();
      fileToOpen_.clear();
      return Settle();
    }
    const int roll = Below(100);
    if (!meters.empty() && roll < 30) {
      QWidget* m = OneOf(meters);
      const QPoint at = PointIn(m->rect());
      Note(std::string("meters: click on ") + m->metaObject()->className() + " " + m->objectName().toStdString());
      QPointer<QWidget> target(m);
      QTest::mousePress(m, Qt::LeftButton, {}, at);
      if (target) QTest::mouseRelease(target, Qt::LeftButton, {}, at);
    } else if (!meters.empty() && roll < 42) {
      QWidget* m = OneOf(meters);
      const QPoint at = PointIn(m->rect());
      Note(std::string("meters: right press on ") + m->metaObject()->className() + " " + m->objectName().toStdString());
      QPointer<QWidget> target(m);
      QTest::mousePress(m, Qt::RightButton, {}, at);
      // "Property..." more often: it opens the editor the edits need.
      if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget()); menu && !editing && Chance(0.5)) {
        menu->close();
        if (TFrmVarTree* tree = VarTreeOf(form)) {
          Note("meters: popup item Property1");
          tree->Property1Click();
        }
      } else {
        ChooseFromPopup("meters");
      }
      if (target) QTest::mouseRelease(target, Qt::RightButton, {}, at);
    } else if (!meters.empty() && roll < 50) {
      QWidget* m = OneOf(meters);
      const QPoint from = PointIn(m->rect());
      const QPoint by{Below(81) - 40, Below(81) - 40};  // braces: drawn left to right
      Note(std::string("meters: drag ") + m->metaObject()->className() + " by (" + std::to_string(by.x()) + "," +
           std::to_string(by.y()) + ")");
      QPointer<QWidget> target(m);
      QTest::mousePress(m, Qt::LeftButton, {}, from);
      for (int step = 1; step <= 4 && target; ++step) QTest::mouseMove(target, from + by * step / 4);
      if (target) QTest::mouseRelease(target, Qt::LeftButton, {}, from + by);
    } else if (editing && roll < 75) {
      PropertyEdit(*editor);
    } else if (roll < 82) {
      const QPoint at = PointIn(form.Canvas()->visibleRegion().boundingRect());
      Note("meters: right press on the screen");
      QTest::mousePress(form.Canvas(), Qt::RightButton, {}, at);
      ChooseFromPopup("meters");
      QTest::mouseRelease(form.Canvas(), Qt::RightButton, {}, at);
    } else if (roll < 86) {
      const QPoint at = PointIn(form.Canvas()->visibleRegion().boundingRect());
      Note("meters: click on the screen");
      QTest::mouseClick(form.Canvas(), Qt::LeftButton, {}, at);
    } else if (roll < 90) {
      Note("meters: wheel on the screen");
      Wheel(form.ScrollArea()->viewport(), form.ScrollArea()->viewport()->rect().center(), Below(2) ? 1 : -1, {});
    } else if (roll < 93 && VarTreeOf(form) && VarTreeOf(form)->isVisible()) {
      QWidget* viewport = VarTreeOf(form)->TreeView1->viewport();
      const QPoint at = PointIn(viewport->rect());
      Note("meters: right press on the signal tree");
      QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
      QTest::mousePress(viewport, Qt::RightButton, {}, at);
      ChooseFromPopup("signal tree");
      QTest::mouseRelease(viewport, Qt::RightButton, {}, at);
    } else {
      KeyOn(&form, "meters");
    }
    Settle();
  }

  // A field of the property editor: pressed, its text replaced by typed
  // keys, then left as it is (the next event ends the edit), or ended by
  // Enter or Tab; a list stepped by a key; a colour or font swatch pressed.
  void PropertyEdit(TfrmProperty& editor) {
    std::vector<QLineEdit*> fields;
    for (QLineEdit* f : editor.findChildren<QLineEdit*>())
      if (f->isVisible() && f->isEnabled()) fields.push_back(f);
    std::vector<QComboBox*> lists;
    for (QComboBox* c : editor.findChildren<QComboBox*>())
      if (c->isVisible() && c->isEnabled()) lists.push_back(c);
    const int roll = Below(100);
    if (!fields.empty() && roll < 75) {
      static const std::vector<QString> texts = {"0",   "5",  "17", "60",  "77",  "130", "250", "-3",
                                                 "400", "",   "x",  "ab", "1.5", "m2",  "99", "12a"};
      QLineEdit* field = OneOf(fields);
      const QString text = OneOf(texts);
      const int end = Below(3);  // 0: left as is, 1: Enter, 2: Tab
      Note("property " + field->objectName().toStdString() + " typed \"" + text.toStdString() + "\"" +
           (end == 1 ? " and Enter" : end == 2 ? " and Tab" : ""));
      QPointer<QLineEdit> open(field);
      QTest::mouseClick(field, Qt::LeftButton);
      if (!open) return;
      field->selectAll();
      QTest::keyClicks(field, text);
      if (open && end == 1) QTest::keyClick(field, Qt::Key_Return);
      if (open && end == 2) QTest::keyClick(field, Qt::Key_Tab);
    } else if (!lists.empty() && roll < 90) {
      QComboBox* list = OneOf(lists);
      const bool down = Chance(0.5);
      Note("property " + list->objectName().toStdString() + (down ? " Down" : " Up"));
      list->setFocus();
      QTest::keyClick(list, down ? Qt::Key_Down : Qt::Key_Up);
    } else {
      std::vector<QWidget*> swatches;
      for (QFrame* f : editor.findChildren<QFrame*>())
        if (f->isVisible() && f->isEnabled() && !qobject_cast<QLineEdit*>(f) && !qobject_cast<QComboBox*>(f) &&
            f->objectName().startsWith("txt") && f->objectName().endsWith("Color"))
          swatches.push_back(f);
      if (QLabel* sample = editor.FontSample(); sample && sample->isVisible()) swatches.push_back(sample);
      if (swatches.empty()) return Note("property: no swatch");
      QWidget* s = OneOf(swatches);
      Note("property: press on " + s->objectName().toStdString());
      QTest::mouseClick(s, Qt::LeftButton);
    }
  }

  uint64_t seed_ = 0;
  int events_ = kDefaultEvents;
  int done_ = 0;
  int meterVisits_ = 0;
  int gridChecks_ = 0, gridMismatches_ = 0;
  bool glAvailable_ = false;
  std::string fileToOpen_;     // the next file dialog's answer, when set
  std::set<QAction*> rare_;    // popup items chosen rarely
  std::mt19937_64 random_;
  std::atomic<uint64_t> progress_{0};
  QTimer jobWatch_;
  QPointer<QProgressDialog> job_;
  int jobValue_ = -1;
  std::chrono::steady_clock::time_point jobSince_;
  std::thread watchdog_;
  std::mutex watchMutex_;
  std::condition_variable watchWake_;
  bool watching_ = false;
};

TEST_P(MonkeyRun, RandomUserEventsOnTheSampleAndTheMetersScreen) { Run(); }

// The kept seed first, then those of the commit: MonkeyRun/...Screen/0 .. /2.
INSTANTIATE_TEST_SUITE_P(Seeds, MonkeyRun, ::testing::ValuesIn(SeedsOfThisRun()));

}  // namespace
}  // namespace zym::monkey
