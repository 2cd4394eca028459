/*
 * Converts a signal record to the texts and list positions of its editor and back, and writes the
 * result into the configuration. A table has one row per control with its own show and store
 * function; ShowSignal and StoreSignal walk it in the same order, so values and rows are matched
 * by position alone. FindEditedSignal copies the record a node stands for, ChangeSignal looks the
 * place up again and changes it there, and RefreshSignalNode brings the node up to date. The rest
 * holds the rules per connection kind for addresses and hints, and what Enter does in each field.
 */
#include "client/editors/signal_fields.h"

#include <algorithm>
#include <cctype>

#include "client/config/signal_trees.h"
#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "common/address_check.h"
#include "common/client/groups.h"
#include "common/client/workspace_lock.h"
#include "common/convert.h"
#include "common/format.h"
#include "platform/thread_annotations.h"

namespace zym {

namespace {

std::string Upper(std::string s) {
  // toupper is undefined for negative values, which a plain char above 127 can have, hence the
  // cast.
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Texts that reach a record never carry a line break.
std::string Text(const FieldValue& f) { return JoinLines(f.Text); }
std::string Trimmed(const FieldValue& f) { return Trim(JoinLines(f.Text)); }

FieldValue ShownText(std::string s) { return FieldValue{std::move(s), -1}; }
FieldValue Fixed3(float x) { return ShownText(Format("%.3f", x)); }

// The entry at a stored position; none when the position shows no entry.
FieldValue AtPosition(int position, const std::vector<std::string>& entries) {
  // The result has index -1, and the stores of the list rows skip that. A stored value without an
  // entry, such as 7 in a list of three, is therefore shown as nothing and survives a Confirm.
  if (position < 0 || position >= static_cast<int>(entries.size())) return {};
  return FieldValue{entries[static_cast<std::size_t>(position)], position};
}

// An editable list shows the text; the entry equal to it is selected.
FieldValue EditableAt(std::string text, const std::vector<std::string>& entries) {
  // The search has to be done before the text is moved into the result. Free text that equals no
  // entry gets index -1 but is still shown.
  const auto it = std::find(entries.begin(), entries.end(), text);
  return FieldValue{std::move(text), it == entries.end() ? -1 : static_cast<int>(it - entries.begin())};
}

// "0:No" gives 0: the number before the first ":".
uint8_t LeadingNumber(const FieldValue& f) { return static_cast<uint8_t>(StrToIntSafe(GetField(f.Text, 1, ":"))); }

// Both ends are included: 0 to 32 gives 33 entries.
std::vector<std::string> Numbered(int from, int to) {
  std::vector<std::string> l;
  for (int i = from; i <= to; ++i) l.push_back(std::to_string(i));
  return l;
}

// The extra first entry shifts the rest by one, so bit 5 stands at position 6; the PLCBit row adds
// and subtracts that 1.
std::vector<std::string> PlcBitEntries() {
  std::vector<std::string> l{"-1:Bool"};
  for (int i = 0; i <= 31; ++i) l.push_back(std::to_string(i) + ":bit" + std::to_string(i));
  return l;
}

// These are suggestions, not a limit: the Type row stores whatever text was typed, trimmed.
const std::vector<std::string> kTypes = {"SINT", "INT",     "DINT",   "BYTE",   "WORD",    "DWORD", "REAL",
                                         "DOUBLE", "DATETIME", "CHAR", "STRING", "LSTRING", "BIT"};

using E = std::vector<std::string>;
using R = SignalFieldRow;
constexpr FieldControl kMemo = FieldControl::Memo, kEdit = FieldControl::Edit, kList = FieldControl::List,
                       kEditable = FieldControl::EditableList;

// Rows whose show and store are the same for a text field of the record.
#define ZYM_TRIMMED_TEXT(control, field, page)                                         \
  R {                                                                                  \
    control, #field, page, kEdit, {},                                                  \
        [](const TVar& v, const E&) { return ShownText(v.field.str()); },             \
        [](const FieldValue& f, TVar& v) { v.field = Trimmed(f); }                    \
  }
// The store reads the shown text, so a field shown as 0.123 is stored as 0.123 even if the record
// held 0.12345.
#define ZYM_FIXED3(control, field, page)                                              \
  R {                                                                                 \
    control, #field, page, kEdit, {}, [](const TVar& v, const E&) { return Fixed3(v.field); }, \
        [](const FieldValue& f, TVar& v) { v.field = StrToFloatSafe(f.Text); }       \
  }
// The field is unsigned but shown as signed, so that 4294967295 reads as -1; the store turns -1
// back into the same value.
#define ZYM_PORT(control, field)                                                                        \
  R {                                                                                                   \
    control, #field, 3, kEdit, {},                                                                      \
        [](const TVar& v, const E&) { return ShownText(std::to_string(static_cast<int32_t>(v.field))); }, \
        [](const FieldValue& f, TVar& v) { v.field = static_cast<uint32_t>(StrToIntSafe(f.Text)); }      \
  }
#define ZYM_CHANNEL(control, field)                                                                   \
  R {                                                                                                 \
    control, #field, 3, kEdit, {}, [](const TVar& v, const E&) { return ShownText(std::to_string(v.field)); }, \
        [](const FieldValue& f, TVar& v) { v.field = static_cast<int16_t>(StrToIntSafe(f.Text)); }     \
  }
// The position itself is the stored value, so entries may be renamed but not reordered. Without a
// selection the record keeps its value.
#define ZYM_POSITION(control, field, page, ...)                                                       \
  R {                                                                                                 \
    control, #field, page, kList, E{__VA_ARGS__},                                                     \
        [](const TVar& v, const E& e) { return AtPosition(v.field, e); },                            \
        [](const FieldValue& f, TVar& v) {                                                            \
          if (f.Index >= 0) v.field = static_cast<uint8_t>(f.Index);                                  \
        }                                                                                             \
  }
// Stores the number in front of the ":" but shows the entry at that position. The entries must
// therefore be numbered 0, 1, 2 and so on without a gap, or a stored value would show a different
// entry.
#define ZYM_LEADING_NUMBER(control, field, page, ...)                                                 \
  R {                                                                                                 \
    control, #field, page, kList, E{__VA_ARGS__},                                                     \
        [](const TVar& v, const E& e) { return AtPosition(v.field, e); },                            \
        [](const FieldValue& f, TVar& v) {                                                            \
          if (f.Index >= 0) v.field = LeadingNumber(f);                                               \
        }                                                                                             \
  }

std::vector<SignalFieldRow> BuildRows() {
  // Of the text rows, Unit alone keeps its leading and trailing blanks; the others are trimmed,
  // and ModbusAdr is put in upper case as well. The number after the field's name is the page.
  std::vector<SignalFieldRow> rows = {
      // Base information.
      R{"Name", "Name", 1, kMemo, {}, [](const TVar& v, const E&) { return ShownText(v.Name.str()); },
        [](const FieldValue& f, TVar& v) { v.Name = Trimmed(f); }},
      R{"Note", "Note", 1, kMemo, {}, [](const TVar& v, const E&) { return ShownText(v.Note.str()); },
        [](const FieldValue& f, TVar& v) { v.Note = Trimmed(f); }},
      ZYM_TRIMMED_TEXT("Zym_symbol", Zym_symbol, 1),
      R{"txtExpressions", "Expressions", 1, kMemo, {},
        [](const TVar& v, const E&) { return ShownText(v.Expressions.str()); },
        [](const FieldValue& f, TVar& v) { v.Expressions = Trimmed(f); }},
      R{"unita", "Unit", 1, kEdit, {}, [](const TVar& v, const E&) { return ShownText(v.Unit.str()); },
        [](const FieldValue& f, TVar& v) { v.Unit = Text(f); }},
      R{"Offseta", "Offset", 1, kEdit, {}, [](const TVar& v, const E&) { return ShownText(Format("%.6f", v.Offset)); },
        [](const FieldValue& f, TVar& v) { v.Offset = StrToFloatSafe(f.Text); }},
      R{"Factora", "Gain", 1, kEdit, {}, [](const TVar& v, const E&) { return ShownText(Format("%.9f", v.Gain)); },
        [](const FieldValue& f, TVar& v) { v.Gain = StrToFloatSafe(f.Text); }},
      R{"Stylea", "Type", 1, kEditable, kTypes, [](const TVar& v, const E& e) { return EditableAt(v.Type.str(), e); },
        [](const FieldValue& f, TVar& v) { v.Type = Trimmed(f); }},
      R{"PLCBit", "PLCBit", 1, kList, PlcBitEntries(),
        [](const TVar& v, const E& e) { return AtPosition(v.PLCBit + 1, e); },
        [](const FieldValue& f, TVar& v) {
          // Undoes the shift of the show: position 0 stores -1 and position 6 stores 5.
          if (f.Index >= 0) v.PLCBit = static_cast<int8_t>(f.Index - 1);
        }},
      R{"StrLena", "Len", 1, kEdit, {}, [](const TVar& v, const E&) { return ShownText(std::to_string(v.Len)); },
        [](const FieldValue& f, TVar& v) { v.Len = static_cast<int16_t>(StrToIntSafe(f.Text)); }},
      R{"Edit1", "Dec", 1, kEdit, {},
        [](const TVar& v, const E&) { return ShownText(std::to_string(static_cast<int8_t>(v.Dec))); },
        [](const FieldValue& f, TVar& v) { v.Dec = static_cast<uint8_t>(StrToCardinalSafe(f.Text)); }},
      ZYM_POSITION("ComboBox1", Stat, 1, "0:Raw", "1:Integral", "2:Average"),
      R{"txtRate", "Rate", 1, kEdit, {}, [](const TVar& v, const E&) { return ShownText(std::to_string(v.Rate)); },
        [](const FieldValue& f, TVar& v) { v.Rate = StrToCardinalSafe(f.Text); }},
      R{"txtModbusAdr", "ModbusAdr", 1, kEdit, {},
        [](const TVar& v, const E&) { return ShownText(v.ModbusAdr.str()); },
        [](const FieldValue& f, TVar& v) { v.ModbusAdr = Upper(Trimmed(f)); }},
      ZYM_TRIMMED_TEXT("txtGroup", Group, 1),
      // Alarm and operation set.
      ZYM_LEADING_NUMBER("Alarma", ALM, 2, "0:No", "1:Normal Alarm", "2:Trend Alarm"),
      ZYM_FIXED3("HHa", HH, 2),
      ZYM_FIXED3("HIa", HI, 2),
      ZYM_FIXED3("LOa", LO, 2),
      ZYM_FIXED3("LLa", LL, 2),
      ZYM_FIXED3("txtMax", Max, 2),
      ZYM_FIXED3("txtMin", Min, 2),
      R{"txtTrendSecond", "Trend", 2, kEdit, {},
        [](const TVar& v, const E&) { return ShownText(std::to_string(v.Trend)); },
        [](const FieldValue& f, TVar& v) { v.Trend = static_cast<uint16_t>(StrToCardinalSafe(f.Text)); }},
      ZYM_LEADING_NUMBER("Operationa", Opr, 2, "0:No", "1:Desktop or box", "2:HMI"),
      R{"txtspotCheck", "sChk", 2, kEdit, {}, [](const TVar& v, const E&) { return ShownText(std::to_string(v.sChk)); },
        [](const FieldValue& f, TVar& v) { v.sChk = static_cast<uint8_t>(StrToCardinalSafe(f.Text)); }},
      ZYM_TRIMMED_TEXT("txtTableName", TableName, 2),
      ZYM_TRIMMED_TEXT("txtTableNote", TableNote, 2),
      ZYM_TRIMMED_TEXT("txtCodeA", CodeA, 2),
      ZYM_TRIMMED_TEXT("txtNameA", NameA, 2),
      ZYM_TRIMMED_TEXT("txtCodeB", CodeB, 2),
      ZYM_TRIMMED_TEXT("txtNameB", NameB, 2),
      ZYM_TRIMMED_TEXT("txtCodeC", CodeC, 2),
      ZYM_TRIMMED_TEXT("txtNameC", NameC, 2),
      ZYM_TRIMMED_TEXT("txtid", id, 2),
      // Quality data record.
      R{"Area", "Area", 3, kEditable, Numbered(0, 32),
        [](const TVar& v, const E& e) { return EditableAt(std::to_string(v.Area), e); },
        [](const FieldValue& f, TVar& v) { v.Area = static_cast<uint8_t>(StrToIntSafe(f.Text)); }},
      ZYM_PORT("jPort", jPort),
      ZYM_CHANNEL("jCH", jCH),
      ZYM_POSITION("jOp", jOp, 3, ">", "<", "=", ">=", "<=", "<>"),
      ZYM_FIXED3("jValue", jValue, 3),
      ZYM_PORT("vPort", vPort),
      ZYM_CHANNEL("vCH", vCH),
      ZYM_PORT("tPort", tPort),
      ZYM_CHANNEL("tCH", tCH),
      ZYM_POSITION("Reverse", Rev, 3, "0:None", "1:Reverse"),
      ZYM_POSITION("Syn", Syn, 3, "0:None", "1:Syn"),
      ZYM_FIXED3("sHead", sHead, 3),
      ZYM_FIXED3("sTail", sTail, 3),
      ZYM_FIXED3("mHead", mHead, 3),
      ZYM_FIXED3("mTail", mTail, 3),
  };
  return rows;
}

#undef ZYM_TRIMMED_TEXT
#undef ZYM_FIXED3
#undef ZYM_PORT
#undef ZYM_CHANNEL
#undef ZYM_POSITION
#undef ZYM_LEADING_NUMBER

bool In(int kind, std::initializer_list<int> kinds) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// AddressHints and ModbusRangeTexts both take their texts from these two arrays, so a change here
// shows up in both places.
const char* const kModbusBits[2] = {"%M1 ~ %M65408 (0xxxxx or %Qxxxxx)", "%I1 ~ %I65408 (1xxxxx or %Ixxxxx)"};
const char* const kModbusRegisters[2] = {"%MW1 ~ %MW64968 (4xxxxx or %Rxxxxx)",
                                         "%IW1 ~ %IW64968 (3xxxxx or %AIxxxxx)"};

Mutex g_editorMutex;
ExpressionEditor g_editor GUARDED_BY(g_editorMutex);

}  // namespace

const std::vector<SignalFieldRow>& SignalFieldRows() {
  // Built at the first call and kept until the program ends, so row pointers from
  // FindSignalFieldRow stay valid.
  static const std::vector<SignalFieldRow> rows = BuildRows();
  return rows;
}

const SignalFieldRow* FindSignalFieldRow(std::string_view control) {
  for (const SignalFieldRow& r : SignalFieldRows())
    if (control == r.Control) return &r;
  return nullptr;
}

// Gives one value per row in table order, the order StoreSignal expects.
std::vector<FieldValue> ShowSignal(const TVar& v) {
  std::vector<FieldValue> values;
  for (const SignalFieldRow& r : SignalFieldRows()) values.push_back(r.Show(v, r.Entries));
  return values;
}

// Returns true only when the length had to be cut to kMaxStringLength, so that the caller can tell
// the user. Values missing at the end of the list leave their fields unchanged.
bool StoreSignal(const std::vector<FieldValue>& values, TVar& v) {
  const auto& rows = SignalFieldRows();
  for (std::size_t i = 0; i < rows.size() && i < values.size(); ++i) rows[i].Store(values[i], v);
  // Has to follow the loop: the two flags are derived from the type just stored, and no row sets
  // them.
  const std::string type = v.Type.str();
  v.IsString = IsStringType(type) ? 1 : 0;
  v.IsBit = type == "BIT" ? 1 : 0;
  // The limit applies to string types alone; a REAL with the same Len keeps it.
  if (v.IsString && v.Len > kMaxStringLength) {
    v.Len = kMaxStringLength;
    return true;
  }
  return false;
}

// The comparison is exact, so a type typed in lower case is not a string type.
bool IsStringType(std::string_view type) { return type == "LSTRING" || type == "STRING" || type == "CHAR"; }

// Nothing is put in place of a line break, so "ab", a break and "cd" become "abcd".
std::string JoinLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char ch : text)
    if (ch != '\r' && ch != '\n') out += ch;
  return out;
}

