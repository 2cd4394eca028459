// The explorer window offscreen: double click, drag, marks drawn, search
// page, page change, rebuild under a live selection and the find dialog.
#include "client/explorer/ui/signal_explorer_window.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include "client/model/trend_tables.h"
#include "client/trend/panel_requests.h"
#include "client/trend/ui/var_select_mime.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/program.h"

namespace zym {
namespace {

// Sends synthetic mouse and key events to a real TForm5 and checks what reaches its callbacks, its
// selection and its trees. SetUp publishes two connections, resets the shared workspace state,
// hooks AddToTrend and RunDrag so that their data lands in the fixture's vectors, then shows the
// form and builds the trees. Tests reach rows through Signal(), which fills a connection node, and
// press on them with Click(). The application object is made on first use and shared by the tests.
// Workspace state, CurvesBusy, LangIndex and FindText are globals that outlive a test, so they are
// put back afterwards.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_explorer_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

TVar Channel(const std::string& name, const std::string& note = "") {
  TVar v;
  v.Name = name;
  v.Note = note;
  v.Type = "REAL";
  v.Gain = 1;
  return v;
}

// Channel 2 alone gets a note, which later shows up in its caption as "2:sig2,AI3"; the others
// read like "5:sig5".
TConnection Connection(int port, const std::string& note, int channels) {
  TConnection c;
  c.Port = port;
  c.Note = note;
  c.TBase = 10;
  c.Kind = 21;
  c.CH = static_cast<int16_t>(channels);
  // Entry 0 is a filler, so a channel number indexes Vars directly: 6 channels give 7 entries,
  // with sig3 at Vars[3].
  c.Vars.resize(1);
  for (int n = 1; n <= channels; ++n) c.Vars.push_back(Channel("sig" + std::to_string(n), n == 2 ? "AI3" : ""));
  return c;
}

// Connections also start at index 1. Publish(2) gives ports 12 and 13 with the same six signal
// names, so a search for one name has one match in each port.
void Publish(int ports) {
  ConnectionConfig c;
  c.ConnectionCount = ports;
  c.Connections.resize(1);
  for (int i = 0; i < ports; ++i) c.Connections.push_back(Connection(12 + i, "Mill", 6));
  PublishConnectionConfig(std::move(c));
}

// One AddToTrend call. The record is held by value because the callback gets only a pointer.
struct Added {
  TVarSelect record;
  int column;
};

class ExplorerWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    saved_ = CurrentConnectionConfig();
    {
      // The block ends the lock before Rebuild() takes the same mutex further down.
      MutexLock lock(WorkspaceMutex);
      ConfigMode = 1;
      ConfigPath = "/srv/Config.csv";
      ColumnCount = 2;
      // No area may hold a curve at the start; areas and curves are both counted from 1.
      for (int a = 1; a <= kMaxAreas; ++a)
        for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[a][c] = TAreaCurve{};
    }
    Publish(2);
    form_ = std::make_unique<TForm5>();
    form_->resize(300, 500);
    form_->AddToTrend = [this](const TVarSelect* s, int column, QWidget*) { added_.push_back({*s, column}); };
    // Copies the records out of the mime data, so a test can check the payload after the mouse
    // move returns.
    form_->RunDrag = [this](const VarSelectMimeData& m) {
      dragged_ = m.VarSelectTable;
      dragKindDuring_ = DragKind;
    };
    form_->show();
    Rebuild();
  }
  void TearDown() override {
    // The form goes first, so none of its trees is alive while the configuration and workspace
    // state under them are put back.
    form_.reset();
    PublishConnectionConfig(*saved_);
    MutexLock lock(WorkspaceMutex);
    ConfigMode = 0;
    ConfigPath.clear();
    ResetDragState();
    // Called for its side effect: ThirtyTwoAreasSetTheNotice ends with the notice still pending.
    TakeAreasFullNotice();
    for (int a = 1; a <= kMaxAreas; ++a)
      for (int c = 1; c <= kCurvesPerArea; ++c) AreaCurves[a][c] = TAreaCurve{};
  }
  // Needed after a new configuration is published, to bring the trees in line with it. Fetch items
  // through Signal() again afterwards instead of keeping earlier pointers.
  void Rebuild() {
    MutexLock lock(WorkspaceMutex);
    RebuildSignalTrees();
  }
  // Signal n of connection k (0-based) in the Signals tree, filled and shown.
  QTreeWidgetItem* Signal(int k, int n) {
    ExplorerTree* t = form_->TreeView1;
    QTreeWidgetItem* conn = t->topLevelItem(0)->child(k);
    {
      MutexLock lock(WorkspaceMutex);
      // Filling comes before the child is read, since the signal rows hang below the connection.
      // Signal(1, 3) is child 1 of the root and then its child 2: port 13, channel 3.
      FillConnectionNode(t, dynamic_cast<SignalTreeItem*>(conn), false, 0);
    }
    t->topLevelItem(0)->setExpanded(true);
    conn->setExpanded(true);
    QTreeWidgetItem* item = conn->child(n - 1);
    // Mouse events are sent to viewport coordinates, so the row must have its parents expanded and
    // lie in view to be hit.
    t->scrollToItem(item);
    return item;
  }
  // A point 5 pixels inside the text, at half the row's height. It holds only until the tree
  // scrolls, so take it after the last Signal() call.
  QPoint TextPoint(QTreeWidgetItem* item) {
    ExplorerTree* t = form_->TreeView1;
    return QPoint(t->TextLeft(item) + 5, t->visualItemRect(item).center().y());
  }
  void Click(QTreeWidgetItem* item, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QTest::mouseClick(form_->TreeView1->viewport(), Qt::LeftButton, mods, TextPoint(item));
  }

