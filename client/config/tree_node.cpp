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

void SignalTree::DeleteChildren(TreeNode* node) {
  if (!node) return;
  while (node->ChildCount() > 0) DeleteNode(node->Child(node->ChildCount() - 1));
}

TreeNode* MemoryTreeNode::Child(int i) const {
  return i >= 0 && i < ChildCount() ? children_[static_cast<size_t>(i)].get() : nullptr;
}

TreeNode* MemoryTreeNode::AddChild(const std::string& caption) {
  children_.push_back(std::make_unique<MemoryTreeNode>(caption, this, tree_));
  return children_.back().get();
}

TreeNode* MemoryTreeNode::InsertBefore(const std::string& caption) {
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
  auto* mine = dynamic_cast<MemoryTreeNode*>(node);
  if (!mine || mine->tree_ != this) return;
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
