/*
 * Checks how connections and open data files become tree nodes, and how a node is turned back into
 * a port and channel for picking, dragging and editing. A test publishes a configuration or opens
 * files, calls Rebuild or Refresh, and then compares captions, levels and images in an in-memory
 * tree. Connection and signal nodes start nearly empty and are filled on demand. Group trees also
 * need BuildAllGroups to run before Rebuild. The configuration, open files, mode and drag state
 * are global, and WorkspaceMutex is held around direct access to the path, the files and node
 * picks, but released before Rebuild.
 */
#include "client/config/signal_trees.h"

#include <gtest/gtest.h>

#include "common/client/language_texts.h"
#include "common/format.h"
#include "config/tree_fixture.h"

namespace zym {
namespace {

using tree_test::Captions;
using tree_test::Channel;
using tree_test::Connection;
using tree_test::DataFile;
using tree_test::Publish;

// Registers signals_ as the Signals tree, so that Rebuild fills it. Tests that need group trees
// register their own in addition.
class SignalTreesTest : public tree_test::TreeTest {
 protected:
  void SetUp() override {
    TreeTest::SetUp();
    RegisterSignalTree(TreeRole::Signals, &signals_);
  }
  // Port 5 with an analog, a bit and a text channel; port 7 with one signal.
  void PublishTwo() {
    // The notes differ on purpose: one has text, one is empty and one holds only blanks, which
    // must look the same as empty in a caption.
    Publish({Connection(5, "Mill", {Channel("speed", "DB1.DBD0"), Channel("flag", "", "BIT"), Channel("id", "  ", "STRING")}),
             Connection(7, "Coiler", {Channel("tension", "DB2.DBD0")}, 2)});
  }
  // Looks the root up at each call, so it stays right after a rebuild, whereas a TreeNode pointer
  // taken earlier may no longer belong to the tree.
  TreeNode* Root() { return signals_.RootAt(0); }
  MemoryTree signals_;
};

TEST_F(SignalTreesTest, EmptyPathGivesZymRootAndNoConnectionsTheRootOnly) {
  SetMode(0);
  {
    MutexLock lock(WorkspaceMutex);
    ConfigPath.clear();
  }
  Rebuild();
  ASSERT_EQ(signals_.RootCount(), 1);
  EXPECT_EQ(Root()->Caption(), "Zym");
  EXPECT_EQ(Root()->ChildCount(), 0);
  MutexLock lock(WorkspaceMutex);
  // The fallback name is written back to ConfigPath itself and not just shown as the root's
  // caption.
  EXPECT_EQ(ConfigPath, "Zym");
}

TEST_F(SignalTreesTest, LevelsCaptionsAndStateImages) {
  PublishTwo();
  Rebuild();
  ASSERT_EQ(signals_.RootCount(), 1);
  EXPECT_EQ(Root()->Caption(), "/srv/Config.csv");
  EXPECT_EQ(Root()->StateIndex(), kImageRoot);  // 15: no data file open
  EXPECT_TRUE(Root()->Expanded());
  EXPECT_EQ(Captions(Root()), (std::vector<std::string>{"5:Mill", "7:Coiler"}));
  TreeNode* mill = Root()->Child(0);
  EXPECT_EQ(mill->StateIndex(), kImageConnection);
  // SelectedIndex doubles as the fill mark of a node: 0 means not filled yet, and FillConnection
  // changes it to kConnectionFilled. A second call sees the mark and adds nothing, which keeps
  // channels from appearing twice.
  EXPECT_EQ(mill->SelectedIndex(), 0);
  // Only channel 1 before the first click.
  EXPECT_EQ(Captions(mill), (std::vector<std::string>{"1:speed,DB1.DBD0"}));
  signals_.BuiltMode = 99;
  FillConnection(&signals_, mill->Child(0));  // a signal node stands for its connection
  EXPECT_EQ(mill->SelectedIndex(), kConnectionFilled);
  // A blank note gives no comma.
  EXPECT_EQ(Captions(mill), (std::vector<std::string>{"1:speed,DB1.DBD0", "2:flag", "3:id"}));
  EXPECT_EQ(mill->Child(0)->StateIndex(), kImageAnalog);
  EXPECT_EQ(mill->Child(1)->StateIndex(), kImageBit);
  EXPECT_EQ(mill->Child(2)->StateIndex(), kImageText);
  EXPECT_EQ(Captions(mill->Child(0)), (std::vector<std::string>{"Adr/note:DB1.DBD0"}));
  EXPECT_EQ(mill->Child(0)->Child(0)->StateIndex(), kImageProperty);
  // Filled once.
  FillConnection(&signals_, mill);
  EXPECT_EQ(mill->ChildCount(), 3);
}

// A caption carries the channel number and not the position in the tree: with channels 2 and 4
// hidden, the second node is still "3:used". Channel 1 stays although its name is blank, and that
// blank is kept in "1: ".
TEST_F(SignalTreesTest, SpareChannelsHiddenExceptTheFirst) {
  Publish({Connection(5, "", {Channel(" "), Channel(""), Channel("used"), Channel("  ")})});
  ShowSpareChannels = false;
  Rebuild();
  TreeNode* conn = Root()->Child(0);
  FillConnection(&signals_, conn);
  EXPECT_EQ(Captions(conn), (std::vector<std::string>{"1: ", "3:used"}));
}

// The lines have fixed positions, so other code and tests can address them by index. Decimals
// differ by field: six for Offset, nine for Gain and three for HH and xoffset. A zero beginchannel
// or xoffset leaves the value blank, while a zero Target is written as 0.000.
TEST_F(SignalTreesTest, PropertyLinesInOrderWithTheirFormats) {
  TVar v = Channel("speed", "DB1", "REAL");
  v.Zym_symbol = "sym";
  v.Unit = "m/s";
  v.Offset = 1.5f;
  v.Gain = 2;
  v.GFlag = 3;
  v.HH = 10;
  v.xoffset = 1.25;
  const auto lines = SignalPropertyLines(v);
  ASSERT_EQ(lines.size(), 41u);
  EXPECT_EQ(lines[0], "Field:sym");
  EXPECT_EQ(lines[1], "Unit:m/s");
  EXPECT_EQ(lines[2], "Offset:1.500000");
  EXPECT_EQ(lines[3], "Gain:2.000000000");
  EXPECT_EQ(lines[4], "Type:REAL");
  EXPECT_EQ(lines[8], "GFlag:0x0003");
  EXPECT_EQ(lines[13], "HH:10.000");
  EXPECT_EQ(lines[15], "Target:0.000");
  EXPECT_EQ(lines[38], "beginchannel:");
  EXPECT_EQ(lines[39], "channel_offset:");
  EXPECT_EQ(lines[40], "xoffset:1.250");
  // GFlag is written in hexadecimal with capitals and padded to four digits, so 10 becomes 0x000A.
  v.GFlag = 10;
  v.xoffset = 0;
  v.beginchannel = 12;
  const auto other = SignalPropertyLines(v);
  EXPECT_EQ(other[8], "GFlag:0x000A");
  EXPECT_EQ(other[38], "beginchannel:12");
  EXPECT_EQ(other[40], "xoffset:");
  v.GFlag = 0xBEEF;
  EXPECT_EQ(SignalPropertyLines(v)[8], "GFlag:0xBEEF");
  // A caption that looks like a format is shown as it is.
  v.Unit = "%s%d%n";
  EXPECT_EQ(SignalPropertyLines(v)[1], "Unit:%s%d%n");
}

TEST_F(SignalTreesTest, SignalNodeFillsItsPropertiesOnce) {
  PublishTwo();
  Rebuild();
  TreeNode* signal = Root()->Child(1)->Child(0);
  FillSignal(&signals_, signal->Child(0));  // a property node stands for its signal
  EXPECT_EQ(signal->SelectedIndex(), kSignalFilled);
  ASSERT_EQ(signal->ChildCount(), 42);
  EXPECT_EQ(signal->Child(1)->Caption(), "Field:");
  EXPECT_EQ(signal->Child(41)->Caption(), "xoffset:");
  FillSignal(&signals_, signal);
  EXPECT_EQ(signal->ChildCount(), 42);
  // A connection node is no signal node.
  FillSignal(&signals_, Root()->Child(0));
  EXPECT_EQ(Root()->Child(0)->SelectedIndex(), 0);
}

// The change is applied to a copy of the published configuration, and rebuilt is the result
// Refresh must then return.
struct SnapshotCase {
  const char* what;
  bool rebuilt;
  void (*change)(TConnection&);
};

// Refresh compares a snapshot of what the tree shows with the current configuration and rebuilds
// only on a difference. Values found only among a signal's property lines, such as Offset or Unit,
// are left out of it, so editing them keeps the nodes and their expanded state.
TEST_F(SignalTreesTest, SnapshotRebuildsOnlyForShownFields) {
  const SnapshotCase cases[] = {
      {"offset", false, [](TConnection& c) { c.Vars[1].Offset = 9; }},
      {"gain", false, [](TConnection& c) { c.Vars[1].Gain = 9; }},
      {"limits", false, [](TConnection& c) { c.Vars[1].HH = 9; c.Vars[1].LL = -9; }},
      {"unit", false, [](TConnection& c) { c.Vars[1].Unit = "bar"; }},
      {"group bits", false, [](TConnection& c) { c.Vars[1].GFlag = 3; }},
      {"name", true, [](TConnection& c) { c.Vars[1].Name = "speed2"; }},
      {"note", true, [](TConnection& c) { c.Vars[1].Note = "DB1.DBD4"; }},
      {"type", true, [](TConnection& c) { c.Vars[1].Type = "INT"; }},
      {"group text", true, [](TConnection& c) { c.Vars[1].Group = "G"; }},
      {"port", true, [](TConnection& c) { c.Port = 6; }},
      {"count", true, [](TConnection& c) { c.CH = 2; }},
      {"period", true, [](TConnection& c) { c.TBase = 20; }},
      {"kind", true, [](TConnection& c) { c.Kind = 22; }},
      {"PLC address", true, [](TConnection& c) { c.PLC_IP = "10.0.0.1"; }},
      {"PC address", true, [](TConnection& c) { c.PC_IP = "10.0.0.2"; }},
      {"connection note", true, [](TConnection& c) { c.Note = "Other"; }},
      // Same characters, different stored length: texts compare by length too.
      {"name length", true, [](TConnection& c) { c.Vars[1].Name.len = 6; }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    PublishTwo();
    Rebuild();
    TreeNode* before = Root()->Child(0);
    before->SetExpanded(true);
    // Nothing has changed yet, so this call must keep the tree; otherwise the result after the
    // edit would prove nothing.
    EXPECT_FALSE(Refresh(&signals_));
    // Edits go into a copy that is then published whole. Connections and Vars count from 1, so
    // index 1 is port 5 and its channel "speed".
    ConnectionConfig next = *CurrentConnectionConfig();
    k.change(next.Connections[1]);
    PublishConnectionConfig(std::move(next));
    EXPECT_EQ(Refresh(&signals_), k.rebuilt);
    // After a rebuild the old node may no longer exist, so the pointer is used only where the tree
    // was kept.
    if (!k.rebuilt) {
      EXPECT_EQ(Root()->Child(0), before);
      EXPECT_TRUE(before->Expanded());
    }
  }
}

// In mode 2 the first file names the root, while the connections still come from the published
// configuration. The second file gets no root of its own and hangs under the first file's Info
// node.
TEST_F(SignalTreesTest, TwoDataFilesInModeTwoNestTheSecondInfo) {
  SetMode(2);
  PublishTwo();
  OpenFiles({DataFile("/d/a.dat", {}), DataFile("/d/b.dat", {})});
  Rebuild();
  EXPECT_EQ(Root()->Caption(), "/d/a.dat");
  EXPECT_EQ(Root()->StateIndex(), kImageDataFile);
  // One Info node followed by connections 5 and 7 makes three.
  ASSERT_EQ(Root()->ChildCount(), 3);
  TreeNode* info = Root()->Child(0);
  EXPECT_EQ(info->Caption(), "Info");
  EXPECT_EQ(info->StateIndex(), kImageInfo);
  // Seven information lines plus the node of the second file. The second file's own Info has just
  // the seven, as no further file follows it.
  ASSERT_EQ(info->ChildCount(), 8);
  EXPECT_EQ(info->Child(0)->Caption(), "StartTime:2023-03-15 12:00:00.000");
  EXPECT_EQ(info->Child(0)->StateIndex(), kImageStartTime);
  EXPECT_EQ(info->Child(1)->Caption(), "Version:70");
  EXPECT_EQ(info->Child(3)->Caption(), "clk:10.0 ms");
  EXPECT_EQ(info->Child(6)->Caption(), "With realtime clock:False");
  TreeNode* second = info->Child(7);
  EXPECT_EQ(second->Caption(), "/d/b.dat");
  EXPECT_EQ(second->StateIndex(), kImageDataFile);
  ASSERT_EQ(second->ChildCount(), 1);
  EXPECT_EQ(second->Child(0)->Caption(), "Info");
  EXPECT_EQ(second->Child(0)->ChildCount(), 7);
  // A refresh that keeps the tree replaces the information subtree, never adds one.
  EXPECT_FALSE(Refresh(&signals_));
  EXPECT_EQ(Root()->ChildCount(), 3);
}

// Mode 3 takes connections from the files themselves, and both the root's position and its image
// index equal the file's index. With no file open a single root without children remains.
TEST_F(SignalTreesTest, ModeThreeOneRootPerFileEmptiedWithNoneOpen) {
  SetMode(3);
  OpenFiles({DataFile("/d/a.dat", {Connection(5, "A", {Channel("x")})}),
             DataFile("/d/b.dat", {Connection(8, "B", {Channel("y")}), Connection(9, "C", {})})});
  Rebuild();
  ASSERT_EQ(signals_.RootCount(), 2);
  EXPECT_EQ(signals_.RootAt(0)->Caption(), "/d/a.dat");
  EXPECT_EQ(signals_.RootAt(0)->ImageIndex(), 0);
  EXPECT_EQ(signals_.RootAt(1)->ImageIndex(), 1);
  EXPECT_EQ(Captions(signals_.RootAt(1)), (std::vector<std::string>{"8:B", "9:C"}));
  EXPECT_EQ(signals_.RootAt(1)->Child(1)->ChildCount(), 0);
  // The second file's signal resolves in the second file.
  TVarSelect pick;
  {
    MutexLock lock(WorkspaceMutex);
    TreeNodeToVarSelect(signals_.RootAt(1)->Child(0)->Child(0), &pick, false, false, 0);
  }
  // FileRow counts files from 0, so 1 is the second file. Without it, a port used in both files
  // could not be told apart.
  EXPECT_EQ(pick.FileRow, 1);
  EXPECT_EQ(pick.Port, 8);
  EXPECT_EQ(pick.Name, "y");
  OpenFiles({});
  Rebuild();
  ASSERT_EQ(signals_.RootCount(), 1);
  EXPECT_EQ(Root()->ChildCount(), 0);
  // Back to mode 1: the extra roots go, the configuration comes back.
  OpenFiles({DataFile("/d/a.dat", {}), DataFile("/d/b.dat", {})});
  Rebuild();
  SetMode(1);
  PublishTwo();
  Rebuild();
  ASSERT_EQ(signals_.RootCount(), 1);
  EXPECT_EQ(Root()->Caption(), "/srv/Config.csv");
  EXPECT_EQ(Root()->ChildCount(), 2);
}

// Channels with group codes so that the group builder makes the lists.
TVar Coded(const std::string& name, const std::string& codeA, const std::string& nameA, const std::string& codeB,
           const std::string& nameB, const std::string& codeC) {
  // Leaves Group empty, so the codes alone decide where the signal goes unless a test sets Group
  // afterwards.
  TVar v = Channel(name);
  v.CodeA = codeA;
  v.NameA = nameA;
  v.CodeB = codeB;
  v.NameB = nameB;
  v.CodeC = codeC;
  v.NameC = "nc-" + codeC;
  return v;
}

// The two code trees differ in depth. The 15 tree joins CodeC and NameC in the connection caption,
// giving root, A, B, connection and signal at levels 0 to 4. The 13 tree gives CodeC a level of
// its own, which moves the signal to level 5.
TEST_F(SignalTreesTest, GroupFifteenAndThirteenLevels) {
  MemoryTree g15, g13, g0;
  RegisterSignalTree(TreeRole::Group15, &g15);
  RegisterSignalTree(TreeRole::Group13, &g13);
  RegisterSignalTree(TreeRole::Group0, &g0);
  TVar grouped = Channel("g");
  grouped.Group = "Drives";
  Publish({Connection(5, "M", {Coded("a", "A1", "Mill", "B1", "Stand", "C1"), Coded("b", "A1", "Mill", "B2", "Coil", "C2"),
                               Coded("c", "a1", "Mill", "B1", "Stand", "C3"), grouped})});
  {
    MutexLock lock(WorkspaceMutex);
    // Fills the group lists from the published channels. It has to come before Rebuild, which
    // makes the group trees from those lists.
    BuildAllGroups();
  }
  Rebuild();
  TreeNode* root15 = g15.RootAt(0);
  EXPECT_EQ(root15->Caption(), "/srv/Config.csv");
  // Shared CodeA:NameA -> one node; letter case makes another.
  EXPECT_EQ(Captions(root15), (std::vector<std::string>{"A1:Mill", "a1:Mill"}));
  EXPECT_EQ(root15->Child(0)->StateIndex(), kImageGroupLevel);
  EXPECT_EQ(Captions(root15->Child(0)), (std::vector<std::string>{"B1:Stand", "B2:Coil"}));
  TreeNode* conn15 = root15->Child(0)->Child(0)->Child(0);
  EXPECT_EQ(conn15->Caption(), "1:C1:nc-C1");
  EXPECT_EQ(conn15->StateIndex(), kImageConnection);
  TreeNode* signal15 = conn15->Child(0);
  EXPECT_EQ(signal15->Level(), 4);
  EXPECT_TRUE(IsSignalNode(signal15));

  TreeNode* root13 = g13.RootAt(0);
  EXPECT_EQ(Captions(root13), (std::vector<std::string>{"A1:Mill", "a1:Mill"}));
  TreeNode* codeC = root13->Child(0)->Child(0)->Child(0);
  EXPECT_EQ(codeC->Caption(), "C1");
  EXPECT_EQ(codeC->StateIndex(), kImageGroupLevel);
  EXPECT_EQ(codeC->Child(0)->Caption(), "1:nc-C1");
  EXPECT_EQ(codeC->Child(0)->Child(0)->Level(), 5);

  EXPECT_EQ(Captions(g0.RootAt(0)), (std::vector<std::string>{"1:Drives"}));

  // A pick in a group tree maps back to the source port and channel.
  TVarSelect pick;
  {
    MutexLock lock(WorkspaceMutex);
    // The last two arguments tell which list the node's numbers refer to: true with 0 for the
    // Group0 tree, true with 13 for Group13, and false with 0 for the Signals tree. A wrong pair
    // would look the channel up in another list.
    TreeNodeToVarSelect(g0.RootAt(0)->Child(0)->Child(0), &pick, false, true, 0);
  }
  EXPECT_EQ(pick.Port, 5);
  // Inside its group the signal comes first, but the pick reports its place in the source
  // connection, where it follows a, b and c as channel 4.
  EXPECT_EQ(pick.Channel, 4);
  EXPECT_EQ(pick.ConnIndex, 1);
  EXPECT_EQ(pick.Name, "g");
  {
    MutexLock lock(WorkspaceMutex);
    TreeNodeToVarSelect(codeC->Child(0)->Child(0), &pick, false, true, 13);
  }
  EXPECT_EQ(pick.Channel, 1);
  EXPECT_EQ(pick.Name, "a");
}

// The group bits are computed from the texts: the Signals tree's property
// line and a pick in it carry the same bits as the group trees sort by.
TEST_F(SignalTreesTest, SignalsTreeShowsAndPicksTheGroupBitsInEffect) {
  MemoryTree g0, g15;
  RegisterSignalTree(TreeRole::Group0, &g0);
  RegisterSignalTree(TreeRole::Group15, &g15);
  TVar grouped = Channel("grouped");
  grouped.Group = "Drives";
  TVar device = Coded("device", "A1", "Mill", "B1", "Stand", "C1");
  device.Group = "Drives";
  TVar codeOnly = Channel("code only");
  codeOnly.CodeC = "C9";
  TVar stored = Channel("stored");
  stored.GFlag = 0x0004;
  TVar tooLong = Coded("too long", "A1", "Mill", "B1", "Stand", "C2");
  tooLong.Group = "Drives";
  tooLong.NameA.len = 51;  // a length beyond the field: no bit 0 or 13, bit 15 still
  const struct {
    TVar v;
    const char* line;
  } cases[] = {{grouped, "GFlag:0x0001"}, {device, "GFlag:0xA001"}, {codeOnly, "GFlag:0x8000"},
               {stored, "GFlag:0x0004"},  {tooLong, "GFlag:0x8000"}};
  std::vector<TVar> channels;
  for (const auto& c : cases) channels.push_back(c.v);
  Publish({Connection(5, "M", channels)});
  {
    MutexLock lock(WorkspaceMutex);
    BuildAllGroups();
  }
  Rebuild();
  TreeNode* conn = Root()->Child(0);
  FillConnection(&signals_, conn);
  // Child i is channel i + 1, which is why the channels are published in the order of the cases.
  for (int i = 0; i < static_cast<int>(std::size(cases)); ++i) {
    SCOPED_TRACE(cases[i].line);
    TreeNode* signal = conn->Child(i);
    FillSignal(&signals_, signal);
    ASSERT_GT(signal->ChildCount(), 9);
    EXPECT_EQ(signal->Child(9)->Caption(), cases[i].line);  // after "Adr/note:"
    TVarSelect pick;
    {
      MutexLock lock(WorkspaceMutex);
      TreeNodeToVarSelect(signal, &pick, false, false, 0);
    }
    EXPECT_EQ(Format("GFlag:0x%04X", static_cast<unsigned>(pick.GFlag)), cases[i].line);
  }
  // The group-0 tree's copy of the device signal: the same bits as above.
  TreeNode* drives = g0.RootAt(0)->Child(0);
  FillConnection(&g0, drives, true, 0);
  // Only "grouped" and "device" carry bit 0, so the device signal is the second one under Drives.
  TreeNode* copy = drives->Child(1);
  FillSignal(&g0, copy, true, 0);
  EXPECT_EQ(copy->Child(9)->Caption(), "GFlag:0xA001");
}

TEST_F(SignalTreesTest, GroupTreesFollowOnlyARebuiltSignalsTree) {
  MemoryTree g0;
  RegisterSignalTree(TreeRole::Group0, &g0);
  TVar grouped = Channel("g");
  grouped.Group = "Drives";
  Publish({Connection(5, "M", {grouped, Channel("h")})});
  {
    MutexLock lock(WorkspaceMutex);
    BuildAllGroups();
  }
  Rebuild();
  EXPECT_EQ(g0.RootAt(0)->ChildCount(), 1);
  // Group bits are not in the snapshot: the group tree stays as it was.
  ConnectionConfig next = *CurrentConnectionConfig();
  // Marks the second channel, h, for group 0. BuildAllGroups runs again below, but Rebuild finds
  // the Signals tree unchanged and leaves the group tree alone, so it still holds only g.
  next.Connections[1].Vars[2].GFlag = 1;
  PublishConnectionConfig(std::move(next));
  {
    MutexLock lock(WorkspaceMutex);
    BuildAllGroups();
  }
  Rebuild();
  ASSERT_EQ(g0.RootAt(0)->ChildCount(), 1);
  EXPECT_EQ(g0.RootAt(0)->Child(0)->ChildCount(), 1);
}

// Type names are matched without surrounding blanks or letter case: bit types give 9, text types 7
// and REAL 5. SignalKind counts connections and channels from 1, and an index outside the lists,
// such as channel 4 of 3 or connection -1, gives 5 instead of failing.
TEST_F(SignalTreesTest, ClassesAndCaptions) {
  EXPECT_EQ(TypeNameClass(" bit "), 9);
  EXPECT_EQ(TypeNameClass("lstring"), 7);
  EXPECT_EQ(TypeNameClass("CHAR"), 7);
  EXPECT_EQ(TypeNameClass("REAL"), 5);
  PublishTwo();
  EXPECT_EQ(SignalKind(1, 1), 5);
  EXPECT_EQ(SignalKind(1, 2), 9);
  EXPECT_EQ(SignalKind(1, 3), 7);
  EXPECT_EQ(SignalKind(1, 4), 5);
  EXPECT_EQ(SignalKind(3, 1), 5);
  EXPECT_EQ(SignalKind(-1, 1), 5);
  InitLanguageTexts();
  EXPECT_EQ(NameColumnCaption(21, false), "Name");
  EXPECT_EQ(NameColumnCaption(12, false), "Item Id");
  EXPECT_EQ(NameColumnCaption(13, true), "Item Id");
}

// ---- Mouse-down and the drag state ----

struct RecordingMenu : TreePopupMenu {
  void Popup(int x, int y) override {
    ++opened;
    at = {x, y};
  }
  int opened = 0;
  std::pair<int, int> at;
};

class MouseDownTest : public SignalTreesTest {
 protected:
  // Presses at the fixed point 300, 400, which the menu position is later compared with. The
  // closing false and 0 mark signals_ as the Signals tree and not a group tree.
  bool Press(TreeButton b, TreeNode* node, bool onText = true) {
    return SignalTreeMouseDown(b, node, onText, 300, 400, &signals_, menus_, false, 0);
  }
  RecordingMenu root_, conn_, signal_, other_;
  // The order is root, connection, signal and other. A property node takes the last one, and so
  // does a node whose own menu is null.
  TreeMenus menus_{&root_, &conn_, &signal_, &other_};
};

TEST_F(MouseDownTest, RightPressOpensTheMenuOfTheNodesRole) {
  PublishTwo();
  Rebuild();
  TreeNode* conn = Root()->Child(0);
  TreeNode* signal = conn->Child(0);
  EXPECT_TRUE(Press(TreeButton::Right, Root()));
  EXPECT_TRUE(Press(TreeButton::Right, conn));
  EXPECT_TRUE(Press(TreeButton::Right, signal));
  EXPECT_TRUE(Press(TreeButton::Right, signal->Child(0)));
  EXPECT_EQ(root_.opened, 1);
  EXPECT_EQ(conn_.opened, 1);
  EXPECT_EQ(signal_.opened, 1);
  EXPECT_EQ(other_.opened, 1);
  EXPECT_EQ(signal_.at, std::make_pair(300, 400));
  // A right press also selects its node, so the menu acts on what was pressed last, here the
  // property node.
  EXPECT_EQ(signals_.Selected(), signal->Child(0));
  // No connection menu given: a connection node takes the other menu.
  menus_.connection = nullptr;
  Press(TreeButton::Right, conn);
  EXPECT_EQ(other_.opened, 2);
}

TEST_F(MouseDownTest, LeftPressBesideTheTextClearsTheSelectionAndStartsNoDrag) {
  PublishTwo();
  Rebuild();
  TreeNode* signal = Root()->Child(0)->Child(0);
  signals_.Select(signal);
  // The press counts as handled and returns true, although it only clears the selection. False is
  // kept for presses that are ignored altogether.
  EXPECT_TRUE(Press(TreeButton::Left, signal, false));
  EXPECT_EQ(signals_.Selected(), nullptr);
  EXPECT_FALSE(DragPending);
  EXPECT_EQ(DragKind, 0);
  // Nothing at the pointer, or curves being rebuilt: false, nothing done.
  EXPECT_FALSE(Press(TreeButton::Left, nullptr));
  CurvesBusy = 1;
  EXPECT_FALSE(Press(TreeButton::Left, signal));
  // CurvesBusy is global, so it is put back; left at 1, it would make later presses be ignored.
  CurvesBusy = 0;
  EXPECT_EQ(signals_.Selected(), nullptr);
}

// DragKind follows the signal's type: 1 for REAL, 2 for BIT and 3 for STRING. A signal on port -1
// gets 0 whatever its type. The drag text is the name with note and unit in brackets; empty parts
// are left out, and a unit without name and note stands bare, as in "mm".
TEST_F(MouseDownTest, PickFillsTheDragStateByType) {
  TVar text = Channel("", "", "STRING");
  text.Unit = "mm";
  TVar named = Channel(std::string(200, 'n'), std::string(63, 'a'), "real");
  named.Unit = "kN";
  Publish({Connection(5, "M", {Channel("speed", "DB1", "REAL"), Channel("flag", "", "BIT"), text, named}),
           Connection(-1, "Logicals", {Channel("calc")})});
  Rebuild();
  TreeNode* conn = Root()->Child(0);
  // Before this call the connection has a node for channel 1 only, so Child(1) to Child(3) would
  // not exist.
  FillConnection(&signals_, conn);
  struct Case {
    TreeNode* node;
    int kind;
    std::string dragText;
  };
  const Case cases[] = {
      {conn->Child(0), 1, "speed[DB1]"},
      {conn->Child(1), 2, "flag"},
      {conn->Child(2), 3, "mm"},
      {Root()->Child(1)->Child(0), 0, "calc"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dragText);
    // Clears what the previous press left, so that a kind or text that was not set shows up as a
    // failure.
    ResetDragState();
    EXPECT_TRUE(Press(TreeButton::Left, c.node));
    EXPECT_EQ(signals_.Selected(), c.node);
    EXPECT_EQ(DragKind, c.kind);
    EXPECT_EQ(DragText, c.dragText);
    EXPECT_TRUE(DragPending);
  }
  EXPECT_EQ(DraggedSignal.Port, -1);
  // Long texts: cut to the dragged signal's widths.
  ResetDragState();
  Press(TreeButton::Left, conn->Child(3));
  EXPECT_EQ(DraggedSignal.Name.size(), 160u);
  // The note had 63 characters and is cut to 50 here, while DragText below still has all 63. The
  // type was given as "real" and comes out in capitals.
  EXPECT_EQ(DraggedSignal.Note.size(), 50u);
  EXPECT_EQ(DraggedSignal.Type, "REAL");
  EXPECT_EQ(DraggedSignal.Class, 5);
  EXPECT_EQ(DraggedSignal.ConnIndex, 1);
  EXPECT_EQ(DraggedSignal.Period, 10);
  // The drag text takes the whole record texts (name 160, note 63, unit).
  EXPECT_EQ(DragText, std::string(160, 'n') + "[" + std::string(63, 'a') + "][kN]");
}

TEST_F(MouseDownTest, NoDragFlagAndUnknownChannel) {
  PublishTwo();
  Rebuild();
  TVarSelect pick;
  // 7 is a kind no pick sets, so it shows whether the call wrote DragKind. With the no-drag
  // argument true, even a REAL signal gives 0 instead of 1, and the pick itself is still filled.
  DragKind = 7;
  {
    MutexLock lock(WorkspaceMutex);
    TreeNodeToVarSelect(Root()->Child(0)->Child(0), &pick, true, false, 0);
  }
  EXPECT_EQ(DragKind, 0);
  EXPECT_EQ(pick.Name, "speed");
  // The configuration lost the channel: only the key fields, DragKind kept.
  Publish({Connection(5, "Mill", {})});
  TVarSelect lost;
  DragKind = 7;
  {
    MutexLock lock(WorkspaceMutex);
    TreeNodeToVarSelect(Root()->Child(0)->Child(0), &lost, false, false, 0);
  }
  EXPECT_EQ(DragKind, 7);
  EXPECT_EQ(lost.Port, 5);
  EXPECT_EQ(lost.Channel, 1);
  EXPECT_EQ(lost.ConnIndex, 1);
  EXPECT_TRUE(lost.Name.empty());
}

TEST_F(SignalTreesTest, CollapseTreeKeepsTheLevelOneAncestorSelected) {
  PublishTwo();
  Rebuild();
  TreeNode* conn = Root()->Child(0);
  conn->SetExpanded(true);
  Root()->Child(1)->SetExpanded(true);
  // Selects a property node at level 3. Collapsing hides it, so the selection moves up to its
  // connection at level 1. The root stays expanded, otherwise the connections would vanish too.
  signals_.Select(conn->Child(0)->Child(0));
  CollapseTree(&signals_);
  EXPECT_EQ(signals_.Selected(), conn);
  EXPECT_FALSE(conn->Expanded());
  EXPECT_FALSE(Root()->Child(1)->Expanded());
  EXPECT_TRUE(Root()->Expanded());
}

// ---- Connection edits ----

class ConnectionEditTest : public SignalTreesTest {
 protected:
  // The index counts from 1. The reference points into the configuration current at the call, so
  // it is fetched afresh after each edit.
  const TConnection& At(int i) { return CurrentConnectionConfig()->Connections[static_cast<size_t>(i)]; }
  // Vars needs n + 1 elements because channels start at index 1. The size is asserted before the
  // loop, which would otherwise read past the end.
  static void ExpectFreshChannels(const TConnection& c, int n) {
    ASSERT_EQ(c.CH, n);
    ASSERT_GE(static_cast<int>(c.Vars.size()), n + 1);
    for (int ch = 1; ch <= n; ++ch) {
      SCOPED_TRACE(ch);
      EXPECT_TRUE(c.Vars[ch].Name.empty());
      EXPECT_TRUE(c.Vars[ch].Note.empty());
      EXPECT_TRUE(c.Vars[ch].Expressions.empty());
      EXPECT_EQ(c.Vars[ch].Gain, 1.0f);
      EXPECT_EQ(c.Vars[ch].ALM, 0);
      EXPECT_EQ(c.Vars[ch].Type.str(), "REAL");
    }
  }
};

TEST_F(ConnectionEditTest, AppendInsertDeleteOnTheConfiguration) {
  PublishTwo();
  {
    // A stale element behind the list must not leak into the appended one.
    ConnectionConfig next = *CurrentConnectionConfig();
    next.Connections.push_back(Connection(99, "stale", {Channel("old", "x")}));
    PublishConnectionConfig(std::move(next));
  }
  Rebuild();
  // The text starts with the port and the channel count and ends with the note, so this gives port
  // 9 with two channels, shown as "9:New".
  AppendConnection(Root(), "9,2CH,10.000ms,192.168.0.1,21,New");
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 3);
  EXPECT_EQ(At(3).Port, 9);
  ExpectFreshChannels(At(3), 2);

  // The guard reads the channel count: none, nothing inserted.
  InsertConnection(Root()->Child(1), "8,0CH,10.000ms,192.168.0.1,21,None");
  InsertConnection(Root()->Child(1), "8:1:2");
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 3);
  // Inserted before port 7, with fresh channels, not those of the moved one.
  InsertConnection(Root()->Child(1), "8,1CH,10.000ms,192.168.0.1,21,Ins");
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 4);
  EXPECT_EQ(At(2).Port, 8);
  ExpectFreshChannels(At(2), 1);
  EXPECT_EQ(At(3).Port, 7);
  EXPECT_EQ(At(3).Vars[1].Name.str(), "tension");
  // Only connection nodes insert.
  InsertConnection(Root(), "4,1CH,10.000ms");
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 4);

  Rebuild();
  ASSERT_EQ(Captions(Root()), (std::vector<std::string>{"5:Mill", "8:Ins", "7:Coiler", "9:New"}));
  DeleteConnection(Root()->Child(0));
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 3);
  EXPECT_EQ(At(1).Port, 8);
  Rebuild();
  EXPECT_EQ(Captions(Root()), (std::vector<std::string>{"8:Ins", "7:Coiler", "9:New"}));
  // A port that is gone deletes nothing.
  Publish({Connection(1, "one", {})});
  DeleteConnection(Root()->Child(0));
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 1);
}

