/*
 * Builds and refreshes the trees that show connections, their signals and signal properties,
 * taking data from the published configuration, from group connections, or from opened recordings
 * when ConfigMode is 3. RebuildSignalTrees refreshes the Signals tree first, because its
 * comparison with a saved snapshot decides whether the other trees are refilled outside mode 3.
 * Connection nodes start with one signal and are completed on demand; captions and root image
 * indexes carry the numbers that lead a node back to its record. Refreshing expects WorkspaceMutex
 * to be held, while the connection edits and the mouse handler take it themselves.
 */
#include "client/config/signal_trees.h"

#include <algorithm>
#include <cctype>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "client/model/trend_tables.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/connection_header.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/format.h"

namespace zym {

// When false, channels with a blank name get no node, except channel 1, which AddSignalNode adds
// regardless.
bool ShowSpareChannels = true;

namespace {

// Count has to stay the last enumerator of TreeRole, since it sizes the registry and bounds the
// role check.
constexpr size_t kRoleCount = static_cast<size_t>(TreeRole::Count);
// The trees are not owned here. A role may hold null, and the refresh functions then skip it.
std::array<SignalTree*, kRoleCount> g_trees GUARDED_BY(WorkspaceMutex){};

// The connections the Signals tree was last built from (1-based).
std::vector<TConnection> g_snapshot GUARDED_BY(WorkspaceMutex);
// False forces the next comparison to report a change, whatever g_snapshot holds.
bool g_snapshotValid GUARDED_BY(WorkspaceMutex) = false;

// In mode 3 the trees show the contents of the opened files, with one root for each file, instead
// of the published configuration.
bool Mode3() REQUIRES(WorkspaceMutex) { return ConfigMode == 3; }

// The counter and the array are separate values, so the smaller one wins and a negative counter
// becomes 0. A counter of 5 with an array of 3 gives 3.
int FileCount() REQUIRES(WorkspaceMutex) {
  return std::max(0, std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size())));
}

// Null for a row outside the opened files, so callers can pass on a root's image index unchecked.
TOpenedDataFile* FileOfRow(int row) REQUIRES(WorkspaceMutex) {
  return row >= 0 && row < FileCount() ? &OpenedDataFiles[static_cast<size_t>(row)] : nullptr;
}

// The usable connections of an opened file: 1..min(count, array).
int FileConnectionLimit(const TOpenedDataFile& f) {
  // Element 0 of the array is a placeholder. With ConnectionNumber 4 and an array of 4 elements
  // the result is 3; an empty array gives -1, and loops that start at 1 then do nothing.
  return std::min<int>(f.ConnectionNumber, static_cast<int>(f.FileConnections.size()) - 1);
}

// Indexes the per-file arrays without a range check, so g must have passed ValidGroup.
int FileGroupLimit(const TOpenedDataFile& f, int g) {
  return std::min<int>(f.FileGroupCounts[static_cast<size_t>(g)],
                       static_cast<int>(f.FileGroupConnections[static_cast<size_t>(g)].size()) - 1);
}

// The same one-based limit for the workspace's own groups; g must have passed ValidGroup here too.
int GroupLimit(int g) REQUIRES(WorkspaceMutex) {
  return std::min<int>(GroupCounts[static_cast<size_t>(g)],
                       static_cast<int>(GroupConnections[static_cast<size_t>(g)].size()) - 1);
}

bool ValidGroup(int g) { return g >= 0 && g < kGroupIndexCount; }

// Channels 1..n that exist in the record.
int ChannelLimit(const TConnection& c) { return std::min<int>(c.CH, static_cast<int>(c.Vars.size()) - 1); }

// Reads back the number that a caption starts with: "3:Pump" gives 3. Captions are therefore keys
// as well as display text, and a change to their leading number breaks the lookups from a node to
// its record.
int FirstField(const std::string& caption) { return StrToIntSafe(GetField(caption, 1, ":")); }

// Reuses the existing first root, so refreshing does not add a second one; only a tree without
// roots gets a new one.
TreeNode* FirstRoot(SignalTree* tree) REQUIRES(WorkspaceMutex) {
  if (tree->RootCount() == 0) return tree->AddRoot(ConfigPath);
  return tree->RootAt(0);
}

// The virtual group connection `number` of group g (of file `row` in mode 3).
const TConnection* GroupConnection(int row, int g, int number) REQUIRES(WorkspaceMutex) {
  // Number 0 is refused because element 0 is a placeholder. This check also has to precede the
  // limit functions, which index by g directly.
  if (!ValidGroup(g) || number < 1) return nullptr;
  if (Mode3()) {
    const TOpenedDataFile* f = FileOfRow(row);
    if (!f || number > FileGroupLimit(*f, g)) return nullptr;
    return &f->FileGroupConnections[static_cast<size_t>(g)][static_cast<size_t>(number)];
  }
  if (number > GroupLimit(g)) return nullptr;
  return &GroupConnections[static_cast<size_t>(g)][static_cast<size_t>(number)];
}

