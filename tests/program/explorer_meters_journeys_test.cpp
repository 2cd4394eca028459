// The explorer's search page and find dialog, and the operator's meters
// screen and its property editor, as a user reaches them from the main
// window of the composed program: the mouse and keys delivered through the
// window system, the dialogs answered as they open.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QComboBox>
#include <QFileDialog>
#include <QMenu>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>
#include <QTreeWidgetItem>
#include <QWindow>

#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "client/explorer/ui/signal_explorer_window.h"
#include "client/config/tree_node.h"
#include "client/meters/meter_model.h"
#include "client/meters/meter_properties.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_property_window.h"
#include "client/model/trend_tables.h"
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


// A value typed into the property editor without Enter is applied when the
// user presses another meter (the press takes the focus from the field):
// the edited meter takes it, the pressed one is selected, and no meter
// widget goes away under the press. Then edits and presses alternate on
// meters picked at random.
TEST_F(ProgramTest, MeterEditEndsWithAPressOnAnotherMeter) {
  Start();
  std::ofstream(Path("m.dmc"), std::ios::binary)
      << "[Number]\nEditA=2\nRectangleA=1\nShapeA=1\nButtonA=1\nCheckBoxA=1\nRadioButtonA=1\n"
         "[EditA0]\nLeft=20\nTop=20\nWidth=80\nHeight=21\n"
         "[EditA1]\nLeft=20\nTop=60\nWidth=80\nHeight=21\n"
         "[RectangleA0]\nLeft=20\nTop=100\nWidth=80\nHeight=21\n"
         "[ShapeA0]\nLeft=20\nTop=140\nWidth=30\nHeight=30\n"
         "[ButtonA0]\nLeft=20\nTop=190\nWidth=80\nHeight=25\n"
         "[CheckBoxA0]\nLeft=20\nTop=230\nWidth=80\nHeight=21\n"
         "[RadioButtonA0]\nLeft=20\nTop=270\nWidth=120\nHeight=84\nString1=a\nString2=b\nString3=c\n";
  const std::vector<std::pair<int, int>> meters = {{EditA, 0},   {EditA, 1},     {RectangleA, 0},  {ShapeA, 0},
                                                   {ButtonA, 0}, {CheckBoxA, 0}, {RadioButtonA, 0}};
  bool reached = false;
  OnModal([&](QWidget* modal) {
    auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
    ASSERT_NE(screen, nullptr) << modal->metaObject()->className();
    reached = true;
    AnswerFileDialog(Path("m.dmc"));
    screen->ConfigOpen1Click();
    ASSERT_EQ(screen->Screen().Meters.Count(RadioButtonA), 1);
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    const auto widget = [&](std::pair<int, int> m) { return screen->WidgetOf(m.first, m.second); };
    const auto left = [&](std::pair<int, int> m) { return screen->Screen().Meters.At(m.first, m.second)->Left; };
    // The designer's tree from the screen's popup, then a right click on
    // the first meter and its popup's "Property...".
    QAction* tree = screen->findChild<QAction*>("ShowsignaltreeOnOff1");
    ASSERT_NE(tree, nullptr);
    tree->trigger();
    QTest::mouseClick(widget(meters[0]), Qt::RightButton, {}, QPoint(3, 3));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
    QAction* property = screen->findChild<QAction*>("Property1");
    ASSERT_NE(property, nullptr);
    property->trigger();
    TfrmProperty* editor = PropertyEditorOf(*screen);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    QLineEdit* field = editor->Edit(PropertyEdit::Left);

    // Typed into Left, no Enter; then a press and release on `next`.
    const auto editThenPress = [&](std::pair<int, int> edited, int value, std::pair<int, int> next) {
      QTest::mouseClick(field, Qt::LeftButton);
      ASSERT_TRUE(field->hasFocus());
      field->selectAll();
      QTest::keyClicks(field, QString::number(value));
      QPointer<QWidget> editedWidget = widget(edited), pressed = widget(next);
      ASSERT_TRUE(editedWidget && pressed);
      QTest::mousePress(pressed, Qt::LeftButton, {}, QPoint(3, 3));
      ASSERT_TRUE(pressed) << "the pressed meter went away under its press";
      QTest::mouseRelease(pressed, Qt::LeftButton, {}, QPoint(3, 3));
      QApplication::processEvents();
      EXPECT_FALSE(field->hasFocus());
      EXPECT_EQ(left(edited), value);
      ASSERT_TRUE(editedWidget);
      EXPECT_EQ(editedWidget->x(), value);
      EXPECT_EQ(SelectedMeterKind, MeterListKind(next.first));
      EXPECT_EQ(SelectedMeterIndex, next.second);
      EXPECT_EQ(field->text(), QString::number(left(next)));
    };
    editThenPress(meters[0], 300, meters[1]);
    if (HasFatalFailure()) return;

    const unsigned seed = 76;
    std::printf("meters edit and press, seed %u\n", seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::size_t> pick(0, meters.size() - 1);
    std::uniform_int_distribution<int> place(150, 700);
    std::pair<int, int> selected = meters[1];
    for (int i = 0; i < 50 && !HasFatalFailure(); ++i) {
      SCOPED_TRACE("step " + std::to_string(i));
      std::pair<int, int> next = meters[pick(random)];
      while (next == selected) next = meters[pick(random)];
      editThenPress(selected, place(random), next);
      selected = next;
    }
  });
  Trigger("Digitalmeters1");
  EXPECT_TRUE(reached);
}

// The property editor shows the selected meter as it is now, whatever
// changed it: the screen's shift, a press on a meter of another kind (the
// fields that kind has no value for are empty, not the last meter's), an
// add from the designer's tree (the new meter is selected), and the opening
// of another layout (nothing is selected: every field is empty).
TEST_F(ProgramTest, PropertyEditorShowsTheSelectedMeterAsItIsNow) {
  Start();
  std::ofstream(Path("m.dmc"), std::ios::binary)
      << "[Number]\nBevelA=1\nEditA=1\n"
         "[BevelA0]\nLeft=200\nTop=40\nWidth=60\nHeight=30\n"
         "[EditA0]\nLeft=20\nTop=20\nWidth=80\nHeight=21\nPort=7\nChannel=4\ndec=3\nCaption=x\nAlignment=taLeftJustify\n";
  std::ofstream(Path("n.dmc"), std::ios::binary) << "[Number]\nShapeA=1\n[ShapeA0]\nLeft=40\nTop=30\nWidth=20\nHeight=20\n";
  bool reached = false;
  OnModal([&](QWidget* modal) {
    auto* screen = dynamic_cast<TDigitalMetersForm*>(modal);
    ASSERT_NE(screen, nullptr) << modal->metaObject()->className();
    reached = true;
    // "Open digital meters config..." of the screen's menu. The screen is
    // kept for the run: when it holds changes (an earlier journey's, or
    // this one's), they are given up first.
    const auto open = [&](const std::string& path) {
      OnModal([this, path](QWidget* modal) {
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
          AnswerFileDialog(path);
          box->button(QMessageBox::Yes)->click();
          return;
        }
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr) << TypeName(*modal).toStdString();
        TypeFileNameAndConfirm(*dialog, path);
      });
      screen->PopupMenu2()->actions().at(1)->trigger();
    };
    open(Path("m.dmc"));
    ASSERT_EQ(screen->Screen().Meters.Count(EditA), 1);
    screen->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(screen));
    screen->findChild<QAction*>("ShowsignaltreeOnOff1")->trigger();
    QTest::mouseClick(screen->WidgetOf(EditA, 0), Qt::RightButton, {}, QPoint(3, 3));
    ASSERT_TRUE(WaitFor([] { return !QApplication::activePopupWidget(); }));
    screen->findChild<QAction*>("Property1")->trigger();
    TfrmProperty* editor = PropertyEditorOf(*screen);
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(editor->isVisible());
    const auto text = [&](PropertyEdit e) { return editor->Edit(e)->text().toStdString(); };
    const auto name = [&] { return editor->ComponentTypeNameLabel()->text().toStdString(); };
    // What a field shows once the event loop has run (within the wait).
    const auto settled = [](const std::function<std::string()>& shown, const std::string& want) {
      WaitFor([&] { return shown() == want; });
      return shown();
    };
    EXPECT_EQ(name(), "EditA0");
    EXPECT_EQ(text(PropertyEdit::Top), "20");
    EXPECT_EQ(text(PropertyEdit::Dec), "3");
    EXPECT_EQ(text(PropertyEdit::Channel), "4");

    // "Shift down 5mil", twice: the field follows each shift.
    QAction* down = screen->findChild<QAction*>("Shiftdown5mil1");
    ASSERT_NE(down, nullptr);
    down->trigger();
    EXPECT_EQ(settled([&] { return text(PropertyEdit::Top); }, "25"), "25");
    down->trigger();
    EXPECT_EQ(settled([&] { return text(PropertyEdit::Top); }, "30"), "30");
    EXPECT_EQ(text(PropertyEdit::Left), "20");
    Shot(*screen, "meters_property_after_shift");

    // A bevel has no binding, decimals, caption or alignment: those fields
    // are empty, greyed, and hold nothing of the edit field.
    QTest::mouseClick(screen->WidgetOf(BevelA, 0), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(settled(name, "BevelA0"), "BevelA0");
    EXPECT_EQ(text(PropertyEdit::Left), "200");
    EXPECT_EQ(text(PropertyEdit::Top), "50");
    for (PropertyEdit e : {PropertyEdit::Port, PropertyEdit::ConnectionNo, PropertyEdit::Channel, PropertyEdit::Dec,
                           PropertyEdit::Caption, PropertyEdit::Value1, PropertyEdit::String1}) {
      EXPECT_FALSE(editor->Edit(e)->isEnabled()) << editor->Edit(e)->objectName().toStdString();
      EXPECT_EQ(text(e), "") << editor->Edit(e)->objectName().toStdString();
    }
    EXPECT_EQ(editor->List(PropertyList::Alignment)->currentText().toStdString(), "");

    // "Add Label" of the designer's tree: the new label is selected and shown.
    QAction* addLabel = screen->findChild<QAction*>("Addlabel1");
    ASSERT_NE(addLabel, nullptr);
    addLabel->trigger();
    ASSERT_EQ(settled(name, "LabelA0"), "LabelA0");
    const MeterObject* label = screen->Screen().Meters.At(LabelA, 0);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(text(PropertyEdit::Left), std::to_string(label->Left));
    EXPECT_EQ(text(PropertyEdit::Top), std::to_string(label->Top));
    EXPECT_EQ(text(PropertyEdit::Width), "120");

    // Another layout: what was selected went with the old one.
    open(Path("n.dmc"));
    ASSERT_EQ(screen->Screen().LayoutFileName, Path("n.dmc"));
    EXPECT_EQ(settled(name, ""), "");
    for (int e = 0; e <= static_cast<int>(PropertyEdit::String8); ++e)
      EXPECT_EQ(editor->Edit(static_cast<PropertyEdit>(e))->text().toStdString(), "")
          << editor->Edit(static_cast<PropertyEdit>(e))->objectName().toStdString();
    // A press on the new layout's shape shows it.
    QTest::mouseClick(screen->WidgetOf(ShapeA, 0), Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_EQ(settled(name, "ShapeA0"), "ShapeA0");
    EXPECT_EQ(text(PropertyEdit::Left), "40");
  });
  Trigger("Digitalmeters1");
  EXPECT_TRUE(reached);
}


