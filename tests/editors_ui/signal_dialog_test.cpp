/*
 * Tests the signal editor against a published connection configuration and the tree node that
 * displays the signal. Publish builds both, ShowFor hands the node to the dialog and shows it, and
 * the dialog fills its pages from the stored signal. A confirm publishes a changed configuration
 * and refreshes the node, while cancel, close or a refused address leave the same configuration
 * object in place. Tests therefore compare configuration pointers to prove that nothing was
 * written. The address check, its yellow background, the hints and the S7 builder depend on the
 * connection kind.
 */
#include "client/editors/ui/signal_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "client/config/client_settings.h"
#include "client/config/signal_trees.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "client/editors/ui/s7_var_dialog.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"
#include "common/connection_header.h"
#include "common/program.h"

namespace zym {
namespace {

QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_editors_ui";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

// Index of the tested signal within its connection; it is also the number in front of the node
// caption, as in "5:Old".
constexpr int kChannel = 5;

class SignalDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    InitLanguageTexts();
    LangIndex = 0;
  }
  void SetUp() override {
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    dlg_ = std::make_unique<TfmVar>();
  }
  void TearDown() override {
    dlg_.reset();
    SetMessageSink(nullptr);
    // Removes an editor callback a test may have installed, because it refers to that test's local
    // variables.
    SetExpressionEditor(nullptr);
    PublishConnectionConfig(ConnectionConfig{});
  }

  // One connection (port 7) of `kind` whose channel 5 is `v`, and its filled node.
  TreeNode* Publish(int kind, const TVar& v) {
    ConnectionConfig cfg;
    TConnection c;
    // The header text supplies port 7 and the connection kind; the tests later find both in
    // PortNumber and ConnectionKind.
    ParseConnectionHeader("7,8CH,10ms,," + std::to_string(kind) + ",Line", &c);
    c.Vars[kChannel] = v;
    cfg.Connections.push_back(c);
    cfg.ConnectionCount = 1;
    // Has to come before the node is built, because AddSignalNode is given a pointer to the
    // connection inside the published configuration, not to the local copy.
    PublishConnectionConfig(std::move(cfg));
    TreeNode* root = tree_.AddRoot("Zym");
    TreeNode* connection = root->AddChild("7:Line");
    // The connection added above sits at index 1, as an empty ConnectionConfig already holds an
    // entry at index 0.
    TreeNode* node = AddSignalNode(&tree_, connection, kChannel, &CurrentConnectionConfig()->Connections[1]);
    // The node is filled while the workspace mutex is held.
    MutexLock lock(WorkspaceMutex);
    FillSignalNode(&tree_, node, false, 0);
    return node;
  }
  static TVar Signal(const char* type, const char* address) {
    TVar v;
    v.Name = "Old";
    v.Type = type;
    v.Note = address;
    return v;
  }
  void ShowFor(TreeNode* node) {
    // The node must be set before show(), since showing is what loads the signal into the fields.
    dlg_->SignalNode = node;
    dlg_->show();
  }
  // Looks up the current configuration on each call, so it sees what the latest confirm published.
  static const TVar& Stored() { return CurrentConnectionConfig()->Connections[1].Vars[kChannel]; }
  bool Yellow() const {
    const QColor c = dlg_->Note->palette().color(QPalette::Base);
    // Each call also checks that the colour and NoteValid agree, so a test asking for one covers
    // the other.
    EXPECT_EQ(c == QColor(255, 255, 192), !dlg_->NoteValid);
    return c == QColor(255, 255, 192);
  }
  QLineEdit* EditOf(const char* name) const { return qobject_cast<QLineEdit*>(dlg_->Control(name)); }