// The connection a connection node stands for.
const TConnection* NodeConnection(const ConnectionConfig& config, const TreeNode* node, bool groupFlag, int g)
    REQUIRES(WorkspaceMutex) {
  // The root's image index holds the file row. It is written when the roots are filled, so this
  // works for a connection node at whatever depth it stands.
  const int row = node->Root()->ImageIndex();
  const int number = FirstField(node->Caption());
  if (groupFlag) return GroupConnection(row, g, number);
  // The caption gives a port, not a position, so it must be translated to an index. That index
  // applies to the file's own list in mode 3 and to the configuration's list otherwise.
  const int16_t index = ConnectionIndexByPort(config, static_cast<int16_t>(row), number);
  const std::vector<TConnection>* list = &config.Connections;
  if (Mode3()) {
    const TOpenedDataFile* f = FileOfRow(row);
    if (!f) return nullptr;
    list = &f->FileConnections;
  }
  return index >= 1 && index < static_cast<int>(list->size()) ? &(*list)[static_cast<size_t>(index)] : nullptr;
}

// Adds the connection with its first signal only, which keeps building quick for connections with
// many channels and still leaves the node something to expand. FillConnectionNode adds channels 2
// and up later.
TreeNode* AddConnectionNode(SignalTree* tree, TreeNode* parent, const std::string& caption, const TConnection& c) {
  TreeNode* node = parent->AddChild(caption);
  node->SetStateIndex(kImageConnection);
  if (c.CH > 0) AddSignalNode(tree, node, 1, &c);
  // The selected index serves as a set of flags on these nodes; 0 means that the remaining signals
  // have not been filled in yet.
  node->SetSelectedIndex(0);
  return node;
}

// GroupConnection uses the number in front of the colon as an index into the group's array, so the
// Port of a group connection has to equal its position there.
std::string GroupConnectionCaption(const TConnection& c) { return std::to_string(c.Port) + ":" + c.OPCServer.str(); }

// Exact comparison, letter case included: "a1" and "A1" are different texts.
bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && a == b; }

template <size_t N>
bool SameText(const ShortString<N>& a, const ShortString<N>& b) {
  return SameText(a.str(), b.str());
}

std::string Upper(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return s;
}

// Gives an empty text when the time cannot be decoded, so the caller shows its label without a
// value.
std::string DateTimeText(TDateTime t) {
  DateTimeParts p;
  if (!DecodeDateTime(t, p)) return {};
  return Format("%04d-%02d-%02d %02d:%02d:%02d.%03d", p.year, p.month, p.day, p.hour, p.minute, p.second, p.msec);
}

// The mode-3 layout shared by the plain and group trees: one root per file.
void FillFileRoots(SignalTree* tree, bool groupFlag, int g) REQUIRES(WorkspaceMutex) {
  const int files = FileCount();
  TreeNode* root = FirstRoot(tree);
  for (int j = 0; j < files; ++j) {
    const TOpenedDataFile& f = OpenedDataFiles[static_cast<size_t>(j)];
    root->SetCaption(f.FileName.str());
    // Stores the file row that NodeConnection, TreeNodeToVarSelect and FileOfNode read back to
    // find the opened file.
    root->SetImageIndex(j);
    root->SetStateIndex(kImageDataFile);
    if (groupFlag) {
      if (ValidGroup(g)) {
        const int n = FileGroupLimit(f, g);
        for (int k = 1; k <= n; ++k) {
          const TConnection& c = f.FileGroupConnections[static_cast<size_t>(g)][static_cast<size_t>(k)];
          AddConnectionNode(tree, root, ConnectionCaption(&c), c);
        }
      }
    } else {
      const int n = FileConnectionLimit(f);
      for (int k = 1; k <= n; ++k) {
        const TConnection& c = f.FileConnections[static_cast<size_t>(k)];
        AddConnectionNode(tree, root, ConnectionCaption(&c), c);
      }
    }
    root->SetExpanded(true);
    // The next root is made only if another file follows; its blank caption is set at the start of
    // the next pass. Two files thus give two roots, with no empty one at the end.
    if (j < files - 1) root = tree->AddRoot("");
  }
}

enum class GroupFill { Plain, Group15, Group13 };

// Places group connections under nested levels taken from the codes of their first channel: CodeA,
// then CodeB, and CodeC too when withCodeC is set. Connection nodes therefore stand at level 3 or
// level 4, depths that FillConnectionNode and IsSignalNode rely on.
void FillGroupLevels(SignalTree* tree, int g, bool withCodeC) REQUIRES(WorkspaceMutex) {
  TreeNode* root = FirstRoot(tree);
  root->SetStateIndex(FileCount() == 0 ? kImageRoot : kImageDataFile);
  if (ValidGroup(g)) {
    auto findOrAdd = [](TreeNode* parent, const std::string& caption) {
      // Codes that differ only in letter case are different groups.
      for (int i = 0; i < parent->ChildCount(); ++i)
        if (SameText(parent->Child(i)->Caption(), caption)) return parent->Child(i);
      TreeNode* made = parent->AddChild(caption);
      made->SetStateIndex(kImageGroupLevel);
      return made;
    };
    const int n = GroupLimit(g);
    for (int k = 1; k <= n; ++k) {
      const TConnection& c = GroupConnections[static_cast<size_t>(g)][static_cast<size_t>(k)];
      // Stands in for a connection without channels, whose codes are then those of a default TVar.
      // It must be declared before the reference that may bind to it, so that it lives as long.
      const TVar none{};
      const TVar& first = c.Vars.size() > 1 ? c.Vars[1] : none;
      // Code and name together form the key. Two connections with "01" and "Mill" share the level
      // "01:Mill", while "01" with another name opens a level of its own.
      TreeNode* levelA = findOrAdd(root, first.CodeA.str() + ":" + first.NameA.str());
      TreeNode* levelB = findOrAdd(levelA, first.CodeB.str() + ":" + first.NameB.str());
      TreeNode* parent = withCodeC ? findOrAdd(levelB, first.CodeC.str()) : levelB;
      AddConnectionNode(tree, parent, GroupConnectionCaption(c), c);
    }
  }
  root->SetExpanded(true);
}

