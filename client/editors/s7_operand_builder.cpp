/*
 * Takes an S7 address apart into list selections and number fields, and puts it together again
 * after each change. The opener sets the kind, type and Notation, then FormShow fills the state
 * from them. After that, each press, edit or spin handler changes its part and ends in
 * NotationRefresh, which rebuilds Notation from the whole state. While Loading is set that rebuild
 * does nothing, so the incoming address survives until FormShow clears the flag as its last step.
 */
#include "client/editors/s7_operand_builder.h"

#include <algorithm>

#include "common/convert.h"

namespace zym {

namespace {

int IndexOf(const std::vector<std::string>& list, const std::string& s) {
  const auto it = std::find(list.begin(), list.end(), s);
  return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

// Numbers in the notation pass through here, so what the user typed reaches the address only as a
// plain integer.
std::string Number(const std::string& text) { return std::to_string(StrToIntSafe(text)); }

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// An index outside the list, such as the initial -1, gives an empty text and no read past the
// vector.
std::string S7OperandBuilder::SelectedOperand() const {
  return OperandIndex >= 0 && OperandIndex < static_cast<int>(Operands.size()) ? Operands[OperandIndex] : std::string();
}

std::string S7OperandBuilder::SelectedDBOperand() const {
  return DBOperandIndex >= 0 && DBOperandIndex < static_cast<int>(DBOperands.size()) ? DBOperands[DBOperandIndex]
                                                                                     : std::string();
}

void S7OperandBuilder::SetDataTypes(std::vector<std::string> types) {
  DataTypes = std::move(types);
  // The first type becomes the selected one, so the order in the callers' lists sets the default:
  // {"REAL", "DINT", "DWORD"} selects REAL.
  DataType = DataTypes.empty() ? std::string() : DataTypes.front();
}

// Offers the types of the same width as TypeName and keeps TypeName selected, unlike SetDataTypes,
// which picks the first. REAL gives DINT, DWORD and REAL with REAL selected; an unlisted type
// empties the list but stays in DataType.
void S7OperandBuilder::FillDataTypesByTypeName() {
  const std::string& t = TypeName;
  if (t == "BYTE") DataTypes = {"BYTE"};
  else if (t == "INT" || t == "WORD") DataTypes = {"INT", "WORD"};
  else if (t == "DINT" || t == "DWORD" || t == "REAL") DataTypes = {"DINT", "DWORD", "REAL"};
  else DataTypes.clear();
  DataType = TypeName;
}

void S7OperandBuilder::S7DBRefresh(bool dataBlock, bool bit) {
  DBGroupVisible = dataBlock;
  BitGroupVisible = bit;
  if (dataBlock) {
    // The bit controls stand 200 further right than in the other branch, leaving room for the
    // data-block group.
    L4Left = 388, L5Left = 408, BitLeft = 408, SpinBitLeft = 446;
    L5Caption = "DB Bit No.";
  } else {
    L4Left = 188, L5Left = 208, BitLeft = 208, SpinBitLeft = 246;
    L5Caption = "Bit No.";
  }
}

void S7OperandBuilder::FormShow() {
  Operands.clear();
  OperandIndex = -1;
  // "DB5.DBX2.3" splits into "DB5", "DBX2" and "3", and "M10.2" into "M10" and "2".
  const std::string first = GetField(Notation, 1, ".");
  const std::string second = GetField(Notation, 2, ".");
  if (NumericType) {
    S7DBRefresh(false, false);
    if (ConnectionKind == 21 || ConnectionKind == 27)
      Operands = {"IB", "QB", "MB", "IW", "QW", "MW", "ID", "QD", "MD", "PIB", "PIW", "PID", "DB"};
    else
      Operands = {"IB", "QB", "MB", "IW", "QW", "MW", "ID", "QD", "MD", "DB"};
    if (Notation.empty()) FillDataTypesByTypeName();
    DataType = TypeName;
    // Operands have two letters, those starting with P three: "MW10" gives "MW", "PIW4" gives
    // "PIW". An empty Notation gives an empty prefix.
    const std::string prefix = Notation.substr(0, StartsWith(Notation, "P") ? 3 : 2);
    OperandIndex = 0;
    // An unknown prefix leaves the first operand selected.
    if (const int i = IndexOf(Operands, prefix); i >= 0) OperandIndex = i;
    if (prefix == "DB") {
      S7DBRefresh(true, false);
      FillDataTypesByTypeName();
      DBOperands = {"DBB", "DBW", "DBD"};
      DBOperandIndex = 0;
      // "DBD8" is cut to "DBD" and selects entry 2; an unknown part leaves DBB.
      if (const int i = IndexOf(DBOperands, second.substr(0, std::min<std::size_t>(3, second.size()))); i >= 0)
        DBOperandIndex = i;
      DBAdr = Number(second);
    }
    Adr = Number(first);
  } else {
    S7DBRefresh(false, true);
    Operands = {"I", "Q", "M", "DB"};
    OperandIndex = 0;
    const std::string prefix = Notation.substr(0, StartsWith(Notation, "D") ? 2 : 1);
    if (const int i = IndexOf(Operands, prefix); i >= 0) OperandIndex = i;
    SetDataTypes({"BIT"});
    Adr = Number(first);
    Bit = Number(second);
    // In a data block the second field is the byte and the third the bit, so the Bit taken from
    // the second field above is replaced here.
    if (StartsWith(Notation, "DB")) {
      S7DBRefresh(true, true);
      DBOperands = {"DBX"};
      DBOperandIndex = 0;
      DBAdr = Number(second);
      Bit = Number(GetField(Notation, 3, "."));
    }
  }
  Loading = false;
}

void S7OperandBuilder::OperandMouseDown(int index) {
  // An index out of range keeps the selection, but the lists and groups are still rebuilt for it.
  if (index >= 0 && index < static_cast<int>(Operands.size())) OperandIndex = index;
  S7DBRefresh(false, false);
  const std::string op = SelectedOperand();
  if (NumericType) {
    // Tested before the last letter, because "DB" also ends in B and would otherwise be taken for
    // a byte operand.
    if (op == "DB") {
      S7DBRefresh(true, false);
      DBOperands = {"DBB", "DBW", "DBD"};
      // Entry 2 is DBD, the 32-bit access that fits the types set next.
      DBOperandIndex = 2;
      SetDataTypes({"REAL", "DINT", "DWORD"});
    } else if (!op.empty() && op.back() == 'B') {
      SetDataTypes({"BYTE"});
    } else if (!op.empty() && op.back() == 'W') {
      SetDataTypes({"INT", "WORD"});
    } else if (!op.empty() && op.back() == 'D') {
      SetDataTypes({"REAL", "DINT", "DWORD"});
    }
  } else {
    S7DBRefresh(false, true);
    if (op == "DB") {
      S7DBRefresh(true, true);
      SetDataTypes({"BIT"});
      DBOperands = {"DBX"};
      DBOperandIndex = 0;
    } else if (op == "I" || op == "Q" || op == "M") {
      SetDataTypes({"BIT"});
    }
  }
  NotationRefresh();
}

void S7OperandBuilder::DBOperandMouseDown(int index) {
  if (index >= 0 && index < static_cast<int>(DBOperands.size())) DBOperandIndex = index;
  const std::string op = SelectedDBOperand();
  // DBX matches none of these, so a bit signal keeps its BIT list.
  if (op == "DBB") SetDataTypes({"BYTE"});
  else if (op == "DBW") SetDataTypes({"INT", "WORD"});
  else if (op == "DBD") SetDataTypes({"REAL", "DINT", "DWORD"});
  NotationRefresh();
}

void S7OperandBuilder::NotationRefresh() {
  if (Loading) return;
  const std::string op = SelectedOperand();
  // Joined from left to right: MW with 10 gives "MW10"; DB with 5, DBX, 2 and bit 3 gives
  // "DB5.DBX2.3".
  std::string n = op + Number(Adr);
  if (op == "DB") n += "." + SelectedDBOperand() + Number(DBAdr);
  if (!NumericType) n += "." + Number(Bit);
  Notation = n;
}

void S7OperandBuilder::AdrChange(const std::string& text) {
  Adr = text;
  NotationRefresh();
}

void S7OperandBuilder::DBAdrChange(const std::string& text) {
  DBAdr = text;
  NotationRefresh();
}

void S7OperandBuilder::BitChange(const std::string& text) {
  const int32_t v = StrToIntSafe(text);
  // 9 becomes 7 and -1 becomes 0. Text within the range is stored as typed, and NotationRefresh
  // turns it into a number.
  Bit = v < 0 ? std::string("0") : v > 7 ? std::string("7") : text;
  NotationRefresh();
}

// Widened to 64 bits so that adding one to the largest 32-bit value does not overflow.
void S7OperandBuilder::SpinAdrUp() { AdrChange(std::to_string(int64_t{StrToIntSafe(Adr)} + 1)); }
void S7OperandBuilder::SpinAdrDown() {
  // Stops at 0; a value already at or below it is left alone and Notation is not rebuilt.
  if (const int32_t v = StrToIntSafe(Adr); v > 0) AdrChange(std::to_string(v - 1));
}
void S7OperandBuilder::SpinDBUp() { DBAdrChange(std::to_string(int64_t{StrToIntSafe(DBAdr)} + 1)); }
void S7OperandBuilder::SpinDBDown() {
  if (const int32_t v = StrToIntSafe(DBAdr); v > 0) DBAdrChange(std::to_string(v - 1));
}
// Stops at 7 and does not wrap round to 0.
void S7OperandBuilder::SpinBitUp() { BitChange(std::to_string(std::clamp<int64_t>(int64_t{StrToIntSafe(Bit)} + 1, 0, 7))); }
void S7OperandBuilder::SpinBitDown() {
  BitChange(std::to_string(std::clamp<int64_t>(int64_t{StrToIntSafe(Bit)} - 1, 0, 7)));
}

}  // namespace zym
