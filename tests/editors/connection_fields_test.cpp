/*
 * Checks the text rules of the connection editor: how typed values are confirmed, and how the
 * editor's fields become a header line and a record. The clamp and check functions are tested on
 * their own with tables of typed text. The remaining tests chain the conversions: fields go
 * through BuildHeaderText and ParseConnectionHeader into a TConnection, then back through
 * FormatConnectionHeader or FieldsFromConnection. Comparing both ends of the chain shows that
 * confirming, saving and reopening a connection lose nothing the tests set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "client/editors/connection_fields.h"
#include "common/connection_header.h"
#include "common/convert.h"
#include "common/frame_layout.h"

using namespace zym;

namespace {

// Hex input keeps its base but gets a lower-case prefix, upper-case digits and no leading zeros,
// so " 0x00ff " becomes "0xFF". Decimal input is read up to the first character that is not a
// digit, so "12ab" gives "12", and empty text gives "0".
TEST(ConnectionFields, PortNormalisation) {
  struct Case {
    const char* typed;
    const char* confirmed;
  } cases[] = {{"0X1f", "0x1F"}, {" 0x00ff ", "0xFF"}, {"2000", "2000"}, {"12ab", "12"}, {"", "0"}, {"-5", "-5"}};
  for (const auto& c : cases) EXPECT_EQ(NormalizePortText(c.typed), c.confirmed) << c.typed;
}

// Text within the range comes back as typed, and only a clamped value is replaced by the limit's
// own text. That is why "200" stays "200" while "500" becomes "200.0". Empty or unreadable text
// falls to the lower limit.
TEST(ConnectionFields, CountAndTimeBaseClamps) {
  struct Case {
    const char* typed;
    const char* confirmed;
  } counts[] = {{"0", "1"}, {"", "1"}, {"99999", "30000"}, {"30000", "30000"}, {"16", "16"}, {"30001", "30000"}};
  for (const auto& c : counts) EXPECT_EQ(ClampChannelCountText(c.typed), c.confirmed) << c.typed;
  // The lower bound is the hint's 0.05 ms: the 16 and 20 kHz kinds keep their periods.
  Case periods[] = {{"0.01", "0.05"}, {"0.05", "0.05"}, {"0.0625", "0.0625"}, {"500", "200.0"},
                    {"10.0", "10.0"}, {"200", "200"},   {"", "0.05"},         {"abc", "0.05"}};
  for (const auto& c : periods) EXPECT_EQ(ClampTimeBaseText(c.typed), c.confirmed) << c.typed;
}

TEST(ConnectionFields, SwapLettersAndProfinetName) {
  const char* letters[] = {"", "S", "W", "A", "P"};
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(SwapLetter(i), letters[i]);
  // An index of -1, as a list with no selection gives, must yield no letter rather than read
  // outside the table.
  EXPECT_EQ(SwapLetter(-1), "");
  // For kind 8 the name must be exactly 18 characters, counted after the surrounding blanks are
  // trimmed: 17 and 19 are both refused.
  EXPECT_TRUE(ProfinetNoteAccepted(8, std::string(18, 'a')));
  EXPECT_TRUE(ProfinetNoteAccepted(8, " " + std::string(18, 'a') + " "));
  EXPECT_FALSE(ProfinetNoteAccepted(8, std::string(17, 'a')));
  EXPECT_FALSE(ProfinetNoteAccepted(8, std::string(19, 'a')));
  EXPECT_TRUE(ProfinetNoteAccepted(40, std::string(17, 'a')));  // same hint, not checked
}

ConnectionFields ExampleFields() {
  ConnectionFields f;
  f.Port = "2000";
  f.CH = "16";
  f.TBase = "10.0";
  f.Kind = "21";
  f.SwapIndex = 1;
  f.Note = "Mill";
  f.SlotIndex = 2;
  return f;
}

TEST(ConnectionFields, HeaderExampleAndEmptySlot) {
  // The eight leading fields use 7 commas and the 12 unset ones add a comma each, so a built
  // header has 20 fields and 19 commas even when its tail is empty.
  EXPECT_EQ(BuildHeaderText(ExampleFields()), "2000,16CH,10.0ms,,21S,Mill,,2" + std::string(12, ','));
  ConnectionFields f = ExampleFields();
  f.SlotIndex = -1;
  const std::string h = BuildHeaderText(f);
  // GetField counts from 1, so field 8 is the slot. The text keeps "-1", but the record reads back
  // 255, the low 8 bits of -1.
  EXPECT_EQ(GetField(h, 8, ","), "-1");
  TConnection c;
  ParseConnectionHeader(h, &c);
  EXPECT_EQ(c.Slot, 255);
}

TEST(ConnectionFields, TypedCommaStaysInItsField) {
  ConnectionFields f = ExampleFields();
  f.Note = "A,B";
  f.OPCServer = "Srv,1";
  const std::string h = BuildHeaderText(f);
  // Still 19, as with no typed commas. If the one in the note acted as a separator, "B" would land
  // in PC_IP and the slot would move on by one field, which the checks below would show.
  EXPECT_EQ(CountCommas(h), 19);
  TConnection c;
  ParseConnectionHeader(h, &c);
  EXPECT_EQ(c.Note.str(), "A,B");
  EXPECT_EQ(c.OPCServer.str(), "Srv,1");
  EXPECT_EQ(c.PC_IP.str(), "");
  EXPECT_EQ(c.Slot, 2);
  // The writer has to protect the comma as well, or the note would split at the next load.
  TConnection again;
  ParseConnectionHeader(FormatConnectionHeader(&c), &again);
  EXPECT_EQ(again.Note.str(), "A,B");
}

// Every field set, for kinds of the different families: what Confirm builds
// reads back as the record that the configuration writer writes again.
TEST(ConnectionFields, HeaderRoundTripsThroughTheWriter) {
  struct Case {
    const char* kind;
    const char* period;
  } cases[] = {{"21", "10.0"}, {"8", "0.0625"}, {"12", "0.05"}, {"15", "10.0"}, {"41", "0.0625"}, {"58", "0.05"}};
  for (const auto& k : cases) {
    ConnectionFields f;
    f.Port = "0x1F";
    f.CH = "64";
    f.TBase = k.period;
    f.PLC_IP = "10.0.0.2";
    f.Kind = k.kind;
    f.SwapIndex = 3;
    f.Note = "Stand, 2";
    f.PC_IP = "10.0.0.1";
    f.SlotIndex = 4;
    f.DB = "300";
    f.BaudRate = " 250k bps ";
    f.ModbusFunCode = "FC3";
    f.ModbusRegAdr = "%MW40";
    f.PLC_Mac = "02-00-00-00-00-01";
    f.MPI_DPNode = "S7ONLINE";
    f.MPI_DP = "4";
    f.StationAdr = "17";
    f.OPCServer = " OPC.Server ";
    f.RetransmitIP = "10.0.0.9";
    f.gotoIP = "10.0.0.8";
    f.RetransmitInterval = "20";
    TConnection first;
    ParseConnectionHeader(BuildHeaderText(f), &first);
    EXPECT_EQ(first.Port, 31);
    // The period passes through a float, so 0.05 reads back as the float's value widened to
    // double. Comparing with the plain double 0.05 would fail.
    EXPECT_EQ(first.TBase, static_cast<double>(StrToFloatSafe(k.period))) << k.kind;
    EXPECT_EQ(first.Note.str(), "Stand, 2");
    EXPECT_EQ(first.BaudRate.str(), "250k bps");
    EXPECT_EQ(first.OPCServer.str(), "OPC.Server");
    EXPECT_EQ(first.MPI_DPNode.str(), "S7ONLINE");
    EXPECT_EQ(first.MPI_DP, 4);
    EXPECT_EQ(first.RetransmitIP[3], 9);
    TConnection second;
    ParseConnectionHeader(FormatConnectionHeader(&first), &second);
    // Comparing the stored bytes also covers fields the checks above don't name. Both buffers are
    // arrays, so sizeof a is the whole record size.
    uint8_t a[kStoredConnectionSize], b[kStoredConnectionSize];
    first.StoredBytes(a);
    second.StoredBytes(b);
    EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << k.kind << ": " << FormatConnectionHeader(&first);
  }
}

TEST(ConnectionFields, ActivationFillTexts) {
  TConnection c;
  ParseConnectionHeader("7,12CH,0.0625ms,10.0.0.2,41P,Line,10.0.0.1,3,1,500k bps,FC3,%MW5,,S7ONLINE,6,2,Srv,1.2.3.4,,9",
                        &c);
  const ConnectionFields f = FieldsFromConnection(c);
  EXPECT_EQ(f.Port, "7");
  EXPECT_EQ(f.CH, "12");
  // The fill writes ten decimals, so a short period such as 0.0625 survives an unchanged Confirm
  // without rounding.
  EXPECT_EQ(f.TBase, "0.0625000000");
  EXPECT_EQ(f.Kind, "41");
  EXPECT_EQ(f.SwapIndex, 4);
  EXPECT_EQ(f.SlotIndex, 3);
  EXPECT_EQ(f.BaudRate, "500k bps");
  EXPECT_EQ(f.MPI_DPNode, "S7ONLINE");
  EXPECT_EQ(f.MPI_DP, "6");
  EXPECT_EQ(f.StationAdr, "2");
  EXPECT_EQ(f.RetransmitIP, "1.2.3.4");
  // The header left this address empty, yet the fill shows four zeros. The comparison at the end
  // shows that both forms are written as the same header.
  EXPECT_EQ(f.gotoIP, "0.0.0.0");
  EXPECT_EQ(f.RetransmitInterval, "9");
  // Confirmed unchanged, the fill gives the same record back.
  TConnection back;
  ParseConnectionHeader(BuildHeaderText(f), &back);
  EXPECT_EQ(FormatConnectionHeader(&back), FormatConnectionHeader(&c));
}

// An edited connection shows, and on an unchanged Confirm keeps, the period
// it was configured with, not the common one the frame layout gave it.
TEST(ConnectionFields, ActivationFillShowsTheConfiguredPeriod) {
  ConnectionConfig config;
  config.ConnectionCount = 2;
  // Connections are numbered from 1, so two of them need three elements, and element 0 is not
  // used.
  config.Connections.resize(3);
  ParseConnectionHeader("1,1CH,20.0ms,,21", &config.Connections[1]);
  ParseConnectionHeader("2,1CH,2.0ms,,21", &config.Connections[2]);
  ComputeFrameLayout(config);
  const TConnection& c = config.Connections[1];
  // The layout has replaced 20.0 with the shorter period of the other connection. Without this
  // difference the checks below could not tell the two periods apart.
  ASSERT_EQ(c.TBase, 2.0);
  const ConnectionFields f = FieldsFromConnection(c);
  EXPECT_EQ(f.TBase, "20.0000000000");
  TConnection back;
  ParseConnectionHeader(BuildHeaderText(f), &back);
  EXPECT_EQ(back.ConfiguredPeriod, 20.0);
  // The writer uses three decimals and drops the empty fields at the end, unlike the header built
  // from the editor.
  EXPECT_EQ(FormatConnectionHeader(&back), "1,1CH,20.000ms,,21");
}

// The retransmit interval is one byte of milliseconds: Confirm refuses what
// would not fit rather than storing its low 8 bits.
TEST(ConnectionFields, RetransmitIntervalRange) {
  // Blanks around the number and hex are accepted. Cut to one byte, 300 would turn into 44 and
  // 0x1FF into 255.
  struct Case {
    const char* text;
    bool accepted;
  } cases[] = {{"", true},     {"0", true},     {" 255 ", true}, {"20", true},   {"256", false},
               {"300", false}, {"-1", false},   {"0x1FF", false}, {"0xFF", true}};
  for (const Case& c : cases) EXPECT_EQ(RetransmitIntervalAccepted(c.text), c.accepted) << "'" << c.text << "'";
}

TEST(ConnectionFields, PortViewAndModbusAddress) {
  // A negative port is replaced by its positive value and flagged as replaced. The hex view is
  // padded to eight upper-case digits.
  PortView v = PortViewOf("-5");
  EXPECT_TRUE(v.Replaced);
  EXPECT_EQ(v.Text, "5");
  EXPECT_EQ(v.Hex, "0x00000005");
  v = PortViewOf("0x1f");
  EXPECT_FALSE(v.Replaced);
  EXPECT_EQ(v.Hex, "0x0000001F");
  EXPECT_EQ(PortViewOf("2048000000").Hex, "0x7A120000");

  // The function code picks the prefix and the typed text supplies only the number, so "%MW40"
  // under FC1 becomes "%M40". A number below 1, or none at all, becomes 1.
  struct Case {
    const char* code;
    const char* typed;
    const char* result;
  } cases[] = {{"FC3", "40", "%MW40"}, {"FC3", "abc", "%MW1"}, {"FC1", "%MW40", "%M40"},
               {"FC2", "0", "%I1"},    {"FC4", "-3", "%IW1"},  {"FC4", "7", "%IW7"}};
  for (const auto& c : cases) EXPECT_EQ(ModbusStartAddress(c.code, c.typed), c.result) << c.code << c.typed;
  EXPECT_TRUE(ModbusStartAddressValid("%MW40"));
  EXPECT_FALSE(ModbusStartAddressValid("abc"));
  EXPECT_FALSE(ModbusStartAddressValid("0"));
}

}  // namespace