// Shared refresh of the group and editor trees. In mode 3 the tree is rebuilt regardless of
// changed and uses the file layout whatever the fill; otherwise the children are replaced only
// when changed is set, which keeps expanded nodes as they are after a refresh without changes.
void RefreshGroupTreeWith(SignalTree* tree, bool changed, bool groupFlag, int g, GroupFill fill)
    REQUIRES(WorkspaceMutex) {
  if (!tree) return;
  tree->BeginUpdate();
  if (Mode3()) {
    ClearTree(tree, true);
    FillSignalTree(tree, groupFlag, g);
  } else {
    TreeNode* root = FirstRoot(tree);
    const std::string& groupRoot = GroupsConfigPath.empty() ? ConfigPath : GroupsConfigPath;
    // Set again on each refresh outside mode 3, because AddDataFileInfoNodes may have replaced the
    // root's caption with a file name.
    root->SetCaption(groupFlag ? groupRoot : ConfigPath);
    // A tree built in mode 3 can have one root per file; the extra roots must go, as the other
    // modes use a single root.
    if (tree->BuiltMode == 3) ClearTree(tree, false);
    if (changed) {
      tree->DeleteChildren(root);
      switch (fill) {
        case GroupFill::Plain: FillSignalTree(tree, groupFlag, g); break;
        case GroupFill::Group15: FillGroup15Tree(tree, groupFlag, g); break;
        case GroupFill::Group13: FillGroup13Tree(tree, groupFlag, g); break;
      }
    }
    // Has to follow the filling, because the info node is inserted in front of the root's existing
    // first child.
    AddDataFileInfoNodes(tree);
  }
  // Lets the next refresh recognise a tree that still has the mode 3 layout.
  tree->BuiltMode = ConfigMode;
  if (TreeNode* root = tree->RootAt(0)) root->SetExpanded(true);
  tree->EndUpdate();
}

}  // namespace

// ---- Registry ---------------------------------------------------------------

void RegisterSignalTree(TreeRole role, SignalTree* tree) {
  const auto i = static_cast<size_t>(role);
  if (i >= kRoleCount) return;
  MutexLock lock(WorkspaceMutex);
  g_trees[i] = tree;
  // A new Signals tree starts empty: its first refresh must build it even
  // when the configuration matches the snapshot of its predecessor.
  if (role == TreeRole::Signals) g_snapshotValid = false;
}

SignalTree* RegisteredSignalTree(TreeRole role) {
  const auto i = static_cast<size_t>(role);
  if (i >= kRoleCount) return nullptr;
  MutexLock lock(WorkspaceMutex);
  return g_trees[i];
}

// ---- Building and refreshing ------------------------------------------------

namespace {
SignalTree* TreeOfRole(TreeRole r) REQUIRES(WorkspaceMutex) { return g_trees[static_cast<size_t>(r)]; }
}  // namespace

// The order matters: refreshing the Signals tree compares and then replaces the snapshot, so its
// result must be taken once and handed to the other trees. A second comparison afterwards would
// find no difference, and those trees would stay out of date.
void RebuildSignalTrees() {
  // The path becomes a root caption, so an empty one gets a fixed text.
  if (ConfigPath.empty()) ConfigPath = "Zym";
  const bool changed = RefreshSignalTree(TreeOfRole(TreeRole::Signals));
  RefreshGroupTree(TreeOfRole(TreeRole::VariableTree), changed, false, 0);
  RefreshGroupTree(TreeOfRole(TreeRole::LogicalEditor), changed, false, 0);
  // Relies on Group0 to Group6 being consecutive enumerators: g = 4 selects the role four after
  // Group0, and that tree shows group 4.
  for (int g = 0; g <= 6; ++g)
    RefreshGroupTree(TreeOfRole(static_cast<TreeRole>(static_cast<int>(TreeRole::Group0) + g)), changed, true, g);
  RefreshGroup15Tree(TreeOfRole(TreeRole::Group15), changed, true, 15);
  RefreshGroup13Tree(TreeOfRole(TreeRole::Group13), changed, true, 13);
}

// Returns whether the tree was refilled, which is the changed argument of the other refreshes.
// Mode 3 always rebuilds and returns true; a null tree returns false.
bool RefreshSignalTree(SignalTree* tree) {
  if (!tree) return false;
  tree->BeginUpdate();
  bool changed = true;
  if (Mode3()) {
    ClearTree(tree, true);
    FillSignalTree(tree, false, 0);
    SaveTreeSnapshot();
  } else {
    FirstRoot(tree)->SetCaption(ConfigPath);
    if (tree->BuiltMode == 3) ClearTree(tree, false);
    if (TreeSnapshotUnchanged()) {
      // AddDataFileInfoNodes does nothing outside mode 2, so an info node left from that mode has
      // to be removed here when the children are kept.
      DropInfoNode(tree);
      changed = false;
    } else {
      ClearTree(tree, true);
      FillSignalTree(tree, false, 0);
      // Saved right after filling, so that the snapshot matches what the tree now shows.
      SaveTreeSnapshot();
    }
    AddDataFileInfoNodes(tree);
  }
  tree->BuiltMode = ConfigMode;
  tree->EndUpdate();
  return changed;
}

