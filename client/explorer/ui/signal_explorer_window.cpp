/*
 * Builds the explorer window and turns mouse and key input on its trees into marking, band
 * selection, dragging, expansion and adding signals to the trend panel. A press on a tree changes
 * the form's Selection, a move then grows the band or starts a drag from that Selection, and the
 * release resets the drag state and refreshes the bit menu items. The search page fills the second
 * tree, while the find dialog steps through the first one using FindMode, FindText and
 * FindEscaped. ConfigMode, the marks and the node filling are handled under WorkspaceMutex, which
 * is let go before a dialog opens or a signal is handed to the panel.
 */
#include "client/explorer/ui/signal_explorer_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDrag>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QThread>
#include <QVBoxLayout>

#include <chrono>

#include "client/controls/ui/modal_loops.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "client/controls/ui/ui_text.h"
#include "client/model/trend_tables.h"
#include "client/trend/mouse_gestures.h"
#include "client/trend/panel_requests.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/ui/var_select_mime.h"
#include "common/client/groups.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/program.h"
#include "platform/codepage.h"

namespace zym {

namespace {

// Captions and language texts are kept as ANSI bytes; Display and Bytes convert between them and
// Qt's strings at the widget boundary.
QString Display(const std::string& bytes) { return AnsiToQString(bytes); }
std::string Bytes(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }
// winId() makes Qt create the native window if there is none yet; a null widget gives 0.
WindowHandle Handle(QWidget* w) { return w ? static_cast<WindowHandle>(w->winId()) : 0; }

// Gives null for a null item as well as for an item of another type, so callers test the node and
// not the item.
TreeNode* NodeOf(QTreeWidgetItem* item) { return dynamic_cast<SignalTreeItem*>(item); }

// A label that reports presses, releases, clicks and the pointer entering.
class ClickLabel final : public QLabel {
 public:
  using QLabel::QLabel;
  // Each callback is optional; an empty one is skipped.
  std::function<void()> pressed, released, clicked, entered;

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    if (e->button() == Qt::LeftButton && pressed) pressed();
  }
  void mouseReleaseEvent(QMouseEvent* e) override {
    if (e->button() != Qt::LeftButton) return;
    if (released) released();
    // Qt sends the release to the label that took the press even when the pointer has left it, so
    // the position decides whether it was a click. `released` has run by now, so the button
    // picture is restored before the click's work begins.
    if (rect().contains(e->position().toPoint()) && clicked) clicked();
  }
  void enterEvent(QEnterEvent*) override {
    if (entered) entered();
  }
};

QPixmap ButtonPicture(const QColor& fill) {
  QPixmap pm(22, 22);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(fill);
  p.setPen(QPen(Qt::darkGray, 1));
  p.drawRoundedRect(1, 1, 20, 20, 3, 3);
  p.setBrush(Qt::NoBrush);
  p.setPen(QPen(Qt::black, 2));
  p.drawEllipse(QPointF(9.5, 9.5), 4.5, 4.5);
  p.drawLine(QPointF(13, 13), QPointF(17, 17));
  return pm;
}

// The destructor clears this too, so a parent that deletes the window leaves no dangling pointer
// behind.
TForm5* g_explorer = nullptr;

}  // namespace

// ---- Trees ------------------------------------------------------------------

ExplorerTree::ExplorerTree(TForm5* form, int page, QWidget* parent)
    : SignalTreeWidget(parent), form_(form), page_(page) {
  const ExplorerPage& p = ExplorerPages[static_cast<size_t>(page)];
  setObjectName(QString::fromLatin1(p.tree));
  SetGroup(p.type == TreeType::Group, p.groupRow);
  setIndentation(19);
  // Qt's own toggle would go round ExpansionAllowed; mouseDoubleClickEvent makes the decision
  // instead.
  setExpandsOnDoubleClick(false);
  setItemDelegate(new MarkDelegate(this));
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Moves must arrive with no button held, because mouseMoveEvent gives the tree the focus on
  // hovering.
  setMouseTracking(true);
  band_ = new QRubberBand(QRubberBand::Rectangle, viewport());
  band_->hide();
}

int ExplorerTree::TextLeft(const QTreeWidgetItem* item) const {
  const QRect row = visualItemRect(item);
  int left = row.left();
  // The 4 is the gap between picture and text; 20 stands in when no icon size is set. With a row
  // at x 38 and icons 16 wide the text starts at 38 + 16 + 4 = 58.
  if (!item->icon(0).isNull()) left += iconSize().width() > 0 ? iconSize().width() + 4 : 20;
  return left;
}

bool ExplorerTree::AtSignalLevel(const TreeNode* node) const {
  int16_t mode = 0;
  {
    // The lock covers just the copy of ConfigMode. Callers in this class reach this point without
    // holding it.
    MutexLock lock(WorkspaceMutex);
    mode = ConfigMode;
  }
  return node && node->Level() == PageSignalLevel(page_, mode);
}