// Box n stands for bit n: boxes 0 and 2 give 1 + 4 = 5. GroupBoxesOf does the reverse.
uint16_t GroupCalc(const GroupBoxes& checked) {
  unsigned sum = 0;
  for (unsigned n = 0; n < checked.size(); ++n)
    if (checked[n]) sum += 1u << n;
  return static_cast<uint16_t>(sum);
}

GroupBoxes GroupBoxesOf(uint16_t gflag) {
  GroupBoxes b{};
  for (unsigned n = 0; n < b.size(); ++n) b[n] = (gflag & (1u << n)) != 0;
  return b;
}

std::string GFlagHexText(uint16_t gflag) {
  // The width of 4 pads with blanks, which are then turned into zeros: 47 becomes "  2F" and then
  // "0x002F".
  std::string hex = Format("%4X", static_cast<unsigned>(gflag));
  std::replace(hex.begin(), hex.end(), ' ', '0');
  return "0x" + hex;
}

std::string GFlagDecimalText(uint16_t gflag) { return std::to_string(gflag); }

const std::array<std::string, 16>& GroupBoxCaptions() {
  static const std::array<std::string, 16> captions = [] {
    std::array<std::string, 16> c;
    const char* names[16] = {"Group", "Target value", "Quality", "Setup", "Material", "Fact", "Diagnosis"};
    // The list names bits 0 to 6 and leaves the other pointers null. A null pointer must not be
    // appended to a string, hence the test; bit 7 reads "Bit7: ". Bit 15 gets its name on the next
    // line.
    for (int n = 0; n < 16; ++n) c[n] = "Bit" + std::to_string(n) + ": " + (names[n] ? names[n] : "");
    c[15] += "Device tree";
    return c;
  }();
  return captions;
}

