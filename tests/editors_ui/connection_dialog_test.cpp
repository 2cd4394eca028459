/*
 * Drives the connection dialog through its own widgets and click handlers and checks what comes
 * back in its fields, its header text and the message boxes. An edit runs from a header line,
 * parsed and published as the configuration, through a tree node to the shown fields, and on
 * confirming back into HeaderText; an "add" has no node and starts from the fields. The published
 * configuration, message sink, language index and font charset are global, so a test that changes
 * them has to put them back. Values that depend on the language or charset must be set before the
 * dialog is shown.
 */
#include "client/editors/ui/connection_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "client/config/client_settings.h"
#include "client/config/tree_node.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "common/client/language_texts.h"
#include "common/connection_header.h"
#include "common/convert.h"
#include "common/program.h"
#include "tests/support/text_fit.h"

namespace zym {
namespace {

// QApplication keeps references to argc and argv for its whole life, hence the statics. An
// application object that already exists is reused, because Qt permits one per process.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_editors_ui";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

// Gives each test a fresh dialog and collects its message boxes in boxes_, so that a refusal can
// be checked without a box waiting for a user.
class ConnectionDialogTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    App();
    InitLanguageTexts();
    LangIndex = 0;
  }
  void SetUp() override {
    // The sink captures this fixture, so it must be removed in TearDown before the fixture is
    // destroyed.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes_.push_back(r); });
    dlg_ = std::make_unique<TfmConnection>();
  }
  void TearDown() override {
    // The dialog goes first, while the sink and the published configuration are still in place.
    dlg_.reset();
    SetMessageSink(nullptr);
    PublishConnectionConfig(ConnectionConfig{});
    FontCharset = 1;
  }

  // A configuration with these connections, and the tree node of the first.
  TreeNode* Publish(const std::vector<std::string>& headers, const std::vector<std::string>& names = {}) {
    // At least one header is needed, because the returned node is made from the first connection.
    // Names beyond the channel count of a connection are ignored.
    ConnectionConfig cfg;
    for (const std::string& h : headers) {
      TConnection c;
      ParseConnectionHeader(h, &c);
      // Channels count from 1 and slot 0 is left alone: names[0] goes to Vars[1]. With 4CH and
      // four names the last one lands in Vars[4].
      for (std::size_t i = 0; i < names.size() && i + 1 < c.Vars.size(); ++i) c.Vars[i + 1].Name = names[i];
      cfg.Connections.push_back(c);
    }
    cfg.ConnectionCount = static_cast<int32_t>(headers.size());
    PublishConnectionConfig(std::move(cfg));
    TreeNode* root = tree_.AddRoot("Zym");
    // Read back from the published configuration, as cfg has been moved from. Connections also
    // count from 1, so the first header is element 1.
    const TConnection& first = CurrentConnectionConfig()->Connections[1];
    return root->AddChild(ConnectionCaption(&first));
  }

  void ShowFor(TreeNode* node) {
    // The node has to be set before show, which loads the fields of its connection.
    dlg_->ConnectionNode = node;
    dlg_->show();
  }

  static void PressEnter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }

  std::unique_ptr<TfmConnection> dlg_;
  MemoryTree tree_;
  std::vector<MessageBoxRequest> boxes_;
};

TEST_F(ConnectionDialogTest, AddKeepsTheLastFieldsAndBuildsTheHeader) {
  dlg_->show();
  dlg_->txtPort->setText("2000");
  dlg_->txtCH->setText("16");
  dlg_->txtKind->setText("21");
  dlg_->txtSwap->setCurrentIndex(1);
  dlg_->txtNote->setText("Mill");
  dlg_->txtSlot->setCurrentIndex(2);
  dlg_->BitBtn1Click();
  EXPECT_EQ(dlg_->result(), 1);
  // Byte order index 1 adds the letter S to kind 21. The empty fourth and seventh fields are the
  // addresses nobody typed, and the twelve commas after the slot bring the header to 20 fields.
  EXPECT_EQ(dlg_->HeaderText, "2000,16CH,10.0ms,,21S,Mill,,2" + std::string(12, ','));
  EXPECT_FALSE(dlg_->EditedConnection);
  // The next "add" starts from the fields of the last use.
  dlg_->txtTBase->setText("10.0");
  dlg_->show();
  EXPECT_EQ(dlg_->txtPort->text(), "2000");
  EXPECT_EQ(dlg_->txtNote->text(), "Mill");
  EXPECT_EQ(dlg_->txtTBase->text(), "10.0");
  EXPECT_EQ(dlg_->Label5->text(), "1 ~ 30000");
}

