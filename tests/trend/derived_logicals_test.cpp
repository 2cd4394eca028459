// The derived-logical commands over a configuration and a tree made by the
// tests: each form, finding a logical again, the table and the file, the
// refused nodes, the group trees and a name the file already holds.
#include "client/trend/derived_logicals.h"

#include <gtest/gtest.h>

#include <string>

#include "client/logicals/logicals.h"
#include "client/model/display_slots.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "config/config_fixture.h"
#include "config/tree_fixture.h"

namespace zym {
namespace {

using tree_test::Channel;
using tree_test::Connection;
using tree_test::Publish;

// Each test starts with one published connection, port 7, and a tree whose captions carry the same
// numbers, so node "12:Speed" must lead to the expression [7:12].
class DerivedLogicals : public testing::ProgramDirTest {
 protected:
  void SetUp() override {
    ProgramDirTest::SetUp();
    InitLanguageTexts();
    ResetLogicals();
    TVar speed = Channel("Speed", "note", "REAL");
    speed.Unit = "m/s";
    speed.ALM = 3;
    speed.HH = 9.5f;
    speed.GFlag = 4;
    TVar on = Channel("On", "", "BIT");
    TVar text = Channel("Label", "", "STRING");
    // Channel numbers are one above the vector index: the fillers push Speed to index 11, which
    // makes it channel 12, and the two appended signals become 13 and 14.
    std::vector<TVar> channels(12, Channel("x"));
    channels[11] = speed;  // channel 12
    channels.push_back(on);    // 13
    channels.push_back(text);  // 14
    // The 20 is the connection's time base, which the new logicals are expected to take over as
    // TBase.
    Publish({Connection(7, "plc", channels, 20)});
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ExpressionInputs.clear();
      ConfigMode = 1;
    }
    root_ = tree_.AddRoot("Zym");
    conn_ = root_->AddChild("7:plc");
    speed_ = conn_->AddChild("12:Speed");
    // State index 3 goes with the REAL node, 4 with the BIT node and 9 with the STRING node.
    speed_->SetStateIndex(3);
    on_ = conn_->AddChild("13:On");
    on_->SetStateIndex(4);
    text_ = conn_->AddChild("14:Label");
    text_->SetStateIndex(9);
    // Level 2 is the signal node of a group tree's connection too.
  }
  // The logicals, the workspace, the groups and the published connections are shared by the whole
  // process, so each is emptied here; otherwise the next test would start with this one's rows.
  void TearDown() override {
    ResetLogicals();
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      ExpressionInputs.clear();
      ConfigMode = 0;
      ClearGroups();
    }
    PublishConnectionConfig(ConnectionConfig{});
    ProgramDirTest::TearDown();
  }
  // Reads the file anew on each call, so two results can be compared to show whether a command
  // wrote anything.
  std::string Ini() const { return testing::ReadAll(dir_ / "Logicals.ini"); }
  // Takes the lock for this one read, so the tests call it with the lock released.
  static int CurvesIn(int area) {
    MutexLock lock(WorkspaceMutex);
    return AreaCurveCount[area];
  }

  MemoryTree tree_;
  TreeNode* root_ = nullptr;
  TreeNode* conn_ = nullptr;
  TreeNode* speed_ = nullptr;
  TreeNode* on_ = nullptr;
  TreeNode* text_ = nullptr;
};

