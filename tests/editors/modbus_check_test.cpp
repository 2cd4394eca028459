/*
 * Checks the search for Modbus addresses used by more than one signal, and the default names given
 * to unnamed signals. Small configurations are put together by Conn and Config and handed straight
 * to the functions under test. The last test instead goes through the published configuration: it
 * publishes one, builds a signal tree from it, names the blank signals and compares the old and
 * new snapshots. It clears that shared state again at its end.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "client/config/signal_trees.h"
#include "client/config/tree_node.h"
#include "client/editors/modbus_check.h"
#include "common/client/workspace_lock.h"

using namespace zym;

namespace {

// The constructor is implicit, so a test can write a signal as {"a"} or {"", "Speed"}.
struct Sig {
  Sig(const char* a, const char* n = "") : adr(a), name(n) {}
  std::string adr;
  std::string name;
};

// Signals count from 1: Vars gets one element more than there are signals, and element 0 stays
// unused. CH holds the number of signals.
TConnection Conn(int port, const std::vector<Sig>& sigs) {
  TConnection c;
  c.Port = port;
  c.CH = static_cast<int16_t>(sigs.size());
  c.Vars.resize(sigs.size() + 1);
  for (std::size_t i = 0; i < sigs.size(); ++i) {
    c.Vars[i + 1].ModbusAdr = sigs[i].adr;
    c.Vars[i + 1].Name = sigs[i].name;
  }
  return c;
}

// The connections are appended behind the element a new ConnectionConfig already holds, so the
// first is Connections[1]. ConnectionCount leaves that element out.
ConnectionConfig Config(const std::vector<TConnection>& conns) {
  ConnectionConfig cfg;
  for (const TConnection& c : conns) cfg.Connections.push_back(c);
  cfg.ConnectionCount = static_cast<int32_t>(conns.size());
  return cfg;
}

using Lines = std::vector<std::string>;

TEST(ModbusCheck, BlocksOfSharedAddresses) {
  // A line reads port, channel, address. Addresses are compared in lower case, without outer
  // blanks and percent signs, so "%MW1", " mw1 " and "%mW%1" all become "mw1"; "x" occurs once and
  // gets no line.
  const struct {
    const char* what;
    ConnectionConfig config;
    Lines lines;
  } cases[] = {
      {"case, blanks and percent alike",
       Config({Conn(10, {{"%MW1"}, {"x"}}), Conn(20, {{" mw1 "}, {"%mW%1"}})}),
       {"10, 1, mw1", "20, 1, mw1", "20, 2, mw1"}},
      {"no address, no line", Config({Conn(10, {{""}, {""}, {"  "}, {"%"}})}), {}},
      {"two shared addresses, two blocks in first-use order",
       Config({Conn(1, {{"b"}, {"a"}, {"B"}, {"c"}}), Conn(2, {{"A"}, {"b"}})}),
       {"1, 1, b", "1, 3, b", "2, 2, b", "1, 2, a", "2, 1, a"}},
      {"nothing shared", Config({Conn(1, {{"a"}, {"b"}})}), {}},
      {"no connections", Config({}), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ModbusCheckLines(c.config), c.lines) << c.what;
}

TEST(ModbusCheck, WalkStopsAtTheArraysEnd) {
  ConnectionConfig cfg = Config({Conn(1, {{"a"}, {"a"}})});
  cfg.Connections[1].CH = 500;     // more signals claimed than held
  cfg.ConnectionCount = 9;         // more connections claimed than held
  EXPECT_EQ(ModbusCheckLines(cfg), (Lines{"1, 1, a", "1, 2, a"}));
  const std::vector<TModbus_Var> entries = ModbusEntries(cfg);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].ConnectionIndex, 1);
  EXPECT_EQ(entries[1].Channel, 2);
}

TEST(ReplaceEmptyNames, OnlyBlankNamesGetTheDefault) {
  // The name is made of the port and the channel, and a port of -1 is taken as it is.
  EXPECT_EQ(DefaultSignalName(3000, 16), "Con3000CH16");
  EXPECT_EQ(DefaultSignalName(-1, 2), "Con-1CH2");
  ConnectionConfig cfg = Config({Conn(3000, {{"", "Speed"}, {"", "   "}, {"", ""}, {"", " x "}})});
  // The result counts the signals renamed: channels 2 and 3. Blanks alone count as no name, but "
  // x " is kept with its blanks.
  EXPECT_EQ(NameEmptySignals(cfg), 2);
  const auto& v = cfg.Connections[1].Vars;
  EXPECT_EQ(v[1].Name.str(), "Speed");
  EXPECT_EQ(v[2].Name.str(), "Con3000CH2");
  EXPECT_EQ(v[3].Name.str(), "Con3000CH3");
  EXPECT_EQ(v[4].Name.str(), " x ");
}

TEST(ReplaceEmptyNames, PublishesTheNamesAndLeavesTheTrees) {
  PublishConnectionConfig(Config({Conn(3000, {{"", "Speed"}, {"", ""}})}));
  MemoryTree tree;
  RegisterSignalTree(TreeRole::Signals, &tree);
  {
    // The rebuild runs with the workspace lock held; the block releases it before the naming call
    // below.
    MutexLock lock(WorkspaceMutex);
    RebuildSignalTrees();
  }
  // Collects the captions depth first, a parent before its children, so that a renamed, added or
  // moved node would change the list.
  auto captions = [&tree] {
    std::vector<std::string> all;
    std::function<void(const TreeNode*)> walk = [&](const TreeNode* n) {
      all.push_back(n->Caption());
      for (int i = 0; i < n->ChildCount(); ++i) walk(n->Child(i));
    };
    for (int r = 0; r < tree.RootCount(); ++r) walk(tree.RootAt(r));
    return all;
  };
  const std::vector<std::string> before = captions();
  const ConnectionConfigPtr old = CurrentConnectionConfig();

  EXPECT_EQ(NameEmptySignalsInUse(), 1);
  const ConnectionConfigPtr now = CurrentConnectionConfig();
  // Naming publishes a new object instead of changing the one in use, hence the comparison of
  // pointers.
  EXPECT_NE(now, old);
  EXPECT_EQ(now->Connections[1].Vars[2].Name.str(), "Con3000CH2");
  EXPECT_EQ(old->Connections[1].Vars[2].Name.str(), "");  // holders of the old snapshot keep it
  EXPECT_EQ(captions(), before);
  EXPECT_EQ(NameEmptySignalsInUse(), 0);
  EXPECT_EQ(CurrentConnectionConfig(), now);  // nothing to name: nothing published

  // The registration holds a pointer to the local tree, so it must go before the tree does. The
  // empty configuration keeps this test's signals out of later ones.
  RegisterSignalTree(TreeRole::Signals, nullptr);
  PublishConnectionConfig(ConnectionConfig{});
}

}  // namespace
