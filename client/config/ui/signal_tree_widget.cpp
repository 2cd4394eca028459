/*
 * Lets the Qt-free tree routines work on a QTreeWidget: each item is also a TreeNode, and the
 * widget is also their SignalTree. A mouse press goes to the shared SignalTreeMouseDown, and a
 * press it accepts, like a node expanded by the user, leads to FillNode, which fills the node
 * under the workspace lock. Because the routines change the tree while that lock is held,
 * SetExpanded and the BeginUpdate/EndUpdate pair hold back the view's signals, so that an
 * expansion made by code does not come back into FillNode. Captions, indexes and fill flags are
 * kept in the item data.
 */
#include "client/config/ui/signal_tree_widget.h"

#include <QFontMetrics>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QSignalBlocker>

#include "client/model/trend_tables.h"
#include "common/client/workspace_lock.h"
#include "platform/codepage.h"

namespace zym {

namespace {

// Null for a null pointer or for a node of another class, so callers test the result instead of
// the argument.
SignalTreeItem* ItemOf(TreeNode* node) { return dynamic_cast<SignalTreeItem*>(node); }
SignalTreeItem* ItemOf(QTreeWidgetItem* item) { return dynamic_cast<SignalTreeItem*>(item); }

QString Display(const std::string& caption) { return QString::fromStdString(platform::AnsiToUtf8(caption)); }

// A plain coloured mark per state image, for owners that give no image list.
std::vector<QIcon> DefaultStateImages() {
  static const QColor colours[16] = {Qt::transparent, QColor(0x30, 0x60, 0xC0), QColor(0x20, 0x90, 0x40),
                                     QColor(0x20, 0x70, 0xE0), QColor(0xE0, 0x80, 0x10), QColor(0x90, 0x90, 0x90),
                                     QColor(0x80, 0x40, 0xC0), QColor(0x40, 0xA0, 0xA0), Qt::transparent,
                                     QColor(0xC0, 0x30, 0x30), QColor(0xB0, 0xA0, 0x20), Qt::transparent,
                                     Qt::transparent, Qt::transparent, Qt::transparent, QColor(0x50, 0x50, 0x50)};
  std::vector<QIcon> icons(16);
  for (int i = 1; i < 16; ++i) {
    // Transparent entries keep a null icon, so OnItemText reserves no icon width for them.
    if (colours[i] == Qt::transparent) continue;
    QPixmap pm(12, 12);
    // A new pixmap has undefined content; clearing it also leaves a one-pixel clear border around
    // the 10 by 10 mark.
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.fillRect(1, 1, 10, 10, colours[i]);
    icons[static_cast<size_t>(i)] = QIcon(pm);
  }
  return icons;
}

// Null while the item has not been put into a tree.
SignalTreeWidget* TreeOf(const QTreeWidgetItem* item) {
  return item ? dynamic_cast<SignalTreeWidget*>(item->treeWidget()) : nullptr;
}

}  // namespace

// ---- Items ----------------------------------------------------------------

SignalTreeItem::SignalTreeItem(const std::string& caption) {
  // -1 stands for no state picture: StateImage gives a null icon for it.
  setData(0, kStateRole, -1);
  setData(0, kImageRole, 0);
  setData(0, kSelectedRole, 0);
  SetCaption(caption);
}

std::string SignalTreeItem::Caption() const { return data(0, kCaptionRole).toByteArray().toStdString(); }

void SignalTreeItem::SetCaption(const std::string& caption) {
  // The bytes are kept beside the converted text, so Caption() returns exactly what was set, even
  // where the conversion would not be reversible.
  setData(0, kCaptionRole, QByteArray::fromStdString(caption));
  setText(0, Display(caption));
}

void SignalTreeItem::SetStateIndex(int index) {
  setData(0, kStateRole, index);
  // The picture comes from the tree, so an item outside one only stores the index. AddChild and
  // AddRoot attach the item before returning it, so an index set afterwards shows at once.
  if (const SignalTreeWidget* tree = TreeOf(this)) setIcon(0, tree->StateImage(index));
}

void SignalTreeItem::SetExpanded(bool expanded) {
  // The blocker puts back the earlier state when it ends, so this also works inside a BeginUpdate
  // batch; for an item without a tree it gets null and does nothing.
  const QSignalBlocker quiet(treeWidget());
  setExpanded(expanded);
}

TreeNode* SignalTreeItem::Parent() const { return dynamic_cast<SignalTreeItem*>(parent()); }

TreeNode* SignalTreeItem::Child(int i) const {
  return i >= 0 && i < childCount() ? dynamic_cast<SignalTreeItem*>(child(i)) : nullptr;
}

TreeNode* SignalTreeItem::AddChild(const std::string& caption) {
  auto* item = new SignalTreeItem(caption);
  addChild(item);
  return item;
}

// The new node takes this node's index and pushes it down by one: with this node at 2, the new one
// gets 2 and this one 3. A top-level item has no parent item, so it goes through the widget.
TreeNode* SignalTreeItem::InsertBefore(const std::string& caption) {
  auto* item = new SignalTreeItem(caption);
  if (QTreeWidgetItem* p = parent()) {
    p->insertChild(p->indexOfChild(this), item);
  } else if (QTreeWidget* tree = treeWidget()) {
    tree->insertTopLevelItem(tree->indexOfTopLevelItem(this), item);
  } else {
    // A node in no tree has no place to insert before; nothing else owns the new item, so it is
    // freed here.
    delete item;
    return nullptr;
  }
  return item;
}

void QMenuPopup::Popup(int screenX, int screenY) {
  // popup() returns at once, so the press that opened the menu is handled to its end while the
  // menu is open.
  if (menu_) menu_->popup(QPoint(screenX, screenY));
}

// ---- Tree -------------------------------------------------------------------

SignalTreeWidget::SignalTreeWidget(QWidget* parent) : QTreeWidget(parent), images_(DefaultStateImages()) {
  setHeaderHidden(true);
  setColumnCount(1);
  // Selected() takes the first selected item, which relies on there being at most one.
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Expanding a connection by its arrow fills it like a click does.
  connect(this, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem* item) { FillNode(ItemOf(item)); });
}

