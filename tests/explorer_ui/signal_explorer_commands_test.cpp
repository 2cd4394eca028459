// The explorer's context-menu commands on a small configuration, with the
// modal dialogs answered by the test.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontDialog>
#include <QMenu>
#include <QTest>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "client/config/client_settings.h"
#include "client/config/config_export.h"
#include "client/config/signal_trees.h"
#include "client/editors/ui/connection_dialog.h"
#include "client/logicals/logicals.h"
#include "client/explorer/ui/signal_explorer_window.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/connection_header.h"
#include "common/log.h"
#include "common/program.h"
#include "platform/atomic_file.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Reuses a running application, since Qt allows just one. The static argument storage must outlive
// this call, because QApplication holds on to it.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_explorer_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Builds a connection whose names reveal their origin: signal 2 of port 12 is "sig2p12". That
// signal alone carries a note, which the copy tests look for.
TConnection Connection(int port, int channels) {
  TConnection c;
  c.Port = port;
  c.Note = "Mill";
  c.TBase = 10;
  c.Kind = 21;
  c.CH = static_cast<int16_t>(channels);
  // Element 0 is a filler, so that signal n sits at Vars[n] and the vector ends with channels + 1
  // elements.
  c.Vars.resize(1);
  for (int n = 1; n <= channels; ++n) {
    TVar v;
    v.Name = "sig" + std::to_string(n) + "p" + std::to_string(port);
    v.Note = n == 2 ? "AI3" : "";
    v.Type = "REAL";
    v.Gain = 1;
    c.Vars.push_back(v);
  }
  return c;
}

