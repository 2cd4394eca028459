/*
 * The dialog is a view over an S7OperandBuilder, which holds the operand text and works out the
 * lists, fields and visible groups. Each press, typed change or arrow click goes to a builder
 * method, and Sync then copies the whole builder state back into the controls. The opener fills
 * State() and the text of Notation before the show, runs the dialog modally, and afterwards reads
 * Confirmed, Notation and DataType. One dialog serves the whole run, so the builder state lasts
 * from one show to the next.
 */
#include "client/editors/ui/s7_var_dialog.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/controls/ui/ui_text.h"

namespace zym {

namespace {

template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QLabel* Caption(QWidget* parent, const char* name, const char* text, int x, int y) {
  auto* l = Named(new QLabel(QString::fromLatin1(text), parent), name);
  l->move(x, y);
  return l;
}

// Refills the list only when its count or a text differs, so an unchanged list is not rebuilt
// under the mouse press that led here. The row is set in both cases; that emits no itemPressed, so
// the press handlers do not run again.
void SetList(QListWidget* list, const std::vector<std::string>& items, int selected) {
  QStringList l;
  for (const std::string& s : items) l << QString::fromStdString(s);
  bool same = list->count() == l.size();
  for (int i = 0; same && i < l.size(); ++i) same = list->item(i)->text() == l[i];
  if (!same) {
    list->clear();
    list->addItems(l);
  }
  list->setCurrentRow(selected);
}

// setText moves the cursor to the end, so a field that already shows the text is left alone and
// typing in the middle of it goes on undisturbed.
void SetText(QLineEdit* e, const std::string& text) {
  const QString t = UiText(text);
  if (e->text() != t) e->setText(t);
}

}  // namespace

// Two buttons of 11 pixels with no margin or spacing fill the fixed height of 22. The callbacks
// are tested at each click, so they may be assigned after construction or left empty.
SpinButton::SpinButton(QWidget* parent) : QWidget(parent) {
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(0, 0, 0, 0);
  v->setSpacing(0);
  Up = new QToolButton(this);
  Up->setArrowType(Qt::UpArrow);
  Up->setObjectName(QStringLiteral("Up"));
  Down = new QToolButton(this);
  Down->setArrowType(Qt::DownArrow);
  Down->setObjectName(QStringLiteral("Down"));
  for (QToolButton* b : {Up, Down}) {
    b->setFixedSize(16, 11);
    v->addWidget(b);
  }
  connect(Up, &QToolButton::clicked, this, [this] { if (OnUp) OnUp(); });
  connect(Down, &QToolButton::clicked, this, [this] { if (OnDown) OnDown(); });
  setFixedSize(16, 22);
}

TFormS7var::TFormS7var(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormS7var"));
  setWindowTitle(QStringLiteral("S7 Operand Constuctor"));
  setModal(true);
  setFixedSize(490, 250);

  Caption(this, "LNotation", "Operand Notation", 8, 8);
  Notation = Named(new QLineEdit(this), "Notation");
  Notation->setReadOnly(true);
  Notation->setGeometry(8, 26, 200, 22);
  Caption(this, "LDataType", "Data type", 220, 8);
  DataType = Named(new QComboBox(this), "DataType");
  DataType->setEditable(true);
  DataType->setGeometry(220, 26, 120, 22);

  Caption(this, "LOperand", "Operand", 8, 56);
  Operand = Named(new QListWidget(this), "Operand");
  Operand->setGeometry(8, 74, 80, 160);
  Caption(this, "LAdr", "Address", 100, 56);
  Adr = Named(new QLineEdit(QStringLiteral("0"), this), "Adr");
  Adr->setGeometry(100, 74, 60, 22);
  SpinButton1 = Named(new SpinButton(this), "SpinButton1");
  SpinButton1->move(162, 74);

  L1 = Caption(this, "L1", ".", 180, 78);
  L2 = Caption(this, "L2", "DB Operand", 188, 56);
  DBOperand = Named(new QListWidget(this), "DBOperand");
  DBOperand->setGeometry(188, 74, 70, 70);
  L3 = Caption(this, "L3", "DB Address", 270, 56);
  DBAdr = Named(new QLineEdit(QStringLiteral("0"), this), "DBAdr");
  DBAdr->setGeometry(270, 74, 60, 22);
  SpinDB = Named(new SpinButton(this), "SpinDB");
  SpinDB->move(332, 74);

  L4 = Caption(this, "L4", ".", 388, 78);
  L5 = Caption(this, "L5", "Bit No.", 408, 56);
  L5->setMinimumWidth(80);
  Bit = Named(new QLineEdit(QStringLiteral("0"), this), "Bit");
  Bit->setGeometry(408, 74, 36, 22);
  SpinBit = Named(new SpinButton(this), "SpinBit");
  SpinBit->move(446, 74);

  Button1 = Named(new QPushButton(QStringLiteral("OK"), this), "Button1");
  Button1->setGeometry(300, 210, 80, 26);
  Button2 = Named(new QPushButton(QStringLiteral("Cancel"), this), "Button2");
  Button2->setGeometry(390, 210, 80, 26);

  connect(Operand, &QListWidget::itemPressed, this, [this](QListWidgetItem*) { OperandMouseDown(); });
  connect(DBOperand, &QListWidget::itemPressed, this, [this](QListWidgetItem*) { DBOperandMouseDown(); });
  // textChanged also fires when Sync sets a field, so syncing_ must be tested first; otherwise the
  // builder would take its own output for typing. The handler is a member pointer, which lets the
  // three fields share one connection.
  auto typed = [this](QLineEdit* e, void (S7OperandBuilder::*handler)(const std::string&)) {
    connect(e, &QLineEdit::textChanged, this, [this, handler](const QString& t) {
      if (syncing_) return;
      (state_.*handler)(AnsiText(t));
      Sync();
    });
  };
  typed(Adr, &S7OperandBuilder::AdrChange);
  typed(DBAdr, &S7OperandBuilder::DBAdrChange);
  typed(Bit, &S7OperandBuilder::BitChange);
  // The arrows change the builder, not the field: the new number reaches the line edit through
  // Sync.
  auto spin = [this](SpinButton* s, void (S7OperandBuilder::*up)(), void (S7OperandBuilder::*down)()) {
    s->OnUp = [this, up] { (state_.*up)(); Sync(); };
    s->OnDown = [this, down] { (state_.*down)(); Sync(); };
  };
  spin(SpinButton1, &S7OperandBuilder::SpinAdrUp, &S7OperandBuilder::SpinAdrDown);
  spin(SpinDB, &S7OperandBuilder::SpinDBUp, &S7OperandBuilder::SpinDBDown);
  spin(SpinBit, &S7OperandBuilder::SpinBitUp, &S7OperandBuilder::SpinBitDown);
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
  Sync();
}

void TFormS7var::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (!event->spontaneous()) FormShow();
}

