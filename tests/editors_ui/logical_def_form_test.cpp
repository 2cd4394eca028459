/*
 * Tests the editor for logical signals: its fields, the three trees for signals, logicals and
 * functions, and the Logicals.ini file behind it. Saving and deleting go from the fields or a
 * pressed tree entry into the table of logicals and the file, and the tree is then expected to
 * show the result. Logicals, area curves, program directory and language are global; the fixture
 * points the directory at a temporary one and resets the rest around each test. A file meant to be
 * loaded must be written before the form is made. Modal openers block, so their checks are queued
 * beforehand and run inside the dialog's own loop.
 */
#include "client/editors/signal_fields.h"
#include "client/editors/ui/logical_def_form.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>

#include "client/config/client_settings.h"
#include "client/config/ui/signal_tree_widget.h"
#include "client/model/trend_tables.h"
#include "client/trend/panel_requests.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "config/tree_fixture.h"
#include "platform/codepage.h"
#include "support/temp_dir.h"
#include "support/text_fit.h"

namespace zym {
namespace {

namespace fs = std::filesystem;
using tree_test::Channel;
using tree_test::Connection;

QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  // Static because QApplication refers to argc and argv for as long as it lives.
  static int argc = 1;
  static char name[] = "test_editors_ui";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

// One recorded AddToArea call. The expression is copied into a string, as the hook receives only a
// view that need not outlive the call.
struct AddCall {
  int area;
  int32_t n;
  int16_t row;
  std::string expr;
};

// Replaces everything the form reaches outside itself with recorders: message boxes, area buttons,
// curve refreshes and the adding of curves. The tests then read the vectors and the counter.
class LogicalDefFormTest : public tree_test::TreeTest {
 protected:
  void SetUp() override {
    App();
    TreeTest::SetUp();
    InitLanguageTexts();
    LangIndex = 0;
    dir_ = testing_support::MakeTempDir("zym-logicaldef.");
    savedProgramDir_ = ProgramDir;
    // Logicals.ini is looked up under ProgramDir, so this has to happen before a form is made;
    // otherwise the tests would work on another directory's file.
    ProgramDir = dir_.string();
    ResetLogicals();
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    SetPlaceAreaButtonsHandler([this](int n) { placed_.push_back(n); });
    SetCurveAddedHandler([this] { ++refreshed_; });
    // Port 3 with two channels, which the expressions [3:1] and [3:2] refer to.
    tree_test::Publish({Connection(3, "Mill", {Channel("speed", "DB1.DBD0"), Channel("force")})});
  }
  void TearDown() override {
    // The form is destroyed before the handlers are removed and the tables cleared, so it cannot
    // meet half-reset state. The handlers capture this fixture and must not outlive it.
    form_.reset();
    SetPlaceAreaButtonsHandler(nullptr);
    SetCurveAddedHandler(nullptr);
    // Taking the notice also clears it, so one left pending by a test does not reach the next.
    TakeAreasFullNotice();
    SetMessageSink(nullptr);
    {
      // Held only while the curves are cleared and recounted; the inner block releases it before
      // the remaining resets.
      MutexLock lock(WorkspaceMutex);
      for (auto& area : AreaCurves)
        for (auto& c : area) c = TAreaCurve{};
      RecountAreaCurves();
    }
    CurvesBusy.store(0);
    ResetLogicals();
    ProgramDir = savedProgramDir_;
    LangIndex = 0;
    std::error_code ec;
    fs::remove_all(dir_, ec);
    TreeTest::TearDown();
  }