  std::unique_ptr<TfmVar> dlg_;
  MemoryTree tree_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(SignalDialogTest, NodeWithoutParentShowsUnfilledAndConfirmWritesNothing) {
  Publish(21, Signal("INT", "MW2"));
  dlg_->Name->setPlainText("kept");
  // The root has no parent connection, so there is no signal to edit: the fields keep their
  // earlier content and a confirm neither writes nor closes the dialog.
  ShowFor(tree_.RootAt(0));
  EXPECT_FALSE(dlg_->EditedConnection);
  EXPECT_EQ(dlg_->Name->toPlainText(), "kept");
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  dlg_->BitBtn1Click();
  EXPECT_EQ(before, CurrentConnectionConfig());
  EXPECT_TRUE(dlg_->isVisible());
}

TEST_F(SignalDialogTest, EveryPageEditedAndConfirmed) {
  TreeNode* node = Publish(25, Signal("INT", "old"));
  ShowFor(node);
  ASSERT_TRUE(dlg_->EditedConnection);
  EXPECT_EQ(dlg_->Channel, kChannel);
  EXPECT_EQ(dlg_->PortNumber, 7);
  EXPECT_EQ(dlg_->ConnectionIndex, 1);
  EXPECT_EQ(dlg_->ConnectionKind, 25);
  EXPECT_EQ(dlg_->windowTitle(), "Edit Variable");
  EXPECT_EQ(dlg_->PageControl1->tabText(2), "Quality data record");
  EXPECT_EQ(dlg_->findChild<QLabel*>("LNameHint")->text(), "<=160chars");
  EXPECT_EQ(dlg_->findChild<QLabel*>("LStrLenHint")->text(), "<=48 for string");
  EXPECT_EQ(dlg_->LNote->text(), "Address / Note");
  EXPECT_EQ(dlg_->findChild<QLabel*>("LPLCBit")->text(), "PLC variable bit");
  EXPECT_EQ(dlg_->BitBtn1->text(), "Ok");

  dlg_->Name->setPlainText("Speed");
  dlg_->Note->setPlainText("AI3");
  dlg_->unita->setText("m/s");
  dlg_->Stylea->setCurrentIndex(dlg_->Stylea->findText("REAL"));
  dlg_->Factora->setText("0.5");
  // List index 3 stands for bit 2, because the stored value is the index minus one. The next show
  // turns it back into the entry "2:bit2".
  dlg_->PLCBit->setCurrentIndex(3);
  dlg_->ComboBox1->setCurrentIndex(1);
  dlg_->Alarma->setCurrentIndex(2);
  dlg_->HHa->setText("90");
  dlg_->txtMin->setText("-5");
  // The blanks around the table name are dropped on confirm.
  EditOf("txtTableName")->setText(" Mill ");
  dlg_->Operationa->setCurrentIndex(2);
  dlg_->Area->setEditText("3");
  // The field accepts a signed number but the signal stores it unsigned, so -1 becomes 0xFFFFFFFF
  // and is shown as -1 again.
  dlg_->jPort->setText("-1");
  dlg_->jOp->setCurrentIndex(4);
  dlg_->Reverse->setCurrentIndex(1);
  dlg_->Syn->setCurrentIndex(1);
  EditOf("sHead")->setText("1.5");
  dlg_->BitBtn1Click();
  EXPECT_EQ(dlg_->result(), 1);
  EXPECT_FALSE(dlg_->isVisible());

  // Taken as a copy, so the later comparisons use the values of this confirm.
  const TVar v = Stored();
  EXPECT_EQ(v.Name.str(), "Speed");
  EXPECT_EQ(v.Note.str(), "AI3");
  EXPECT_EQ(v.Unit.str(), "m/s");
  EXPECT_EQ(v.Type.str(), "REAL");
  EXPECT_FLOAT_EQ(v.Gain, 0.5f);
  EXPECT_EQ(v.PLCBit, 2);
  EXPECT_EQ(v.Stat, 1);
  EXPECT_EQ(v.ALM, 2);
  EXPECT_FLOAT_EQ(v.HH, 90.0f);
  EXPECT_FLOAT_EQ(v.Min, -5.0f);
  EXPECT_EQ(v.TableName.str(), "Mill");
  EXPECT_EQ(v.Opr, 2);
  EXPECT_EQ(v.Area, 3);
  EXPECT_EQ(v.jPort, 0xFFFFFFFFu);
  EXPECT_EQ(v.jOp, 4);
  EXPECT_EQ(v.Rev, 1);
  EXPECT_EQ(v.Syn, 1);
  EXPECT_FLOAT_EQ(v.sHead, 1.5f);

  // The confirm also updates the existing node. The address is appended to the caption only when
  // there is one; an empty address leaves just "5:Old", as the cancel test shows.
  EXPECT_EQ(node->Caption(), "5:Speed,AI3");
  EXPECT_EQ(node->StateIndex(), kImageAnalog);
  ASSERT_GT(node->ChildCount(), 1);
  EXPECT_EQ(node->Child(0)->Caption(), "Adr/note:AI3");
  const std::vector<std::string> lines = SignalPropertyLines(v);
  // Child 0 is the address line, so property line i belongs to child i + 1.
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(node->Child(static_cast<int>(i) + 1)->Caption(), lines[i]);

  // The next show reads the stored signal back.
  ShowFor(node);
  EXPECT_EQ(dlg_->jPort->text(), "-1");
  EXPECT_EQ(dlg_->Area->currentText(), "3");
  EXPECT_EQ(dlg_->PLCBit->currentText(), "2:bit2");
}

TEST_F(SignalDialogTest, StringLengthLimitedAndShown) {
  TreeNode* node = Publish(25, Signal("STRING", ""));
  ShowFor(node);
  dlg_->StrLena->setText("100");
  dlg_->BitBtn1Click();
  // A length of 100 is cut to 48 both in the stored signal and in the visible field.
  EXPECT_EQ(Stored().Len, 48);
  EXPECT_EQ(dlg_->StrLena->text(), "48");
  EXPECT_EQ(node->StateIndex(), kImageText);
}

TEST_F(SignalDialogTest, GroupBoxesShowAndStoreTheMask) {
  ShowFor(Publish(25, Signal("INT", "")));
  EXPECT_EQ(dlg_->txtGFlag->text(), "0x0000");
  EXPECT_FALSE(dlg_->txtGFlag->isEnabled());
  EXPECT_EQ(dlg_->CheckBoxes[0]->text(), "Bit0: Group");
  EXPECT_EQ(dlg_->CheckBoxes[15]->text(), "Bit15: Device tree");
  for (int n : {0, 15}) QTest::mouseClick(dlg_->CheckBoxes[static_cast<std::size_t>(n)], Qt::LeftButton);
  // Boxes 0 and 15 give 1 + 32768 = 32769, which is 0x8001. The mask has to stay positive with bit
  // 15 set.
  EXPECT_EQ(dlg_->txtGFlag->text(), "0x8001");
  EXPECT_EQ(dlg_->txtGFlag1->text(), "32769");
  dlg_->BitBtn1Click();
  EXPECT_EQ(Stored().GFlag, 32769);
  // The path root, connection, signal leads back to the node Publish created, so this show reads
  // the stored mask into the boxes again.
  ShowFor(tree_.RootAt(0)->Child(0)->Child(0));
  EXPECT_TRUE(dlg_->CheckBoxes[15]->isChecked());
  EXPECT_FALSE(dlg_->CheckBoxes[1]->isChecked());
}

TEST_F(SignalDialogTest, EnterRewritesAndMoves) {
  TreeNode* node = Publish(25, Signal("INT", ""));
  ShowFor(node);
  // The name is one line: Enter moves on without a line break, and the
  // release of that Enter moves no further.
  dlg_->Name->clear();
  QTest::keyClicks(dlg_->Name, "Speed");
  QTest::keyClick(dlg_->Name, Qt::Key_Return);
  EXPECT_EQ(dlg_->Name->toPlainText(), "Speed");
  EXPECT_EQ(dlg_->focusWidget(), dlg_->Note);
  // The address keeps the line break, its release moves on; Confirm joins the lines.
  dlg_->Note->clear();
  QTest::keyClicks(dlg_->Note, "DB1");
  QTest::keyClick(dlg_->Note, Qt::Key_Return);
  // The focus has already moved to Zym_symbol, but keyClicks delivers the keys to the widget it is
  // given, so the text lands on the second line of the address.
  QTest::keyClicks(dlg_->Note, ".DBW2");
  EXPECT_EQ(dlg_->Note->toPlainText(), "DB1\n.DBW2");
  EXPECT_EQ(dlg_->focusWidget(), dlg_->Zym_symbol);
  dlg_->Offseta->setText("-2.5");
  QTest::keyClick(dlg_->Offseta, Qt::Key_Return);
  // Enter rewrites the offset without its sign and with six decimals, and this rewritten text is
  // what the confirm below stores as 2.5.
  EXPECT_EQ(dlg_->Offseta->text(), "2.500000");
  EXPECT_EQ(dlg_->focusWidget(), dlg_->Factora);
  dlg_->jPort->setText("-1");
  QTest::keyClick(dlg_->jPort, Qt::Key_Return);
  // The port is not reformatted in the same way; it keeps its sign when Enter is pressed.
  EXPECT_EQ(dlg_->jPort->text(), "-1");
  EXPECT_EQ(dlg_->focusWidget(), dlg_->BitBtn1);
  EditOf("txtGroup")->setText("Line 1");
  QTest::keyClick(EditOf("txtGroup"), Qt::Key_Return);
  // A text field must come through Enter unchanged, although it holds no number.
  EXPECT_EQ(EditOf("txtGroup")->text(), "Line 1");
  dlg_->HHa->setText("7");
  QTest::keyClick(dlg_->HHa, Qt::Key_Return);
  // Limits are rewritten with three decimals, unlike the six of the offset.
  EXPECT_EQ(dlg_->HHa->text(), "7.000");
  EXPECT_EQ(dlg_->focusWidget(), dlg_->HIa);
  EXPECT_TRUE(dlg_->isVisible());  // Enter never confirms
  dlg_->BitBtn1Click();
  EXPECT_EQ(Stored().Name.str(), "Speed");
  EXPECT_EQ(Stored().Note.str(), "DB1.DBW2");
  EXPECT_FLOAT_EQ(Stored().Offset, 2.5f);
  EXPECT_EQ(Stored().jPort, 0xFFFFFFFFu);

  // Without Enter the offset is stored signed; the name reads as stored.
  ShowFor(node);
  EXPECT_EQ(dlg_->Name->toPlainText(), "Speed");
  dlg_->Offseta->setText("-2.5");
  dlg_->BitBtn1Click();
  EXPECT_FLOAT_EQ(Stored().Offset, -2.5f);
}

TEST_F(SignalDialogTest, FocusByPage) {
  TreeNode* node = Publish(25, Signal("INT", ""));
  const std::pair<int, QWidget*> pages[] = {{0, dlg_->Name}, {1, dlg_->HHa}, {2, dlg_->BitBtn1}};
  for (const auto& [page, focus] : pages) {
    dlg_->PageControl1->setCurrentIndex(page);
    ShowFor(node);
    // focusWidget() names the dialog's focus child even when its window is not active, so no wait
    // for activation is needed here.
    EXPECT_EQ(dlg_->focusWidget(), focus) << page;
    // Showing a visible dialog again would do nothing; hiding it makes the next ShowFor load and
    // place the focus anew.
    dlg_->hide();
  }
}

TEST_F(SignalDialogTest, NameCaptionByKind) {
  ShowFor(Publish(12, Signal("INT", "")));
  EXPECT_EQ(dlg_->LName->text(), "Item Id");
  dlg_->hide();
  PublishConnectionConfig(ConnectionConfig{});
  // Publish adds its own root each time, so the old tree is removed first. The dialog is hidden by
  // then and receives the new node before its next show.
  tree_.DeleteNode(tree_.RootAt(0));
  ShowFor(Publish(21, Signal("INT", "")));
  EXPECT_EQ(dlg_->LName->text(), "Name");
}

TEST_F(SignalDialogTest, ListWithoutSelectionKeepsTheStoredValue) {
  TVar v = Signal("INT", "");
  // These values are meant to lie outside the lists. With no entry selected the index is -1, and
  // writing that back would destroy the stored value: PLCBit 40 would turn into -2.
  v.Stat = 3;
  v.jOp = 7;
  v.Rev = 2;
  v.PLCBit = 40;
  v.ALM = 5;
  v.Opr = 4;
  ShowFor(Publish(25, v));
  EXPECT_EQ(dlg_->ComboBox1->currentIndex(), -1);
  EXPECT_EQ(dlg_->PLCBit->currentIndex(), -1);
  dlg_->BitBtn1Click();
  const TVar s = Stored();
  EXPECT_EQ(s.Stat, 3);
  EXPECT_EQ(s.jOp, 7);
  EXPECT_EQ(s.Rev, 2);
  EXPECT_EQ(s.PLCBit, 40);
  EXPECT_EQ(s.ALM, 5);
  EXPECT_EQ(s.Opr, 4);
}

TEST_F(SignalDialogTest, CancelAndCloseWriteNothing) {
  TreeNode* node = Publish(25, Signal("INT", ""));
  // Holding the pointer keeps the old configuration alive, so an equal pointer later really means
  // that no new one was published.
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  ShowFor(node);
  dlg_->Name->setPlainText("Changed");
  dlg_->BitBtn2Click();
  EXPECT_FALSE(dlg_->isVisible());
  ShowFor(node);
  dlg_->Name->setPlainText("Changed");
  dlg_->close();
  EXPECT_EQ(before, CurrentConnectionConfig());
  EXPECT_EQ(node->Caption(), "5:Old");
}

// One signal address with its connection kind and data type, and whether the address field should
// turn yellow.
struct AddressCase {
  int kind;
  const char* type;
  const char* address;
  bool yellow;
};

TEST_F(SignalDialogTest, AddressColourByKind) {
  // The same address can pass for one type and fail for another: MW10 is accepted for INT on kind
  // 21 but not for BIT. Lower case is accepted, %R40000 is refused where %R1 passes, and kind 25
  // takes free text.
  const AddressCase cases[] = {
      {21, "INT", "mw10", false}, {21, "BIT", "MW10", true},    {23, "INT", "%mw1", false},
      {18, "INT", "%R1", false},  {18, "INT", "%R40000", true}, {29, "STRING", "abc[1]", true},
      {25, "INT", "any text", false},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " " + c.address);
    ShowFor(Publish(c.kind, Signal(c.type, c.address)));
    EXPECT_EQ(Yellow(), c.yellow);
    dlg_->hide();
    tree_.DeleteNode(tree_.RootAt(0));
  }
}

