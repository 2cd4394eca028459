// Program entry: the application titled "ZymClient", the main window and its
// forms in order, the message loop.
#include <QApplication>
#include <QFile>
#include <QMessageBox>

#include "client/shell/ui/main_window.h"
#include "common/log.h"
#include "common/program.h"
#include "platform/codepage.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName("ZymClient");
  zym::InitProgramDir();
  // Work of other threads for the window thread, and the message boxes.
  zym::SetMainThreadDispatcher(
      [&app](std::function<void()> work) { QMetaObject::invokeMethod(&app, std::move(work), Qt::QueuedConnection); });
  zym::SetMessageSink([](const zym::MessageBoxRequest& r) {
    const QMessageBox::Icon icon = r.icon == zym::MessageIcon::Warning    ? QMessageBox::Warning
                                   : r.icon == zym::MessageIcon::Error    ? QMessageBox::Critical
                                   : r.icon == zym::MessageIcon::Question ? QMessageBox::Question
                                                                          : QMessageBox::Information;
    QMessageBox box(icon, QString::fromStdString(zym::platform::AnsiToUtf8(r.caption)),
                    QString::fromStdString(zym::platform::AnsiToUtf8(zym::MessageLineBreaks(r.text))), QMessageBox::Ok,
                    QApplication::activeWindow());
    box.exec();
  });
  const std::string arg = argc > 1 ? std::string(QFile::encodeName(QString::fromLocal8Bit(argv[1]))) : std::string();
  int rc = 0;
  {
    zym::TForm1 form(arg, QFile::encodeName(QCoreApplication::applicationFilePath()).toStdString());
    form.show();
    rc = QApplication::exec();
  }
  zym::SetMessageSink(nullptr);
  zym::SetMainThreadDispatcher(nullptr);
  zym::FlushLog();
  return rc;
}