TEST_F(ConnectionDialogTest, EditKeepsStoredValuesOverTheKindPresets) {
  // The first header departs from its kind's preset on purpose: kind 41 typed by hand selects 250k
  // bps, while 500k bps is stored here and must survive loading.
  TreeNode* node = Publish({"7,12CH,0.0625ms,,41,Line,,3,1,500k bps", "8,2CH,10ms,,12,Opc,,,,,,,,,,,My.Server"});
  ShowFor(node);
  ASSERT_TRUE(dlg_->EditedConnection);
  EXPECT_EQ(dlg_->txtBaudRate->currentText(), "500k bps");
  EXPECT_EQ(dlg_->txtBaudRate->count(), 17);
  // A loaded time base is shown with ten decimals, so 0.0625 loses nothing on its way through the
  // field.
  EXPECT_EQ(dlg_->txtTBase->text(), "0.0625000000");
  EXPECT_EQ(dlg_->txtSlot->currentIndex(), 3);
  dlg_->BitBtn1Click();
  TConnection back;
  ParseConnectionHeader(dlg_->HeaderText, &back);
  // Both sides are parsed and formatted again, so the comparison is about the values and not about
  // how the dialog spells them, such as 0.0625 against 0.0625000000.
  EXPECT_EQ(FormatConnectionHeader(&back), FormatConnectionHeader(&CurrentConnectionConfig()->Connections[1]));
  dlg_->hide();

  // The kind-12 connection keeps its OPC server over the preset.
  TreeNode* opc = tree_.RootAt(0)->AddChild("8:Opc");
  // Emptied first, so that the server name found afterwards can only come from loading the
  // connection.
  dlg_->txtOPCServer->clear();
  ShowFor(opc);
  EXPECT_EQ(dlg_->txtOPCServer->text(), "My.Server");
  EXPECT_FALSE(dlg_->txtSwap->isEnabled());
  EXPECT_EQ(dlg_->txtSwap->currentIndex(), 0);
}

TEST_F(ConnectionDialogTest, StoredByteOrderFourKeepsItsLetter) {
  ShowFor(Publish({"9,4CH,10ms,,21P,Four"}));
  EXPECT_EQ(dlg_->txtSwap->currentText(), "4:P");
  dlg_->BitBtn1Click();
  EXPECT_EQ(GetField(dlg_->HeaderText, 5, ","), "21P");
  dlg_->hide();
  // Counted after hiding: showing a stored letter must not leave a further entry in the list for
  // the next use.
  EXPECT_EQ(dlg_->txtSwap->count(), 4);
}

// Setting the text is enough to relabel the dialog; no Enter or focus change is involved. The
// kinds are visited in turn on one open dialog, so each also has to undo what the one before it
// enabled or showed.
TEST_F(ConnectionDialogTest, KindChangeRelabelsAsTyped) {
  dlg_->show();
  dlg_->txtKind->setText("4");
  EXPECT_EQ(dlg_->Label1->text(), "Serial port");
  EXPECT_EQ(dlg_->LStationAdr->text(), "Drop number");
  EXPECT_TRUE(dlg_->L10->isEnabled());
  dlg_->txtKind->setText("41");
  EXPECT_EQ(dlg_->Label1->text(), "CAN beginning ID:");
  EXPECT_EQ(dlg_->txtBaudRate->currentText(), "250k bps");
  EXPECT_FALSE(dlg_->L10->isEnabled());
  EXPECT_TRUE(dlg_->txtDB->isEnabled());
  EXPECT_TRUE(dlg_->lDB->isEnabled());
  EXPECT_EQ(dlg_->LStationAdr->text(), "CAN work mode:\n0:Normal 1:listen 2:self test");
  dlg_->txtKind->setText("28");
  // isVisibleTo asks about the memo and its parents up to the dialog, leaving out whether the
  // dialog itself is on screen.
  EXPECT_TRUE(dlg_->Memo11->isVisibleTo(dlg_.get()));
  dlg_->txtKind->setText("21");
  EXPECT_FALSE(dlg_->Memo11->isVisibleTo(dlg_.get()));
}