void TFormS7var::FormShow() {
  // The opener's notation exists only in the control at this point. It must reach the builder
  // before FormShow works on it, and before Sync, which would overwrite the field with the
  // notation of the previous show.
  state_.Notation = AnsiText(Notation->text());
  state_.FormShow();
  Sync();
}

void TFormS7var::OperandMouseDown() {
  state_.OperandMouseDown(Operand->currentRow());
  Sync();
}

void TFormS7var::DBOperandMouseDown() {
  state_.DBOperandMouseDown(DBOperand->currentRow());
  Sync();
}

void TFormS7var::Button1Click() {
  // Confirmed is how the opener tells OK from the other ways out; Cancel leaves it as the opener
  // set it.
  state_.Confirmed = true;
  accept();
}

void TFormS7var::Button2Click() { reject(); }

void TFormS7var::Sync() {
  // Set for the whole copy, because each setText below can fire textChanged while the controls
  // still show a mix of old and new state.
  syncing_ = true;
  SetText(Notation, state_.Notation);
  SetList(Operand, state_.Operands, state_.OperandIndex);
  SetList(DBOperand, state_.DBOperands, state_.DBOperandIndex);
  // The type list is put in only when the builder changed it, so a typed
  // type stays until the next refill.
  if (state_.DataTypes != shownTypes_ || state_.DataType != shownType_) {
    DataType->clear();
    for (const std::string& t : state_.DataTypes) DataType->addItem(UiText(t));
    // Adding the first item to an empty combo box selects it and shows its text, so the builder's
    // type has to be written after the items.
    DataType->setEditText(UiText(state_.DataType));
    // Remembers what the builder last supplied, not what the user typed; the comparison above
    // depends on that.
    shownTypes_ = state_.DataTypes;
    shownType_ = state_.DataType;
  }
  SetText(Adr, state_.Adr);
  SetText(DBAdr, state_.DBAdr);
  SetText(Bit, state_.Bit);
  for (QWidget* w : std::initializer_list<QWidget*>{L1, L2, L3, DBOperand, DBAdr, SpinDB})
    w->setVisible(state_.DBGroupVisible);
  for (QWidget* w : std::initializer_list<QWidget*>{L4, L5, Bit, SpinBit}) w->setVisible(state_.BitGroupVisible);
  // Only the horizontal position follows the builder; the heights stay as the constructor set
  // them.
  L4->move(state_.L4Left, L4->y());
  L5->move(state_.L5Left, L5->y());
  Bit->move(state_.BitLeft, Bit->y());
  SpinBit->move(state_.SpinBitLeft, SpinBit->y());
  L5->setText(QString::fromStdString(state_.L5Caption));
  syncing_ = false;
}

TFormS7var* S7OperandDialog() {
  // The QPointer turns null if the dialog is ever destroyed, and the next call then makes a new
  // one.
  static QPointer<TFormS7var> dialog;
  if (!dialog) dialog = new TFormS7var(nullptr);
  return dialog;
}

}  // namespace zym