void RefreshGroupTree(SignalTree* tree, bool changed, bool groupFlag, int g) {
  RefreshGroupTreeWith(tree, changed, groupFlag, g, GroupFill::Plain);
}
void RefreshGroup15Tree(SignalTree* tree, bool changed, bool groupFlag, int g) {
  RefreshGroupTreeWith(tree, changed, groupFlag, g, GroupFill::Group15);
}
void RefreshGroup13Tree(SignalTree* tree, bool changed, bool groupFlag, int g) {
  RefreshGroupTreeWith(tree, changed, groupFlag, g, GroupFill::Group13);
}

void FillSignalTree(SignalTree* tree, bool groupFlag, int g) {
  if (!tree) return;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  // Leaves before BeginUpdate and before the root is touched when there is nothing to list. An
  // empty group outside mode 3 does not leave here, so its root still gets its image and is
  // expanded.
  if (Mode3() ? FileCount() == 0 : (!groupFlag && ConnectionLimit(*config) < 1)) return;
  tree->BeginUpdate();
  TreeNode* root = FirstRoot(tree);
  root->SetStateIndex(FileCount() == 0 ? kImageRoot : kImageDataFile);
  if (Mode3()) {
    FillFileRoots(tree, groupFlag, g);
  } else if (groupFlag) {
    const int n = ValidGroup(g) ? GroupLimit(g) : 0;
    for (int k = 1; k <= n; ++k) {
      const TConnection& c = GroupConnections[static_cast<size_t>(g)][static_cast<size_t>(k)];
      AddConnectionNode(tree, root, GroupConnectionCaption(c), c);
    }
    root->SetExpanded(true);
  } else {
    // Outside mode 3 there is one root, and row 0 is what the lookups pass on for it.
    root->SetImageIndex(0);
    const int n = ConnectionLimit(*config);
    for (int i = 1; i <= n; ++i) {
      const TConnection& c = config->Connections[static_cast<size_t>(i)];
      AddConnectionNode(tree, root, ConnectionCaption(&c), c);
    }
    root->SetExpanded(true);
  }
  tree->EndUpdate();
}

void FillGroup15Tree(SignalTree* tree, bool groupFlag, int g) {
  if (!tree) return;
  // Plain connections have no group levels, and mode 3 uses the file layout, so both go to the
  // common fill.
  if (!groupFlag || Mode3()) return FillSignalTree(tree, groupFlag, g);
  tree->BeginUpdate();
  FillGroupLevels(tree, g, false);
  tree->EndUpdate();
}

void FillGroup13Tree(SignalTree* tree, bool groupFlag, int g) {
  if (!tree) return;
  if (!groupFlag || Mode3()) return FillSignalTree(tree, groupFlag, g);
  tree->BeginUpdate();
  FillGroupLevels(tree, g, true);
  tree->EndUpdate();
}

// Adds the node of one channel, or returns null when the channel does not exist or is a hidden
// spare. The number in front of the colon is the channel number that FillSignalNode and
// TreeNodeToVarSelect read back.
TreeNode* AddSignalNode(SignalTree* tree, TreeNode* connectionNode, int n, const TConnection* connection) {
  if (!tree || !connectionNode || !connection) return nullptr;
  if (n < 1 || n >= static_cast<int>(connection->Vars.size())) return nullptr;
  const TVar& v = connection->Vars[static_cast<size_t>(n)];
  // Channel 1 is exempt: it is the child that makes an unfilled connection node expandable.
  if (n > 1 && !ShowSpareChannels && Trim(v.Name.str()).empty()) return nullptr;
  std::string caption = std::to_string(n) + ":" + v.Name.str();
  if (!Trim(v.Note.str()).empty()) caption += "," + v.Note.str();
  TreeNode* node = connectionNode->AddChild(caption);
  node->SetStateIndex(v.IsString ? kImageText : v.IsBit ? kImageBit : kImageAnalog);
  // This single child makes the signal expandable before FillSignalNode adds the other properties.
  TreeNode* note = node->AddChild("Adr/note:" + v.Note.str());
  note->SetStateIndex(kImageProperty);
  node->SetSelectedIndex(0);
  return node;
}

// Completes a connection node on demand. Connections stand at level 1 in flat trees, 3 in the
// Group15 tree and 4 in the Group13 tree; a level 2 node is taken as a signal and replaced by its
// parent. The image test then rejects nodes that are not connections, such as group levels.
void FillConnectionNode(SignalTree* tree, TreeNode* node, bool groupFlag, int g) {
  if (!tree || !node) return;
  const int level = node->Level();
  if (level < 1 || level > 4) return;
  if (level == 2) node = node->Parent();
  if (node->StateIndex() != kImageConnection || (node->SelectedIndex() & kConnectionFilled)) return;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  if (const TConnection* c = NodeConnection(*config, node, groupFlag, g)) {
    tree->BeginUpdate();
    const int n = c->CH;
    // Starts at 2 because AddConnectionNode already added channel 1. CH may exceed the array, as
    // AddSignalNode refuses such channels: CH 10 with 8 elements in Vars adds at most 2 to 7.
    for (int ch = 2; ch <= n; ++ch) AddSignalNode(tree, node, ch, c);
    tree->EndUpdate();
  }
  // Without this flag a second expansion would add the same signals again.
  node->SetSelectedIndex(node->SelectedIndex() | kConnectionFilled);
}