bool ExplorerTree::ExpansionAllowed(QTreeWidgetItem* item, const QPoint& pos) {
  TreeNode* node = NodeOf(item);
  if (!node) return false;
  // The node becomes the selected one even if the request is then refused.
  Select(node);
  const bool atSignalLevel = AtSignalLevel(node);
  bool band = false;
  // The row under the pointer need not be the item asked about: a key press passes the current
  // cursor position, which may lie over another row or over none, and then `band` stays false.
  if (QTreeWidgetItem* under = itemAt(pos)) {
    const QRect r = visualItemRect(under);
    band = InButtonBand(pos.x(), TextLeft(under)) && pos.y() >= r.top() && pos.y() <= r.bottom();
  }
  return ExpandRequest(Flags, atSignalLevel, band);
}

void ExplorerTree::Press(QMouseEvent* event, bool doubleClick) {
  const QPoint pos = event->position().toPoint();
  form_->PopupMenuEnable(ExplorerPages[static_cast<size_t>(page_)].type);
  SignalTreeWidget::mousePressEvent(event);
  // The base class may refuse the press, and an expansion may already have used it up. Other
  // buttons stop here as well, so a right click neither changes the marks nor arms a drag.
  if (!LastPressAnswer() || Flags.expandHappened || event->button() != Qt::LeftButton) return;
  pressPos_ = pos;
  dragArmed_ = true;
  TreeNode* node = Selected();
  // With no node selected after the press, the old marks go and a rubber band starts at this
  // point. `dragArmed_` is already set, so mouseMoveEvent must deal with the band before it looks
  // for a drag.
  if (!node) {
    form_->ClearTreeVarSelected();
    bandStart_ = pos;
    lastMet_ = nullptr;
    bandActive_ = true;
    band_->setGeometry(QRect(pos, QSize()));
    band_->show();
    return;
  }
  // A node above or below the signal level leaves the marks alone, but the drag stays armed.
  if (node->Level() != form_->Selection.SignalLevel()) return;
  PressState s;
  const Qt::KeyboardModifiers mods = event->modifiers();
  s.ctrl = mods & Qt::ControlModifier;
  s.shift = mods & Qt::ShiftModifier;
  s.alt = mods & Qt::AltModifier;
  s.otherButtons = (event->buttons() & ~Qt::LeftButton) != 0;
  s.doubleClick = doubleClick;
  const int mode = PressMode(s);
  {
    MutexLock lock(WorkspaceMutex);
    // A negative mode means that this press leaves the marks as they are. The tip is rebuilt in
    // either case, since mouseMoveEvent looks at TipItems before it starts a drag.
    if (mode >= 0) form_->Selection.MaskTreeVarSelected(node, mode);
    form_->Selection.RebuildDragTip();
  }
  // Marks are not part of Qt's selection, so the view does not know that it has to repaint.
  viewport()->update();
}

void ExplorerTree::mousePressEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  // visualItemRect leaves out the indentation, so an x left of it lies on the branch indicator.
  QTreeWidgetItem* item = itemAt(pos);
  // The branch indicator: the expansion rule decides, nothing else happens.
  if (event->button() == Qt::LeftButton && item && item->childCount() > 0 && pos.x() < visualItemRect(item).left()) {
    if (ExpansionAllowed(item, pos)) item->setExpanded(!item->isExpanded());
    // Press is not reached, so a click on the indicator changes no marks and arms no drag.
    return;
  }
  Press(event, false);
}

void ExplorerTree::mouseDoubleClickEvent(QMouseEvent* event) {
  const QPoint pos = event->position().toPoint();
  if (event->button() != Qt::LeftButton) return;
  QTreeWidgetItem* item = itemAt(pos);
  if (item && item->childCount() > 0 && pos.x() < visualItemRect(item).left()) {
    // A double click on the branch indicator is two toggles' worth of presses.
    if (ExpansionAllowed(item, pos)) item->setExpanded(!item->isExpanded());
    return;
  }
  // A double click on a signal adds it and leaves its properties as they
  // are; on a connection or a root it unfolds or folds the node.
  if (item && OnItemText(item, pos) && item->childCount() > 0 && ExpansionAllowed(item, pos) &&
      !AtSignalLevel(NodeOf(item)))
    item->setExpanded(!item->isExpanded());
  // The add works on the node that is selected by now. It comes before Press because a completed
  // add ends by clearing the marks, which would wipe out whatever Press had just marked.
  form_->DoubleClickAdd(this, pos);
  Press(event, true);
}