  void WriteIni(const std::string& text) {
    // Binary, so the CR LF line ends in the test texts reach the file unchanged.
    std::ofstream(dir_ / "Logicals.ini", std::ios::binary) << text;
  }
  std::string ReadIni() {
    std::ifstream f(dir_ / "Logicals.ini", std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
  }
  TFormLogicalDef* Make() {
    form_ = std::make_unique<TFormLogicalDef>();
    // Stands in for adding a curve to an area: it records the arguments and reports success, so no
    // trend window is needed.
    form_->AddToArea = [this](WindowHandle, int area, int32_t n, int16_t row, std::string_view expr) {
      calls_.push_back({area, n, row, std::string(expr)});
      return true;
    };
    return form_.get();
  }
  // Counts from 0 like the tree, whereas LogicalAt and the captions count from 1: LogicalItem(0)
  // is the logical shown as "1:a".
  QTreeWidgetItem* LogicalItem(int i) { return form_->TreeView2->topLevelItem(0)->child(i); }
  static int Count(const std::string& text, const std::string& what) {
    int n = 0;
    // The search resumes one character after each hit, so overlapping occurrences would count too.
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
  }
  void SetExpr(const char* text) { form_->txtExpr->setPlainText(QString::fromLatin1(text)); }
  std::string Expr() const { return form_->txtExpr->toPlainText().toStdString(); }
  QColor ExprColour() const { return form_->txtExpr->palette().color(QPalette::Base); }
  // Sends the whole sequence of a real double click: press, release, double click, release. The
  // first press matters, since it is what could start a drag or select an entry before the double
  // click arrives.
  void DoubleClick(QWidget* viewport, const QPoint& at) {
    const QPointF local(at);
    const QPointF global(viewport->mapToGlobal(at));
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &release);
    QMouseEvent dbl(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(viewport, &dbl);
    QCoreApplication::sendEvent(viewport, &release);
  }

  fs::path dir_;
  std::string savedProgramDir_;
  std::unique_ptr<TFormLogicalDef> form_;
  std::vector<MessageBoxRequest> boxes_;
  std::vector<int> placed_;
  std::vector<AddCall> calls_;
  int refreshed_ = 0;
};

TEST_F(LogicalDefFormTest, CreationState) {
  // The first logical gives a style and the second leaves it out, so both complete and sparse
  // sections are loaded.
  WriteIni("[a]\r\nExpr=[3:1]\r\nStyle=BIT\r\n[b]\r\nExpr=[3:2]\r\n");
  TFormLogicalDef* f = Make();
  EXPECT_EQ(f->size(), QSize(1093, 606));
  QTreeWidgetItem* all = f->TreeView3->topLevelItem(0);
  ASSERT_NE(all, nullptr);
  EXPECT_EQ(all->text(0), "All");
  EXPECT_EQ(all->childCount(), 96);
  EXPECT_TRUE(all->isExpanded());
  // The first function is selected from the start, which is why the help memo already shows the
  // entry "+" and its text.
  EXPECT_EQ(f->TreeView3->currentItem(), all->child(0));
  EXPECT_EQ(f->RememberedEntry(), "+");
  EXPECT_EQ(f->Memo2->toPlainText(), "+\nAdd");
  QTreeWidgetItem* root = f->TreeView2->topLevelItem(0);
  EXPECT_EQ(root->text(0), "Logicals");
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(0)->text(0), "1:a");
  EXPECT_EQ(root->child(0)->data(0, Qt::UserRole + 1).toInt(), 4);
  EXPECT_EQ(root->child(0)->childCount(), 34);
  EXPECT_FALSE(root->child(0)->isExpanded());
  EXPECT_EQ(RegisteredSignalTree(TreeRole::LogicalEditor), f->TreeView1);
  EXPECT_GT(f->TreeView1->RootCount(), 0);
  // The handler ran exactly once while the form was created, with 32.
  EXPECT_EQ(placed_, std::vector<int>{32});
  EXPECT_EQ(f->txtName->text(), "Logical_00");
  EXPECT_EQ(f->txtStyle->currentText(), "REAL");
  EXPECT_EQ(f->jOp->currentIndex(), -1);
  EXPECT_EQ(f->txtAlarm->currentText(), "0:No");
  EXPECT_EQ(f->txtHH->text(), "0.000");
  EXPECT_EQ(f->txtName->toolTip(), "<= 160 char");
  EXPECT_TRUE(f->txtGFlag->toolTip().startsWith("Bit0: Device\nBit1: Target value"));
  EXPECT_TRUE(f->txtGFlag->toolTip().endsWith("Bit15:"));
}

TEST_F(LogicalDefFormTest, SavingTwiceKeepsOneSectionRenamedMakesTwo) {
  TFormLogicalDef* f = Make();
  SetExpr("[3:1] * 2");
  // Zero is accepted and saved, formatted as 0.000, but the next timer tick marks the field red.
  f->txtTBase->setText("0");
  f->Button3Click();
  // The section is named after the signal, so saving the same name again replaces it. A new name
  // adds a second section and leaves the first in place.
  f->Button3Click();
  EXPECT_EQ(Count(ReadIni(), "[Logical_00]"), 1);
  EXPECT_EQ(f->txtTBase->text(), "0.000");
  f->Timer1Timer();
  EXPECT_EQ(f->txtTBase->palette().color(QPalette::Base), QColor(Qt::red));
  f->txtName->setText("Logical_01");
  f->Button3Click();
  EXPECT_EQ(LogicalCount(), 2);
  EXPECT_EQ(f->TreeView2->topLevelItem(0)->childCount(), 2);
  EXPECT_EQ(Expr(), "[3:1] * 2");  // the fields keep their contents
}

TEST_F(LogicalDefFormTest, InvalidExpressionWritesNothingAndBlinks) {
  TFormLogicalDef* f = Make();
  // The expression ends in an operator with no operand after it, so the check fails and saving
  // stops before the file is created.
  SetExpr("[1:2]+");
  EXPECT_EQ(f->CheckColour(), QColor(Qt::yellow));
  f->Button3Click();
  EXPECT_FALSE(fs::exists(dir_ / "Logicals.ini"));
  EXPECT_EQ(ExprColour(), QColor(Qt::white));
  // Each tick swaps the colour while the expression is invalid: white, yellow, white, yellow.
  // Until the first tick the field stays white although the check already answers yellow.
  f->Timer1Timer();
  EXPECT_EQ(ExprColour(), QColor(Qt::yellow));
  f->Timer1Timer();
  EXPECT_EQ(ExprColour(), QColor(Qt::white));
  f->Timer1Timer();
  EXPECT_EQ(ExprColour(), QColor(Qt::yellow));
  SetExpr("[1:2]+1");
  // Two ticks are needed to prove that the blinking has ended. The field was yellow, so one tick
  // would give white even if it still blinked, and the second would bring yellow back.
  f->Timer1Timer();
  f->Timer1Timer();
  EXPECT_EQ(ExprColour(), QColor(Qt::white));
  f->txtTBase->setText("10");
  f->Timer1Timer();
  EXPECT_EQ(f->txtTBase->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST_F(LogicalDefFormTest, GFlagRoundTripThroughTheTree) {
  TFormLogicalDef* f = Make();
  SetExpr("[3:1]");
  // Typed in decimal, 10 appears in the tree and in the reloaded field as 0x000A. Saving that text
  // again must give 10, so the field has to accept both notations.
  f->txtGFlag->setText("10");
  // The note contains a colon, the character that also separates name and value in the tree
  // entries, and has to come back whole.
  f->txtNote->setText("Gauge: DS");
  f->txtAlarm->setCurrentIndex(2);
  f->Button3Click();
  QTreeWidgetItem* item = LogicalItem(0);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->child(6)->text(0), "GFlag:0x000A");
  // Clears the fields, so the values checked next can only come from the pressed entry.
  f->Button2Click();
  EXPECT_EQ(f->txtGFlag->text(), "0");
  f->TreeView2MouseDown(Qt::LeftButton, item->child(3));  // a child stands for its logical
  EXPECT_EQ(f->txtGFlag->text(), "0x000A");
  EXPECT_EQ(f->txtNote->text(), "Gauge: DS");
  EXPECT_EQ(f->txtAlarm->currentIndex(), 2);
  EXPECT_EQ(f->txtName->text(), "Logical_00");
  f->Button3Click();
  EXPECT_EQ(LogicalAt(1)->GFlag, 10);
  EXPECT_EQ(LogicalAt(1)->Note, "Gauge: DS");

  // "&Collapse Tree" folds the logicals; a selected setting selects its logical.
  item = LogicalItem(0);
  item->setExpanded(true);
  // A setting below the logical is selected, and folding would hide it. The selection therefore
  // moves up to the logical, while the root stays open.
  f->TreeView2->setCurrentItem(item->child(5));
  f->Collapse1Click();
  EXPECT_FALSE(item->isExpanded());
  EXPECT_TRUE(f->TreeView2->topLevelItem(0)->isExpanded());
  EXPECT_EQ(f->TreeView2->currentItem(), item);
}

TEST_F(LogicalDefFormTest, DeletingTheFirstOfThreeRenumbers) {
  // Port -1 refers to logicals, so [-1:3] in b means the third logical, c. When a is deleted, c
  // becomes number 2 and the reference must follow as [-1:2].
  WriteIni("[a]\r\nExpr=[3:1]\r\n[b]\r\nExpr=[-1:3]*2\r\n[c]\r\nExpr=[3:2]\r\n");
  TFormLogicalDef* f = Make();
  {
    MutexLock lock(WorkspaceMutex);
    // A curve that shows logical 3; its channel has to drop to 2 together with the reference in
    // the expression.
    AreaCurves[1][1].Port = -1;
    AreaCurves[1][1].Channel = 3;
  }
  f->TreeView2MouseDown(Qt::RightButton, LogicalItem(0));
  EXPECT_TRUE(f->Deletelogicalsignal1->isEnabled());
  f->Deletelogicalsignal1Click();
  QTreeWidgetItem* root = f->TreeView2->topLevelItem(0);
  ASSERT_EQ(root->childCount(), 2);
  EXPECT_EQ(root->child(0)->text(0), "1:b");
  EXPECT_EQ(root->child(1)->text(0), "2:c");
  EXPECT_EQ(root->child(0)->child(0)->text(0), "Expr:[-1:2]*2");
  MutexLock lock(WorkspaceMutex);
  const int16_t channel = AreaCurves[1][1].Channel;
  EXPECT_EQ(channel, 2);
}

TEST_F(LogicalDefFormTest, DeleteRemovesThePressedLogicalNotTheLoadedOne) {
  WriteIni("[a]\r\nExpr=1\r\n[b]\r\nExpr=2\r\n[c]\r\nExpr=3\r\n");
  TFormLogicalDef* f = Make();
  // A left press loads the logical into the fields; a right press only marks the one the menu acts
  // on. Here a is loaded and b is marked, and b is the one that must go.
  f->TreeView2MouseDown(Qt::LeftButton, LogicalItem(0));
  EXPECT_EQ(f->txtName->text(), "a");
  f->TreeView2MouseDown(Qt::RightButton, LogicalItem(1));
  EXPECT_EQ(f->txtName->text(), "a");  // a right press loads nothing
  f->Deletelogicalsignal1Click();
  const std::string ini = ReadIni();
  EXPECT_EQ(ini.find("[b]"), std::string::npos);
  EXPECT_NE(ini.find("[a]"), std::string::npos);
  // A child pressed last: no logical to delete.
  f->TreeView2MouseDown(Qt::RightButton, LogicalItem(0)->child(0));
  EXPECT_FALSE(f->Deletelogicalsignal1->isEnabled());
  // Called although the menu entry is disabled: the handler has to do nothing by itself, so the
  // two remaining logicals stay.
  f->Deletelogicalsignal1Click();
  EXPECT_EQ(LogicalCount(), 2);
}

TEST_F(LogicalDefFormTest, AddToTrend) {
  WriteIni("[a]\r\nExpr=[3:1]\r\nDataFileNo=2\r\n");
  TFormLogicalDef* f = Make();
  f->TreeView2->setCurrentItem(LogicalItem(0));
  {
    MutexLock lock(WorkspaceMutex);
    // A curve in slot 1 of each area leaves none free. The double click then adds nothing,
    // refreshes nothing and leaves a notice pending.
    for (int a = 1; a <= kMaxAreas; ++a) {
      AreaCurves[static_cast<std::size_t>(a)][1].Port = 3;
      AreaCurves[static_cast<std::size_t>(a)][1].Channel = 1;
    }
  }
  f->TreeView2DblClick();
  EXPECT_TRUE(calls_.empty());
  EXPECT_TRUE(AreasFullNoticePending());
  EXPECT_EQ(refreshed_, 0);
  TakeAreasFullNotice();
  {
    MutexLock lock(WorkspaceMutex);
    // Areas 1 to 3 stay occupied and those from 4 on are emptied, so the first free area is 4.
    for (int a = 4; a <= kMaxAreas; ++a) AreaCurves[static_cast<std::size_t>(a)][1] = TAreaCurve{};
    ConfigMode = 3;
  }
  f->Addtotrend2Click();
  ASSERT_EQ(calls_.size(), 1u);
  EXPECT_EQ(calls_[0].area, 4);
  EXPECT_EQ(calls_[0].n, 1);
  EXPECT_EQ(calls_[0].row, 2);
  EXPECT_EQ(calls_[0].expr, "[3:1]");
  EXPECT_EQ(refreshed_, 1);
  // "&Add to expression" inserts the reference.
  SetExpr("abs(");
  // setPlainText leaves the cursor at the start, so it is moved to the end; the reference is
  // inserted at the cursor.
  QTextCursor c = f->txtExpr->textCursor();
  c.movePosition(QTextCursor::End);
  f->txtExpr->setTextCursor(c);
  f->Addtotrend1Click();
  // Logicals are referred to by port -1 and their number, here 1. No closing bracket is added to
  // the unfinished call.
  EXPECT_EQ(Expr(), "abs([-1:1]");
}

TEST_F(LogicalDefFormTest, ExpressionOnlyMode) {
  TFormLogicalDef* f = Make();
  const WindowHandle before = MessageOwner;
  bool checked = false;
  // EditExpression blocks until the form closes, so the checks are queued first and run in its
  // event loop. The flag checked proves that they ran at all.
  QTimer::singleShot(0, f, [&] {
    EXPECT_FALSE(f->txtNote->isVisible());
    EXPECT_FALSE(f->TreeView2->isVisible());
    EXPECT_FALSE(f->Button3->isVisible());
    EXPECT_FALSE(f->txtMax->isVisible());
    EXPECT_TRUE(f->Button1->isVisible());
    EXPECT_TRUE(f->Button4->isVisible());
    EXPECT_FALSE(f->txtName->isEnabled());
    EXPECT_TRUE(f->txtStyle->isVisible());
    EXPECT_EQ(f->txtName->text(), "Speed sum");
    EXPECT_EQ(Expr(), "[3:1]+");
    // While the form is open it is the owner of message boxes; the previous owner is back once
    // EditExpression returns.
    EXPECT_NE(MessageOwner, before);
    f->Button1Click();  // the check fails: the form stays
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->CheckColour(), QColor(Qt::yellow));
    // Clears the expression but not the name, which in this mode belongs to the caller and cannot
    // be edited.
    f->Button4Click();
    EXPECT_EQ(Expr(), "");
    EXPECT_EQ(f->txtName->text(), "Speed sum");
    SetExpr("abs([3:1])");
    checked = true;
    f->Button1Click();
  });
  std::string text = "[3:1]+";
  EXPECT_TRUE(f->EditExpression(text, "Speed sum"));
  EXPECT_TRUE(checked);
  EXPECT_EQ(text, "abs([3:1])");
  EXPECT_EQ(MessageOwner, before);

  // Closing without confirming returns false and leaves the caller's text untouched.
  QTimer::singleShot(0, f, [&] { f->reject(); });
  std::string kept = "1+1";
  EXPECT_FALSE(f->EditExpression(kept, "x"));
  EXPECT_EQ(kept, "1+1");

  // The full mode shows the fields again.
  QTimer::singleShot(0, f, [&] {
    EXPECT_TRUE(f->txtNote->isVisible());
    EXPECT_TRUE(f->Button3->isVisible());
    EXPECT_FALSE(f->Button1->isVisible());
    EXPECT_TRUE(f->txtName->isEnabled());
    f->reject();
  });
  f->ShowFullEditor();
}

TEST_F(LogicalDefFormTest, SignalEditorEditsExpressionsInTheSingleForm) {
  // Connects the general EditExpression call to the one shared form, so the call below opens the
  // form that LogicalDefForm returned.
  InstallLogicalExpressionEditor();
  TFormLogicalDef* f = LogicalDefForm();
  QTimer::singleShot(0, f, [&] {
    EXPECT_FALSE(f->txtNote->isVisible());  // expression-only mode
    EXPECT_EQ(f->txtName->text(), "Flow");
    f->reject();
  });
  std::string text = "[3:5]";
  EXPECT_FALSE(EditExpression(text, "Flow"));
  EXPECT_EQ(text, "[3:5]");
  // The hook is global and would otherwise stay installed for later tests.
  SetExpressionEditor(nullptr);
}

TEST_F(LogicalDefFormTest, FunctionTreeHelpInsertionAndSorting) {
  TFormLogicalDef* f = Make();
  QTreeWidgetItem* all = f->TreeView3->topLevelItem(0);
  QTreeWidgetItem* fft = nullptr;
  for (int i = 0; i < all->childCount(); ++i)
    if (all->child(i)->text(0) == "FFTAmpl") fft = all->child(i);
  ASSERT_NE(fft, nullptr);
  f->TreeView3->setCurrentItem(fft);
  // This function has no help text, so the memo is emptied rather than left with the previous
  // entry's text.
  EXPECT_EQ(f->Memo2->toPlainText(), "");
  EXPECT_EQ(f->RememberedEntry(), "FFTAmpl");

  QTreeWidgetItem* max = all->child(27);
  ASSERT_EQ(max->text(0), "max");
  f->TreeView3->setCurrentItem(max);
  f->TreeView3DblClick();
  EXPECT_EQ(Expr(), "max()");
  // Position 4 lies between the brackets of max(), ready for the arguments.
  EXPECT_EQ(f->txtExpr->textCursor().position(), 4);

  f->Sortedby1Click();
  for (int i = 1; i < all->childCount(); ++i)
    EXPECT_LE(all->child(i - 1)->text(0).compare(all->child(i)->text(0), Qt::CaseInsensitive), 0);
  f->Donotsort1Click();
  // The root is fetched again, as changing the order may rebuild the tree. Without sorting, the
  // entries follow MathFunctionNames index by index.
  all = f->TreeView3->topLevelItem(0);
  ASSERT_EQ(all->childCount(), 96);
  for (int i = 0; i < 96; ++i) EXPECT_EQ(all->child(i)->text(0).toStdString(), MathFunctionNames[static_cast<std::size_t>(i)]);
  EXPECT_TRUE(all->isExpanded());
}

TEST_F(LogicalDefFormTest, DoubleClickOnASignalInsertsWithoutFolding) {
  TFormLogicalDef* f = Make();
  f->show();
  QCoreApplication::processEvents();
  TreeNode* root = f->TreeView1->RootAt(0);
  ASSERT_NE(root, nullptr);
  ASSERT_GT(root->ChildCount(), 0);
  TreeNode* connection = root->Child(0);
  {
    // The signals below a connection are filled in while the workspace mutex is held; the block
    // ends before the form handles any event.
    MutexLock lock(WorkspaceMutex);
    FillConnectionNode(f->TreeView1, connection, false, 0);
  }
  // Both levels must be open, because an item below a folded one has no visible rectangle to click
  // on.
  connection->SetExpanded(true);
  root->SetExpanded(true);
  ASSERT_GT(connection->ChildCount(), 0);
  TreeNode* signal = connection->Child(0);
  auto* item = dynamic_cast<SignalTreeItem*>(signal);
  ASSERT_NE(item, nullptr);
  f->TreeView1->scrollToItem(item);
  const bool expandedBefore = item->isExpanded();
  const QRect r = f->TreeView1->visualItemRect(item);
  SetExpr("abs(");
  QTextCursor c = f->txtExpr->textCursor();
  c.movePosition(QTextCursor::End);
  f->txtExpr->setTextCursor(c);
  DoubleClick(f->TreeView1->viewport(), QPoint(r.left() + 10, r.center().y()));
  EXPECT_EQ(Expr(), "abs([3:1]");
  // Qt folds or unfolds an entry on a double click by default; here the click only inserts the
  // reference.
  EXPECT_EQ(item->isExpanded(), expandedBefore);
  EXPECT_FALSE(f->InputExpandRefused());
  EXPECT_FALSE(DragPending);  // no signal drag is left behind
  EXPECT_EQ(f->txtTBase->text(), "10.000");
  f->Copy1Click();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), signal->Caption());
  f->hide();
}

