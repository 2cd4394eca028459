/*
 * Turns tree nodes back into signals and works out what presses, drags, menus and searches do with
 * them. Captions and image indexes serve as data: the number before the first ":" is a port, copy
 * or channel number, and a root's image index is the data file's row. A selection is an anchor and
 * a run, while the marks sit on the nodes, so the run bounds the stretch that RebuildDragTip walks
 * to collect marked signals. SetTree has to come before the other selection calls. A search
 * gathers its hits first and builds the nodes after the workspace lock is released.
 */
#include "client/editors/signal_explorer.h"

#include <algorithm>
#include <memory>

#include "client/datafiles/channel_lookup.h"
#include "client/datafiles/opened_data_files.h"
#include "common/client/groups.h"
#include "common/config_reader.h"
#include "common/connection_header.h"
#include "common/convert.h"
#include "common/format.h"

namespace zym {

// A row's position is the page number, and PageSignalLevel tests positions 9 and 10 by number, so
// rows cannot be reordered freely. The fifth value is the group number, which is not the page
// number: page 9 carries group 15.
const std::array<ExplorerPage, kExplorerPageCount> ExplorerPages = {{
    {"TabSheet1", "TreeView1", TreeType::Signals, TreeRole::Signals, 0, 2, 417, "Signals"},
    {"TabSheet2", "TreeView2", TreeType::Search, TreeRole::Count, 0, 2, 418, "Search"},
    {"TabSheet3", "TreeView_Group0", TreeType::Group, TreeRole::Group0, 0, 2, 502, "Device"},
    {"TabSheet4", "TreeView_Group1", TreeType::Group, TreeRole::Group1, 1, 2, 583, "Target"},
    {"TabSheet5", "TreeView_Group2", TreeType::Group, TreeRole::Group2, 2, 2, 584, "Quality"},
    {"TabSheet6", "TreeView_Group3", TreeType::Group, TreeRole::Group3, 3, 2, 585, "Setup"},
    {"TabSheet7", "TreeView_Group4", TreeType::Group, TreeRole::Group4, 4, 2, 586, "Material"},
    {"TabSheet8", "TreeView_Group5", TreeType::Group, TreeRole::Group5, 5, 2, 666, "Fact"},
    {"TabSheet9", "TreeView_Group6", TreeType::Group, TreeRole::Group6, 6, 2, 735, "Diagnosis"},
    {"TabSheet10", "TreeView_Group15", TreeType::Group, TreeRole::Group15, 15, 4, 738, "Device tree"},
    // The group-13 tree sorts the devices by name (NameC under a CodeC level),
    // the group-15 tree by code and name: each page says which it is.
    {"TabSheet11", "TreeView_Group13", TreeType::Group, TreeRole::Group13, 13, 5, 785, "Device tree (names)"},
}};

// A page outside the table gets level 2, the level of the plain pages. Page 10 gives 5, but 2 when
// configMode is 3.
int PageSignalLevel(int page, int16_t configMode) {
  if (page < 0 || page >= kExplorerPageCount) return 2;
  if (configMode == 3 && (page == 9 || page == 10)) return 2;
  return ExplorerPages[static_cast<size_t>(page)].signalLevel;
}

namespace {

// For the caption "12:Speed" this is 12.
int FirstField(const std::string& caption) { return StrToIntSafe(GetField(caption, 1, ":")); }

// The group copy `number` of row g (in file `row` while the configuration
// comes from the data files).
const TConnection* GroupCopy(int row, int g, int number) REQUIRES(WorkspaceMutex) {
  // Copies are numbered from 1, so number 0 is refused and the size test at the end is a plain
  // less-than.
  if (g < 0 || g >= kGroupIndexCount || number < 1) return nullptr;
  const std::vector<TConnection>* list = &GroupConnections[static_cast<size_t>(g)];
  if (ConfigMode == 3) {
    // The counter and the vector's size are both respected, since either one may be the smaller.
    const int files = std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size()));
    if (row < 0 || row >= files) return nullptr;
    list = &OpenedDataFiles[static_cast<size_t>(row)].FileGroupConnections[static_cast<size_t>(g)];
  }
  // The pointer leads into a shared list, so it may be used only while the caller still holds
  // WorkspaceMutex.
  return number < static_cast<int>(list->size()) ? &(*list)[static_cast<size_t>(number)] : nullptr;
}

}  // namespace

