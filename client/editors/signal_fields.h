// The signal editor's rules without a window: which control edits which
// field of a signal and how, the address check and hints by connection kind,
// the Enter rewrites, the group mask, the refreshed tree node and the write
// of the edited signal into the configuration in use.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/config/tree_node.h"
#include "common/records.h"

namespace zym {

// What a control holds: the text of an edit, a memo or an editable list, and
// for a list the selected position (-1 none).
struct FieldValue {
  std::string Text;
  int Index = -1;
};

enum class FieldControl { Memo, Edit, List, EditableList };

// One row of the editor's three page tables.
struct SignalFieldRow {
  const char* Control;  // the control's name
  const char* Field;    // the signal's field
  int Page;             // 1..3
  FieldControl Kind;
  std::vector<std::string> Entries;  // a list's entries
  // The control's content for a signal.
  FieldValue (*Show)(const TVar& v, const std::vector<std::string>& entries);
  // Stores the control's content into the signal. A list without a selected
  // entry keeps the stored value.
  void (*Store)(const FieldValue& value, TVar& v);
};

// Every row, in page order. The group check boxes are not among them (GroupCalc).
const std::vector<SignalFieldRow>& SignalFieldRows();
const SignalFieldRow* FindSignalFieldRow(std::string_view control);

// Every control's content for a signal, by row.
std::vector<FieldValue> ShowSignal(const TVar& v);
// Stores the contents (one per row, as ShowSignal gives them) into the signal,
// derives IsString and IsBit and limits a string type's length to 48. True
// when the length was limited (the field then shows "48").
bool StoreSignal(const std::vector<FieldValue>& values, TVar& v);

inline constexpr int kMaxStringLength = 48;

// "LSTRING", "STRING", "CHAR" (exact comparison).
bool IsStringType(std::string_view type);
// The memo's lines concatenated without line breaks.
std::string JoinLines(std::string_view text);

// ---- Group mask ------------------------------------------------------------

using GroupBoxes = std::array<bool, 16>;
uint16_t GroupCalc(const GroupBoxes& checked);
GroupBoxes GroupBoxesOf(uint16_t gflag);
// "0x%4X" with blanks as "0" (0x8001), and "%d".
std::string GFlagHexText(uint16_t gflag);
std::string GFlagDecimalText(uint16_t gflag);
// The fixed captions "Bit0: Group" .. "Bit15: Device tree".
const std::array<std::string, 16>& GroupBoxCaptions();

// ---- Address ---------------------------------------------------------------

// The address as checked: trimmed, upper case.
std::string CheckedAddressText(std::string_view text);
// The check by connection kind; kinds without a check count as valid.
bool AddressValid(int kind, std::string_view type, std::string_view addressText, std::string_view strLenText);
// Kinds whose address Confirm replaces by its trimmed upper-case form.
bool ConfirmUppercasesAddress(int kind);
// Kinds the S7 address builder opens for.
bool OpensS7Builder(int kind);
// Kinds that show the hint memo and its two decoration labels.
bool ShowsAddressHints(int kind);
// The hint memo's lines by kind and type.
std::vector<std::string> AddressHints(int kind, std::string_view type);
// Label25 and Label26: the Modbus ranges of bits or registers.
std::pair<std::string, std::string> ModbusRangeTexts(std::string_view type);

// ---- Show texts --------------------------------------------------------------

// The length hints of the show: beside the name, address, symbol, unit,
// string length, group and expression.
struct LengthHints {
  std::string Name, Note, Symbol, Unit, StrLen, Group, Expression;
};
LengthHints SignalLengthHints();

// ---- Enter key ---------------------------------------------------------------

// What Enter in `control` writes back into it, when anything.
std::optional<std::string> EnterRewrite(std::string_view control, std::string_view text);
// Where Enter in `control` moves the focus: the first enabled of these
// controls ("BitBtn1" is Confirm); empty when it stays. Every chain of
// moves ends at Confirm.
std::vector<std::string> EnterTargets(std::string_view control, std::string_view type);
// Whether a control is a memo: it keeps the line break of the Enter key.
bool IsMemoControl(std::string_view control);

// ---- The edited signal -------------------------------------------------------

// Where the signal of a signal node is: the data-file row of its root, the
// port of its connection node, the connection's index and the channel.
struct SignalLocation {
  int16_t FileRow = 0;
  int32_t PortNumber = 0;
  int16_t ConnectionIndex = 0;
  int16_t Channel = 0;
};

// Looks the signal of a level-2 node up in the configuration in use; copies
// the signal and its connection's kind. False when the node has no parent or
// grandparent or the signal is not found.
bool FindEditedSignal(const TreeNode* node, SignalLocation* where, TVar* var, uint16_t* kind);

// Runs `change` on the signal, found again by row, port and channel: in the
// opened file's list while the configuration comes from the data files, else
// on a copy of the configuration that is then published once. False, without
// calling, when the signal is gone.
bool ChangeSignal(const SignalLocation& where, const std::function<void(TVar&)>& change);

// The node's caption after an edit: "n:name", with "," and the address when
// the address is not empty.
std::string SignalNodeCaption(int channel, const TVar& v);
// Relabels a signal node from the signal: caption, state image (9 string,
// 4 bit, 3 otherwise) and its property children in the fill's order.
void RefreshSignalNode(TreeNode* node, int channel, const TVar& v);

// ---- Expression editor -------------------------------------------------------

// Edits a computed signal's expression (`text`, bytes in the interface code
// page) for the signal `name`; true when an expression was saved into `text`.
using ExpressionEditor = std::function<bool(std::string& text, const std::string& name)>;
// Installs the editor (null removes it); none installed edits nothing.
void SetExpressionEditor(ExpressionEditor editor);
bool EditExpression(std::string& text, const std::string& name);

}  // namespace zym
