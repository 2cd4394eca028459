/*
 * Adds the designer to a digital meters form: a signal tree in a side pane, its menus, a size
 * dialog and the outline of a mobile screen. The pieces are built on first use and kept per form
 * in Parts(), where the menu commands at the end find them again. Tree and menu actions change the
 * form's meter records through the designer functions and then call MetersChanged on the form.
 * Signal lookups and the first tree fill run under WorkspaceMutex.
 */
#include "client/meters/ui/meter_designer_window.h"

#include <QAction>
#include <QFrame>
#include <QHeaderView>
#include <QMetaObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollArea>
#include <QPushButton>
#include <QSplitter>
#include <QVBoxLayout>
#include <map>

#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/config/signal_trees.h"
#include "client/config/ui/signal_tree_widget.h"
#include "client/datafiles/channel_lookup.h"
#include "client/meters/ui/digital_meters_form.h"
#include "client/meters/ui/meter_property_window.h"
#include "client/meters/ui/meter_widgets.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"
#include "common/convert.h"

namespace zym {

// Shared by all variable trees: a mouse press sets it, the double click that follows reads it, and
// a finished expand or collapse puts it back to true.
bool ExpandAllowed = true;

namespace {

// What the designer adds to a form: the tree form, the two panes, the
// mobile-screen bevels and the size dialog.
struct DesignerParts {
  TFrmVarTree* Tree = nullptr;
  QWidget* Panel1 = nullptr;  // the tree's pane
  QWidget* Panel2 = nullptr;  // the property editor's pane
  QFrame* Bevel3 = nullptr;
  QFrame* Bevel4 = nullptr;
  TfrmHeghtWidth* SizeDialog = nullptr;
};

// Keyed by the form's address; the entry is erased when the form is destroyed, so a later form at
// the same address starts empty. Indexing with [] creates an entry of null pointers, and std::map
// keeps references to it valid while other forms are added.
std::map<TDigitalMetersForm*, DesignerParts>& Parts() {
  static std::map<TDigitalMetersForm*, DesignerParts> parts;
  return parts;
}

// The variable tree: a press on a signal's caption or icon makes the next
// expand or collapse not allowed, so that a double click there adds a field
// without unfolding or folding the signal; its expand button still works,
// and a double click on a connection unfolds it as usual.
class VarTreeView : public SignalTreeWidget {
 public:
  explicit VarTreeView(QWidget* parent) : SignalTreeWidget(parent) {
    setIndentation(19);
    // Long property lines scroll sideways instead of being cut with "...":
    // the column takes the width of what is unfolded, once the fill that an
    // unfolding starts has added its lines.
    header()->setStretchLastSection(false);
    setTextElideMode(Qt::ElideNone);
    // Queued, so the fit runs from the event loop after the current handlers. With the tree as
    // context object, a pending call is dropped if the tree is destroyed first.
    auto fit = [this] { QMetaObject::invokeMethod(this, [this] { FitColumn(); }, Qt::QueuedConnection); };
    connect(this, &QTreeWidget::itemExpanded, this, fit);
    connect(this, &QTreeWidget::itemCollapsed, this, fit);
  }
  void FitColumn() {
    resizeColumnToContents(0);
    // The column never gets narrower than the view: with a viewport of 200, contents of 150 give
    // 200, while contents of 300 stay 300 and scroll.
    if (columnWidth(0) < viewport()->width()) setColumnWidth(0, viewport()->width());
  }
  std::function<void()> OnDoubleClick;