// A double click on a signal of the explorer, made as the window system
// makes one (press, release, a second press that it counts as the double
// click, release), anywhere on the signal's state picture and text: the
// signal becomes the first curve of a new area, and its property rows stay
// folded, so every signal below keeps its row for the next double click.
// Every pixel column from the row's left edge to the width of its text is
// tried on each signal of the sample, one double click after the other as a
// user adds them.
TEST_F(ProgramTest, DoubleClickOnASignalAddsItAndNeverUnfoldsIt) {
  TForm1& w = Start(Sample());
  if (!w.Panel2()->isVisible()) Trigger("ShowSignalTree1");
  ExplorerTree& tree = *w.Explorer()->TreeView1;
  QTreeWidgetItem* connection = ExplorerConnection(w, 1);
  ASSERT_NE(connection, nullptr);
  ASSERT_GE(connection->childCount(), 2);
  QApplication::processEvents();
  QWindow* window = tree.window()->windowHandle();
  ASSERT_NE(window, nullptr);
  Trigger("Newanalysisfile1");
  int tried = 0;
  std::vector<std::string> unfolded, notAdded;
  for (int r = 0; r < connection->childCount(); ++r) {
    QTreeWidgetItem* item = connection->child(r);
    const std::string name = item->text(0).toStdString();
    const QRect row = tree.visualItemRect(item);
    const int textWidth = tree.fontMetrics().horizontalAdvance(item->text(0));
    for (int x = row.left(); x < row.left() + textWidth; ++x) {
      int before = 0;
      {
        MutexLock lock(WorkspaceMutex);
        before = AreasInUse;
      }
      if (before >= 30) {
        Trigger("Newanalysisfile1");
        before = 0;
      }
      const QPoint at(x, row.center().y());
      QTest::mouseDClick(window, Qt::LeftButton, {}, tree.viewport()->mapTo(tree.window(), at));
      QApplication::processEvents();
      ++tried;
      const std::string where = name + " at x = " + std::to_string(x - row.left());
      // What the tree shows below the row: the next signal, not a property.
      QTreeWidgetItem* below = tree.itemAt(QPoint(at.x(), row.center().y() + row.height()));
      if (item->isExpanded() || below != connection->child(r + 1)) {
        unfolded.push_back(where);
        tree.collapseItem(item);
        QApplication::processEvents();
      }
      MutexLock lock(WorkspaceMutex);
      if (AreasInUse != before + 1 || AreaCurveCount[AreasInUse] != 1 || AreaCurves[AreasInUse][1].Port != 1 ||
          AreaCurves[AreasInUse][1].Channel != r + 1)
        notAdded.push_back(where);
    }
  }
  EXPECT_GT(tried, 40);
  EXPECT_EQ(unfolded, std::vector<std::string>{}) << "of " << tried << " double clicks";
  EXPECT_EQ(notAdded, std::vector<std::string>{}) << "of " << tried << " double clicks";
}

}  // namespace
}  // namespace zym