TEST_F(ConnectionDialogTest, ProfinetNameLength) {
  dlg_->show();
  dlg_->txtKind->setText("8");
  EXPECT_EQ(dlg_->lNoteNote->text(), "=18char");
  EXPECT_EQ(dlg_->txtSwap->currentIndex(), 1);
  // One character short of the required 18. The length is checked before any field is rewritten,
  // so the port keeps its spelling 0X1f after the refusal and becomes 0x1F only once 18 characters
  // are confirmed.
  dlg_->txtNote->setText(QString(17, 'a'));
  dlg_->txtPort->setText("0X1f");
  dlg_->BitBtn1Click();
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Profinet Device name must be 18 characters in Zym system !");
  EXPECT_EQ(boxes_[0].caption, "System information");
  EXPECT_EQ(boxes_[0].icon, MessageIcon::Information);
  EXPECT_TRUE(dlg_->isVisible());
  EXPECT_EQ(dlg_->txtPort->text(), "0X1f") << "nothing normalised";
  dlg_->txtNote->setText(QString(18, 'a'));
  dlg_->BitBtn1Click();
  EXPECT_EQ(dlg_->result(), 1);
  EXPECT_FALSE(dlg_->isVisible());
  EXPECT_EQ(dlg_->txtPort->text(), "0x1F");

  // Kind 40 shows the same hint and confirms any length.
  dlg_->show();
  dlg_->txtKind->setText("40");
  EXPECT_EQ(dlg_->lNoteNote->text(), "=18char");
  dlg_->txtNote->setText(QString(17, 'b'));
  dlg_->BitBtn1Click();
  EXPECT_EQ(dlg_->result(), 1);
  EXPECT_EQ(boxes_.size(), 1u);
}

// An interval past one byte is refused with the field's hint, as the
// Profinet name is: the dialog stays open with the value typed.
TEST_F(ConnectionDialogTest, RetransmitIntervalOutOfRangeIsRefused) {
  EXPECT_EQ(dlg_->Label22->text(), "ms (0~255)");
  // 256 is the first value above the range and -1 the first below it; 255 is tried after the loop
  // as the highest value accepted.
  for (const char* typed : {"300", "256", "-1"}) {
    // Cleared each round, so the count of one belongs to this value alone.
    boxes_.clear();
    dlg_->show();
    dlg_->txtKind->setText("21");
    dlg_->txtRetransmitInterval->setText(typed);
    dlg_->BitBtn1Click();
    ASSERT_EQ(boxes_.size(), 1u) << typed;
    EXPECT_EQ(boxes_[0].text, "Retransmit interval ms (0~255)");
    EXPECT_EQ(boxes_[0].caption, "System information");
    EXPECT_TRUE(dlg_->isVisible()) << typed;
    EXPECT_EQ(dlg_->txtRetransmitInterval->text(), typed);
  }
  // The dialog is still open from the last refusal, so the corrected value is simply typed over
  // the old one.
  dlg_->txtRetransmitInterval->setText("255");
  dlg_->BitBtn1Click();
  EXPECT_EQ(dlg_->result(), 1);
  TConnection c;
  ParseConnectionHeader(dlg_->HeaderText, &c);
  EXPECT_EQ(c.RetransmitInterval, 255);
}

