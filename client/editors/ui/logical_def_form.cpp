/*
 * A modal dialog edits logical signals: an expression line with its settings, beside trees of
 * defined logicals, input signals and math functions. Presses and double clicks on the trees
 * either load a logical into the fields or insert text at the caret, and each text change is
 * judged at once, the result being stored as a colour that a timer blinks. Settings travel as one
 * LogicalFields value: Fields() reads the widgets, helpers change or save that value, SetFields()
 * writes it back. The mode flag ExpressionOnly is set before the modal run, since showing the form
 * picks visible widgets and buttons from it. In that mode the text returns to the caller after an
 * accepted save; otherwise saving goes to the table of logicals and the tree is rebuilt.
 */
#include "client/editors/ui/logical_def_form.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHideEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItem>

#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/config/ui/text_room.h"
#include "client/config/signal_trees.h"
#include "client/config/ui/signal_tree_widget.h"
#include "client/editors/signal_fields.h"
#include "client/controls/ui/ui_text.h"
#include "client/logicals/logicals.h"
#include "client/model/drag_state.h"
#include "client/model/trend_records.h"
#include "client/trend/logical_curves.h"
#include "client/trend/panel_requests.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"
#include "common/convert.h"
#include "common/format.h"

namespace zym {

namespace {

constexpr int kCaptionRole = Qt::UserRole;  // the caption as code-page bytes

// Returns its argument with the same type, so a widget can be created, named and stored in its
// member in one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

// A top-level item has level 0, its children 1, their children 2. Null also gives 0, so callers
// that test for level 1 or 2 reject a missing item without a check of their own.
int LevelOf(const QTreeWidgetItem* item) {
  int level = 0;
  for (const QTreeWidgetItem* p = item ? item->parent() : nullptr; p; p = p->parent()) ++level;
  return level;
}

// Prefers the bytes stored by NewItem, because converting the displayed text back need not give
// the same bytes. Items without stored bytes fall back to that conversion, and null gives an empty
// caption.
std::string CaptionOf(const QTreeWidgetItem* item) {
  if (!item) return {};
  const QVariant v = item->data(0, kCaptionRole);
  return v.isValid() ? v.toByteArray().toStdString() : AnsiText(item->text(0));
}

// The item has no tree yet: the caller owns it until it is added to a tree or to a parent item.
QTreeWidgetItem* NewItem(const std::string& caption) {
  auto* item = new QTreeWidgetItem;
  item->setText(0, UiText(caption));
  item->setData(0, kCaptionRole, QByteArray::fromStdString(caption));
  return item;
}

// The function entries sort by their text without regard to letter case.
class FunctionItem final : public QTreeWidgetItem {
 public:
  using QTreeWidgetItem::QTreeWidgetItem;
  // Texts equal but for case are ordered by an exact comparison, so two different texts are not
  // treated as equal and their sorted order is fixed.
  bool operator<(const QTreeWidgetItem& other) const override {
    const int c = text(0).compare(other.text(0), Qt::CaseInsensitive);
    return c != 0 ? c < 0 : text(0) < other.text(0);
  }
};

// Whether the point lies on the item's picture or caption.
bool OnItemText(const QTreeWidget* tree, const QTreeWidgetItem* item, const QPoint& pos) {
  // The row rectangle reaches to the right edge of the column, so the width of picture and caption
  // is worked out here. A caption 60 pixels wide with a 16 pixel icon gives 60 + 8 + 16 + 4 = 88,
  // and the point must lie less than 88 pixels from the row's left edge.
  if (!item) return false;
  const QRect row = tree->visualItemRect(item);
  if (!row.contains(pos)) return false;
  int width = tree->fontMetrics().horizontalAdvance(item->text(0)) + 8;
  if (!item->icon(0).isNull()) width += tree->iconSize().width() > 0 ? tree->iconSize().width() + 4 : 20;
  return pos.x() >= row.left() && pos.x() < row.left() + width;
}

// Writes the same palette role that Background() reads; the blink depends on this pair, as it
// takes its present phase from the colour of the widget.
void SetBackground(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, c);
  w->setPalette(p);
}

QColor Background(const QWidget* w) { return w->palette().color(QPalette::Base); }

const QColor kYellow(Qt::yellow);
const QColor kWhite(Qt::white);
const QColor kRed(Qt::red);

// An equal text is left alone, which keeps the caret and the undo history of the field and raises
// no change signal.
void SetText(QLineEdit* e, const std::string& s) {
  const QString t = UiText(s);
  if (e->text() != t) e->setText(t);
}

// An index outside the list selects nothing: with three entries, 0 to 2 select an entry, while 3
// or -1 clears the choice.
void SetChoice(QComboBox* c, int index) { c->setCurrentIndex(index >= 0 && index < c->count() ? index : -1); }

}  // namespace

// The order matters: FormCreate fills trees and sets tool tips, so BuildFields and BuildTrees must
// have made the widgets first.
TFormLogicalDef::TFormLogicalDef(QWidget* owner) : QDialog(owner), AddToArea(AddLogicalToArea) {
  setObjectName(QStringLiteral("FormLogicalDef"));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setModal(true);
  setFixedSize(1093, 606);
  QFont f(QStringLiteral("Arial"));
  f.setPointSize(9);
  setFont(f);
  BuildFields();
  BuildTrees();
  // The blink runs while the form shows: a hidden form wakes nobody.
  Timer1 = new QTimer(this);
  // One phase of the blink; white to colour and back to white takes two ticks, 1.4 seconds.
  Timer1->setInterval(700);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  FormCreate();
}

// The registration is withdrawn just when it still names this tree, so a tree registered later
// stays. MessageOwner is restored here as well, because a hide during the base class destructor no
// longer reaches this class's hideEvent. The popup wrapper was given no parent and must be deleted
// by hand.
TFormLogicalDef::~TFormLogicalDef() {
  if (RegisteredSignalTree(TreeRole::LogicalEditor) == TreeView1) RegisterSignalTree(TreeRole::LogicalEditor, nullptr);
  if (ownerTaken_) MessageOwner = previousOwner_;
  delete input_popup_;
}

