/*
 * Sends mouse events to a real SignalTreeWidget and checks what they do to the nodes, the
 * selection, the popup menus and the global drag state. The fixture publishes one connection with
 * two channels, registers the widget as the signals tree, rebuilds and shows it, in that order.
 * Tests expand a node and let Qt process events before they compute a click position, since
 * positions come from the laid-out rows. The last two tests leave the tree aside: they check the
 * conversion of filter strings and answer a modal file dialog from a timer.
 */
#include "client/config/ui/signal_tree_widget.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QMouseEvent>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "client/config/ui/file_dialogs.h"
#include "config/tree_fixture.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

using tree_test::Channel;
using tree_test::Connection;

// Reuses the running application, as Qt allows only one. The argument variables are static because
// QApplication keeps references to them for its whole life.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_config_ui";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

// Counts the requests instead of showing a menu, so a right press returns at once and a test can
// tell which menu was asked for.
struct RecordingMenu : TreePopupMenu {
  void Popup(int, int) override { ++opened; }
  int opened = 0;
};

class SignalTreeWidgetTest : public tree_test::TreeTest {
 protected:
  void SetUp() override {
    // Qt needs the application object before the first widget is built.
    App();
    TreeTest::SetUp();
    tree_ = std::make_unique<SignalTreeWidget>();
    tree_->resize(400, 300);
    tree_->SetMenus(TreeMenus{&root_, &conn_, &signal_, &other_});
    // Registered before Rebuild, which is given no tree and so finds this one by its role.
    RegisterSignalTree(TreeRole::Signals, tree_.get());
    tree_test::Publish({Connection(5, "Mill", {Channel("speed", "DB1.DBD0"), Channel("flag", "", "BIT")})});
    Rebuild();
    tree_->show();
    // Handles the pending show and layout events, so item rectangles are usable when the test
    // begins.
    QCoreApplication::processEvents();
  }
  void TearDown() override {
    // The role is cleared before the widget is destroyed, so the registry doesn't hold a dangling
    // pointer in between.
    RegisterSignalTree(TreeRole::Signals, nullptr);
    tree_.reset();
    TreeTest::TearDown();
  }
  SignalTreeItem* Item(TreeNode* node) { return dynamic_cast<SignalTreeItem*>(node); }
  // A point on the item's caption, in viewport coordinates.
  QPoint OnText(TreeNode* node) {
    const QRect r = tree_->visualItemRect(Item(node));
    // Steps from the item's left edge over the icon and 8 pixels more, which lands inside the
    // caption.
    return QPoint(r.left() + tree_->iconSize().width() + 8, r.center().y());
  }
  // Sends a press and a release straight to the viewport, where an item view takes its mouse
  // input. sendEvent is synchronous, so the effects can be checked as soon as this returns.
  void Press(const QPoint& at, Qt::MouseButton button) {
    const QPointF local(at);
    const QPointF global(tree_->viewport()->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, button, button, Qt::NoModifier);
    QCoreApplication::sendEvent(tree_->viewport(), &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, button, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(tree_->viewport(), &release);
  }
  TreeNode* Root() { return tree_->RootAt(0); }

  std::unique_ptr<SignalTreeWidget> tree_;
  // The tree is given pointers to these menus, so they must outlive it; TearDown resets tree_
  // while they still exist.
  RecordingMenu root_, conn_, signal_, other_;
};

TEST_F(SignalTreeWidgetTest, ClickFillsAConnectionAndASignal) {
  TreeNode* conn = Root()->Child(0);
  ASSERT_NE(conn, nullptr);
  EXPECT_EQ(Item(conn)->text(0), "5:Mill");
  EXPECT_FALSE(Item(conn)->icon(0).isNull());  // the default state images
  // One child before the click, although two channels are published; the press fills the node and
  // makes it two.
  EXPECT_EQ(conn->ChildCount(), 1);
  ASSERT_TRUE(tree_->OnItemText(Item(conn), OnText(conn)));
  Press(OnText(conn), Qt::LeftButton);
  EXPECT_EQ(conn->ChildCount(), 2);
  // Masked, so other bits in the index don't matter to the check.
  EXPECT_EQ(conn->SelectedIndex() & kConnectionFilled, kConnectionFilled);
  EXPECT_EQ(tree_->Selected(), conn);
  EXPECT_FALSE(DragPending);

  // An item under a collapsed parent has no visible rectangle, so there would be no point to
  // press.
  Item(conn)->setExpanded(true);
  QCoreApplication::processEvents();
  TreeNode* signal = conn->Child(0);
  Press(OnText(signal), Qt::LeftButton);
  EXPECT_EQ(signal->ChildCount(), 42);
  EXPECT_EQ(tree_->Selected(), signal);
  EXPECT_TRUE(DragPending);
  EXPECT_EQ(DragKind, 1);
  // The drag text is the channel's name followed by its note in brackets.
  EXPECT_EQ(DragText, "speed[DB1.DBD0]");
}

TEST_F(SignalTreeWidgetTest, RightPressOpensTheSignalMenu) {
  TreeNode* conn = Root()->Child(0);
  Item(conn)->setExpanded(true);
  QCoreApplication::processEvents();
  Press(OnText(conn->Child(0)), Qt::RightButton);
  EXPECT_EQ(signal_.opened, 1);
  // The counters only go up, so a sum of 0 means that none of the three opened.
  EXPECT_EQ(conn_.opened + root_.opened + other_.opened, 0);
  EXPECT_EQ(tree_->Selected(), conn->Child(0));
}

TEST_F(SignalTreeWidgetTest, LeftPressBesideTheTextClearsTheSelection) {
  TreeNode* conn = Root()->Child(0);
  Item(conn)->setExpanded(true);
  QCoreApplication::processEvents();
  TreeNode* signal = conn->Child(0);
  tree_->Select(signal);
  const QRect r = tree_->visualItemRect(Item(signal));
  const QPoint beside(r.right() - 2, r.center().y());
  // Makes sure of the premise: were the caption as wide as the row, the point would lie on the
  // text and the press would test something else.
  ASSERT_FALSE(tree_->OnItemText(Item(signal), beside));
  Press(beside, Qt::LeftButton);
  EXPECT_EQ(tree_->Selected(), nullptr);
  EXPECT_FALSE(DragPending);
}

// The selected node lies two levels below the connection (connection, signal, child), and
// collapsing moves the selection up to the connection instead of dropping it.
TEST_F(SignalTreeWidgetTest, CollapseTreeKeepsTheLevelOneAncestorSelected) {
  TreeNode* conn = Root()->Child(0);
  Item(conn)->setExpanded(true);
  TreeNode* signal = conn->Child(0);
  {
    MutexLock lock(WorkspaceMutex);
    FillSignalNode(tree_.get(), signal, false, 0);
  }
  tree_->Select(signal->Child(3));
  CollapseTree(tree_.get());
  EXPECT_EQ(tree_->Selected(), conn);
  EXPECT_FALSE(conn->Expanded());
}

TEST_F(SignalTreeWidgetTest, CaptionsStayBytesAndShowAsUnicode) {
  TreeNode* node = Root()->AddChild("\xd6\xd0:x");  // GBK for U+4E2D
  EXPECT_EQ(node->Caption(), "\xd6\xd0:x");
  EXPECT_EQ(Item(node)->text(0), QString::fromUtf8("\xe4\xb8\xad:x"));
  // The new node becomes a sibling just ahead of node, so it is last but one under the root;
  // deleting it leaves node last.
  TreeNode* before = node->InsertBefore("b");
  EXPECT_EQ(before->Parent(), Root());
  EXPECT_EQ(Root()->Child(Root()->ChildCount() - 2), before);
  tree_->DeleteNode(before);
  EXPECT_EQ(Root()->Child(Root()->ChildCount() - 1), node);
}

TEST(FileDialogsTest, FiltersInQtForm) {
  App();
  // A label that shows its patterns already is not given them twice.
  EXPECT_EQ(QtNameFilters("(*.csv)|*.csv"), QStringList{"(*.csv)"});
  EXPECT_EQ(QtNameFilters("CSV files (*.csv;*.txt)|*.csv;*.txt"), QStringList{"CSV files (*.csv *.txt)"});
  // The label shows a pattern, but not the one in force, so the real pattern is still appended.
  EXPECT_EQ(QtNameFilters("(*.csv)|*.txt"), QStringList{"(*.csv) (*.txt)"});
  EXPECT_EQ(QtNameFilters("Data|*.dat;*.datx|All|*.*"), (QStringList{"Data (*.dat *.datx)", "All (*.*)"}));
  // A label with no pattern part matches everything.
  EXPECT_EQ(QtNameFilters("Odd"), QStringList{"Odd (*)"});
  EXPECT_TRUE(QtNameFilters("").isEmpty());
}

TEST(FileDialogsTest, OpenDialogAnswersTheChosenFile) {
  App();
  const auto dir = testing_support::MakeTempDir("zym-dialog");
  const std::string file = (dir / "pick.csv").string();
  std::ofstream(file) << "x";
  InstallFileDialogService();
  QString title;
  // Queued before AskFiles, which blocks in the dialog's own event loop; the timer fires inside
  // that loop.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    title = dialog->windowTitle();
    dialog->selectFile(QString::fromStdString(file));
    // accept is protected in QFileDialog, so it is called by name; the direct connection runs it
    // before invokeMethod returns.
    QMetaObject::invokeMethod(dialog, "accept", Qt::DirectConnection);
  });
  FileDialogRequest request;
  request.title = "Open config file";
  request.filter = "(*.csv)|*.csv";
  request.fileName = "Untitled.csv";
  request.folder = dir.string();
  const FileDialogAnswer answer = AskFiles(request);
  SetFileDialogService(nullptr);
  EXPECT_EQ(title, "Open config file");
  ASSERT_EQ(answer.paths.size(), 1u);
  EXPECT_EQ(answer.paths[0], file);
  // Filter indices count from 1, so the only filter answers 1.
  EXPECT_EQ(answer.filterIndex, 1);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zym
