/*
 * Drives the S7 operand builder through clicks and field edits and checks that its entry fields,
 * type list and notation text stay in step. The fixture gives each test a new dialog; Open fills
 * its state and shows it, after which Press picks list entries. The outcome is read from the
 * notation text and from the Confirmed flag in State(). The last test covers the shared builder
 * returned by S7OperandDialog instead.
 */
#include "client/editors/ui/s7_var_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>
#include <QToolButton>

namespace zym {
namespace {

QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  // QApplication keeps references to argc and argv, so both must live as long as the application
  // object.
  static int argc = 1;
  static char name[] = "test_editors_ui";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

class S7VarDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    dlg_ = std::make_unique<TFormS7var>();
  }
  // As the signal editor opens it.
  void Open(uint8_t kind, const char* type, const char* address) {
    S7OperandBuilder& s = dlg_->State();
    s.ConnectionKind = kind;
    // The std::string makes this a text comparison; comparing the two char pointers would compare
    // addresses.
    s.NumericType = std::string(type) != "BIT";
    dlg_->Notation->setText(address);
    s.TypeName = type;
    s.Confirmed = false;
    s.Loading = true;
    dlg_->show();
  }
  void Press(QListWidget* list, const QString& entry) {
    // An exact match is needed because a looser one for "DB" would also find entries such as
    // "DBB".
    const auto found = list->findItems(entry, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << entry.toStdString();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(found[0]).center());
  }
  QStringList TypeItems() const {
    QStringList l;
    for (int i = 0; i < dlg_->DataType->count(); ++i) l << dlg_->DataType->itemText(i);
    return l;
  }
  std::unique_ptr<TFormS7var> dlg_;
};

TEST_F(S7VarDialogTest, PeripheralWordStaysAsShown) {
  Open(21, "INT", "PIW256");
  EXPECT_EQ(dlg_->windowTitle(), "S7 Operand Constuctor");
  EXPECT_EQ(dlg_->Operand->currentItem()->text(), "PIW");
  EXPECT_EQ(dlg_->Adr->text(), "256");
  EXPECT_EQ(dlg_->Notation->text(), "PIW256");
  EXPECT_FALSE(dlg_->DBOperand->isVisibleTo(dlg_.get()));
  EXPECT_FALSE(dlg_->Bit->isVisibleTo(dlg_.get()));
}

TEST_F(S7VarDialogTest, FreshDialogThenDataBlock) {
  Open(3, "REAL", "");
  EXPECT_EQ(TypeItems(), (QStringList{"DINT", "DWORD", "REAL"}));
  EXPECT_EQ(dlg_->DataType->currentText(), "REAL");
  Press(dlg_->Operand, "DB");
  EXPECT_EQ(dlg_->Notation->text(), "DB0.DBD0");
  // Choosing DB offers the same three types in another order, so the order is part of the check.
  EXPECT_EQ(TypeItems(), (QStringList{"REAL", "DINT", "DWORD"}));
  EXPECT_TRUE(dlg_->DBOperand->isVisibleTo(dlg_.get()));
  Press(dlg_->DBOperand, "DBB");
  EXPECT_EQ(dlg_->Notation->text(), "DB0.DBB0");
  EXPECT_EQ(dlg_->DataType->currentText(), "BYTE");
}

TEST_F(S7VarDialogTest, DataBlockBitAndTheBitSpin) {
  Open(1, "BIT", "DB5.DBX2.1");
  EXPECT_EQ(dlg_->Adr->text(), "5");
  EXPECT_EQ(dlg_->DBAdr->text(), "2");
  EXPECT_EQ(dlg_->Bit->text(), "1");
  EXPECT_EQ(dlg_->L5->text(), "DB Bit No.");
  EXPECT_EQ(dlg_->L4->x(), 388);
  EXPECT_EQ(dlg_->SpinBit->x(), 446);
  dlg_->Bit->setText("7");
  dlg_->SpinBit->Up->click();
  // The bit stops at 7: two more steps up change nothing, and a typed 9 also ends as 7.
  dlg_->SpinBit->Up->click();
  EXPECT_EQ(dlg_->Bit->text(), "7");
  EXPECT_EQ(dlg_->Notation->text(), "DB5.DBX2.7");
  dlg_->Bit->setText("9");
  EXPECT_EQ(dlg_->Bit->text(), "7");
  Press(dlg_->Operand, "M");
  EXPECT_EQ(dlg_->L5->text(), "Bit No.");
  EXPECT_EQ(dlg_->Bit->x(), 208);
  // The first number carries over as the new address and the bit is kept, so DB5.DBX2.7 becomes
  // M5.7 and the 2 drops out.
  EXPECT_EQ(dlg_->Notation->text(), "M5.7");
}

TEST_F(S7VarDialogTest, OperandSwitchSpinsAndCancel) {
  Open(1, "INT", "");
  dlg_->Adr->setText("10");
  Press(dlg_->Operand, "MW");
  EXPECT_EQ(dlg_->Notation->text(), "MW10");
  Press(dlg_->Operand, "ID");
  EXPECT_EQ(dlg_->Notation->text(), "ID10");
  dlg_->Adr->setText("0");
  dlg_->SpinButton1->Down->click();
  // Zero is the lower limit, so stepping down from it must not produce a negative address.
  EXPECT_EQ(dlg_->Adr->text(), "0");
  dlg_->SpinButton1->Up->click();
  EXPECT_EQ(dlg_->Notation->text(), "ID1");
  dlg_->Button2Click();
  EXPECT_FALSE(dlg_->State().Confirmed);
  EXPECT_FALSE(dlg_->isVisible());
  Open(1, "INT", "MW4");
  dlg_->Button1Click();
  EXPECT_TRUE(dlg_->State().Confirmed);
  EXPECT_EQ(dlg_->Notation->text(), "MW4");
  EXPECT_EQ(dlg_->DataType->currentText(), "INT");
}

TEST_F(S7VarDialogTest, FirstUseCreatesOneKeptBuilder) {
  TFormS7var* a = S7OperandDialog();
  EXPECT_EQ(S7OperandDialog(), a);
  EXPECT_EQ(a->parent(), nullptr);
  // Without a parent no other Qt object deletes the builder, so the test does.
  delete a;
}

}  // namespace
}  // namespace zym
