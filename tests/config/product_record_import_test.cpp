// The import's steps on a configuration and a logical list made here.
#include <cstring>
#include <string>
#include <vector>

#include "config/product_record_fixture.h"

namespace zym::testing {
namespace {

// Compares the exact spelling and gives null when the name is absent. The pointer leads into the
// caller's list, and its distance from Table[0] is the logical's number.
const TLogical* FindLogical(const LogicalList& list, const std::string& name) {
  for (int32_t n = 1; n <= list.Count; ++n)
    if (list.Table[static_cast<std::size_t>(n)].Name == name) return &list.Table[static_cast<std::size_t>(n)];
  return nullptr;
}

// The logical connection's signal names are the logicals' names, number for number.
void ExpectMirrored(const ConnectionConfig& config, const LogicalList& list) {
  const int c = PortIndex(config, -1);
  // A failed ASSERT leaves this helper but not the calling test. It keeps index 0 from being read
  // as a connection.
  ASSERT_NE(c, 0);
  const TConnection& L = config.Connections[static_cast<std::size_t>(c)];
  // Equal counts are required first, since the loop reads both tables up to list.Count.
  ASSERT_EQ(L.CH, list.Count);
  for (int32_t n = 1; n <= list.Count; ++n)
    EXPECT_EQ(L.Vars[static_cast<std::size_t>(n)].Name.str(), list.Table[static_cast<std::size_t>(n)].Name) << n;
}

TEST_F(ProductRecordTest, JudgeLogicalsPerPass) {
  ImportTeskConfig(WriteTesk("[G1]\npass=3\non=10,Stand1Load,,>,500\nspeed=10,Speed\n"));
  const LogicalList list = LogicalTableCopy();
  // Forward, reverse, forward for passes 1 to 3.
  const int16_t reverse[] = {0, 1, 0};
  for (int n = 1; n <= 3; ++n) {
    const TLogical* e = FindLogical(list, "Stand1Load-" + std::to_string(n));
    ASSERT_NE(e, nullptr) << n;
    // Stand1Load is channel 7 on port 10, so pass 2 gives "Hold([10:7],[-1:1],2)".
    EXPECT_EQ(e->Expr, "Hold([10:7],[-1:1]," + std::to_string(n) + ")");
    EXPECT_EQ(e->Reverse, reverse[n - 1]);
    EXPECT_EQ(e->Note, "DB1.DBD0");
    EXPECT_EQ(e->Group, "G1");
    // Matches the BasePeriod of 2 in the fixture's configuration.
    EXPECT_EQ(e->TBase, 2.0);
  }
  ExpectMirrored(*CurrentConnectionConfig(), list);
  EXPECT_TRUE(Logged(1600).empty());
}

struct JudgeCase {
  const char* text;
  LoggedLine line;
};

TEST_F(ProductRecordTest, JudgeOrSpeedNotFound) {
  // An unknown port is reported by its number alone, an unknown name as port and name. Far does
  // exist on port 10, but on its second connection, and the judge lookup does not reach that far.
  // The last case has a good judge and fails on the speed.
  const JudgeCase cases[] = {
      {"[G]\npass=2\non=30,Load\nspeed=10,Speed\n", {"SysUtil", 1600, "\"G\".judge.\"30\" is not found!"}},
      {"[G]\npass=2\non=10,Nope\nspeed=10,Speed\n", {"SysUtil", 1601, "\"G\".judge.\"10.Nope\" is not found!"}},
      {"[G]\npass=2\non=10,Far\nspeed=10,Speed\n", {"SysUtil", 1601, "\"G\".judge.\"10.Far\" is not found!"}},
      {"[G]\npass=2\non=10,Stand1Load\nspeed=10,Nope\n", {"SysUtil", 1603, "\"G\".speed.\"10.Nope\" is not found!"}},
  };
  for (const JudgeCase& c : cases) {
    // Log and logicals are emptied per case, so that lines or entries of the case before cannot
    // satisfy the checks.
    log_.clear();
    ResetLogicals();
    ImportTeskConfig(WriteTesk(c.text));
    EXPECT_EQ(Logged(c.line.code), std::vector<LoggedLine>{c.line}) << c.text;
    // The 2 are Pass and Thickness from Logicals.ini; a group without its judge or speed adds
    // none.
    EXPECT_EQ(LogicalCount(), 2) << c.text;  // no judge logicals
  }
}

TEST_F(ProductRecordTest, LogicalSignalCopiedPerPass) {
  // Thickness exists in Logicals.ini and is copied for both passes. Nothing does not, and is there
  // to produce the log lines checked at the end.
  ImportTeskConfig(WriteTesk("[G]\npass=2\non=10,Stand1Load\nspeed=10,Speed\nx=-1,Thickness\ny=-1,Nothing\n"));
  const LogicalList list = LogicalTableCopy();
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  ExpectMirrored(*config, list);
  const TConnection* L = LogicalConnection(*config);
  for (int n = 1; n <= 2; ++n) {
    const std::string name = "Thickness-" + std::to_string(n);
    const TLogical* e = FindLogical(list, name);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->Expr, "[20:2]*2");
    // Position in the table, which is also the channel on the logical connection.
    const int32_t number = static_cast<int32_t>(e - &list.Table[0]);
    const TVar& s = L->Vars[static_cast<std::size_t>(number)];
    // FFS=THK in Logicals.ini supplies the first part and the pass number the second, so pass 2
    // has THK_2.
    EXPECT_EQ(s.Zym_symbol.str(), "THK_" + std::to_string(n));
    EXPECT_EQ(s.Expressions.str(), "[20:2]*2");
    EXPECT_EQ(s.Note.str(), "mm gauge");
    EXPECT_EQ(s.Group.str(), "G");
    EXPECT_EQ(static_cast<int32_t>(s.jPort), -1);
    // The per-pass judge logical.
    const TLogical* judge = FindLogical(list, "Stand1Load-" + std::to_string(n));
    ASSERT_NE(judge, nullptr);
    // The copy of pass n must point at the judge logical of the same pass, not at the plant signal
    // or another pass.
    EXPECT_EQ(s.jCH, judge - &list.Table[0]);
    EXPECT_EQ(s.Rev, n == 2 ? 1 : 0);
    EXPECT_EQ(s.Gain, 1.0f);
  }
  // One missing name is logged twice, once for each of the two passes.
  EXPECT_EQ(Logged(1610), (std::vector<LoggedLine>(2, {"SysUtil", 1610, "\"Nothing\" is not found in Logicals.ini!"})));
}

TEST_F(ProductRecordTest, NamesCompareInTheirNormalForm) {
  // Capitals, the doubled space and the colon do not count when names are compared, so this finds
  // "Stand 1:Force" on port 20.
  ImportTeskConfig(WriteTesk("[G]\npass=2\non=20,stand  1 force\nspeed=20,GAUGE\n"));
  const LogicalList list = LogicalTableCopy();
  // The new logical takes the spelling of the configuration, not that of the imported file.
  const TLogical* e = FindLogical(list, "Stand 1:Force-1");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Expr, "Hold([20:1],[-1:1],1)");
  // The key has the pass as a suffix when the group has several passes; with a total of 1 the
  // plain normal form is returned.
  EXPECT_EQ(PassKey("Stand 1:Force", 2, 3), "stand 1 force-2");
  EXPECT_EQ(PassKey("Stand 1:Force", 2, 1), "stand 1 force");
}

