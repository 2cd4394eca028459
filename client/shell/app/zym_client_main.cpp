// Program entry: the program composed (client/shell/app/composition.h), its
// main window shown, the message loop.
#include <QApplication>
#include <QFile>

#include "client/shell/app/composition.h"
#include "client/shell/app/stop_signals.h"
#include "client/shell/ui/main_window.h"
#include "common/command_line.h"
#include "common/log.h"

int main(int argc, char** argv) {
  // Answered before Qt looks for a display.
  if (const int rc = zym::AnswerInformationOptions(zym::ProgramKind::Client, argc, argv); rc >= 0) return rc;
  QApplication app(argc, argv);
  const std::string arg = argc > 1 ? std::string(QFile::encodeName(QString::fromLocal8Bit(argv[1]))) : std::string();
  int rc = 0;
  {
    zym::Program program(arg, QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    program.ShowWindow();
    zym::InstallStopSignals();
    rc = QApplication::exec();
    zym::RemoveStopSignals();
  }
  zym::FlushLog();
  return rc;
}
