// The explorer's search page and find dialog, and the operator's meters
// screen, as a user reaches them from the main window of the composed
// program: the mouse and keys delivered through the window system, the
// dialogs answered as they open.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QWindow>

#include <fstream>
#include <string>

#include "client/explorer/ui/signal_explorer_window.h"
#include "client/config/tree_node.h"
#include "client/meters/meter_model.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/shell/ui/main_window.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

// The search button searches on a click the window system delivers (press
// and release routed by the window to the widget under the pointer), and
// Enter in the find dialog presses Find.
TEST_F(ProgramTest, ExplorerSearchButtonAndFindByEnter) {
  TForm1& w = Start(Sample());
  TForm5& explorer = *w.Explorer();
  if (!w.Panel2()->isVisible()) Trigger("ShowSignalTree1");
  ASSERT_TRUE(explorer.isVisible());
  explorer.PageControl1->setCurrentIndex(1);
  QApplication::processEvents();
  explorer.Edit2->setText("Ramp");
  QWindow* window = explorer.window()->windowHandle();
  ASSERT_NE(window, nullptr);
  const QPoint at = explorer.Image1->mapTo(explorer.window(), explorer.Image1->rect().center());
  QTest::mouseMove(window, at);
  QTest::mousePress(window, Qt::LeftButton, {}, at);
  QTest::mouseRelease(window, Qt::LeftButton, {}, at);
  QApplication::processEvents();
  // The search ran and found the sample's one signal of that name.
  TreeNode* result = explorer.TreeView2->RootAt(0);
  ASSERT_NE(result, nullptr);
  ASSERT_EQ(result->ChildCount(), 1);  // the sample's one connection
  ASSERT_EQ(result->Child(0)->ChildCount(), 1);
  EXPECT_TRUE(QString::fromStdString(result->Child(0)->Child(0)->Caption()).contains("Ramp"));

  // The find dialog on the signal tree: the typed name and Enter.
  explorer.PageControl1->setCurrentIndex(0);
  QApplication::processEvents();
  ASSERT_NE(ExplorerConnection(w, 1), nullptr);
  explorer.TreeView1->setCurrentItem(nullptr);
  bool closedByEnter = false;
  OnModal([&](QWidget* modal) {
    auto* find = dynamic_cast<TForm6*>(modal);
    ASSERT_NE(find, nullptr) << modal->metaObject()->className();
    find->Edit1->setText("Steps");
    QTest::keyClick(find->Edit1, Qt::Key_Return);
    closedByEnter = !find->isVisible();
  });
  QAction* findFromTop = explorer.Action("Findhome1");
  ASSERT_NE(findFromTop, nullptr);
  findFromTop->setEnabled(true);  // as the tree's popup enables it on a signal tree
  findFromTop->trigger();
  ASSERT_TRUE(Modals().Saw("zym::TForm6"));
  EXPECT_TRUE(closedByEnter);
  ASSERT_NE(explorer.TreeView1->Selected(), nullptr);
  EXPECT_TRUE(QString::fromStdString(explorer.TreeView1->Selected()->Caption()).contains("Steps"));
}

// Escape on the operator screen or on a meter leaves it open; a file that is
// no layout is refused with a message naming it, and the screen keeps the
// layout it shows and the file it saves into.
TEST_F(ProgramTest, OperatorScreenKeepsEscapeAndRefusesAFileThatIsNoLayout) {
  Start();
  {
    std::ofstream(Path("a.dmc"), std::ios::binary) << "[Number]\nShapeA=1\n[ShapeA0]\nLeft=40\nTop=30\nWidth=20\nHeight=20\n";
    std::ofstream noise(Path("noise.dmc"), std::ios::binary);
    for (int i = 0; i < 4096; ++i) noise.put(static_cast<char>((i * 7919 + 13) % 251));
  }
  bool reached = false;
  OnModal([&](QWidget* modal) {
    auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
    ASSERT_NE(screen, nullptr) << modal->metaObject()->className();
    reached = true;
    AnswerFileDialog(Path("a.dmc"));
    screen->ConfigOpen1Click();
    ASSERT_EQ(screen->Screen().Meters.Count(ShapeA), 1);
    ASSERT_EQ(screen->Screen().LayoutFileName, Path("a.dmc"));

    for (QWidget* target : {static_cast<QWidget*>(screen), screen->WidgetOf(ShapeA, 0)}) {
      ASSERT_NE(target, nullptr);
      QTest::keyClick(target, Qt::Key_Escape);
      QApplication::processEvents();
      EXPECT_TRUE(screen->isVisible()) << target->metaObject()->className();
    }

    Modals().Forget();
    AnswerFileDialog(Path("noise.dmc"));
    screen->ConfigOpen1Click();
    bool told = false;
    for (const ModalWatcher::Seen& s : Modals().seen())
      told = told || (s.type == "QMessageBox" && s.text.contains(QString::fromStdString(Path("noise.dmc"))));
    EXPECT_TRUE(told);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_EQ(screen->Screen().Meters.Count(ShapeA), 1);
    EXPECT_EQ(screen->Screen().LayoutFileName, Path("a.dmc"));
  });
  Trigger("Digitalmeters1");
  EXPECT_TRUE(reached);
}

}  // namespace
}  // namespace zym