// The same steps as in the store of the ModbusAdr row, so the text that is checked is the text
// that gets stored.
std::string CheckedAddressText(std::string_view text) { return Upper(Trim(JoinLines(text))); }

// Picks the checker by connection kind. The address is cleaned first, so blanks around it and
// lower case do not make it invalid.
bool AddressValid(int kind, std::string_view type, std::string_view addressText, std::string_view strLenText) {
  const std::string address = CheckedAddressText(addressText);
  if (In(kind, {1, 3, 21, 27})) return CheckS7Address(static_cast<uint8_t>(kind), type, address);
  if (In(kind, {23, 31})) return CheckModbusAddress(type, address);
  if (kind == 18) return CheckGeAddress(type, address);
  // The one checker that also depends on the length typed in the editor.
  if (kind == 29) return CheckTagAddress(type, address, static_cast<int16_t>(StrToIntSafe(strLenText)));
  // Means that there is no rule for the kind, not that the address was examined. Kinds 4, 17 and
  // 19 have hints but end here.
  return true;
}

bool ConfirmUppercasesAddress(int kind) { return In(kind, {1, 3, 18, 21, 23, 31}); }
bool OpensS7Builder(int kind) { return In(kind, {1, 3, 21, 27}); }
// These are exactly the kinds for which AddressHints has a branch; a new kind has to be added in
// both places.
bool ShowsAddressHints(int kind) { return In(kind, {1, 3, 4, 17, 18, 19, 21, 23, 27, 29, 31}); }