TEST_F(ConnectionDialogTest, OpcKindHasNoByteOrderLetter) {
  dlg_->show();
  // A byte order is chosen first to show that kind 12 resets it to index 0. The header then
  // carries a bare 12 with no letter after it.
  dlg_->txtSwap->setCurrentIndex(2);
  // With the field empty the kind fills in its preset server name; a stored name is kept instead,
  // as the edit test shows.
  dlg_->txtOPCServer->clear();
  dlg_->txtKind->setText("12");
  EXPECT_EQ(dlg_->txtSwap->currentIndex(), 0);
  EXPECT_FALSE(dlg_->txtSwap->isEnabled());
  EXPECT_EQ(dlg_->txtOPCServer->text(), "RSLinx OPC Server");
  dlg_->BitBtn1Click();
  EXPECT_EQ(GetField(dlg_->HeaderText, 5, ","), "12");
}

TEST_F(ConnectionDialogTest, PortViewAndClamps) {
  dlg_->show();
  // The minus sign is dropped while typing, not on confirming, and Edit1 follows at once with the
  // port as eight hexadecimal digits.
  dlg_->txtPort->setText("-5");
  EXPECT_EQ(dlg_->txtPort->text(), "5");
  EXPECT_EQ(dlg_->Edit1->text(), "0x00000005");
  // Channels and time base are corrected on confirming: an empty count becomes 1 and 500 is cut to
  // 200.0, which is also what the header receives.
  dlg_->txtCH->setText("");
  dlg_->txtTBase->setText("500");
  dlg_->txtKind->setText("21");
  dlg_->BitBtn1Click();
  EXPECT_EQ(dlg_->txtCH->text(), "1");
  EXPECT_EQ(dlg_->txtTBase->text(), "200.0");
  EXPECT_EQ(GetField(dlg_->HeaderText, 3, ","), "200.0ms");
}

TEST_F(ConnectionDialogTest, EnterChain) {
  dlg_->show();
  dlg_->activateWindow();
  dlg_->txtKind->setText("21");  // PLC address and slot, no MAC, no access path
  // One above the limit. The first Enter only corrects the value to 30000 and keeps the focus, so
  // the user sees the change; the second finds a valid value and moves on.
  dlg_->txtCH->setText("30001");
  dlg_->txtCH->setFocus();
  PressEnter(dlg_->txtCH);
  EXPECT_EQ(dlg_->txtCH->text(), "30000");
  EXPECT_EQ(dlg_->focusWidget(), dlg_->txtCH);
  PressEnter(dlg_->txtCH);
  EXPECT_EQ(dlg_->focusWidget(), dlg_->txtTBase);
  EXPECT_TRUE(dlg_->isVisible()) << "Enter never confirms";

  // Each row gives a kind, the field where Enter is pressed and the widget that must have the
  // focus afterwards. The target after the time base depends on which fields the kind enables.
  struct Step {
    const char* kind;
    QLineEdit* from;
    QWidget* to;
  } steps[] = {
      {"21", dlg_->txtTBase, dlg_->txtPLC_IP},
      {"3", dlg_->txtTBase, dlg_->txtMPI_DPNode},  // the last enabled of the three
      {"60", dlg_->txtTBase, dlg_->txtMPI_DPNode},
      {"1", dlg_->txtTBase, dlg_->txtPLC_Mac},
      {"21", dlg_->txtPLC_IP, dlg_->txtKind},
      {"21", dlg_->txtKind, dlg_->txtNote},
      {"21", dlg_->txtNote, dlg_->txtPC_IP},
      {"21", dlg_->txtPC_IP, dlg_->BitBtn1},
      {"12", dlg_->txtOPCServer, dlg_->BitBtn1},
      {"21", dlg_->txtRetransmitInterval, dlg_->BitBtn1},
  };
  for (const Step& s : steps) {
    // The kind comes before the focus, because a disabled field cannot take the focus.
    dlg_->txtKind->setText(s.kind);
    s.from->setFocus();
    PressEnter(s.from);
    EXPECT_EQ(dlg_->focusWidget(), s.to) << s.kind << " from " << s.from->objectName().toStdString();
  }
  dlg_->txtPort->setText("0x10");
  dlg_->txtPort->setFocus();
  PressEnter(dlg_->txtPort);
  EXPECT_EQ(dlg_->txtPort->text(), "0x10");
  EXPECT_EQ(dlg_->focusWidget(), dlg_->txtCH);
  // Leaving the port field rewrites hexadecimal input without leading zeros and in upper case:
  // 0x0f becomes 0xF, while 0x10 already has that form.
  dlg_->txtPort->setText("0x0f");
  dlg_->txtPort->setFocus();
  PressEnter(dlg_->txtPort);
  EXPECT_EQ(dlg_->txtPort->text(), "0xF");
}

