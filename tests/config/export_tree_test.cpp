// The export dialog's check-mark tree on the in-memory tree: the fill, every
// row of the toggle table with the recomputed connection and root marks, the
// rebuild rule, and the chosen signals read back from the captions.
#include "client/config/export_tree.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zym {
namespace {

// Fields not set here stay zero from the value initialisation. With neither flag set the signal
// counts as analog; `bit` and `text` select the other two classes.
TVar Signal(const std::string& name, const std::string& note = "", bool bit = false, bool text = false) {
  TVar v{};
  v.Name = name;
  v.Note = note;
  v.IsBit = bit ? 1 : 0;
  v.IsString = text ? 1 : 0;
  return v;
}

TConnection Connection(int32_t port, const std::string& note, std::vector<TVar> vars) {
  TConnection c{};
  c.Port = port;
  c.Note = note;
  c.TBase = 10;
  c.Kind = 1;
  c.CH = static_cast<int16_t>(vars.size());
  // Slot 0 of Vars is a placeholder, so signals are numbered from 1. CH counts only the real ones:
  // three signals give CH 3 and a Vars size of 4.
  c.Vars.assign(1, TVar{});
  c.Vars.insert(c.Vars.end(), vars.begin(), vars.end());
  return c;
}

// Port 5: analog (note blank), bit, text (note); port 12: two analog.
ConnectionConfig Config() {
  // A default ConnectionConfig already holds slot 0 of its list, so port 5 lands at Connections[1]
  // and port 12 at Connections[2]. ConnectionCount leaves slot 0 out.
  ConnectionConfig cfg;
  cfg.Connections.push_back(
      Connection(5, "press", {Signal("level", "  "), Signal("valve", "", true), Signal("code", " lot ", false, true)}));
  cfg.Connections.push_back(Connection(12, "oven", {Signal("temp"), Signal("flow")}));
  cfg.ConnectionCount = 2;
  return cfg;
}

// Walks the tree from the top down, each parent before its children. For Config() that gives eight
// numbers: root, port 5, its three signals, port 12, its two signals.
std::vector<int> States(const SignalTree& tree) {
  std::vector<int> out;
  for (const TreeNode* n = tree.FirstNode(); n; n = tree.NextNode(n)) out.push_back(n->StateIndex());
  return out;
}

class ExportTree : public ::testing::Test {
 protected:
  // The root has to exist before the rebuild, which fills in the connections beneath it and
  // records the configuration in memo_.
  void SetUp() override {
    tree_.AddRoot(kExportRootCaption)->SetStateIndex(kExportRootImage);
    RebuildExportTree(tree_, memo_, Config());
  }
  // These helpers look the node up on each call, so they also find the new nodes after a rebuild.
  // Indexes count from 0, whereas the captions count signals from 1.
  TreeNode* Root() { return tree_.RootAt(0); }
  TreeNode* Conn(int i) { return Root()->Child(i); }
  TreeNode* Sig(int c, int s) { return Conn(c)->Child(s); }

