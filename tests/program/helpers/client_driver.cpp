// ZymClient's own run (RunClient, exactly as main runs it), steered into a
// state that no command line reaches, for the tests that end the program from
// outside:
//   zym_client_driver <ready file> <state> [argument for the program]
// States: "main" (the main window, once its loop runs),
// "meters-open-dialog" (the digital meters, then their open-layout dialog)
// and "monitoring" or "monitoring-zh" (Monitoring on/off switched on, in
// English or simplified Chinese, until a message box opens).
// The ready file is written once the state stands; for "monitoring" it holds
// the main window's caption and the box's text, each ending with a line
// break (UTF-8).
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "client/meters/ui/digital_meters_form.h"
#include "client/shell/app/composition.h"
#include "client/shell/app/run_client.h"
#include "client/shell/ui/main_window.h"

namespace {

void Ready(const std::string& file, const std::string& text = "ready\n") {
  // Whole or not at all: the test reads it as soon as it is there.
  std::ofstream(file + ".part", std::ios::binary) << text;
  std::rename((file + ".part").c_str(), file.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const std::string ready = argv[1];
  const std::string state = argv[2];
  std::vector<char*> args{argv[0]};
  if (argc > 3) args.push_back(argv[3]);
  args.push_back(nullptr);
  return zym::RunClient(static_cast<int>(args.size()) - 1, args.data(), [ready, state](zym::Program& program) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(20);
    auto step = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, qApp, [timer, step, ready, state, &program] {
      if (state == "main") {
        Ready(ready);
        timer->stop();
        return;
      }
      if (state == "monitoring" || state == "monitoring-zh") {
        if (*step == 0) {
          *step = 1;
          QMetaObject::invokeMethod(qApp, [&program, state] {
            if (state == "monitoring-zh") program.Window().Action("Chinese1")->trigger();
            program.Window().Action("Monitoringonoff1")->trigger();
          }, Qt::QueuedConnection);
        } else if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
          Ready(ready, program.Window().windowTitle().toStdString() + "\n" + box->text().toStdString() + "\n");
          timer->stop();
        }
        return;
      }
      zym::TDigitalMetersForm* meters = zym::DigitalMetersForm();
      QWidget* modal = QApplication::activeModalWidget();
      // Each step is queued: its modal loop must not run inside this timer.
      if (*step == 0) {
        *step = 1;
        QMetaObject::invokeMethod(qApp, [&program] { program.Window().Action("Digitalmeters1")->trigger(); },
                                  Qt::QueuedConnection);
      } else if (*step == 1 && meters && modal == meters) {
        *step = 2;
        QMetaObject::invokeMethod(meters, [meters] { meters->ConfigOpen1Click(); }, Qt::QueuedConnection);
      } else if (*step == 2 && qobject_cast<QFileDialog*>(modal)) {
        Ready(ready);
        timer->stop();
      }
    });
    timer->start();
  });
}
