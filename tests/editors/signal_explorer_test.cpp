// The explorer's selection, drag-tip list, expand rule, menus, search and
// find over in-memory trees.
#include "client/editors/signal_explorer.h"

#include <gtest/gtest.h>

#include <set>

#include "config/tree_fixture.h"

namespace zym {
namespace {

using tree_test::Channel;
using tree_test::Connection;

// Port 12 with six signals (expanded), port 13 with three (collapsed).
class SelectionTest : public tree_test::TreeTest {
 protected:
  // The connections are published first and the tree is then built from the published snapshot, so
  // node order, channel numbers and captions agree with the configuration.
  void SetUp() override {
    TreeTest::SetUp();
    tree_test::Publish({Connection(12, "Mill", {Channel("a1"), Channel("a2", "", "BIT"), Channel("a3"), Channel("a4"),
                                               Channel("Speed", "AI3"), Channel("a6")}),
                        Connection(13, "Coil", {Channel("b1"), Channel("b2"), Channel("b3")})});
    root_ = tree_.AddRoot("Zym");
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    // Entry 0 of Connections is skipped: i = 1 is port 12 and i = 2 is port 13. Channels count
    // from 1 in the same way, up to and including CH.
    for (int i = 1; i <= 2; ++i) {
      const TConnection& c = config->Connections[static_cast<size_t>(i)];
      TreeNode* node = root_->AddChild(std::to_string(c.Port) + ":" + c.Note.str());
      node->SetStateIndex(kImageConnection);
      for (int n = 1; n <= c.CH; ++n) AddSignalNode(&tree_, node, n, &c);
      // Only port 12 is opened. The shift case that ends at B2 and the band test both depend on
      // port 13 staying collapsed.
      node->SetExpanded(i == 1);
    }
    root_->SetExpanded(true);
    // The last argument matches the depth of the signal nodes with the root at 0: root,
    // connection, signal gives 2. The group test has two more levels and passes 4.
    sel_.SetTree(&tree_, TreeType::Signals, false, 0, 2);
  }
  // Takes a channel number, which is one higher than the child index: A(5) is child 4, the signal
  // "Speed".
  TreeNode* A(int n) { return root_->Child(0)->Child(n - 1); }
  TreeNode* B(int n) { return root_->Child(1)->Child(n - 1); }
  // Mode 0 is a plain click, 1 ctrl, 2 shift, and -1 leaves the marks alone. The helper takes
  // WorkspaceMutex itself; tests that already hold the lock call sel_ directly.
  void Click(TreeNode* node, int mode) {
    MutexLock lock(WorkspaceMutex);
    sel_.MaskTreeVarSelected(node, mode);
  }
  // Turns the current marks into TipItems and VarSelectTable. Tests call it after the last click
  // and before they read either list.
  void Rebuild() {
    MutexLock lock(WorkspaceMutex);
    sel_.RebuildDragTip();
  }
  // Every marked node of the tree in tree order.
  std::vector<TreeNode*> Marked() {
    std::vector<TreeNode*> out;
    // The walk is not limited to signal nodes, so a mark that landed on a connection node would
    // also be returned and make the comparison fail.
    for (TreeNode* n = tree_.FirstNode(); n; n = tree_.NextNode(n))
      if (ExplorerSelection::IsMarked(n)) out.push_back(n);
    return out;
  }
  MemoryTree tree_;
  TreeNode* root_ = nullptr;
  ExplorerSelection sel_;
};

// Plays click sequences and compares the marks, the anchor, the two ends of the run and the
// rebuilt lists after the last step. The intermediate states are not checked.
TEST_F(SelectionTest, ClicksTable) {
  struct Step {
    // 'A' stands for port 12 and 'B' for port 13; n is the channel number.
    char conn;
    int n;
    int mode;
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
    std::vector<std::pair<char, int>> marked;  // signal nodes, tree order
    // Start and end are given in tree order, whichever way the range was drawn. With the anchor at
    // A5 and a shift click on A3, the start is A3 and the end is A5.
    std::pair<char, int> anchor, start, end;
  };
  // A shift click draws the range anew from the anchor instead of adding to the old one: click A3,
  // shift A5, shift A1 marks 3 to 5 and then 1 to 3, with A3 still the anchor. A ctrl click on A5
  // extends the run to it, and taking A3's mark off afterwards leaves A3 as anchor and start
  // although it is unmarked. A plain click on a marked node changes nothing. With port 13
  // collapsed, shift from A5 to B2 marks A5, A6 and B2, but not B1.
  const std::vector<Case> cases = {
      {"click", {{'A', 3, 0}}, {{'A', 3}}, {'A', 3}, {'A', 3}, {'A', 3}},
      {"ctrl on", {{'A', 3, 0}, {'A', 5, 1}}, {{'A', 3}, {'A', 5}}, {'A', 3}, {'A', 3}, {'A', 5}},
      {"ctrl off keeps the run", {{'A', 3, 0}, {'A', 5, 1}, {'A', 3, 1}}, {{'A', 5}}, {'A', 3}, {'A', 3}, {'A', 5}},
      {"shift without anchor", {{'A', 4, 2}}, {{'A', 4}}, {'A', 4}, {'A', 4}, {'A', 4}},
      {"shift on the anchor", {{'A', 2, 0}, {'A', 5, 2}, {'A', 2, 2}}, {{'A', 2}}, {'A', 2}, {'A', 2}, {'A', 2}},
      {"shift across the anchor",
       {{'A', 3, 0}, {'A', 5, 2}, {'A', 1, 2}},
       {{'A', 1}, {'A', 2}, {'A', 3}},
       {'A', 3},
       {'A', 1},
       {'A', 3}},
      {"shift shrinking", {{'A', 2, 0}, {'A', 6, 2}, {'A', 4, 2}}, {{'A', 2}, {'A', 3}, {'A', 4}}, {'A', 2}, {'A', 2}, {'A', 4}},
      {"shift shrinking from below",
       {{'A', 5, 0}, {'A', 1, 2}, {'A', 3, 2}},
       {{'A', 3}, {'A', 4}, {'A', 5}},
       {'A', 5},
       {'A', 3},
       {'A', 5}},
      {"plain click on a mark", {{'A', 2, 0}, {'A', 4, 2}, {'A', 3, 0}}, {{'A', 2}, {'A', 3}, {'A', 4}}, {'A', 2}, {'A', 2}, {'A', 4}},
      {"no mode leaves marks", {{'A', 2, 0}, {'A', 4, -1}}, {{'A', 2}}, {'A', 2}, {'A', 2}, {'A', 2}},
      {"shift skips a collapsed connection",
       {{'A', 5, 0}, {'B', 2, 2}},
       {{'A', 5}, {'A', 6}, {'B', 2}},
       {'A', 5},
       {'A', 5},
       {'B', 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The anchor must go along with the marks, otherwise "shift without anchor" would draw a range
    // from the anchor of the case before it.
    sel_.ClearTreeVarSelected();
    for (const Step& s : c.steps) Click(s.conn == 'A' ? A(s.n) : B(s.n), s.mode);
    std::vector<TreeNode*> expected;
    for (auto [conn, n] : c.marked) expected.push_back(conn == 'A' ? A(n) : B(n));
    EXPECT_EQ(Marked(), expected);
    const auto node = [&](std::pair<char, int> p) { return p.first == 'A' ? A(p.second) : B(p.second); };
    EXPECT_EQ(sel_.Anchor(), node(c.anchor));
    EXPECT_EQ(sel_.RunStart(), node(c.start));
    EXPECT_EQ(sel_.RunEnd(), node(c.end));
    Rebuild();
    // Both sizes are asserted because the loop below indexes VarSelectTable by the expected count.
    ASSERT_EQ(sel_.TipItems.size(), expected.size());
    ASSERT_EQ(sel_.VarSelectTable.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      // The table must name the same signals in the same tree order as the marks, by port number
      // and channel rather than by node.
      EXPECT_EQ(sel_.VarSelectTable[i].Port, c.marked[i].first == 'A' ? 12 : 13);
      EXPECT_EQ(sel_.VarSelectTable[i].Channel, c.marked[i].second);
    }
  }
  // Every clear leaves no mark behind.
  sel_.ClearTreeVarSelected();
  // Clearing empties the tip list at once, without another rebuild.
  EXPECT_TRUE(Marked().empty());
  EXPECT_TRUE(sel_.TipItems.empty());
  EXPECT_EQ(sel_.Anchor(), nullptr);
}

// Unlike a shift click, a band also takes signals that a collapsed connection hides. From A5 to B2
// the list holds A5, A6, B1 and B2, so entry 2 is port 13, channel 1.
TEST_F(SelectionTest, BandCarriesHiddenSignals) {
  {
    // BandMeets and RebuildDragTip run under one lock; the block releases it before the results
    // are read.
    MutexLock lock(WorkspaceMutex);
    sel_.BandMeets(A(5));
    sel_.BandMeets(B(2));
    sel_.RebuildDragTip();
  }
  ASSERT_EQ(sel_.TipItems.size(), 4u);
  EXPECT_EQ(sel_.VarSelectTable[2].Port, 13);
  EXPECT_EQ(sel_.VarSelectTable[2].Channel, 1);
  EXPECT_EQ(sel_.VarSelectTable[3].Channel, 2);
  EXPECT_EQ(sel_.TipItems[0].caption, "[12:5]Speed,AI3");
  // Image 1 belongs to a signal that is not a bit; the BIT signal a2 gets image 2 in the next
  // test.
  EXPECT_EQ(sel_.TipItems[0].image, 1);
}

// The same signals give different captions by tree type: port and channel in brackets for the
// signal tree, a plain colon form for the search tree.
TEST_F(SelectionTest, CaptionsAndImagesByTreeType) {
  Click(A(2), 0);
  Click(A(5), 1);
  Rebuild();
  ASSERT_EQ(sel_.TipItems.size(), 2u);
  // a2 has no note, so the caption ends after the name without a comma.
  EXPECT_EQ(sel_.TipItems[0].caption, "[12:2]a2");
  EXPECT_EQ(sel_.TipItems[0].image, 2);
  EXPECT_EQ(sel_.TipItems[1].caption, "[12:5]Speed,AI3");
  sel_.ClearTreeVarSelected();
  // The marks are cleared before the tree type changes, so nothing selected under the old type
  // reaches the new list.
  sel_.SetTree(&tree_, TreeType::Search, false, 0, 2);
  Click(A(5), 0);
  Rebuild();
  ASSERT_EQ(sel_.TipItems.size(), 1u);
  // The whole second field of the text, then the note of its child.
  EXPECT_EQ(sel_.TipItems[0].caption, "12:5:Speed,AI3(AI3)");
  sel_.ClearTreeVarSelected();
  Click(A(4), 0);
  Rebuild();
  // a4 has no note, so the bracketed part that followed Speed is absent.
  EXPECT_EQ(sel_.TipItems[0].caption, "12:4:a4");
}

// A key packs three numbers: the root's image index from bit 24, the connection's place from bit
// 16, and the channel below. A5 gives 65536 + 5 = 65541. The middle part is 1 or 2 here, not the
// port 12 or 13.
TEST_F(SelectionTest, KeysOfRowsZeroAndOne) {
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(SelectionKey(A(5), false), (1 << 16) + 5);
  EXPECT_EQ(SelectionKey(B(3), false), (2 << 16) + 3);
  root_->SetImageIndex(1);
  // With image index 1 on the root the key of the same node grows by 16777216, which keeps equal
  // places under different roots apart.
  EXPECT_EQ(SelectionKey(A(5), false), (1 << 24) + (1 << 16) + 5);
}

// The selection refers to tree nodes by pointer, so it has to let go of them before they are
// destroyed. Clearing from the removal notice does that while the nodes can still be reached.
TEST_F(SelectionTest, RemovalNoticeRunsBeforeDelete) {
  Click(A(2), 0);
  Click(A(4), 2);
  int notices = 0;
  tree_.SetRemovalNotice([&] {
    ++notices;
    sel_.ClearTreeVarSelected();
  });
  tree_.DeleteNode(root_->Child(0));
  // One call or more is accepted, so the test does not depend on how many notices the removal of a
  // whole branch gives.
  EXPECT_GE(notices, 1);
  EXPECT_EQ(sel_.Anchor(), nullptr);
  EXPECT_EQ(sel_.RunStart(), nullptr);
}

// A group-15 tree whose group numbers run against tree order.
TEST_F(SelectionTest, GroupNumbersAgainstTreeOrder) {
  // Levels here are root, two code levels, connection and signal, which puts the signals at depth
  // 4.
  MemoryTree g;
  TreeNode* root = g.AddRoot("Zym");
  TreeNode* code = root->AddChild("A:Line");
  code->SetStateIndex(kImageGroupLevel);
  TreeNode* codeB = code->AddChild("B:Stand");
  codeB->SetStateIndex(kImageGroupLevel);
  {
    MutexLock lock(WorkspaceMutex);
    auto& list = GroupConnections[15];
    // Three entries leave index 0 as an empty slot, so groups 1 and 2 are addressed by their own
    // numbers.
    list.assign(3, TConnection{});
    list[1] = Connection(1, "H", {Channel("h1"), Channel("h2")});
    list[2] = Connection(2, "G", {Channel("g1"), Channel("g2")});
    for (int k = 1; k <= 2; ++k)
      for (int n = 1; n <= 2; ++n) {
        // jPort and jCH point from the copy to its source signal. The first signal of group 2
        // refers to port 12, channel 2, and that of group 1 to port 13, channel 2; the captions
        // below show these values.
        list[static_cast<size_t>(k)].Vars[static_cast<size_t>(n)].jPort = k == 1 ? 13 : 12;
        list[static_cast<size_t>(k)].Vars[static_cast<size_t>(n)].jCH = static_cast<int16_t>(n + 1);
      }
    // Adding group 2 before group 1 makes tree order the reverse of number order. A range sorted
    // by group number would get its start and end the wrong way round.
    for (int k : {2, 1}) {
      TreeNode* conn = codeB->AddChild(std::to_string(k) + ":" + list[static_cast<size_t>(k)].Note.str());
      conn->SetStateIndex(kImageConnection);
      conn->SetExpanded(true);
      for (int n = 1; n <= 2; ++n) AddSignalNode(&g, conn, n, &list[static_cast<size_t>(k)]);
    }
    code->SetExpanded(true);
    codeB->SetExpanded(true);
  }
  // Group 2 ("G") stands first, group 1 ("H") after it.
  TreeNode* g1 = codeB->Child(0)->Child(0);
  TreeNode* h1 = codeB->Child(1)->Child(0);
  TreeNode* h2 = codeB->Child(1)->Child(1);
  sel_.SetTree(&g, TreeType::Group, true, 15, 4);
  {
    MutexLock lock(WorkspaceMutex);
    sel_.MaskTreeVarSelected(g1, 0);
    sel_.MaskTreeVarSelected(h1, 2);
    sel_.RebuildDragTip();
  }
  EXPECT_FALSE(ExplorerSelection::IsMarked(h2));  // the range stops at the pressed node
  EXPECT_EQ(sel_.RunStart(), g1);
  EXPECT_EQ(sel_.RunEnd(), h1);
  // The three entries are g1, g2 and h1: the rest of the first group and the second up to the
  // pressed node.
  ASSERT_EQ(sel_.TipItems.size(), 3u);
  // Port and channel of the source signal of the copy.
  EXPECT_EQ(sel_.TipItems[0].caption, "12:2:g1");
  EXPECT_EQ(sel_.TipItems[2].caption, "13:2:h1");
  MutexLock lock(WorkspaceMutex);
  // GroupConnections outlives the fixture, so the list is emptied for the tests that follow.
  GroupConnections[15].clear();
}

TEST(PressModeTest, Table) {
  struct Case {
    PressState s;
    int mode;
  };
  // Without the first flag there is no mode. The second gives 1, the third gives 2, both together
  // give -1, and so does each of the last three on its own.
  const Case cases[] = {
      {{true, false, false, false, false, false}, 0}, {{true, true, false, false, false, false}, 1},
      {{true, false, true, false, false, false}, 2},  {{true, true, true, false, false, false}, -1},
      {{true, false, false, true, false, false}, -1}, {{true, false, false, false, true, false}, -1},
      {{true, false, false, false, false, true}, -1}, {{false, false, false, false, false, false}, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(PressMode(c.s), c.mode);
}

// The click arms a refusal that the next request uses up, so the order of calls decides the
// result.
TEST(ExpandRuleTest, ClickThenRequests) {
  TreeExpandFlags f;
  // A click on a signal's text refuses the double click's expansion...
  ClickExpandRule(f, true);
  EXPECT_FALSE(ExpandRequest(f, true, false));
  EXPECT_TRUE(f.expandHappened);
  // ...which sets the flag again for the next request.
  EXPECT_TRUE(ExpandRequest(f, true, false));
  // The request before this one set the flag again, so each of the following exceptions needs a
  // new click to show that it overrides the refusal.
  ClickExpandRule(f, true);
  EXPECT_TRUE(ExpandRequest(f, true, true));   // the button band
  ClickExpandRule(f, true);
  EXPECT_TRUE(ExpandRequest(f, false, false));  // not at the signal level
  // The band reaches from 30 below the second argument up to, but not including, 20 below it: for
  // 100 that is 70 to 79.
  EXPECT_TRUE(InButtonBand(70, 100));
  EXPECT_TRUE(InButtonBand(79, 100));
  EXPECT_FALSE(InButtonBand(80, 100));
  EXPECT_FALSE(InButtonBand(69, 100));
}

// The maps are read with at(), so a menu name that is missing fails the test instead of counting
// as disabled.
TEST(MenuEnablingTest, TreeTypesAndMode3) {
  const auto signals = MenuEnabling(TreeType::Signals, 1);
  const auto search = MenuEnabling(TreeType::Search, 1);
  const auto group = MenuEnabling(TreeType::Group, 3);
  EXPECT_TRUE(signals.at("AddConnection1"));
  EXPECT_FALSE(search.at("AddConnection1"));
  EXPECT_TRUE(signals.at("FindNextCtrlN1"));
  EXPECT_FALSE(group.at("Findhome1"));
  EXPECT_TRUE(search.at("Copy1"));
  EXPECT_FALSE(group.at("Copy1"));
  EXPECT_FALSE(signals.at("Multicoilcomparisonatonearea1"));
  EXPECT_TRUE(group.at("Multicoilcomparisonatmultiarea1"));
  const auto bits = BitStatusItems();
  ASSERT_EQ(bits.size(), 36u);
  EXPECT_EQ(bits[4], "Bit02");
  EXPECT_EQ(bits.back(), "Bit312");
  EXPECT_EQ(PageSignalLevel(9, 1), 4);
  EXPECT_EQ(PageSignalLevel(10, 1), 5);
  // In mode 3 the level is 2, although the same page gives 5 in mode 1.
  EXPECT_EQ(PageSignalLevel(10, 3), 2);
}

// ---- Search -------------------------------------------------------------------

TEST(SearchMatchTest, Table) {
  TVar v = Channel("Speed Stand 1", "AI3");
  TVar gbk = Channel("\xA3\xC1", "\x81\x41");  // fullwidth A; a character whose trail byte is 'A'
  struct Case {
    const TVar* v;
    const char* t1;
    const char* t2;
    bool orMode;
    bool match;
  };
  // Both terms are looked up in name and note alike, ignoring ASCII case and outer blanks. An
  // empty term does not count, but two empty terms match nothing. Fullwidth letters are not
  // folded, and neither "a" nor "A" may hit the trail byte of a two-byte character.
  const Case cases[] = {
      {&v, "stand", "ai3", false, true},    {&v, "stand", "xx", false, false}, {&v, "stand", "xx", true, true},
      {&v, "", "SPEED", false, true},       {&v, " speed ", "", true, true},   {&v, "", "", false, false},
      {&gbk, "\xA3\xE1", "", false, false}, {&gbk, "a", "", false, false},    {&gbk, "A", "", true, false},
      {&gbk, "\x81\x41", "", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.t1) + "|" + c.t2);
    EXPECT_EQ(SignalMatches(*c.v, MakeSearchTerms(c.t1, c.t2, c.orMode)), c.match);
  }
  // The byte 0x41 after the lead byte 0x81 belongs to one character and must keep its value;
  // lowering it would produce a different character.
  EXPECT_EQ(LowerGbk("AB\x81\x41Z"), "ab\x81\x41z");
  // The text is the pair 81 41 followed by 42. A plain byte search would find 41 42 at offset 1,
  // in the middle of a character; the comparison may start only where a character starts.
  EXPECT_FALSE(ContainsGbk("\x81\x41\x42", "\x41\x42"));
  EXPECT_TRUE(ContainsGbk("x\x81\x41\x42", "\x42"));
}

class SearchTest : public tree_test::TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    tree_test::Publish({Connection(12, "Mill", {Channel("Speed Stand 1", "AI3"), Channel("Torque")}),
                        Connection(13, "Coil", {Channel("width"), Channel("", "stand spare")})});
    tree_.AddRoot("Zym Search");
  }
  MemoryTree tree_;
};

TEST_F(SearchTest, ListsMatchesPerConnection) {
  // Blank terms are refused with false. A search that runs but finds nothing returns true, as
  // further down.
  EXPECT_FALSE(RunSignalSearch(&tree_, " ", "", false));
  ASSERT_TRUE(RunSignalSearch(&tree_, "stand", "", false));
  ASSERT_EQ(tree_.RootCount(), 1);
  TreeNode* root = tree_.RootAt(0);
  EXPECT_EQ(root->StateIndex(), 0);
  // Mill is listed for a signal's name and Coil for a signal's note.
  EXPECT_EQ(tree_test::Captions(root), (std::vector<std::string>{"12:Mill", "13:Coil"}));
  EXPECT_EQ(tree_test::Captions(root->Child(0)), (std::vector<std::string>{"1:Speed Stand 1,AI3"}));
  EXPECT_EQ(root->Child(1)->ImageIndex(), 2);
  EXPECT_TRUE(root->Child(0)->Expanded());
  EXPECT_TRUE(root->Expanded());
  // A spare signal: its connection node, but no signal node.
  {
    MutexLock lock(WorkspaceMutex);
    ShowSpareChannels = false;
  }
  ASSERT_TRUE(RunSignalSearch(&tree_, "spare", "", false));
  // The root pointer from the first search is still used here: a new search refills that node
  // instead of replacing it.
  ASSERT_EQ(root->ChildCount(), 1);
  EXPECT_EQ(root->Child(0)->ChildCount(), 0);
  // No match: the root alone, state image 1.
  ASSERT_TRUE(RunSignalSearch(&tree_, "nothing", "", false));
  EXPECT_EQ(tree_.RootCount(), 1);
  EXPECT_EQ(root->ChildCount(), 0);
  EXPECT_EQ(root->StateIndex(), kImageDataFile);
}

// With opened files the roots stand for files, and a file without a match gets none, so b.dat does
// not appear and an unsuccessful search leaves no root at all.
TEST_F(SearchTest, Mode3RootsPerFileThenBack) {
  OpenFiles({tree_test::DataFile("a.dat", {Connection(20, "A", {Channel("x stand")})}),
             tree_test::DataFile("b.dat", {Connection(21, "B", {Channel("y")})})});
  SetMode(3);
  ASSERT_TRUE(RunSignalSearch(&tree_, "stand", "", false));
  ASSERT_EQ(tree_.RootCount(), 1);
  EXPECT_EQ(tree_.RootAt(0)->Caption(), "a.dat");
  EXPECT_EQ(tree_test::Captions(tree_.RootAt(0)), (std::vector<std::string>{"20:A"}));
  ASSERT_TRUE(RunSignalSearch(&tree_, "nothing", "", false));
  EXPECT_EQ(tree_.RootCount(), 0);
  // Back to the connection list: the search starts its root again.
  SetMode(1);
  ASSERT_TRUE(RunSignalSearch(&tree_, "torque", "", false));
  ASSERT_EQ(tree_.RootCount(), 1);
  EXPECT_EQ(tree_.RootAt(0)->Caption(), "a.dat");  // the first opened file names it
  EXPECT_EQ(tree_test::Captions(tree_.RootAt(0)), (std::vector<std::string>{"12:Mill"}));
}

// ---- Find -----------------------------------------------------------------------

TEST(FindTest, ModesTable) {
  // Tree order is root, c1, s1, p1, c2, s2, and "speed" occurs in s1, c2 and s2.
  MemoryTree t;
  TreeNode* root = t.AddRoot("Zym");
  TreeNode* c1 = root->AddChild("12:Mill");
  TreeNode* s1 = c1->AddChild("1:speed");
  TreeNode* p1 = s1->AddChild("Adr/note:DB1");
  TreeNode* c2 = root->AddChild("13:Coil speed");
  TreeNode* s2 = c2->AddChild("1:width speed");
  // The returned predicate is case-sensitive and keeps just the pointer to the text, which is
  // enough for string literals.
  const auto has = [](const char* text) {
    return [text](const std::string& caption) { return caption.find(text) != std::string::npos; };
  };
  struct Case {
    TreeNode* selected;
    int mode;
    const char* text;
    TreeNode* hit;
  };
  // Mode 0 finds the first hit from the top without needing a selection. Mode 1 goes forward and
  // mode 2 backward from the selected node, without wrapping: from s2 or from the root there is
  // nothing more to find. Mode 3 may return the selected node itself. Modes 1 and 3 find nothing
  // when no node is selected.
  const Case cases[] = {
      {nullptr, 0, "speed", s1}, {s1, 1, "speed", c2},   {c2, 2, "speed", s1}, {s2, 3, "speed", s2},
      {nullptr, 1, "speed", nullptr}, {nullptr, 3, "speed", nullptr}, {s1, 0, "DB1", p1},
      {s2, 1, "speed", nullptr}, {root, 2, "speed", nullptr},
  };
  for (const Case& c : cases) {
    t.Select(c.selected);
    EXPECT_EQ(FindNodeInTree(t, c.mode, has(c.text)), c.hit) << c.mode << " " << c.text;
  }
  EXPECT_EQ(NotFoundText("Cannot find string", "x"), "Cannot find string \"x\"");
  s1->SetStateIndex(kImageAnalog);
  c2->SetStateIndex(kImageConnection);
  // The state image decides: a hit on an analog signal is expanded, a hit on a connection is not.
  EXPECT_TRUE(FindExpandsHit(s1));
  EXPECT_FALSE(FindExpandsHit(c2));
}

}  // namespace
}  // namespace zym