  MemoryTree tree_;
  // What the tree was last built from; ExportTreeOutdated compares a configuration with it.
  ExportTreeMemo memo_;
};

TEST_F(ExportTree, FillGivesCaptionsStatesAndCollapsedConnections) {
  EXPECT_EQ(Root()->Caption(), "");
  EXPECT_TRUE(Root()->Expanded());
  ASSERT_EQ(Root()->ChildCount(), 2);
  EXPECT_EQ(Conn(0)->Caption(), "5:press");
  EXPECT_FALSE(Conn(0)->Expanded());
  EXPECT_EQ(Sig(0, 0)->Caption(), "1:level");       // blank note: no brackets
  EXPECT_EQ(Sig(0, 2)->Caption(), "3:code( lot )");  // the note as stored
  // Unchecked images are 5 for the root, 1 for a connection, 2 for analog, 3 for bit and 4 for
  // text. The checked image is the unchecked one plus 6, so a checked bit signal shows 9.
  EXPECT_EQ(States(tree_), (std::vector<int>{5, 1, 2, 3, 4, 1, 2, 2}));
  EXPECT_EQ(memo_.count, 2);
}

TEST_F(ExportTree, ToggleTable) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> clicks;  // (connection, signal); signal -1: the connection; -2: root
    std::vector<int> states;
  };
  // Each click acts on the marks left by the one before. In the last row, checking a signal of
  // port 12 also checks the root (11), so the root click finds it checked and clears everything
  // back to 5.
  const std::vector<Case> cases{
      {"one analog signal checks its connection and the root", {{0, 0}}, {11, 7, 8, 3, 4, 1, 2, 2}},
      {"bit and text signals", {{0, 1}, {0, 2}}, {11, 7, 2, 9, 10, 1, 2, 2}},
      {"a connection checks its signals", {{1, -1}}, {11, 1, 2, 3, 4, 7, 8, 8}},
      {"a connection again unchecks them", {{1, -1}, {1, -1}}, {5, 1, 2, 3, 4, 1, 2, 2}},
      {"partly checked shows checked; a click unchecks all", {{0, 0}, {0, 1}, {0, -1}}, {5, 1, 2, 3, 4, 1, 2, 2}},
      {"the last checked signal unchecked clears its connection", {{0, 0}, {0, 0}}, {5, 1, 2, 3, 4, 1, 2, 2}},
      {"the root checks everything", {{-1, -2}}, {11, 7, 8, 9, 10, 7, 8, 8}},
      {"the root again unchecks everything", {{-1, -2}, {-1, -2}}, {5, 1, 2, 3, 4, 1, 2, 2}},
      {"a checked signal beside the root click", {{1, 0}, {-1, -2}}, {5, 1, 2, 3, 4, 1, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Rebuilding drops the marks of the previous row, so each row starts unchecked.
    RebuildExportTree(tree_, memo_, Config());
    // The signal value is tested before the connection index is used, so the -1 in a root click
    // {-1, -2} never reaches Conn.
    for (auto [conn, sig] : c.clicks) ToggleTreeViewCheckBoxes(sig == -2 ? Root() : sig == -1 ? Conn(conn) : Sig(conn, sig));
    EXPECT_EQ(States(tree_), c.states);
  }
  // A null node must be accepted and change nothing.
  const std::vector<int> before = States(tree_);
  ToggleTreeViewCheckBoxes(nullptr);
  EXPECT_EQ(States(tree_), before);
}

TEST_F(ExportTree, CheckedSignalsInTreeOrderFromTheCaptions) {
  // The clicks run against tree order, so the result can only match if it is collected by walking
  // the tree.
  ToggleTreeViewCheckBoxes(Sig(1, 1));
  ToggleTreeViewCheckBoxes(Sig(0, 2));
  ToggleTreeViewCheckBoxes(Sig(0, 1));
  const std::vector<ExportSignal> got = CheckedExportSignals(tree_);
  ASSERT_EQ(got.size(), 3u);
  // Channels are the 1-based numbers in the captions: Sig(0, 1) is "2:valve" and gives channel 2
  // of port 5.
  const ExportSignal want[] = {{5, 2, kClassBool}, {5, 3, kClassText}, {12, 2, kClassAnalog}};
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].port, want[i].port);
    EXPECT_EQ(got[i].channel, want[i].channel);
    EXPECT_EQ(got[i].signalClass, want[i].signalClass);
  }
}

TEST_F(ExportTree, RebuildOnlyWhenTheConfigurationDiffers) {
  MemoryTree fresh;
  fresh.AddRoot(kExportRootCaption);
  // A default memo must count as outdated even when the tree already has its root.
  EXPECT_TRUE(ExportTreeOutdated(fresh, ExportTreeMemo{}, Config()));  // never built
  EXPECT_FALSE(ExportTreeOutdated(tree_, memo_, Config()));
  struct Change {
    const char* what;
    void (*apply)(ConnectionConfig&);
  };
  // Each entry alters a single field, so every one of them must be enough on its own to call for a
  // rebuild. The lambdas capture nothing and therefore convert to plain function pointers.
  const Change changes[] = {
      {"note", [](ConnectionConfig& c) { c.Connections[2].Note = "kiln"; }},
      {"port", [](ConnectionConfig& c) { c.Connections[2].Port = 13; }},
      {"channel count", [](ConnectionConfig& c) { c.Connections[2].CH = 1; }},
      {"period", [](ConnectionConfig& c) { c.Connections[1].TBase = 20; }},
      {"kind", [](ConnectionConfig& c) { c.Connections[1].Kind = 6; }},
      {"PLC address", [](ConnectionConfig& c) { c.Connections[1].PLC_IP = "10.0.0.9"; }},
      {"connection count", [](ConnectionConfig& c) { c.ConnectionCount = 1; }},
  };
  for (const Change& ch : changes) {
    SCOPED_TRACE(ch.what);
    // A new copy for each change keeps the earlier ones from adding up.
    ConnectionConfig cfg = Config();
    ch.apply(cfg);
    EXPECT_TRUE(ExportTreeOutdated(tree_, memo_, cfg));
  }
  // A signal's name is no part of the test: the marks stay.
  ConnectionConfig renamed = Config();
  renamed.Connections[1].Vars[1].Name = "other";
  EXPECT_FALSE(ExportTreeOutdated(tree_, memo_, renamed));

  // A rebuild for a changed note drops the marks.
  ToggleTreeViewCheckBoxes(Conn(1));
  ConnectionConfig noted = Config();
  noted.Connections[2].Note = "kiln";
  ASSERT_TRUE(ExportTreeOutdated(tree_, memo_, noted));
  // The test for a difference only reports; the marks of port 12 last until this call fills the
  // tree anew.
  RebuildExportTree(tree_, memo_, noted);
  EXPECT_EQ(Conn(1)->Caption(), "12:kiln");
  EXPECT_EQ(States(tree_), (std::vector<int>{5, 1, 2, 3, 4, 1, 2, 2}));
  EXPECT_TRUE(CheckedExportSignals(tree_).empty());
}

}  // namespace
}  // namespace zym