void ExplorerTree::mouseMoveEvent(QMouseEvent* event) {
  // Once an expansion has used up the press, moves are ignored until Release clears the flag.
  if (Flags.expandHappened) return;
  const QPoint pos = event->position().toPoint();
  MovedArea = 0;
  // Page 1 is left out so that hovering over the results does not take the focus from the search
  // fields.
  if (page_ != 1 && !hasFocus()) setFocus();
  if (pos == lastPos_) return;
  lastPos_ = pos;
  if (bandActive_) {
    const QRect rect = QRect(bandStart_, pos).normalized();
    band_->setGeometry(rect);
    // The row is looked up at the band's left edge and the pointer's height. For a band from (80,
    // 40) to (120, 90) that is the point (80, 90), so the pointer itself may be far to the right
    // of the captions.
    QTreeWidgetItem* item = itemAt(QPoint(rect.left(), pos.y()));
    TreeNode* node = NodeOf(item);
    // `lastMet_` keeps a node from being reported again on each move within the same row.
    if (node && node != lastMet_) {
      {
        MutexLock lock(WorkspaceMutex);
        form_->Selection.BandMeets(node);
      }
      lastMet_ = node;
      viewport()->update();
    }
    // A band press also armed the drag, so without this return a long band would turn into one.
    return;
  }
  // The distance is the sum of both axes: with a start distance of 10, a move of 6 across and 5
  // down gives 11 and is enough.
  if ((event->buttons() & Qt::LeftButton) && dragArmed_ &&
      (pos - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
    if (!form_->Selection.TipItems.empty() || (DragKind >= 1 && DragKind <= 3)) {
      StartDrag();
      return;
    }
  }
  // Moves with the left button held are kept from Qt's tree, which would otherwise run its own
  // drag selection beside the marks.
  if (!(event->buttons() & Qt::LeftButton)) QTreeWidget::mouseMoveEvent(event);
}

void ExplorerTree::StartDrag() {
  dragArmed_ = false;
  // A copy, because the payload takes it over by move while Selection keeps its own table. With no
  // marked signals the single DraggedSignal is sent.
  std::vector<TVarSelect> table = form_->Selection.VarSelectTable;
  if (table.empty()) table.push_back(DraggedSignal);
  auto* payload = new VarSelectMimeData(std::move(table));
  if (form_->RunDrag) {
    form_->RunDrag(*payload);
    // The hook only borrows the payload, so it is deleted here; in the other branch the QDrag
    // takes ownership through setMimeData.
    delete payload;
  } else {
    auto* drag = new QDrag(this);
    drag->setMimeData(payload);
    ExecDrag(*drag, Qt::CopyAction);
  }
  // The button release ends the drag loop, so the reset that mouseReleaseEvent would do is done
  // here.
  Release();
}

void ExplorerTree::EndBand() {
  bandActive_ = false;
  // A raw node pointer, dropped here because the removal notice calls EndBand when nodes of the
  // tree go away.
  lastMet_ = nullptr;
  band_->hide();
}

void ExplorerTree::Release() {
  ResetDragState();
  DraggedSignal.ChannelCount = 0;
  dragArmed_ = false;
  // The release that belongs to an expansion only clears the flag; the band and the bit items stay
  // as they are.
  if (Flags.expandHappened) {
    Flags.expandHappened = false;
    return;
  }
  if (bandActive_) EndBand();
  const TreeType type = ExplorerPages[static_cast<size_t>(page_)].type;
  // While curves are busy the bit items are refreshed on group pages only.
  if (CurvesBusy.load() != 0 && type != TreeType::Group) return;
  form_->getBitStatus(Selected());
}

void ExplorerTree::Click(const QPoint& pos) {
  // Expansion is allowed again by default, also after a click on empty space or on a root;
  // ClickExpandRule may withdraw it below.
  Flags.expandAllow = true;
  QTreeWidgetItem* item = itemAt(pos);
  TreeNode* node = NodeOf(item);
  if (!node || !node->Parent()) return;
  // The text and its state picture, as a double click finds them: a click
  // anywhere a double click adds the signal forbids the expansion that
  // double click would otherwise make.
  ClickExpandRule(Flags, OnItemText(item, pos) && node->Level() == form_->Selection.SignalLevel());
  // One lock spans both steps, so the node is not seen between the connection fill and the signal
  // fill. Page 1 skips the connection step.
  MutexLock lock(WorkspaceMutex);
  if (page_ != 1) FillConnectionNode(this, node, GroupFlag(), GroupRow());
  FillSignalNode(this, node, GroupFlag(), GroupRow());
}

void ExplorerTree::mouseReleaseEvent(QMouseEvent* event) {
  SignalTreeWidget::mouseReleaseEvent(event);
  // Read before Release, which clears the flag; otherwise the release after an expansion would
  // also count as a click.
  const bool consumed = Flags.expandHappened;
  Release();
  if (event->button() == Qt::LeftButton && !consumed) Click(event->position().toPoint());
}

void ExplorerTree::keyPressEvent(QKeyEvent* event) {
  QTreeWidgetItem* item = currentItem();
  const int key = event->key();
  const bool expandKey = key == Qt::Key_Left || key == Qt::Key_Right || key == Qt::Key_Plus ||
                         key == Qt::Key_Minus || key == Qt::Key_Asterisk;
  if (item && item->childCount() > 0 && expandKey) {
    // Tells whether the key would change this item at all: Right, Plus and Asterisk matter on a
    // folded item, Left and Minus on an unfolded one. Keys that change nothing go on to the base
    // class without asking the expansion rule.
    const bool changes = (key == Qt::Key_Right || key == Qt::Key_Plus || key == Qt::Key_Asterisk) ? !item->isExpanded()
                                                                                                  : item->isExpanded();
    if (changes && !ExpansionAllowed(item, viewport()->mapFromGlobal(QCursor::pos()))) return;
  }
  SignalTreeWidget::keyPressEvent(event);
}

void ExplorerTree::enterEvent(QEnterEvent* event) {
  SignalTreeWidget::enterEvent(event);
  if (page_ == 0) setFocus();
}

// ---- Drawing ------------------------------------------------------------------

MarkDelegate::MarkDelegate(ExplorerTree* tree) : QStyledItemDelegate(tree), tree_(tree) {}

void MarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem o(option);
  TreeNode* node = NodeOf(tree_->itemFromIndex(index));
  // A mark shows at signal nodes only and wins over the selection colour when a node is both.
  const bool marked = node && ExplorerSelection::IsMarked(node) && IsSignalNode(node);
  const bool selected = option.state & QStyle::State_Selected;
  QColor back = Qt::white, text = Qt::black;
  if (marked) {
    back = QColor(0, 0, 255);
    text = Qt::white;
  } else if (selected) {
    back = option.palette.color(QPalette::Highlight);
    text = Qt::white;
  }
  painter->fillRect(option.rect, back);
  // Without these flags the style does not paint its own highlight or focus frame over the fill
  // made above.
  o.state &= ~QStyle::State_Selected;
  o.state &= ~QStyle::State_HasFocus;
  // Styles may take the text colour from either role, so both are set.
  o.palette.setColor(QPalette::Text, text);
  o.palette.setColor(QPalette::WindowText, text);
  QStyledItemDelegate::paint(painter, o, index);
}

