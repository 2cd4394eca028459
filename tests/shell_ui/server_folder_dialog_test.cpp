/*
 * Drives the server folder dialog through its grid and buttons, then checks the grid, the
 * ZymServer.ini on disk and the count of Rebuilt calls. The dialog works from program-wide
 * globals, so the fixture points them at a temporary folder before each test and restores them
 * afterwards. Tests cover a save, a close without saving and a save whose write fails.
 */
#include "client/shell/ui/server_folder_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/shell/shell_state.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "common/program.h"
#include "common/records.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Reuses a running QApplication, since Qt allows one per process. The arguments are static because
// QApplication keeps referring to argc and argv for as long as it lives.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_shell_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

class ServerFolderDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    InitLanguageTexts();
    LangIndex = 0;
  }
  void SetUp() override {
    dir_ = testing_support::MakeTempDir("zym-folder-dlg-").string();
    oldProgramDir_ = ProgramDir;
    oldDataDir_ = ServerDataDir;
    oldPaths_ = ServerPaths;
    ProgramDir = dir_;
    ServerDataDir = dir_ + "/";
    ServerPaths = {dir_ + "/", "w:/", "/srv/a/"};
    dlg_ = std::make_unique<TFrmSetZymServerPath>();
    dlg_->Rebuilt = [this] { ++rebuilt_; };
  }
  // Destroys the dialog first, as its Rebuilt callback captures this fixture. The write-failure
  // setting is reset here so that one made by a test doesn't reach the next.
  void TearDown() override {
    dlg_.reset();
    platform::FailAtomicWriteAt(0);
    FlushLog();
    ProgramDir = oldProgramDir_;
    ServerDataDir = oldDataDir_;
    ServerPaths = oldPaths_;
    std::filesystem::remove_all(dir_);
  }
  // Binary mode keeps the \r\n endings for exact comparison; a file that can't be opened reads as
  // an empty string.
  std::string Read() const {
    std::ifstream in(dir_ + "/ZymServer.ini", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Rows count from 0 but ini keys from 1, so text typed in row 3 is saved as key 4. The cell must
  // already have an item, or item() returns null.
  void Type(int row, const QString& text) { dlg_->StringGrid1->item(row, 1)->setText(text); }

  std::string dir_, oldProgramDir_, oldDataDir_;
  std::vector<std::string> oldPaths_;
  std::unique_ptr<TFrmSetZymServerPath> dlg_;
  int rebuilt_ = 0;
};

TEST_F(ServerFolderDialogTest, ShowFillsTheListAndSaveWritesAndRebuilds) {
  dlg_->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dlg_.get()));
  EXPECT_EQ(dlg_->StringGrid1->rowCount(), 20);
  EXPECT_EQ(dlg_->StringGrid1->columnWidth(0), 20);
  EXPECT_EQ(dlg_->StringGrid1->columnWidth(1), 300);
  EXPECT_EQ(dlg_->StringGrid1->item(19, 0)->text(), "20");
  EXPECT_EQ(dlg_->StringGrid1->item(2, 1)->text(), "/srv/a/");
  EXPECT_FALSE(dlg_->windowTitle().isEmpty());
  // The UTF-8 bytes E4 B8 AD are expected in the file as D6 D0, the same character in GBK.
  Type(3, QString::fromUtf8("/srv/\xE4\xB8\xAD"));  // a Chinese folder name
  QTest::mouseClick(dlg_->BitBtn1, Qt::LeftButton);
  EXPECT_EQ(rebuilt_, 1);
  EXPECT_FALSE(dlg_->isVisible());
  std::string rows;
  // Four rows hold paths, so keys 5 to 20 are still written, with empty values.
  for (int r = 5; r <= 20; ++r) rows += std::to_string(r) + "=\r\n";
  EXPECT_EQ(Read(), "[Path]\r\n1=" + dir_ + "/\r\n2=w:/\r\n3=/srv/a/\r\n4=/srv/\xD6\xD0\r\n" + rows);
}

TEST_F(ServerFolderDialogTest, CloseWritesNothingAndEditsPastTheListStay) {
  dlg_->show();
  Type(1, "/changed");
  Type(7, "/typed");
  QTest::mouseClick(dlg_->BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(std::filesystem::exists(dir_ + "/ZymServer.ini"));
  EXPECT_EQ(rebuilt_, 0);
  dlg_->show();
  // Row 1 lies within the three ServerPaths entries, so showing again refills it; row 7 lies
  // beyond them and keeps its typed text.
  EXPECT_EQ(dlg_->StringGrid1->item(1, 1)->text(), "w:/");
  EXPECT_EQ(dlg_->StringGrid1->item(7, 1)->text(), "/typed");
}

TEST_F(ServerFolderDialogTest, AFailedSaveKeepsTheFileAndTheDialog) {
  const std::string old = "[Path]\r\n1=/old\r\n";
  // The temporary stream closes at the end of this statement, so the old content is on disk before
  // the failing save starts.
  std::ofstream(dir_ + "/ZymServer.ini", std::ios::binary) << old;
  dlg_->show();
  platform::FailAtomicWriteAt(1);
  dlg_->BitBtn1Click();
  EXPECT_EQ(Read(), old);
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_EQ(rebuilt_, 0);
}

}  // namespace
}  // namespace zym