  ConnectionConfigPtr saved_;
  std::unique_ptr<TForm5> form_;
  std::vector<Added> added_;
  std::vector<TVarSelect> dragged_;
  int dragKindDuring_ = -1;
};

TEST_F(ExplorerWindowTest, PagesAndNames) {
  ASSERT_EQ(form_->PageControl1->count(), kExplorerPageCount);
  EXPECT_EQ(form_->PageControl1->tabPosition(), QTabWidget::South);
  EXPECT_EQ(form_->TreeView1->objectName(), "TreeView1");
  // Page index and group number differ: page 10 is group 13, while page 9 is group 15 in the
  // caption test below.
  EXPECT_EQ(form_->Tree(10)->objectName(), "TreeView_Group13");
  EXPECT_EQ(form_->TreeView1->indentation(), 19);
  EXPECT_EQ(RegisteredSignalTree(TreeRole::Signals), form_->TreeView1);
  EXPECT_EQ(form_->windowTitle(), "Setup");
}

// The group-15 and group-13 pages show different trees, and say so in
// every language.
TEST_F(ExplorerWindowTest, DeviceTreePagesHaveTheirOwnCaptions) {
  InitLanguageTexts();
  // The language is global. The checks in the loop are EXPECTs, so a wrong caption still lets the
  // last two lines restore it.
  const int saved = LangIndex;
  const struct {
    int lang;
    const char* group15;
    const char* group13;
  } cases[] = {{0, "Device tree", "Device tree (names)"},
               {1, "\u8bbe\u5907\u6811", "\u8bbe\u5907\u6811(\u540d\u79f0)"},
               {2, "\u8a2d\u5099\u6a39", "\u8a2d\u5099\u6a39(\u540d\u7a31)"}};
  for (const auto& c : cases) {
    LangIndex = c.lang;
    form_->RetranslateTexts();
    EXPECT_EQ(form_->PageControl1->tabText(9), QString::fromUtf8(c.group15)) << c.lang;
    EXPECT_EQ(form_->PageControl1->tabText(10), QString::fromUtf8(c.group13)) << c.lang;
  }
  LangIndex = saved;
  form_->RetranslateTexts();
}

TEST_F(ExplorerWindowTest, DoubleClickOnTextAddsOnce) {
  QTreeWidgetItem* item = Signal(0, 2);
  Click(item);
  QTest::mouseDClick(form_->TreeView1->viewport(), Qt::LeftButton, Qt::NoModifier, TextPoint(item));
  // One record in total: the plain click before adds nothing and the double click adds one.
  ASSERT_EQ(added_.size(), 1u);
  EXPECT_EQ(added_[0].record.Port, 12);
  EXPECT_EQ(added_[0].record.Channel, 2);
  EXPECT_EQ(added_[0].column, 2);
  EXPECT_FALSE(item->isExpanded());  // no expansion from the text
  EXPECT_TRUE(form_->Selection.TipItems.empty());
  EXPECT_FALSE(ExplorerSelection::IsMarked(dynamic_cast<SignalTreeItem*>(item)));
}

TEST_F(ExplorerWindowTest, DoubleClickBesideTextOrOnBranch) {
  QTreeWidgetItem* item = Signal(0, 3);
  ExplorerTree* t = form_->TreeView1;
  const QRect row = t->visualItemRect(item);
  Click(item);
  // Beside the text: nothing.
  QTest::mouseDClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(row.right() - 2, row.center().y()));
  EXPECT_TRUE(added_.empty());
  // On the branch indicator, in the button band: only a toggle.
  const bool before = item->isExpanded();
  // 25 pixels left of the text is more than one indentation step of 19, so the point is clear of
  // the caption.
  QTest::mouseClick(t->viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(t->TextLeft(item) - 25, row.center().y()));
  EXPECT_NE(item->isExpanded(), before);
  EXPECT_TRUE(added_.empty());
}