// Row 1, position 3 and signal 5 give 16777216 + 196608 + 5 = 16973829. A null node or a root
// gives 0.
int32_t SelectionKey(const TreeNode* node, bool groupTree) {
  if (!node || !node->Parent()) return 0;
  const uint32_t row = static_cast<uint32_t>(node->Root()->ImageIndex());
  const int number = FirstField(node->Parent()->Caption());
  uint32_t position = 0;
  if (groupTree) {
    position = static_cast<uint32_t>(number);
  } else {
    // Outside the group trees the parent's caption starts with a port, which has to be looked up
    // in the configuration to get the position.
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    position = static_cast<uint32_t>(ConnectionIndexByPort(*config, static_cast<int16_t>(row), number));
  }
  const uint32_t signal = static_cast<uint32_t>(FirstField(node->Caption()));
  // Wraps like the 32-bit sum it stands for.
  return static_cast<int32_t>((row << 24) + (position << 16) + signal);
}

int PressMode(const PressState& s) {
  if (!s.left || s.otherButtons || s.doubleClick || s.alt) return -1;
  if (!s.ctrl && !s.shift) return 0;
  if (s.ctrl && !s.shift) return 1;
  if (s.shift && !s.ctrl) return 2;
  // Reached only with Ctrl and Shift held together.
  return -1;
}

// ---- Selection ----------------------------------------------------------------

void ExplorerSelection::SetTree(SignalTree* tree, TreeType type, bool groupTree, int groupRow, int signalLevel) {
  // Swaps the tree and its properties but keeps anchor, run and marks. ClearTreeVarSelected
  // therefore has to run while the old tree is still set, because it walks that tree to take the
  // marks off.
  tree_ = tree;
  type_ = type;
  groupTree_ = groupTree;
  groupRow_ = groupRow;
  signalLevel_ = signalLevel;
}

bool ExplorerSelection::AtSignalLevel(const TreeNode* node) const {
  return node && node->Level() == signalLevel_ && IsSignalNode(node);
}

// Both ends are included. The walk stops at `to`, so an end that is null or lies before `from`
// lets it run to the end of the tree; callers compare the order first. A null `from` does nothing,
// which makes clearing an empty run possible.
void ExplorerSelection::SetMarks(TreeNode* from, TreeNode* to, bool mark) {
  if (!tree_ || !from) return;
  for (TreeNode* n = from; n; n = tree_->NextNode(n)) {
    n->SetOverlayIndex(mark ? kMarkOverlay : -1);
    if (n == to) break;
  }
}

// Starts a run of one node with the anchor on it. It sets no mark: the callers mark the node
// themselves, before or after.
void ExplorerSelection::FirstNodeTreeVarInit(TreeNode* node) {
  if (!IsSignalNode(node)) return;
  anchor_ = runStart_ = runEnd_ = node;
  anchorKey_ = startKey_ = endKey_ = SelectionKey(node, groupTree_);
}

// Marks the node and widens the run just far enough to cover it. Nodes in between stay unmarked
// and the anchor does not move.
void ExplorerSelection::TreeVarNodeAdd(TreeNode* node) {
  if (!IsSignalNode(node) || !tree_) return;
  node->SetOverlayIndex(kMarkOverlay);
  // Group numbers need not follow tree order: the order decides, the keys
  // are kept for the record.
  if (!runEnd_ || tree_->CompareOrder(node, runEnd_) > 0) {
    runEnd_ = node;
    endKey_ = SelectionKey(node, groupTree_);
  }
  if (!runStart_ || tree_->CompareOrder(node, runStart_) < 0) {
    runStart_ = node;
    startKey_ = SelectionKey(node, groupTree_);
  }
}