TEST_F(ProductRecordTest, SecondImportChangesNothing) {
  // One group with several passes and one with a single pass, because they treat notes differently
  // and both must be stable on a repeat.
  const std::string path = WriteTesk(
      "[G]\npass=2\non=10,Stand1Load\nspeed=10,Speed\nx=-1,Thickness\nf=10,Force,Gauge\n"
      "[S]\npass=1\non=10,Stand1Load\nspeed=10,Speed\ng=20,Gauge,Exit side\n");
  ImportTeskConfig(path);
  // A copy of the table and a held pointer keep the first result available while the second import
  // publishes its own.
  const LogicalList first = LogicalTableCopy();
  const ConnectionConfigPtr before = CurrentConnectionConfig();
  ImportTeskConfig(path);
  const LogicalList second = LogicalTableCopy();
  const ConnectionConfigPtr after = CurrentConnectionConfig();
  ASSERT_EQ(first.Count, second.Count);
  for (int32_t n = 1; n <= first.Count; ++n) {
    EXPECT_EQ(first.Table[static_cast<std::size_t>(n)].Name, second.Table[static_cast<std::size_t>(n)].Name);
    EXPECT_EQ(first.Table[static_cast<std::size_t>(n)].Expr, second.Table[static_cast<std::size_t>(n)].Expr);
  }
  ASSERT_EQ(before->ConnectionCount, after->ConnectionCount);
  for (int c = 1; c <= before->ConnectionCount; ++c) {
    const TConnection& a = before->Connections[static_cast<std::size_t>(c)];
    const TConnection& b = after->Connections[static_cast<std::size_t>(c)];
    ASSERT_EQ(a.CH, b.CH) << c;
    // Compares raw bytes, so fields not named in this test count too, and so do bytes behind the
    // end of a stored text. On a difference the two notes are printed.
    for (int ch = 1; ch <= a.CH; ++ch)
      EXPECT_EQ(std::memcmp(&a.Vars[static_cast<std::size_t>(ch)], &b.Vars[static_cast<std::size_t>(ch)], sizeof(TVar)), 0)
          << c << ":" << ch << " " << a.Vars[static_cast<std::size_t>(ch)].Note.str() << " / "
          << b.Vars[static_cast<std::size_t>(ch)].Note.str();
  }
  EXPECT_EQ(after->Connections[1].Vars[4].Note.str(), "DB10.DBD4");  // multi-pass: the plant signal keeps its note
  // Gauge had no note, so the single-pass group gives it the file's note, and the second import
  // must not append it again.
  EXPECT_EQ(after->Connections[2].Vars[2].Note.str(), "Exit side");
}

TEST_F(ProductRecordTest, MissingLogicalConnectionIsAppendedWithItsNote) {
  // Without entries in Logicals.ini the workspace starts with no logicals, which the ASSERT below
  // confirms.
  WriteAll(dir_ / "Logicals.ini", "");
  TeskiniReadText("[G]\nx=-1,Thickness\n", "t.ini");
  TeskWorkspace ws = TeskWorkspace::FromCurrent();
  ASSERT_EQ(ws.LogicalCount(), 0);
  // No connection has port -1 yet, so this call appends one. The fixture has three, and the new
  // one becomes number 4.
  const int c = ConnectionIndexForPort(ws, -1);
  ASSERT_EQ(c, 4);
  const TConnection& L = ws.Config().Connections[4];
  EXPECT_EQ(L.Kind, 25);
  EXPECT_EQ(L.Note.str(), "Logicals");
  EXPECT_EQ(L.TBase, 2.0);
  // A repeated call finds the connection made before and adds no second one.
  EXPECT_EQ(ConnectionIndexForPort(ws, -1), 4);
  // An ordinary port that is missing gives 0; it is not appended as port -1 is.
  EXPECT_EQ(ConnectionIndexForPort(ws, 77), 0);
}

}  // namespace
}  // namespace zym::testing