// The order of the list is the order in which the properties appear below the signal. A
// beginchannel or xoffset of 0 shows as a blank value.
std::vector<std::string> SignalPropertyLines(const TVar& v) {
  // The group bits in effect, as the group trees sort the signal, as four
  // upper-case hexadecimal digits, blanks as zeros.
  std::string gflag = Format("%4X", static_cast<unsigned>(GroupFlags(v)));
  // Flags of 0x2A are first padded to two blanks and "2A", then read "002A".
  std::replace(gflag.begin(), gflag.end(), ' ', '0');
  return {
      "Field:" + v.Zym_symbol.str(),
      "Unit:" + v.Unit.str(),
      "Offset:" + Format("%.6f", v.Offset),
      "Gain:" + Format("%.9f", v.Gain),
      "Type:" + v.Type.str(),
      "Len:" + std::to_string(v.Len),
      "Decimal:" + std::to_string(v.Dec),
      "Group:" + v.Group.str(),
      "GFlag:0x" + gflag,
      "Stat:" + std::to_string(v.Stat),
      "Rate:" + std::to_string(v.Rate),
      "ModbusAdr:" + v.ModbusAdr.str(),
      "Alarm:" + std::to_string(v.ALM),
      "HH:" + Format("%.3f", v.HH),
      "HI:" + Format("%.3f", v.HI),
      "Target:" + Format("%.3f", v.Target),
      "LO:" + Format("%.3f", v.LO),
      "LL:" + Format("%.3f", v.LL),
      "Max:" + Format("%.3f", v.Max),
      "Min:" + Format("%.3f", v.Min),
      "Trend:" + std::to_string(v.Trend),
      "Operation:" + std::to_string(v.Opr),
      "spotCheck:" + std::to_string(v.sChk),
      "Area:" + std::to_string(v.Area),
      "FramePosRecv:" + std::to_string(v.FramePosRecv),
      "Bit:" + std::to_string(v.BitIndex),
      "Header:" + Format("%.3f", v.mHead),
      "Tail:" + Format("%.3f", v.mTail),
      "TableName:" + v.TableName.str(),
      "TableNote:" + v.TableNote.str(),
      "CodeA:" + v.CodeA.str(),
      "NameA:" + v.NameA.str(),
      "CodeB:" + v.CodeB.str(),
      "NameB:" + v.NameB.str(),
      "CodeC:" + v.CodeC.str(),
      "NameC:" + v.NameC.str(),
      "id:" + v.id.str(),
      "Expressions:" + v.Expressions.str(),
      std::string("beginchannel:") + (v.beginchannel != 0 ? std::to_string(v.beginchannel) : std::string()),
      "channel_offset:" + v.channel_offset.str(),
      std::string("xoffset:") + (v.xoffset != 0 ? Format("%.3f", v.xoffset) : std::string()),
  };
}

void FillSignalNode(SignalTree* tree, TreeNode* node, bool groupFlag, int g) {
  if (!tree || !node) return;
  const int level = node->Level();
  if (level < 2 || level > 5) return;
  // In a flat tree level 3 is a property line, so its signal is the parent. In the grouped trees
  // level 3 is no child of a signal, and the next check ends the call.
  if (level == 3) node = node->Parent();
  if (!IsSignalNode(node) || (node->SelectedIndex() & kSignalFilled)) return;
  const int channel = FirstField(node->Caption());
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const TConnection* c = NodeConnection(*config, node->Parent(), groupFlag, g);
  if (c && channel >= 1 && channel <= ChannelLimit(*c)) {
    tree->BeginUpdate();
    for (const std::string& line : SignalPropertyLines(c->Vars[static_cast<size_t>(channel)]))
      node->AddChild(line)->SetStateIndex(kImageProperty);
    tree->EndUpdate();
  }
  node->SetSelectedIndex(node->SelectedIndex() | kSignalFilled);
}

// Deletes roots from the end until one is left, so the first root survives and can be reused; its
// children go only on request.
void ClearTree(SignalTree* tree, bool withChildren) {
  if (!tree) return;
  while (tree->RootCount() > 1) tree->DeleteNode(tree->RootAt(tree->RootCount() - 1));
  if (withChildren) tree->DeleteChildren(tree->RootAt(0));
}

void DropInfoNode(SignalTree* tree) {
  if (!tree) return;
  TreeNode* root = tree->RootAt(0);
  TreeNode* first = root ? root->Child(0) : nullptr;
  // Only the first child is examined, which is why AddDataFileInfoNodes must put its node in front
  // of the others.
  if (first && first->StateIndex() == kImageInfo) tree->DeleteNode(first);
}

