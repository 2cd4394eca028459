// The export dialog offscreen: the mouse rules of its tree, the collapse
// item, the marks kept from one showing to the next, and both buttons
// writing their files through a fake save dialog.
#include "client/trend/ui/export_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QMenu>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_exports.h"
#include "common/client/language_texts.h"
#include "common/log.h"
#include "common/program.h"
#include "samples/data_file_writer.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

namespace sx = sample;

// A folder of the test's own, removed at its end.
class TempFolder {
 public:
  TempFolder() : path_(testing_support::MakeTempDir("zym-export-dialog-").string()) {}
  ~TempFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

QApplication& App() {
  static int argc = 1;
  static char name[] = "datafiles_ui_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // One application per program: the other window tests of this program may
  // have made it already.
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Port 5 with an analog and a bit channel, port 7 with one analog channel.
std::string SourceFile(const std::string& folder) {
  sx::RecordBytes h = sx::Header66(86, sx::Day(2024, 1, 2, 10), 2, 10, 3, 2);
  h.Raw(sx::Connection358(5, 2, 10, 1, "press")).Raw(sx::Channel1321("level")).Raw(sx::Channel1321("valve", "BIT"));
  h.Raw(sx::Connection358(7, 1, 10, 1, "oven")).Raw(sx::Channel1321("temp"));
  sx::CompressedFile f(86, h.b);
  f.Entry(5, 5, 1, f.Stream(sx::FloatBytes({1, 2, 3})), 1, 3);
  f.Entry(5, 9, 2, f.Stream(sx::FloatBytes({0, 1, 0})), 0, 1);
  f.Entry(7, 5, 1, f.Stream(sx::FloatBytes({4, 5, 6})), 4, 6);
  const std::string path = folder + "/src.dat";
  EXPECT_TRUE(sx::WriteBytes(path, f.Finish()));
  return path;
}

class ExportDialogWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    static bool texts = [] {
      InitLanguageTexts();
      return true;
    }();
    (void)texts;
    LangIndex = 0;
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_.path();
    ExportEveryN.store(1);
    CloseDataFiles();
    ASSERT_TRUE(OpenDataFiles(0, SourceFile(dir_.path()), false, false));
    SetFileDialogService([this](const FileDialogRequest&) {
      FileDialogAnswer a;
      a.paths.push_back(dir_.path() + "/" + answer_);
      return a;
    });
    SetMessageSink([this](const MessageBoxRequest&) { ++boxes_; });
  }
  void TearDown() override {
    ExportDialog().hide();
    SetFileDialogService(nullptr);
    SetMessageSink(nullptr);
    CloseDataFiles();
    PublishConnectionConfig(ConnectionConfig{});
    FlushLog();
    ProgramDir = savedProgramDir_;
  }
  static QTreeWidgetItem* Item(ExportTreeView* tree, int conn, int sig = -1) {
    QTreeWidgetItem* c = tree->topLevelItem(0)->child(conn);
    return sig < 0 ? c : c->child(sig);
  }
  static QPoint CaptionPoint(ExportTreeView* tree, QTreeWidgetItem* item) {
    const QRect state = tree->StateImageRect(item);
    return QPoint(state.right() + 12, state.center().y());
  }

  TempFolder dir_;
  std::string answer_;
  std::string savedProgramDir_;
  int boxes_ = 0;
};

TEST_F(ExportDialogWindow, MouseRulesMarksAndBothButtons) {
  TfrmExport& dialog = ExportDialog();
  dialog.show();
  ExportTreeView* tree = dialog.TreeView1();
  ASSERT_EQ(tree->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(Item(tree, 0)->text(0), "5:press");
  EXPECT_EQ(dialog.BitBtn2()->text().toStdString(), CurrentLangStr().Label[91]);
  EXPECT_FALSE(dialog.CheckBox1()->isEnabled());  // not time-stamped

  // A click on the connection's state picture checks its signals.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->StateImageRect(Item(tree, 0)).center());
  EXPECT_EQ(dynamic_cast<TreeNode*>(Item(tree, 0, 0))->StateIndex(), kExportAnalogImage + kExportChecked);
  EXPECT_EQ(dynamic_cast<TreeNode*>(Item(tree, 0, 1))->StateIndex(), kExportBitImage + kExportChecked);
  EXPECT_EQ(dynamic_cast<TreeNode*>(Item(tree, 1))->StateIndex(), kExportConnectionImage);

  // A caption click selects and neither toggles nor expands; a double click expands.
  QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, CaptionPoint(tree, Item(tree, 1)));
  EXPECT_EQ(tree->currentItem(), Item(tree, 1));
  EXPECT_FALSE(Item(tree, 1)->isExpanded());
  EXPECT_EQ(dynamic_cast<TreeNode*>(Item(tree, 1))->StateIndex(), kExportConnectionImage);
  QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, CaptionPoint(tree, Item(tree, 1)));
  EXPECT_TRUE(Item(tree, 1)->isExpanded());

  // "Collapse tree" closes the connections.
  QAction* collapse = tree->findChild<QAction*>("Collapsetree1");
  ASSERT_NE(collapse, nullptr);
  collapse->trigger();
  EXPECT_FALSE(Item(tree, 1)->isExpanded());
  EXPECT_TRUE(tree->topLevelItem(0)->isExpanded());

  // Shown again for the same configuration: the marks stay.
  dialog.hide();
  dialog.show();
  EXPECT_EQ(dynamic_cast<TreeNode*>(Item(tree, 0, 1))->StateIndex(), kExportBitImage + kExportChecked);

  answer_ = "marked";
  QTest::mouseClick(dialog.BitBtn2(), Qt::LeftButton);
  QTest::mouseClick(dialog.BitBtn1(), Qt::LeftButton);
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/marked.csv"));
  EXPECT_TRUE(std::filesystem::exists(dir_.path() + "/marked.dat"));
  EXPECT_EQ(boxes_, 0);
  EXPECT_EQ(CurvesBusy.load(), 0);
}

// The button and box texts fit their controls in English and Chinese.
TEST_F(ExportDialogWindow, TextsAreNotClipped) {
  TfrmExport& dialog = ExportDialog();
  for (int lang : {0, 1}) {
    SCOPED_TRACE(lang);
    LangIndex = lang;
    dialog.show();
    for (QPushButton* b : {dialog.BitBtn1(), dialog.BitBtn2(), dialog.BitBtn3()}) {
      const QString text = b->text().remove('&');
      EXPECT_FALSE(text.isEmpty());
      EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(text) + 12, b->width()) << text.toStdString();
    }
    QCheckBox* box = dialog.CheckBox1();
    EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()) + 24, box->width());
    dialog.hide();
  }
  LangIndex = 0;
}

}  // namespace
}  // namespace zym
