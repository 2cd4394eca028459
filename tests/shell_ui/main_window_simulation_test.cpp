// The main window's simulation and long-term merge items reach their
// commands by name.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QTimer>

#include "client/shell/app/composition.h"
#include "client/config/client_settings.h"
#include "client/datafiles/recorder.h"
#include "client/imports/import_course.h"
#include "client/imports/ui/long_term_dialog.h"
#include "client/model/trend_tables.h"
#include "client/shell/ui/main_window.h"
#include "common/program.h"
#include "common/records.h"
#include "common/settings.h"
#include "tests/datafiles/data_file_fixtures.h"

namespace zym {
namespace {

// QApplication keeps references to argc and argv for its whole life, so they are static. The
// platform variable must be set before construction, and a value already present is respected.
void EnsureApp() {
  static int argc = 1;
  static char name[] = "main_window_simulation_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (!QCoreApplication::instance()) new QApplication(argc, argv);
}

TEST(MainWindowSimulation, ItemsRunTheirCommands) {
  EnsureApp();
  testing::TempDir dir;
  testing::MessageRecorder boxes;
  const std::string savedDir = ProgramDir, savedTree = DirSignalTree;
  const TServerSettings savedSettings = ServerSettings;
  ProgramDir = dir.path();
  CurvesBusy = 0;
  {
    TForm1 form("", "");
    ComposeMainWindow(form);
    DirSignalTree = dir.path() + "/tree";
    // Queued before the trigger because the dialog may block inside it; the timer then fires in
    // the dialog's event loop and rejects it, letting the trigger return.
    QTimer::singleShot(0, [] {
      if (TfrmLongTerm* d = LongTermDialog()) d->reject();
    });
    ASSERT_NE(form.Action("Secondsmergeoflongtermdata"), nullptr);
    form.Action("Secondsmergeoflongtermdata")->trigger();
    ASSERT_NE(LongTermDialog(), nullptr);
    // The edit field is derived from DirSignalTree: "/tree" under the temporary folder becomes
    // "/tree/BigData/".
    EXPECT_EQ(LongTermDialog()->Edit4->text().toStdString(), dir.path() + "/tree/BigData/");

    std::string opened;
    // Captures the file name instead of opening it. The lambda refers to a local of this block, so
    // it is unset before the block ends.
    import_course::SetImportedFileOpener([&](WindowHandle, const std::string& f) {
      opened = f;
      return true;
    });
    ServerSettings.Path = dir.path();
    ASSERT_NE(form.Action("Createsimulationdata1"), nullptr);
    form.Action("Createsimulationdata1")->trigger();
    import_course::SetImportedFileOpener(nullptr);
    EXPECT_NE(opened.find(" Simu.dat"), std::string::npos) << opened;
    // Deleted by hand while the main window still exists.
    delete LongTermDialog();
  }
  ResetRecorder();
  // Publishes an empty configuration so that later code in this process does not see the one left
  // by the simulation.
  PublishConnectionConfig(ConnectionConfig{});
  ServerSettings = savedSettings;
  DirSignalTree = savedTree;
  ProgramDir = savedDir;
}

}  // namespace
}  // namespace zym