// Gives each test a shown explorer form over two connections, ports 12 and 13 with 16 signals
// each. The configuration, the workspace mode and path, and the dialog hooks are process-wide, so
// SetUp replaces them and TearDown puts them back. Message boxes are collected in boxes_ instead
// of being shown.
class ExplorerCommandsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    InitLanguageTexts();
    LangIndex = 0;
  }
  void SetUp() override {
    // Holding the pointer keeps the earlier configuration alive while the tests publish others,
    // and TearDown publishes it again.
    saved_ = CurrentConnectionConfig();
    dir_ = testing_support::MakeTempDir("zym-explorer-cmd-").string();
    {
      // The extra scope releases the mutex before Rebuild, which locks the same one.
      MutexLock lock(WorkspaceMutex);
      ConfigMode = 1;
      ConfigPath = "/srv/Config.csv";
    }
    Publish({12, 13});
    // The sink captures this fixture, so TearDown has to remove it before the fixture is
    // destroyed.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    form_ = std::make_unique<TForm5>();
    form_->resize(300, 500);
    form_->show();
    // Comes after the form is created, because the tests expect TreeView1 to hold the nodes of the
    // published configuration from the start.
    Rebuild();
  }
  void TearDown() override {
    // The form goes first, while the hooks and globals it may use are still in place.
    form_.reset();
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    // Ends the write failure that the export test switches on, so that it cannot reach a later
    // test.
    platform::FailAtomicWriteAt(0);
    CurvesBusy.store(0);
    FlushLog();
    PublishConnectionConfig(*saved_);
    {
      MutexLock lock(WorkspaceMutex);
      ConfigMode = 0;
      ConfigPath.clear();
    }
    FontCharset = 1;
    TreeFontSize = 8;
    std::filesystem::remove_all(dir_);
  }
  // A new configuration already has an element 0, so the ports land at Connections[1] onwards and
  // ConnectionCount is one less than the vector's size. The trees do not follow until Rebuild is
  // called.
  static void Publish(const std::vector<int>& ports) {
    ConnectionConfig c;
    c.ConnectionCount = static_cast<int32_t>(ports.size());
    for (int port : ports) c.Connections.push_back(Connection(port, 16));
    PublishConnectionConfig(std::move(c));
  }
  void Rebuild() {
    MutexLock lock(WorkspaceMutex);
    RebuildSignalTrees();
  }
  // Counts from 0 under the first root, whereas the configuration counts from 1: node k shows
  // Connections[k + 1].
  TreeNode* ConnectionNode(int k) { return form_->TreeView1->RootAt(0)->Child(k); }
  // Signal n of connection k (0-based), filled and selected.
  TreeNode* SelectSignal(int k, int n) {
    TreeNode* conn = ConnectionNode(k);
    {
      // The signal nodes are filled on request, so this has to happen before the child is looked
      // up.
      MutexLock lock(WorkspaceMutex);
      FillConnectionNode(form_->TreeView1, conn, false, 0);
    }
    // Signal numbers start at 1 and children at 0. SelectSignal(0, 2) therefore selects sig2p12,
    // and SelectSignal(1, 5) selects sig5p13.
    TreeNode* node = conn->Child(n - 1);
    form_->TreeView1->Select(node);
    return node;
  }
  void Trigger(const char* name) {
    QAction* a = form_->Action(name);
    // A failed ASSERT ends this helper only; the calling test goes on.
    ASSERT_NE(a, nullptr) << name;
    a->trigger();
  }
  // Answers the connection editor with this header line (or cancels).
  void AnswerEditor(const std::string& header, int result = 1) {
    // The captures are copies because the hook stays installed after this call, until a test
    // replaces it. The header is written even when the result means cancel, so a cancelled edit
    // proves that the result decides and not the text.
    form_->ExecDialog = [header, result](QDialog* d) {
      if (auto* e = dynamic_cast<TfmConnection*>(d)) e->HeaderText = header;
      return result;
    };
  }
  // Uses the program's own formatter, so the editor receives a header line in the form the program
  // itself writes.
  static std::string Header(int port, int channels) {
    TConnection c = Connection(port, channels);
    return FormatConnectionHeader(&c);
  }

  ConnectionConfigPtr saved_;
  std::string dir_;
  std::unique_ptr<TForm5> form_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(ExplorerCommandsTest, ItemsStandBeforeTheFindItemsWithTheirCaptions) {
  const struct {
    int menu;
    const char* first;
    const char* caption;
  } menus[] = {{0, "CollapseTree1", "&Collapse Tree"},
               {1, "CollapseTree2", "&Collapse Tree"},
               {2, "Coll1", "&Collapse Tree"},
               {3, "Collapse1", "&Collapse Tree"}};
  for (const auto& m : menus) {
    const QList<QAction*> actions = form_->PopupMenus[static_cast<std::size_t>(m.menu)]->actions();
    ASSERT_FALSE(actions.isEmpty());
    EXPECT_EQ(actions.front()->objectName(), m.first);
    // The find items close each menu, so the last action must be the last name in that menu's row.
    EXPECT_EQ(actions.back()->objectName(), QString::fromLatin1(FindItemNames[static_cast<std::size_t>(m.menu)][3]));
    EXPECT_EQ(actions.front()->text(), m.caption);
  }
  EXPECT_EQ(form_->Action("AddConnection1")->text(), "Add Connection...");
  EXPECT_EQ(form_->Action("DeleteAllConnection1")->text(), "&Delete All Connection");
  // The object name is the caption with another 2 appended: Bit312 stands for Bit31, just as Bit52
  // below stands for Bit5.
  ASSERT_NE(form_->Action("Bit312"), nullptr);
  EXPECT_EQ(form_->Action("Bit312")->text(), "Bit31");
}

// The steps build on one another. Ports 12, 13 become 12, 13, 20 after the add and 30, 12, 13, 20
// after the insert, so the later indexes depend on the earlier commands having worked.
TEST_F(ExplorerCommandsTest, ConnectionEdits) {
  // Add at the end with the Signals root selected.
  form_->TreeView1->Select(form_->TreeView1->RootAt(0));
  AnswerEditor(Header(20, 4));
  Trigger("AddConnection1");
  // Stops the test if the add failed, since the next line reads an element that would not exist.
  ASSERT_EQ(CurrentConnectionConfig()->ConnectionCount, 3);
  EXPECT_EQ(CurrentConnectionConfig()->Connections[3].Port, 20);
  // A cancelled editor changes nothing.
  form_->TreeView1->Select(ConnectionNode(0));
  AnswerEditor(Header(30, 4), 2);
  Trigger("InsertConnection1");
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 3);

  // Insert before port 12.
  AnswerEditor(Header(30, 4));
  form_->TreeView1->Select(ConnectionNode(0));
  Trigger("InsertConnection1");
  ASSERT_EQ(CurrentConnectionConfig()->ConnectionCount, 4);
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Port, 30);
  EXPECT_EQ(CurrentConnectionConfig()->Connections[2].Port, 12);

  // Edit port 12: 16 channels become 20, the old signals kept.
  form_->TreeView1->Select(ConnectionNode(1));
  AnswerEditor(Header(12, 20));
  Trigger("EditConnection1");
  // Taken after the command, because an edit publishes a new configuration and an earlier pointer
  // would still show the old one. Growing the connection must leave signal 5 with its name.
  const ConnectionConfigPtr c = CurrentConnectionConfig();
  EXPECT_EQ(c->Connections[2].CH, 20);
  EXPECT_EQ(c->Connections[2].Vars[5].Name.str(), "sig5p12");

  // Edit on a signal node does nothing.
  SelectSignal(1, 3);
  // A header with 2 channels would visibly shrink the connection if the command ran, so the
  // unchanged 20 shows that it was ignored.
  AnswerEditor(Header(12, 2));
  Trigger("EditConnection1");
  EXPECT_EQ(CurrentConnectionConfig()->Connections[2].CH, 20);
}