// ---- Construction -------------------------------------------------------------

void TFormLogicalDef::BuildFields() {
  lExpr = Named(new QLabel(QStringLiteral("Expression"), this), "lExpr");
  lExpr->setGeometry(8, 4, 300, 16);
  txtExpr = Named(new QPlainTextEdit(this), "txtExpr");
  txtExpr->setGeometry(8, 22, 1077, 32);
  txtExpr->setAutoFillBackground(true);
  // The line must start out as kWhite, since Timer1Timer compares with exactly that colour to tell
  // which phase comes next.
  SetBackground(txtExpr, kWhite);
  // Why the expression is refused, under it.
  lExprFault = Named(new QLabel(this), "lExprFault");
  lExprFault->setGeometry(8, 55, 1077, 16);
  lExprFault->setStyleSheet(QStringLiteral("QLabel { color: rgb(192, 0, 0); }"));
  // Connected after lExprFault exists, because the handler writes the refusal into that label.
  connect(txtExpr, &QPlainTextEdit::textChanged, this, [this] { txtExprChange(); });

  // Captions sit 3 pixels below the row's top, which brings their text level with the 21 pixel
  // high fields placed at the same y.
  auto label = [this](const char* name, const char* text, int x, int y, int w = 62) {
    QLabel* l = Named(new QLabel(QString::fromLatin1(text), this), name);
    l->setGeometry(x, y + 3, w, 16);
    return l;
  };
  auto edit = [this](const char* name, const char* text, int x, int y, int w = 92) {
    QLineEdit* e = Named(new QLineEdit(QString::fromLatin1(text), this), name);
    e->setGeometry(x, y, w, 21);
    return e;
  };
  // Entries are added in the order of the list, so the combo's index is the position in that list.
  // Fields() hands this index on for the choices other than the style; reordering a list changes
  // what a stored number means.
  auto combo = [this](const char* name, auto choices, int x, int y, int w = 92) {
    QComboBox* c = Named(new QComboBox(this), name);
    for (const char* s : choices) c->addItem(QString::fromLatin1(s));
    c->setGeometry(x, y, w, 21);
    return c;
  };

  // Left column: what a logical is; right column: grouping, display and judging.
  const int xl = 8, xe = 72, xr = 172, xre = 236;
  int y = 74;
  constexpr int kRow = 24;
  lName = label("lName", "Signal name", xl, y);
  txtName = edit("txtName", "Logical_00", xe, y, 256);
  y += kRow;
  lNote = label("lNote", "Comment", xl, y);
  txtNote = edit("txtNote", "", xe, y, 256);
  y += kRow;
  // Both columns start their rows here, at 74 + 2 * 24 = 122, below the wide name and comment
  // rows.
  const int top = y;
  lUnit = label("lUnit", "Unit", xl, y);
  txtUnit = edit("txtUnit", "", xe, y);
  y += kRow;
  lStyle = label("lStyle", "Style", xl, y);
  txtStyle = combo("txtStyle", kStyleChoices, xe, y);
  // Editable, so a style outside the list can be typed or loaded; Fields() therefore takes its
  // text and not its index.
  txtStyle->setEditable(true);
  txtStyle->setCurrentText(QStringLiteral("REAL"));
  y += kRow;
  lLen = label("lLen", "length", xl, y);
  txtLen = edit("txtLen", "", xe, y);
  y += kRow;
  lOpr = label("lOpr", "Operation", xl, y);
  txtOpr = combo("txtOpr", kOprChoices, xe, y);
  y += kRow;
  lFFS = label("lFFS", "FFS", xl, y);
  txtFFS = edit("txtFFS", "", xe, y);
  y += kRow;
  lTBase = label("lTBase", "TBase", xl, y);
  txtTBase = edit("txtTBase", "", xe, y, 70);
  txtTBase->setAutoFillBackground(true);
  lms = label("lms", "ms", xe + 74, y, 20);
  y += kRow;
  lGroup = label("lGroup", "Group", xl, y);
  txtGroup = edit("txtGroup", "", xe, y);
  y += kRow;
  lGFlag = label("lGFlag", "GFlag", xl, y);
  txtGFlag = edit("txtGFlag", "", xe, y);
  y += kRow;
  lAlarm = label("lAlarm", "Alarm", xl, y);
  txtAlarm = combo("txtAlarm", kAlarmChoices, xe, y);
  y += kRow;
  lHH = label("lHH", "HH", xl, y);
  txtHH = edit("txtHH", "0.000", xe, y);
  y += kRow;
  lHI = label("lHI", "HI", xl, y);
  txtHI = edit("txtHI", "0.000", xe, y);
  y += kRow;
  lLO = label("lLO", "LO", xl, y);
  txtLO = edit("txtLO", "0.000", xe, y);
  y += kRow;
  lLL = label("lLL", "LL", xl, y);
  txtLL = edit("txtLL", "0.000", xe, y);
  y += kRow;
  lMax = label("lMax", "Max", xl, y);
  txtMax = edit("txtMax", "0.000", xe, y);
  y += kRow;
  lMin = label("lMin", "Min", xl, y);
  txtMin = edit("txtMin", "0.000", xe, y);

  // Back to the first shared row for the right column. Heading rows advance by 20 instead of 24,
  // which puts the last row at y 566.
  y = top;
  label("lReverse", "Reverse", xr, y);
  Reverse = combo("Reverse", kReverseChoices, xre, y);
  y += kRow;
  label("lSyn", "Syn", xr, y);
  Syn = combo("Syn", kSynChoices, xre, y);
  y += kRow;
  label("lHead_s", "Head(s)", xr, y);
  txtHead_s = edit("txtHead_s", "0.000", xre, y);
  y += kRow;
  label("ltail_s", "Tail(s)", xr, y);
  txttail_s = edit("txttail_s", "0.000", xre, y);
  y += kRow;
  label("lHead_m", "Head(m)", xr, y);
  txtHead_m = edit("txtHead_m", "0.000", xre, y);
  y += kRow;
  label("ltail_m", "Tail(m)", xr, y);
  txttail_m = edit("txttail_m", "0.000", xre, y);
  y += kRow;
  label("lDec", "Dec", xr, y);
  txtDec = edit("txtDec", "0", xre, y);
  y += kRow;
  label("lArea", "Area", xr, y);
  txtArea = edit("txtArea", "0", xre, y);
  y += kRow;
  label("lDataFileNo", "DataFileNo", xr, y);
  txtDataFileNo = edit("txtDataFileNo", "0", xre, y);
  y += kRow;
  label("ljudge", "judge", xr, y, 150);
  y += kRow - 4;
  label("ljPort", "Port", xr, y);
  txtjPort = edit("txtjPort", "0", xre, y);
  y += kRow;
  label("ljCH", "CH", xr, y);
  txtjCH = edit("txtjCH", "0", xre, y);
  y += kRow;
  label("ljOp", "Opr", xr, y);
  jOp = combo("jOp", kJudgeOpChoices, xre, y);
  jOp->setPlaceholderText(QStringLiteral("jOp"));
  // Filling the combo has selected its first entry. Clearing that brings up the placeholder and
  // makes Fields() report -1, no operator chosen.
  jOp->setCurrentIndex(-1);
  y += kRow;
  label("ljValue", "Value", xr, y);
  txtjValue = edit("txtjValue", "0.000", xre, y);
  y += kRow;
  label("lvelocity", "velocity", xr, y, 150);
  y += kRow - 4;
  label("lvPort", "Port", xr, y);
  txtvPort = edit("txtvPort", "0", xre, y);
  y += kRow;
  label("lvCH", "CH", xr, y);
  txtvCH = edit("txtvCH", "0", xre, y);
  y += kRow;
  label("ltarget", "target", xr, y, 150);
  y += kRow - 4;
  label("ltPort", "Port", xr, y);
  txttPort = edit("txttPort", "0", xre, y);
  y += kRow;
  label("ltCH", "CH", xr, y);
  txttCH = edit("txttCH", "0", xre, y);

  // Two pairs of buttons share the same two places: Button2 and Button3 for the full editor,
  // Button4 and Button1 for the expression alone. FormShow must leave one pair hidden. The right
  // edge is 8 + 80 + 76 = 164, short of the right column at 172, whose last row overlaps the
  // buttons in height.
  Button2 = Named(new QPushButton(QStringLiteral("&New"), this), "Button2");
  Button3 = Named(new QPushButton(QStringLiteral("&Save"), this), "Button3");
  Button4 = Named(new QPushButton(QStringLiteral("&New"), this), "Button4");
  Button1 = Named(new QPushButton(QStringLiteral("&Save"), this), "Button1");
  // Under the left column, clear of the right column's last rows.
  Button2->setGeometry(xl, 572, 76, 26);
  Button3->setGeometry(xl + 80, 572, 76, 26);
  Button4->setGeometry(xl, 572, 76, 26);
  Button1->setGeometry(xl + 80, 572, 76, 26);
  // Otherwise Enter in a line edit of the dialog would press one of these buttons and could save
  // or clear by accident.
  for (QPushButton* b : {Button1, Button2, Button3, Button4}) b->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
  connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

void TFormLogicalDef::BuildTrees() {
  lTree2 = Named(new QLabel(QStringLiteral("Defined logicals\n[ double click name to trend ]"), this), "lTree2");
  lTree2->setGeometry(340, 70, 240, 32);
  TreeView2 = Named(new QTreeWidget(this), "TreeView2");
  TreeView2->setGeometry(340, 104, 240, 494);
  TreeView2->setHeaderHidden(true);
  TreeView2->setExpandsOnDoubleClick(true);

  lTree1 = Named(new QLabel(QStringLiteral("Input\n[ double click name to expression ]"), this), "lTree1");
  lTree1->setGeometry(590, 70, 250, 32);
  TreeView1 = Named(new SignalTreeWidget(this), "TreeView1");
  TreeView1->setGeometry(590, 104, 250, 494);

  lTree3 = Named(new QLabel(QStringLiteral("Math functions\n[ double click function to expression ]"), this), "lTree3");
  lTree3->setGeometry(850, 70, 235, 32);
  TreeView3 = Named(new QTreeWidget(this), "TreeView3");
  TreeView3->setGeometry(850, 104, 235, 270);
  TreeView3->setHeaderHidden(true);
  Memo2 = Named(new QPlainTextEdit(QStringLiteral("math function description"), this), "Memo2");
  Memo2->setGeometry(850, 380, 235, 218);
  Memo2->setReadOnly(true);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

  // Input tree popup.
  PopupMenu1 = new QMenu(this);
  Collapsetree1 = PopupMenu1->addAction(QStringLiteral("&Collapse Tree"), this, [this] { Collapsetree1Click(); });
  Copy1 = PopupMenu1->addAction(QStringLiteral("Copy"), this, [this] { Copy1Click(); });
  // This wrapper has no parent, unlike the menu it wraps, so the destructor deletes it. The same
  // wrapper serves in the four menu places of the input tree.
  input_popup_ = new QMenuPopup(PopupMenu1);
  TreeView1->SetMenus(TreeMenus{input_popup_, input_popup_, input_popup_, input_popup_});

  // Logicals tree popup.
  PopupMenu2 = new QMenu(this);
  // The tree of logicals gets no context menu policy; eventFilter opens this menu after the press
  // has selected the item and enabled the entries that suit it.
  Addtotrend1 = PopupMenu2->addAction(QStringLiteral("&Add to expression"), this, [this] { Addtotrend1Click(); });
  Addtotrend2 = PopupMenu2->addAction(QStringLiteral("Add to trend"), this, [this] { Addtotrend2Click(); });
  Deletelogicalsignal1 =
      PopupMenu2->addAction(QStringLiteral("&Delete logical signal"), this, [this] { Deletelogicalsignal1Click(); });
  Collapse1 = PopupMenu2->addAction(QStringLiteral("&Collapse Tree"), this, [this] { Collapse1Click(); });

  // Function tree popup.
  PopupMenu3 = new QMenu(this);
  Donotsort1 = PopupMenu3->addAction(QStringLiteral("Do not sort"), this, [this] { Donotsort1Click(); });
  Sortedby1 = PopupMenu3->addAction(QStringLiteral("Sort by alphabet"), this, [this] { Sortedby1Click(); });
  TreeView3->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(TreeView3, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& pos) { PopupMenu3->popup(TreeView3->viewport()->mapToGlobal(pos)); });

  // The current item may be null, for instance when the tree empties; TreeView3Changing accepts
  // that because LevelOf(nullptr) is 0.
  connect(TreeView3, &QTreeWidget::currentItemChanged, this,
          [this](QTreeWidgetItem* current, QTreeWidgetItem*) { TreeView3Changing(current); });
  connect(TreeView3, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem*, int) { TreeView3DblClick(); });

  // The one-shot refusal: a click on a name keeps the node as it is when the
  // double click that inserts the name follows.
  auto refuse = [](QTreeWidget* tree, bool* flag, bool expanded) {
    return [tree, flag, expanded](QTreeWidgetItem* item) {
      // The flag is read through its pointer when the signal comes, not when the handler is made,
      // so it reflects the latest press. An unarmed flag leaves the change as it is.
      if (!*flag || !item) return;
      *flag = false;
      // Undoing the change would emit the opposite signal of the same tree, so signals stay
      // blocked while the node goes back to its former state.
      const QSignalBlocker quiet(tree);
      item->setExpanded(!expanded);
    };
  };
  connect(TreeView1, &QTreeWidget::itemExpanded, this, refuse(TreeView1, &refuse1_, true));
  connect(TreeView1, &QTreeWidget::itemCollapsed, this, refuse(TreeView1, &refuse1_, false));
  connect(TreeView2, &QTreeWidget::itemExpanded, this, refuse(TreeView2, &refuse2_, true));
  connect(TreeView2, &QTreeWidget::itemCollapsed, this, refuse(TreeView2, &refuse2_, false));
  // Mouse events of a tree arrive at its viewport, not at the tree widget, so the filter has to
  // sit there.
  TreeView1->viewport()->installEventFilter(this);
  TreeView2->viewport()->installEventFilter(this);
}

