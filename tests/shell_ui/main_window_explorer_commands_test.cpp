// The main window's font items run the explorer's font commands, and the
// server folder list made over the main window rebuilds its server menu.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTableWidget>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "client/shell/app/composition.h"
#include "client/config/client_settings.h"
#include "shell_ui/shell_ui_app.h"
#include "client/datafiles/opened_data_files.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "client/shell/shell_state.h"
#include "client/shell/ui/main_window.h"
#include "client/shell/ui/server_folder_dialog.h"
#include "common/client/groups.h"
#include "common/records.h"
#include "tests/datafiles/data_file_fixtures.h"

namespace zym {
namespace {

// Each test swaps process-wide globals, so the fixture saves both folder paths and puts them back;
// a later test in the same binary would otherwise inherit a temporary folder that no longer
// exists.
class MainWindowExplorerCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    savedDir_ = ProgramDir;
    savedDataDir_ = ServerDataDir;
    ProgramDir = dir_.path();
  }
  void TearDown() override {
    // The window goes first, while the globals it was built with still hold the test's values.
    form_.reset();
    ProgramDir = savedDir_;
    ServerDataDir = savedDataDir_;
    FontCharset = 1;
    TreeFontSize = 8;
    CloseDataFiles();
  }
  testing::TempDir dir_;
  std::string savedDir_, savedDataDir_;
  std::unique_ptr<TForm1> form_;
};

TEST_F(MainWindowExplorerCommands, FontItemsAndTheServerFolderList) {
  form_ = std::make_unique<TForm1>("", "");
  ComposeMainWindow(*form_);
  TForm5* explorer = form_->Explorer();
  ASSERT_NE(explorer, nullptr);
  // This hook answers in place of a font dialog. The pair carries the font and its charset, so
  // triggering Setfont1 must copy 136 into FontCharset and the 11-point size into TreeFontSize.
  explorer->AskTreeFont = [](const QFont&) {
    QFont f("Liberation Sans");
    f.setPointSize(11);
    return std::optional<std::pair<QFont, int>>(std::make_pair(f, 136));
  };
  ASSERT_NE(form_->Action("Setfont1"), nullptr);
  form_->Action("Setfont1")->trigger();
  EXPECT_EQ(FontCharset, 136);
  EXPECT_EQ(TreeFontSize, 11);
  ASSERT_NE(form_->Action("Resetdefaultfont1"), nullptr);
  form_->Action("Resetdefaultfont1")->trigger();
  EXPECT_EQ(FontCharset, 1);
  EXPECT_EQ(explorer->TreeView1->font().pointSize(), 8);

  // Saved over the main window, the list rebuilds the "Select ZymServer" menu.
  ServerPaths = {dir_.path() + "/"};
  ServerDataDir = dir_.path() + "/";
  TFrmSetZymServerPath dialog(form_.get());
  dialog.show();
  // The path is typed without a final slash, yet the menu is searched for "/more/", so saving has
  // to add the slash as well as rebuild the menu.
  dialog.StringGrid1->item(1, 1)->setText(QString::fromStdString(dir_.path() + "/more"));
  dialog.BitBtn1Click();
  std::vector<QString> entries;
  // The actions are read only after the save, since the rebuild may replace them.
  for (QAction* a : form_->SelectZymServer1()->actions()) entries.push_back(a->text());
  EXPECT_NE(std::find(entries.begin(), entries.end(), QString::fromStdString(dir_.path() + "/more/")), entries.end());
}

}  // namespace
}  // namespace zym