// Within a kind the type decides: BIT first, then the string types where the kind treats them
// apart, then the rest. Empty entries are deliberate places in the list: for kind 21 and type REAL
// they separate the byte, word and double-word forms. An unlisted kind gives an empty list.
std::vector<std::string> AddressHints(int kind, std::string_view type) {
  const bool bit = type == "BIT";
  const bool text = IsStringType(type);
  if (In(kind, {21, 27})) {
    if (bit) return {"Ix.x", "Qx.x", "Mx.x", "DBx.DBXx.x"};
    if (text) return {"IBx", "QBx", "MBx", "DBx.DBBx", "PIBx"};
    return {"IBx", "QBx", "MBx", "DBx.DBBx", "PIBx", "", "IWx", "QWx", "MWx",
            "DBx.DBWx", "PIWx", "", "IDx", "QDx", "MDx", "DBx.DBDx", "PIDx"};
  }
  if (kind == 19) {
    if (bit) return {"Ix.x", "Qx.x", "Vx.x", "Mx.x", "Sx.x", "SMx.x"};
    if (text) return {"IBx", "QBx", "VBx", "MBx", "SBx", "SMBx"};
    return {"IBx  IWx  IDx", "QBx  QWx  QDx", "MBx  MWx  MDx", "VBx  VWx  VDx", "SBx  SWx  SDx", "SMBx SMWx SMDx",
            "AIWx",          "AQWx",          "Cx",            "Tx",            "HCx"};
  }
  // These kinds do not treat string types apart; they get the same hints as numbers.
  if (In(kind, {4, 17})) {
    if (bit)
      return {"SM", "X*(HEX)", "Y*(HEX)", "M*", "L*", "F*",      "V*", "B*(HEX)", "TS",
              "SS", "SC",      "CS",      "CC", "SB(HEX)", "S*", "DX(HEX)", "DY(HEX)"};
    return {"SD", "D*", "W*(HEX)", "TC", "TN", "SN", "CN", "SW(HEX)", "Z*", "R*", "ZR(HEX)"};
  }
  // The same lists as for kinds 21 and 27, but without the PIBx, PIWx and PIDx forms.
  if (In(kind, {1, 3})) {
    if (bit) return {"Ix.x", "Qx.x", "Mx.x", "DBx.DBXx.x"};
    if (text) return {"IBx", "QBx", "MBx", "DBx.DBBx"};
    return {"IBx", "QBx", "MBx", "DBx.DBBx", "", "IWx", "QWx", "MWx", "DBx.DBWx", "", "IDx", "QDx", "MDx", "DBx.DBDx"};
  }
  if (In(kind, {23, 31})) {
    if (bit) return {"", "", kModbusBits[0], kModbusBits[1]};
    return {"", "", kModbusRegisters[0], kModbusRegisters[1]};
  }
  if (kind == 18) {
    if (bit)
      return {"%I1~%I32768",  "%Q1~%Q32768",  "%M1~%M32768",  "%S1~%S128", "%SA1~%SA128",
              "%SB1~%SB128", "%SC1~%SC128", "%T1~%T1024", "%G1~%G7680"};
    return {"", "%R1~%R32640", "%AI1~%AI32640", "%AQ1~%AQ32640", "%W1~%W33554432"};
  }
  // The string types differ here: STRING has its own hint, CHAR has none, and LSTRING gets the
  // list of the other types.
  if (kind == 29) {
    if (type == "STRING") return {"", "", "", "abc..."};
    if (type == "CHAR") return {};
    return {"", "", "abc...", "abc...[...]"};
  }
  return {};
}