// With 100 connections present the add is turned down with one message, before the editor opens
// and without changing the count.
TEST_F(ExplorerCommandsTest, TheHundredAndFirstConnectionIsRefused) {
  std::vector<int> ports;
  for (int p = 1; p <= 100; ++p) ports.push_back(p);
  Publish(ports);
  Rebuild();
  // Selected after Rebuild, so that the command works on the tree of the new configuration.
  form_->TreeView1->Select(form_->TreeView1->RootAt(0));
  bool shown = false;
  form_->ExecDialog = [&](QDialog*) {
    shown = true;
    return 1;
  };
  Trigger("AddConnection1");
  EXPECT_FALSE(shown);
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 100);
}

TEST_F(ExplorerCommandsTest, DeleteAndDeleteAll) {
  form_->TreeView1->Select(ConnectionNode(0));
  Trigger("DeleteConnection2");
  ASSERT_EQ(CurrentConnectionConfig()->ConnectionCount, 1);
  // Deleting port 12 moves port 13 from index 2 to index 1. The tree follows without the test
  // rebuilding it.
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Port, 13);
  EXPECT_EQ(form_->TreeView1->RootAt(0)->ChildCount(), 1);

  Trigger("DeleteAllConnection1");
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 0);
  EXPECT_EQ(form_->TreeView1->RootAt(0)->ChildCount(), 0);
  // The emptied path falls back to the default root caption.
  EXPECT_EQ(form_->TreeView1->RootAt(0)->Caption(), "Zym");
}

TEST_F(ExplorerCommandsTest, CopyAndPasteAcrossConnections) {
  // Paste before any copy writes an empty record.
  SelectSignal(1, 4);
  Trigger("Paste1");
  EXPECT_EQ(CurrentConnectionConfig()->Connections[2].Vars[4].Name.str(), "");

  // Positions of the target stay.
  {
    // The published configuration is changed by copying it, editing the copy and publishing that.
    ConnectionConfig c = *CurrentConnectionConfig();
    // Source and target get different positions, so a paste that took the whole record would leave
    // 40 in the target instead of 12.
    c.Connections[1].Vars[2].ValuePos = 40;
    c.Connections[2].Vars[5].ValuePos = 12;
    PublishConnectionConfig(c);
  }
  SelectSignal(0, 2);
  Trigger("Copy1");
  TreeNode* target = SelectSignal(1, 5);
  Trigger("Paste1");
  const TVar& v = CurrentConnectionConfig()->Connections[2].Vars[5];
  EXPECT_EQ(v.Name.str(), "sig2p12");
  EXPECT_EQ(v.Note.str(), "AI3");
  EXPECT_EQ(v.ValuePos, 12);
  // The command refreshes the node as well as the record: the number 5 is the target's own, while
  // name and note come from the source.
  EXPECT_EQ(target->Caption(), "5:sig2p12(AI3)");
  EXPECT_EQ(target->StateIndex(), kImageAnalog);
  // The source is untouched.
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Vars[2].ValuePos, 40);
}

TEST_F(ExplorerCommandsTest, CopyTexts) {
  const struct {
    const char* item;
    int k, n;
    const char* text;
  } cases[] = {{"Copytext1", 0, 2, "12,2,sig2p12,AI3"},
               {"Copyportandname1", 1, 3, "13,sig3p13"},
               {"Copyportnumberandname1", 1, 3, "13,3,sig3p13"}};
  for (const auto& c : cases) {
    // Emptied for each case, so that a command that copies nothing cannot pass on the text of the
    // one before.
    QApplication::clipboard()->clear();
    SelectSignal(c.k, c.n);
    Trigger(c.item);
    EXPECT_EQ(QApplication::clipboard()->text(), c.text) << c.item;
  }
}

