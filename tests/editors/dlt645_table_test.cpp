/*
 * Checks the fixed DL/T 645 table, first by sample rows and then as a whole: unique identifiers,
 * rows per identifier family, and the identifiers of the harmonic rows, which can be computed.
 * Sample rows and failure messages count from 1, the table from 0.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "client/editors/dlt645_table.h"

using namespace zym;

namespace {

TEST(Dlt645Table, SampleRows) {
  const auto& t = Dlt645Table();
  ASSERT_EQ(t.size(), static_cast<std::size_t>(kDlt645RowCount));
  struct Row {
    int row;
    const char* id;
    const char* format;
    int bytes;
    const char* unit;
    const char* name;
  } rows[] = {
      {1, "00000000", "XXXXXX.XX", 4, "kWh", "(当前)组合有功总电能"},
      {6, "02010100", "XXX.X", 2, "V", "A相电压"},
      {12, "02030000", "XX.XXXX", 3, "kW", "瞬时总有功功率"},
      {24, "02060000", "X.XXX", 2, "", "总功率因数"},
      {37, "020A0101", "XX.XX", 2, "%", "A相电压1次谐波含量"},
      {100, "020B0101", "XX.XX", 2, "%", "A相电流1次谐波含量"},
      {130, "020B020A", "XX.XX", 2, "%", "B相电流10次谐波含量"},
      {163, "02800001", "XXX.XXX", 3, "A", "零线电流"},
      {172, "0280000A", "XXXXXXXX", 4, "分", "内部电池工作时间"},
  };
  for (const auto& r : rows) {
    const TDLT645_2007& e = t[static_cast<std::size_t>(r.row - 1)];
    EXPECT_EQ(e.FunCode, r.id) << r.row;
    EXPECT_EQ(e.Format, r.format) << r.row;
    EXPECT_EQ(e.ReturnByteNum, r.bytes) << r.row;
    EXPECT_EQ(e.Unit, r.unit) << r.row;
    EXPECT_EQ(e.Name, r.name) << r.row;
  }
}

// The blocks: identifiers unique and eight hex digits, and the row count of
// each identifier family.
TEST(Dlt645Table, Blocks) {
  const auto& t = Dlt645Table();
  std::set<std::string> ids;
  std::map<std::string, int> families;
  for (const auto& e : t) {
    ASSERT_EQ(e.FunCode.size(), 8u);
    EXPECT_EQ(e.FunCode.find_first_not_of("0123456789ABCDEF"), std::string::npos) << e.FunCode;
    ids.insert(e.FunCode);
    ++families[e.FunCode.substr(0, 4)];
  }
  // The set drops repeats, so equal sizes prove that no identifier occurs twice.
  EXPECT_EQ(ids.size(), t.size());
  const std::map<std::string, int> expected = {
      {"0000", 1}, {"0001", 1}, {"0002", 1}, {"0009", 1}, {"000A", 1}, {"0201", 3}, {"0202", 3},
      {"0203", 4}, {"0204", 4}, {"0205", 4}, {"0206", 4}, {"0207", 3}, {"0208", 3}, {"0209", 3},
      {"020A", 63}, {"020B", 63}, {"0280", 10}};
  // Comparing whole maps also catches a family that is not listed. The counts add up to 172, the
  // number of the last sample row.
  EXPECT_EQ(families, expected);
  // Every harmonic row carries its own phase and harmonic number.
  for (int i = 36; i < 162; ++i) {
    // Two blocks of 63 rows, each with three phases of 21 harmonics. For i = 129, k is 93 % 63 =
    // 30, the phase 30 / 21 + 1 = 2 and the harmonic 30 % 21 + 1 = 10, which gives 020B020A, the
    // sample row 130.
    const int k = (i - 36) % 63;
    // Eight digits and the terminating zero.
    char id[9];
    std::snprintf(id, sizeof id, "020%c%02X%02X", i < 99 ? 'A' : 'B', k / 21 + 1, k % 21 + 1);
    EXPECT_EQ(t[static_cast<std::size_t>(i)].FunCode, id) << i + 1;
  }
}

}  // namespace