// Gives the texts AddressHints has for kinds 23 and 31, without the empty entries in front. Any
// type but BIT gets the register ranges, string types included.
std::pair<std::string, std::string> ModbusRangeTexts(std::string_view type) {
  if (type == "BIT") return {kModbusBits[0], kModbusBits[1]};
  return {kModbusRegisters[0], kModbusRegisters[1]};
}

LengthHints SignalLengthHints() {
  // chars(160) gives "<=160chars". The limits passed in below are plain numbers that have to be
  // kept up by hand; only the string limit comes from the constant that StoreSignal enforces.
  auto chars = [](int n) { return "<=" + std::to_string(n) + "chars"; };
  return LengthHints{chars(160), chars(63), chars(45), chars(12),
                     "<=" + std::to_string(kMaxStringLength) + " for string", chars(16), chars(255)};
}

namespace {

bool Among(std::string_view control, std::initializer_list<std::string_view> names) {
  return std::find(names.begin(), names.end(), control) != names.end();
}

// Enter in these keeps the text and moves to Confirm: their text is no number.
bool IsEnterTextField(std::string_view control) {
  return Among(control, {
    "txtModbusAdr", "txtGroup", "txtTableName", "txtTableNote", "txtCodeA", "txtNameA",
    "txtCodeB",     "txtNameB", "txtCodeC",     "txtNameC",     "txtid",    "txtGFlag", "txtGFlag1"});
}

}  // namespace