// ---- Find dialog ---------------------------------------------------------------

TForm6::TForm6(TForm5* explorer) : QDialog(nullptr), explorer_(explorer) {
  // The dialog gets no parent widget; the explorer's `find_` is its owner.
  setObjectName("TForm6");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  Button2 = new QPushButton(this);
  Button2->setObjectName("Button2");
  // Find is the dialog's default button: Enter presses it.
  Button1->setDefault(true);
  // An auto-default button becomes the default while it has the focus, and Find would lose that
  // role.
  Button2->setAutoDefault(false);
  auto* row = new QHBoxLayout(this);
  row->addWidget(Edit1, 1);
  row->addWidget(Button1);
  row->addWidget(Button2);
  // The filter sees keys before the focused child does, so Escape works the same from the field
  // and from both buttons.
  Edit1->installEventFilter(this);
  Button1->installEventFilter(this);
  Button2->installEventFilter(this);
  connect(Button1, &QPushButton::clicked, this, [this] { explorer_->RunFind(); });
  connect(Button2, &QPushButton::clicked, this, [this] { close(); });
}

bool TForm6::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Escape) {
      // Set before closing: FindKey reads it once the dialog is gone and then skips its search
      // step.
      FindEscaped = true;
      close();
      return true;
    }
    if (watched == Edit1 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      Button1->setFocus();
      Button1->click();
      // The key is swallowed, so the dialog's default button handling does not press Find a second
      // time.
      return true;
    }
  }
  return QDialog::eventFilter(watched, event);
}

void TForm6::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    // Covers Escape when the dialog itself has the focus. QDialog would close as well, but would
    // leave the flag unset.
    FindEscaped = true;
    close();
    return;
  }
  QDialog::keyPressEvent(event);
}

// ---- The explorer ----------------------------------------------------------------

