#include "client/shell/app/stop_signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QSocketNotifier>
#include <QWidget>

#include <atomic>
#include <cerrno>
#include <string>

#include "common/log.h"

namespace zym {

namespace {

// The handler only writes the signal's number into the pipe: the rest runs
// on the main thread when the notifier sees it, even inside a modal loop.
int g_pipe[2] = {-1, -1};
// A closed terminal (SIGHUP) ends the program as a stop request does, not by
// the default action that leaves its shared memory behind.
constexpr int kStopSignals[] = {SIGTERM, SIGINT, SIGHUP};
QSocketNotifier* g_notifier = nullptr;
// A stop signal arrived (main thread only).
bool g_signalled = false;
// What runs in the handler (InstallStopSignals).
std::atomic<void (*)()> g_arrival{nullptr};
static_assert(std::atomic<void (*)()>::is_always_lock_free);

void OnSignal(int signal) {
  const int saved = errno;
  if (void (*arrival)() = g_arrival.load(std::memory_order_relaxed)) arrival();
  const char number = static_cast<char>(signal);
  (void)!::write(g_pipe[1], &number, 1);
  errno = saved;
}

void CloseModalWindows() {
  // Each close may open nothing new once the loop is asked to end; the bound
  // only guards against a window that refuses to go.
  for (int n = 0; n < 32; ++n) {
    QWidget* modal = QApplication::activeModalWidget();
    if (!modal) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->reject();
    else
      modal->close();
    if (modal->isVisible()) modal->hide();
  }
}

}  // namespace

void InstallStopSignals(std::function<void()> quit, void (*arrival)()) {
  if (g_notifier) RemoveStopSignals();
  g_signalled = false;
  g_arrival.store(arrival, std::memory_order_relaxed);
  if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  g_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, qApp);
  QObject::connect(g_notifier, &QSocketNotifier::activated, g_notifier, [quit = std::move(quit)] {
    char number = 0;
    if (::read(g_pipe[0], &number, 1) != 1) return;
    const std::string name = number == SIGINT ? "SIGINT" : number == SIGHUP ? "SIGHUP" : "SIGTERM";
    WriteLog(true, "ZymClient", 1, "ZymClient ends on " + name + ".");
    g_signalled = true;
    // First the loops are told to end. A plain quit asks every window to
    // close and gives up when one refuses (the meters screen while its feed
    // runs); exit leaves every loop, the modal ones included, and a box that
    // a closed one leads to returns at once. Then the open ones go.
    if (quit)
      quit();
    else
      QCoreApplication::exit(0);
    CloseModalWindows();
  });
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

void RemoveStopSignals() {
  for (int signal : kStopSignals) ::signal(signal, SIG_DFL);
  g_arrival.store(nullptr, std::memory_order_relaxed);
  delete g_notifier;
  g_notifier = nullptr;
  for (int& fd : g_pipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

bool StopSignalled() { return g_signalled; }

}  // namespace zym