std::optional<std::string> EnterRewrite(std::string_view control, std::string_view text) {
  // Six decimals here and nine for Factora are what the rows of these two fields show, so Enter
  // leaves the same format as reopening the editor.
  if (control == "Offseta") return Format("%.6f", AbsStrToFloat(text));
  if (control == "Factora") return Format("%.9f", AbsStrToFloat(text));
  if (Among(control, {"HHa", "txtMax", "txtMin", "HIa", "LOa", "LLa", "txtTrendSecond", "txtspotCheck", "jValue",
                      "sHead", "sTail", "mHead", "mTail"}))
    return Format("%.3f", StrToFloatSafe(text));
  // Quality-record references keep their sign: -1 stays "no reference".
  if (Among(control, {"jPort", "vPort", "tPort", "jCH", "vCH", "tCH"})) return std::to_string(StrToIntSafe(text));
  if (Among(control, {"StrLena", "Edit1", "txtRate"})) return std::to_string(StrToCardinalSafe(text));
  // No rewrite: the caller keeps the text as typed. The controls of IsEnterTextField end here, as
  // do unknown names.
  return std::nullopt;
}

// Names where the focus goes after Enter. For a REAL the chain is Name, Note, Zym_symbol,
// txtExpressions, unita, Offseta, Factora, StrLena, BitBtn1. For a STRING unita goes straight to
// StrLena, and for a BIT txtExpressions goes straight to BitBtn1.
std::vector<std::string> EnterTargets(std::string_view control, std::string_view type) {
  const bool bit = type == "BIT";
  if (control == "Name") return {"Note"};
  if (control == "Note") return {"Zym_symbol"};
  // The symbol goes on to the expression below it, as the chain from the
  // name continues, so that Enter from every field ends at Confirm.
  if (control == "Zym_symbol") return {"txtExpressions"};
  if (control == "txtExpressions") return {bit ? "BitBtn1" : "unita"};
  if (control == "unita") {
    // A Boolean has no scaling or length: its unit ends at Confirm, as its
    // expression does.
    if (bit) return {"BitBtn1"};
    return {IsStringType(type) ? "StrLena" : "Offseta"};
  }
  if (control == "Offseta") return {"Factora"};
  // The one control with two targets, so a caller has to handle a list and not just a single name.
  if (control == "Factora") return {"StrLena", "BitBtn1"};
  // The limits form a chain of their own: HIa, LOa, LLa and then Confirm.
  if (Among(control, {"HHa", "txtMax", "txtMin"})) return {"HIa"};
  if (control == "HIa") return {"LOa"};
  if (control == "LOa") return {"LLa"};
  if (Among(control, {"LLa", "txtTrendSecond", "txtspotCheck", "StrLena", "Edit1", "txtRate", "jPort", "jCH",
                      "jValue", "vPort", "vCH", "tPort", "tCH", "sHead", "sTail", "mHead", "mTail"}) ||
      IsEnterTextField(control))
    return {"BitBtn1"};
  // An empty list means that Enter has no target from this control.
  return {};
}