TForm5::TForm5(QWidget* parent) : QWidget(parent) {
  setObjectName("Form5");
  setWindowTitle("Setup");
  setWindowFlags(windowFlags() | Qt::Tool | Qt::WindowStaysOnTopHint);
  QFont f = font();
  f.setFamily("Arial");
  setFont(f);

  auto* tabs = new OwnerDrawnTabWidget(this);
  PageControl1 = tabs;
  PageControl1->setObjectName("PageControl1");
  PageControl1->setTabPosition(QTabWidget::South);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(PageControl1);

  for (int m = 0; m < 4; ++m) {
    PopupMenus[static_cast<size_t>(m)] = new QMenu(this);
    PopupMenus[static_cast<size_t>(m)]->setObjectName(QString("PopupMenu%1").arg(m + 1));
    for (int mode = 0; mode < 4; ++mode) {
      QAction* a = PopupMenus[static_cast<size_t>(m)]->addAction(QString());
      a->setObjectName(QString::fromLatin1(FindItemNames[static_cast<size_t>(m)][static_cast<size_t>(mode)]));
      // `mode` is captured by value and equals the item's place in the menu, so the same place in
      // each of the four menus runs the same find mode.
      connect(a, &QAction::triggered, this, [this, mode] { FindItem(mode); });
    }
    popups_.push_back(std::make_unique<QMenuPopup>(PopupMenus[static_cast<size_t>(m)]));
  }
  InstallCommandItems();
  const TreeMenus menus{popups_[0].get(), popups_[1].get(), popups_[2].get(), popups_[3].get()};

  for (int page = 0; page < kExplorerPageCount; ++page) {
    const ExplorerPage& p = ExplorerPages[static_cast<size_t>(page)];
    auto* sheet = new QWidget;
    sheet->setObjectName(QString::fromLatin1(p.sheet));
    TabSheets[static_cast<size_t>(page)] = sheet;
    auto* tree = new ExplorerTree(this, page, sheet);
    tree->SetMenus(menus);
    Trees[static_cast<size_t>(page)] = tree;
    // Selection and the band hold pointers to nodes, so both let go when this tree removes some. A
    // tree that Selection is not working on has no marks to drop.
    tree->SetRemovalNotice([this, tree] {
      if (Selection.Tree() != tree) return;
      tree->EndBand();
      ClearTreeVarSelected();
    });
    // Page 1 gets no layout, since one would fight with the geometry that LayoutSearchPage sets.
    if (page != 1) {
      auto* l = new QVBoxLayout(sheet);
      l->setContentsMargins(0, 0, 0, 0);
      l->addWidget(tree);
    }
    PageControl1->addTab(sheet, QString::fromLatin1(p.designText));
    // TreeRole::Count means that the page has no role; the other trees can be looked up by role
    // until the destructor takes them out.
    if (p.role != TreeRole::Count) RegisterSignalTree(p.role, tree);
  }
  TreeView1 = Trees[0];
  TreeView2 = Trees[1];
  // The search results start under their design root.
  TreeNode* root = TreeView2->AddRoot("Zym Search");
  root->SetStateIndex(kImageDataFile);

  // The Search page, laid out by hand (LayoutSearchPage).
  QWidget* sheet = TabSheets[1];
  auto* label = new ClickLabel(sheet);
  Label1 = label;
  Label1->setObjectName("Label1");
  Label1->setText("Look for signal");
  Edit2 = new QLineEdit(sheet);
  Edit2->setObjectName("Edit2");
  AndOr = new QComboBox(sheet);
  AndOr->setObjectName("AndOr");
  AndOr->addItems({"and", "or"});
  AndOr->setCurrentIndex(0);
  Edit3 = new QLineEdit(sheet);
  Edit3->setObjectName("Edit3");
  auto* i1 = new ClickLabel(sheet);
  auto* i2 = new ClickLabel(sheet);
  auto* i3 = new ClickLabel(sheet);
  Image1 = i1;
  Image2 = i2;
  Image3 = i3;
  Image1->setObjectName("Image1");
  Image2->setObjectName("Image2");
  Image3->setObjectName("Image3");
  Image1->setPixmap(ButtonPicture(QColor(0xF0, 0xF0, 0xF0)));
  Image2->setPixmap(ButtonPicture(QColor(0xD0, 0xE4, 0xFF)));
  Image3->setPixmap(ButtonPicture(QColor(0xA0, 0xC0, 0xF0)));
  for (QLabel* l : {Image1, Image2, Image3}) l->resize(22, 22);
  // The three pictures lie on the same spot, and the one shown tells the state: idle, hovered or
  // pressed.
  ShowSearchButton(Image1);
  // Entering the idle picture swaps in the hovered one. The way back is the sheet's event filter,
  // which restores Image1 when the pointer moves on the sheet.
  i1->entered = [this] { ShowSearchButton(Image2); };
  // The pressed picture covers Image2 while the button is held; Image2 stays
  // shown, so that it keeps the press and receives the release (a hidden
  // widget would lose it and the click would never arrive).
  i2->pressed = [this] {
    Image3->show();
    Image3->raise();
  };
  i2->released = [this] { ShowSearchButton(Image2); };
  i2->clicked = [this] { SearchSignals(); };
  label->clicked = [this] { SearchSignals(); };
  // The sheet must see moves with no button held, or the hovered picture would not be taken back.
  sheet->setMouseTracking(true);
  sheet->installEventFilter(this);
  Edit2->installEventFilter(this);
  Edit3->installEventFilter(this);

  // Connected only after the pages are added, because the first addTab already changes the current
  // page, at a time when the trees and search fields are not complete. The call of PageChanged(0)
  // below makes up for that signal.
  connect(PageControl1, &QTabWidget::currentChanged, this, [this](int page) { PageChanged(page); });
  Selection.TipChanged = [this](const std::vector<DragTipItem>& items) { TipChanged(items); };
  PageChanged(0);
  // Comes last because it also lays out the search page and so needs all of its widgets.
  RetranslateTexts();
}

