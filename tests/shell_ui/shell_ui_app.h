// The one application of the main-window test program (offscreen unless the
// environment names a platform).
#pragma once

#include <QApplication>

#include <cstdlib>

namespace zym {

inline QApplication& App() {
  static int argc = 1;
  static char name[] = "test_shell_ui";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

}  // namespace zym
