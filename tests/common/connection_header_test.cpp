/*
 * GoogleTest cases that check how one comma-separated line of text is turned into a `TConnection`,
 * written back, and validated. Many go through `Parsed`; the others build or pre-fill a record
 * first, to see what formatting escapes and what parsing leaves alone. The recurring rule is the
 * round trip: text written by `FormatConnectionHeader` must parse back to the same values.
 * Validation also leaves its messages in the global `ConfigErrorTexts`, with `ConfigMessageRow` as
 * an optional source for them, so a test that sets that hook has to clear it again.
 */
#include <gtest/gtest.h>

#include <string>

#include "common/connection_header.h"
#include "common/convert.h"

using namespace zym;

namespace {

// Starts from a fresh record, so a field missing from the header shows its default rather than a
// value left by an earlier parse.
TConnection Parsed(const std::string& header) {
  TConnection c;
  ParseConnectionHeader(header, &c);
  return c;
}

TEST(ConnectionHeader, ExampleReadsEveryField) {
  const TConnection c = Parsed("5,64CH,10.000ms,192.168.0.10,21S,Mill,192.168.0.216");
  EXPECT_EQ(c.Port, 5);
  EXPECT_EQ(c.CH, 64);
  EXPECT_DOUBLE_EQ(c.TBase, 10.0);
  EXPECT_EQ(c.PLC_IP.str(), "192.168.0.10");
  EXPECT_EQ(c.Kind, 21);
  EXPECT_EQ(c.Swap, 1);
  EXPECT_EQ(c.Note.str(), "Mill");
  EXPECT_EQ(c.PC_IP.str(), "192.168.0.216");
  // Element 0 is always present and the signals count from 1, so 64 channels need 65 elements.
  EXPECT_EQ(c.Vars.size(), 65u);
  EXPECT_EQ(ConnectionCaption(&c), "5:Mill");
}

TEST(ConnectionHeader, FormatsBackToTheSameText) {
  const char* headers[] = {
      "5,64CH,10.000ms,192.168.0.10,21S,Mill,192.168.0.216",
      "7,0CH,0.000ms,,0",  // the kind is always written
      ("9,2CH,0.500ms,10.0.0.2,3W,Stand 2,10.0.0.1,2,300,9600,FC3,40001,00-1B-1B-01-02-03,S7ONLINE,4,17,"
       "OPC.Server,10.0.0.9,10.0.0.8,20"),
      "11,1CH,1.000ms,,11A,,,,,,,,,,,,,,,5",
      "12,1CH,1.000ms,,12P",
  };
  // The comparison is exact: an empty field in the middle keeps its comma because a later field is
  // set, while empty fields at the end are not written at all.
  for (const char* h : headers) {
    const TConnection c = Parsed(h);
    EXPECT_EQ(FormatConnectionHeader(&c), h);
  }
}

// The unit and the channel suffix may be missing or in either case, and the sign of the period is
// dropped, so "-5" reads as 5.0. The swap letter counts only after the digits: "21s" gives swap 1,
// "S21" gives 0.
TEST(ConnectionHeader, TolerantFieldSpellings) {
  struct Case {
    const char* header;
    int ch;
    double period;
    int kind, swap;
  } cases[] = {
      {"1,64CH,10ms,,21s", 64, 10.0, 21, 1},
      {"1,64ch,10.0 ms,,21", 64, 10.0, 21, 0},
      {"1,64,-5,,S21", 64, 5.0, 21, 0},
      {"1,1CH,0.05ms,,4w", 1, static_cast<double>(0.05f), 4, 2},
  };
  for (const auto& k : cases) {
    const TConnection c = Parsed(k.header);
    EXPECT_EQ(c.CH, k.ch) << k.header;
    EXPECT_DOUBLE_EQ(c.TBase, k.period) << k.header;  // the 32-bit float value, as stored
    EXPECT_EQ(c.Kind, k.kind) << k.header;
    EXPECT_EQ(c.Swap, k.swap) << k.header;
  }
}

TEST(ConnectionHeader, ValidationCodes) {
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"5,64CH,10.000ms,192.168.0.10,21S,Mill", 0},
      {"3000000000,40000CH,10ms,,21", 2},  // the last failing check names the code
      {"-1,1CH,10ms,,21", 1},
      {"5", 4},  // no comma (1), and no period either (4)
      {"5,1CH,0.005ms,,21", 4},
      {"5,1CH,0.01ms,,21", 4},  // its float lies just below 0.01
      {"5,1CH,0.011ms,,21", 0},
      {"5,1CH,10ms,,1000", 0},
      {"5,1CH,10ms,,1001", 6},
      {"5,30000CH,10ms,,1", 0},
      {"5,30001CH,10ms,,1", 2},
      {"Sample", 1},
      {"DataBase", 1},
      {"quality data record", 1},
  };
  // "Sample" has neither a comma nor a period, just like "5", yet gives 1 instead of 4: settings
  // section names keep code 1.
  for (const auto& k : cases) EXPECT_EQ(ValidateConnectionHeader(k.name), k.code) << k.name;
}