TEST_F(ConnectionDialogTest, ModbusStartAddressAndItsColour) {
  dlg_->show();
  dlg_->txtKind->setText("28");
  // Choosing function index 2 turns a plain number into a %MW address, 40 into %MW40. Text without
  // a usable number falls back to %MW1.
  dlg_->txtModbusRegAdr->setText("40");
  dlg_->txtModbusFunCode->setCurrentIndex(2);
  EXPECT_EQ(dlg_->txtModbusRegAdr->text(), "%MW40");
  dlg_->txtModbusRegAdr->setText("abc");
  // The index is already 2, and setting it again would signal no change, so the test goes by way
  // of 0.
  dlg_->txtModbusFunCode->setCurrentIndex(0);
  dlg_->txtModbusFunCode->setCurrentIndex(2);
  EXPECT_EQ(dlg_->txtModbusRegAdr->text(), "%MW1");

  const QColor orange(255, 128, 0);
  dlg_->txtModbusRegAdr->setText("abc");
  // The colour is worked out on the timer tick and not while typing, so the tick is called by hand
  // after each change.
  dlg_->Timer1Timer();
  EXPECT_EQ(dlg_->txtModbusRegAdr->palette().color(QPalette::Base), orange);
  dlg_->txtModbusRegAdr->setText("%MW3");
  dlg_->Timer1Timer();
  EXPECT_EQ(dlg_->txtModbusRegAdr->palette().color(QPalette::Base), QColor(Qt::white));
  dlg_->txtModbusRegAdr->setText("abc");
  dlg_->txtKind->setText("21");  // the label disabled: white whatever it holds
  dlg_->Timer1Timer();
  EXPECT_EQ(dlg_->txtModbusRegAdr->palette().color(QPalette::Base), QColor(Qt::white));
}

TEST_F(ConnectionDialogTest, DuplicateQueriesListTheStoredSignals) {
  dlg_->show();
  dlg_->Button1Click();  // no connection: nothing
  EXPECT_TRUE(dlg_->Memo25->toPlainText().isEmpty());
  dlg_->hide();
  // Names are compared without regard to case, so channels 1 and 2 are reported as one pair. The
  // two Spare1 channels match as well but are left out, being spares.
  ShowFor(Publish({"5,4CH,10ms,,21"}, {"Speed", "speed", "Spare1", "spare1"}));
  dlg_->Button1Click();
  EXPECT_EQ(dlg_->Memo25->toPlainText(), "[5:1] = [5:2] Speed\n");
  // The second query replaces the memo's text, so finding nothing empties it.
  dlg_->Button2Click();
  EXPECT_TRUE(dlg_->Memo25->toPlainText().isEmpty());
}