void TFormLogicalDef::FillFunctionTree() {
  // The root is made once and kept over refills; just its children are replaced.
  QTreeWidgetItem* root = TreeView3->topLevelItem(0);
  if (!root) {
    root = new FunctionItem(QStringList{QStringLiteral("All")});
    TreeView3->addTopLevelItem(root);
  }
  // Removing the children can change the current item. With signals blocked, this does not clear
  // the description or change entry_ during the refill.
  const QSignalBlocker quiet(TreeView3);
  // takeChildren detaches the items and hands over their ownership, so they must be deleted here.
  qDeleteAll(root->takeChildren());
  for (const char* name : MathFunctionNames) root->addChild(new FunctionItem(QStringList{QString::fromLatin1(name)}));
  root->setExpanded(true);
}

void TFormLogicalDef::FormCreate() {
  FillFunctionTree();
  QTreeWidgetItem* first = TreeView3->topLevelItem(0)->child(0);
  TreeView3->setCurrentItem(first);
  // Called directly too, so the description and entry_ are set even if selecting the item raised
  // no change signal.
  TreeView3Changing(first);

  // The root must exist before LogicalsToTreeView, which uses top-level item 0 without a check,
  // and the table is read before the tree is built from it.
  TreeView2->addTopLevelItem(NewItem("Logicals"));
  ReadLogicals();
  LogicalsToTreeView();

  RegisterSignalTree(TreeRole::LogicalEditor, TreeView1);
  {
    // The tree is filled from the workspace under its lock; the block releases the lock before the
    // rest of the setup.
    MutexLock lock(WorkspaceMutex);
    RefreshGroupTree(TreeView1, true, false, 0);
  }
  PlaceAreaButtons(kMaxAreas);

  txtName->setToolTip(QStringLiteral("<= 160 char"));
  txtNote->setToolTip(QStringLiteral("<= 63 char"));
  txtUnit->setToolTip(QStringLiteral("<= 12 char"));
  txtFFS->setToolTip(QStringLiteral("<= 45 char"));
  txtGroup->setToolTip(QStringLiteral("<= 16 char"));
  QStringList bits = {QStringLiteral("Bit0: Device"), QStringLiteral("Bit1: Target value"),
                      QStringLiteral("Bit2: Quality"), QStringLiteral("Bit3: Setup"), QStringLiteral("Bit4: Material")};
  for (int b = 5; b <= 15; ++b) bits << QStringLiteral("Bit%1:").arg(b);
  txtGFlag->setToolTip(bits.join(QLatin1Char('\n')));
}

