// The signal explorer's logic, written against the node interface: its
// pages, the multi-selection of signal nodes (marks, anchor and run), the
// drag-tip list with the records the trend panel drops, the expand and
// collapse rule, the enabling of the context-menu items, the signal search
// and the find in the Signals tree. No widgets: the explorer window carries
// these out.
//
// Everything runs on the window thread. The selection keeps node pointers;
// the window clears it before any node of the current tree is removed.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "client/config/signal_trees.h"
#include "client/config/tree_node.h"
#include "client/model/drag_state.h"
#include "common/client/workspace_lock.h"
#include "common/records.h"

namespace zym {

// A marked node carries this overlay index.
constexpr int kMarkOverlay = 1110;

// The explorer's pages.
enum class TreeType : int { Signals = 1, Search = 2, Group = 3 };
struct ExplorerPage {
  const char* sheet;
  const char* tree;
  TreeType type;
  TreeRole role;      // the registry role (the Search tree has none: Count)
  int groupRow;
  int signalLevel;
  int labelIndex;     // the tab text in the Label table
  const char* designText;
};
constexpr int kExplorerPageCount = 11;
extern const std::array<ExplorerPage, kExplorerPageCount> ExplorerPages;
// The signal level of a page; pages 9 and 10 have no code levels in
// ConfigMode 3 (their signals stand at level 2 then).
int PageSignalLevel(int page, int16_t configMode);

// (row << 24) + (connection position << 16) + signal number, in 32 bits.
int32_t SelectionKey(const TreeNode* node, bool groupTree) REQUIRES(WorkspaceMutex);

// The press's selection mode from the buttons and modifiers held: exactly
// the left button 0, with Ctrl 1, with Shift 2; anything else (a double
// click, Alt, Ctrl+Shift, other buttons) -1.
struct PressState {
  bool left = true;
  bool ctrl = false, shift = false, alt = false;
  bool otherButtons = false;
  bool doubleClick = false;
};
int PressMode(const PressState& s);

struct DragTipItem {
  std::string caption;  // bytes in the interface code page
  int image = 0;        // 1 analog, 2 bit, 0 other
};
constexpr int kDragTipItemHeight = 18;

// The marks of the current page's tree and what a drag carries.
class ExplorerSelection {
 public:
  // The tree the selection refers to, with its page's properties.
  void SetTree(SignalTree* tree, TreeType type, bool groupTree, int groupRow, int signalLevel);
  SignalTree* Tree() const { return tree_; }
  int SignalLevel() const { return signalLevel_; }
  TreeType Type() const { return type_; }
  bool GroupTree() const { return groupTree_; }
  int GroupRow() const { return groupRow_; }

  static bool IsMarked(const TreeNode* node) { return node && node->OverlayIndex() == kMarkOverlay; }

  void FirstNodeTreeVarInit(TreeNode* node) REQUIRES(WorkspaceMutex);
  void TreeVarNodeAdd(TreeNode* node) REQUIRES(WorkspaceMutex);
  // One click with mode 0 (new), 1 (toggle) or 2 (range).
  void MaskTreeVarSelected(TreeNode* node, int mode) REQUIRES(WorkspaceMutex);
  // Unmarks the run, forgets anchor and run, empties the tip list and the
  // records, clears the drag text and kind. Takes no lock.
  void ClearTreeVarSelected();
  // Rebuilds the drag-tip list and the records from run start to run end.
  void RebuildDragTip() REQUIRES(WorkspaceMutex);
  // The rubber band met `node`: it joins the run when it is a signal, then
  // every node of the run is marked.
  void BandMeets(TreeNode* node) REQUIRES(WorkspaceMutex);

  TreeNode* Anchor() const { return anchor_; }
  TreeNode* RunStart() const { return runStart_; }
  TreeNode* RunEnd() const { return runEnd_; }
  int32_t AnchorKey() const { return anchorKey_; }
  int32_t StartKey() const { return startKey_; }
  int32_t EndKey() const { return endKey_; }