 protected:
  void mousePressEvent(QMouseEvent* event) override {
    const QPoint pos = event->position().toPoint();
    QTreeWidgetItem* item = itemAt(pos);
    // Each press starts from "allowed", so a block left by an earlier press on a signal does not
    // carry over to another node.
    ExpandAllowed = true;
    if (item) setCurrentItem(item);  // the menu acts on the node under the pointer
    auto* node = dynamic_cast<SignalTreeItem*>(item);
    // The item's rectangle holds its state icon and caption (the expand
    // button lies left of it), so no widening for the icon is needed here.
    if (node && node->Level() == 2 && OnItemText(item, pos)) ExpandAllowed = false;
    QTreeWidget::mousePressEvent(event);
    if (node) FillNode(node);
  }
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    // Qt delivers the first press before the double click, so the flag already tells whether this
    // click landed on a signal's text.
    setExpandsOnDoubleClick(ExpandAllowed);
    QTreeWidget::mouseDoubleClickEvent(event);
    // The property is restored at once; only this one double click is affected. OnDoubleClick
    // comes last and acts on the item that the press made current.
    setExpandsOnDoubleClick(true);
    if (OnDoubleClick) OnDoubleClick();
  }
};

// "Arial" in points (the canvas font takes a pixel height, which gave an
// unreadable 8-pixel tree and dialog).
QFont InterfaceFont(int points) {
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPointSize(points);
  return f;
}

}  // namespace

// ---- TFrmVarTree ------------------------------------------------------------

TFrmVarTree::TFrmVarTree(TDigitalMetersForm* form) : QWidget(nullptr), form_(form) {
  setObjectName("FrmVarTree");
  setWindowTitle("Variable view");
  resize(208, 529);
  setFont(InterfaceFont(8));
  // The starting width of the tree pane, 208, until FormClose stores the width it had when closed.
  TreeDockWidth = width();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* tree = new VarTreeView(this);
  TreeView1 = tree;
  TreeView1->setObjectName("TreeView1");
  // A font size of zero or less falls back to 8 points.
  QFont treeFont = InterfaceFont(TreeFontSize > 0 ? TreeFontSize : 8);
  TreeView1->setFont(treeFont);
  TreeView1->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(TreeView1);

  PopupMenu3 = new QMenu(this);
  PopupMenu3->setObjectName("PopupMenu3");
  // Adds one entry and names it, so that the action can be found by its object name.
  auto item = [this](QMenu* menu, const char* name, const char* text, std::function<void()> slot) {
    QAction* a = menu->addAction(QString::fromUtf8(text), this, std::move(slot));
    a->setObjectName(name);
    return a;
  };
  item(PopupMenu3, "Collapsetree1", "Collapse tree", [this] { CollapseTree(TreeView1); });
  PopupMenu3->addSeparator();
  item(PopupMenu3, "Addlabel1", "Add Label", [this] { Add(kKindLabelA); });
  item(PopupMenu3, "AddBevel1", "Add Bevel", [this] { Add(kKindBevelA); });
  PopupMenu3->addSeparator();
  item(PopupMenu3, "Addedit1", "Add Field for analog or string", [this] { Add(kKindEditA); });
  item(PopupMenu3, "AddRectangleforstringswitch1", "Add Field for string switch", [this] { Add(kKindRectangleC); });
  PopupMenu3->addSeparator();
  item(PopupMenu3, "Addrectangle1", "Add Field for bool", [this] { Add(kKindRectangleA); });
  item(PopupMenu3, "AddRectanglewithcaption1", "Add Field with caption for bool", [this] { Add(kKindRectangleB); });
  item(PopupMenu3, "AddShape1", "Add Shape for bool", [this] { Add(kKindShapeA); });
  item(PopupMenu3, "AddButton1", "Add Button for bool", [this] { Add(kKindButtonA); });
  PopupMenu3->addSeparator();
  item(PopupMenu3, "AddCheckBox1", "Add CheckBox for bool", [this] { Add(kKindCheckBoxA); });
  item(PopupMenu3, "AddRadioButton1", "Add RadioButton for analog", [this] { Add(kKindRadioButtonA); });
  item(PopupMenu3, "AddLineforbool1", "Add Line for bool", [this] { Add(kKindLineA); });
  connect(TreeView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu3->popup(TreeView1->viewport()->mapToGlobal(p)); });

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName("PopupMenu1");
  item(PopupMenu1, "Property1", "Property...", [this] { Property1Click(); });
  item(PopupMenu1, "Copyformat1", "Copy format", [this] { Copyformat1Click(); });
  item(PopupMenu1, "Pasteformat1", "Paste format", [this] { Pasteformat1Click(); });
  PopupMenu1->addSeparator();
  item(PopupMenu1, "Astarget1", "Top left width height as target", [this] { Astarget1Click(); });
  PopupMenu1->addSeparator();
  // The captions and the commands below are matched by position: entry i of one belongs to entry i
  // of the other. A new command needs a place in both and a higher loop limit.
  const std::pair<const char*, const char*> targets[] = {
      {"Totargettop1", "To target top"},
      {"Totargetleft1", "To target left"},
      {"Totargetleftwidth1", "To target left width"},
      {"Totargetleftwidthheight1", "To target left width height"},
      {"Totargetwidth1", "To target width"},
      {"Totargetheight1", "To target height"},
      {"Totargetwidthheight1", "To target width height"}};
  const TargetCommand commands[] = {TargetCommand::Top,   TargetCommand::Left,   TargetCommand::LeftWidth,
                                    TargetCommand::LeftWidthHeight, TargetCommand::Width, TargetCommand::Height,
                                    TargetCommand::WidthHeight};
  for (int i = 0; i < 7; ++i) {
    const TargetCommand c = commands[i];
    item(PopupMenu1, targets[i].first, targets[i].second, [this, c] { ToTarget1Click(c); });
  }
  PopupMenu1->addSeparator();
  item(PopupMenu1, "Remove1", "&Remove", [this] { Remove1Click(); });
  // The screen menu stays in reach when objects cover the whole view.
  PopupMenu1->addSeparator();
  // The form's own menu is reused as a submenu, so changes to its entries and check marks show in
  // both places.
  PopupMenu1->addMenu(form_->PopupMenu2());
  // The handler captures this object, so the destructor has to take it out again.
  SetMeterPopup([this](const QPoint& global) { PopupMenu1->popup(global); });

  tree->OnDoubleClick = [this] { TreeView1DblClick(); };
  connect(TreeView1, &QTreeWidget::itemExpanded, this, [](QTreeWidgetItem*) { ExpandAllowed = true; });
  connect(TreeView1, &QTreeWidget::itemCollapsed, this, [](QTreeWidgetItem*) { ExpandAllowed = true; });

  RegisterSignalTree(TreeRole::VariableTree, TreeView1);
  // Held until the constructor returns, so the configuration stays put while the tree is filled.
  MutexLock lock(WorkspaceMutex);
  RefreshGroupTree(TreeView1, true, false, 0);
}