// ---- Showing and closing --------------------------------------------------------

void TFormLogicalDef::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // The timer starts before the test for a spontaneous event, because hideEvent stops it for those
  // as well. A window restored from its minimized state thus blinks again, but keeps its position
  // and is not set up anew.
  Timer1->start();
  if (event->spontaneous()) return;
  FormShow();
}

void TFormLogicalDef::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  // The blink stops for a minimized window too, while FormClose is left to a real hide, so
  // minimizing does not give back the message ownership.
  Timer1->stop();
  if (event->spontaneous()) return;
  FormClose();
}

void TFormLogicalDef::FormShow() {
  // Fonts and texts are taken on each real show, so a change of language or character set since
  // the last one takes effect. Both must be set before MakeRoomForTexts measures them.
  QFont f = font();
  f.setPointSize(FontCharset == 1 ? 9 : 10);
  setFont(f);
  setWindowTitle(UiText(SystemRuleLangStr().Label[7]));
  const TLangStr& t = CurrentLangStr();
  // Pairs a caption with its row in the language table; a wrong number shows another caption's
  // text.
  const std::pair<QLabel*, int> labels[] = {{lExpr, 8},  {lName, 9},   {lNote, 10},  {lUnit, 11},  {lTBase, 12},
                                            {lms, 13},   {lAlarm, 14}, {lHH, 15},    {lHI, 16},    {lLO, 17},
                                            {lLL, 18},   {lTree2, 19}, {lTree1, 20}, {lTree3, 21}, {lOpr, 444},
                                            {lStyle, 77}, {lLen, 74}};
  for (const auto& [label, row] : labels) label->setText(UiText(t.Label[static_cast<std::size_t>(row)]));
  Donotsort1->setText(UiText(t.Label[22]));
  Sortedby1->setText(UiText(t.Label[23]));
  Button2->setText(UiText(t.Label[24]));
  Button4->setText(UiText(t.Label[24]));
  Button3->setText(UiText(t.Label[25]));
  Button1->setText(UiText(t.Label[25]));
  Deletelogicalsignal1->setText(UiText(t.Label[27]));
  Addtotrend1->setText(UiText(t.Label[28]));
  Addtotrend2->setText(UiText(t.Label[161]));
  Collapse1->setText(UiText(t.Popu[42]));
  Collapsetree1->setText(UiText(t.Popu[42]));
  Copy1->setText(UiText(t.Popu[66]));

  // With the expression alone, the name stays visible but locked, the widgets in the list below
  // are hidden, and those not listed stay as they are.
  const bool full = !ExpressionOnly;
  txtName->setEnabled(full);
  lName->setEnabled(full);
  for (QWidget* w : std::initializer_list<QWidget*>{lNote, txtNote, lUnit, txtUnit, lTBase, txtTBase, lms, lAlarm,
                                                    txtAlarm, lHH, txtHH, lHI, txtHI, lLO, txtLO, lLL, txtLL,
                                                    TreeView2, lTree2, Button2, Button3, txtMax, lMax, txtMin, lMin})
    w->setVisible(full);
  Button1->setVisible(!full);
  Button4->setVisible(!full);
  // The texts are in their language and font now: each gets its room.
  MakeRoomForTexts(this);

  // The former owner is saved once per showing. Saving again while this form is the owner would
  // store its own handle as the former one, and FormClose could not give the ownership back.
  if (!ownerTaken_) {
    previousOwner_ = MessageOwner;
    ownerTaken_ = true;
  }
  MessageOwner = Handle();
  // Without a parent the form centres on the active window. That may already be this form, which
  // is excluded, and the screen then serves instead.
  if (QWidget* main = parentWidget() ? parentWidget() : QApplication::activeWindow(); main && main != this) {
    move(main->geometry().center() - rect().center());
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    move(screen->availableGeometry().center() - rect().center());
  }
}