void ExplorerSelection::MaskTreeVarSelected(TreeNode* node, int mode) {
  if (!IsSignalNode(node) || !tree_) return;
  switch (mode) {
    case 0:
      // A press on a marked node leaves the whole selection as it is; a new one starts only from
      // an unmarked node.
      if (IsMarked(node)) return;
      // The old marks must go before the run is overwritten below, since the run is what tells
      // where they are.
      SetMarks(runStart_, runEnd_, false);
      node->SetOverlayIndex(kMarkOverlay);
      FirstNodeTreeVarInit(node);
      return;
    case 1:
      if (IsMarked(node)) {
        // The run and the anchor stay, so a run may be wider than its marks. RebuildDragTip skips
        // the unmarked nodes inside it.
        node->SetOverlayIndex(-1);
        return;
      }
      if (!anchor_) FirstNodeTreeVarInit(node);
      TreeVarNodeAdd(node);
      return;
    case 2:
      break;
    default:
      return;
  }
  // The forward loop below stops short of this node, so its mark is set here.
  node->SetOverlayIndex(kMarkOverlay);
  // Without an anchor the node becomes its own: the comparison below is then 0, the second branch
  // runs, its loop ends at once and the run is this one node.
  if (!anchor_) FirstNodeTreeVarInit(node);
  const int32_t k = SelectionKey(node, groupTree_);
  // Levels 2, 4 and 5 are the signal levels that occur in ExplorerPages. Signals whose direct
  // parent is collapsed are passed over.
  const auto visibleSignal = [](const TreeNode* n) {
    const int level = n->Level();
    return (level == 2 || level == 4 || level == 5) && n->Parent() && n->Parent()->Expanded();
  };
  // With the anchor at 5, an old run 3..9 and a click on 7, the marks on 3..4 and 8..9 go, 5..7
  // are marked and the run becomes 5..7.
  if (tree_->CompareOrder(node, anchor_) > 0) {
    // The old run's marks outside anchor..node go, on both sides.
    if (runStart_ && tree_->CompareOrder(runStart_, anchor_) < 0) SetMarks(runStart_, tree_->PreviousNode(anchor_), false);
    if (runEnd_ && tree_->CompareOrder(runEnd_, node) > 0) SetMarks(tree_->NextNode(node), runEnd_, false);
    for (TreeNode* n = anchor_; n && n != node; n = tree_->NextNode(n))
      if (visibleSignal(n)) n->SetOverlayIndex(kMarkOverlay);
    runStart_ = anchor_;
    startKey_ = anchorKey_;
    runEnd_ = node;
    endKey_ = k;
  } else {
    // The mirror case. With the anchor at 5, an old run 3..9 and a click on 4, the marks on 6..9
    // and on 3 go and the run becomes 4..5.
    if (runEnd_ && tree_->CompareOrder(runEnd_, anchor_) > 0) SetMarks(tree_->NextNode(anchor_), runEnd_, false);
    if (runStart_ && tree_->CompareOrder(runStart_, node) < 0) SetMarks(runStart_, tree_->PreviousNode(node), false);
    for (TreeNode* n = node; n && n != anchor_; n = tree_->NextNode(n))
      if (visibleSignal(n)) n->SetOverlayIndex(kMarkOverlay);
    runStart_ = node;
    startKey_ = k;
    runEnd_ = anchor_;
    endKey_ = anchorKey_;
  }
}

void ExplorerSelection::ClearTreeVarSelected() {
  // Has to come first, because it needs the run that the next line forgets. Clearing the run's
  // stretch is enough, as the marking methods keep their marks inside it.
  SetMarks(runStart_, runEnd_, false);
  anchor_ = runStart_ = runEnd_ = nullptr;
  anchorKey_ = startKey_ = endKey_ = 0;
  TipItems.clear();
  VarSelectTable.clear();
  DragText.clear();
  DragKind = 0;
  if (TipChanged) TipChanged(TipItems);
}

void ExplorerSelection::BandMeets(TreeNode* node) {
  if (!tree_ || !node) return;
  if (node->Level() == signalLevel_) {
    if (!anchor_) FirstNodeTreeVarInit(node);
    TreeVarNodeAdd(node);
  }
  // Fills the gaps that TreeVarNodeAdd leaves, and so also marks property nodes and signals that
  // were toggled off. RebuildDragTip later drops the nodes that are no signals.
  SetMarks(runStart_, runEnd_, true);
}

