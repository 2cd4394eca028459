// The S7 address builder: composes an S7 operand text from the operand
// area, the byte address, the data-block access and the bit, and hands it
// back with a matching data type. Fixed English texts in every language.
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>

#include "client/editors/s7_operand_builder.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QToolButton;

namespace zym {

// Two small arrow buttons, up above down.
class SpinButton : public QWidget {
 public:
  explicit SpinButton(QWidget* parent = nullptr);
  std::function<void()> OnUp, OnDown;
  QToolButton *Up, *Down;
};

class TFormS7var : public QDialog {
 public:
  explicit TFormS7var(QWidget* parent = nullptr);

  // Set by the opener before the show (ConnectionKind, NumericType,
  // TypeName, Confirmed, Loading); the notation goes into Notation's text.
  S7OperandBuilder& State() { return state_; }

  void FormShow();
  void OperandMouseDown();
  void DBOperandMouseDown();
  void Button1Click();
  void Button2Click();

  QLineEdit* Notation;
  QComboBox* DataType;
  QListWidget* Operand;
  QLineEdit* Adr;
  SpinButton* SpinButton1;
  QListWidget* DBOperand;
  QLineEdit* DBAdr;
  SpinButton* SpinDB;
  QLineEdit* Bit;
  SpinButton* SpinBit;
  QLabel *L1, *L2, *L3, *L4, *L5;
  QPushButton *Button1, *Button2;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  // Puts the builder's state into the controls (without running their change handlers).
  void Sync();
  S7OperandBuilder state_;
  bool syncing_ = false;
  std::vector<std::string> shownTypes_;
  std::string shownType_;
};

// The builder, created on first use without owner and kept for the run.
TFormS7var* S7OperandDialog();

}  // namespace zym