// In mode 2 the opened files are described inside a tree that still shows the configuration. The
// first file takes over the root's caption and puts its info node first; each further file is
// nested in the info node before it. The whole chain thus hangs from the one node that
// DropInfoNode removes.
void AddDataFileInfoNodes(SignalTree* tree) {
  if (!tree || ConfigMode != 2) return;
  const int files = FileCount();
  if (files == 0) return;
  // Removes the previous description first, so repeated refreshes do not pile up info nodes.
  DropInfoNode(tree);
  TreeNode* root = tree->RootAt(0);
  if (!root) return;
  TreeNode* node = root;
  for (int i = 0; i < files; ++i) {
    const TOpenedDataFile& f = OpenedDataFiles[static_cast<size_t>(i)];
    node->SetCaption(f.FileName.str());
    node->SetStateIndex(kImageDataFile);
    TreeNode* info = (i == 0 && root->ChildCount() > 0) ? root->Child(0)->InsertBefore("Info") : node->AddChild("Info");
    info->SetStateIndex(kImageInfo);
    auto line = [info](const std::string& text, int image) { info->AddChild(text)->SetStateIndex(image); };
    line("StartTime:" + DateTimeText(f.StartTime), kImageStartTime);
    line("Version:" + std::to_string(f.Version), kImageProperty);
    line("Connection number:" + std::to_string(f.ConnectionNumber), kImageProperty);
    line("clk:" + Format("%.1f ms", f.Clk), kImageProperty);
    line("frames:" + std::to_string(f.Frames), kImageProperty);
    line("beginheader:" + std::to_string(f.BeginHeader), kImageProperty);
    line(std::string("With realtime clock:") + (f.RealtimeClock ? "True" : "False"), kImageProperty);
    // The blank node receives its caption in the next pass. For files A and B the path is A, Info,
    // B, Info.
    if (i < files - 1) node = info->AddChild("");
  }
}

void SaveTreeSnapshot() {
  // Starts with a placeholder to keep the one-based numbering: three connections give a size of 4,
  // and the comparison subtracts 1 again.
  g_snapshot.assign(1, TConnection{});
  g_snapshotValid = true;
  if (Mode3()) {
    // In mode 3 only the first file is recorded.
    if (const TOpenedDataFile* f = FileOfRow(0)) {
      const int n = FileConnectionLimit(*f);
      for (int i = 1; i <= n; ++i) g_snapshot.push_back(f->FileConnections[static_cast<size_t>(i)]);
    }
    return;
  }
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const int n = ConnectionLimit(*config);
  for (int i = 1; i <= n; ++i) g_snapshot.push_back(config->Connections[static_cast<size_t>(i)]);
}

// Compares selected fields only, such as ports, channel counts, names, notes, types and groups. A
// change to another field, for example a unit or a limit, does not count as a change and leaves
// the tree as it is. A field newly shown in a connection or signal caption has to be added here.
bool TreeSnapshotUnchanged() {
  if (!g_snapshotValid) return false;
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  const std::vector<TConnection>* list = &config->Connections;
  int count = ConnectionLimit(*config);
  if (Mode3()) {
    const TOpenedDataFile* f = FileOfRow(0);
    count = f ? FileConnectionLimit(*f) : 0;
    if (f) list = &f->FileConnections;
  }
  if (static_cast<int>(g_snapshot.size()) - 1 != count) return false;
  for (int i = 1; i <= count; ++i) {
    const TConnection& a = (*list)[static_cast<size_t>(i)];
    const TConnection& b = g_snapshot[static_cast<size_t>(i)];
    if (a.Port != b.Port || a.CH != b.CH || a.TBase != b.TBase || a.Kind != b.Kind) return false;
    if (!SameText(a.PLC_IP, b.PLC_IP) || !SameText(a.Note, b.Note) || !SameText(a.PC_IP, b.PC_IP)) return false;
    // Equal CH values are not enough, as the arrays may be shorter; comparing the usable counts
    // keeps the loop below inside both.
    const int na = ChannelLimit(a), nb = ChannelLimit(b);
    if (na != nb) return false;
    for (int ch = 1; ch <= na; ++ch) {
      const TVar& x = a.Vars[static_cast<size_t>(ch)];
      const TVar& y = b.Vars[static_cast<size_t>(ch)];
      if (!SameText(x.Name, y.Name) || !SameText(x.Note, y.Note) || !SameText(x.Type, y.Type) ||
          !SameText(x.Group, y.Group))
        return false;
    }
  }
  return true;
}

// ---- Lookups -----------------------------------------------------------------

bool IsSignalNode(const TreeNode* node) {
  if (!node) return false;
  const int level = node->Level();
  const int state = node->StateIndex();
  // Signals stand at level 2 in flat trees, 4 in the Group15 tree and 5 in the Group13 tree. The
  // image is needed as well, since other nodes, such as group levels, also occur at these depths.
  return (level == 2 || level == 4 || level == 5) &&
         (state == kImageAnalog || state == kImageBit || state == kImageText);
}