SignalTreeWidget::~SignalTreeWidget() = default;

void SignalTreeWidget::SetStateImages(std::vector<QIcon> images) {
  // Items keep the icon they already have; a new picture reaches them at their next SetStateIndex.
  images_ = images.empty() ? DefaultStateImages() : std::move(images);
}

QIcon SignalTreeWidget::StateImage(int index) const {
  return index >= 0 && index < static_cast<int>(images_.size()) ? images_[static_cast<size_t>(index)] : QIcon();
}

TreeNode* SignalTreeWidget::RootAt(int i) const { return i >= 0 && i < topLevelItemCount() ? ItemOf(topLevelItem(i)) : nullptr; }

TreeNode* SignalTreeWidget::AddRoot(const std::string& caption) {
  auto* item = new SignalTreeItem(caption);
  addTopLevelItem(item);
  return item;
}

void SignalTreeWidget::DeleteNode(TreeNode* node) {
  // Null and nodes of another tree are ignored.
  if (SignalTreeItem* item = ItemOf(node); item && item->treeWidget() == this) {
    // Must come before the delete, while the node still exists.
    NotifyRemoval();
    delete item;
  }
}

TreeNode* SignalTreeWidget::Selected() const {
  // Reads the selection and not the current item, because clearSelection() in Select leaves the
  // current item in place.
  const auto items = selectedItems();
  return items.isEmpty() ? nullptr : ItemOf(items.first());
}

void SignalTreeWidget::Select(TreeNode* node) {
  SignalTreeItem* item = ItemOf(node);
  if (!item) {
    clearSelection();
    return;
  }
  setCurrentItem(item);
  item->setSelected(true);
}

// Batches run under the workspace lock: besides painting, the view's own
// signals wait, so that no owner's slot (which may take the lock) runs inside.
void SignalTreeWidget::BeginUpdate() {
  // Batches may nest, and only the outermost pair switches anything: two begins and two ends take
  // the depth through 1, 2, 1, 0. The earlier blocking state is saved, so signals that were
  // already blocked stay blocked afterwards.
  if (updateDepth_++ == 0) {
    setUpdatesEnabled(false);
    signalsWereBlocked_ = blockSignals(true);
  }
}

void SignalTreeWidget::EndUpdate() {
  // An end without a begin is ignored, so the depth never goes below zero.
  if (updateDepth_ > 0 && --updateDepth_ == 0) {
    blockSignals(signalsWereBlocked_);
    setUpdatesEnabled(true);
  }
}

bool SignalTreeWidget::OnItemText(const QTreeWidgetItem* item, const QPoint& pos) const {
  if (!item) return false;
  const QRect row = visualItemRect(item);
  if (!row.contains(pos)) return false;
  // Measures the drawn part, since the row's rectangle may reach far beyond the caption. A
  // 60-pixel text with a margin of 2 and an icon, with no icon size set, gives 60 + 4 + 20 = 84,
  // so a row starting at 40 is hit from x 40 to 123.
  int width = fontMetrics().horizontalAdvance(item->text(0)) + 2 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin);
  if (!item->icon(0).isNull()) width += iconSize().width() > 0 ? iconSize().width() + 4 : 20;
  return pos.x() >= row.left() && pos.x() < row.left() + width;
}

void SignalTreeWidget::FillNode(TreeNode* node) {
  if (!node) return;
  // Held across both fill routines; the caller must not hold it already.
  MutexLock lock(WorkspaceMutex);
  FillConnectionNode(this, node, groupFlag_, group_);
  FillSignalNode(this, node, groupFlag_, group_);
}

void SignalTreeWidget::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  QTreeWidgetItem* item = itemAt(pos);
  const bool onText = OnItemText(item, pos);
  // A left press beside a caption only clears the selection; the view's own
  // handling (which would select the row on press or release) is skipped.
  // Presses on the expansion arrows, left of the item, keep it.
  const bool beside = event->button() == Qt::LeftButton && item && !onText &&
                      pos.x() >= visualItemRect(item).left();
  // The matching release is marked to be dropped as well, so the view never sees half a click.
  if (beside)
    swallowRelease_ = true;
  else
    QTreeWidget::mousePressEvent(event);
  TreeButton button = TreeButton::Other;
  if (event->button() == Qt::LeftButton) button = TreeButton::Left;
  if (event->button() == Qt::RightButton) button = TreeButton::Right;
  const QPoint global = event->globalPosition().toPoint();
  SignalTreeItem* node = ItemOf(item);
  // Runs after the view's own handling, so the selection is already up to date. The node may be
  // null when the press hit empty space.
  lastPressAnswer_ = SignalTreeMouseDown(button, node, onText, global.x(), global.y(), this, menus_, groupFlag_, group_);
  if (!lastPressAnswer_) return;
  // A left press fills the node only when it is on the icon or caption; the other buttons fill it
  // from anywhere in the row.
  if (node && (button != TreeButton::Left || onText)) FillNode(node);
}

void SignalTreeWidget::mouseReleaseEvent(QMouseEvent* event) {
  if (swallowRelease_) {
    // Cleared at once, so exactly one release is dropped.
    swallowRelease_ = false;
    return;
  }
  QTreeWidget::mouseReleaseEvent(event);
}

}  // namespace zym