TEST_F(LogicalDefFormTest, LanguageSwitchRelabels) {
  TFormLogicalDef* f = Make();
  f->FormShow();
  EXPECT_EQ(f->lExpr->text(), "Expression");
  EXPECT_EQ(f->Button3->text(), "&Save");
  LangIndex = 1;
  f->FormShow();
  EXPECT_NE(f->lExpr->text(), "Expression");
  // The language table holds text in the ANSI code page and the widgets hold Unicode, so it is
  // converted before comparing.
  EXPECT_EQ(f->lExpr->text().toStdString(), platform::AnsiToUtf8(LangStrs[1].Label[8]));
  EXPECT_EQ(f->Addtotrend2->text().toStdString(), platform::AnsiToUtf8(LangStrs[1].Label[161]));
  LangIndex = 0;
  f->FormShow();
  EXPECT_EQ(f->lExpr->text(), "Expression");
  f->FormClose();
}

TEST_F(LogicalDefFormTest, OpenersUseOneFormInTheFullMode) {
  TFormLogicalDef* form = LogicalDefForm();
  EXPECT_EQ(LogicalDefForm(), form);
  // Left on as if the form had last served for a single expression; the opener has to switch it
  // off again.
  form->ExpressionOnly = true;
  // Queued before the opener is called, because the opener returns only after the form closes.
  QTimer::singleShot(0, form, [form] {
    EXPECT_FALSE(form->ExpressionOnly);
    EXPECT_TRUE(form->Button3->isVisible());
    form->reject();
  });
  Definelogicalsignals1Click();
  delete form;
}