// Resolves a signal node to its record and sets DragKind as a side effect. If a group copy is not
// found, the record stays untouched; if the real channel is not found, only row, port, channel and
// connection index have been written and DragKind keeps its value.
void TreeNodeToVarSelect(const TreeNode* node, TVarSelect* record, bool noDrag, bool groupFlag, int g) {
  if (!node || !record || !IsSignalNode(node)) return;
  const int row = node->Root()->ImageIndex();
  const TreeNode* parent = node->Parent();
  int32_t port = FirstField(parent->Caption());
  int channel = FirstField(node->Caption());
  if (groupFlag) {
    // A group copy stands for a signal of a real connection.
    const TConnection* copy = GroupConnection(row, g, port);
    if (!copy || channel < 1 || channel > ChannelLimit(*copy)) return;
    const TVar& v = copy->Vars[static_cast<size_t>(channel)];
    // The copy's own position is replaced by the port and channel of the signal it was taken from,
    // so the lookup below works alike for both kinds of tree.
    port = static_cast<int32_t>(v.jPort);
    channel = v.jCH;
  }
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  record->FileRow = static_cast<int16_t>(row);
  record->Port = port;
  record->Channel = static_cast<int16_t>(channel);
  record->ConnIndex = ConnectionIndexByPort(*config, static_cast<int16_t>(row), port);
  const TConnection* c = nullptr;
  const TVar* v = nullptr;
  if (!FindChannel(*config, static_cast<int16_t>(row), record->ConnIndex, static_cast<int16_t>(channel), &c, &v))
    return;
  record->ChannelCount = c->CH;
  record->Period = c->TBase;
  record->ConnKind = static_cast<int16_t>(c->Kind);
  record->Name = v->Name.str();
  record->Note = v->Note.str();
  record->Bit = v->BitIndex;
  record->Unit = v->Unit.str();
  record->Length = v->Len;
  record->Offset = v->Offset;
  record->Gain = v->Gain;
  // Converted to upper case because the comparisons below are exact: a type of "Bit" becomes "BIT"
  // and gives DragKind 2.
  record->Type = Upper(v->Type.str());
  record->Class = static_cast<int16_t>(TypeNameClass(record->Type));
  record->Alarm = std::to_string(v->ALM);
  record->HH = v->HH;
  record->HI = v->HI;
  record->LO = v->LO;
  record->LL = v->LL;
  record->Decimals = v->Dec;
  record->GFlag = GroupFlags(*v);
  record->Max = v->Max;
  record->Min = v->Min;
  if (record->Type == "BIT")
    DragKind = 2;
  else if (record->Type == "LSTRING" || record->Type == "STRING" || record->Type == "CHAR")
    DragKind = 3;
  else
    DragKind = 1;
  if (noDrag) DragKind = 0;
}

// Closes the level 1 nodes but leaves the roots open. A deeper selection is moved up to its level
// 1 ancestor, which is still visible afterwards.
void CollapseTree(SignalTree* tree) {
  if (!tree) return;
  TreeNode* keep = tree->Selected();
  if (keep) {
    const int level = keep->Level();
    if (level >= 2 && level <= 7)
      while (keep->Level() > 1) keep = keep->Parent();
  }
  for (int r = 0; r < tree->RootCount(); ++r) {
    TreeNode* root = tree->RootAt(r);
    for (int i = 0; i < root->ChildCount(); ++i) root->Child(i)->SetExpanded(false);
  }
  if (keep) tree->Select(keep);
}

// Kinds 12 and 13 have a fixed caption in all languages; the others take theirs from the current
// language or from the first language table.
std::string NameColumnCaption(int kind, bool currentLanguage) {
  if (kind == 12 || kind == 13) return "Item Id";
  return (currentLanguage ? CurrentLangStr() : LangStrs[0]).Label[37];
}

// A position outside the configuration gives 5, the same as a signal that is neither bit nor
// string, so callers cannot tell the two apart.
int SignalKind(int connectionIndex, int channel) {
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  if (connectionIndex < 1 || connectionIndex >= static_cast<int>(config->Connections.size())) return 5;
  const TConnection& c = config->Connections[static_cast<size_t>(connectionIndex)];
  if (channel < 1 || channel >= static_cast<int>(c.Vars.size())) return 5;
  const TVar& v = c.Vars[static_cast<size_t>(channel)];
  return v.IsBit ? 9 : v.IsString ? 7 : 5;
}

// ---- Connection edits ----------------------------------------------------------

namespace {

// A new connection: the header's fields and channels at their defaults, never
// what an earlier element of the list held.
TConnection NewConnection(const std::string& text) {
  TConnection c;
  ParseConnectionHeader(text, &c);
  return c;
}

// Stores the new connection directly behind the last used one. With ConnectionNumber 2 the array
// grows to at least 4 elements and element 3 is written. Growing can move the elements, so
// pointers into the list must not be kept across the call.
void AppendToFile(TOpenedDataFile& f, const std::string& text) {
  const int n = f.ConnectionNumber + 1;
  if (static_cast<int>(f.FileConnections.size()) < n + 1) f.FileConnections.resize(static_cast<size_t>(n) + 1);
  f.FileConnections[static_cast<size_t>(n)] = NewConnection(text);
  f.ConnectionNumber = static_cast<uint16_t>(n);
}

void AppendToConfig(const std::string& text) {
  // Works on a copy and publishes it complete, so the count and the array change together.
  ConnectionConfig next = *CurrentConnectionConfig();
  const int n = next.ConnectionCount + 1;
  if (static_cast<int>(next.Connections.size()) < n + 1) next.Connections.resize(static_cast<size_t>(n) + 1);
  next.Connections[static_cast<size_t>(n)] = NewConnection(text);
  next.ConnectionCount = n;
  PublishConnectionConfig(std::move(next));
}

// The opened file a node of the Signals tree belongs to (its root's image index).
TOpenedDataFile* FileOfNode(const TreeNode* node) REQUIRES(WorkspaceMutex) {
  return node ? FileOfRow(node->Root()->ImageIndex()) : nullptr;
}

}  // namespace