TEST_F(SignalDialogTest, ConfirmUppercasesOrRefuses) {
  ShowFor(Publish(21, Signal("INT", "mw10")));
  dlg_->BitBtn1Click();
  // For a checked kind the stored address is in upper case, although lower case was accepted on
  // entry.
  EXPECT_EQ(Stored().Note.str(), "MW10");
  tree_.DeleteNode(tree_.RootAt(0));

  TreeNode* node = Publish(21, Signal("BIT", "MW10"));
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  ShowFor(node);
  dlg_->Name->setPlainText("New");
  dlg_->BitBtn1Click();
  // A yellow address blocks the whole confirm, so the new name is not stored either. The dialog
  // stays open and no message box appears; the colour is the only sign.
  EXPECT_EQ(before, CurrentConnectionConfig());
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_TRUE(boxes_.empty());
  dlg_->hide();
  tree_.DeleteNode(tree_.RootAt(0));

  // A kind without a check, right after the yellow signal.
  ShowFor(Publish(25, Signal("INT", "any text")));
  // The refusal before must not carry over: kind 25 has no check, and its text is stored without a
  // change of case.
  EXPECT_FALSE(Yellow());
  dlg_->BitBtn1Click();
  EXPECT_EQ(Stored().Note.str(), "any text");
}