void TFormLogicalDef::FormClose() {
  // The drag state is cleared even when no ownership is held; the ownership goes back once, and a
  // second call finds ownerTaken_ false.
  ResetDragState();
  if (!ownerTaken_) return;
  MessageOwner = previousOwner_;
  ownerTaken_ = false;
}

bool TFormLogicalDef::EditExpression(std::string& text, const std::string& name) {
  // The mode and saved_ are set before the modal run: the first steers FormShow, the second clears
  // the result of an earlier run. The caller's text changes just when Button1Click has accepted
  // the expression; closing the form otherwise returns false and leaves it untouched.
  ExpressionOnly = true;
  saved_ = false;
  txtExpr->setPlainText(UiText(text));
  txtName->setText(UiText(name));
  ExecModal(*this);
  if (!saved_) return false;
  text = savedText_;
  return true;
}

void TFormLogicalDef::ShowFullEditor() {
  ExpressionOnly = false;
  ExecModal(*this);
}

WindowHandle TFormLogicalDef::Handle() const {
  // The handle of a window is the widget itself; the client's message sink
  // maps it back to its parent window.
  return reinterpret_cast<WindowHandle>(static_cast<const QWidget*>(this));
}

// ---- Fields -------------------------------------------------------------------------

LogicalFields TFormLogicalDef::Fields() const {
  // Texts are handed over as code-page bytes without being checked here. Choices are indexes, with
  // -1 for none; the style is the exception and travels as text.
  LogicalFields f;
  f.Name = AnsiText(txtName->text());
  f.Expr = AnsiText(txtExpr->toPlainText());
  f.Note = AnsiText(txtNote->text());
  f.Unit = AnsiText(txtUnit->text());
  f.Style = AnsiText(txtStyle->currentText());
  f.Len = AnsiText(txtLen->text());
  f.Group = AnsiText(txtGroup->text());
  f.GFlag = AnsiText(txtGFlag->text());
  f.TBase = AnsiText(txtTBase->text());
  f.Alarm = txtAlarm->currentIndex();
  f.HH = AnsiText(txtHH->text());
  f.HI = AnsiText(txtHI->text());
  f.LO = AnsiText(txtLO->text());
  f.LL = AnsiText(txtLL->text());
  f.Max = AnsiText(txtMax->text());
  f.Min = AnsiText(txtMin->text());
  f.Opr = txtOpr->currentIndex();
  f.FFS = AnsiText(txtFFS->text());
  f.Area = AnsiText(txtArea->text());
  f.jPort = AnsiText(txtjPort->text());
  f.jCH = AnsiText(txtjCH->text());
  f.jOp = jOp->currentIndex();
  f.jValue = AnsiText(txtjValue->text());
  f.vPort = AnsiText(txtvPort->text());
  f.vCH = AnsiText(txtvCH->text());
  f.tPort = AnsiText(txttPort->text());
  f.tCH = AnsiText(txttCH->text());
  f.Reverse = Reverse->currentIndex();
  f.Syn = Syn->currentIndex();
  f.Head_s = AnsiText(txtHead_s->text());
  f.tail_s = AnsiText(txttail_s->text());
  f.Head_m = AnsiText(txtHead_m->text());
  f.tail_m = AnsiText(txttail_m->text());
  f.Dec = AnsiText(txtDec->text());
  f.DataFileNo = AnsiText(txtDataFileNo->text());
  return f;
}

