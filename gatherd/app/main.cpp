// gatherd: the I/O service that the recording server starts in its folder.
// The single-instance rule, then the start-up and the service loop on their
// own thread; the Qt GUI thread only shows the window and the message boxes.
// With --headless, or without a display, the main thread runs the loop.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QMessageBox>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/command_line.h"
#include "common/connection_header.h"
#include "common/gatherd_names.h"
#include "common/log.h"
#include "common/program.h"
#include "gatherd/app/bridge_image.h"
#include "gatherd/command_socket.h"
#include "gatherd/service.h"
#include "gatherd/service_loop.h"
#include "gatherd/stop_signals.h"
#include "gatherd/texts.h"
#include "gatherd/ui/status_window.h"
#include "platform/command_socket.h"
#include "platform/named_mutex.h"
#include "platform/thread_annotations.h"
#include "platform/tick_thread.h"

namespace zym::gatherd {
namespace {

// How long a second start waits for the running instance to close.
constexpr int kCloseWaitMs = 15000;
// How long a connected peer has to send its request.
constexpr int kRequestWaitMs = 1000;

bool HasDisplay() {
  for (const char* v : {"DISPLAY", "WAYLAND_DISPLAY"})
    if (const char* s = std::getenv(v); s && *s) return true;
  const char* platform = std::getenv("QT_QPA_PLATFORM");
  return platform && (std::strcmp(platform, "offscreen") == 0 || std::strcmp(platform, "minimal") == 0);
}

std::string CurrentFolder() {
  std::vector<char> buffer(4096);
  return ::getcwd(buffer.data(), buffer.size()) ? std::string(buffer.data()) : std::string(".");
}

QMessageBox::Icon ToQt(MessageIcon icon) {
  switch (icon) {
    case MessageIcon::Warning: return QMessageBox::Warning;
    case MessageIcon::Error: return QMessageBox::Critical;
    case MessageIcon::Question: return QMessageBox::Question;
    case MessageIcon::None: return QMessageBox::NoIcon;
    default: return QMessageBox::Information;
  }
}

// The UDP and ISO-on-TCP receivers and the supervision run on the service
// loop: at real-time priority below the tick's where the service may, so that
// a datagram is taken in when it comes and the tick samples what was sent.
void RaiseServiceLoop() {
  if (const int error = platform::AskFifoPriority(kReceiverPriority); error != 0)
    WriteLog(true, kLogSource, 3194,
             std::string("The service loop runs without real-time priority (SCHED_FIFO refused: ") +
                 std::strerror(error) + ").");
}

int Main(int argc, char** argv) {
  // Answered before any folder, signal or window is touched.
  if (const int rc = AnswerInformationOptions(ProgramKind::Gatherd, argc, argv); rc >= 0) return rc;
  // Before any thread exists, so that every thread leaves them to the loop.
  ServiceLoop::BlockStopSignals();
  ::signal(SIGPIPE, SIG_IGN);
  bool headless = false;
  for (int k = 1; k < argc; ++k)
    if (std::strcmp(argv[k], "--headless") == 0) headless = true;
  InitProgramDir();
  // The configuration reader's messages (a line it refuses) in gatherd's language.
  ConfigLabelRow = [](int row) { return TrRow(row); };
  if (!headless && !HasDisplay()) {
    headless = true;
    WriteLog(true, kLogSource, 1004, "No display is available; gatherd runs without its window.");
  }

  // Steps 1 and 2: close a running instance, then take the mutex.
  const std::string socketPath = CommandSocketPath();
  AskRunningInstanceToClose(socketPath, kCloseWaitMs);
  auto mutex = std::make_unique<platform::NamedMutex>();
  if (mutex->Create(kGatherdMutexName) == platform::NamedMutex::Result::AlreadyExists) return 0;

  ServiceLoop loop;
  if (!loop.Init(false)) {
    WriteLog(true, kLogSource, 1005, "The service loop could not be created.");
    FlushLog();
    return 1;
  }
  // Several second starts may knock at once; each waits for its answer.
  platform::CommandSocketListener listener;
  listener.Listen(socketPath, 4);
  const int listenFd = listener.fd();

  GatherService service(std::make_unique<MemoryBridgeLoader>(
      std::span<const uint8_t>(kBridgeImage, kBridgeImageSize)));
  service.SetSocketWatch([&loop](int fd, std::function<void()> ready) { loop.Watch(fd, std::move(ready)); },
                         [&loop](int fd) { loop.Unwatch(fd); });
  // The supervision timer and the status thread's immediate pass run on the loop.
  service.SetServiceLoop([&loop](std::function<void()> work) { loop.Post(std::move(work)); },
                         [&loop](int ms, std::function<void()> tick) { loop.SetTimer(ms, std::move(tick)); });
  int exitCode = 0;
  bool closed = false;
  std::vector<int> waitingPeers;
  std::function<void()> onClosed;  // the window's part of the close

  auto closeSequence = [&] {
    if (closed) return;
    closed = true;
    service.FormClose();
    // A second start may take over only once the mutex is free.
    if (listenFd >= 0) {
      loop.Unwatch(listenFd);
      listener.Close();
    }
    mutex->Close();
    for (int peer : waitingPeers) AnswerCloseRequest(peer);
    waitingPeers.clear();
    exitCode = 0;
    if (onClosed) onClosed();
    loop.Quit();
  };
  // The signals come on a thread of their own: the service thread may be
  // waiting for a box. Set once the window's part is in place.
  std::atomic<bool> stopping{false};
  std::function<void()> closeBoxes;
  Mutex closeBoxesMutex;
  StopSignalWatcher stopSignals([&](int signal) {
    WriteLog(true, kLogSource, 1006, std::string("gatherd ends on ") + StopSignalName(signal) + ".");
    stopping.store(true);
    {
      MutexLock lock(closeBoxesMutex);
      if (closeBoxes) closeBoxes();
    }
    loop.Post(closeSequence);
  });

  auto endStartup = [&] {
    // A start-up that a stop signal cut short ends as a close does.
    exitCode = stopping.load() ? 0 : 1;
    closed = true;
    if (onClosed) onClosed();
    loop.Quit();
  };

  if (listenFd >= 0)
    loop.Watch(listenFd, [&] {
      const int peer = AcceptCloseRequest(listenFd, kRequestWaitMs);
      if (peer < 0) return;
      waitingPeers.push_back(peer);
      closeSequence();
    });
  loop.Post([&] {
    const StartupOutcome outcome = service.FormCreate(CurrentFolder());
    if (outcome == StartupOutcome::Ended) return endStartup();
    if (service.FormShow()) return endStartup();
  });

  if (headless) {
    SetMessageSink([](const MessageBoxRequest& r) {
      std::fprintf(stderr, "[%s] %s\n", r.caption.c_str(), MessageLineBreaks(r.text).c_str());
    });
    RaiseServiceLoop();
    loop.Run();
    FlushLog();
    return exitCode;
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName(kAppTitle);
  StatusWindow window;
  window.SetCloseHandler([&loop, &closeSequence] { loop.Post(closeSequence); });
  // The status thread asks; the window draws on the GUI thread.
  service.SetPaintRequest([&window](const StatusPicture& picture) { window.RequestPaint(picture); });
  SetMessageSink([&app, &stopping](const MessageBoxRequest& r) {
    // Boxes are asked for on the service thread; it waits for the OK. Once a
    // stop signal came none opens: the boxes open are closed on the GUI
    // thread, so a box is either open then or never.
    if (stopping.load()) return;
    QMetaObject::invokeMethod(
        &app,
        [&r, &stopping] {
          if (stopping.load()) return;
          QMessageBox box(ToQt(r.icon), QString::fromUtf8(r.caption),
                          QString::fromStdString(MessageLineBreaks(r.text)), QMessageBox::Ok);
          box.exec();
        },
        Qt::BlockingQueuedConnection);
  });
  {
    MutexLock lock(closeBoxesMutex);
    closeBoxes = [&app] {
      QMetaObject::invokeMethod(&app, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
          if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) box->done(QMessageBox::Ok);
      }, Qt::QueuedConnection);
    };
  }
  onClosed = [&app, &window] {
    QMetaObject::invokeMethod(&app, [&window] {
      window.AllowClose();
      window.close();
      QApplication::quit();
    }, Qt::QueuedConnection);
  };
  window.show();
  std::atomic<bool> loopEnded{false};
  std::thread serviceThread([&] {
    RaiseServiceLoop();
    loop.Run();
    loopEnded.store(true);
  });
  app.exec();
  {
    MutexLock lock(closeBoxesMutex);
    closeBoxes = nullptr;
  }
  // The window was closed without the loop (the session ended): close now.
  // A box the service thread asked for meanwhile is answered here, unopened.
  stopping.store(true);
  loop.Post(closeSequence);
  while (!loopEnded.load()) QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
  serviceThread.join();
  // After an ended start-up the status thread still runs: it paints into
  // the window, so it stops before the window goes.
  service.FormClose();
  SetMessageSink(nullptr);
  FlushLog();
  return exitCode;
}

}  // namespace
}  // namespace zym::gatherd

int main(int argc, char** argv) { return zym::gatherd::Main(argc, argv); }