TEST_F(SignalDialogTest, CheckRerunsOnTypeStyleAndBit) {
  ShowFor(Publish(21, Signal("INT", "MW10")));
  EXPECT_FALSE(Yellow());
  dlg_->Stylea->setCurrentIndex(dlg_->Stylea->findText("BIT"));
  EXPECT_TRUE(Yellow());
  EXPECT_EQ(dlg_->S73->toPlainText(), "Ix.x\nQx.x\nMx.x\nDBx.DBXx.x");
  EXPECT_EQ(dlg_->Label25->text(), "%M1 ~ %M65408 (0xxxxx or %Qxxxxx)");
  for (QComboBox* list : {dlg_->ComboBox1, dlg_->PLCBit}) {
    {
      // Changes the type without its signal, so the colour still belongs to the old type. The
      // blocker ends with this inner scope, before the list under test is changed.
      const QSignalBlocker quiet(dlg_->Stylea);
      dlg_->Stylea->setCurrentIndex(dlg_->Stylea->findText(Yellow() ? "INT" : "BIT"));
    }
    const bool was = Yellow();
    // Moves to an entry that differs from the current one, because a combo box signals only real
    // changes. The first pass goes from yellow to plain with INT, the second back to yellow with
    // BIT.
    list->setCurrentIndex(list->currentIndex() == 1 ? 2 : 1);
    EXPECT_NE(Yellow(), was) << list->objectName().toStdString();
  }
}

