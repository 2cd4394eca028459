// The tree view of the signal trees: a QTreeWidget whose items are the nodes
// the Qt-free tree routines work on. Captions stay bytes in the interface
// code page in the items' data and are converted for display only here.
#pragma once

#include <QIcon>
#include <QTreeWidget>
#include <QTreeWidgetItem>
#include <string>
#include <vector>

#include "client/config/signal_trees.h"
#include "client/config/tree_node.h"

class QMenu;

namespace zym {

class SignalTreeItem final : public QTreeWidgetItem, public TreeNode {
 public:
  // Item data roles of column 0.
  static constexpr int kCaptionRole = Qt::UserRole;       // QByteArray, code-page bytes
  static constexpr int kStateRole = Qt::UserRole + 1;
  static constexpr int kImageRole = Qt::UserRole + 2;
  static constexpr int kSelectedRole = Qt::UserRole + 3;  // fill flags live here

  explicit SignalTreeItem(const std::string& caption);

  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  int StateIndex() const override { return data(0, kStateRole).toInt(); }
  void SetStateIndex(int index) override;
  int ImageIndex() const override { return data(0, kImageRole).toInt(); }
  void SetImageIndex(int index) override { setData(0, kImageRole, index); }
  int SelectedIndex() const override { return data(0, kSelectedRole).toInt(); }
  void SetSelectedIndex(int index) override { setData(0, kSelectedRole, index); }
  bool Expanded() const override { return isExpanded(); }
  // The routines expand nodes under the workspace lock: that must not run
  // the view's fill-on-expand, which takes the lock itself.
  void SetExpanded(bool expanded) override;
  TreeNode* Parent() const override;
  int ChildCount() const override { return childCount(); }
  TreeNode* Child(int i) const override;
  TreeNode* AddChild(const std::string& caption) override;
  TreeNode* InsertBefore(const std::string& caption) override;
};

// A popup menu of the owner, opened at the pointer.
class QMenuPopup final : public TreePopupMenu {
 public:
  explicit QMenuPopup(QMenu* menu) : menu_(menu) {}
  void Popup(int screenX, int screenY) override;

 private:
  QMenu* menu_;
};

class SignalTreeWidget : public QTreeWidget, public SignalTree {
 public:
  explicit SignalTreeWidget(QWidget* parent = nullptr);
  ~SignalTreeWidget() override;

  // State images by index (1 data file ... 15 root); an empty list gives the
  // default set.
  void SetStateImages(std::vector<QIcon> images);
  QIcon StateImage(int index) const;
  // The four menus in role order (root, connection, signal, other); the
  // widget does not own them.
  void SetMenus(const TreeMenus& menus) { menus_ = menus; }
  // Group trees pass their flag and index to every routine.
  void SetGroup(bool groupFlag, int g) {
    groupFlag_ = groupFlag;
    group_ = g;
  }

  int RootCount() const override { return topLevelItemCount(); }
  TreeNode* RootAt(int i) const override;
  TreeNode* AddRoot(const std::string& caption) override;
  void DeleteNode(TreeNode* node) override;
  TreeNode* Selected() const override;
  void Select(TreeNode* node) override;
  void BeginUpdate() override;
  void EndUpdate() override;

  // Whether the point (viewport coordinates) lies on the item's icon and caption.
  bool OnItemText(const QTreeWidgetItem* item, const QPoint& pos) const;
  // The common mouse-down's answer to the last press (false: no node under
  // the pointer, or a busy configuration).
  bool LastPressAnswer() const { return lastPressAnswer_; }
  int GroupRow() const { return group_; }
  bool GroupFlag() const { return groupFlag_; }

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void FillNode(TreeNode* node);

 private:
  std::vector<QIcon> images_;
  TreeMenus menus_;
  bool groupFlag_ = false;
  int group_ = 0;
  int updateDepth_ = 0;
  bool swallowRelease_ = false;
  bool lastPressAnswer_ = false;
  bool signalsWereBlocked_ = false;
};

}  // namespace zym