TForm5::~TForm5() {
  for (int page = 0; page < kExplorerPageCount; ++page) {
    const ExplorerPage& p = ExplorerPages[static_cast<size_t>(page)];
    // The role is cleared only if it still points to this window's tree, so a later registration
    // is left alone.
    if (p.role != TreeRole::Count && RegisteredSignalTree(p.role) == Trees[static_cast<size_t>(page)])
      RegisterSignalTree(p.role, nullptr);
    // The trees are child widgets and outlive this body; a notice sent while they are torn down
    // would call into a form that is already gone.
    Trees[static_cast<size_t>(page)]->SetRemovalNotice(nullptr);
  }
  Selection.TipChanged = nullptr;
  // The hooks capture this form and must not outlast it. `panel_` is a QPointer and is null if the
  // panel was destroyed first.
  if (panel_) panel_->SetExplorerSelectionHooks(nullptr, nullptr);
  if (g_explorer == this) g_explorer = nullptr;
}

void TForm5::SetTrendPanel(TPanelA* panel) {
  panel_ = panel;
  // Both hooks do the same: whichever the panel calls, the explorer's marks are cleared.
  if (panel) panel->SetExplorerSelectionHooks([this] { ClearTreeVarSelected(); }, [this] { ClearTreeVarSelected(); });
}

void TForm5::RetranslateTexts() {
  const TLangStr& t = CurrentLangStr();
  for (int page = 0; page < kExplorerPageCount; ++page) {
    const std::string& text = t.Label[static_cast<size_t>(ExplorerPages[static_cast<size_t>(page)].labelIndex)];
    // An empty text keeps the tab's present caption, whereas the find items below become blank.
    if (!text.empty()) PageControl1->setTabText(page, Display(text));
  }
  if (!t.Label[419].empty()) Label1->setText(Display(t.Label[419]));
  RetranslateCommandItems();
  for (const auto& menu : FindItemNames)
    for (int mode = 0; mode < 4; ++mode) {
      QAction* a = Action(menu[static_cast<size_t>(mode)]);
      // The four captions lie in a row from 49 on, so mode 2 takes Popu[51].
      const std::string& text = t.Popu[static_cast<size_t>(49 + mode)];
      if (a) a->setText(text.empty() ? QString() : Display(text));
    }
  LayoutSearchPage();
}

int TForm5::CurrentPage() const { return PageControl1->currentIndex(); }
ExplorerTree* TForm5::Tree(int page) const {
  // An index out of range, such as the -1 that QTabWidget reports without pages, gives null.
  return page >= 0 && page < kExplorerPageCount ? Trees[static_cast<size_t>(page)] : nullptr;
}
ExplorerTree* TForm5::CurrentTree() const { return Tree(CurrentPage()); }

QAction* TForm5::Action(const std::string& name) const {
  // Looks the item up by object name and gives null if there is none, so callers test the result.
  return findChild<QAction*>(QString::fromStdString(name));
}

void TForm5::PageChanged(int page) {
  // Runs before SetTree, while Selection still points to the tree whose marks have to go.
  ClearTreeVarSelected();
  ExplorerTree* tree = Tree(page);
  if (!tree) return;
  int16_t mode = 0;
  {
    MutexLock lock(WorkspaceMutex);
    mode = ConfigMode;
  }
  const ExplorerPage& p = ExplorerPages[static_cast<size_t>(page)];
  Selection.SetTree(tree, p.type, p.type == TreeType::Group, p.groupRow, PageSignalLevel(page, mode));
  if (page == 1) {
    ShowSearchButton(Image1);
    LayoutSearchPage();
    Edit2->setFocus();
  }
}

void TForm5::ClearTreeVarSelected() {
  Selection.ClearTreeVarSelected();
  // MarkDelegate draws the marks, so each tree has to be told to repaint.
  for (ExplorerTree* t : Trees)
    if (t) t->viewport()->update();
}

void TForm5::TipChanged(const std::vector<DragTipItem>& items) {
  if (!panel_) return;
  if (QListWidget* list = panel_->ListViewA) {
    list->clear();
    for (const DragTipItem& item : items) {
      auto* row = new QListWidgetItem(Display(item.caption), list);
      row->setData(Qt::UserRole, item.image);
    }
  }
  if (QWidget* tip = panel_->frmDragTipAIA)
    tip->resize(tip->width(), kDragTipItemHeight * static_cast<int>(items.size()));
}

void TForm5::PopupMenuEnable(TreeType type) {
  int16_t mode = 0;
  {
    MutexLock lock(WorkspaceMutex);
    mode = ConfigMode;
  }
  // Each pair names an item and its state; names without an action are passed over.
  for (const auto& [name, on] : MenuEnabling(type, mode))
    if (QAction* a = Action(name)) a->setEnabled(on);
}

void TForm5::getBitStatus(TreeNode* node) {
  // A null node, as after a release with nothing selected, switches the bit items off.
  const bool on = node && node->StateIndex() == kImageAnalog;
  for (const std::string& name : BitStatusItems())
    if (QAction* a = Action(name)) a->setEnabled(on);
}