TEST_F(DerivedLogicals, EachFormWritesItsLogicalAndAddsACurve) {
  struct Case {
    // Lambdas without captures convert to plain function pointers, which lets commands with
    // different parameter lists share one table.
    int32_t (*run)(TreeNode*);
    const char* name;
    const char* expr;
    const char* style;
    const char* styleWritten;
    const char* len;
    const char* unit;
  };
  // Bit and reverse keep the signal's unit, while the integral leaves it empty. The bit style is
  // "BIT" in the table but "Bit" in the file.
  const Case cases[] = {
      {[](TreeNode* n) { return AddBitLogical(0, n, 3, 0, false, 1); }, "Speed.Bit3", "Bit([7:12],3)", "BIT", "Bit",
       "1", "m/s"},
      {[](TreeNode* n) { return AddReverseLogical(0, n, 1, 0, false); }, "-Speed", "-[7:12]", "REAL", "REAL", "4",
       "m/s"},
      {[](TreeNode* n) { return AddIntegralLogical(0, n, 1, 0, false); }, "integral_Speed", "integral([7:12])",
       "REAL", "REAL", "4", ""},
  };
  int32_t expected = 0;
  // The cases share one growing table, so their order matters: they must return 1, 2 and 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = c.run(speed_);
    ASSERT_EQ(n, ++expected);
    const auto l = LogicalAt(n);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->Name, c.name);
    EXPECT_EQ(l->Expr, c.expr);
    EXPECT_EQ(l->Style, c.style);
    EXPECT_EQ(l->Unit, c.unit);
    EXPECT_EQ(l->TBase, 20);
    EXPECT_EQ(l->Alarm, "3");  // the table keeps the signal's alarm kind
    EXPECT_EQ(l->HH, 9.5f);
    EXPECT_EQ(l->GFlag, 4);
    const std::string ini = Ini();
    const std::string section = "[" + std::string(c.name) + "]";
    ASSERT_NE(ini.find(section), std::string::npos);
    // The text runs on to the end of the file, not of the section, so the checks below count on
    // the newest section standing last.
    const std::string body = ini.substr(ini.find(section));
    EXPECT_NE(body.find(std::string("Style=") + c.styleWritten), std::string::npos);
    EXPECT_NE(body.find(std::string("Len=") + c.len), std::string::npos);
    // The line end belongs to the search: without it the integral's empty unit would also match
    // "Unit=m/s".
    EXPECT_NE(body.find(std::string("Unit=") + c.unit + "\r\n"), std::string::npos);
    EXPECT_NE(body.find("Alarm=0"), std::string::npos);  // the file gets "0"
    EXPECT_NE(body.find("TBase=20.000"), std::string::npos);
  }
  EXPECT_EQ(CurvesIn(1), 3);
  ReadLogicals();  // the file gives the same numbers
  EXPECT_EQ(LogicalCount(), 3);
  EXPECT_EQ(LogicalAt(1)->Name, "Speed.Bit3");
  EXPECT_EQ(LogicalAt(3)->Name, "integral_Speed");
}

TEST_F(DerivedLogicals, TheSameBitIsFoundAgainAndStillAddsACurve) {
  ASSERT_EQ(AddBitLogical(0, speed_, 3, 0, false, 1), 1);
  // Only the row in memory gets the stale time base 1; the second call has to bring it back to the
  // connection's 20.
  TLogical changed = *LogicalAt(1);
  changed.TBase = 1;
  ASSERT_TRUE(ReplaceLogical(1, changed));
  // Taken after the replacement, so the later comparison covers the second command alone.
  const std::string before = Ini();
  EXPECT_EQ(AddBitLogical(0, speed_, 3, 0, false, 1), 1);
  EXPECT_EQ(LogicalCount(), 1);
  EXPECT_EQ(LogicalAt(1)->TBase, 20);  // refreshed
  EXPECT_EQ(Ini(), before);           // nothing written
  EXPECT_EQ(CurvesIn(1), 2);
}

TEST_F(DerivedLogicals, ATypedExpressionOfTheSameBitIsFound) {
  // The first row differs from the command's own text in name, letter case and blanks, yet must
  // match. The second has the expression the integral command would write but another DataFileNo.
  testing::WriteAll(dir_ / "Logicals.ini",
                    "[typed]\r\nExpr=bit( [7:12] , 3 )\r\nStyle=BIT\r\nDataFileNo=0\r\n"
                    "[other row]\r\nExpr=integral([7:12])\r\nStyle=REAL\r\nDataFileNo=1\r\n");
  ReadLogicals();
  EXPECT_EQ(AddBitLogical(0, speed_, 3, 0, false, 1), 1);
  // Two rows were read from the file, so a logical that is not found again becomes number 3.
  EXPECT_EQ(AddIntegralLogical(0, speed_, 1, 0, false), 3);  // row 1 differs
  EXPECT_EQ(LogicalCount(), 3);
}