void TFormLogicalDef::SetFields(const LogicalFields& f) {
  SetText(txtName, f.Name);
  // Setting the text again would drop the undo history and move the caret to the start, so an
  // unchanged expression is skipped.
  if (const QString e = UiText(f.Expr); txtExpr->toPlainText() != e) txtExpr->setPlainText(e);
  SetText(txtNote, f.Note);
  SetText(txtUnit, f.Unit);
  txtStyle->setCurrentText(UiText(f.Style));
  SetText(txtLen, f.Len);
  SetText(txtGroup, f.Group);
  SetText(txtGFlag, f.GFlag);
  SetText(txtTBase, f.TBase);
  SetChoice(txtAlarm, f.Alarm);
  SetText(txtHH, f.HH);
  SetText(txtHI, f.HI);
  SetText(txtLO, f.LO);
  SetText(txtLL, f.LL);
  SetText(txtMax, f.Max);
  SetText(txtMin, f.Min);
  SetChoice(txtOpr, f.Opr);
  SetText(txtFFS, f.FFS);
  SetText(txtArea, f.Area);
  SetText(txtjPort, f.jPort);
  SetText(txtjCH, f.jCH);
  SetChoice(jOp, f.jOp);
  SetText(txtjValue, f.jValue);
  SetText(txtvPort, f.vPort);
  SetText(txtvCH, f.vCH);
  SetText(txttPort, f.tPort);
  SetText(txttCH, f.tCH);
  SetChoice(Reverse, f.Reverse);
  SetChoice(Syn, f.Syn);
  SetText(txtHead_s, f.Head_s);
  SetText(txttail_s, f.tail_s);
  SetText(txtHead_m, f.Head_m);
  SetText(txttail_m, f.tail_m);
  SetText(txtDec, f.Dec);
  SetText(txtDataFileNo, f.DataFileNo);
}

void TFormLogicalDef::txtblank() {
  // Starts from the present fields, so a value that BlankLogicalFields does not touch stays as it
  // is on the form.
  LogicalFields f = Fields();
  BlankLogicalFields(f);
  SetFields(f);
  Memo2->clear();
}

// ---- Expression line ------------------------------------------------------------------

std::size_t TFormLogicalDef::CaretBytes() const {
  // Inserted at the start of a selection, which stays.
  const int pos = txtExpr->textCursor().selectionStart();
  // The editor counts UTF-16 units, the insert helpers count code-page bytes. The text before the
  // caret is converted and measured: two characters of two bytes each give 4, not 2.
  return AnsiText(txtExpr->toPlainText().left(pos)).size();
}

void TFormLogicalDef::InsertIntoLine(const ExprEdit& edit) {
  // The inverse of CaretBytes: setting the text resets the caret, so the bytes before the wanted
  // caret are converted back and their length in UTF-16 units is the new position. Cutting the
  // bytes first and converting afterwards keeps the position right with multi-byte characters.
  txtExpr->setPlainText(UiText(edit.text));
  QTextCursor c = txtExpr->textCursor();
  c.setPosition(static_cast<int>(UiText(edit.text.substr(0, edit.caret)).size()));
  txtExpr->setTextCursor(c);
  // The insertion usually starts from a tree or menu; returning the focus lets typing continue
  // behind the inserted text.
  txtExpr->setFocus(Qt::OtherFocusReason);
}

void TFormLogicalDef::txtExprChange() {
  const std::string text = AnsiText(txtExpr->toPlainText());
  const bool passes = ExpressionPasses(text);
  // The colour is just recorded here; the next timer tick paints it.
  checkColour_ = passes ? kWhite : kYellow;
  // An empty line is only named once a save refuses it.
  const bool blank = text.find_first_not_of(' ') == std::string::npos;
  ShowExpressionFault(passes || blank ? std::string() : ExpressionRefusal(text));
}

void TFormLogicalDef::ShowExpressionFault(const std::string& refusal) {
  lExprFault->setText(UiText(refusal));
  // The label is one line high, so a refusal too long for it can be read in full in the tool tip.
  lExprFault->setToolTip(lExprFault->text());
}

void TFormLogicalDef::Timer1Timer() {
  // Alternates between white and the recorded colour. With an accepted expression both are white
  // and nothing blinks; a line still yellow when the text becomes valid turns white on the next
  // tick.
  SetBackground(txtExpr, Background(txtExpr) == kWhite ? checkColour_ : kWhite);
  // This mark is steady, not blinking: 0.005 shows red and 0.020 white, following the field at the
  // next tick.
  SetBackground(txtTBase, StrToFloatSafe(AnsiText(txtTBase->text())) < 0.01f ? kRed : kWhite);
}

// ---- Input tree --------------------------------------------------------------------------

