// Logical references and references by name.
#include <atomic>
#include <set>
#include <string>
#include <thread>

#include "logicals/logicals_fixture.h"

namespace zym::testing {
namespace {

TEST_F(LogicalsTest, FirstLogicalRefAndDigits) {
  EXPECT_EQ(FirstLogicalRef("1+[-1:12]+[-1:3]"), "[-1:12]");
  EXPECT_EQ(FirstLogicalRef("[3:1]"), "");
  EXPECT_EQ(FirstLogicalRef("[-1:2"), "");
  EXPECT_TRUE(IsAllDigits("0123"));
  EXPECT_FALSE(IsAllDigits(""));
  EXPECT_FALSE(IsAllDigits("12a"));
  EXPECT_FALSE(IsAllDigits("-1"));
}

TEST_F(LogicalsTest, NormalizeKeyText) {
  EXPECT_EQ(NormalizeKeyText("  Stand 1:Force "), "stand 1 force");
  EXPECT_EQ(NormalizeKeyText("stand  1 force"), "stand 1 force");
  EXPECT_EQ(NormalizeKeyText("a" + std::string(64, ' ') + "b"), "a b");
  EXPECT_EQ(NormalizeKeyText("a" + std::string(65, ' ') + "b"), "a  b");
  EXPECT_EQ(NormalizeKeyText("A:"), "a ");
  EXPECT_EQ(NormalizeKeyText("\xC0\xC1Z"), "\xC0\xC1z");
}

TEST_F(LogicalsTest, ExpandReplacesReferencesByTheirExpressions) {
  ReadLogicalsText("[one]\nExpr=[3:1]\n[two]\nExpr=[3:5] * 2\n[three]\nExpr=[-1:2] - [-1:1]\n");
  EXPECT_EQ(ExpandLogicalRefs("[-1:2]+[3:4]"), "([3:5]*2)+[3:4]");
  EXPECT_EQ(ExpandLogicalRefs("[-1:3]/[-1:2]"), "(([3:5]*2)-([3:1]))/([3:5]*2)");
  EXPECT_EQ(ExpandLogicalRefs("[-1:9]+1"), "(0)+1");
  EXPECT_EQ(ExpandLogicalRefs("[3:1] + 1"), "[3:1] + 1");  // nothing to expand: as given
  EXPECT_EQ(ExpandLogicalRefs("[3:1]+"), "");              // fails the syntax check
  EXPECT_EQ(ExpandLogicalRefs("[-1:2"), "");               // never closed
}

TEST_F(LogicalsTest, SelfReferenceEndsEmpty) {
  ReadLogicalsText("[loop]\nExpr=[-1:1]+1\n[a]\nExpr=[-1:3]\n[b]\nExpr=[-1:2]\n");
  EXPECT_EQ(ExpandLogicalRefs("[-1:1]"), "");
  EXPECT_EQ(ExpandLogicalRefs("[-1:2]*2"), "");
}

TEST_F(LogicalsTest, ExpansionFollowsTableChanges) {
  ReadLogicalsText("[a]\nExpr=[3:1]\n");
  EXPECT_EQ(ExpandLogicalRefs("[-1:1]"), "([3:1])");
  ReadLogicalsText("[a]\nExpr=[3:2]\n");
  EXPECT_EQ(ExpandLogicalRefs("[-1:1]"), "([3:2])");
}

struct ResolveCase {
  const char* text;
  const char* expected;
};

const ResolveCase kResolveCases[] = {
    {"[3:Speed set] + [3:2]", "[3:7]+[3:2]"},
    {"[3:Speed set] + 2", "[3:7]+ 2"},  // a blank before a plain number stays
    {"[3:Motor[1]]", "[3:8]"},
    {"[3:Motor[1]]*2", "[3:8]*2"},
    {"[3:12]", "[3:12]"},
    {"[3:unknown]+[3:]", "[3:0]+[3:0]"},
    {"[3:Stand 1:Force]", "[3:9]"},
    {"[3:STAND  1  FORCE]", "[3:9]"},
    {"max([3:dup] , [5:Flow] )", "max([3:4],[5:5])"},
    {"[3:Second]", "[3:2]"},  // the second connection of port 3
    {"[5:Speed set]", "[5:0]"},
    {"[-2:Speed set]", "[-2:0]"},
    {"sin([3:Speed set])-[3:dup]", "sin([3:7])-[3:4]"},
    {"[ab]+[3:dup]", "[ab]+[3:4]"},  // protected brackets come back as they were
    {"", ""},
};

TEST_F(LogicalsTest, ResolveRefNames) {
  MutexLock lock(WorkspaceMutex);
  for (const ResolveCase& c : kResolveCases) EXPECT_EQ(ResolveRefNames(c.text), c.expected) << c.text;
}

TEST_F(LogicalsTest, LogicalReferenceByName) {
  ReadLogicalsText("[Mean]\nExpr=[3:1]\n[Twice Mean]\nExpr=[-1:Mean]*2\n");
  EXPECT_EQ(LogicalAt(2)->Expr, "[-1:1]*2");
  EXPECT_EQ(ExpandLogicalRefs("[-1:2]"), "(([3:1])*2)");
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(ResolveRefNames("[-1:twice  mean]"), "[-1:2]");
  EXPECT_EQ(ChannelNumberByName(0, -1, "MEAN"), 1);
}

TEST_F(LogicalsTest, ChannelNumberByNameInListOrder) {
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(ChannelNumberByName(0, 3, "dup"), 4);
  EXPECT_EQ(ChannelNumberByName(0, 3, "Second"), 2);
  EXPECT_EQ(ChannelNumberByName(0, 3, ""), 0);
  EXPECT_EQ(ChannelNumberByName(0, 3, "   "), 0);
  EXPECT_EQ(ChannelNumberByName(0, -2, "dup"), 0);
  EXPECT_EQ(ChannelNumberByName(0, 4, "dup"), 0);
  ConfigMode = 2;
  EXPECT_EQ(ChannelNumberByName(5, 5, "flow"), 5);  // the row matters only in mode 3
}

// Names of every length and form under one port: the index takes a name eight
// bytes at a time where it normalises byte by byte, and one byte at a time
// otherwise; either way every spelling of it must find it.
TEST_F(LogicalsTest, EverySpellingFindsItsName) {
  struct Case {
    int channel;
    const char* stored;
    const char* asked;
  };
  const Case cases[] = {
      {1, "A", "a"},
      {2, "Ab:c", "AB C"},
      {3, "ABCDEFGH", "abcdefgh"},                      // one whole word
      {4, "abcdefg:hijklmnop", "ABCDEFG HIJKLMNOP"},    // the ":" ends the first word
      {5, "abcdefgh:ijklmnop", "abcdefgh ijklmnop"},    // the ":" starts the second
      {6, "x  y", "X Y"},                               // a run of blanks
      {7, " lead", "Lead"},                             // a blank at the start
      {8, "tail\t", "TAIL"},                            // a control character at the end
      {9, "\xC4\xE3:Ok", "\xC4\xE3 ok"},                // bytes above 127 keep their case
      {10, "a:b:c:d:e:f:g:h:i", "a b c d e f g h i"},
      {11, "Name_with_underscore", "NAME_WITH_UNDERSCORE"},
      {12, "speed: set", "Speed set"},                  // ":" and " " side by side
  };
  ConnectionConfig config;
  TConnection c;
  c.Port = 7;
  c.Vars.resize(13);
  for (const Case& k : cases) c.Vars[static_cast<std::size_t>(k.channel)].Name = k.stored;
  config.Connections.push_back(c);
  config.ConnectionCount = 1;
  PublishConnectionConfig(config);
  MutexLock lock(WorkspaceMutex);
  for (const Case& k : cases) {
    EXPECT_EQ(ChannelNumberByName(0, 7, k.asked), k.channel) << k.asked;
    EXPECT_EQ(ChannelNumberByName(0, 7, k.stored), k.channel) << k.stored;
  }
  EXPECT_EQ(ChannelNumberByName(0, 7, "abcdefgh"), 3);
  EXPECT_EQ(ChannelNumberByName(0, 7, "abcdefg"), 0);
  EXPECT_EQ(ChannelNumberByName(0, 7, "x y z"), 0);
}

// The names of a configuration are indexed once and kept for the readers
// after; a configuration published since (another snapshot, perhaps at the
// address of the one before) is looked up afresh.
TEST_F(LogicalsTest, EachNewConfigurationIsLookedUpAfresh) {
  for (int round = 0; round < 6; ++round) {
    ConnectionConfig config = SmallConfig();
    const int channel = 3 + round;
    config.Connections[1].Vars[7].Name = "";
    config.Connections[1].Vars[static_cast<std::size_t>(channel)].Name = "Speed set";
    PublishConnectionConfig(config);
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(ChannelNumberByName(0, 3, "speed SET"), channel) << round;
    EXPECT_EQ(ResolveRefNames("[3:Speed set]+[5:Flow]"), "[3:" + std::to_string(channel) + "]+[5:5]") << round;
  }
}

TEST_F(LogicalsTest, ModeThreeLooksInTheRowsFile) {
  MutexLock lock(WorkspaceMutex);
  ConfigMode = 3;
  OpenedDataFiles.resize(1);
  OpenedDataFileCount = 1;
  OpenedDataFiles[0].FileConnections.resize(1);
  OpenedDataFiles[0].FileConnections.push_back(MakeConnection(3, {{2, "key_a"}, {5, "key"}, {6, "temp_zone_1"}}));
  EXPECT_EQ(ChannelNumberByName(0, 3, "key"), 2);  // "key_a" comes first
  EXPECT_EQ(ChannelNumberByName(0, 3, "Temp"), 6);
  EXPECT_EQ(ChannelNumberByName(0, 3, "temp_zone"), 6);
  EXPECT_EQ(ChannelNumberByName(0, 3, "Speed set"), 0);  // not of Connections
  EXPECT_EQ(ChannelNumberByName(1, 3, "key"), 0);        // no such opened file
  EXPECT_EQ(ResolveRefNames("[3:temp]"), "[3:6]");
}

// The online threads expand while the window thread re-reads and extends the
// table; every expansion must be made of whole expressions.
TEST_F(LogicalsTest, ExpansionWhileTheTableChanges) {
  const std::string a = "[a]\nExpr=[3:1]\n[b]\nExpr=[3:2]*2\n";
  const std::string b = "[a]\nExpr=[3:3]-1\n[b]\nExpr=[3:4]/5\n[c]\nExpr=[3:5]\n";
  ReadLogicalsText(a);
  const std::set<std::string> firsts = {"([3:1])", "([3:3]-1)"};
  const std::set<std::string> seconds = {"([3:2]*2)", "([3:4]/5)"};
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::thread reader([&] {
    while (!stop.load()) {
      const std::string r = ExpandLogicalRefs("[-1:1]+[-1:2]");
      const std::size_t plus = r.find(")+(");
      if (plus == std::string::npos || !firsts.count(r.substr(0, plus + 1)) || !seconds.count(r.substr(plus + 2)))
        bad.fetch_add(1);
      const std::string e = LogicalExpression(2);
      if (e != "[3:2]*2" && e != "[3:4]/5") bad.fetch_add(1);
    }
  });
  TLogical extra;
  extra.Name = "extra";
  extra.Expr = "[3:6]";
  for (int i = 0; i < 300; ++i) {
    ReadLogicalsText(i % 2 ? a : b);
    for (int k = 0; k < 5; ++k) AppendLogical(extra);
  }
  stop.store(true);
  reader.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(LogicalsTest, InstalledTableServesTheCurveLoadingAndTheMonitorList) {
  ReadLogicalsText("[one]\nExpr=[3:1]\n[two]\nExpr=[-1:1] * 2\n");
  InstallLogicalTable();
  const LogicalSignals* installed = InstalledLogicalSignals();
  ASSERT_NE(installed, nullptr);
  EXPECT_EQ(installed->LogicalExpression(1), LogicalExpression(1));
  EXPECT_EQ(installed->ExpandLogicalRefs("[-1:2]"), ExpandLogicalRefs("[-1:2]"));
  EXPECT_EQ(installed->LogicalExpression(9), "0");
  SetLogicalSignals(nullptr);
}

}  // namespace
}  // namespace zym::testing
