// Help > Manual: the manual the build places beside the program goes to the
// desktop's viewer; without it a message says where it belongs.
#include <QApplication>
#include <QDesktopServices>
#include <QTextBrowser>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "program/program_fixture.h"

namespace zym {
namespace {

namespace fs = std::filesystem;

TEST_F(ProgramTest, HelpManualOpensTheManualInTheDesktopsViewer) {
  // A stand-in for the desktop's viewer of local files: a browser window
  // that shows what it is handed.
  QTextBrowser viewer;
  viewer.resize(900, 700);
  int handed = 0;
  QObject::connect(&viewer, &QTextBrowser::sourceChanged, [&handed](const QUrl&) { ++handed; });
  QDesktopServices::setUrlHandler("file", &viewer, "setSource");
  struct Unset {
    ~Unset() { QDesktopServices::unsetUrlHandler("file"); }
  } unset;
  fs::copy_file(fs::path(ZYM_RUN_DIR) / "zym_manual_English.html", Path("zym_manual_English.html"));

  Start();
  Trigger("Manual1");
  ASSERT_TRUE(WaitFor([&] { return !viewer.source().isEmpty(); }));
  EXPECT_EQ(viewer.source().toLocalFile(), QString::fromStdString(Path("zym_manual_English.html")));
  EXPECT_EQ(viewer.documentTitle(), "Zym user's manual");
  EXPECT_TRUE(viewer.toPlainText().contains("gatherd as a service"));
  EXPECT_TRUE(Modals().seen().empty());
  EXPECT_EQ(handed, 1);
  viewer.show();
  QApplication::processEvents();
  Shot(viewer, "help_manual");

  // Without the manual: a message that names where it belongs.
  fs::remove(Path("zym_manual_English.html"));
  Trigger("Manual1");
  ASSERT_TRUE(WaitFor([&] { return !Modals().seen().empty(); }));
  EXPECT_EQ(Modals().seen().front().text, QString("The manual cannot be found. It belongs here:\n") +
                                              QString::fromStdString(Path("zym_manual_English.html")));
  EXPECT_EQ(handed, 1);
}

}  // namespace
}  // namespace zym