// The Signals tree keeps the node's text: "5:Speed,Motor" under port 3000 becomes
// "[3000:5]Speed,Motor". The other trees give port, channel and name with the note in brackets, as
// in "3000:5:Speed(Motor)".
std::string ExplorerSelection::TipCaption(const TreeNode* node) {
  const TreeNode* connection = node->Parent();
  int port = FirstField(connection->Caption());
  const std::string text = node->Caption();
  if (type_ == TreeType::Signals) {
    std::string changed = text;
    if (const size_t colon = changed.find(':'); colon != std::string::npos) changed[colon] = ']';
    return "[" + std::to_string(port) + ":" + changed;
  }
  int n = FirstField(text);
  if (groupTree_) {
    const TConnection* copy = GroupCopy(node->Root()->ImageIndex(), groupRow_, port);
    // Channels start at 1 and Vars[0] is not counted, so the highest usable channel is the smaller
    // of CH and size - 1.
    const int channels = copy ? std::min<int>(copy->CH, static_cast<int>(copy->Vars.size()) - 1) : 0;
    if (copy && n >= 1 && n <= channels) {
      const TVar& v = copy->Vars[static_cast<size_t>(n)];
      // A group copy's channel refers to another signal; the tip shows that port and channel
      // instead of the copy's own numbers.
      port = static_cast<int>(v.jPort);
      n = v.jCH;
    }
  }
  // The note is read from the following node, which is the signal's first child when it has one.
  // RefreshSignalNode writes that child as "Adr/note:" and the note, so the second field is the
  // note.
  const TreeNode* next = tree_->NextNode(node);
  const std::string note = next ? Trim(GetField(next->Caption(), 2, ":")) : std::string();
  const std::string name = Trim(GetField(text, 2, ":"));
  std::string caption = std::to_string(port) + ":" + std::to_string(n) + ":" + name;
  if (!note.empty()) caption += "(" + note + ")";
  return caption;
}

void ExplorerSelection::RebuildDragTip() {
  TipItems.clear();
  if (tree_ && runStart_) {
    for (TreeNode* n = runStart_; n; n = tree_->NextNode(n)) {
      if (IsSignalNode(n) && IsMarked(n)) {
        const int state = n->StateIndex();
        TipItems.push_back({TipCaption(n), state == kImageAnalog ? 1 : state == kImageBit ? 2 : 0});
        if (VarSelectTable.size() < TipItems.size()) VarSelectTable.resize(TipItems.size());
        TVarSelect& record = VarSelectTable[TipItems.size() - 1];
        // TipItems was emptied but VarSelectTable was not, so the slot may still hold a record of
        // the last rebuild and is reset before it is filled.
        record = TVarSelect{};
        TreeNodeToVarSelect(n, &record, false, groupTree_, groupRow_);
      }
      // Tested after the node was handled, so that the run's last node is included.
      if (n == runEnd_) break;
    }
  }
  // One record per list item, as the panel's drop expects.
  VarSelectTable.resize(TipItems.size());
  if (TipChanged) TipChanged(TipItems);
}

// ---- Expansion -------------------------------------------------------------------

bool ExpandRequest(TreeExpandFlags& flags, bool atSignalLevel, bool onButtonBand) {
  // ClickExpandRule may have cleared the allow flag for a click on a signal's text. That refusal
  // holds for one request, because the flag is set again once the answer is taken. Other levels
  // and the button band override it.
  if (!atSignalLevel || onButtonBand) flags.expandAllow = true;
  const bool answer = flags.expandAllow;
  flags.expandAllow = true;
  flags.expandHappened = true;
  return answer;
}

void ClickExpandRule(TreeExpandFlags& flags, bool onSignalText) {
  flags.expandAllow = true;
  if (onSignalText) flags.expandAllow = false;
}

// ---- Menus ---------------------------------------------------------------------

const std::array<std::array<const char*, 4>, 4> FindItemNames = {{
    {"Findhome1", "FindNext1", "FindPrev1", "FindEnd1"},
    {"Findfromhome1", "FindNext2", "FindPrev2", "Findfromend1"},
    {"Findfromhome2", "FindNext3", "FindPrev3", "Findfromend2"},
    {"FindfromhomeCtrlH1", "FindNextCtrlN1", "FindPrevCtrlP1", "FindfromendCtrlE1"},
}};