TEST_F(DerivedLogicals, RefusedNodesAndBitsDoNothing) {
  // Bits run from 0 to 31; 32 and -1 are the nearest values outside.
  EXPECT_EQ(AddBitLogical(0, speed_, 32, 0, false, 1), 0);
  EXPECT_EQ(AddBitLogical(0, speed_, -1, 0, false, 1), 0);
  for (auto* node : {text_, conn_, root_}) {
    EXPECT_EQ(AddBitLogical(0, node, 1, 0, false, 1), 0);
    EXPECT_EQ(AddReverseLogical(0, node, 1, 0, false), 0);
    EXPECT_EQ(AddIntegralLogical(0, node, 1, 0, false), 0);
  }
  EXPECT_EQ(AddBitLogical(0, on_, 1, 0, false, 1), 0);
  EXPECT_EQ(AddReverseLogical(0, on_, 1, 0, false), 0);
  EXPECT_EQ(AddIntegralLogical(0, on_, 1, 0, false), 1);  // a bit signal integrates
  // The caption and state index look like those of an analog signal, but no connection 8 was
  // published, so there is no signal to build on.
  TreeNode* unknown = root_->AddChild("8:none")->AddChild("1:x");
  unknown->SetStateIndex(3);
  EXPECT_EQ(AddReverseLogical(0, unknown, 1, 0, false), 0);
  // The one logical and the one curve come from the integral of On; the refused calls left neither
  // behind.
  EXPECT_EQ(LogicalCount(), 1);
  EXPECT_EQ(CurvesIn(1), 1);
}

TEST_F(DerivedLogicals, GroupTreeNodeStandsForTheCopiedSignal) {
  {
    MutexLock lock(WorkspaceMutex);
    TVar copy = Channel("Speed");
    // The copy is signal 1 of group connection 1, but jPort and jCH name its source. The
    // expression must therefore read [7:12] and not [1:1].
    copy.jPort = 7;
    copy.jCH = 12;
    TConnection group = Connection(1, "group", {copy});
    // An empty element fills index 0, so that the group lands at index 1, the number in the
    // caption "1:group".
    GroupConnections[2].resize(1);
    GroupConnections[2].push_back(group);
  }
  MemoryTree groups;
  TreeNode* node = groups.AddRoot("Zym")->AddChild("1:group")->AddChild("1:Speed");
  node->SetStateIndex(3);
  ASSERT_EQ(AddReverseLogical(0, node, 1, 2, true), 1);
  EXPECT_EQ(LogicalAt(1)->Expr, "-[7:12]");
}

TEST_F(DerivedLogicals, ANameTheFileHoldsGetsTheFirstFreeSuffix) {
  // A user's logical of the same name but another expression stays.
  testing::WriteAll(dir_ / "Logicals.ini",
                    "[-Speed]\r\nExpr=[7:1]\r\nStyle=REAL\r\n[-Speed_2]\r\nExpr=[7:2]\r\nStyle=REAL\r\n");
  // Both names must be in the table before the command runs: "-Speed" and "-Speed_2" are taken,
  // which leaves "-Speed_3".
  ReadLogicals();
  ASSERT_EQ(AddReverseLogical(0, speed_, 1, 0, false), 3);
  EXPECT_EQ(LogicalAt(3)->Name, "-Speed_3");
  // Reading the file again shows that the new row was really written and that the user's first row
  // kept its expression.
  ReadLogicals();
  EXPECT_EQ(LogicalAt(1)->Expr, "[7:1]");
  EXPECT_EQ(LogicalAt(3)->Name, "-Speed_3");
  EXPECT_EQ(LogicalAt(3)->Expr, "-[7:12]");
}

}  // namespace
}  // namespace zym