  // The drag-tip list and VarSelectTable, equal in count.
  std::vector<DragTipItem> TipItems;
  std::vector<TVarSelect> VarSelectTable;
  // Told after every rebuild or clear of the list (the drag-tip window).
  std::function<void(const std::vector<DragTipItem>&)> TipChanged;

 private:
  bool AtSignalLevel(const TreeNode* node) const;
  // Marks (or unmarks) from `from` through `to` in tree order, every node.
  void SetMarks(TreeNode* from, TreeNode* to, bool mark);
  std::string TipCaption(const TreeNode* node) REQUIRES(WorkspaceMutex);

  SignalTree* tree_ = nullptr;
  TreeType type_ = TreeType::Signals;
  bool groupTree_ = false;
  int groupRow_ = 0;
  int signalLevel_ = 2;
  TreeNode* anchor_ = nullptr;
  TreeNode* runStart_ = nullptr;
  TreeNode* runEnd_ = nullptr;
  int32_t anchorKey_ = 0, startKey_ = 0, endKey_ = 0;
};

// ---- Expansion ----------------------------------------------------------

struct TreeExpandFlags {
  bool expandAllow = false;    // the next expansion of a signal node is allowed
  bool expandHappened = false; // set by an expansion until the next release
};
// Whether the pointer x lies in the expand button's band left of a node's
// text that starts at `textLeft`.
inline bool InButtonBand(int x, int textLeft) { return x >= textLeft - 30 && x <= textLeft - 21; }
// The answer to an expand or collapse request; afterwards the allow flag is
// set again and the expand-happened flag set.
bool ExpandRequest(TreeExpandFlags& flags, bool atSignalLevel, bool onButtonBand);
// The click's part: the allow flag is set, then cleared when the press lay
// on a signal node's text (widened by the state picture).
void ClickExpandRule(TreeExpandFlags& flags, bool onSignalText);

// ---- Menus ----------------------------------------------------------------

// The items PopupMenuEnable sets for a tree type (and ConfigMode 3), by name:
// true enabled, false disabled. Names not in the map are left alone.
std::map<std::string, bool> MenuEnabling(TreeType type, int16_t configMode);
// The signal-menu items getBitStatus sets: enabled exactly for an analog
// signal node (state image 3).
std::vector<std::string> BitStatusItems();
// The sixteen find items: [menu 0..3][mode 0..3].
extern const std::array<std::array<const char*, 4>, 4> FindItemNames;

// ---- Signal search ----------------------------------------------------------

// Lower-cases the ASCII letters of GBK text, never a trail byte of a
// double-byte character.
std::string LowerGbk(std::string_view text);
// Whether `term` occurs in `text` starting at a character boundary.
bool ContainsGbk(std::string_view text, std::string_view term);

struct SearchTerms {
  std::string t1, t2;  // trimmed and lowered
  bool orMode = false;
  bool Empty() const { return t1.empty() && t2.empty(); }
};
SearchTerms MakeSearchTerms(const std::string& edit2, const std::string& edit3, bool orMode);
bool SignalMatches(const TVar& v, const SearchTerms& terms);

// The whole search into the Search tree. Empty terms do nothing (false).
bool RunSignalSearch(SignalTree* searchTree, const std::string& edit2, const std::string& edit3, bool orMode)
    EXCLUDES(WorkspaceMutex);

// ---- Find -----------------------------------------------------------------

extern int16_t FindMode;      // 0 top, 1 next, 2 previous, 3 end
extern std::string FindText;  // the last text searched for (trimmed)
extern bool FindEscaped;      // the dialog was closed with Escape

// The node the find stops at, null when none. `contains` tests a caption.
// Modes 1-3 search nothing without a selected node.
TreeNode* FindNodeInTree(const SignalTree& tree, int mode,
                         const std::function<bool(const std::string& caption)>& contains);
// A hit with state image 3, 4 or 5 is expanded with all its children.
inline bool FindExpandsHit(const TreeNode* node) {
  const int s = node ? node->StateIndex() : -1;
  return s == kImageAnalog || s == kImageBit || s == kImageProperty;
}
// Message 14 ("Cannot find string"), a blank and t in double quotes.
std::string NotFoundText(const std::string& message, const std::string& text);

}  // namespace zym