// Connection and find items need the Signals tree, while the edit and copy items also work in the
// Search tree. A group tree gets both sets disabled. The Multicoil items follow configMode alone,
// whatever the tree.
std::map<std::string, bool> MenuEnabling(TreeType type, int16_t configMode) {
  std::map<std::string, bool> out;
  const bool signals = type == TreeType::Signals;
  for (const char* name : {"AddConnection1", "AddConnectionfromLogicalini1", "ImportSignalfromExcelcsv1",
                           "DeleteAllConnection1", "InsertConnection1", "AddConnectionatend1", "DeleteConnection2",
                           "ExportConnection1"})
    out[name] = signals;
  for (const auto& menu : FindItemNames)
    for (const char* name : menu) out[name] = signals;
  const bool signalsOrSearch = signals || type == TreeType::Search;
  for (const char* name : {"ExportSignalTree1", "EditConnection1", "Edit1", "Copy1", "Paste1", "Copytext1"})
    out[name] = signalsOrSearch;
  for (const char* name :
       {"Multicoilcomparisonatonearea1", "Multicoilcomparisonatonearea2", "Multicoilcomparisonatmultiarea1"})
    out[name] = configMode == 3;
  return out;
}

std::vector<std::string> BitStatusItems() {
  std::vector<std::string> out = {"Showreverse1", "Integral1", "Showbits1", "Showbits2"};
  // The names end in a fixed 2 after the bit number: bit 0 is "Bit02" and bit 31 is "Bit312".
  for (int n = 0; n < 32; ++n) out.push_back("Bit" + std::to_string(n) + "2");
  return out;
}

// ---- Signal search --------------------------------------------------------------

namespace {
// A GBK lead byte starts a two-byte character when a trail byte follows.
bool IsLead(unsigned char c) { return c >= 0x81 && c <= 0xFE; }
// Any following byte counts as the trail byte. A lead byte at the very end counts as one byte, so
// a scan cannot step past the text.
size_t CharLength(std::string_view s, size_t i) {
  return IsLead(static_cast<unsigned char>(s[i])) && i + 1 < s.size() ? 2 : 1;
}
}  // namespace

std::string LowerGbk(std::string_view text) {
  std::string out(text);
  for (size_t i = 0; i < out.size();) {
    const size_t len = CharLength(out, i);
    // Trail bytes can have the values of ASCII letters, so only one-byte characters are changed:
    // 81 41 41 (hex) becomes 81 41 61.
    if (len == 1 && out[i] >= 'A' && out[i] <= 'Z') out[i] = static_cast<char>(out[i] - 'A' + 'a');
    i += len;
  }
  return out;
}

bool ContainsGbk(std::string_view text, std::string_view term) {
  if (term.empty()) return true;
  size_t boundary = 0;  // a character boundary at or before the next candidate
  // find compares bytes and can stop inside a character. For the bytes 81 41 41 (hex) and the term
  // "A", the candidate at 1 fails because the boundary moves on to 2; the candidate at 2 then
  // matches. The boundary only moves forwards, so the text is walked once.
  for (size_t p = text.find(term); p != std::string_view::npos; p = text.find(term, p + 1)) {
    while (boundary < p) boundary += CharLength(text, boundary);
    if (boundary == p) return true;
  }
  return false;
}

SearchTerms MakeSearchTerms(const std::string& edit2, const std::string& edit3, bool orMode) {
  // The terms are lowered here, once, because ContainsFolded lowers only the text it searches.
  return {LowerGbk(Trim(edit2)), LowerGbk(Trim(edit3)), orMode};
}

