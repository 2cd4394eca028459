#include "client/shell/app/run_client.h"

#include <QApplication>
#include <QFile>

#include <string>

#include "client/shell/app/composition.h"
#include "client/shell/app/stop_signals.h"
#include "client/trend/cursor_state.h"
#include "common/command_line.h"
#include "common/large_arrays.h"
#include "common/log.h"

namespace zym {

int RunClient(int argc, char** argv, const std::function<void(Program&)>& shown) {
  // Answered before Qt looks for a display.
  if (const int rc = AnswerInformationOptions(ProgramKind::Client, argc, argv); rc >= 0) return rc;
  SetUpAllocatorForLoads();
  // A recording named alone is known before Qt starts: what Qt takes from
  // the command line are its options, which begin with '-'. Its streams are
  // inflated from here on, while Qt and the window start.
  if (argc == 2 && argv[1][0] != '\0' && argv[1][0] != '-') PreloadRecording(argv[1]);
  QApplication app(argc, argv);
  const std::string arg = argc > 1 ? std::string(QFile::encodeName(QString::fromLocal8Bit(argv[1]))) : std::string();
  int rc = 0;
  // Before anything can show a box: the start's own boxes end on a stop too.
  // A load under way stops at once, as for a closed main window (its readers
  // give up the streams they inflate), so the end follows within a moment
  // even while the window thread waits for the load.
  static_assert(std::atomic<bool>::is_always_lock_free);
  InstallStopSignals(nullptr, [] { ShuttingDown.store(true, std::memory_order_relaxed); });
  {
    Program program(arg, QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    program.ShowWindow();
    if (shown) shown(program);
    if (!StopSignalled()) rc = QApplication::exec();
  }
  RemoveStopSignals();
  FlushLog();
  return rc;
}

}  // namespace zym