void AppendConnection(const TreeNode* node, const std::string& text) {
  MutexLock lock(WorkspaceMutex);
  if (Mode3()) {
    if (TOpenedDataFile* f = FileOfNode(node)) AppendToFile(*f, text);
    return;
  }
  AppendToConfig(text);
}

// Puts the new connection in front of the one the node stands for, or at the end when its port is
// no longer found. With four connections and position 2, the new one becomes 2, the old 2 to 4
// become 3 to 5, and the count is 5.
void InsertConnection(const TreeNode* node, const std::string& text) {
  if (!node || node->Level() != 1) return;
  // The connection editor's text is comma-separated: its second field is the
  // channel count, which a real connection has at least one of.
  if (StrToIntSafe(GetField(text, 2, ",")) < 1) return;
  const int32_t port = FirstField(node->Caption());
  MutexLock lock(WorkspaceMutex);
  if (Mode3()) {
    TOpenedDataFile* f = FileOfNode(node);
    if (!f) return;
    const int pos = DataFileConnectionIndex(static_cast<int16_t>(node->Root()->ImageIndex()), port);
    if (pos == 0) return AppendToFile(*f, text);
    // The array may be shorter than the count claims; it is extended first so that the insert
    // position lies inside it.
    f->FileConnections.resize(std::max<size_t>(f->FileConnections.size(), f->ConnectionNumber + 1u));
    f->FileConnections.insert(f->FileConnections.begin() + pos, NewConnection(text));
    f->ConnectionNumber = static_cast<uint16_t>(f->ConnectionNumber + 1);
    return;
  }
  ConnectionConfig next = *CurrentConnectionConfig();
  const int pos = PortIndex(next, port);
  // Position 0 means not found, and inserting there would displace the placeholder. The copy made
  // above is dropped, as AppendToConfig makes its own.
  if (pos == 0) return AppendToConfig(text);
  next.Connections.resize(std::max<size_t>(next.Connections.size(), static_cast<size_t>(next.ConnectionCount) + 1));
  next.Connections.insert(next.Connections.begin() + pos, NewConnection(text));
  next.ConnectionCount += 1;
  PublishConnectionConfig(std::move(next));
}

void DeleteConnection(const TreeNode* node) {
  if (!node || node->Level() != 1) return;
  const int32_t port = FirstField(node->Caption());
  MutexLock lock(WorkspaceMutex);
  if (Mode3()) {
    TOpenedDataFile* f = FileOfNode(node);
    if (!f) return;
    const int pos = DataFileConnectionIndex(static_cast<int16_t>(node->Root()->ImageIndex()), port);
    // Erasing position 0 would remove the placeholder and shift the one-based numbering by one.
    if (pos == 0 || pos >= static_cast<int>(f->FileConnections.size())) return;
    f->FileConnections.erase(f->FileConnections.begin() + pos);
    f->ConnectionNumber = static_cast<uint16_t>(f->ConnectionNumber - 1);
    return;
  }
  ConnectionConfig next = *CurrentConnectionConfig();
  const int pos = PortIndex(next, port);
  if (pos == 0 || pos >= static_cast<int>(next.Connections.size())) return;
  next.Connections.erase(next.Connections.begin() + pos);
  next.ConnectionCount -= 1;
  PublishConnectionConfig(std::move(next));
}

// ---- Mouse-down ------------------------------------------------------------------

bool SignalTreeMouseDown(TreeButton button, TreeNode* hit, bool onText, int screenX, int screenY,
                         SignalTree* tree, const TreeMenus& menus, bool groupFlag, int g) {
  if (CurvesBusy.load() != 0 || !hit || !tree) return false;
  if (button == TreeButton::Left) {
    if (!onText) {
      tree->Select(nullptr);
      return true;
    }
    tree->Select(hit);
  } else if (button == TreeButton::Right) {
    tree->Select(hit);
    TreePopupMenu* menu = nullptr;
    const int level = hit->Level();
    if (level == 0)
      menu = menus.root;
    else if (level == 1 && hit->StateIndex() == kImageConnection && menus.connection)
      menu = menus.connection;
    else if (IsSignalNode(hit))
      menu = menus.signal;
    else
      menu = menus.other;
    if (menu) menu->Popup(screenX, screenY);
  }
  const int state = hit->StateIndex();
  if (state == kImageAnalog || state == kImageBit || state == kImageText) {
    // A starting value for the case that the lookup ends early; on success TreeNodeToVarSelect
    // replaces it according to the signal's type.
    DragKind = 1;
    TVarSelect record;
    {
      // The lock covers only the lookup. The record holds its own values, so the drag text can be
      // put together after the release.
      MutexLock lock(WorkspaceMutex);
      TreeNodeToVarSelect(hit, &record, false, groupFlag, g);
    }
    SetDraggedSignal(record);
    // Joins the parts that are present: "Speed", "Drive 1" and "rpm" give "Speed[Drive 1][rpm]";
    // without a name the result is "Drive 1[rpm]".
    std::string text = record.Name;
    if (text.empty())
      text = record.Note;
    else if (!record.Note.empty())
      text += "[" + record.Note + "]";
    if (text.empty())
      text = record.Unit;
    else if (!record.Unit.empty())
      text += "[" + record.Unit + "]";
    SetDragText(text);
    DragPending = true;
    // Comes last so that it overrides the kind set by the lookup: a signal with a negative port
    // gets DragKind 0.
    if (record.Port < 0) DragKind = 0;
  }
  return true;
}

}  // namespace zym