TEST(ConnectionHeader, ErrorTextsFollowTheMessageRows) {
  ValidateConnectionHeader("5");
  EXPECT_EQ(ConfigErrorTexts[1], "The address of data source is error!\r\rThe normal range is 0 ~ 2048000000.");
  EXPECT_EQ(ConfigErrorTexts[2], "The number of AI or STRING is error!\r\rThe normal range is 1 ~ 30000.");
  EXPECT_EQ(ConfigErrorTexts[3], "The DI number is error!\r\rThe normal range is 1 ~ 8*3750 = 30000.");
  EXPECT_EQ(ConfigErrorTexts[6], "The type of data source is error!\r\rThe normal range is 0 ~ 30.");
  EXPECT_EQ(ConfigErrorTexts[7], "");
  EXPECT_EQ(ConfigErrorTexts[9], "The address of data source is error!");

  // With a hook set, its row text replaces the built-in wording, and the limit is still appended
  // by the code: row 65 plus "2048000000." makes message 1.
  ConfigMessageRow = [](int row) { return "row" + std::to_string(row) + ":"; };
  ValidateConnectionHeader("5");
  EXPECT_EQ(ConfigErrorTexts[1], "row65:2048000000.");
  EXPECT_EQ(ConfigErrorTexts[8], "row71:");
  // The hook is global, so leaving it set would change the messages seen by every later test in
  // this process.
  ConfigMessageRow = nullptr;
}

TEST(ConnectionHeader, AddressFields) {
  struct Case {
    const char* field;
    uint8_t ip[4];
    const char* written;
  } cases[] = {
      {"10.0.0.1", {10, 0, 0, 1}, "10.0.0.1"},
      {"10-0-0-1", {0, 0, 0, 0}, ""},  // no "." at all
      {"10.0.0.300", {0, 0, 0, 0}, ""},
      {"255.255.255.255", {0, 0, 0, 0}, ""},
  };
  for (const auto& k : cases) {
    // Thirteen commas after the kind, which is field 5, put the address in field 18 and its copy
    // in field 19.
    const TConnection c = Parsed(std::string("1,0CH,1ms,,1,,,,,,,,,,,,,") + k.field + "," + k.field);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(c.RetransmitIP[i], k.ip[i]) << k.field;
      EXPECT_EQ(c.gotoIP[i], k.ip[i]) << k.field;
    }
    const std::string out = FormatConnectionHeader(&c);
    const std::string tail = *k.written ? std::string(",") + k.written + "," + k.written : "";
    EXPECT_EQ(out, "1,0CH,1.000ms,,1" + (tail.empty() ? "" : ",,,,,,,,,,,," + tail)) << k.field;
  }
}

// At least three decimals are written, and more only until the text reads back as the same float:
// 0.05 stops at "0.050", while 0.0625 needs a fourth digit.
TEST(ConnectionHeader, PeriodWithFewestDecimalsThatReadBack) {
  struct Case {
    double period;
    const char* text;
  } cases[] = {{10.0, "10.000ms"}, {0.0625, "0.0625ms"}, {0.05, "0.050ms"}, {0.00390625, "0.00390625ms"}};
  for (const Case& k : cases) {
    TConnection c;
    c.Port = 1;
    c.TBase = k.period;
    const std::string header = FormatConnectionHeader(&c);
    EXPECT_EQ(GetField(header, 3, ","), k.text) << k.period;
    EXPECT_EQ(HeaderPeriod(header), static_cast<float>(k.period)) << header;
  }
}

TEST(ConnectionHeader, IsIPv4) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"0.0.0.0", true},   {"...", true},          {"192.168.0.1", true},  {"192.168.0.1-5", true},
      {" 10 . 1 . 2 . 3 ", true}, {"255.255.255.255", false}, {"192.168.0", false}, {"192-168-0-1", false},
      {"1.2.3.4.5", false}, {"1.2.3.256", false},  {"1.2.3.x", true},      {"", false},
  };
  for (const auto& k : cases) EXPECT_EQ(IsIPv4(k.text), k.ok) << k.text;
}