namespace {
template <size_t N>
std::string_view View(const ShortString<N>& s) {
  // The stored length is capped at the capacity N, so a larger value cannot make the view reach
  // past the characters.
  return std::string_view(s.chars, std::min<size_t>(s.len, N));
}

char Low(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Whether the lowered `term` occurs in `text` as lowered by LowerGbk, at a
// character boundary; lowers on the fly instead of copying.
bool ContainsFolded(std::string_view text, std::string_view term) {
  const size_t n = text.size(), m = term.size();
  if (m == 0) return true;
  for (size_t i = 0; i + m <= n;) {
    const size_t step = CharLength(text, i);
    // Compares the first byte before the full comparison starts. Bytes of a double-byte character
    // are compared as they are, others lowered.
    if ((step == 2 ? text[i] : Low(text[i])) == term[0]) {
      size_t j = 0, k = i;
      while (j < m && k < n) {
        if (CharLength(text, k) == 2) {
          // A double-byte character needs two more bytes of the term; if just one is left, the
          // match would end inside the character and is refused.
          if (j + 1 >= m || text[k] != term[j] || text[k + 1] != term[j + 1]) break;
          j += 2;
          k += 2;
        } else {
          if (Low(text[k]) != term[j]) break;
          ++j;
          ++k;
        }
      }
      if (j == m) return true;
    }
    i += step;
  }
  return false;
}

// Whether the signal matches; stops as soon as the answer cannot change.
bool Matches(const TVar& v, const SearchTerms& terms) {
  const std::string_view texts[] = {View(v.Name),  View(v.Note),  View(v.Zym_symbol),
                                    View(v.CodeA), View(v.NameA), View(v.CodeB),
                                    View(v.NameB), View(v.CodeC), View(v.NameC)};
  const bool need1 = !terms.t1.empty(), need2 = !terms.t2.empty();
  // With one term empty the other decides alone, even in "and" mode; demanding both would then
  // never succeed. With two terms in "and" mode each may be found in a different text, for example
  // one in Name and the other in Note.
  const bool either = terms.orMode || !need1 || !need2;
  bool found1 = false, found2 = false;
  for (std::string_view t : texts) {
    if (need1 && !found1) found1 = ContainsFolded(t, terms.t1);
    if (need2 && !found2) found2 = ContainsFolded(t, terms.t2);
    if (either ? (found1 || found2) : (found1 && found2)) return true;
  }
  return false;
}
}  // namespace

bool SignalMatches(const TVar& v, const SearchTerms& terms) { return !terms.Empty() && Matches(v, terms); }

namespace {

// What one search found, built into nodes once the lock is released.
struct SearchHit {
  int file = -1;                 // mode 3: the file's row
  std::string rootCaption;       // mode 3
  const TConnection* connection; // held by `config` or `copies`
  int connectionIndex = 0;
  // The matching channel numbers, from 1 upwards. A connection without any is not kept as a hit.
  std::vector<int> signals;
};

// An empty Vars gives -1, so the loops that start at 1 do not run.
int ChannelCount(const TConnection& c) { return std::min<int>(c.CH, static_cast<int>(c.Vars.size()) - 1); }

}  // namespace

bool RunSignalSearch(SignalTree* tree, const std::string& edit2, const std::string& edit3, bool orMode) {
  const SearchTerms terms = MakeSearchTerms(edit2, edit3, orMode);
  if (terms.Empty() || !tree) return false;
  // Held until the function returns, because outside mode 3 the hits point into this snapshot.
  const ConnectionConfigPtr config = CurrentConnectionConfig();
  std::vector<SearchHit> hits;
  std::vector<std::unique_ptr<TConnection>> copies;  // mode 3: the matched connections
  bool mode3 = false;
  std::string firstFile;
  bool anyFile = false;
  {
    MutexLock lock(WorkspaceMutex);
    mode3 = ConfigMode == 3;
    const int files = std::max(0, std::min<int>(OpenedDataFileCount, static_cast<int>(OpenedDataFiles.size())));
    anyFile = files > 0;
    if (anyFile) firstFile = OpenedDataFiles[0].FileName.str();
    if (mode3) {
      for (int f = 0; f < files; ++f) {
        const TOpenedDataFile& file = OpenedDataFiles[static_cast<size_t>(f)];
        const int count = std::min<int>(file.ConnectionNumber, static_cast<int>(file.FileConnections.size()) - 1);
        for (int j = 1; j <= count; ++j) {
          const TConnection& c = file.FileConnections[static_cast<size_t>(j)];
          SearchHit hit{f, file.FileName.str(), nullptr, j, {}};
          for (int n = 1; n <= ChannelCount(c); ++n)
            if (SignalMatches(c.Vars[static_cast<size_t>(n)], terms)) hit.signals.push_back(n);
          if (hit.signals.empty()) continue;
          // The data file's connection may change once the lock is released, so the hit refers to
          // a copy. Each copy has its own allocation, which keeps its address stable while the
          // vector grows.
          copies.push_back(std::make_unique<TConnection>(c));
          hit.connection = copies.back().get();
          hits.push_back(std::move(hit));
        }
      }
    }
  }
  if (!mode3) {
    const int count = std::min<int>(config->ConnectionCount, static_cast<int>(config->Connections.size()) - 1);
    for (int i = 1; i <= count; ++i) {
      const TConnection& c = config->Connections[static_cast<size_t>(i)];
      SearchHit hit{-1, {}, &c, i, {}};
      for (int n = 1; n <= ChannelCount(c); ++n)
        if (SignalMatches(c.Vars[static_cast<size_t>(n)], terms)) hit.signals.push_back(n);
      if (!hit.signals.empty()) hits.push_back(std::move(hit));
    }
  }

  tree->BeginUpdate();
  TreeNode* lastRoot = nullptr;
  if (!mode3) {
    // A search after one that left no root starts one.
    if (tree->RootCount() == 0) tree->AddRoot("Zym Search");
    ClearTree(tree, true);
    // Relies on ClearTree having left the first root in place.
    lastRoot = tree->RootAt(0);
    lastRoot->SetStateIndex(kImageDataFile);
    if (anyFile) lastRoot->SetCaption(firstFile);
    for (const SearchHit& hit : hits) {
      // With at least one hit the root loses its data-file image; without hits it keeps it.
      lastRoot->SetStateIndex(0);
      lastRoot->SetImageIndex(0);
      TreeNode* node = lastRoot->AddChild(ConnectionCaption(hit.connection));
      node->SetStateIndex(kImageConnection);
      node->SetImageIndex(hit.connectionIndex);
      for (int n : hit.signals) AddSignalNode(tree, node, n, hit.connection);
      node->SetExpanded(true);
    }
  } else {
    // Has to happen while the nodes still exist, since ExplorerSelection holds plain pointers to
    // nodes.
    tree->NotifyRemoval();
    while (tree->RootCount() > 0) tree->DeleteNode(tree->RootAt(tree->RootCount() - 1));
    int file = -1;
    for (const SearchHit& hit : hits) {
      // Hits were gathered file by file, so comparing with the previous one is enough: hits of
      // files 0, 0 and 2 make two roots.
      if (hit.file != file) {
        file = hit.file;
        lastRoot = tree->AddRoot(hit.rootCaption);
        lastRoot->SetStateIndex(kImageDataFile);
        // SelectionKey reads the file's row back from the root's image index.
        lastRoot->SetImageIndex(hit.file);
      }
      TreeNode* node = lastRoot->AddChild(Format("%d:%s", hit.connection->Port, hit.connection->Note.str()));
      node->SetStateIndex(kImageConnection);
      node->SetImageIndex(hit.connectionIndex);
      for (int n : hit.signals) AddSignalNode(tree, node, n, hit.connection);
      node->SetExpanded(true);
    }
  }
  // Null when mode 3 found nothing. With several files only the last root is opened here.
  if (lastRoot) lastRoot->SetExpanded(true);
  tree->EndUpdate();
  // Means that a search ran, not that it found something.
  return true;
}

// ---- Find -------------------------------------------------------------------------

int16_t FindMode = 0;
std::string FindText;
bool FindEscaped = false;

// Searches from the starting node to one end of the tree and does not wrap round. Modes 1 and 2
// start beside the selected node, so repeating them moves on from a hit once it is selected. Mode
// 3 starts at the last node yet still needs a selection.
TreeNode* FindNodeInTree(const SignalTree& tree, int mode,
                         const std::function<bool(const std::string& caption)>& contains) {
  TreeNode* selected = tree.Selected();
  TreeNode* n = nullptr;
  bool forwards = true;
  switch (mode) {
    case 0:
      n = tree.FirstNode();
      break;
    case 1:
      if (!selected) return nullptr;
      n = tree.NextNode(selected);
      break;
    case 2:
      if (!selected) return nullptr;
      n = tree.PreviousNode(selected);
      forwards = false;
      break;
    case 3:
      if (!selected) return nullptr;
      n = tree.LastNode();
      forwards = false;
      break;
    default:
      return nullptr;
  }
  for (; n; n = forwards ? tree.NextNode(n) : tree.PreviousNode(n))
    if (contains(n->Caption())) return n;
  return nullptr;
}

std::string NotFoundText(const std::string& message, const std::string& text) {
  return message + " \"" + text + "\"";
}

}  // namespace zym
