// The signal trees and group trees from which every window picks its signals:
// building and refreshing them from the configuration in use (or from the
// opened data files), filling their nodes lazily, mapping a node back to a
// signal, the snapshot that spares a rebuild when nothing shown changed, the
// connection edits made from the Signals tree and the common mouse-down.
//
// Everything here runs on the window thread. The routines that read the
// configuration, the group lists or the opened files state that they need the
// workspace lock; the entry points that the windows call take it themselves.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "client/config/tree_node.h"
#include "client/model/drag_state.h"
#include "common/client/workspace_lock.h"
#include "common/records.h"

namespace zym {

// Fill flags in a node's selected-image index.
constexpr int kConnectionFilled = 0x40000000;
constexpr int kSignalFilled = 0x20000000;

// State images of the nodes.
enum TreeImage : int {
  kImageDataFile = 1,
  kImageConnection = 2,
  kImageAnalog = 3,
  kImageBit = 4,
  kImageProperty = 5,
  kImageInfo = 6,
  kImageStartTime = 7,
  kImageText = 9,
  kImageGroupLevel = 10,
  kImageRoot = 15,
};

// The trees RebuildSignalTrees refreshes, by role.
enum class TreeRole : int {
  Signals = 0,
  VariableTree,
  LogicalEditor,
  Group0, Group1, Group2, Group3, Group4, Group5, Group6,
  Group15,
  Group13,
  Count
};
// Registers (or with null removes) the tree of a role; a role without a tree
// is skipped by the rebuild.
void RegisterSignalTree(TreeRole role, SignalTree* tree);
SignalTree* RegisteredSignalTree(TreeRole role);

// Starts true; the main window's "Hide / show spare variable" toggles it.
extern bool ShowSpareChannels;

// ---- Building and refreshing -------------------------------------------

void RebuildSignalTrees() REQUIRES(WorkspaceMutex);
bool RefreshSignalTree(SignalTree* tree) REQUIRES(WorkspaceMutex);
void RefreshGroupTree(SignalTree* tree, bool changed, bool groupFlag, int g) REQUIRES(WorkspaceMutex);
void RefreshGroup15Tree(SignalTree* tree, bool changed, bool groupFlag, int g) REQUIRES(WorkspaceMutex);
void RefreshGroup13Tree(SignalTree* tree, bool changed, bool groupFlag, int g) REQUIRES(WorkspaceMutex);
void FillSignalTree(SignalTree* tree, bool groupFlag, int g) REQUIRES(WorkspaceMutex);
void FillGroup15Tree(SignalTree* tree, bool groupFlag, int g) REQUIRES(WorkspaceMutex);
void FillGroup13Tree(SignalTree* tree, bool groupFlag, int g) REQUIRES(WorkspaceMutex);

// One signal node (channel n of `connection`) under a connection node, with
// its "Adr/note:" child; null when it gets none.
TreeNode* AddSignalNode(SignalTree* tree, TreeNode* connectionNode, int n, const TConnection* connection);
void FillConnectionNode(SignalTree* tree, TreeNode* node, bool groupFlag, int g) REQUIRES(WorkspaceMutex);
void FillSignalNode(SignalTree* tree, TreeNode* node, bool groupFlag, int g) REQUIRES(WorkspaceMutex);
// The property lines of a channel, in order (captions with their values);
// "GFlag:" shows the group bits in effect (GroupFlags), as a pick carries them.
std::vector<std::string> SignalPropertyLines(const TVar& v);

void ClearTree(SignalTree* tree, bool withChildren);
void DropInfoNode(SignalTree* tree);
void AddDataFileInfoNodes(SignalTree* tree) REQUIRES(WorkspaceMutex);

void SaveTreeSnapshot() REQUIRES(WorkspaceMutex);
bool TreeSnapshotUnchanged() REQUIRES(WorkspaceMutex);

// ---- Lookups ------------------------------------------------------------

bool IsSignalNode(const TreeNode* node);
void TreeNodeToVarSelect(const TreeNode* node, TVarSelect* record, bool noDrag, bool groupFlag, int g)
    REQUIRES(WorkspaceMutex);
void CollapseTree(SignalTree* tree);
std::string NameColumnCaption(int kind, bool currentLanguage);
// 9 bit, 7 text, 5 otherwise (also out of range), from the channel's flags.
int SignalKind(int connectionIndex, int channel);
// TypeNameClass: client/model/drag_state.h.

// ---- Connection edits from the Signals tree ----------------------------
// Each takes the workspace lock; the caller refreshes the trees afterwards.

void AppendConnection(const TreeNode* node, const std::string& text) EXCLUDES(WorkspaceMutex);
void InsertConnection(const TreeNode* node, const std::string& text) EXCLUDES(WorkspaceMutex);
void DeleteConnection(const TreeNode* node) EXCLUDES(WorkspaceMutex);

// ---- Mouse-down ---------------------------------------------------------

// A popup menu the owner hands in; opens at a screen position.
class TreePopupMenu {
 public:
  virtual ~TreePopupMenu() = default;
  virtual void Popup(int screenX, int screenY) = 0;
};
struct TreeMenus {
  TreePopupMenu* root = nullptr;
  TreePopupMenu* connection = nullptr;
  TreePopupMenu* signal = nullptr;
  TreePopupMenu* other = nullptr;
};
enum class TreeButton { Left, Right, Other };

// The press in a tree, after the widget's hit test: `hit` is the node at the
// pointer (null when none), `onText` whether the pointer is on its text.
bool SignalTreeMouseDown(TreeButton button, TreeNode* hit, bool onText, int screenX, int screenY,
                         SignalTree* tree, const TreeMenus& menus, bool groupFlag, int g)
    EXCLUDES(WorkspaceMutex);

}  // namespace zym