TEST_F(ExplorerCommandsTest, ExportConnectionWritesOrKeepsTheOldFile) {
  const std::string file = dir_ + "/one.csv";
  // Answers the file dialog with a fixed path, so both exports go to the same file.
  SetFileDialogService([file](const FileDialogRequest&) {
    FileDialogAnswer a;
    a.paths = {file};
    return a;
  });
  form_->TreeView1->Select(ConnectionNode(0));
  Trigger("ExportConnection1");
  std::string written;
  {
    // Read as binary so that line ends are compared exactly. The scope closes the file before the
    // second export tries to replace it.
    std::ifstream in(file, std::ios::binary);
    written.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string expected;
  // The expected text comes from the exporter itself, called for port 12. This checks that the
  // command picks the right connection and writes its bytes unchanged, not the CSV layout.
  ASSERT_TRUE(ExportConnectionCsv(expected, 0, 12));
  EXPECT_EQ(written, expected);
  EXPECT_TRUE(boxes_.empty());

  // A failed write: the old bytes stay, the box tells.
  platform::FailAtomicWriteAt(1);
  // Port 13 has other signal names, so finding the earlier bytes again proves that the failed
  // export did not touch the file.
  form_->TreeView1->Select(ConnectionNode(1));
  Trigger("ExportConnection1");
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), written);
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, file + " is error!\r\rThe disk is full.");

  // While the curves are busy the exports do nothing, not even ask.
  int asked = 0;
  // Replaces the answering service with a counting one, which shows that the commands stop before
  // they ask for a file name.
  SetFileDialogService([&](const FileDialogRequest&) {
    ++asked;
    return FileDialogAnswer{};
  });
  CurvesBusy.store(1);
  Trigger("ExportConnection1");
  Trigger("ExportSignalTree1");
  EXPECT_EQ(asked, 0);
}