void TForm5::DoubleClickAdd(ExplorerTree* tree, const QPoint& pos) {
  // A row hit outside its text adds nothing. A position with no row passes here and is settled by
  // the selected node below.
  if (QTreeWidgetItem* item = tree->itemAt(pos); item && !tree->OnItemText(item, pos)) return;
  int used = 0;
  {
    MutexLock lock(WorkspaceMutex);
    used = UsedAreaCount();
  }
  // Checked first, so a full panel gives the notice before any node is filled. The notice belongs
  // to the main window while that exists, else to the explorer's top-level window.
  if (used >= kMaxAreas) {
    SetAreasFullNotice(Handle(mainWindow_ ? mainWindow_.data() : window()));
    return;
  }
  TreeNode* node = tree->Selected();
  if (!node || !node->Parent()) return;
  const bool search = tree->Page() == 1;
  TVarSelect record;
  int column = 1;
  {
    MutexLock lock(WorkspaceMutex);
    if (!search) FillConnectionNode(tree, node, tree->GroupFlag(), tree->GroupRow());
    // Only a node at the signal level directly under a connection can be added. The return also
    // releases the lock.
    if (node->Level() != Selection.SignalLevel() || node->Parent()->StateIndex() != kImageConnection) return;
    // `record` and `column` are taken under the lock so that the add below can run without it.
    TreeNodeToVarSelect(node, &record, true, tree->GroupFlag(), tree->GroupRow());
    column = ColumnCount;
  }
  // Remembers that this call set PlaybackStopped, so the reset after the add does not undo a stop
  // made elsewhere.
  bool paused = false;
  if (search && MonitoringOn.load() != 0 && PlaybackStopped.load() == 0) {
    PlaybackStopped = -1;
    paused = true;
    // The online worker finishes its pass (at most 100 ms).
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(100);
    while (OnlineRefreshBusy.load() && std::chrono::steady_clock::now() < until) QThread::msleep(5);
  }
  // The hook takes precedence over the panel; with neither set nothing is added.
  if (AddToTrend)
    AddToTrend(&record, column, tree);
  else if (panel_)
    panel_->AddSignalFromTree(&record, column, tree);
  if (panel_ && panel_->ParentFrameA) {
    QScrollBar* bar = panel_->ParentFrameA->verticalScrollBar();
    // Scrolls to the end of the panel's areas, which brings the last one into view.
    bar->setValue(bar->maximum());
  }
  if (paused) PlaybackStopped = 0;
  ClearTreeVarSelected();
}

void TForm5::closeEvent(QCloseEvent* event) {
  if (closeHook_) closeHook_();
  QWidget::closeEvent(event);
}

// ---- Search page ---------------------------------------------------------------

void TForm5::ShowSearchButton(QLabel* which) {
  for (QLabel* l : {Image1, Image2, Image3}) l->setVisible(l == which);
}

void TForm5::LayoutSearchPage() {
  QWidget* sheet = TabSheets[1];
  const int h = Edit2->sizeHint().height();
  TreeView2->setGeometry(0, 48, sheet->width(), std::max(0, sheet->height() - 48));
  Label1->move(TreeView2->x(), 2);
  Label1->adjustSize();
  // Puts the fields 2 pixels above the tree, which starts at 48: a field 24 high gets top 48 - 24
  // - 2 = 22.
  const int top = 48 - h - 2;
  // The 30 holds the 22 pixel picture, three gaps of 2 and 2 to spare. With a tree 300 wide and a
  // combo of 60, w is 210 and each field 105: the combo starts at 107, the second field at 169 and
  // the picture at 276, ending at 298. On a narrow page the widths stop at 0.
  const int w = TreeView2->width() - AndOr->width() - 30;
  Edit2->setGeometry(TreeView2->x(), top, std::max(0, w / 2), h);
  Edit3->resize(Edit2->width(), h);
  AndOr->move(Edit2->x() + Edit2->width() + 2, top);
  Edit3->move(AndOr->x() + AndOr->width() + 2, top);
  Image1->move(Edit3->x() + Edit3->width() + 2, top);
  Image2->move(Image1->pos());
  Image3->move(Image1->pos());
}