void TFormLogicalDef::TreeView1DblClick() {
  TreeNode* node = TreeView1->Selected();
  // Signals sit at level 2, below a connection and its root; a double click on another level
  // inserts nothing.
  if (!node || node->Level() != 2) return;
  TVarSelect picked;
  {
    MutexLock lock(WorkspaceMutex);
    // The connection is filled before the signal is read, both under one lock, so the workspace
    // cannot change between the two steps.
    if (TreeNode* connection = node->Parent()) FillConnectionNode(TreeView1, connection, false, 0);
    TreeNodeToVarSelect(node, &picked, true, false, 0);
  }
  SetText(txtDataFileNo, std::to_string(node->Root()->ImageIndex()));
  // The period is written with three decimals, so 0.05 appears as 0.050.
  SetText(txtTBase, Format("%.3f", picked.Period));
  // A signal is referred to by port and channel: port 3, channel 12 inserts [3:12] at the caret.
  InsertIntoLine(InsertReference(AnsiText(txtExpr->toPlainText()), CaretBytes(),
                                 Format("[%d:%d]", picked.Port, static_cast<int>(picked.Channel))));
}

void TFormLogicalDef::Collapsetree1Click() { CollapseTree(TreeView1); }

void TFormLogicalDef::Copy1Click() {
  TreeNode* node = TreeView1->Selected();
  if (!node) return;
  QApplication::clipboard()->setText(UiText(node->Caption()));
}

// ---- Logicals tree ---------------------------------------------------------------------------

void TFormLogicalDef::LogicalsToTreeView() {
  QTreeWidgetItem* root = TreeView2->topLevelItem(0);
  // Rebuilding removes items and expands the root; blocked signals keep these steps from reaching
  // the handlers that refuse a fold.
  const QSignalBlocker quiet(TreeView2);
  qDeleteAll(root->takeChildren());
  for (const LogicalNodeTexts& node : LogicalNodes(LogicalTableCopy())) {
    QTreeWidgetItem* item = NewItem(node.caption);
    item->setIcon(0, TreeView1->StateImage(node.stateImage));
    // The picture number goes into the role after kCaptionRole, which holds the caption bytes.
    item->setData(0, Qt::UserRole + 1, node.stateImage);
    for (const std::string& child : node.children) {
      QTreeWidgetItem* c = NewItem(child);
      c->setIcon(0, TreeView1->StateImage(kLogicalChildImage));
      c->setData(0, Qt::UserRole + 1, kLogicalChildImage);
      item->addChild(c);
    }
    root->addChild(item);
  }
  root->setExpanded(true);
  // The pressed item is gone with the old children, so deleting needs a new press first.
  pressedLogical_ = 0;
}

void TFormLogicalDef::ExprRefresh(QTreeWidgetItem* item) {
  // A setting below a logical stands for that logical. The root and a null item have level 0 and
  // end at the next test, leaving the fields unchanged.
  if (LevelOf(item) == 2) item = item->parent();
  if (LevelOf(item) != 1) return;
  std::vector<std::string> children;
  for (int i = 0; i < item->childCount(); ++i) children.push_back(CaptionOf(item->child(i)));
  // Loading starts from the present fields, so values that LoadLogicalFields does not set keep
  // what the form shows.
  LogicalFields f = Fields();
  LoadLogicalFields(CaptionOf(item), children, f);
  SetFields(f);
}

void TFormLogicalDef::TreeView2MouseDown(Qt::MouseButton button, QTreeWidgetItem* item) {
  if (!item) return;
  // The event filter runs before the tree handles the press, and a right press does not reach the
  // tree, so the item is selected here.
  TreeView2->setCurrentItem(item);
  const bool logical = LevelOf(item) == 1;
  Addtotrend1->setEnabled(logical);
  Addtotrend2->setEnabled(logical);
  Deletelogicalsignal1->setEnabled(logical);
  // Kept for Deletelogicalsignal1Click; the root or a setting gives 0, which that method refuses.
  pressedLogical_ = logical ? LogicalNumberOfCaption(CaptionOf(item)) : 0;
  // A right press opens the menu without overwriting an expression being edited, so a logical can
  // be inserted into it.
  if (button == Qt::LeftButton) ExprRefresh(item);
}

int32_t TFormLogicalDef::SelectedLogical() const {
  const QTreeWidgetItem* item = TreeView2->currentItem();
  // Gives 0 for the root, for a setting and when nothing is selected, so callers need not look at
  // the level themselves.
  return LevelOf(item) == 1 ? LogicalNumberOfCaption(CaptionOf(item)) : 0;
}

void TFormLogicalDef::TreeView2DblClick() { Addtotrend2Click(); }

void TFormLogicalDef::Addtotrend2Click() { AddLogicalToTrend(Handle(), SelectedLogical(), AddToArea); }

void TFormLogicalDef::Addtotrend1Click() {
  const int32_t n = SelectedLogical();
  if (n <= 0) return;
  // Port -1 marks a reference to a logical instead of an input signal: logical 7 inserts [-1:7].
  InsertIntoLine(InsertReference(AnsiText(txtExpr->toPlainText()), CaretBytes(), Format("[-1:%d]", n)));
}

void TFormLogicalDef::Deletelogicalsignal1Click() {
  // The logical last pressed, by its stored name: a right press selects a
  // node without loading it, so the name field may show another one.
  if (pressedLogical_ <= 0) return;
  DeleteLogical(pressedLogical_);
  LogicalsToTreeView();
  // After the rebuild no logical has been pressed; the entry is enabled again by the next press on
  // one.
  Deletelogicalsignal1->setEnabled(false);
}

void TFormLogicalDef::Collapse1Click() {
  // As the signal trees collapse: the logicals fold, the root stays open and
  // a selected setting gives its selection to its logical.
  QTreeWidgetItem* root = TreeView2->topLevelItem(0);
  if (!root) return;
  QTreeWidgetItem* keep = TreeView2->currentItem();
  if (LevelOf(keep) == 2) keep = keep->parent();
  // A right press on a name arms refuse2_ before this menu opens. Without the blocker, the first
  // fold would be taken for the one to refuse and be undone.
  const QSignalBlocker quiet(TreeView2);
  for (int i = 0; i < root->childCount(); ++i) root->child(i)->setExpanded(false);
  if (keep) TreeView2->setCurrentItem(keep);
}

