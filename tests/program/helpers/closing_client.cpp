// ZymClient as main runs it (the same composition and message loop), started
// on a recording, whose main window is closed at one moment of a load as the
// close button of its title bar closes it: for the program tests that such a
// program ends, as a process.
//
//   zym_closing_client <recording> <moment>
//
// moment: "loading"     once the load's progress window shows (shown at once);
//         "half-second" 0.5 s after the load began;
//         "after-load"  0.5 s after the load ended;
//         "reopened"    the recording opened again once the first load ended
//                       (File, Open one data file), closed 0.5 s after that
//                       load began.
// The close is posted to the window thread from another thread when its time
// comes, as a window manager's close arrives. The exit code is the message
// loop's; 3 when the close came while a modal window blocked the main window
// (a window manager's close would then be lost), 2 for a bad argument.
#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QMetaObject>
#include <QProgressDialog>
#include <QTimer>
#include <QWindow>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "client/model/trend_tables.h"
#include "client/shell/app/composition.h"
#include "client/shell/ui/main_window.h"
#include "common/log.h"

namespace {

using namespace std::chrono_literals;

// The close of the title bar: to the window's platform window, unless a
// modal window blocks it.
void CloseAsTheTitleBarDoes(zym::TForm1& window) {
  QWindow* modal = QGuiApplication::modalWindow();
  if (modal && modal != window.windowHandle()) {
    std::fprintf(stderr, "the main window was blocked by a modal window when it was closed\n");
    std::fflush(stderr);
    std::_Exit(3);
  }
  window.windowHandle()->close();
}

void PostClose(zym::TForm1& window) {
  QMetaObject::invokeMethod(&window, [&window] { CloseAsTheTitleBarDoes(window); }, Qt::QueuedConnection);
}

// Waits until curves are being loaded (and, with `end`, until that load is
// over), bounded; false when it did not happen.
bool WaitForLoad(bool end, const std::atomic<bool>& quit) {
  const auto bound = std::chrono::steady_clock::now() + 120s;
  while (zym::CurvesBusy.load() == 0) {
    if (quit.load() || std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(1ms);
  }
  while (end && zym::CurvesBusy.load() != 0) {
    if (quit.load() || std::chrono::steady_clock::now() > bound) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <recording> loading|half-second|after-load|reopened\n", argv[0]);
    return 2;
  }
  const std::string recording = argv[1];
  const std::string moment = argv[2];
  if (moment != "loading" && moment != "half-second" && moment != "after-load" && moment != "reopened") {
    std::fprintf(stderr, "unknown moment %s\n", moment.c_str());
    return 2;
  }
  QApplication app(argc, argv);
  zym::CompositionSettings settings;
  if (moment == "loading") settings.curveLoadProgressDelay = 0ms;
  int rc = 0;
  std::atomic<bool> over{false};
  std::thread clock;
  {
    zym::Program program(recording, QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString(),
                         settings);
    zym::TForm1& window = program.Window();
    program.ShowWindow();
    QTimer watch;
    if (moment == "loading") {
      watch.setInterval(1);
      QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = window.findChild<QProgressDialog*>("CurveLoadProgress");
        if (!dialog || !dialog->isVisible()) return;
        watch.stop();
        CloseAsTheTitleBarDoes(window);
      });
      watch.start();
    } else {
      clock = std::thread([&] {
        if (!WaitForLoad(moment != "half-second", over)) return;
        if (moment == "reopened") {
          QMetaObject::invokeMethod(
              &window,
              [&window, recording] {
                std::vector<std::string> names{recording};
                window.OpenMemo_OpenDialog(nullptr, &names, 2);
              },
              Qt::QueuedConnection);
          if (!WaitForLoad(false, over)) return;
        }
        std::this_thread::sleep_for(500ms);
        if (!over.load()) PostClose(window);
      });
    }
    rc = QApplication::exec();
    over.store(true);
    if (clock.joinable()) clock.join();
  }
  zym::FlushLog();
  return rc;
}