// The same three controls carry the Memo kind in BuildRows; the two have to stay in step.
bool IsMemoControl(std::string_view control) { return Among(control, {"Name", "Note", "txtExpressions"}); }

// Reads the place from the node's ancestors: the parent's caption starts with the port, and the
// grandparent's image index is the file's row. On failure it returns false and leaves the outputs
// untouched. Each output may be null.
bool FindEditedSignal(const TreeNode* node, SignalLocation* where, TVar* var, uint16_t* kind) {
  if (!node) return false;
  const TreeNode* parent = node->Parent();
  const TreeNode* grand = parent ? parent->Parent() : nullptr;
  if (!grand) return false;
  SignalLocation w;
  w.FileRow = static_cast<int16_t>(grand->ImageIndex());
  w.PortNumber = StrToIntSafe(GetField(parent->Caption(), 1, ":"));
  const int32_t channel = StrToIntSafe(GetField(node->Caption(), 1, ":"));
  // Checked before the cast to 16 bits, which would otherwise turn 65537 into channel 1.
  if (channel < 1 || channel > INT16_MAX) return false;
  w.Channel = static_cast<int16_t>(channel);
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  MutexLock lock(WorkspaceMutex);
  w.ConnectionIndex = ConnectionIndexByPort(*config, w.FileRow, w.PortNumber);
  const TConnection* c = nullptr;
  const TVar* v = nullptr;
  if (!FindChannel(*config, w.FileRow, w.ConnectionIndex, w.Channel, &c, &v)) return false;
  if (where) *where = w;
  // Copied while the lock is held, because the found record may lie in the shared data files; the
  // caller gets a copy it can edit freely.
  if (var) *var = *v;
  if (kind) *kind = c->Kind;
  return true;
}