bool TForm5::eventFilter(QObject* watched, QEvent* event) {
  if (watched == TabSheets[1]) {
    if (event->type() == QEvent::Resize) LayoutSearchPage();
    if (event->type() == QEvent::MouseMove || event->type() == QEvent::Enter) ShowSearchButton(Image1);
  } else if ((watched == Edit2 || watched == Edit3) && event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      // Enter in the first field moves on to the second and still starts the search.
      if (watched == Edit2) Edit3->setFocus();
      SearchSignals();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TForm5::SearchSignals() {
  // The marks and the band may point to result nodes, so they are dropped before the search
  // touches that tree.
  if (Selection.Tree() == TreeView2) {
    TreeView2->EndBand();
    ClearTreeVarSelected();
  }
  if (RunSignalSearch(TreeView2, Bytes(Edit2->text()), Bytes(Edit3->text()), AndOr->currentIndex() == 1))
    TreeView2->Flags.expandHappened = false;
}

// ---- Find --------------------------------------------------------------------------

TForm6* TForm5::FindDialog() {
  // Made on first use and then reused, so the typed text is still there the next time.
  if (!find_) find_ = std::make_unique<TForm6>(this);
  return find_.get();
}

void TForm5::PrepareFindDialog() {
  TForm6* d = FindDialog();
  int charset = 1;
  QFont f = d->font();
  f.setPointSize(charset == 1 ? 9 : 10);
  d->setFont(f);
  const TLangStr& t = CurrentLangStr();
  d->Button1->setText(t.Label[123].empty() ? QString("&Find") : Display(t.Label[123]));
  d->Button2->setText(t.File[21].empty() ? QString("E&xit") : Display(t.File[21]));
  static const char* const kCaptions[4] = {"Find from top", "Find next", "Find forward", "Find from end"};
  // Keeps the index within the captions; mode 2 gives Label[126], or "Find forward" if that text
  // is empty.
  const int mode = std::clamp<int>(FindMode, 0, 3);
  const std::string& caption = SystemRuleLangStr().Label[static_cast<size_t>(124 + mode)];
  d->setWindowTitle(caption.empty() ? QString(kCaptions[mode]) : Display(caption));
  {
    // Fills the connections under the first root, so that the search can find signals in nodes
    // nobody has opened. The block ends here so that the lock and the busy cursor are gone before
    // the dialog runs.
    BusyCursor busy;
    MutexLock lock(WorkspaceMutex);
    if (TreeNode* root = TreeView1->RootAt(0))
      for (int i = root->ChildCount() - 1; i >= 0; --i)
        FillConnectionNode(TreeView1, root->Child(i), false, 0);
  }
  d->Edit1->selectAll();
  d->Edit1->setFocus();
}

void TForm5::FindItem(int mode) {
  FindMode = static_cast<int16_t>(mode);
  PrepareFindDialog();
  if (ExecFind)
    ExecFind(find_.get());
  else
    ExecModal(*find_);
  // The search itself runs from the dialog's button through RunFind; the flag is only reset, so
  // that an Escape here does not carry over to a later FindKey.
  FindEscaped = false;
}

void TForm5::FindKey(int mode) {
  FindMode = static_cast<int16_t>(mode);
  // With a text already known, modes 1 to 3 search on without the dialog. Mode 0 asks for a text
  // each time.
  if (mode != 0 && !FindText.empty()) {
    FindStep();
    return;
  }
  PrepareFindDialog();
  if (ExecFind)
    ExecFind(find_.get());
  else
    ExecModal(*find_);
  if (!FindEscaped) FindStep();
  FindEscaped = false;
}

void TForm5::RunFind() {
  TForm6* d = FindDialog();
  FindText = Trim(Bytes(d->Edit1->text()));
  // Blank input closes the dialog and leaves FindText empty, so the next FindKey asks again
  // whatever its mode.
  if (FindText.empty()) {
    d->close();
    return;
  }
  FindStep();
}

bool TForm5::FindStep() {
  TForm6* d = FindDialog();
  const std::string t = FindText;
  const QString needle = Display(t);
  TreeNode* before = TreeView1->Selected();
  // Compares as Qt strings, so ignoring case works on characters and not on single ANSI bytes. A
  // caption matches if it contains the text anywhere.
  TreeNode* hit = FindNodeInTree(*TreeView1, FindMode, [&needle](const std::string& caption) {
    return Display(caption).contains(needle, Qt::CaseInsensitive);
  });
  if (hit) {
    if (FindExpandsHit(hit)) hit->ExpandAll();
    if (FindMode == 1 || FindMode == 2) TreeView1->clearSelection();
    TreeView1->Select(hit);
    if (auto* item = dynamic_cast<SignalTreeItem*>(hit)) TreeView1->scrollToItem(item);
    TreeView1->setFocus();
    d->close();
    return true;
  }
  const TLangStr& texts = CurrentLangStr();
  const std::string message = texts.Message[14].empty() ? std::string("Cannot find string") : texts.Message[14];
  const std::string caption = texts.Message[0].empty() ? std::string("System information") : texts.Message[0];
  // The message belongs to the dialog if it is open, else to the explorer. With both hidden no
  // message appears and the caller only gets false.
  QWidget* owner = d->isVisible() ? static_cast<QWidget*>(d) : (isVisible() ? this : nullptr);
  if (owner) {
    ShowMessageBox(MessageBoxRequest{Handle(owner), caption, NotFoundText(message, t), MessageIcon::Information});
    if (owner == d) d->Edit1->setFocus();
  }
  // A miss puts back the selection that was there before the search.
  TreeView1->Select(before);
  TreeView1->setFocus();
  return false;
}

// ---- The one explorer --------------------------------------------------------------

TForm5* SignalExplorer(QWidget* parent) {
  // The parent counts only in the call that makes the window; later calls ignore it.
  if (!g_explorer) g_explorer = new TForm5(parent);
  return g_explorer;
}

TForm5* ExistingSignalExplorer() { return g_explorer; }

void DestroySignalExplorer() {
  // Deleting null does nothing, so this may be called when no explorer was ever made.
  delete g_explorer;
  g_explorer = nullptr;
}

}  // namespace zym
