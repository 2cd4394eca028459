// SIGTERM and SIGINT end ZymClient whatever box is open: the box closes, the
// message loop is asked to end and the log says why.
#include <gtest/gtest.h>
#include <signal.h>

#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "client/shell/app/stop_signals.h"
#include "common/log.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

std::string LogsOf(const std::string& folder) {
  FlushLog();
  std::string all;
  for (const auto& e : std::filesystem::directory_iterator(folder))
    if (e.path().extension() == ".log") {
      std::ifstream f(e.path());
      all.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
  return all;
}

TEST_F(ProgramTest, StopSignalClosesTheOpenBoxAndEndsTheLoop) {
  Start();
  for (int signal : {SIGTERM, SIGINT}) {
    const std::string name = signal == SIGTERM ? "SIGTERM" : "SIGINT";
    SCOPED_TRACE(name);
    int quits = 0;
    InstallStopSignals([&quits] { ++quits; });
    bool closedBySignal = false;
    OnModal([&](QWidget* modal) {
      QPointer<QWidget> box(modal);
      ::raise(signal);
      closedBySignal = WaitFor([&] { return !box || !box->isVisible(); });
    });
    Trigger("AboutZymClient1");
    EXPECT_TRUE(WaitFor([&] { return quits == 1; }));
    EXPECT_TRUE(closedBySignal);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    RemoveStopSignals();
    EXPECT_NE(LogsOf(Folder()).find("ZymClient, 1, ZymClient ends on " + name + "."), std::string::npos);
  }
}

}  // namespace
}  // namespace zym