TEST_F(SignalDialogTest, HintsByKind) {
  ShowFor(Publish(21, Signal("INT", "")));
  // isHidden() reads the widget's own flag, whereas isVisible() would also be false if a parent or
  // the tab page were not shown.
  EXPECT_FALSE(dlg_->S73->isHidden());
  EXPECT_FALSE(dlg_->S71->isHidden());
  EXPECT_TRUE(dlg_->S73->toPlainText().startsWith("IBx\nQBx"));
  EXPECT_EQ(dlg_->Label26->text(), "%IW1 ~ %IW64968 (3xxxxx or %AIxxxxx)");
  dlg_->hide();
  tree_.DeleteNode(tree_.RootAt(0));
  ShowFor(Publish(25, Signal("INT", "")));
  EXPECT_TRUE(dlg_->S73->isHidden());
  EXPECT_TRUE(dlg_->S72->isHidden());
  EXPECT_TRUE(dlg_->S73->toPlainText().isEmpty());
}

TEST_F(SignalDialogTest, BuilderOpensWithTheNotationAndConfirms) {
  ShowFor(Publish(21, Signal("INT", "PIW256")));
  QString shown, selected;
  // Queued in advance because the double click does not return until the builder is closed. The
  // lambda runs in the builder's own event loop and has to close it, or the test would hang.
  QTimer::singleShot(0, [&] {
    TFormS7var* b = S7OperandDialog();
    shown = b->Notation->text();
    selected = b->Operand->currentItem() ? b->Operand->currentItem()->text() : QString();
    const auto id = b->Operand->findItems("ID", Qt::MatchExactly);
    ASSERT_EQ(id.size(), 1);
    b->Operand->setCurrentItem(id[0]);
    // Selecting an item in code sends no mouse event, so the handler that takes over the new
    // operand is called directly.
    b->OperandMouseDown();
    b->Button1Click();
  });
  QTest::mouseDClick(dlg_->Note->viewport(), Qt::LeftButton);
  EXPECT_EQ(shown, "PIW256");
  EXPECT_EQ(selected, "PIW");
  // The address number survives the switch from PIW to ID, while the type changes from INT to REAL
  // along with the operand width.
  EXPECT_EQ(dlg_->Note->toPlainText(), "ID256");
  EXPECT_EQ(dlg_->Stylea->currentText(), "REAL");
  EXPECT_FALSE(Yellow());

  // Cancel changes nothing.
  QTimer::singleShot(0, [] {
    TFormS7var* b = S7OperandDialog();
    b->Operand->setCurrentRow(0);
    b->OperandMouseDown();
    b->Button2Click();
  });
  dlg_->NoteDblClick();
  EXPECT_EQ(dlg_->Note->toPlainText(), "ID256");
  EXPECT_EQ(dlg_->Stylea->currentText(), "REAL");
}