TEST(ConnectionHeader, SignalsSizedKeptAndDefaulted) {
  TConnection c;
  c.Vars.resize(3);
  c.Vars[1].Name = "kept";
  c.Vars[1].Type = "INT";
  c.Vars[1].Gain = 2;
  ParseConnectionHeader("3,4CH,10ms,,21", &c);
  // An assertion that stops the test, because the lines below index up to element 4.
  ASSERT_EQ(c.Vars.size(), 5u);
  EXPECT_EQ(c.Vars[1].Name.str(), "kept");
  EXPECT_EQ(c.Vars[1].Type.str(), "INT");
  EXPECT_EQ(c.Vars[1].Gain, 2.0f);
  // Element 2 existed before the parse but was never filled in, and it ends up with the same
  // defaults as the new elements 3 and 4.
  for (int i = 2; i <= 4; ++i) {
    EXPECT_EQ(c.Vars[i].Type.str(), "REAL");
    EXPECT_EQ(c.Vars[i].Gain, 1.0f);
  }
  // A count that failed validation leaves only element 0.
  ParseConnectionHeader("3,-4CH,10ms,,21", &c);
  EXPECT_EQ(c.Vars.size(), 1u);
  ParseConnectionHeader("3,1CH", nullptr);  // no record: nothing happens
}

// Each identifier covers eight signals, counted up from the port: 416 is 0x1A0, so signal 8 is its
// Byte7 and signal 9 starts 0x1A1 at Byte0. A name that is already set is kept, but the type
// becomes BYTE for all of them.
TEST(ConnectionHeader, CanSignalsAreBytesWithGeneratedNames) {
  TConnection c;
  c.Vars.resize(3);
  c.Vars[2].Name = "custom";
  ParseConnectionHeader("416,10CH,1ms,,41", &c);
  EXPECT_EQ(c.Vars[1].Name.str(), "0x000001A0_Byte0");
  EXPECT_EQ(c.Vars[2].Name.str(), "custom");
  EXPECT_EQ(c.Vars[8].Name.str(), "0x000001A0_Byte7");
  EXPECT_EQ(c.Vars[9].Name.str(), "0x000001A1_Byte0");
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(c.Vars[i].Type.str(), "BYTE");
}

// A comma, a bracket or a line break in a text field used to end up in the
// section name as it stood and broke the connection when read again.
TEST(ConnectionHeader, TextFieldsSurviveFormatting) {
  TConnection c;
  c.Port = 5;
  c.CH = 1;
  c.TBase = 10;
  c.Kind = 21;
  c.Note = "Mill, stand [2]\r\nnew";
  c.OPCServer = "Srv,A";
  const std::string header = FormatConnectionHeader(&c);
  EXPECT_EQ(header.find_first_of("[]\r\n"), std::string::npos);
  // A comma is stored as a backtick and restored by parsing. Brackets and line breaks are removed
  // for good, so the note comes back as "Mill, stand 2new".
  EXPECT_EQ(header, "5,1CH,10.000ms,,21,Mill` stand 2new,,,,,,,,,,,Srv`A");
  EXPECT_EQ(ValidateConnectionHeader(header), 0);
  const TConnection back = Parsed(header);
  EXPECT_EQ(back.Note.str(), "Mill, stand 2new");
  EXPECT_EQ(back.OPCServer.str(), "Srv,A");
  EXPECT_EQ(back.Port, 5);
}

TEST(ConnectionHeader, LongTextsAreCutToTheirFields) {
  // The 27-character address is cut to 23 characters and the 100-character note to 63.
  const TConnection c = Parsed("1,0CH,1ms,123456789012345678901234567,1," + std::string(100, 'n'));
  EXPECT_EQ(c.PLC_IP.str(), "12345678901234567890123");
  EXPECT_EQ(c.Note.size(), 63u);
  EXPECT_EQ(FormatConnectionHeader(nullptr), "");
  EXPECT_EQ(ConnectionCaption(nullptr), "");
}

// Case is ignored, but spacing is not: "DataFile" matches and "Data file" does not.
TEST(ConnectionHeader, SettingsSectionNames) {
  for (const char* n : {"sample", "FileName", "Quality data record", "DataFile", "Remain", "WatchDog", "Monitor",
                        "Database"})
    EXPECT_TRUE(IsSettingsSectionName(n)) << n;
  EXPECT_FALSE(IsSettingsSectionName("Data file"));
  EXPECT_FALSE(IsSettingsSectionName("5,1CH"));
}

}  // namespace

namespace {

// Time bases below a millisecond keep every digit a connection needs.
TEST(ConnectionHeader, TimeBaseReadsBackExactly) {
  struct Case {
    const char* header;
    const char* period;
  } cases[] = {
      {"1,8CH,0.0625ms,,50", "0.0625ms"},
      {"1,8CH,0.05ms,,55", "0.050ms"},
      {"1,8CH,10.0ms,,21", "10.000ms"},
      {"1,8CH,0.125ms,,56", "0.125ms"},
  };
  for (const auto& k : cases) {
    const TConnection c = Parsed(k.header);
    const std::string out = FormatConnectionHeader(&c);
    EXPECT_EQ(GetField(out, 3, ","), k.period) << k.header;
    const TConnection back = Parsed(out);
    // Exact equality is intended: the period is held with float precision, so 0.05 and the
    // rewritten "0.050" must give the identical value.
    EXPECT_EQ(back.TBase, c.TBase) << k.header;
  }
}

}  // namespace
