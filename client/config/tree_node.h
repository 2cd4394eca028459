// The small node interface the signal-tree routines are written against: a
// plain in-memory tree in tests and tools, the tree widget's items in the
// client. A node carries a caption (bytes in the interface code page), a
// state-image index, an image index and a selected-image index, which the
// routines use as their data.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace zym {

class TreeNode {
 public:
  virtual ~TreeNode() = default;

  virtual std::string Caption() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual int StateIndex() const = 0;
  virtual void SetStateIndex(int index) = 0;
  virtual int ImageIndex() const = 0;
  virtual void SetImageIndex(int index) = 0;
  virtual int SelectedIndex() const = 0;
  virtual void SetSelectedIndex(int index) = 0;
  virtual bool Expanded() const = 0;
  virtual void SetExpanded(bool expanded) = 0;

  virtual TreeNode* Parent() const = 0;  // null for a root
  virtual int ChildCount() const = 0;
  virtual TreeNode* Child(int i) const = 0;  // null outside 0..ChildCount()-1
  // Appends a child / inserts a new sibling right before this node.
  virtual TreeNode* AddChild(const std::string& caption) = 0;
  virtual TreeNode* InsertBefore(const std::string& caption) = 0;

  // The overlay index: the explorer marks a node with one value; no picture
  // is drawn for it. -1 when unset.
  int OverlayIndex() const { return overlay_; }
  void SetOverlayIndex(int index) { overlay_ = index; }
  // Expands the node and everything below it.
  void ExpandAll();
  // Position among the parent's children (-1 for a root).
  int IndexInParent() const;

  // 0 for a root.
  int Level() const;
  // The root above this node (the node itself for a root).
  const TreeNode* Root() const;
  TreeNode* Root();

 private:
  int overlay_ = -1;
};

class SignalTree {
 public:
  virtual ~SignalTree() = default;

  virtual int RootCount() const = 0;
  virtual TreeNode* RootAt(int i) const = 0;  // null outside 0..RootCount()-1
  virtual TreeNode* AddRoot(const std::string& caption) = 0;
  // Deletes the node with everything below it.
  virtual void DeleteNode(TreeNode* node) = 0;
  virtual TreeNode* Selected() const = 0;
  virtual void Select(TreeNode* node) = 0;  // null clears the selection
  // Around batch insertions: a widget stops repainting meanwhile.
  virtual void BeginUpdate() {}
  virtual void EndUpdate() {}

  // The ConfigMode the tree was last built in.
  int16_t BuiltMode = 0;

  void DeleteChildren(TreeNode* node);

  // Runs before any node of the tree is deleted, so that an owner holding
  // node pointers (a selection) lets go of them first. It runs inside the
  // rebuilds, under the workspace lock: it must not take the lock.
  void SetRemovalNotice(std::function<void()> notice) { removalNotice_ = std::move(notice); }
  void NotifyRemoval() {
    if (removalNotice_) removalNotice_();
  }

  // Tree order: every node, hidden children included, depth first.
  TreeNode* FirstNode() const { return RootAt(0); }
  TreeNode* LastNode() const;
  TreeNode* NextNode(const TreeNode* node) const;
  TreeNode* PreviousNode(const TreeNode* node) const;
  // -1, 0 or 1 as `a` stands before, at or after `b` in tree order.
  int CompareOrder(const TreeNode* a, const TreeNode* b) const;
  // Position of a root among the roots (-1 when not one of them).
  int RootIndex(const TreeNode* root) const;

 private:
  std::function<void()> removalNotice_;
};

// The plain tree: nodes owned by their parents, roots by the tree.
class MemoryTreeNode final : public TreeNode {
 public:
  explicit MemoryTreeNode(std::string caption, MemoryTreeNode* parent, class MemoryTree* tree)
      : caption_(std::move(caption)), parent_(parent), tree_(tree) {}
  std::string Caption() const override { return caption_; }
  void SetCaption(const std::string& caption) override { caption_ = caption; }
  int StateIndex() const override { return state_; }
  void SetStateIndex(int index) override { state_ = index; }
  int ImageIndex() const override { return image_; }
  void SetImageIndex(int index) override { image_ = index; }
  int SelectedIndex() const override { return selected_; }
  void SetSelectedIndex(int index) override { selected_ = index; }
  bool Expanded() const override { return expanded_; }
  void SetExpanded(bool expanded) override { expanded_ = expanded; }
  TreeNode* Parent() const override { return parent_; }
  int ChildCount() const override { return static_cast<int>(children_.size()); }
  TreeNode* Child(int i) const override;
  TreeNode* AddChild(const std::string& caption) override;
  TreeNode* InsertBefore(const std::string& caption) override;

 private:
  friend class MemoryTree;
  std::string caption_;
  int state_ = -1;
  int image_ = 0;
  int selected_ = 0;
  bool expanded_ = false;
  MemoryTreeNode* parent_;
  MemoryTree* tree_;
  std::vector<std::unique_ptr<MemoryTreeNode>> children_;
};

class MemoryTree final : public SignalTree {
 public:
  int RootCount() const override { return static_cast<int>(roots_.size()); }
  TreeNode* RootAt(int i) const override;
  TreeNode* AddRoot(const std::string& caption) override;
  void DeleteNode(TreeNode* node) override;
  TreeNode* Selected() const override { return selected_; }
  void Select(TreeNode* node) override { selected_ = node; }

 private:
  friend class MemoryTreeNode;
  std::vector<std::unique_ptr<MemoryTreeNode>>& SiblingsOf(MemoryTreeNode* node);
  std::vector<std::unique_ptr<MemoryTreeNode>> roots_;
  TreeNode* selected_ = nullptr;
};

}  // namespace zym