TEST_F(SignalDialogTest, BuilderOnlyForS7Kinds) {
  for (int kind : {25, 19}) {
    SCOPED_TRACE(kind);
    ShowFor(Publish(kind, Signal("INT", "VW2")));
    bool opened = false;
    QTimer::singleShot(0, [&] {
      TFormS7var* b = S7OperandDialog();
      opened = b->isVisible();
      if (opened) b->Button2Click();
    });
    dlg_->NoteDblClick();
    // With no builder open the double click returns at once and the queued lambda has not run. It
    // must run here, both to make the check below meaningful and because it refers to this
    // iteration's local variable.
    QTest::qWait(1);
    QCoreApplication::processEvents();
    EXPECT_FALSE(opened);
    EXPECT_EQ(dlg_->Note->toPlainText(), "VW2");
    dlg_->hide();
    tree_.DeleteNode(tree_.RootAt(0));
  }
}

TEST_F(SignalDialogTest, ExpressionEditorGetsTextAndName) {
  ShowFor(Publish(25, Signal("REAL", "")));
  dlg_->Name->setPlainText("Speed");
  dlg_->txtExpressions->setPlainText("[7,1]");
  std::string gotText, gotName;
  bool save = true;
  SetExpressionEditor([&](std::string& text, const std::string& name) {
    gotText = text;
    gotName = name;
    // The text is passed by reference: the editor changes it in place, and returning true makes
    // the dialog take it over.
    if (save) text = "[7,1]*2";
    return save;
  });
  QTest::mouseDClick(dlg_->txtExpressions->viewport(), Qt::LeftButton);
  EXPECT_EQ(gotText, "[7,1]");
  // The name comes from the edit field, not from the stored signal, which is still called "Old".
  EXPECT_EQ(gotName, "Speed");
  EXPECT_EQ(dlg_->txtExpressions->toPlainText(), "[7,1]*2");
  save = false;
  dlg_->txtExpressionsDblClick();
  EXPECT_EQ(gotText, "[7,1]*2");
  // When the editor returns false the dialog keeps its expression, which is the result of the
  // first call.
  EXPECT_EQ(dlg_->txtExpressions->toPlainText(), "[7,1]*2");
}

TEST_F(SignalDialogTest, FirstUseCreatesOneKeptEditor) {
  QWidget owner;
  TfmVar* a = SignalEditor(&owner);
  // The first call fixes the owner; a later call with another parent returns the same editor.
  EXPECT_EQ(a, SignalEditor(nullptr));
  // As a child of owner the editor is deleted together with it at the end of the test.
  EXPECT_EQ(a->parentWidget(), &owner);
  EXPECT_EQ(a->PageControl1->count(), 3);
}

}  // namespace
}  // namespace zym