TEST_F(ConnectionEditTest, EditsInModeThreeChangeTheNodesFile) {
  SetMode(3);
  OpenFiles({DataFile("/d/a.dat", {Connection(5, "A", {Channel("x")})}),
             DataFile("/d/b.dat", {Connection(8, "B", {Channel("y", "n")})})});
  Rebuild();
  TreeNode* second = signals_.RootAt(1);
  // The append puts port 9 behind port 8, and the insert then moves both up by one: 6, 8 and 9 at
  // places 1 to 3. Each edit finds its file through the root above the node.
  AppendConnection(second, "9,1CH,10.000ms,1.1.1.1,21,App");
  InsertConnection(second->Child(0), "6,3CH,10.000ms,1.1.1.1,21,Ins");
  DeleteConnection(signals_.RootAt(0)->Child(0));
  // Taken only once the edits are done; it guards the direct reads of OpenedDataFiles below.
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(OpenedDataFiles[0].ConnectionNumber, 0);
  const TOpenedDataFile& b = OpenedDataFiles[1];
  ASSERT_EQ(b.ConnectionNumber, 3);
  EXPECT_EQ(b.FileConnections[1].Port, 6);
  ExpectFreshChannels(b.FileConnections[1], 3);
  EXPECT_EQ(b.FileConnections[2].Port, 8);
  EXPECT_EQ(b.FileConnections[2].Vars[1].Name.str(), "y");
  EXPECT_EQ(b.FileConnections[3].Port, 9);
  // The configuration in use is not touched.
  EXPECT_EQ(CurrentConnectionConfig()->ConnectionCount, 0);
}

}  // namespace
}  // namespace zym
