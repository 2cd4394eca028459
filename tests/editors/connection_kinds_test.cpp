/*
 * Checks how the connection editor adapts to the connection kind: for a kind number and a language
 * table, ConnectionKindLayout yields the enabled fields with their captions, hints, presets and
 * list items. The fixture loads the language texts once, and the tests pass the first language on,
 * so the expected strings are those of LangStrs[0]. The tests go from the enabling table through
 * the defaults and the captions of single kinds to the byte order and baud lists. The reference
 * pages at the end are looked up by sheet number and take no language.
 */
#include <gtest/gtest.h>

#include <set>

#include "client/editors/connection_kinds.h"
#include "client/editors/reference_texts.h"

using namespace zym;

namespace {

class ConnectionKinds : public ::testing::Test {
 protected:
  // The layouts are built with texts from LangStrs, so these must be filled before the first test
  // runs; once per suite is enough because the tests just read them.
  static void SetUpTestSuite() { InitLanguageTexts(); }
  const TLangStr& en() { return LangStrs[0]; }
};

std::set<int> Kinds(std::initializer_list<int> k) { return std::set<int>(k); }

// Which kinds enable each field, as the editor's table gives them.
TEST_F(ConnectionKinds, EnablingTableOverEveryKind) {
  // Each row is the complete set for its field. A kind that is missing from a row must have the
  // field disabled, so a change to the enabling rules has to be made here too.
  const std::pair<KindField, std::set<int>> table[] = {
      {KindField::PLC_IP, Kinds({0, 5, 6, 8, 17, 18, 19, 20, 21, 22, 24, 25, 26, 27, 28, 29, 31, 32, 34, 36, 40, 50, 51,
                                 55, 56, 59, 62, 63})},
      {KindField::PLC_Mac, Kinds({1, 2, 54, 60, 61})},
      {KindField::MPI_DPNode, Kinds({3, 29, 59, 60, 61, 62, 63})},
      {KindField::MPI_DP, Kinds({3, 41})},
      {KindField::Slot, Kinds({0, 1, 3, 8, 21, 27, 40, 41})},
      {KindField::DB, Kinds({41, 60})},
      {KindField::BaudRate, Kinds({4, 10, 23, 30, 33, 41, 52, 58})},
      {KindField::StationAdr, Kinds({4, 23, 28, 31, 41})},
      {KindField::OPCServer, Kinds({12, 13, 15, 58})},
      {KindField::ModbusFunCode, Kinds({28})},
      {KindField::ModbusRegAdr, Kinds({28})},
  };
  // Running to 99 goes past 63, the highest kind in the table, so numbers without a page are
  // covered as well: for 64 each table row expects false.
  for (int kind = 0; kind <= 99; ++kind) {
    const KindLayout l = ConnectionKindLayout(kind, en());
    for (const auto& [field, kinds] : table)
      EXPECT_EQ(l.IsEnabled(field), kinds.count(kind) == 1) << "kind " << kind << " field " << static_cast<int>(field);
    // Swap works the other way round, enabled unless the kind is 12 or 13, and is therefore
    // checked by exclusion instead of by a row.
    EXPECT_EQ(l.IsEnabled(KindField::Swap), kind != 12 && kind != 13) << kind;
    // These are five of the eight kinds with a baud rate; 41, 52 and 58 enable BaudRate but must
    // leave this flag off.
    EXPECT_EQ(l.L10Enabled, Kinds({4, 10, 23, 30, 33}).count(kind) == 1) << kind;
    EXPECT_EQ(l.ModbusMemosVisible, kind == 28) << kind;
  }
}

// Kinds no page names (14, 16, 64..99) get every default.
TEST_F(ConnectionKinds, UnnamedKindsTakeTheDefaults) {
  for (int kind : {14, 16, 64, 70, 99}) {
    const KindLayout l = ConnectionKindLayout(kind, en());
    EXPECT_EQ(l.PortCaption, "Ethernet port") << kind;
    EXPECT_EQ(l.NoteCaption, "Note / DB table name");
    EXPECT_EQ(l.NoteHint, "<=63char");
    EXPECT_EQ(l.SlotCaption, "PLC CPU SLOT");
    EXPECT_TRUE(l.SlotMemo.empty());
    EXPECT_EQ(l.MPI_DPCaption, "MPI/DP address");
    EXPECT_EQ(l.DBCaption, "S7 DB");
    EXPECT_EQ(l.BaudRateCaption, "Baudrate");
    EXPECT_EQ(l.StationCaption, "Modbus Slave Station Address");
    EXPECT_EQ(l.PLC_MacCaption, "DataSource MAC");
    EXPECT_EQ(l.MPI_DPNodeCaption, "MPI/DP or RSLinx access path");
    EXPECT_EQ(l.MPI_DPNodeExample, "S7ONLINE");
    EXPECT_EQ(l.OPCServerCaption, "OPC Server");
    EXPECT_TRUE(l.OPCServerPreset.empty());
    EXPECT_EQ(l.SwapSelect, -1);
    EXPECT_TRUE(l.BaudItems.empty());
    // The bound stops one short of the last field. Swap is enabled for these kinds, so the loop
    // holds only while Swap stays the last KindField.
    for (std::size_t f = 0; f + 1 < kKindFieldCount; ++f) EXPECT_FALSE(l.Enabled[f]) << kind << " " << f;
  }
  std::set<int> named;
  for (const KindName& k : NamedConnectionKinds()) named.insert(k.Code);
  for (int kind : {14, 16, 64, 99}) EXPECT_EQ(named.count(kind), 0u);
  for (int kind : {0, 21, 27, 41, 58, 63}) EXPECT_EQ(named.count(kind), 1u);
}

TEST_F(ConnectionKinds, CaptionsAndPresetsByKind) {
  struct Case {
    int kind;
    // A pointer to one std::string member of KindLayout, so that a single table can cover
    // different captions; the loop below applies it with ".*".
    std::string KindLayout::*member;
    const char* text;
  } cases[] = {
      {11, &KindLayout::PortCaption, "RFM address"},
      {41, &KindLayout::PortCaption, "CAN beginning ID:"},
      {33, &KindLayout::PortCaption, "Serial port"},
      {60, &KindLayout::PortCaption, "Connection Id"},
      {26, &KindLayout::PortCaption, "Exchange ID:"},
      {56, &KindLayout::PortCaption, "Publisher Network Variable Id:"},
      {9, &KindLayout::PortCaption, "Profinet Device number:"},
      {8, &KindLayout::NoteCaption, "Profinet Device name"},
      {40, &KindLayout::NoteHint, "=18char"},
      {9, &KindLayout::NoteCaption, "Profinet Device name:"},
      {9, &KindLayout::NoteHint, "<=63char"},
      {13, &KindLayout::NoteCaption, "OPC Group / DB table name"},
      {8, &KindLayout::SlotCaption, "PLC CPU Kind"},
      {40, &KindLayout::SlotCaption, "Offset:"},
      {41, &KindLayout::SlotCaption, "CAN ID amount:"},
      {41, &KindLayout::MPI_DPCaption, "CAN device index:"},
      {41, &KindLayout::DBCaption, "CAN Channel(0/1):"},
      {60, &KindLayout::DBCaption, "Register bytes(1/2/4):"},
      {58, &KindLayout::BaudRateCaption, "Minimum sampling interval:"},
      {4, &KindLayout::StationCaption, "Drop number"},
      {41, &KindLayout::StationCaption, "CAN work mode:\r0:Normal 1:listen 2:self test"},
      {60, &KindLayout::PLC_MacExample, "0xFC200000"},
      {61, &KindLayout::MPI_DPNodeExample, "0x40000"},
      {12, &KindLayout::OPCServerCaption, "OPC Server name"},
      {12, &KindLayout::OPCServerPreset, "RSLinx OPC Server"},
      {15, &KindLayout::OPCServerCaption, "AMS NetId + Port"},
  };
  for (const auto& c : cases) EXPECT_EQ(ConnectionKindLayout(c.kind, en()).*c.member, c.text) << c.kind;
  // SlotMemo is a list of lines and not a std::string, so it cannot go through the member pointer
  // of the table.
  EXPECT_EQ(ConnectionKindLayout(8, en()).SlotMemo, (std::vector<std::string>{"0: S7-300", "1: S7-400", "2: S7-1500"}));
  // The placeholder AMS NetId: an address extended by ".1.1", then port 801.
  EXPECT_NE(ConnectionKindLayout(15, en()).OPCServerPreset.find(".1.1:801"), std::string::npos);
}

TEST_F(ConnectionKinds, ByteOrderAndBaudLists) {
  for (int kind : {8, 40, 12, 13, 21}) {
    const KindLayout l = ConnectionKindLayout(kind, en());
    // Kinds 8 and 40 expect 1, kind 21 expects -1, and the remaining 12 and 13, whose Swap field
    // is disabled, expect 0.
    EXPECT_EQ(l.SwapSelect, kind == 8 || kind == 40 ? 1 : kind == 21 ? -1 : 0) << kind;
  }
  for (int kind : {4, 10, 23, 30, 33, 52}) {
    const KindLayout l = ConnectionKindLayout(kind, en());
    // ASSERT ends the test here on a wrong size, since front() and back() must not be called on an
    // empty list.
    ASSERT_EQ(l.BaudItems.size(), 45u) << kind;
    EXPECT_EQ(l.BaudItems.front(), "50");
    EXPECT_EQ(l.BaudItems.back(), "3125000");
    EXPECT_EQ(l.BaudSelect, -1);
  }
  const KindLayout can = ConnectionKindLayout(41, en());
  ASSERT_EQ(can.BaudItems.size(), 17u);
  // BaudSelect is an index into BaudItems. This works for kinds that bring a selection, as 41 and
  // 58 do; the -1 of the kinds above is no index.
  EXPECT_EQ(can.BaudItems[static_cast<std::size_t>(can.BaudSelect)], "250k bps");
  const KindLayout ua = ConnectionKindLayout(58, en());
  EXPECT_EQ(ua.BaudItems[static_cast<std::size_t>(ua.BaudSelect)], "1000ms");
  EXPECT_EQ(SwapEntries().size(), 4u);
  // A separate list from the one of the kinds above: it starts at 1200, theirs at 50.
  EXPECT_EQ(DesignBaudRates().front(), "1200");
}

TEST_F(ConnectionKinds, ReferencePagesCarryTheirTexts) {
  for (int sheet = 2; sheet <= 6; ++sheet) EXPECT_FALSE(ConnectionReferencePage(sheet).Columns.empty()) << sheet;
  // A sheet number without a reference page gives a page with no columns instead of an error.
  EXPECT_TRUE(ConnectionReferencePage(7).Columns.empty());
  const std::string siemens = ConnectionReferencePage(2).Columns[1];
  EXPECT_NE(siemens.find("S7-1200/1500 variable address access by IP"), std::string::npos);
  const std::string modbus = ConnectionReferencePage(5).Columns[0];
  EXPECT_NE(modbus.find("FC3:  0 -> %MW1 -> 40001 -> %R00001"), std::string::npos);
}

}  // namespace