TEST_F(ExplorerCommandsTest, FontsOfTheTrees) {
  // Stands in for the font dialog and returns both the font and the character set, so the test
  // covers how an answer is applied.
  form_->AskTreeFont = [](const QFont&) {
    QFont f("Liberation Serif");
    f.setPointSize(12);
    return std::optional<std::pair<QFont, int>>(std::make_pair(f, 134));
  };
  int switched = 0;
  form_->CharsetSwitch = [&] { ++switched; };
  Trigger("Setfont1");
  EXPECT_EQ(form_->Tree(10)->font().pointSize(), 12);
  EXPECT_EQ(FontCharset, 134);
  EXPECT_EQ(TreeFontSize, 12);
  EXPECT_EQ(switched, 1);
  EXPECT_EQ(form_->ComboBox1->count(), 19);

  Trigger("Resetfont1");
  EXPECT_EQ(form_->Tree(10)->font().pointSize(), 8);
  EXPECT_EQ(form_->TreeView1->font().family(), "Arial");
  EXPECT_EQ(FontCharset, 1);
  EXPECT_EQ(TreeFontSize, 8);
  // Resetting takes the charset from 134 back to 1 without calling CharsetSwitch, so the counter
  // stays at the one call made by Setfont1.
  EXPECT_EQ(switched, 1);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

// Bits of an analog signal as logical curves: one bit into one new area,
// sixteen bits all into the same new area.
class ExplorerBitCommandsTest : public ExplorerCommandsTest {
 protected:
  void SetUp() override {
    // The base class has to run first, because it creates the directory that ProgramDir is pointed
    // at.
    ExplorerCommandsTest::SetUp();
    savedProgramDir_ = ProgramDir;
    ProgramDir = dir_;  // the bit logicals are written to "Logicals.ini" here
    // Done after the switch of ProgramDir, so that no logicals from the previous directory are
    // carried into the test.
    ResetLogicals();
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  void TearDown() override {
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
    }
    // Logicals and ProgramDir are put back before the base class removes the directory they refer
    // to.
    ResetLogicals();
    ProgramDir = savedProgramDir_;
    ExplorerCommandsTest::TearDown();
  }
  // Curves per area 1..3.
  std::vector<int> CurvesPerArea() {
    MutexLock lock(WorkspaceMutex);
    std::vector<int> counts;
    for (int a = 1; a <= 3; ++a) {
      int n = 0;
      for (int c = 1; c <= kCurvesPerArea; ++c)
        if (AreaCurves[a][c].SignalIndex > 0) ++n;
      counts.push_back(n);
    }
    return counts;
  }
  std::string savedProgramDir_;
};

TEST_F(ExplorerBitCommandsTest, OneBitAndSixteenBits) {
  SelectSignal(0, 3);
  Trigger("Bit52");
  EXPECT_EQ(CurvesPerArea(), (std::vector<int>{1, 0, 0}));
  Trigger("Showbits1");
  // The single bit stays alone in area 1, and the sixteen bits together take area 2 rather than
  // filling up the first or spreading out.
  EXPECT_EQ(CurvesPerArea(), (std::vector<int>{1, 16, 0}));
  EXPECT_EQ(CurvesBusy.load(), 0);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

TEST_F(ExplorerCommandsTest, FontDialogCarriesTheCharsetList) {
  FontCharset = 136;
  // Starts at -2 because a combo box reports -1 when nothing is selected. A value of -2 at the end
  // would mean that the hook never reached the font dialog.
  int seenEntry = -2;
  bool scriptListHidden = true;
  // Runs in place of the modal loop, so the dialog can be inspected and changed as a user would
  // before it returns.
  form_->ExecDialog = [&](QDialog* d) {
    auto* dialog = dynamic_cast<QFontDialog*>(d);
    if (!dialog) return 0;
    // The form lends its own charset list to the dialog for the time it is open. After the command
    // the list must be back on the form, with its width at 0.
    EXPECT_EQ(form_->ComboBox1->parent(), dialog);
    EXPECT_EQ(form_->ComboBox1->width(), 175);
    seenEntry = form_->ComboBox1->currentIndex();
    for (QComboBox* box : dialog->findChildren<QComboBox*>())
      if (box != form_->ComboBox1 && !box->isHidden()) scriptListHidden = false;
    QFont f("Liberation Sans");
    f.setPointSize(10);
    dialog->setCurrentFont(f);
    form_->ComboBox1->setCurrentIndex(15);  // RUSSIAN_CHARSET
    return static_cast<int>(QDialog::Accepted);
  };
  Trigger("Setfont1");
  EXPECT_EQ(seenEntry, 8);  // CHINESEBIG5_CHARSET, the current setting
  EXPECT_TRUE(scriptListHidden);
  // Entry 15 chosen in the hook is translated to charset value 204, just as the setting 136
  // appeared as entry 8.
  EXPECT_EQ(FontCharset, 204);
  EXPECT_EQ(TreeFontSize, 10);
  EXPECT_EQ(form_->ComboBox1->parent(), form_.get());
  EXPECT_EQ(form_->ComboBox1->width(), 0);

  // Cancelled: nothing changes.
  form_->ExecDialog = [](QDialog*) { return static_cast<int>(QDialog::Rejected); };
  Trigger("Setfont1");
  EXPECT_EQ(FontCharset, 204);
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

TEST_F(ExplorerBitCommandsTest, ConnectionFromLogicalsRefillsTheSignalsTree) {
  // The temporary stream is closed at the end of this statement, so the file is complete before
  // the logicals are reset and the command runs.
  std::ofstream(dir_ + "/Logicals.ini", std::ios::binary) << "[Sum]\r\nExpr=[0:1] + [0:2]\r\n";
  ResetLogicals();
  Trigger("AddConnectionfromLogicalini1");
  const ConnectionConfigPtr c = CurrentConnectionConfig();
  ASSERT_EQ(c->ConnectionCount, 3);
  EXPECT_EQ(c->Connections[3].Port, 3);
  // The connection reference 0 in the expression is replaced by the new connection's port, and the
  // blanks are dropped: "[0:1] + [0:2]" turns into "[3:1]+[3:2]".
  EXPECT_EQ(c->Connections[3].Vars[1].Zym_symbol.str(), "[3:1]+[3:2]");
  // The test does not call Rebuild after the command, so the third node must come from the command
  // itself.
  ASSERT_EQ(form_->TreeView1->RootAt(0)->ChildCount(), 3);
  EXPECT_EQ(form_->TreeView1->RootAt(0)->Child(2)->Caption().substr(0, 2), "3:");
}

}  // namespace
}  // namespace zym