TEST_F(ConnectionDialogTest, GridAndCopy) {
  QTableWidget* g = dlg_->StringGrid1;
  // Row 0 holds the headings and column 0 the row numbers, so data row 130 carries 130 in its
  // first cell.
  ASSERT_EQ(g->rowCount(), 173);
  ASSERT_EQ(g->columnCount(), 6);
  EXPECT_EQ(g->item(0, 1)->text(), "FunCode");
  EXPECT_EQ(g->item(0, 5)->text(), "Name");
  EXPECT_TRUE(g->item(0, 0)->text().isEmpty());
  EXPECT_EQ(g->item(130, 0)->text(), "130");
  EXPECT_EQ(g->item(130, 1)->text(), "020B020A");
  EXPECT_EQ(g->columnWidth(0), 30);
  EXPECT_EQ(g->columnWidth(5), 250);

  // The grid's page must be current and shown before the cell rectangles used for the mouse
  // positions mean anything.
  dlg_->PageControl1->setCurrentWidget(dlg_->TabSheet7);
  dlg_->show();
  g->setRangeSelected(QTableWidgetSelectionRange(1, 1, 2, 2), true);
  // A right press inside keeps the range.
  const QRect cell = g->visualItemRect(g->item(2, 2));
  QTest::mousePress(g->viewport(), Qt::RightButton, {}, cell.center());
  QTest::mouseRelease(g->viewport(), Qt::RightButton, {}, cell.center());
  dlg_->Copy1Click();
  // Columns are separated by tabs and rows by CR LF, with no line end after the last row.
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "00000000\tXXXXXX.XX\r\n00010000\tXXXXXX.XX");
  // With one cell selected a right press moves the selection.
  g->clearSelection();
  g->setCurrentCell(1, 1);
  dlg_->StringGrid1MouseDown(Qt::RightButton, g->visualItemRect(g->item(3, 4)).center());
  dlg_->Copy1Click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kWh");
}

TEST_F(ConnectionDialogTest, FontSizeAndBoldActiveTab) {
  // The charset is read when the dialog is shown, so a change needs a hide and another show: 1
  // gives 9 points, 134 gives 10.
  FontCharset = 1;
  dlg_->show();
  EXPECT_EQ(dlg_->font().pointSize(), 9);
  dlg_->hide();
  FontCharset = 134;
  dlg_->show();
  EXPECT_EQ(dlg_->font().pointSize(), 10);
  OwnerDrawnTabBar* bar = dlg_->PageControl1->Bar();
  dlg_->PageControl1->setCurrentIndex(2);
  EXPECT_TRUE(bar->TabFont(2).bold());
  EXPECT_FALSE(bar->TabFont(0).bold());
  EXPECT_EQ(bar->TabFont(0).pointSize(), 10);
  // Grabbing the bar makes it paint, so its drawing code runs too.
  EXPECT_FALSE(bar->grab().isNull());
  EXPECT_EQ(dlg_->windowTitle(), "Edit connection");
  EXPECT_EQ(dlg_->Label8->text(), "0.05 ~ 50.0 ms");
  EXPECT_EQ(dlg_->PageControl1->tabText(6), "DL/T645-2007");
}

TEST_F(ConnectionDialogTest, FirstUseCreatesOneKeptEditor) {
  TfmConnection* a = ConnectionEditor(nullptr);
  EXPECT_EQ(ConnectionEditor(nullptr), a);
  // Created without a parent, so no other widget deletes it.
  delete a;
}

// Every text of the editing page, with the values of real connections in
// its fields, fits its control in English, simplified and traditional
// Chinese: the time base with its ten decimals, whole addresses, a CAN baud
// rate, the longest byte-order entry.
TEST_F(ConnectionDialogTest, TextsAndValuesFitTheirFieldsInEveryLanguage) {
  TreeNode* node = Publish({"7,12CH,10ms,192.168.100.200,41,Line,192.168.100.201,3,1,250k bps"});
  for (const auto& [lang, charset] : {std::pair<int16_t, uint8_t>{0, 1}, {1, 134}, {2, 134}}) {
    SCOPED_TRACE(lang);
    LangIndex = lang;
    FontCharset = charset;
    ShowFor(node);
    // The last entry of the byte-order list is the longest, so it is the one that tests the width.
    dlg_->txtSwap->setCurrentIndex(dlg_->txtSwap->count() - 1);
    ASSERT_EQ(dlg_->txtBaudRate->currentText(), "250k bps");
    ASSERT_EQ(dlg_->txtTBase->text(), "10.0000000000");
    // Compared with an empty list rather than by size, so a failure prints the texts that do not
    // fit.
    EXPECT_EQ(testing_support::ClippedTexts(dlg_.get()), std::vector<std::string>{});
    EXPECT_EQ(testing_support::OverlappingTexts(dlg_.get()), std::vector<std::string>{});
    dlg_->hide();
  }
  // TearDown resets the charset but not the language index.
  LangIndex = 0;
}

}  // namespace
}  // namespace zym