// ---- Function tree ---------------------------------------------------------------------------

void TFormLogicalDef::TreeView3Changing(QTreeWidgetItem* item) {
  Memo2->clear();
  if (LevelOf(item) != 1) return;
  // Kept for TreeView3DblClick, which inserts this entry.
  entry_ = AnsiText(item->text(0));
  Memo2->setPlainText(UiText(MathFunctionHelp(entry_)));
}

void TFormLogicalDef::TreeView3DblClick() {
  if (entry_.empty()) return;
  InsertIntoLine(InsertFunctionEntry(AnsiText(txtExpr->toPlainText()), CaretBytes(), entry_));
}

void TFormLogicalDef::Donotsort1Click() {
  // Sorting has to be off before the refill, or the new items would be sorted again. Turning it
  // off alone would leave the alphabetical order; the refill restores that of MathFunctionNames.
  TreeView3->setSortingEnabled(false);
  FillFunctionTree();
}

void TFormLogicalDef::Sortedby1Click() {
  TreeView3->setSortingEnabled(true);
  TreeView3->sortByColumn(0, Qt::AscendingOrder);
}

// ---- Buttons ---------------------------------------------------------------------------------

void TFormLogicalDef::Button2Click() {
  txtblank();
  // Set after the blanking, which works on the name field as well, so a new logical starts with
  // this name.
  txtName->setText(QStringLiteral("Logical_00"));
  txtName->setFocus(Qt::OtherFocusReason);
}

void TFormLogicalDef::Button3Click() {
  LogicalFields f = Fields();
  if (!SaveLogical(Handle(), f)) {
    checkColour_ = kYellow;
    // An empty line gets its reason here, which txtExprChange leaves out while typing. The fields
    // and the tree stay as they were after a refusal.
    ShowExpressionFault(ExpressionRefusal(f.Expr));
    return;
  }
  checkColour_ = kWhite;
  // Writes back the same f that was handed to the save, so the form agrees with it before the tree
  // is rebuilt.
  SetFields(f);
  LogicalsToTreeView();
}

void TFormLogicalDef::Button4Click() { txtExpr->clear(); }

void TFormLogicalDef::Button1Click() {
  const std::string text = AnsiText(txtExpr->toPlainText());
  if (!ExpressionPasses(text)) {
    checkColour_ = kYellow;
    ShowExpressionFault(ExpressionRefusal(text));
    return;
  }
  checkColour_ = kWhite;
  // The result is stored before accept() ends the modal run, because EditExpression reads saved_
  // and savedText_ right after it. A refused expression keeps the form open.
  savedText_ = text;
  saved_ = true;
  accept();
}

// ---- Presses on the trees ----------------------------------------------------------------------

bool TFormLogicalDef::eventFilter(QObject* watched, QEvent* event) {
  const bool input = watched == TreeView1->viewport();
  const bool logicals = watched == TreeView2->viewport();
  // Returning false from here on lets the tree handle the event itself; true keeps it from the
  // tree.
  if (!input && !logicals) return QDialog::eventFilter(watched, event);
  QTreeWidget* tree = input ? static_cast<QTreeWidget*>(TreeView1) : TreeView2;
  bool& refuse = input ? refuse1_ : refuse2_;
  if (event->type() == QEvent::MouseButtonPress) {
    const auto* e = static_cast<QMouseEvent*>(event);
    const QPoint pos = e->position().toPoint();
    QTreeWidgetItem* item = tree->itemAt(pos);
    // Each press starts unarmed, so a flag left by an earlier click cannot refuse a later fold.
    refuse = false;
    const bool onText = input ? TreeView1->OnItemText(item, pos) : OnItemText(tree, item, pos);
    // Armed on the names a double click acts on: signals at level 2 of the input tree, logicals at
    // level 1 of the other. A press beside the name or on the fold mark leaves folding alone.
    if (onText && LevelOf(item) == (input ? 2 : 1)) refuse = true;
    if (logicals) {
      TreeView2MouseDown(e->button(), item);
      if (e->button() == Qt::RightButton) {
        if (item) PopupMenu2->popup(e->globalPosition().toPoint());
        // The right press is kept from the tree even on an empty spot, where no menu opens.
        return true;
      }
    }
    return false;
  }
  if (input && event->type() == QEvent::MouseButtonRelease) {
    // The shared press handling starts a signal drag for the trend display;
    // from this modal window there is nowhere to drop it.
    ResetDragState();
    return false;
  }
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (input)
      TreeView1DblClick();
    else
      TreeView2DblClick();
    // The second press of a double click arrives as this event, not as a press, so the flag still
    // tells where the first press fell. Beside the name it is false, and the tree folds or unfolds
    // as usual.
    if (refuse) {
      refuse = false;
      return true;  // inserted without folding the node
    }
  }
  return false;
}

// ---- Openers ---------------------------------------------------------------------------------

TFormLogicalDef* LogicalDefForm() {
  // The pointer turns null when the form is destroyed, so the next call makes a new one instead of
  // using a dead object. The form has no parent and is built on first use, which is also when it
  // reads the logicals.
  static QPointer<TFormLogicalDef> form;
  if (!form) form = new TFormLogicalDef(nullptr);
  return form;
}

void ToolButton55Click() { LogicalDefForm()->ShowFullEditor(); }

void Definelogicalsignals1Click() { LogicalDefForm()->ShowFullEditor(); }

void InstallLogicalExpressionEditor() {
  // The form is looked up when an expression is edited, so installing the editor creates no
  // window, and a form destroyed in between is replaced.
  SetExpressionEditor([](std::string& text, const std::string& name) {
    return LogicalDefForm()->EditExpression(text, name);
  });
}

}  // namespace zym
