/*
 * Checks how a signal record becomes the contents of the edit controls and comes back, and how a
 * confirmed change reaches the configuration and the tree. The conversion tests take the values
 * from ShowSignal, replace some of them as typing would, and hand them to StoreSignal. Address
 * checks, hints and the way the Enter key moves on are tested as tables over connection kind, type
 * or control. The last group starts at a tree node, gets a SignalLocation from FindEditedSignal
 * and passes it to ChangeSignal, while RefreshSignalNode rewrites the node's captions. Those tests
 * use global state, which is put back afterwards.
 */
#include "client/editors/signal_fields.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/config/signal_trees.h"
#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"
#include "common/client/workspace_lock.h"
#include "common/connection_header.h"

namespace zym {
namespace {

// The position found here also indexes the vector from ShowSignal, so both must keep the same
// order. An unknown control is reported as a failure and yields 0, which lets the caller go on
// with a usable index.
std::size_t RowIndex(const char* control) {
  const auto& rows = SignalFieldRows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    if (std::string(rows[i].Control) == control) return i;
  ADD_FAILURE() << "no row " << control;
  return 0;
}

// Shows `v`, puts the typed contents into their controls and stores them back.
struct Edit {
  const char* Control;
  std::string Text;
  // -1 means that no list entry is selected, as for typed text.
  int Index = -1;
};
// An edit replaces text and index of its control together, while untouched controls are stored
// just as they were shown. The result is that of StoreSignal, which the string length test relies
// on.
bool Confirm(TVar& v, const std::vector<Edit>& edits) {
  std::vector<FieldValue> values = ShowSignal(v);
  for (const Edit& e : edits) values[RowIndex(e.Control)] = FieldValue{e.Text, e.Index};
  return StoreSignal(values, v);
}

std::string Shown(const TVar& v, const char* control) { return ShowSignal(v)[RowIndex(control)].Text; }

// Controls are looked up by name, so a second row with the same name would be out of reach. Every
// pair is compared once.
TEST(SignalFieldRowsTest, EveryControlOnceAndListsWithTheirEntries) {
  const auto& rows = SignalFieldRows();
  for (std::size_t i = 0; i < rows.size(); ++i)
    for (std::size_t j = i + 1; j < rows.size(); ++j) EXPECT_STRNE(rows[i].Control, rows[j].Control);
  // The control's name and the field behind it differ: StrLena edits Len and Factora edits Gain.
  EXPECT_EQ(FindSignalFieldRow("StrLena")->Field, std::string("Len"));
  EXPECT_EQ(FindSignalFieldRow("Factora")->Field, std::string("Gain"));
  EXPECT_EQ(FindSignalFieldRow("Stylea")->Entries.size(), 13u);
  // This list starts at -1, so an entry's position is one higher than its value: bit 4 stands at
  // index 5.
  EXPECT_EQ(FindSignalFieldRow("PLCBit")->Entries.front(), "-1:Bool");
  EXPECT_EQ(FindSignalFieldRow("PLCBit")->Entries.back(), "31:bit31");
  EXPECT_EQ(FindSignalFieldRow("Area")->Entries.size(), 33u);
  EXPECT_EQ(FindSignalFieldRow("jOp")->Entries.size(), 6u);
  EXPECT_EQ(FindSignalFieldRow(""), nullptr);
}

struct ConversionCase {
  const char* name;
  std::vector<Edit> edits;
  std::function<void(const TVar&)> check;
  // When this is null the case checks the stored value alone and skips showing the signal again.
  const char* shownControl = nullptr;
  const char* shown = nullptr;
};

TEST(SignalFieldsTest, ConversionTable) {
  // Longer than the name field, which keeps 160 characters.
  const std::string long200(200, 'x');
  // Whole numbers are cut to the width of their field: 70000 - 65536 = 4464 in 16 bits and 300 -
  // 256 = 44 in 8 bits. 4294967290 is the highest accepted rate; one more gives 0 rather than a
  // wrapped value. Text is treated by field: the name loses its line break, the expression loses
  // breaks and outer blanks, the Modbus address is also put in upper case, and the unit keeps its
  // leading blank. List fields take the value of the chosen entry, so index 0 of PLCBit stores -1.
  const std::vector<ConversionCase> cases = {
      {"rate above the cardinal limit", {{"txtRate", "4294967291"}}, [](const TVar& v) { EXPECT_EQ(v.Rate, 0u); }},
      {"rate", {{"txtRate", "4294967290"}}, [](const TVar& v) { EXPECT_EQ(v.Rate, 4294967290u); }, "txtRate",
       "4294967290"},
      {"channel reference in 16 bits", {{"jCH", "70000"}}, [](const TVar& v) { EXPECT_EQ(v.jCH, 4464); }, "jCH",
       "4464"},
      {"trend seconds in 16 bits", {{"txtTrendSecond", "70000"}}, [](const TVar& v) { EXPECT_EQ(v.Trend, 4464); }},
      {"decimal in 8 bits", {{"Edit1", "200"}}, [](const TVar& v) { EXPECT_EQ(v.Dec, 0xC8); }, "Edit1", "-56"},
      // The decimal field shows signed and stores the absolute value: 200 shown "-56" confirms as 56.
      {"decimal shown negative", {{"Edit1", "-56"}}, [](const TVar& v) { EXPECT_EQ(v.Dec, 56); }},
      {"port reference keeps its sign", {{"jPort", "-1"}}, [](const TVar& v) { EXPECT_EQ(v.jPort, 0xFFFFFFFFu); },
       "jPort", "-1"},
      {"tail port", {{"tPort", "2000"}}, [](const TVar& v) { EXPECT_EQ(v.tPort, 2000u); }},
      {"area in 8 bits", {{"Area", "300"}}, [](const TVar& v) { EXPECT_EQ(v.Area, 44); }, "Area", "44"},
      {"name cut to its field", {{"Name", long200}}, [](const TVar& v) { EXPECT_EQ(v.Name.str(), std::string(160, 'x')); }},
      {"name with the Enter line break", {{"Name", "Speed\n"}}, [](const TVar& v) { EXPECT_EQ(v.Name.str(), "Speed"); },
       "Name", "Speed"},
      {"expression on two lines", {{"txtExpressions", " [1,2] +\r\n[1,3] "}},
       [](const TVar& v) { EXPECT_EQ(v.Expressions.str(), "[1,2] +[1,3]"); }},
      {"Modbus address upper case", {{"txtModbusAdr", " %mw12 "}},
       [](const TVar& v) { EXPECT_EQ(v.ModbusAdr.str(), "%MW12"); }},
      {"unit as typed", {{"unita", " m/s"}}, [](const TVar& v) { EXPECT_EQ(v.Unit.str(), " m/s"); }},
      {"offset signed", {{"Offseta", "-2.5"}}, [](const TVar& v) { EXPECT_FLOAT_EQ(v.Offset, -2.5f); }, "Offseta",
       "-2.500000"},
      {"gain", {{"Factora", "0.5"}}, [](const TVar& v) { EXPECT_FLOAT_EQ(v.Gain, 0.5f); }, "Factora", "0.500000000"},
      {"limit", {{"HHa", "12.3456"}}, [](const TVar& v) { EXPECT_FLOAT_EQ(v.HH, 12.3456f); }, "HHa", "12.346"},
      {"alarm from the entry's number", {{"Alarma", "2:Trend Alarm", 2}}, [](const TVar& v) { EXPECT_EQ(v.ALM, 2); }},
      {"operation", {{"Operationa", "1:Desktop or box", 1}}, [](const TVar& v) { EXPECT_EQ(v.Opr, 1); }},
      {"PLC bit -1", {{"PLCBit", "-1:Bool", 0}}, [](const TVar& v) { EXPECT_EQ(v.PLCBit, -1); }},
      {"PLC bit 4", {{"PLCBit", "4:bit4", 5}}, [](const TVar& v) { EXPECT_EQ(v.PLCBit, 4); }, "PLCBit", "4:bit4"},
      {"statistic style", {{"ComboBox1", "2:Average", 2}}, [](const TVar& v) { EXPECT_EQ(v.Stat, 2); }},
      {"comparison", {{"jOp", "<>", 5}}, [](const TVar& v) { EXPECT_EQ(v.jOp, 5); }},
      {"reverse and syn", {{"Reverse", "1:Reverse", 1}, {"Syn", "1:Syn", 1}},
       [](const TVar& v) {
         EXPECT_EQ(v.Rev, 1);
         EXPECT_EQ(v.Syn, 1);
       }},
      {"spot check", {{"txtspotCheck", "8"}}, [](const TVar& v) { EXPECT_EQ(v.sChk, 8); }},
      {"texts trimmed", {{"txtTableName", " T1 "}, {"txtid", " 123456789012 "}},
       [](const TVar& v) {
         EXPECT_EQ(v.TableName.str(), "T1");
         // The twelve digits are trimmed of blanks and then cut to the ten the field holds.
         EXPECT_EQ(v.id.str(), "1234567890");
       }},
      {"DATETIME cut", {{"Stylea", "DATETIME", 8}},
       [](const TVar& v) {
         // The type field keeps seven characters, so the eight of DATETIME lose the last one.
         // Neither flag is set for it.
         EXPECT_EQ(v.Type.str(), "DATETIM");
         EXPECT_EQ(v.IsString, 0);
         EXPECT_EQ(v.IsBit, 0);
       }},
      {"typed unknown type", {{"Stylea", " abc ", -1}}, [](const TVar& v) { EXPECT_EQ(v.Type.str(), "abc"); }},
      {"INT length stays", {{"Stylea", "INT", 1}, {"StrLena", "100"}}, [](const TVar& v) { EXPECT_EQ(v.Len, 100); }},
      {"BIT", {{"Stylea", "BIT", 12}},
       [](const TVar& v) {
         // The two flags are derived from the type and exclude each other here; STRING sets the
         // other one.
         EXPECT_EQ(v.IsBit, 1);
         EXPECT_EQ(v.IsString, 0);
       }},
      {"head and tail", {{"sHead", "1.5"}, {"mTail", "-2"}, {"jValue", "3.25"}},
       [](const TVar& v) {
         EXPECT_FLOAT_EQ(v.sHead, 1.5f);
         EXPECT_FLOAT_EQ(v.mTail, -2.0f);
         EXPECT_FLOAT_EQ(v.jValue, 3.25f);
       }},
  };
  for (const ConversionCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a new record keeps one case from affecting the next.
    TVar v;
    Confirm(v, c.edits);
    c.check(v);
    if (c.shownControl) {
      // Showing the stored signal again proves the round trip: a decimal typed as 200 is kept as
      // 0xC8 and comes back as -56.
      EXPECT_EQ(Shown(v, c.shownControl), c.shown);
    }
  }
}

// The three string types cut the length to 48, whereas the INT case in the table above keeps 100.
TEST(SignalFieldsTest, StringTypesLimitTheLength) {
  for (const char* type : {"STRING", "LSTRING", "CHAR"}) {
    SCOPED_TRACE(type);
    TVar v;
    // True tells the caller that the typed length was reduced. The type comes from the text here,
    // since no list index is given.
    EXPECT_TRUE(Confirm(v, {{"Stylea", type}, {"StrLena", "100"}}));
    EXPECT_EQ(v.Len, 48);
    EXPECT_EQ(v.IsString, 1);
    EXPECT_EQ(v.IsBit, 0);
    EXPECT_EQ(Shown(v, "StrLena"), "48");
  }
  TVar v;
  // 48 is within the limit, so nothing is reduced and the result is false.
  EXPECT_FALSE(Confirm(v, {{"Stylea", "STRING"}, {"StrLena", "48"}}));
}

// A stored number may lie outside its list: jOp has six entries, so 7 has no place, and PLCBit
// ends at 31, so 40 has none. Such a field shows no selection, and confirming must not overwrite
// it.
TEST(SignalFieldsTest, ListWithoutSelectionKeepsTheStoredValue) {
  TVar v;
  v.Stat = 3;
  v.jOp = 7;
  v.Rev = 2;
  v.Syn = 9;
  v.PLCBit = 40;
  v.ALM = 5;
  v.Opr = 4;
  const std::vector<FieldValue> shown = ShowSignal(v);
  for (const char* control : {"ComboBox1", "jOp", "Reverse", "Syn", "PLCBit", "Alarma", "Operationa"})
    EXPECT_EQ(shown[RowIndex(control)].Index, -1) << control;
  // The target begins as a copy because a list without selection leaves what is already there; the
  // shown values alone could not restore these numbers.
  TVar back = v;
  StoreSignal(shown, back);
  EXPECT_EQ(back.Stat, 3);
  EXPECT_EQ(back.jOp, 7);
  EXPECT_EQ(back.Rev, 2);
  EXPECT_EQ(back.Syn, 9);
  EXPECT_EQ(back.PLCBit, 40);
  EXPECT_EQ(back.ALM, 5);
  EXPECT_EQ(back.Opr, 4);
}

// Confirming without typing must not alter the record. The numbers are chosen to survive their
// text form: Gain is shown with nine decimals and Offset with six, and Dec is positive because a
// value shown as negative comes back as its absolute value.
TEST(SignalFieldsTest, ShowThenStoreChangesNothing) {
  TVar v;
  v.Name = "Speed";
  v.Note = "MW10";
  v.Type = "REAL";
  v.Offset = -1.25f;
  v.Gain = 0.001f;
  v.HH = 100;
  v.jPort = 0xFFFFFFFFu;
  v.jCH = -1;
  v.Dec = 3;
  v.PLCBit = -1;
  v.Area = 12;
  v.Rate = 7;
  TVar back = v;
  StoreSignal(ShowSignal(v), back);
  // Comparing bytes covers fields that have no control too, and a failure names the offset that
  // changed.
  const auto* a = reinterpret_cast<const unsigned char*>(&back);
  const auto* b = reinterpret_cast<const unsigned char*>(&v);
  for (std::size_t i = 0; i < sizeof v; ++i) EXPECT_EQ(a[i], b[i]) << "byte " << i;
}

// Box i stands for bit i, so boxes 0 and 15 give 1 + 32768 = 32769, or 0x8001. The hex text is
// padded to four digits, as 10 shows with 0x000A.
TEST(SignalFieldsTest, GroupMask) {
  GroupBoxes boxes{};
  boxes[0] = boxes[15] = true;
  const uint16_t g = GroupCalc(boxes);
  EXPECT_EQ(g, 32769);
  EXPECT_EQ(GFlagHexText(g), "0x8001");
  EXPECT_EQ(GFlagDecimalText(g), "32769");
  EXPECT_EQ(GFlagHexText(10), "0x000A");
  EXPECT_EQ(GroupBoxesOf(g), boxes);
  EXPECT_EQ(GroupBoxCaptions()[0], "Bit0: Group");
  EXPECT_EQ(GroupBoxCaptions()[6], "Bit6: Diagnosis");
  // A bit without a name still gets its prefix, so that the captions keep one entry for each box.
  EXPECT_EQ(GroupBoxCaptions()[7], "Bit7: ");
  EXPECT_EQ(GroupBoxCaptions()[15], "Bit15: Device tree");
}

struct AddressCase {
  int kind;
  const char* type;
  const char* address;
  // The length is passed as typed text, not as a number.
  const char* strLen;
  bool valid;
};

// The same address can be good for one kind and refused for another: PIW256 passes for 27 but not
// for 1. The type counts as well, since MW10 passes for INT and fails for BIT. Case, outer blanks
// and a line break do not matter. Kind 25 accepts free text, and kind 12 accepts an empty address.
TEST(SignalFieldsTest, AddressCheckByKind) {
  const AddressCase cases[] = {
      {21, "INT", "mw10", "0", true},         {21, "INT", " MW10 \n", "0", true},
      {21, "BIT", "MW10", "0", false},        {21, "BIT", "m0.1", "0", true},
      {27, "INT", "PIW256", "0", true},       {1, "INT", "PIW256", "0", false},
      {3, "REAL", "DB5.DBD12", "0", true},    {23, "INT", "%mw1", "0", true},
      {31, "BIT", "%mw1", "0", false},        {18, "INT", "%R1", "0", true},
      {18, "INT", "%R40000", "0", false},     {29, "STRING", "abc[1]", "10", false},
      {29, "INT", "abc[1]", "0", true},       {25, "INT", "anything at all", "0", true},
      {12, "BIT", "", "0", true},
  };
  for (const AddressCase& c : cases)
    EXPECT_EQ(AddressValid(c.kind, c.type, c.address, c.strLen), c.valid)
        << c.kind << " " << c.type << " " << c.address;
  EXPECT_EQ(CheckedAddressText(" mw10\r\n"), "MW10");
  // The kinds for upper case and those for the builder overlap but are not the same set: 27 opens
  // the builder without having its address put in upper case, and 23 does the reverse.
  for (int kind : {1, 3, 18, 21, 23, 31}) EXPECT_TRUE(ConfirmUppercasesAddress(kind)) << kind;
  for (int kind : {4, 19, 25, 27, 29}) EXPECT_FALSE(ConfirmUppercasesAddress(kind)) << kind;
  for (int kind : {1, 3, 21, 27}) EXPECT_TRUE(OpensS7Builder(kind)) << kind;
  for (int kind : {19, 25, 23}) EXPECT_FALSE(OpensS7Builder(kind)) << kind;
}

struct HintCase {
  // The kinds in one list share the same hint lines, and the test runs each of them.
  std::vector<int> kinds;
  const char* type;
  std::size_t lines;
  const char* first;
  const char* last;
};

TEST(SignalFieldsTest, HintTable) {
  const HintCase cases[] = {
      {{21, 27}, "BIT", 4, "Ix.x", "DBx.DBXx.x"},
      {{21, 27}, "STRING", 5, "IBx", "PIBx"},
      {{21, 27}, "INT", 17, "IBx", "PIDx"},
      {{19}, "BIT", 6, "Ix.x", "SMx.x"},
      {{19}, "CHAR", 6, "IBx", "SMBx"},
      {{19}, "REAL", 11, "IBx  IWx  IDx", "HCx"},
      {{4, 17}, "BIT", 17, "SM", "DY(HEX)"},
      {{4, 17}, "STRING", 11, "SD", "ZR(HEX)"},
      {{1, 3}, "BIT", 4, "Ix.x", "DBx.DBXx.x"},
      {{1, 3}, "LSTRING", 4, "IBx", "DBx.DBBx"},
      {{1, 3}, "WORD", 14, "IBx", "DBx.DBDx"},
      {{23, 31}, "BIT", 4, "", "%I1 ~ %I65408 (1xxxxx or %Ixxxxx)"},
      {{23, 31}, "INT", 4, "", "%IW1 ~ %IW64968 (3xxxxx or %AIxxxxx)"},
      {{18}, "BIT", 9, "%I1~%I32768", "%G1~%G7680"},
      {{18}, "INT", 5, "", "%W1~%W33554432"},
      {{29}, "STRING", 4, "", "abc..."},
      {{29}, "INT", 4, "", "abc...[...]"},
  };
  for (const HintCase& c : cases)
    for (int kind : c.kinds) {
      SCOPED_TRACE(std::to_string(kind) + " " + c.type);
      const std::vector<std::string> lines = AddressHints(kind, c.type);
      // The count is asserted first because front() and back() need a vector that is not empty.
      ASSERT_EQ(lines.size(), c.lines);
      EXPECT_EQ(lines.front(), c.first);
      EXPECT_EQ(lines.back(), c.last);
      EXPECT_TRUE(ShowsAddressHints(kind));
    }
  // Whether hints are shown depends on the kind, but the lines depend on the type as well: kind 29
  // shows hints and still has no lines for CHAR.
  EXPECT_TRUE(AddressHints(29, "CHAR").empty());
  EXPECT_TRUE(AddressHints(25, "INT").empty());
  EXPECT_FALSE(ShowsAddressHints(25));
  EXPECT_FALSE(ShowsAddressHints(12));
  EXPECT_EQ(ModbusRangeTexts("BIT").first, "%M1 ~ %M65408 (0xxxxx or %Qxxxxx)");
  EXPECT_EQ(ModbusRangeTexts("INT").second, "%IW1 ~ %IW64968 (3xxxxx or %AIxxxxx)");
  const LengthHints h = SignalLengthHints();
  // These texts repeat the limits that StoreSignal applies: 160 characters for the name and 48 for
  // a string's length.
  EXPECT_EQ(h.Name, "<=160chars");
  EXPECT_EQ(h.StrLen, "<=48 for string");
  EXPECT_EQ(h.Expression, "<=255chars");
}

struct EnterCase {
  const char* control;
  const char* type;
  const char* text;
  const char* rewritten;  // null: left as typed
  // The order of the targets matters. Factora names StrLena first and BitBtn1 second.
  std::vector<std::string> next;
};

TEST(SignalFieldsTest, EnterTable) {
  // Enter rewrites a number in its control's own format: six decimals for Offseta, nine for
  // Factora, three for the limits and sHead. Offseta, Factora and StrLena lose a minus sign, while
  // txtMin, LLa, jPort and vCH keep it. A rate above the limit becomes 0, as it does when stored.
  // The signal type changes the next control for txtExpressions and unita: from unita, BIT goes on
  // to BitBtn1, CHAR to StrLena and REAL to Offseta.
  const EnterCase cases[] = {
      {"Name", "INT", "Speed", nullptr, {"Note"}},
      {"Note", "INT", "MW10", nullptr, {"Zym_symbol"}},
      {"Zym_symbol", "INT", "F1.speed", nullptr, {"txtExpressions"}},
      {"Zym_symbol", "BIT", "F1.on", nullptr, {"txtExpressions"}},
      {"txtExpressions", "BIT", "", nullptr, {"BitBtn1"}},
      {"txtExpressions", "INT", "", nullptr, {"unita"}},
      {"unita", "BIT", "", nullptr, {"BitBtn1"}},
      {"unita", "CHAR", "", nullptr, {"StrLena"}},
      {"unita", "REAL", "", nullptr, {"Offseta"}},
      {"Offseta", "INT", "-2.5", "2.500000", {"Factora"}},
      {"Factora", "INT", "-0.5", "0.500000000", {"StrLena", "BitBtn1"}},
      {"HHa", "INT", "1", "1.000", {"HIa"}},
      {"txtMin", "INT", "-3", "-3.000", {"HIa"}},
      {"HIa", "INT", "2", "2.000", {"LOa"}},
      {"LOa", "INT", "2", "2.000", {"LLa"}},
      {"LLa", "INT", "-2", "-2.000", {"BitBtn1"}},
      {"StrLena", "INT", "-12", "12", {"BitBtn1"}},
      {"txtRate", "INT", "4294967291", "0", {"BitBtn1"}},
      {"jPort", "INT", "-1", "-1", {"BitBtn1"}},
      {"vCH", "INT", "-1", "-1", {"BitBtn1"}},
      {"sHead", "INT", "1.5", "1.500", {"BitBtn1"}},
      {"txtGroup", "INT", "Line 1", nullptr, {"BitBtn1"}},
      {"txtNameC", "INT", "Coil", nullptr, {"BitBtn1"}},
  };
  for (const EnterCase& c : cases) {
    SCOPED_TRACE(c.control);
    const std::optional<std::string> r = EnterRewrite(c.control, c.text);
    if (c.rewritten) {
      // Stops the test before an empty optional is dereferenced in the next check.
      ASSERT_TRUE(r);
      EXPECT_EQ(*r, c.rewritten);
    } else {
      EXPECT_FALSE(r);
    }
    EXPECT_EQ(EnterTargets(c.control, c.type), c.next);
  }
  EXPECT_TRUE(IsMemoControl("Name"));
  EXPECT_FALSE(IsMemoControl("unita"));
}

// A configuration with one connection of `kind` (port 5, 4 channels) and
// its tree: root, connection node, signal node 3.
class EditedSignalTest : public ::testing::Test {
 protected:
  void SetUp() override { Publish(21); }
  // The mode, the opened files and the published configuration are global, so a test that switches
  // to mode 3 would otherwise affect the tests after it.
  void TearDown() override {
    MutexLock lock(WorkspaceMutex);
    ConfigMode = 0;
    OpenedDataFiles.clear();
    OpenedDataFileCount = 0;
    PublishConnectionConfig(ConnectionConfig{});
  }
  // Publishes the configuration before the nodes are added. Port 5 and channel 3 in the captions
  // match the header and the entry filled here, which is how a node is tied to its signal.
  void Publish(int kind) {
    ConnectionConfig cfg;
    TConnection c;
    ParseConnectionHeader("5,4CH,10ms,," + std::to_string(kind) + ",Line", &c);
    c.Vars[3].Name = "Old";
    c.Vars[3].Note = "MW2";
    // A new ConnectionConfig already has an entry at index 0, so the connection lands at index 1,
    // while ConnectionCount counts just the real one.
    cfg.Connections.push_back(c);
    cfg.ConnectionCount = 1;
    PublishConnectionConfig(std::move(cfg));
    root_ = tree_.AddRoot("Zym");
    connection_ = root_->AddChild("5:Line");
    signal_ = connection_->AddChild("3:Old,MW2");
  }
  MemoryTree tree_;
  TreeNode *root_, *connection_, *signal_;
};

TEST_F(EditedSignalTest, FindsChangesAndPublishesOnce) {
  SignalLocation where;
  TVar v;
  uint16_t kind = 0;
  ASSERT_TRUE(FindEditedSignal(signal_, &where, &v, &kind));
  EXPECT_EQ(kind, 21);
  EXPECT_EQ(where.PortNumber, 5);
  EXPECT_EQ(where.ConnectionIndex, 1);
  EXPECT_EQ(where.Channel, 3);
  EXPECT_EQ(v.Name.str(), "Old");
  // Holding the old snapshot shows that a change publishes a new configuration instead of writing
  // into the one readers may still have.
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  ASSERT_TRUE(ChangeSignal(where, [](TVar& s) { s.Name = "Speed"; }));
  const ConnectionConfigPtr after = CurrentConnectionConfig();
  EXPECT_NE(before, after);
  EXPECT_EQ(before->Connections[1].Vars[3].Name.str(), "Old");  // a holder keeps its snapshot
  EXPECT_EQ(after->Connections[1].Vars[3].Name.str(), "Speed");

  // A connection node and the root are not signals, and channel 9 lies beyond the four channels of
  // the connection.
  EXPECT_FALSE(FindEditedSignal(connection_, &where, &v, &kind));
  EXPECT_FALSE(FindEditedSignal(root_, &where, &v, &kind));
  EXPECT_FALSE(FindEditedSignal(connection_->AddChild("9:Gone"), &where, &v, &kind));
  SignalLocation gone = where;
  gone.Channel = 9;
  // A location that no longer exists must be refused before the change function is called; the
  // function itself reports a failure if it runs.
  EXPECT_FALSE(ChangeSignal(gone, [](TVar&) { ADD_FAILURE(); }));
  gone.PortNumber = 6;
  EXPECT_FALSE(ChangeSignal(gone, [](TVar&) { ADD_FAILURE(); }));
}

TEST_F(EditedSignalTest, OpenedFileListChangedInPlace) {
  {
    MutexLock lock(WorkspaceMutex);
    // Row 1 is the one in use. Row 0 keeps its default contents.
    OpenedDataFiles.resize(2);
    OpenedDataFileCount = 2;
    OpenedDataFiles[1].ConnectionNumber = 1;
    // The file gets its own copy of the list, so a change to one of the two can be told apart from
    // a change to the other.
    OpenedDataFiles[1].FileConnections = CurrentConnectionConfig()->Connections;
    ConfigMode = 3;
  }
  // The root's image index carries the row of the opened file, from which FileRow is read.
  root_->SetImageIndex(1);
  SignalLocation where;
  // Record and kind are optional results and may be null when the location is enough.
  ASSERT_TRUE(FindEditedSignal(signal_, &where, nullptr, nullptr));
  EXPECT_EQ(where.FileRow, 1);
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  ASSERT_TRUE(ChangeSignal(where, [](TVar& s) { s.Name = "File"; }));
  // With an opened file the list is changed where it stands and no new configuration is published,
  // so the snapshot pointer stays the same.
  EXPECT_EQ(before, CurrentConnectionConfig());
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(OpenedDataFiles[1].FileConnections[1].Vars[3].Name.str(), "File");
  EXPECT_EQ(CurrentConnectionConfig()->Connections[1].Vars[3].Name.str(), "Old");
}

TEST_F(EditedSignalTest, NodeRefreshInTheFillOrder) {
  signal_->SetStateIndex(kImageAnalog);
  // The address child has to come first: the property lines follow it, and the refresh finds both
  // by position.
  signal_->AddChild("Adr/note:MW2");
  {
    MutexLock lock(WorkspaceMutex);
    // Filling the node takes place under the lock; the refresh below is called without it.
    FillSignalNode(&tree_, signal_, false, 0);
  }
  const int children = signal_->ChildCount();
  ASSERT_GT(children, 30);
  TVar v;
  v.Name = "Speed";
  v.Note = "AI3";
  v.Type = "STRING";
  v.IsString = 1;
  v.GFlag = 0x8001;
  v.Offset = -2.5f;
  RefreshSignalNode(signal_, 3, v);
  EXPECT_EQ(signal_->Caption(), "3:Speed,AI3");
  EXPECT_EQ(signal_->StateIndex(), kImageText);
  // The refresh rewrites captions in place and neither adds nor removes children, so their order
  // from the fill must be kept.
  EXPECT_EQ(signal_->ChildCount(), children);
  EXPECT_EQ(signal_->Child(0)->Caption(), "Adr/note:AI3");
  const std::vector<std::string> lines = SignalPropertyLines(v);
  for (std::size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(signal_->Child(static_cast<int>(i) + 1)->Caption(), lines[i]);
  EXPECT_EQ(signal_->Child(3)->Caption(), "Offset:-2.500000");
  EXPECT_EQ(signal_->Child(9)->Caption(), "GFlag:0x8001");

  // An empty note also removes the comma from the caption.
  v.Note = "";
  v.IsString = 0;
  // The state image follows the two flags: text for IsString, bit for IsBit, and analog when both
  // are 0.
  v.IsBit = 1;
  RefreshSignalNode(signal_, 3, v);
  EXPECT_EQ(signal_->Caption(), "3:Speed");
  EXPECT_EQ(signal_->StateIndex(), kImageBit);
  v.IsBit = 0;
  RefreshSignalNode(signal_, 3, v);
  EXPECT_EQ(signal_->StateIndex(), kImageAnalog);
}

// A node whose properties were not filled in yet must not get them from a refresh; just the
// address caption is brought up to date.
TEST_F(EditedSignalTest, UnfilledNodeKeepsOnlyItsAddressChild) {
  signal_->AddChild("Adr/note:MW2");
  TVar v;
  v.Note = "MW4";
  RefreshSignalNode(signal_, 3, v);
  ASSERT_EQ(signal_->ChildCount(), 1);
  EXPECT_EQ(signal_->Child(0)->Caption(), "Adr/note:MW4");
}

// The editor is a global hook. Without one the call returns false and leaves the text as it was;
// with one, the hook edits the text in place and its result is passed on.
TEST(ExpressionEditorHookTest, NoneInstalledEditsNothing) {
  SetExpressionEditor(nullptr);
  std::string text = "[1,2]";
  EXPECT_FALSE(EditExpression(text, "Speed"));
  EXPECT_EQ(text, "[1,2]");
  SetExpressionEditor([](std::string& t, const std::string& name) {
    t += "+" + name;
    return true;
  });
  EXPECT_TRUE(EditExpression(text, "x"));
  EXPECT_EQ(text, "[1,2]+x");
  // Removes the hook so that later tests start without an editor.
  SetExpressionEditor(nullptr);
}

}  // namespace
}  // namespace zym