TFrmVarTree::~TFrmVarTree() {
  // Another tree may have taken the role since; only this tree's own registration is cleared.
  if (RegisteredSignalTree(TreeRole::VariableTree) == TreeView1) RegisterSignalTree(TreeRole::VariableTree, nullptr);
  SetMeterPopup(nullptr);
}

// Copies the captions the add functions need, so they do not depend on tree nodes. With nothing
// selected the node keeps its default values.
DesignerNode TFrmVarTree::SelectedNode() const {
  DesignerNode node;
  const TreeNode* n = TreeView1->Selected();
  if (!n) return node;
  node.Level = n->Level();
  node.Text = n->Caption();
  if (const TreeNode* p = n->Parent()) node.ParentText = p->Caption();
  return node;
}

void TFrmVarTree::Changed() { form_->MetersChanged(); }

void TFrmVarTree::Add(uint8_t kind) {
  const QSize client = form_->ScrollArea()->viewport()->size();
  const MeterFrameLayoutPtr layout = ComputeMeterFrameLayout(CurrentConnectionConfig());
  // A negative return means that no meter was added, and the form is not told of a change.
  if (AddMeter(form_->Screen().Meters, kind, SelectedNode(), *layout, client.width(), client.height()) >= 0)
    Changed();
}

// Turns the selected signal into a labelled field. Everything needed is copied into a
// DesignerSignal under the lock; any failed lookup returns before the meters are touched.
void TFrmVarTree::TreeView1DblClick() {
  TreeNode* n = TreeView1->Selected();
  if (!n) return;
  std::optional<DesignerSignal> signal;
  {
    MutexLock lock(WorkspaceMutex);
    // Filling comes before the level test, so a double click on a connection loads its signals and
    // then stops.
    FillConnectionNode(TreeView1, n, false, 0);
    if (n->Level() != 2 || !n->Parent()) return;
    // The configuration the tree's root stands for (its image index).
    const TreeNode* root = n->Parent()->Parent();
    const int16_t row = root ? static_cast<int16_t>(root->ImageIndex()) : 0;
    const ConnectionConfigPtr config = CurrentConnectionConfig();
    // Port and channel are read back from the captions, split at ":", so a change to the caption
    // format affects this lookup.
    const uint32_t port = StrToCardinalSafe(GetField(n->Parent()->Caption(), 1, ":"));
    const uint32_t channel = StrToCardinalSafe(GetField(n->Caption(), 1, ":"));
    // Keeps the narrowing casts below in range: a channel of 40000 would turn into -25536 as
    // int16_t.
    if (port > 0x7FFFFFFF || channel > 32767) return;
    const int16_t index = ConnectionIndexByPort(*config, row, static_cast<int32_t>(port));
    const TConnection* c = nullptr;
    const TVar* v = nullptr;
    if (!FindChannel(*config, row, index, static_cast<int16_t>(channel), &c, &v)) return;
    const MeterFrameLayoutPtr layout = ComputeMeterFrameLayout(config);
    DesignerSignal s;
    s.Port = c->Port;
    s.ConnectionNo = index;
    s.Channel = static_cast<int16_t>(channel);
    // A connection beyond those the layout knows gets frame start 0 instead of reading past the
    // known entries.
    s.FrameStart = index <= layout->ConnectionCount() ? layout->FrameStart[static_cast<std::size_t>(index)] : 0;
    // The variable is copied by value because v points into the configuration, which is not held
    // once this block ends.
    s.Var = *v;
    signal = s;
  }
  // Done after the lock is released, so adding the field and refreshing the form do not keep other
  // users of the workspace waiting.
  if (AddLabeledField(form_->Screen().Meters, signal) >= 0) Changed();
}