// Every field of the editor has its caption beside it, whole, in English,
// simplified and traditional Chinese, in both modes: the target CH field
// among them, whose caption no button covers.
TEST_F(LogicalDefFormTest, CaptionsWholeAndApartInEveryLanguage) {
  TFormLogicalDef* f = Make();
  for (const auto& [lang, charset] : {std::pair<int16_t, uint8_t>{0, 1}, {1, 134}, {2, 134}}) {
    for (bool expressionOnly : {false, true}) {
      SCOPED_TRACE(std::to_string(lang) + (expressionOnly ? " expression only" : " full"));
      LangIndex = lang;
      FontCharset = charset;
      // Mode, language and charset are set before show, which applies them; the form is hidden
      // again at the end of each round for that reason.
      f->ExpressionOnly = expressionOnly;
      f->show();
      EXPECT_EQ(testing_support::ClippedTexts(f), std::vector<std::string>{});
      EXPECT_EQ(testing_support::OverlappingTexts(f), std::vector<std::string>{});
      const QLabel* caption = f->findChild<QLabel*>("ltCH");
      ASSERT_NE(caption, nullptr);
      EXPECT_TRUE(caption->isVisible());
      // Left of its field, on its row.
      EXPECT_LT(caption->geometry().right(), f->txttCH->x());
      EXPECT_LT(caption->geometry().top(), f->txttCH->geometry().bottom());
      EXPECT_GT(caption->geometry().bottom(), f->txttCH->geometry().top());
      f->hide();
    }
  }
  LangIndex = 0;
  // TearDown of this class restores the language index but not the charset.
  FontCharset = 1;
}

}  // namespace
}  // namespace zym
