#include <gtest/gtest.h>

#include "common/client/groups.h"

using namespace zym;

namespace {

class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Connections.assign(3, TConnection{});
    ConnectionCount = 2;
    Connections[1].Port = 100;
    Connections[2].Port = 200;
    ClearGroups();
  }
  void TearDown() override {
    Connections.assign(1, TConnection{});
    ConnectionCount = 0;
    ClearGroups();
  }
  TVar& AddSignal(int con) {
    TConnection& c = Connections[con];
    c.CH++;
    c.Vars.resize(c.CH + 1);
    return c.Vars[c.CH];
  }
};

TEST_F(GroupsTest, GroupTextSetsBitZeroAndJoinsGroupZeroOnly) {
  TVar& s = AddSignal(1);
  s.Group = "Pumps";
  BuildGroup(0);
  EXPECT_EQ(s.GFlag & 1, 1);
  ASSERT_EQ(GroupCounts[0], 1);
  const TConnection& gc = GroupConnections[0][1];
  EXPECT_EQ(gc.Port, 1);
  EXPECT_EQ(gc.CH, 1);
  EXPECT_EQ(gc.OPCServer.str(), "Pumps");
  EXPECT_EQ(GroupKeys[0][1], "Pumps");
  EXPECT_EQ(gc.Vars[1].jPort, 100u);
  EXPECT_EQ(gc.Vars[1].jCH, 1);
  BuildGroup(3);
  EXPECT_EQ(GroupCounts[3], 0);
}

TEST_F(GroupsTest, KeysCompareExactlyAndMembersKeepConfigurationOrder) {
  AddSignal(1).Group = "Line";
  AddSignal(2).Group = "Line ";
  AddSignal(2).Group = "Line";
  BuildGroup(0);
  ASSERT_EQ(GroupCounts[0], 2);
  const TConnection& line = GroupConnections[0][1];
  ASSERT_EQ(line.CH, 2);
  EXPECT_EQ(line.Vars[1].jPort, 100u);
  EXPECT_EQ(line.Vars[2].jPort, 200u);
  EXPECT_EQ(line.Vars[2].jCH, 2);
  EXPECT_EQ(GroupConnections[0][2].CH, 1);
  // A second build gives the same list.
  BuildGroup(0);
  EXPECT_EQ(GroupCounts[0], 2);
  EXPECT_EQ(GroupConnections[0][1].CH, 2);
}

TEST_F(GroupsTest, FlaggedSignalWithoutGroupTextJoinsNothing) {
  AddSignal(1).GFlag = 1 << 3;
  BuildGroup(3);
  EXPECT_EQ(GroupCounts[3], 0);
}

TEST_F(GroupsTest, CodeAndNameGroups) {
  TVar& onlyCode = AddSignal(1);
  onlyCode.CodeC = "K7";
  BuildGroup(15);
  EXPECT_NE(onlyCode.GFlag & 0x8000, 0);
  ASSERT_EQ(GroupCounts[15], 1);
  EXPECT_EQ(GroupKeys[15][1], "::::K7:");
  EXPECT_EQ(GroupConnections[15][1].OPCServer.str(), "K7:");

  AddSignal(2);
  AddSignal(2);
  TVar& a = Connections[2].Vars[1];
  a.CodeA = "A1";
  a.NameC = "Stand 1";
  TVar& b = Connections[2].Vars[2];
  b.CodeA = "A2";
  b.NameC = "Stand 1";
  BuildGroup(13);
  ASSERT_EQ(GroupCounts[13], 2);
  EXPECT_EQ(GroupConnections[13][1].OPCServer.str(), "Stand 1");
  EXPECT_EQ(GroupConnections[13][2].OPCServer.str(), "Stand 1");
  EXPECT_NE(a.GFlag & 0x2000, 0);
}

TEST_F(GroupsTest, OverlongFieldLengthSkipsAllButTheDeviceBit) {
  TVar& s = AddSignal(1);
  s.Group = "G";
  s.NameC = "N";
  s.NameA.len = 51;  // as read from a damaged record
  BuildAllGroups();
  EXPECT_EQ(s.GFlag & 1, 0);
  EXPECT_EQ(s.GFlag & 0x2000, 0);
  EXPECT_NE(s.GFlag & 0x8000, 0);
  EXPECT_EQ(GroupCounts[0], 0);
  EXPECT_EQ(GroupCounts[13], 0);
  EXPECT_EQ(GroupCounts[15], 0);
}

TEST_F(GroupsTest, ManyKeysKeepFirstMatch) {
  for (int i = 0; i < 500; ++i) AddSignal(1).Group = "G" + std::to_string(i % 50);
  BuildGroup(0);
  ASSERT_EQ(GroupCounts[0], 50);
  for (int n = 1; n <= 50; ++n) {
    EXPECT_EQ(GroupKeys[0][n], "G" + std::to_string(n - 1));
    EXPECT_EQ(GroupConnections[0][n].CH, 10);
  }
  int32_t idx = 0;
  EXPECT_FALSE(AddGroupEntry("x", "", idx, 0));
  EXPECT_TRUE(AddGroupEntry("G7", "G7", idx, 0));
  EXPECT_EQ(idx, 8);
}

TEST_F(GroupsTest, FullGroupConnectionTakesNoMoreMembers) {
  TConnection full;
  full.CH = INT16_MAX;  // as many members as CH can count
  TVar s;
  s.Group = "G";
  AppendGroupMember(full, s, 100, 1);
  EXPECT_EQ(full.CH, INT16_MAX);
  EXPECT_TRUE(full.Vars.empty());
}

}  // namespace
