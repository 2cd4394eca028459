/*
 * Checks how the signals of a published configuration are gathered into group lists, where list g
 * belongs to bit g of a signal's group flags. A case fills config_ through AddSignal, publishes
 * and builds, then reads the global GroupCounts, GroupKeys and GroupConnections, whose groups and
 * members count from 1. Building and clearing run under WorkspaceMutex.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/client/groups.h"

using namespace zym;

namespace {

// The cases build a configuration here and publish it before each build;
// the group code reads the published copy and never writes into it.
class GroupsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = CurrentConnectionConfig();
    // Element 0 is a placeholder, so two connections need three elements while ConnectionCount is
    // 2.
    config_.Connections.assign(3, TConnection{});
    config_.ConnectionCount = 2;
    config_.Connections[1].Port = 100;
    config_.Connections[2].Port = 200;
    MutexLock lock(WorkspaceMutex);
    ClearGroups();
  }
  void TearDown() override {
    PublishConnectionConfig(*saved_);
    MutexLock lock(WorkspaceMutex);
    ClearGroups();
  }
  // The reference holds only until the next call for the same connection, whose resize may move
  // the signals. Signals count from 1, so Vars has one element more than CH says.
  TVar& AddSignal(int con) {
    TConnection& c = config_.Connections[con];
    c.CH++;
    c.Vars.resize(c.CH + 1);
    return c.Vars[c.CH];
  }
  // Publishes the configuration, builds list g and checks that the published
  // signals kept their stored bits.
  void Build(std::initializer_list<uint8_t> groups) {
    const ConnectionConfigPtr published = PublishConnectionConfig(config_);
    {
      MutexLock lock(WorkspaceMutex);
      for (uint8_t g : groups) BuildGroup(g);
    }
    for (int i = 1; i <= 2; ++i)
      for (std::size_t j = 1; j < config_.Connections[i].Vars.size(); ++j)
        EXPECT_EQ(published->Connections[i].Vars[j].GFlag, config_.Connections[i].Vars[j].GFlag);
  }
  void BuildAll() {
    PublishConnectionConfig(config_);
    MutexLock lock(WorkspaceMutex);
    BuildAllGroups();
  }
  ConnectionConfig config_;
  ConnectionConfigPtr saved_;
};

TEST_F(GroupsTest, GroupTextSetsBitZeroAndJoinsGroupZeroOnly) {
  TVar& s = AddSignal(1);
  s.Group = "Pumps";
  Build({0});
  EXPECT_EQ(GroupFlags(s) & 1, 1);
  ASSERT_EQ(GroupCounts[0], 1);
  const TConnection& gc = GroupConnections[0][1];
  EXPECT_EQ(gc.Port, 1);
  EXPECT_EQ(gc.CH, 1);
  EXPECT_EQ(gc.OPCServer.str(), "Pumps");
  EXPECT_EQ(GroupKeys[0][1], "Pumps");
  // The member's copy leads back to its source: jPort is the source connection's Port and jCH the
  // signal's number there.
  EXPECT_EQ(gc.Vars[1].jPort, 100u);
  EXPECT_EQ(gc.Vars[1].jCH, 1);
  Build({3});
  EXPECT_EQ(GroupCounts[3], 0);
}

TEST_F(GroupsTest, KeysCompareExactlyAndMembersKeepConfigurationOrder) {
  AddSignal(1).Group = "Line";
  // The trailing blank makes this a key of its own, so it becomes the second group and "Line"
  // keeps two members.
  AddSignal(2).Group = "Line ";
  AddSignal(2).Group = "Line";
  Build({0});
  ASSERT_EQ(GroupCounts[0], 2);
  const TConnection& line = GroupConnections[0][1];
  ASSERT_EQ(line.CH, 2);
  EXPECT_EQ(line.Vars[1].jPort, 100u);
  EXPECT_EQ(line.Vars[2].jPort, 200u);
  EXPECT_EQ(line.Vars[2].jCH, 2);
  EXPECT_EQ(GroupConnections[0][2].CH, 1);
  // A second build gives the same list.
  Build({0});
  EXPECT_EQ(GroupCounts[0], 2);
  EXPECT_EQ(GroupConnections[0][1].CH, 2);
}

TEST_F(GroupsTest, FlaggedSignalWithoutGroupTextJoinsNothing) {
  // The bit for list 3 is set, but without a group text there is no key to join under.
  AddSignal(1).GFlag = 1 << 3;
  Build({3});
  EXPECT_EQ(GroupCounts[3], 0);
}

TEST_F(GroupsTest, CodeAndNameGroups) {
  TVar& onlyCode = AddSignal(1);
  onlyCode.CodeC = "K7";
  Build({15});
  EXPECT_NE(GroupFlags(onlyCode) & 0x8000, 0);
  ASSERT_EQ(GroupCounts[15], 1);
  // Empty parts keep their colons, so the same text in another place gives another key. The label
  // shows only the last part of the key.
  EXPECT_EQ(GroupKeys[15][1], "::::K7:");
  EXPECT_EQ(GroupConnections[15][1].OPCServer.str(), "K7:");

  AddSignal(2);
  AddSignal(2);
  TVar& a = config_.Connections[2].Vars[1];
  a.CodeA = "A1";
  a.NameC = "Stand 1";
  TVar& b = config_.Connections[2].Vars[2];
  b.CodeA = "A2";
  b.NameC = "Stand 1";
  Build({13});
  // Both groups carry the label "Stand 1" but differ in CodeA, so a label alone does not identify
  // a group.
  ASSERT_EQ(GroupCounts[13], 2);
  EXPECT_EQ(GroupConnections[13][1].OPCServer.str(), "Stand 1");
  EXPECT_EQ(GroupConnections[13][2].OPCServer.str(), "Stand 1");
  EXPECT_NE(GroupFlags(a) & 0x2000, 0);
}

TEST_F(GroupsTest, OverlongFieldLengthSkipsAllButTheDeviceBit) {
  TVar& s = AddSignal(1);
  s.Group = "G";
  s.NameC = "N";
  s.NameA.len = 51;  // as read from a damaged record
  BuildAll();
  EXPECT_EQ(GroupFlags(s) & 1, 0);
  EXPECT_EQ(GroupFlags(s) & 0x2000, 0);
  // Bit 15 is set although list 15 stays empty below: a set bit alone does not make the signal a
  // member.
  EXPECT_NE(GroupFlags(s) & 0x8000, 0);
  EXPECT_EQ(GroupCounts[0], 0);
  EXPECT_EQ(GroupCounts[13], 0);
  EXPECT_EQ(GroupCounts[15], 0);
}

// A signal's group bits follow from its own texts: the lists come out the
// same whatever order they are built in, and each member's copy carries the
// bits its source has in effect.
TEST_F(GroupsTest, ListsDoNotDependOnTheBuildOrder) {
  TVar& s = AddSignal(1);
  s.Group = "G";
  s.NameC = "N";
  s.CodeC = "C";
  s.GFlag = 1 << 4;
  AddSignal(2).Group = "H";
  AddSignal(2).NameC = "N";
  // Bit 0 comes from Group, bit 4 from the stored GFlag, bit 13 from NameC, and CodeC is enough
  // for bit 15: 0xA011 together.
  const uint16_t expected = 0x0001 | 0x0010 | 0x2000 | 0x8000;
  EXPECT_EQ(GroupFlags(s), expected);

  auto lists = [] {
    std::vector<std::string> out;
    for (uint8_t g : {0, 4, 13, 15})
      for (int n = 1; n <= GroupCounts[g]; ++n)
        for (int m = 1; m <= GroupConnections[g][n].CH; ++m) {
          const TVar& member = GroupConnections[g][n].Vars[m];
          out.push_back(std::to_string(g) + "/" + GroupKeys[g][n] + "/" + std::to_string(member.jPort) + ":" +
                        std::to_string(member.jCH) + "/" + std::to_string(member.GFlag));
        }
    return out;
  };
  Build({13, 15, 0, 4});
  const std::vector<std::string> first = lists();
  EXPECT_EQ(GroupCounts[4], 1);
  // The source stores only 1 << 4. The copy holds the full set, while Build checks that the
  // published signal keeps its stored bits.
  EXPECT_EQ(GroupConnections[4][1].Vars[1].GFlag, expected);
  {
    MutexLock lock(WorkspaceMutex);
    // Without this the second comparison could pass on lists left over from the first build.
    ClearGroups();
  }
  Build({4, 0, 15, 13});
  EXPECT_EQ(lists(), first);
}

TEST_F(GroupsTest, ManyKeysKeepFirstMatch) {
  // 500 signals over 50 texts make ten members for each group. Groups stand in the order their
  // keys first appear, so "G0" is group 1 and "G7" group 8.
  for (int i = 0; i < 500; ++i) AddSignal(1).Group = "G" + std::to_string(i % 50);
  Build({0});
  ASSERT_EQ(GroupCounts[0], 50);
  for (int n = 1; n <= 50; ++n) {
    EXPECT_EQ(GroupKeys[0][n], "G" + std::to_string(n - 1));
    EXPECT_EQ(GroupConnections[0][n].CH, 10);
  }
  int32_t idx = 0;
  // An empty second text is refused; a key already in the list succeeds and gives its existing
  // index.
  EXPECT_FALSE(AddGroupEntry("x", "", idx, 0));
  EXPECT_TRUE(AddGroupEntry("G7", "G7", idx, 0));
  EXPECT_EQ(idx, 8);
}

TEST_F(GroupsTest, FullGroupConnectionTakesNoMoreMembers) {
  TConnection full;
  // CH is set without filling Vars, which spares the test 32767 signals. One more member would
  // overflow CH, and Vars staying empty shows that the append stops before it stores anything.
  full.CH = INT16_MAX;  // as many members as CH can count
  TVar s;
  s.Group = "G";
  AppendGroupMember(full, s, 100, 1);
  EXPECT_EQ(full.CH, INT16_MAX);
  EXPECT_TRUE(full.Vars.empty());
}

}  // namespace