void TFrmVarTree::Property1Click() {
  ShowPropertyEditor(*form_);
}

void TFrmVarTree::Copyformat1Click() { CopyFormat(form_->Screen().Meters, State); }

void TFrmVarTree::Pasteformat1Click() {
  PasteFormat(form_->Screen().Meters, State);
  Changed();
}

void TFrmVarTree::Astarget1Click() { SetAsTarget(form_->Screen().Meters, State); }

void TFrmVarTree::ToTarget1Click(TargetCommand command) {
  ToTarget(form_->Screen().Meters, State, command);
  Changed();
}

// Unlike Add, this reports a change even when nothing was selected.
void TFrmVarTree::Remove1Click() {
  RemoveSelected(form_->Screen().Meters);
  Changed();
}

// Closes the pane rather than destroying it, so the tree keeps its contents. The width is handed
// to the first pane: sizes of 600, 0 and 208 become 808, 0 and 0, and TreeDockWidth remembers 208
// for the next opening.
void TFrmVarTree::FormClose() {
  hide();
  DesignerParts& p = Parts()[form_];
  if (!p.Panel1) return;
  QSplitter* panes = form_->Panes();
  const int index = panes->indexOf(p.Panel1);
  QList<int> sizes = panes->sizes();
  // A pane of 3 pixels or less counts as collapsed; storing that width would make the tree reopen
  // too narrow to see.
  if (index >= 0 && sizes[index] > 3) TreeDockWidth = sizes[index];
  if (index >= 0) {
    sizes[0] += sizes[index];
    sizes[index] = 0;
    panes->setSizes(sizes);
  }
  p.Panel1->hide();
  form_->update();
}

// ---- TfrmHeghtWidth -----------------------------------------------------------

