/*
 * Edits one signal of the configuration on three tabbed pages. The table from SignalFieldRows
 * drives the form: BuildPages makes one control per row, and Fill and Values carry texts and list
 * indexes between the controls and the signal in that same row order. SignalNode must name the
 * signal before the show; FormShow looks it up, loads it and notes its place in EditedConnection.
 * Changes of address or type rerun the address check, whose result decides whether Ok may store.
 * Ok writes through ChangeSignal and then refreshes the tree node.
 */
#include "client/editors/ui/signal_dialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "client/controls/ui/modal_loops.h"
#include "client/config/signal_trees.h"
#include "client/editors/edited_connection.h"
#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "client/editors/ui/s7_var_dialog.h"
#include "client/controls/ui/ui_text.h"
#include "common/client/language_texts.h"
#include "common/convert.h"

namespace zym {

namespace {

template <typename W>
W* Named(W* w, const std::string& name) {
  w->setObjectName(QString::fromStdString(name));
  return w;
}

// The label and the hint beside each control of the field table, with their
// design captions.
struct ControlLabels {
  const char* Control;
  const char* Label;
  const char* Caption;
  // Null means the control has no hint column.
  const char* Hint = nullptr;
  // Stays empty for the hints whose text FormShow fills in from SignalLengthHints.
  const char* HintText = "";
};

// Control must match a control name of the field table exactly, because that is the lookup key.
// The label and hint names become keys of labels_, where FormShow and ApplyTexts look for them.
const ControlLabels kLabels[] = {
    {"Name", "LName", "Name", "LNameHint"},
    {"Note", "LNote", "Address / Note", "LNoteHint"},
    {"Zym_symbol", "LZym_symbol", "Field / Zym_symbol", "LSymbolHint"},
    {"txtExpressions", "Lexpressions", "Expressions(Double click to edit)", "LExpressionHint"},
    {"unita", "LUnit", "Unit", "LUnitHint"},
    {"Offseta", "LOffset", "Offset"},
    {"Factora", "LFactor", "Factor"},
    {"Stylea", "LStyle", "Style"},
    {"PLCBit", "LPLCBit", "PLC variable bit"},
    {"StrLena", "LStrLen", "length", "LStrLenHint"},
    {"Edit1", "Label21", "Decimal digit", "Label22", "0 ~ 10"},
    {"ComboBox1", "Label23", "Statistic style"},
    {"txtRate", "LRate", "Multiple rate", "Label24", "0 ~ 4294967295"},
    {"txtModbusAdr", "lModbusAdr", "Modbus address"},
    {"txtGroup", "LGroup", "Group name", "LGroupHint"},
    {"Alarma", "LAlarm", "Alarm"},
    {"HHa", "LHH", "HH"},
    {"HIa", "LHI", "HI"},
    {"LOa", "LLO", "LO"},
    {"LLa", "LLL", "LL"},
    {"txtMax", "LMax", "Max"},
    {"txtMin", "LMin", "Min"},
    {"txtTrendSecond", "Label27", "Trend time interval", "Label28", "Seconds (<=65535)"},
    {"Operationa", "LOperation", "Operation"},
    {"txtspotCheck", "Label30", "spot Check mode", "Label31", "0 ~ 8"},
    {"txtTableName", "LTableName", "TableName"},
    {"txtTableNote", "LTableNote", "TableNote"},
    {"txtCodeA", "LCodeA", "CodeA"},
    {"txtNameA", "LNameA", "NameA"},
    {"txtCodeB", "LCodeB", "CodeB"},
    {"txtNameB", "LNameB", "NameB"},
    {"txtCodeC", "LCodeC", "CodeC"},
    {"txtNameC", "LNameC", "NameC"},
    {"txtid", "Lid", "Platform id"},
    {"Area", "LArea", "Area"},
    {"jPort", "LjPort", "jPort"},
    {"jCH", "LjCH", "jCH"},
    {"jOp", "LjOp", "jOp"},
    {"jValue", "LjValue", "jValue"},
    {"vPort", "LvPort", "vPort"},
    {"vCH", "LvCH", "vCH"},
    {"tPort", "LtPort", "tPort"},
    {"tCH", "LtCH", "tCH"},
    {"Reverse", "LReverse", "Reverse"},
    {"Syn", "LSyn", "Syn"},
    {"sHead", "LsHead", "Head(s)"},
    {"sTail", "LsTail", "Tail(s)"},
    {"mHead", "LmHead", "Head(m)"},
    {"mTail", "LmTail", "Tail(m)"},
};

// Returns null for a control without an entry; BuildPages then places the control alone, with no
// label.
const ControlLabels* LabelsOf(const char* control) {
  for (const ControlLabels& l : kLabels)
    if (std::string(l.Control) == control) return &l;
  return nullptr;
}

QStringList Items(const std::vector<std::string>& items) {
  QStringList l;
  for (const std::string& s : items) l << UiText(s);
  return l;
}

// Reads whichever of the three control kinds the widget is; another kind or a null pointer gives
// an empty text.
std::string TextOf(const QWidget* w) {
  if (const auto* e = qobject_cast<const QLineEdit*>(w)) return AnsiText(e->text());
  if (const auto* m = qobject_cast<const QPlainTextEdit*>(w)) return AnsiText(m->toPlainText());
  if (const auto* c = qobject_cast<const QComboBox*>(w)) return AnsiText(c->currentText());
  return {};
}

// A memo is replaced only when its text differs, so its cursor stays.
void SetMemo(QPlainTextEdit* m, const QString& text) {
  // setPlainText emits textChanged, which for the address runs NoteChange. An equal text emits
  // nothing, and the result of the last check stands.
  if (m->toPlainText() != text) m->setPlainText(text);
}

}  // namespace

TfmVar::TfmVar(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmVar"));
  setWindowTitle(QStringLiteral("Edit Variable"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = Named(new OwnerDrawnTabWidget(this), "PageControl1");
  layout->addWidget(PageControl1);
  TabSheet1 = Named(new QWidget, "TabSheet1");
  TabSheet2 = Named(new QWidget, "TabSheet2");
  TabSheet3 = Named(new QWidget, "TabSheet3");
  PageControl1->addTab(TabSheet1, QStringLiteral("Base information"));
  PageControl1->addTab(TabSheet2, QStringLiteral("Alarm and operation set"));
  PageControl1->addTab(TabSheet3, QStringLiteral("Quality data record"));
  BuildPages();

  BitBtn1 = Named(new QPushButton(QStringLiteral("Ok"), this), "BitBtn1");
  BitBtn2 = Named(new QPushButton(QStringLiteral("&Cancel"), this), "BitBtn2");
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {BitBtn1, BitBtn2}) {
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  layout->addLayout(buttons);
  // Registered like a field so that RunEnter can find the button by name when it is the next
  // target of Enter.
  controls_["BitBtn1"] = BitBtn1;
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  // Must follow BuildPages, since it looks up the controls by name and at() throws for one that is
  // not there yet.
  BuildEnter();
}

void TfmVar::BuildPages() {
  QWidget* sheets[3] = {TabSheet1, TabSheet2, TabSheet3};
  QGridLayout* grids[3];
  int rows[3] = {0, 0, 0};
  for (int p = 0; p < 3; ++p) grids[p] = new QGridLayout(sheets[p]);

  for (const SignalFieldRow& r : SignalFieldRows()) {
    // Pages count from 1 in the table and from 0 in the arrays, so page 2 lands on sheets[1], the
    // alarm page.
    QWidget* page = sheets[r.Page - 1];
    QWidget* w = nullptr;
    switch (r.Kind) {
      case FieldControl::Memo: {
        auto* m = new QPlainTextEdit(page);
        // Without this, Tab would write a tab character into the memo instead of moving on.
        m->setTabChangesFocus(true);
        m->setMaximumHeight(48);
        w = m;
        break;
      }
      case FieldControl::Edit:
        w = new QLineEdit(page);
        break;
      case FieldControl::List:
      case FieldControl::EditableList: {
        auto* c = new QComboBox(page);
        c->setEditable(r.Kind == FieldControl::EditableList);
        // Keeps a typed entry from being added to the list when Enter is pressed.
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(13);
        c->addItems(Items(r.Entries));
        // Filling an empty combo box selects its first entry; -1 takes that back, so nothing is
        // chosen until Fill.
        c->setCurrentIndex(-1);
        w = c;
        break;
      }
    }
    Named(w, r.Control);
    // The position in fields_ equals the row number in the table. Fill and Values rely on this, so
    // each row must add exactly one widget.
    fields_.push_back(w);
    controls_[r.Control] = w;
    QGridLayout* g = grids[r.Page - 1];
    // Each page counts its own rows. The label goes into column 0, the control into column 1 and
    // the hint into column 2.
    const int row = rows[r.Page - 1]++;
    if (const ControlLabels* l = LabelsOf(r.Control)) {
      labels_[l->Label] = Named(new QLabel(QString::fromLatin1(l->Caption), page), l->Label);
      g->addWidget(labels_[l->Label], row, 0);
      if (l->Hint) {
        labels_[l->Hint] = Named(new QLabel(QString::fromLatin1(l->HintText), page), l->Hint);
        g->addWidget(labels_[l->Hint], row, 2);
      }
    }
    g->addWidget(w, row, 1);
  }

  // The named members are shortcuts into controls_. A name missing from the table throws here, and
  // the static casts below hold only while the row's kind fits: Edit for edit(), List or
  // EditableList for list(), Memo for the three memos.
  auto field = [this](const char* name) { return controls_.at(name); };
  Name = static_cast<QPlainTextEdit*>(field("Name"));
  Note = static_cast<QPlainTextEdit*>(field("Note"));
  txtExpressions = static_cast<QPlainTextEdit*>(field("txtExpressions"));
  auto edit = [&](const char* name) { return static_cast<QLineEdit*>(field(name)); };
  auto list = [&](const char* name) { return static_cast<QComboBox*>(field(name)); };
  Zym_symbol = edit("Zym_symbol");
  unita = edit("unita");
  Offseta = edit("Offseta");
  Factora = edit("Factora");
  StrLena = edit("StrLena");
  Edit1 = edit("Edit1");
  txtRate = edit("txtRate");
  txtModbusAdr = edit("txtModbusAdr");
  txtGroup = edit("txtGroup");
  HHa = edit("HHa");
  HIa = edit("HIa");
  LOa = edit("LOa");
  LLa = edit("LLa");
  txtMax = edit("txtMax");
  txtMin = edit("txtMin");
  txtTrendSecond = edit("txtTrendSecond");
  txtspotCheck = edit("txtspotCheck");
  jPort = edit("jPort");
  jCH = edit("jCH");
  jValue = edit("jValue");
  vPort = edit("vPort");
  vCH = edit("vCH");
  tPort = edit("tPort");
  tCH = edit("tCH");
  Stylea = list("Stylea");
  PLCBit = list("PLCBit");
  ComboBox1 = list("ComboBox1");
  Alarma = list("Alarma");
  Operationa = list("Operationa");
  Area = list("Area");
  jOp = list("jOp");
  Reverse = list("Reverse");
  Syn = list("Syn");
  LName = labels_.at("LName");
  LNote = labels_.at("LNote");
  txtTrendSecond->setToolTip(QStringLiteral("Seconds (<=65535)"));

  // The address hints right of the address.
  QGridLayout* g1 = grids[0];
  const int noteRow = 1;
  S71 = Named(new QLabel(QStringLiteral("----"), TabSheet1), "S71");
  S72 = Named(new QLabel(QStringLiteral("->"), TabSheet1), "S72");
  S73 = Named(new QPlainTextEdit(TabSheet1), "S73");
  S73->setReadOnly(true);
  S73->setFocusPolicy(Qt::NoFocus);
  auto* hints = new QHBoxLayout;
  hints->addWidget(S71);
  hints->addWidget(S72);
  hints->addWidget(S73);
  // The hints span six grid rows from the address row down, in column 3, so they do not stretch
  // the row of the address itself.
  g1->addLayout(hints, noteRow, 3, 6, 1);

  // The Modbus ranges below the Modbus address.
  int row = rows[0];
  Label25 = Named(new QLabel(TabSheet1), "Label25");
  Label26 = Named(new QLabel(TabSheet1), "Label26");
  // Row numbering goes on from the first row that the table left free on page 1, so these widgets
  // cannot overlap the fields above.
  g1->addWidget(Label25, row++, 1, 1, 2);
  g1->addWidget(Label26, row++, 1, 1, 2);

  // The group mask and its boxes.
  labels_["LGFlag"] = Named(new QLabel(QStringLiteral("Group Flag"), TabSheet1), "LGFlag");
  txtGFlag = Named(new QLineEdit(TabSheet1), "txtGFlag");
  txtGFlag1 = Named(new QLineEdit(TabSheet1), "txtGFlag1");
  // The mask is shown in two notations but changed only through the check boxes, so neither field
  // takes input.
  txtGFlag->setEnabled(false);
  txtGFlag1->setEnabled(false);
  auto* mask = new QHBoxLayout;
  mask->addWidget(txtGFlag);
  mask->addWidget(txtGFlag1);
  g1->addWidget(labels_["LGFlag"], row, 0);
  g1->addLayout(mask, row++, 1, 1, 2);
  auto* boxes = new QGridLayout;
  for (int n = 0; n < 16; ++n) {
    CheckBoxes[static_cast<std::size_t>(n)] = Named(
        new QCheckBox(QString::fromStdString(GroupBoxCaptions()[static_cast<std::size_t>(n)]), TabSheet1),
        "CheckBox" + std::to_string(n));
    // Four boxes to a row: box 6 goes to row 1, column 2.
    boxes->addWidget(CheckBoxes[static_cast<std::size_t>(n)], n / 4, n % 4);
    // clicked fires for the user but not for setChecked, so loading a signal does not run this
    // handler; Fill writes the mask texts itself.
    connect(CheckBoxes[static_cast<std::size_t>(n)], &QCheckBox::clicked, this, [this] { CheckBoxMouseUp(); });
  }
  g1->addLayout(boxes, row++, 0, 1, 4);

  connect(Note, &QPlainTextEdit::textChanged, this, [this] { NoteChange(); });
  connect(Stylea, &QComboBox::currentTextChanged, this, [this] { StyleaChange(); });
  // The address hints and the check are refreshed for these two lists as well as for the type.
  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { StyleaChange(); });
  connect(PLCBit, &QComboBox::currentIndexChanged, this, [this] { StyleaChange(); });
  // Mouse events of a text edit arrive at its viewport and key events at the edit itself, so the
  // filter is needed on both.
  Note->viewport()->installEventFilter(this);
  txtExpressions->viewport()->installEventFilter(this);
  for (QPlainTextEdit* m : {Name, Note, txtExpressions}) m->installEventFilter(this);
}

void TfmVar::BuildEnter() {
  Enter = new EnterChain(this);
  for (const SignalFieldRow& r : SignalFieldRows()) {
    if (r.Kind != FieldControl::Edit) continue;  // the memos move in eventFilter, lists keep Enter
    // A copy, because the lambda keeps the name long after this loop has ended.
    const std::string name = r.Control;
    Enter->OnEnter(controls_.at(name), [this, name] { RunEnter(name); });
  }
}

// Finishes one field and moves on. A line edit may first get its text rewritten; then the targets,
// which depend on the field and the signal type, are tried in order and the first enabled one gets
// the focus. Names without a control are skipped.
void TfmVar::RunEnter(const std::string& control) {
  QWidget* w = Control(control);
  if (auto* e = qobject_cast<QLineEdit*>(w))
    if (const std::optional<std::string> text = EnterRewrite(control, AnsiText(e->text()))) e->setText(UiText(*text));
  std::vector<QWidget*> next;
  for (const std::string& n : EnterTargets(control, AnsiText(Stylea->currentText())))
    if (QWidget* t = Control(n)) next.push_back(t);
  EnterChain::FocusFirstEnabled(next);
  ShowFocusMovedByEnter(w);  // the memos' Enter comes here past the chain
}

QWidget* TfmVar::Control(const std::string& name) const {
  const auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

QLabel* TfmVar::Label(const std::string& name) const {
  const auto it = labels_.find(name);
  return it == labels_.end() ? nullptr : it->second;
}

// Returns the values in table row order, as StoreSignal receives them. A list gives both its text
// and its index; the other controls carry -1 as index.
std::vector<FieldValue> TfmVar::Values() const {
  std::vector<FieldValue> values;
  values.reserve(fields_.size());
  for (QWidget* w : fields_) {
    FieldValue v{TextOf(w), -1};
    if (const auto* c = qobject_cast<const QComboBox*>(w)) v.Index = c->currentIndex();
    values.push_back(std::move(v));
  }
  return values;
}

void TfmVar::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // the window system showing it again: not a new show
  FormShow();
}

void TfmVar::FormShow() {
  QFont f = font();
  f.setPointSize(DialogFontSize());
  setFont(f);
  PageControl1->Bar()->SetCaptionPointSize(DialogFontSize());

  // Cleared before the lookup, so that when the signal is not found the form has no target and Ok
  // does nothing, rather than writing to the signal of an earlier show.
  EditedConnection.reset();
  SignalLocation where;
  TVar v;
  uint16_t kind = 0;
  if (!FindEditedSignal(SignalNode, &where, &v, &kind)) return;
  FileRow = where.FileRow;
  PortNumber = where.PortNumber;
  ConnectionIndex = where.ConnectionIndex;
  Channel = where.Channel;
  EditedConnection = where;

  const LengthHints h = SignalLengthHints();
  const std::pair<const char*, const std::string*> hints[] = {
      {"LNameHint", &h.Name}, {"LNoteHint", &h.Note},     {"LSymbolHint", &h.Symbol},    {"LUnitHint", &h.Unit},
      {"LStrLenHint", &h.StrLen}, {"LGroupHint", &h.Group}, {"LExpressionHint", &h.Expression}};
  // Each name here must be in the label table, because the result of Label is used without a null
  // test.
  for (const auto& [label, text] : hints) Label(label)->setText(QString::fromStdString(*text));

  // Fill changes the address and the type one after the other, and ConnectionKind still belongs to
  // the previous signal. The flag holds back the change handlers until everything is loaded;
  // S73Refresh and NoteChange then run once by hand.
  filling_ = true;
  Fill(v);
  filling_ = false;
  // Has to be set before the calls below: the hints, the address check and the caption of the name
  // all depend on it.
  ConnectionKind = kind;
  const bool hinted = ShowsAddressHints(kind);
  for (QWidget* w : std::initializer_list<QWidget*>{S71, S72, S73}) w->setVisible(hinted);
  S73Refresh();
  NoteChange();
  ApplyTexts();

  // The tab page is not reset here, so the focus goes to the first field of whichever page is
  // open, or to Ok on the quality page.
  switch (PageControl1->currentIndex()) {
    case 0: Name->setFocus(Qt::OtherFocusReason); break;
    case 1: HHa->setFocus(Qt::OtherFocusReason); break;
    default: BitBtn1->setFocus(Qt::OtherFocusReason); break;
  }
}

// Loads the controls from the signal by row position. It expects filling_ to be set by the caller,
// since its changes emit the same signals as typing.
void TfmVar::Fill(const TVar& v) {
  const std::vector<FieldValue> values = ShowSignal(v);
  const auto& rows = SignalFieldRows();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    QWidget* w = fields_[i];
    const QString text = UiText(values[i].Text);
    if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(text);
    else if (auto* m = qobject_cast<QPlainTextEdit*>(w)) m->setPlainText(text);
    else if (auto* c = qobject_cast<QComboBox*>(w)) {
      c->setCurrentIndex(values[i].Index);
      // The text comes after the index: setting the index replaces the edit text, and a value
      // outside the list would be lost.
      if (c->isEditable()) c->setEditText(text);
    }
  }
  const uint16_t gflag = v.GFlag;
  const GroupBoxes boxes = GroupBoxesOf(gflag);
  for (std::size_t n = 0; n < boxes.size(); ++n) CheckBoxes[n]->setChecked(boxes[n]);
  // Written here because setChecked does not trigger CheckBoxMouseUp.
  txtGFlag->setText(QString::fromStdString(GFlagHexText(gflag)));
  txtGFlag1->setText(QString::fromStdString(GFlagDecimalText(gflag)));
}

// Runs at each show, so a changed language takes effect the next time the form opens. Labels not
// named here keep their design captions. ConnectionKind must already be current, as the caption of
// the name depends on it.
void TfmVar::ApplyTexts() {
  const TLangStr& t = CurrentLangStr();
  setWindowTitle(UiText(SystemRuleLangStr().Label[71]));
  PageControl1->setTabText(0, UiText(t.Label[85]));
  PageControl1->setTabText(1, UiText(t.Label[86]));
  PageControl1->setTabText(2, UiText(t.Label[87]));
  LName->setText(UiText(NameColumnCaption(ConnectionKind, true)));
  const std::pair<const char*, int> labels[] = {
      {"LNote", 279},       {"LUnit", 11},       {"LStrLen", 74}, {"LOffset", 75}, {"LFactor", 76},
      {"LStyle", 77},       {"LZym_symbol", 428}, {"LAlarm", 78}, {"LHH", 79},     {"LHI", 80},
      {"LLO", 81},          {"LLL", 82},         {"LOperation", 444}, {"LArea", 482}, {"Lexpressions", 740},
      {"Label27", 517},     {"Label30", 521},
  };
  for (const auto& [label, row] : labels) Label(label)->setText(UiText(t.Label[static_cast<std::size_t>(row)]));
  const std::pair<const char*, int> messages[] = {
      {"Label21", 101}, {"Label23", 105}, {"LRate", 116}, {"lModbusAdr", 119}};
  for (const auto& [label, row] : messages) Label(label)->setText(UiText(t.Message[static_cast<std::size_t>(row)]));
  BitBtn1->setText(UiText(t.Confirm));
  BitBtn2->setText(UiText(t.Cancel));
}

// Rebuilds the texts that depend on the connection kind and the type: the address examples beside
// the field and the two range lines below it.
void TfmVar::S73Refresh() {
  const std::string type = AnsiText(Stylea->currentText());
  QStringList lines;
  for (const std::string& l : AddressHints(ConnectionKind, type)) lines << UiText(l);
  S73->setPlainText(lines.join(QLatin1Char('\n')));
  const auto [first, second] = ModbusRangeTexts(type);
  Label25->setText(QString::fromStdString(first));
  Label26->setText(QString::fromStdString(second));
}

void TfmVar::NoteChange() {
  if (filling_) return;
  // The result depends on the connection kind, the type and the length as well as on the address.
  // It is kept because Ok refuses to store while it is false; the pale yellow background shows the
  // same state to the user.
  NoteValid = AddressValid(ConnectionKind, AnsiText(Stylea->currentText()), AnsiText(Note->toPlainText()),
                           AnsiText(StrLena->text()));
  QPalette pal = Note->palette();
  pal.setColor(QPalette::Base, NoteValid ? QColor(255, 255, 255) : QColor(255, 255, 192));
  Note->setPalette(pal);
}

// Serves all three connected lists. The hints and the validity are both worked out from the type,
// so they are refreshed together.
void TfmVar::StyleaChange() {
  if (filling_) return;
  S73Refresh();
  NoteChange();
}

void TfmVar::NoteDblClick() {
  if (!OpensS7Builder(ConnectionKind)) return;
  TFormS7var* builder = S7OperandDialog();
  S7OperandBuilder& s = builder->State();
  const std::string type = AnsiText(Stylea->currentText());
  s.ConnectionKind = static_cast<uint8_t>(ConnectionKind);
  s.NumericType = type != "BIT";
  // The builder dialog reads its starting operand from this control when it is shown, so the text
  // must be set before ExecModal.
  builder->Notation->setText(UiText(Trim(AnsiText(Note->toPlainText()))));
  s.TypeName = type;
  // The dialog is shared and keeps its state, so a confirmation from an earlier use has to be
  // cleared; only its OK button sets it again.
  s.Confirmed = false;
  s.Loading = true;
  ExecModal(*builder);
  if (!s.Confirmed) return;
  // The address is first checked against the old type. If the type text then changes, StyleaChange
  // checks again, so the final result fits both new values.
  Note->setPlainText(builder->Notation->text());
  Stylea->setEditText(builder->DataType->currentText());
}

uint16_t TfmVar::GroupCalc() const {
  GroupBoxes boxes{};
  for (std::size_t n = 0; n < boxes.size(); ++n) boxes[n] = CheckBoxes[n]->isChecked();
  // The qualifier is needed: a plain GroupCalc would find this member, which takes no argument,
  // and hide the free function.
  return zym::GroupCalc(boxes);
}

// Rebuilds the mask from all sixteen boxes instead of flipping one bit, so the texts cannot drift
// from the boxes.
void TfmVar::CheckBoxMouseUp() {
  const uint16_t gflag = GroupCalc();
  txtGFlag->setText(QString::fromStdString(GFlagHexText(gflag)));
  txtGFlag1->setText(QString::fromStdString(GFlagDecimalText(gflag)));
}

void TfmVar::txtExpressionsDblClick() {
  std::string text = AnsiText(txtExpressions->toPlainText());
  // The memo is replaced only when the expression was accepted; on a cancel it keeps its text.
  if (EditExpression(text, AnsiText(Name->toPlainText()))) txtExpressions->setPlainText(UiText(text));
  // Done after either outcome, to bring this dialog back to the front once the expression editor
  // has closed.
  raise();
  activateWindow();
}

void TfmVar::BitBtn1Click() {
  // EditedConnection is empty when the last show did not find its signal, so there is no place to
  // store to.
  if (!SignalNode || !EditedConnection) return;
  if (ConfirmUppercasesAddress(ConnectionKind))
    SetMemo(Note, UiText(CheckedAddressText(AnsiText(Note->toPlainText()))));  // runs the check again
  // Must come after the rewrite above, which can change NoteValid through textChanged. The form
  // stays open with the address marked, and nothing has been stored yet.
  if (!NoteValid) return;
  // The controls are read before ChangeSignal, so the callback only has to apply finished values
  // to the signal.
  const std::vector<FieldValue> values = Values();
  const uint16_t gflag = GroupCalc();
  bool limited = false;
  TVar stored;
  const bool written = ChangeSignal(*EditedConnection, [&](TVar& v) {
    limited = StoreSignal(values, v);
    v.GFlag = gflag;
    // Copied out so that the tree node can be refreshed with exactly what was stored, after
    // ChangeSignal has returned.
    stored = v;
  });
  if (written) {
    // StoreSignal reported that it limited the length, so the field is brought in line with the
    // stored value.
    if (limited) StrLena->setText(QString::number(kMaxStringLength));
    RefreshSignalNode(SignalNode, EditedConnection->Channel, stored);
  }
  done(1);
}

// A result other than the 1 of Ok, so a caller can tell the two buttons apart.
void TfmVar::BitBtn2Click() { done(2); }

bool TfmVar::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    if (watched == Note->viewport()) {
      NoteDblClick();
      return true;
    }
    if (watched == txtExpressions->viewport()) {
      txtExpressionsDblClick();
      return true;
    }
  }
  // The name is one line: Enter moves on from it at once and writes no line
  // break. The address and the expression take the line break of the key,
  // and its release moves on, from the memo that had the press only (the
  // release of the name's Enter comes to the address).
  if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool press = event->type() == QEvent::KeyPress;
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !key->isAutoRepeat()) {
      if (watched == Name && press) {
        // Forgets any earlier press, because RunEnter moves the focus and the release of this key
        // then arrives at another control.
        enterPressedIn_ = nullptr;
        RunEnter("Name");
        return true;
      }
      for (QPlainTextEdit* m : {Note, txtExpressions}) {
        if (watched != m) continue;
        if (press) {
          enterPressedIn_ = m;
          // Returning false lets the memo handle the key and insert its line break; the move waits
          // for the release.
          return false;
        }
        // Example: Enter pressed in the name moves the focus to the address, which then gets the
        // release. enterPressedIn_ is null, not the address, so the release is swallowed;
        // otherwise a single key press would jump past the address as well.
        if (enterPressedIn_ != m) return true;
        // Cleared before moving on, so one press moves the focus only once.
        enterPressedIn_ = nullptr;
        RunEnter(m->objectName().toStdString());
        return true;
      }
      if (watched == Name) return true;  // a release after a press elsewhere
    }
  }
  return QDialog::eventFilter(watched, event);
}

TfmVar* SignalEditor(QWidget* owner) {
  // The editor is kept for later calls, and only the first one sets its owner. If that owner
  // destroys it, the QPointer turns null and the next call builds a new editor.
  static QPointer<TfmVar> editor;
  if (!editor) editor = new TfmVar(owner);
  return editor;
}

}  // namespace zym
