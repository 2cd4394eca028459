/*
 * Implements tree navigation, ordering and deletion on top of the small virtual node interface,
 * followed by the in-memory tree. The walks use only parent links, child positions and root
 * positions, so they work the same for any tree behind the interface. In the memory tree, parents
 * own their children and the tree owns its roots, so erasing one owner entry frees the whole
 * branch. Deletion first lets outside holders of node pointers let go, then drops an affected
 * selection, then frees the nodes.
 */
#include "client/config/tree_node.h"

#include <algorithm>

namespace zym {

int TreeNode::Level() const {
  int level = 0;
  for (const TreeNode* p = Parent(); p; p = p->Parent()) ++level;
  return level;
}

const TreeNode* TreeNode::Root() const {
  const TreeNode* n = this;
  while (n->Parent()) n = n->Parent();
  return n;
}

TreeNode* TreeNode::Root() {
  TreeNode* n = this;
  while (n->Parent()) n = n->Parent();
  return n;
}

void TreeNode::ExpandAll() {
  SetExpanded(true);
  for (int i = 0; i < ChildCount(); ++i) Child(i)->ExpandAll();
}

// Found by a linear search, so a step between siblings costs time in proportion to their number.
int TreeNode::IndexInParent() const {
  const TreeNode* p = Parent();
  if (!p) return -1;
  for (int i = 0; i < p->ChildCount(); ++i)
    if (p->Child(i) == this) return i;
  return -1;
}

int SignalTree::RootIndex(const TreeNode* root) const {
  for (int i = 0; i < RootCount(); ++i)
    if (RootAt(i) == root) return i;
  return -1;
}

TreeNode* SignalTree::LastNode() const {
  // In an empty tree this asks for root -1, which RootAt answers with null, and the loop then ends
  // at once.
  TreeNode* n = RootAt(RootCount() - 1);
  while (n && n->ChildCount() > 0) n = n->Child(n->ChildCount() - 1);
  return n;
}

// Goes to the first child if there is one, otherwise climbs until an ancestor has a next sibling.
// With root A holding B and C, and B holding D, the order is A, B, D, C: from D the climb reaches
// B, whose next sibling is C.
TreeNode* SignalTree::NextNode(const TreeNode* node) const {
  if (!node) return nullptr;
  if (node->ChildCount() > 0) return node->Child(0);
  for (const TreeNode* n = node; n; n = n->Parent()) {
    if (const TreeNode* p = n->Parent()) {
      const int i = n->IndexInParent();
      if (i + 1 < p->ChildCount()) return p->Child(i + 1);
    } else {
      // After the last root the index is out of range, so RootAt returns null and ends the walk.
      return RootAt(RootIndex(n) + 1);
    }
  }
  return nullptr;
}

// The reverse of NextNode: a first child steps back to its parent, any other node to the deepest
// last descendant of the sibling before it.
TreeNode* SignalTree::PreviousNode(const TreeNode* node) const {
  if (!node) return nullptr;
  TreeNode* before = nullptr;
  if (TreeNode* p = node->Parent()) {
    const int i = node->IndexInParent();
    if (i <= 0) return p;
    before = p->Child(i - 1);
  } else {
    const int i = RootIndex(node);
    if (i <= 0) return nullptr;
    before = RootAt(i - 1);
  }
  while (before && before->ChildCount() > 0) before = before->Child(before->ChildCount() - 1);
  return before;
}

namespace {
// Root index, then the child positions down to the node.
std::vector<int> OrderPath(const SignalTree& tree, const TreeNode* node) {
  std::vector<int> path;
  // Positions are gathered from the node upwards, so they must be reversed before they can be
  // compared from the root down.
  for (const TreeNode* n = node; n; n = n->Parent()) path.push_back(n->Parent() ? n->IndexInParent() : tree.RootIndex(n));
  std::reverse(path.begin(), path.end());
  return path;
}
}  // namespace

int SignalTree::CompareOrder(const TreeNode* a, const TreeNode* b) const {
  if (a == b) return 0;
  // Vectors compare element by element: {0, 2} sorts before {0, 2, 1}, its child, and both before
  // {1}, the next root.
  const std::vector<int> pa = OrderPath(*this, a), pb = OrderPath(*this, b);
  // A parent stands before its children: a shorter common prefix sorts first.
  if (pa < pb) return -1;
  return pa == pb ? 0 : 1;
}

void SignalTree::DeleteChildren(TreeNode* node) {
  // Children go from the last to the first, each through DeleteNode, so the removal notice runs
  // for each direct child. The loop ends only because DeleteNode lowers ChildCount.
  if (!node) return;
  while (node->ChildCount() > 0) DeleteNode(node->Child(node->ChildCount() - 1));
}

TreeNode* MemoryTreeNode::Child(int i) const {
  return i >= 0 && i < ChildCount() ? children_[static_cast<size_t>(i)].get() : nullptr;
}

TreeNode* MemoryTreeNode::AddChild(const std::string& caption) {
  // The vector holds pointers, so nodes keep their addresses when it grows and pointers handed out
  // earlier stay valid.
  children_.push_back(std::make_unique<MemoryTreeNode>(caption, this, tree_));
  return children_.back().get();
}

TreeNode* MemoryTreeNode::InsertBefore(const std::string& caption) {
  // Either the parent's children or the tree's roots, so a new node can also be put before a root.
  auto& siblings = tree_->SiblingsOf(this);
  auto it = std::find_if(siblings.begin(), siblings.end(), [this](const auto& p) { return p.get() == this; });
  auto made = std::make_unique<MemoryTreeNode>(caption, parent_, tree_);
  MemoryTreeNode* raw = made.get();
  siblings.insert(it, std::move(made));
  return raw;
}

std::vector<std::unique_ptr<MemoryTreeNode>>& MemoryTree::SiblingsOf(MemoryTreeNode* node) {
  return node->parent_ ? node->parent_->children_ : roots_;
}

TreeNode* MemoryTree::RootAt(int i) const {
  return i >= 0 && i < RootCount() ? roots_[static_cast<size_t>(i)].get() : nullptr;
}

TreeNode* MemoryTree::AddRoot(const std::string& caption) {
  roots_.push_back(std::make_unique<MemoryTreeNode>(caption, nullptr, this));
  return roots_.back().get();
}

void MemoryTree::DeleteNode(TreeNode* node) {
  // Null, a node of another kind or one belonging to another tree is ignored, before any notice is
  // sent.
  auto* mine = dynamic_cast<MemoryTreeNode*>(node);
  if (!mine || mine->tree_ != this) return;
  // Must come before the erase, while the pointers held by the owner still refer to living nodes.
  NotifyRemoval();
  // A selection inside the deleted branch goes with it.
  for (const TreeNode* p = selected_; p; p = p->Parent()) {
    if (p == mine) {
      selected_ = nullptr;
      break;
    }
  }
  auto& siblings = SiblingsOf(mine);
  siblings.erase(std::remove_if(siblings.begin(), siblings.end(), [mine](const auto& p) { return p.get() == mine; }),
                 siblings.end());
}

}  // namespace zym
