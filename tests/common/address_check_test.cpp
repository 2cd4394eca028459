/*
 * Checks the address rules for S7, Modbus, GE and tag addressing, one table-driven test for each.
 * Every row holds the inputs and the verdict expected; the loop passes them to the checker and
 * streams the address and its type into the failure message, so a failing row can be found in its
 * table. Rows share no state and may be added or reordered freely.
 */
#include <gtest/gtest.h>

#include "common/address_check.h"

using namespace zym;

namespace {

// The verdict depends on kind, type and address together. "PIW256" with INT passes for kind 21 but
// fails for kind 1, and the access width must fit the type: REAL takes "MD10" and refuses "MW10".
// For kind 21 an empty address passes with DOUBLE or BIT but not with INT64 or DATETIME.
TEST(AddressCheck, S7) {
  struct Case {
    // Kept as int so that a failure prints a number; a uint8_t would be streamed as a character.
    int kind;
    const char* type;
    const char* address;
    bool ok;
  } cases[] = {
      {21, "INT", "DB10.DBW4", true},
      {21, "INT", "DB10.DBW4.1", false},  // two dots
      {21, "INT", "db10 . dbw4", true},
      {21, "INT", "DB10.DBB4", false},
      {21, "INT", "DB.DBW4", false},
      {21, "INT", "MW", false},
      {1, "INT", "PIW256", false},
      {21, "INT", "PIW256", true},
      {27, "WORD", "QW2", true},
      {1, "STRING", "PIB10", true},
      {3, "CHAR", "DB2.DBD8", true},
      {1, "LSTRING", "MW4", true},
      {21, "BIT", "I0.7", true},
      {21, "BIT", "I0.8", false},
      {21, "BIT", "Q12.07", true},
      {1, "BIT", "M3.0", true},
      {21, "BIT", "I0", false},
      {21, "BIT", "DB1.DBX2.3", true},
      {21, "BIT", "DB1.DBX2", false},
      {21, "BIT", "DB1.DBB2.3", false},
      {21, "BIT", "PIB1.2", false},
      {21, "REAL", "MW10", false},
      {21, "REAL", "MD10", true},
      {21, "DWORD", "PID4", true},
      {3, "DINT", "PID4", false},
      {21, "BYTE", "PIB0", true},
      {3, "SINT", "IB0", true},
      {1, "DATETIME", "DB3.DBB0", true},
      {21, "DATETIM", "MB7", true},
      {21, "INT64", "MW10", false},
      {21, "INT64", "", false},
      {21, "DATETIME", "", false},
      {21, "DOUBLE", "", true},
      {21, "BIT", "", true},
      {23, "REAL", "anything", true},  // other kinds are not checked
      {0, "INT64", "", true},
  };
  for (const auto& k : cases)
    EXPECT_EQ(CheckS7Address(static_cast<uint8_t>(k.kind), k.type, k.address), k.ok)
        << k.kind << " " << k.type << " " << k.address;
}

// Numbers start at 1 and the upper limit depends on the type: REAL ends at 64968, BIT at 65408.
// INT64 is refused with "%MW1" yet passes with an empty address.
TEST(AddressCheck, Modbus) {
  struct Case {
    const char* type;
    const char* address;
    bool ok;
  } cases[] = {
      {"REAL", "%MW64968", true}, {"REAL", "%MW64969", false}, {"REAL", "%MW0", false}, {"INT", "%iw1", true},
      {"STRING", "%IW12", true},  {"REAL", "%MW", false},      {"REAL", "%MW1A", false}, {"REAL", "MW1", false},
      {"BIT", "%M65408", true},   {"BIT", "%M65409", false},   {"BIT", "%i3", true},     {"BIT", "%MW1", false},
      {"INT64", "%MW1", false},   {"INT64", "", true},         {"BIT", "", true},
  };
  for (const auto& k : cases) EXPECT_EQ(CheckModbusAddress(k.type, k.address), k.ok) << k.type << " " << k.address;
}

// Each area has its own last number, such as 128 for "%S" and 7680 for "%G". An empty address does
// not excuse the type: it passes for INT and fails for " lstring".
TEST(AddressCheck, Ge) {
  struct Case {
    const char* type;
    const char* address;
    bool ok;
  } cases[] = {
      {"INT", "%R32640", true},  {"INT", "%R32641", false}, {"REAL", "%AI1", true},    {"WORD", "%AQ0", false},
      {"DINT", "%W33554432", true}, {"DINT", "%W33554433", false}, {"INT", "%M1", false}, {"INT", " %r5 ", true},
      {"BIT", "%S128", true},    {"BIT", "%S129", false},   {"BIT", "%SA1", true},     {"BIT", "%SC128", true},
      {"BIT", "%G7680", true},   {"BIT", "%G7681", false},  {"BIT", "%T1024", true},   {"BIT", "%Q32768", true},
      {"BIT", "%I32769", false}, {"BIT", "%R1", false},     {"STRING", "%R1", false},  {" lstring", "", false},
      {"INT", "", true},         {"INT", "%R", false},
  };
  for (const auto& k : cases) EXPECT_EQ(CheckGeAddress(k.type, k.address), k.ok) << k.type << " " << k.address;
}

// One index is allowed and must end the tag, so even a blank after "]" fails. STRING and LSTRING
// rows with an index are refused.
TEST(AddressCheck, Tag) {
  struct Case {
    const char* type;
    const char* tag;
    int16_t length;
    bool ok;
  } cases[] = {
      {"REAL", "Line1.Speed[3]", 0, true}, {"REAL", "A[1]B", 0, false},   {"REAL", "A[1][2]", 0, false},
      {"REAL", "A[1", 0, false},           {"REAL", "A]1[", 0, false},    {"REAL", "A[1] ", 0, false},
      {"STRING", "Name[2]", 0, false},     {"STRING", "Name", 83, false}, {"STRING", "Name", 82, true},
      {"LSTRING", "N[1]", 10, false},      {"CHAR", "C1", 0, false},      {"CHAR", "  ", 0, true},
      {"INT", "Plain.Tag", 0, true},
  };
  for (const auto& k : cases) EXPECT_EQ(CheckTagAddress(k.type, k.tag, k.length), k.ok) << k.type << " " << k.tag;
}

}  // namespace