// Looks the connection up again by port instead of using where.ConnectionIndex, since connections
// may have moved after the signal was found. If the place no longer exists, it returns false and
// `change` is not called.
bool ChangeSignal(const SignalLocation& where, const std::function<void(TVar&)>& change) {
  const std::size_t channel = static_cast<std::size_t>(where.Channel);
  if (where.Channel < 1) return false;
  MutexLock lock(WorkspaceMutex);
  if (ConfigMode == 3) {
    if (where.FileRow < 0 || where.FileRow >= OpenedDataFileCount ||
        where.FileRow >= static_cast<int>(OpenedDataFiles.size()))
      return false;
    const int16_t index = DataFileConnectionIndex(where.FileRow, where.PortNumber);
    std::vector<TConnection>& list = OpenedDataFiles[static_cast<std::size_t>(where.FileRow)].FileConnections;
    if (index < 1 || index >= static_cast<int>(list.size())) return false;
    std::vector<TVar>& vars = list[static_cast<std::size_t>(index)].Vars;
    if (channel >= vars.size()) return false;
    // In this mode the record is changed in place and nothing is published. The callback runs with
    // WorkspaceMutex held, here and below.
    change(vars[channel]);
    return true;
  }
  // Works on a full copy and publishes it, so code that still holds the previous snapshot, such as
  // a running search, goes on reading unchanged data. The lock spans copy and publication, so two
  // calls of this function cannot lose each other's change.
  ConnectionConfig next = *CurrentConnectionConfig();
  const int16_t index = PortIndex(next, where.PortNumber);
  if (index < 1 || index >= static_cast<int>(next.Connections.size())) return false;
  std::vector<TVar>& vars = next.Connections[static_cast<std::size_t>(index)].Vars;
  if (channel >= vars.size()) return false;
  change(vars[channel]);
  PublishConnectionConfig(std::move(next));
  return true;
}

// Channel 5 with name Speed and note Motor gives "5:Speed,Motor"; without a note the comma goes
// too. The number and its ":" must stay in front, because FindEditedSignal and SelectionKey read
// the channel back from the caption.
std::string SignalNodeCaption(int channel, const TVar& v) {
  std::string caption = std::to_string(channel) + ":" + v.Name.str();
  if (!v.Note.empty()) caption += "," + v.Note.str();
  return caption;
}

void RefreshSignalNode(TreeNode* node, int channel, const TVar& v) {
  if (!node) return;
  node->SetCaption(SignalNodeCaption(channel, v));
  // The string flag is asked first, and a signal that is neither string nor bit counts as analog.
  node->SetStateIndex(v.IsString ? kImageText : v.IsBit ? kImageBit : kImageAnalog);
  // TipCaption takes the note from behind the first ":" of this line, so the prefix must not gain
  // another one.
  std::vector<std::string> lines{"Adr/note:" + v.Note.str()};
  // A node not yet filled has only its address child; the fill adds the rest later.
  if (node->SelectedIndex() & kSignalFilled) {
    std::vector<std::string> more = SignalPropertyLines(v);
    lines.insert(lines.end(), more.begin(), more.end());
  }
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const int at = static_cast<int>(i);
    // Existing children are reused by position and only missing ones are added, so their node
    // pointers stay valid. Children beyond the last line are left as they are.
    if (at < node->ChildCount()) node->Child(at)->SetCaption(lines[i]);
    else node->AddChild(lines[i])->SetStateIndex(kImageProperty);
  }
}

// Replaces the editor that later EditExpression calls use; an empty function removes it.
void SetExpressionEditor(ExpressionEditor editor) {
  MutexLock lock(g_editorMutex);
  g_editor = std::move(editor);
}

bool EditExpression(std::string& text, const std::string& name) {
  // The editor is copied under the lock and called after its release, so a long edit blocks nobody
  // and the editor may itself call SetExpressionEditor.
  ExpressionEditor editor;
  {
    MutexLock lock(g_editorMutex);
    editor = g_editor;
  }
  // Without an editor the text stays unchanged and the answer is false.
  return editor ? editor(text, name) : false;
}

}  // namespace zym