TfrmHeghtWidth::TfrmHeghtWidth(QWidget* owner) : QDialog(owner) {
  setObjectName("frmHeghtWidth");
  setWindowFlags(Qt::Dialog | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFont(InterfaceFont(8));
  const TLangStr& t = CurrentLangStr();
  setWindowTitle(MeterText(t.Message[88]));
  setMinimumSize(213, 142);
  resize(213, 142);
  auto* width = new QLabel("ClientWidth", this);
  auto* height = new QLabel("ClientHeight", this);
  // Edit2 is the width and Edit1 the height, although the width stands first in the dialog.
  Edit2 = new QLineEdit(this);
  Edit2->setObjectName("Edit2");
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName("Edit1");
  auto* ok = new QPushButton("Ok", this);
  ok->setObjectName("Button1");
  width->setGeometry(16, 16, 80, 21);
  Edit2->setGeometry(100, 14, 97, 21);
  height->setGeometry(16, 48, 80, 21);
  Edit1->setGeometry(100, 46, 97, 21);
  ok->setGeometry(66, 88, 81, 25);
  ok->setAutoDefault(false);
  // Enter moves from the width to the height, and from there to "Ok".
  auto* chain = new EnterChain(this);
  chain->MoveOnEnter(Edit2, {Edit1});
  chain->MoveOnEnter(Edit1, {ok});
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { Button1Click(); });
  setTabOrder(Edit2, Edit1);
  setTabOrder(Edit1, ok);
}

void TfrmHeghtWidth::Button1Click() {
  // OnOk takes the height first, then the width; swapping the two would compile without a warning.
  if (OnOk) OnOk(StrToIntSafe(Edit1->text().toStdString()), StrToIntSafe(Edit2->text().toStdString()));
  accept();
}

// ---- the form's designer commands --------------------------------------------------

TFrmVarTree* VarTreeOf(TDigitalMetersForm& form) {
  // find rather than [], so that asking about a form without a designer does not create an entry
  // for it.
  auto it = Parts().find(&form);
  return it == Parts().end() ? nullptr : it->second.Tree;
}

TfrmHeghtWidth* SizeDialogOf(TDigitalMetersForm& form) {
  auto it = Parts().find(&form);
  return it == Parts().end() ? nullptr : it->second.SizeDialog;
}

// Builds the panes, tree and bevels on the first call. Later calls leave an open tree alone and
// otherwise make sure that the pane is closed and the menu's check mark is off.
void ShowMeterDesigner(TDigitalMetersForm& form) {
  form.setFont(InterfaceFont(FontCharset == 1 ? 9 : 10));
  DesignerParts& p = Parts()[&form];
  if (!p.Tree) {
    // The form is partly destroyed when this signal arrives, so the pointer serves only as a map
    // key and is not dereferenced.
    QObject::connect(&form, &QObject::destroyed, [f = &form] { Parts().erase(f); });
    QSplitter* panes = form.Panes();
    p.Panel2 = new QFrame(panes);
    p.Panel2->setObjectName("Panel2");
    new QVBoxLayout(p.Panel2);
    p.Panel2->layout()->setContentsMargins(0, 0, 0, 0);
    // The order of adding fixes the order on screen: the property pane comes first and the tree
    // pane last.
    panes->addWidget(p.Panel2);
    p.Panel2->hide();
    p.Panel1 = new QFrame(panes);
    p.Panel1->setObjectName("Panel1");
    auto* l = new QVBoxLayout(p.Panel1);
    l->setContentsMargins(0, 0, 0, 0);
    panes->addWidget(p.Panel1);
    p.Tree = new TFrmVarTree(&form);
    // Qt hides a widget when its parent changes, hence the show() below. From here on the pane
    // owns the tree.
    p.Tree->setParent(p.Panel1);
    l->addWidget(p.Tree);
    p.Tree->show();
    // The frame of a mobile screen: the right and bottom edges of 380 x 727.
    p.Bevel3 = new QFrame(form.Canvas());
    p.Bevel3->setObjectName("Bevel3");
    p.Bevel3->setFrameShape(QFrame::VLine);
    p.Bevel3->setGeometry(380, 0, 2, 727);
    p.Bevel3->hide();
    p.Bevel4 = new QFrame(form.Canvas());
    p.Bevel4->setObjectName("Bevel4");
    p.Bevel4->setFrameShape(QFrame::HLine);
    p.Bevel4->setGeometry(0, 727, 380, 2);
    p.Bevel4->hide();
  } else if (p.Panel1->isVisible() && form.Panes()->sizes().value(form.Panes()->indexOf(p.Panel1)) > 3) {
    return;
  }
  // The screen opens with the tree hidden.
  p.Tree->FormClose();
  if (QAction* a = form.findChild<QAction*>("ShowsignaltreeOnOff1")) a->setChecked(false);
}

