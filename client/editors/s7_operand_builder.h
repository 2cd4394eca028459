// The S7 address builder's state and rules without a window: the operand
// lists, the data-block and bit groups, the data-type list and the notation
// they make. The dialog mirrors this state into its controls.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace zym {

class S7OperandBuilder {
 public:
  // Set by the opener before a show.
  uint8_t ConnectionKind = 1;
  bool NumericType = true;  // the signal's type is not "BIT"
  std::string TypeName;
  bool Confirmed = false;
  bool Loading = false;

  // The controls' state.
  std::string Notation;
  std::vector<std::string> Operands;
  int OperandIndex = -1;
  std::vector<std::string> DBOperands;
  int DBOperandIndex = -1;
  std::vector<std::string> DataTypes;
  std::string DataType;
  std::string Adr = "0";
  std::string DBAdr = "0";
  std::string Bit = "0";

  // The groups (S7DBRefresh).
  bool DBGroupVisible = false;
  bool BitGroupVisible = false;
  int L4Left = 188, L5Left = 208, BitLeft = 208, SpinBitLeft = 246;
  std::string L5Caption = "Bit No.";

  void S7DBRefresh(bool dataBlock, bool bit);
  // Fills the lists and numbers from Notation and TypeName; clears Loading.
  void FormShow();
  // A press on the operand list that selected `index` (-1 keeps the selection).
  void OperandMouseDown(int index = -1);
  void DBOperandMouseDown(int index = -1);
  void NotationRefresh();

  void AdrChange(const std::string& text);
  void DBAdrChange(const std::string& text);
  // Clamps the bit to 0..7 first.
  void BitChange(const std::string& text);
  void SpinAdrUp();
  void SpinAdrDown();
  void SpinDBUp();
  void SpinDBDown();
  void SpinBitUp();
  void SpinBitDown();

  std::string SelectedOperand() const;
  std::string SelectedDBOperand() const;

 private:
  void SetDataTypes(std::vector<std::string> types);
  void FillDataTypesByTypeName();
};

}  // namespace zym