TEST_F(ExplorerWindowTest, ThirtyTwoAreasSetTheNotice) {
  {
    MutexLock lock(WorkspaceMutex);
    // One curve in each area is enough to leave no free area, so the double click must set the
    // notice instead of calling AddToTrend.
    for (int a = 1; a <= kMaxAreas; ++a) {
      AreaCurves[a][1].Port = 12;
      AreaCurves[a][1].Channel = 1;
    }
  }
  QTreeWidgetItem* item = Signal(0, 2);
  Click(item);
  QTest::mouseDClick(form_->TreeView1->viewport(), Qt::LeftButton, Qt::NoModifier, TextPoint(item));
  EXPECT_TRUE(added_.empty());
  EXPECT_TRUE(AreasFullNoticePending());
}

TEST_F(ExplorerWindowTest, ShiftRangeThenDragCarriesRecords) {
  // Click on channel 2, then Shift and channel 4, marks channels 2, 3 and 4: the three items
  // expected below.
  Click(Signal(0, 2));
  Click(Signal(0, 4), Qt::ShiftModifier);
  // The next press on a marked member rebuilds the list; a move starts the drag.
  QTreeWidgetItem* item = Signal(0, 3);
  ExplorerTree* t = form_->TreeView1;
  const QPoint p = TextPoint(item);
  QTest::mousePress(t->viewport(), Qt::LeftButton, Qt::NoModifier, p);
  ASSERT_EQ(form_->Selection.TipItems.size(), 3u);
  // Built by hand to state that the left button is held during the move. 30 pixels is well past
  // Qt's usual start distance of 10, and sendEvent returns only after the event is handled.
  QMouseEvent move(QEvent::MouseMove, QPointF(p + QPoint(0, 30)), t->viewport()->mapToGlobal(QPointF(p + QPoint(0, 30))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(t->viewport(), &move);
  ASSERT_EQ(dragged_.size(), 3u);
  // Records come in tree order: channel 2 is first although the press was on channel 3.
  EXPECT_EQ(dragged_[0].Channel, 2);
  EXPECT_EQ(dragged_[2].Channel, 4);
  EXPECT_EQ(DragKind, 0);  // reset after the drag
  EXPECT_EQ(DragPending, false);
}

TEST_F(ExplorerWindowTest, RebuildUnderLiveSelectionClears) {
  Click(Signal(0, 2));
  Click(Signal(0, 5), Qt::ShiftModifier);
  ASSERT_NE(form_->Selection.Anchor(), nullptr);
  // A changed copy is published, so the snapshot in use is never edited. Connections[1].Vars[3] is
  // sig3 of port 12, inside the marked run 2 to 5.
  ConnectionConfig next = *CurrentConnectionConfig();
  next.Connections[1].Vars[3].Name = "renamed";
  PublishConnectionConfig(std::move(next));
  Rebuild();
  // Both pointers referred to rows from before the rebuild, so they must be null until the next
  // click sets a new anchor.
  EXPECT_EQ(form_->Selection.Anchor(), nullptr);
  EXPECT_EQ(form_->Selection.RunStart(), nullptr);
  Click(Signal(0, 3));
  EXPECT_EQ(form_->Selection.Anchor(), dynamic_cast<SignalTreeItem*>(Signal(0, 3)));
}

TEST_F(ExplorerWindowTest, PressesWhileCurvesBusyDoNothing) {
  CurvesBusy = 1;
  Click(Signal(0, 2));
  // Reset straight after the click, as later tests need their presses to count.
  CurvesBusy = 0;
  EXPECT_EQ(form_->Selection.Anchor(), nullptr);
}

TEST_F(ExplorerWindowTest, PageChangeClearsAndMarkedRowIsBlue) {
  QTreeWidgetItem* item = Signal(0, 2);
  Click(item);
  // Ctrl adds channel 4 and keeps channel 2 marked. The colour is then read on channel 2, which
  // was not the last row clicked.
  Click(Signal(0, 4), Qt::ControlModifier);
  QApplication::processEvents();
  ExplorerTree* t = form_->TreeView1;
  const QImage shot = t->viewport()->grab().toImage();
  const QRect row = t->visualItemRect(item);
  // Near the right edge the caption does not cover the background, so the pixel shows the mark's
  // plain blue.
  EXPECT_EQ(shot.pixelColor(row.right() - 2, row.center().y()), QColor(0, 0, 255));
  form_->PageControl1->setCurrentIndex(2);
  // A page change does not rebuild the trees, so the item can still be read here to see that its
  // mark is gone.
  EXPECT_FALSE(ExplorerSelection::IsMarked(dynamic_cast<SignalTreeItem*>(item)));
  EXPECT_EQ(form_->Selection.Tree(), form_->Tree(2));
}

TEST_F(ExplorerWindowTest, SearchByEnterAndLayout) {
  form_->PageControl1->setCurrentIndex(1);
  form_->Edit2->setText("sig2");
  QTest::keyClick(form_->Edit2, Qt::Key_Return);
  TreeNode* root = form_->TreeView2->RootAt(0);
  ASSERT_NE(root, nullptr);
  // One child for each connection, since both ports have a sig2.
  ASSERT_EQ(root->ChildCount(), 2);
  EXPECT_EQ(root->Child(0)->Child(0)->Caption(), "2:sig2,AI3");
  // Two widths show that the boxes follow the window. Edit2 gets half of w by integer division, so
  // w = 201 gives 100, and the controls sit 2 pixels apart.
  for (int width : {300, 520}) {
    form_->resize(width, 500);
    QApplication::processEvents();
    const int w = form_->TreeView2->width() - form_->AndOr->width() - 30;
    EXPECT_EQ(form_->Edit2->width(), w / 2);
    EXPECT_EQ(form_->Edit3->x(), form_->AndOr->x() + form_->AndOr->width() + 2);
    EXPECT_EQ(form_->Image1->x(), form_->Edit3->x() + form_->Edit3->width() + 2);
  }
}

TEST_F(ExplorerWindowTest, MenusFollowTheTree) {
  form_->PopupMenuEnable(TreeType::Search);
  EXPECT_FALSE(form_->Action("Findhome1")->isEnabled());
  form_->PopupMenuEnable(TreeType::Signals);
  EXPECT_TRUE(form_->Action("FindfromendCtrlE1")->isEnabled());
  // The ten root commands, a separator, the four find items.
  EXPECT_EQ(form_->PopupMenus[0]->actions().size(), 15);
}

TEST_F(ExplorerWindowTest, FindDialogAndNotFoundBox) {
  std::vector<MessageBoxRequest> boxes;
  // The sink refers to the local boxes vector, so it is removed at the end of the test. The steps
  // in between build on each other through FindText and the selected row.
  SetMessageSink([&](const MessageBoxRequest& r) { boxes.push_back(r); });
  int shown = 0;
  // Plays the user inside the dialog. The blanks around the text check that FindText is stored
  // trimmed.
  form_->ExecFind = [&](TForm6* d) {
    ++shown;
    d->show();
    d->Edit1->setText(" sig5 ");
    d->Button1->click();
  };
  form_->FindItem(0);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(FindText, "sig5");
  ASSERT_NE(form_->TreeView1->Selected(), nullptr);
  EXPECT_EQ(form_->TreeView1->Selected()->Caption(), "5:sig5");
  EXPECT_TRUE(form_->TreeView1->Selected()->Expanded());  // analog hit: expanded with its children
  EXPECT_FALSE(form_->FindDialog()->isVisible());
  // Ctrl+N with a text: at once, no dialog; the next match is in port 13.
  form_->FindKey(1);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(form_->TreeView1->Selected()->Caption(), "5:sig5");
  EXPECT_EQ(form_->TreeView1->Selected()->Parent()->Caption(), "13:Mill");
  // Not found: the box owned by the explorer, the selection restored.
  TreeNode* before = form_->TreeView1->Selected();
  form_->FindKey(1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot find string \"sig5\"");
  EXPECT_EQ(boxes[0].icon, MessageIcon::Information);
  EXPECT_EQ(boxes[0].owner, static_cast<WindowHandle>(form_->winId()));
  EXPECT_EQ(form_->TreeView1->Selected(), before);
  // Hidden explorer, no dialog: no box.
  form_->hide();
  form_->FindKey(1);
  EXPECT_EQ(boxes.size(), 1u);
  // Empty text closes the dialog without a search.
  form_->ExecFind = [&](TForm6* d) {
    d->show();
    d->Edit1->setText("  ");
    d->Button1->click();
    EXPECT_FALSE(d->isVisible());
  };
  form_->FindItem(0);
  EXPECT_EQ(FindText, "");
  // Escape closes and sets the flag; Ctrl+F then runs no further find.
  form_->ExecFind = [&](TForm6* d) {
    d->show();
    QTest::keyClick(d->Edit1, Qt::Key_Escape);
    EXPECT_TRUE(FindEscaped);
  };
  // The flag is true while the dialog closes and false once FindKey returns, so one Escape does
  // not affect a later find.
  form_->FindKey(0);
  EXPECT_FALSE(FindEscaped);
  SetMessageSink(nullptr);
  FindText.clear();
}

}  // namespace
}  // namespace zym