void ShowsignaltreeOnOff1Click(TDigitalMetersForm& form) {
  DesignerParts& p = Parts()[&form];
  // ShowMeterDesigner fills the same map entry, so p sees the new tree. It leaves the tree closed,
  // and the code below then opens it.
  if (!p.Tree) ShowMeterDesigner(form);
  QSplitter* panes = form.Panes();
  const bool showing = p.Tree->isVisible() && p.Panel1->isVisible();
  if (showing) {
    p.Tree->FormClose();
  } else {
    p.Panel1->show();
    p.Tree->show();
    QList<int> sizes = panes->sizes();
    const int index = panes->indexOf(p.Panel1);
    const int want = p.Tree->TreeDockWidth;
    // The tree's width is taken from the first pane: 808 with a wanted 208 leaves 600. If that
    // pane is narrower, it stops at 0 and the splitter scales the sizes to the space it has.
    sizes[0] = std::max(sizes[0] - want, 0);
    sizes[index] = want;
    panes->setSizes(sizes);
  }
  if (QAction* a = form.findChild<QAction*>("ShowsignaltreeOnOff1")) a->setChecked(p.Tree->isVisible());
}

void Setheightandwidth1Click(TDigitalMetersForm& form) {
  DesignerParts& p = Parts()[&form];
  if (!p.SizeDialog) {
    p.SizeDialog = new TfrmHeghtWidth(&form);
    // The raw pointer cannot dangle, since the dialog is a child of the form and is destroyed with
    // it.
    p.SizeDialog->OnOk = [f = &form](int height, int width) {
      QScrollArea* area = f->ScrollArea();
      // The client area is the screen's viewport: the window grows or
      // shrinks by the difference.
      const QSize now = area->viewport()->size();
      f->resize(f->width(), std::max(f->height() + height - now.height(), 0));
      f->resize(std::max(f->width() + width - now.width(), 0), f->height());
    };
  }
  const QSize client = form.ScrollArea()->viewport()->size();
  // Filled in anew each time, so "Ok" without an edit gives a difference of 0 and leaves the
  // window as it is.
  p.SizeDialog->Edit1->setText(QString::number(client.height()));
  p.SizeDialog->Edit2->setText(QString::number(client.width()));
  p.SizeDialog->Edit2->setFocus();
  ExecModal(*p.SizeDialog);
}

void ShowmobilescreenrangeOnOff1Click(TDigitalMetersForm& form) {
  DesignerParts& p = Parts()[&form];
  if (!p.Bevel3) ShowMeterDesigner(form);
  p.Bevel3->setVisible(!p.Bevel3->isVisible());
  // Bevel4 follows Bevel3, so the two edges cannot get out of step.
  p.Bevel4->setVisible(p.Bevel3->isVisible());
  if (p.Bevel3->isVisible()) {
    // Meters created later lie above the bevels on the canvas; raising brings the outline back in
    // front.
    p.Bevel3->raise();
    p.Bevel4->raise();
  }
  if (QAction* a = form.findChild<QAction*>("ShowmobilescreenrangeOnOff1")) a->setChecked(p.Bevel3->isVisible());
}

// Shifts the records, not the widgets; MetersChanged then lets the form take up the new positions.
void MoveMeters(TDigitalMetersForm& form, int dx, int dy) {
  MoveAllMeters(form.Screen().Meters, dx, dy);
  form.MetersChanged();
}

}  // namespace zym
