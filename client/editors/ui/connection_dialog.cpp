/*
 * Builds and runs the modal dialog that edits one connection of the configuration. The constructor
 * creates the widgets once; after that each new show applies the current language, the font and
 * the layout of the entered kind, then looks up the connection of ConnectionNode and fills the
 * fields from a copy of it. Edits stay in the widgets: Confirm checks and corrects them, packs
 * them into HeaderText and closes with result 1, and the caller takes it from there. The key kept
 * in EditedConnection links the fill to the duplicate queries, which read the stored connection
 * and not the text being typed.
 */
#include "client/editors/ui/connection_dialog.h"

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <algorithm>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "client/editors/connection_kinds.h"
#include "client/editors/dlt645_table.h"
#include "client/editors/duplicate_query.h"
#include "client/editors/reference_texts.h"
#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "client/controls/ui/ui_text.h"
#include "client/config/tree_node.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/program.h"

namespace zym {

namespace {

// Sets the object name and hands the same pointer back with its own type, so a widget can be
// created, named and assigned in one expression.
template <typename W>
W* Named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

QLabel* NewLabel(QWidget* parent, const char* name, const QString& text = {}) {
  return Named(new QLabel(text, parent), name);
}

QLineEdit* NewEdit(QWidget* parent, const char* name, const QString& text = {}) {
  return Named(new QLineEdit(text, parent), name);
}

// Memos made here are read-only: they show hints and results and are never read back as input.
QPlainTextEdit* NewMemo(QWidget* parent, const char* name, const QStringList& lines = {}) {
  auto* m = Named(new QPlainTextEdit(parent), name);
  m->setReadOnly(true);
  m->setPlainText(lines.join(QLatin1Char('\n')));
  return m;
}

// Both ends are included, so Numbers(0, 255) gives 256 entries and, when the range starts at 0,
// the position in the list equals the number. The slot list relies on this, since it is stored and
// filled by position.
QStringList Numbers(int from, int to) {
  QStringList l;
  for (int i = from; i <= to; ++i) l << QString::number(i);
  return l;
}

QStringList Items(const std::vector<std::string>& items) {
  QStringList l;
  for (const std::string& s : items) l << QString::fromStdString(s);
  return l;
}

// Both ends of a label and its field follow the field's enabled state.
void EnableWithLabel(QWidget* field, QLabel* label, bool on) {
  field->setEnabled(on);
  // The label may be null for a field that has none.
  if (label) label->setEnabled(on);
}

// One heading row above the table's rows, so table row r - 1 is shown in grid row r.
constexpr int kGridRows = kDlt645RowCount + 1;
// The row number, then the five columns named in FormCreate.
constexpr int kGridColumns = 6;

}  // namespace

// The order of the steps matters: the pages must exist before they are filled, the Enter chain
// needs the fields of the editing page, and FormCreate writes into the grid made by BuildGrid. The
// connection itself is not touched here; it is read on each show.
TfmConnection::TfmConnection(QWidget* owner) : QDialog(owner) {
  setObjectName(QStringLiteral("fmConnection"));
  setModal(true);
  auto* layout = new QVBoxLayout(this);
  PageControl1 = Named(new OwnerDrawnTabWidget(this), "PageControl1");
  layout->addWidget(PageControl1);
  TabSheet1 = Named(new QWidget, "TabSheet1");
  TabSheet2 = Named(new QWidget, "TabSheet2");
  TabSheet3 = Named(new QWidget, "TabSheet3");
  TabSheet4 = Named(new QWidget, "TabSheet4");
  TabSheet5 = Named(new QWidget, "TabSheet5");
  TabSheet6 = Named(new QWidget, "TabSheet6");
  TabSheet7 = Named(new QWidget, "TabSheet7");
  PageControl1->addTab(TabSheet1, QStringLiteral("Connection information"));
  PageControl1->addTab(TabSheet2, QStringLiteral("DataSource Style - Siemens"));
  PageControl1->addTab(TabSheet3, QStringLiteral("DataSource Style - GE, RFM and more"));
  PageControl1->addTab(TabSheet4, QStringLiteral("DataSource Style - Ethernet, Modbus, OPC and more"));
  PageControl1->addTab(TabSheet5, QStringLiteral("Modbus function code and OPC type"));
  PageControl1->addTab(TabSheet6, QStringLiteral("Zym System performance"));
  PageControl1->addTab(TabSheet7, QStringLiteral("DL/T645-2007"));
  BuildEditingPage();
  BuildReferencePage(TabSheet2, 2);
  BuildReferencePage(TabSheet3, 3);
  BuildReferencePage(TabSheet4, 4);
  BuildReferencePage(TabSheet5, 5);
  BuildReferencePage(TabSheet6, 6);
  BuildGrid();
  BuildEnterChain();

  Timer1 = Named(new QTimer(this), "Timer1");
  // The start address is checked once a second, so its colour can follow a change up to a second
  // late. The timer starts with construction and does not wait for the dialog to be shown.
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Timer1->start();
  FormCreate();
}

// Lays the fields out in a grid: label, field, hint and extra in columns 0 to 3, the query result
// in column 4. The captions given here are only initial ones; FormShow and txtKindChange replace
// many of them.
void TfmConnection::BuildEditingPage() {
  QWidget* p = TabSheet1;
  auto* g = new QGridLayout(p);
  int row = 0;
  // Adds one line to the grid and advances `row`. The same counter places the memos, the result
  // memo's height and the buttons further down, so a new field has to be put before those.
  auto put = [&](QWidget* label, QWidget* field, QWidget* hint = nullptr, QWidget* extra = nullptr) {
    g->addWidget(label, row, 0);
    g->addWidget(field, row, 1);
    if (hint) g->addWidget(hint, row, 2);
    if (extra) g->addWidget(extra, row, 3);
    ++row;
  };

  Label1 = NewLabel(p, "Label1", QStringLiteral("Ethernet port"));
  txtPort = NewEdit(p, "txtPort");
  Edit1 = NewEdit(p, "Edit1");
  Edit1->setReadOnly(true);
  put(Label1, txtPort, Edit1);

  Label4 = NewLabel(p, "Label4", QStringLiteral("Channel number"));
  txtCH = NewEdit(p, "txtCH");
  // Accepts an empty text or up to five digits while typing. The upper limit is not part of the
  // pattern; it is applied on Enter and again at Confirm.
  txtCH->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,5}")), txtCH));
  Label5 = NewLabel(p, "Label5");
  put(Label4, txtCH, Label5);

  Label6 = NewLabel(p, "Label6", QStringLiteral("TimeBase"));
  txtTBase = NewEdit(p, "txtTBase", QStringLiteral("10.0"));
  Label8 = NewLabel(p, "Label8", QStringLiteral("0.05 ~ 50.0 ms"));
  put(Label6, txtTBase, Label8);

  lPLC_IP = NewLabel(p, "lPLC_IP", QStringLiteral("DataSource(PLC) IP"));
  txtPLC_IP = NewEdit(p, "txtPLC_IP");
  lPLC_IPExample = NewLabel(p, "lPLC_IPExample", QString::fromLatin1(kPlcIpExample));
  put(lPLC_IP, txtPLC_IP, lPLC_IPExample);

  Label9 = NewLabel(p, "Label9", QStringLiteral("DataSource Style"));
  // This initial kind raises no txtKindChange, because the signal is connected only at the end of
  // the method. The layout for it is applied by the first FormShow.
  txtKind = NewEdit(p, "txtKind", QStringLiteral("21"));
  txtKind->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d{0,2}")), txtKind));
  Label11 = NewLabel(p, "Label11", QStringLiteral("Swap"));
  txtSwap = Named(new QComboBox(p), "txtSwap");
  txtSwap->addItems(Items(SwapEntries()));
  // Adding entries to an empty list selects the first one; -1 takes that back, so that nothing
  // counts as chosen until a connection is filled in.
  txtSwap->setCurrentIndex(-1);
  put(Label9, txtKind, Label11, txtSwap);

  lNote = NewLabel(p, "lNote", QStringLiteral("Note / DB table name"));
  txtNote = NewEdit(p, "txtNote", QStringLiteral("Note"));
  lNoteNote = NewLabel(p, "lNoteNote");
  put(lNote, txtNote, lNoteNote);

  lPC_IP = NewLabel(p, "lPC_IP", QStringLiteral("HMI / ZymServer IP"));
  txtPC_IP = NewEdit(p, "txtPC_IP");
  lPC_IPExample = NewLabel(p, "lPC_IPExample", QString::fromLatin1(kPcIpExample));
  put(lPC_IP, txtPC_IP, lPC_IPExample);

  lSlot = NewLabel(p, "lSlot", QStringLiteral("PLC CPU SLOT"));
  txtSlot = Named(new QComboBox(p), "txtSlot");
  // Entry n sits at position n, which lets SlotIndex serve as the position in the list.
  txtSlot->addItems(Numbers(0, 255));
  txtSlot->setCurrentIndex(-1);
  Memo21 = NewMemo(p, "Memo21");
  Memo21->setMaximumHeight(60);
  put(lSlot, txtSlot, Memo21);

  lDB = NewLabel(p, "lDB", QStringLiteral("S7 DB"));
  txtDB = NewEdit(p, "txtDB");
  put(lDB, txtDB);

  lBaudRate = NewLabel(p, "lBaudRate", QStringLiteral("Baudrate"));
  txtBaudRate = Named(new QComboBox(p), "txtBaudRate");
  txtBaudRate->setEditable(true);
  txtBaudRate->addItems(Items(DesignBaudRates()));
  // Clears the text that the first added entry left in the edit part of the list.
  txtBaudRate->setEditText({});
  L10 = NewLabel(p, "L10", QStringLiteral("8,n,1"));
  put(lBaudRate, txtBaudRate, L10);

  lModbusFunCode = NewLabel(p, "lModbusFunCode", QStringLiteral("Modbus function code"));
  txtModbusFunCode = Named(new QComboBox(p), "txtModbusFunCode");
  txtModbusFunCode->addItems(Items(ModbusFunctionCodes()));
  txtModbusFunCode->setCurrentIndex(-1);
  lModbusRegAdr = NewLabel(p, "lModbusRegAdr", QStringLiteral("Modbus register start address"));
  txtModbusRegAdr = NewEdit(p, "txtModbusRegAdr");
  put(lModbusFunCode, txtModbusFunCode, lModbusRegAdr, txtModbusRegAdr);
  Memo11 = NewMemo(p, "Memo11", {"%M1", "%I1", "%MW1", "%IW1"});
  Memo12 = NewMemo(p, "Memo12", {"%M9     %M17...", "%I9        %I17...", "~ %MW64968", "~ %IW64968"});
  Memo13 = NewMemo(p, "Memo13", {"(FC1)", "(FC2)", "(FC3)", "(FC4)"});
  Memo14 = NewMemo(p, "Memo14", {"~ %M65401", "~ %I65401"});
  auto* memos = new QHBoxLayout;
  for (QPlainTextEdit* m : {Memo11, Memo12, Memo13, Memo14}) {
    m->setMaximumHeight(76);
    memos->addWidget(m);
  }
  // Spans columns 1 to 3. The memos bypass `put`, so the row counter is advanced here by hand.
  g->addLayout(memos, row++, 1, 1, 3);

  lPLC_Mac = NewLabel(p, "lPLC_Mac", QStringLiteral("DataSource MAC"));
  txtPLC_Mac = NewEdit(p, "txtPLC_Mac");
  lPLC_MacExample = NewLabel(p, "lPLC_MacExample");
  put(lPLC_Mac, txtPLC_Mac, lPLC_MacExample);

  lMPI_DPNode = NewLabel(p, "lMPI_DPNode", QStringLiteral("MPI/DP or RSLinx access path"));
  txtMPI_DPNode = NewEdit(p, "txtMPI_DPNode");
  Label16 = NewLabel(p, "Label16", QStringLiteral("<=17char"));
  Label17 = NewLabel(p, "Label17", QStringLiteral("S7ONLINE"));
  put(lMPI_DPNode, txtMPI_DPNode, Label16, Label17);

  lMPI_DP = NewLabel(p, "lMPI_DP", QStringLiteral("MPI/DP address"));
  txtMPI_DP = NewEdit(p, "txtMPI_DP");
  put(lMPI_DP, txtMPI_DP);

  LStationAdr = NewLabel(p, "LStationAdr", QStringLiteral("Modbus Slave Station Address"));
  txtStationAdr = Named(new QComboBox(p), "txtStationAdr");
  txtStationAdr->addItems(Numbers(0, 255));
  txtStationAdr->setCurrentIndex(-1);
  put(LStationAdr, txtStationAdr);

  lOPCServer = NewLabel(p, "lOPCServer", QStringLiteral("OPC Server"));
  txtOPCServer = NewEdit(p, "txtOPCServer");
  Label13 = NewLabel(p, "Label13", QStringLiteral("<=80char"));
  put(lOPCServer, txtOPCServer, Label13);

  Label23 = NewLabel(p, "Label23", QStringLiteral("Retransmit IP"));
  txtRetransmitIP = NewEdit(p, "txtRetransmitIP");
  put(Label23, txtRetransmitIP);
  lgotoIP = NewLabel(p, "lgotoIP", QStringLiteral("Retransmit target IP"));
  txtgotoIP = NewEdit(p, "txtgotoIP");
  put(lgotoIP, txtgotoIP);
  Label21 = NewLabel(p, "Label21", QStringLiteral("Retransmit interval"));
  txtRetransmitInterval = NewEdit(p, "txtRetransmitInterval");
  Label22 = NewLabel(p, "Label22", QString::fromLatin1(kRetransmitIntervalHint));
  put(Label21, txtRetransmitInterval, Label22);

  Memo25 = NewMemo(p, "Memo25");
  Memo25->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo25->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo25->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // Starts at row 0 and spans `row` rows, that is, all the lines added so far. It therefore has to
  // come after the last field, or it would end too early.
  g->addWidget(Memo25, 0, 4, row, 1);
  Button1 = Named(new QPushButton(QStringLiteral("Query duplicate variable names"), p), "Button1");
  Button2 = Named(new QPushButton(QStringLiteral("Query duplicate field names"), p), "Button2");
  BitBtn1 = Named(new QPushButton(QStringLiteral("Ok"), p), "BitBtn1");
  BitBtn2 = Named(new QPushButton(QStringLiteral("&Cancel"), p), "BitBtn2");
  auto* buttons = new QHBoxLayout;
  for (QPushButton* b : {Button1, Button2, BitBtn1, BitBtn2}) {
    // Push buttons in a QDialog are auto-default, and a focused one would take over the Enter key.
    // Switching this off leaves BitBtn1 as the one default button.
    b->setAutoDefault(false);
    buttons->addWidget(b);
  }
  g->addLayout(buttons, row, 0, 1, 5);

  // Connected last on purpose of order: filling the function code list above changes its selection
  // before txtModbusRegAdr exists, and txtPort is created before Edit1. Handlers connected earlier
  // could run into widgets that are not there yet.
  connect(txtKind, &QLineEdit::textChanged, this, [this] { txtKindChange(); });
  connect(txtPort, &QLineEdit::textChanged, this, [this] { txtPortChange(); });
  connect(txtModbusFunCode, &QComboBox::currentIndexChanged, this, [this] { txtModbusFunCodeChange(); });
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
}

// Puts the texts of one reference page side by side, one label per column, and lets the user mark
// and copy them with the mouse. `number` selects the page's texts; the sheet only has to be the
// matching tab.
void TfmConnection::BuildReferencePage(QWidget* sheet, int number) {
  auto* row = new QHBoxLayout(sheet);
  int column = 0;
  for (const std::string& text : ConnectionReferencePage(number).Columns) {
    auto* l = new QLabel(QString::fromStdString(text), sheet);
    // The column number is raised before use, so names start at 1: TabSheet2Column1,
    // TabSheet2Column2 and so on.
    l->setObjectName(QStringLiteral("%1Column%2").arg(sheet->objectName()).arg(++column));
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(l);
  }
  // Takes up the spare width, so the columns stay together on the left.
  row->addStretch(1);
}

// Creates the empty, read-only table and its Copy menu. The cells come later from FormCreate, and
// the selection rules for the right button are in StringGrid1MouseDown.
void TfmConnection::BuildGrid() {
  auto* v = new QVBoxLayout(TabSheet7);
  StringGrid1 = Named(new QTableWidget(kGridRows, kGridColumns, TabSheet7), "StringGrid1");
  StringGrid1->horizontalHeader()->hide();
  StringGrid1->verticalHeader()->hide();
  StringGrid1->setSelectionMode(QAbstractItemView::ContiguousSelection);
  StringGrid1->setSelectionBehavior(QAbstractItemView::SelectItems);
  StringGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  StringGrid1->setContextMenuPolicy(Qt::CustomContextMenu);
  // Mouse presses in a table arrive at its viewport, not at the table itself, so the filter has to
  // sit there.
  StringGrid1->viewport()->installEventFilter(this);
  v->addWidget(StringGrid1);
  auto* menu = new QMenu(StringGrid1);
  QAction* copy = menu->addAction(QStringLiteral("Copy"));
  copy->setObjectName(QStringLiteral("Copy1"));
  connect(copy, &QAction::triggered, this, [this] { Copy1Click(); });
  connect(StringGrid1, &QWidget::customContextMenuRequested, this,
          [this, menu](const QPoint& pos) { menu->popup(StringGrid1->viewport()->mapToGlobal(pos)); });
}

// Fills the grid once from the fixed table. Grid row 1 shows table entry 0 under the number 1, and
// the last grid row, kGridRows - 1, shows entry kGridRows - 2, so the index stays within
// kDlt645RowCount entries. The grid takes ownership of the items.
void TfmConnection::FormCreate() {
  const QBrush fixed = palette().brush(QPalette::Button);
  auto cell = [&](int r, int c, const QString& text) {
    auto* item = new QTableWidgetItem(text);
    if (r == 0 || c == 0) {
      item->setFlags(Qt::ItemIsEnabled);  // the fixed row and column are not selected
      item->setBackground(fixed);
    } else {
      item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    }
    StringGrid1->setItem(r, c, item);
  };
  cell(0, 0, {});
  const char* heads[] = {"FunCode", "Format", "ReturnByteNum", "Unit", "Name"};
  // Column 0 has no heading, so heading c - 1 belongs to column c: "FunCode" stands over column 1
  // and "Name" over column 5.
  for (int c = 1; c < kGridColumns; ++c) cell(0, c, QString::fromLatin1(heads[c - 1]));
  const auto& table = Dlt645Table();
  for (int r = 1; r < kGridRows; ++r) {
    const TDLT645_2007& e = table[static_cast<std::size_t>(r - 1)];
    cell(r, 0, QString::number(r));
    cell(r, 1, QString::fromStdString(e.FunCode));
    cell(r, 2, QString::fromStdString(e.Format));
    cell(r, 3, QString::number(e.ReturnByteNum));
    cell(r, 4, QString::fromStdString(e.Unit));
    cell(r, 5, QString::fromStdString(e.Name));
  }
  StringGrid1->setColumnWidth(0, 30);
  StringGrid1->setColumnWidth(2, 120);
  StringGrid1->setColumnWidth(3, 100);
  StringGrid1->setColumnWidth(5, 250);
}

// Defines what Enter does in each edit, so that the user can walk through the fields down to
// Confirm. Where several targets are listed, which one gets the focus depends on what the current
// kind has enabled.
void TfmConnection::BuildEnterChain() {
  Enter = new EnterChain(this);
  Enter->OnEnter(txtPort, [this] {
    // The same normalizing as at Confirm, so the user already sees the port that will be stored.
    txtPort->setText(QString::fromStdString(NormalizePortText(AnsiText(txtPort->text()))));
    EnterChain::FocusFirstEnabled({txtCH, txtTBase});
  });
  Enter->OnEnter(txtCH, [this] {
    // A count above the maximum is replaced by the maximum and the focus stays, which lets the
    // user see the correction; the next Enter then passes the test and moves on to the time base.
    if (StrToIntSafe(AnsiText(txtCH->text())) <= kMaxChannelCount) txtTBase->setFocus(Qt::OtherFocusReason);
    else txtCH->setText(QString::number(kMaxChannelCount));
  });
  Enter->OnEnter(txtTBase, [this] { EnterChain::FocusLastEnabled({txtPLC_IP, txtPLC_Mac, txtMPI_DPNode}); });
  // Depending on the kind one of these holds the data source's address, so all three continue in
  // the same way.
  for (QWidget* w : {txtPLC_IP, txtPLC_Mac, txtMPI_DPNode}) Enter->MoveOnEnter(w, {txtKind, txtNote});
  Enter->MoveOnEnter(txtKind, {txtNote});
  Enter->MoveOnEnter(txtNote, {txtPC_IP, BitBtn1});
  for (QWidget* w : {txtPC_IP, txtOPCServer, txtgotoIP, txtRetransmitIP, txtRetransmitInterval})
    Enter->MoveOnEnter(w, {BitBtn1});
}

void TfmConnection::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  if (event->spontaneous()) return;  // the window system showing it again: not a new show
  // FormShow has to come first. It runs txtKindChange for the kind still in the field, which may
  // preset the byte order and the baud rate; FormActivate then writes the stored values over them.
  // In the opposite order the presets would replace the stored values.
  FormShow();
  FormActivate();
}

// Undoes the extra byte-order entry that FillFrom may have added, so the next connection starts
// with the normal list. A hide by the window system, such as minimizing, leaves it alone because
// the same edit goes on.
void TfmConnection::hideEvent(QHideEvent* event) {
  QDialog::hideEvent(event);
  if (event->spontaneous()) return;
  // The byte order 4 has its entry only while a connection holding it is shown.
  if (txtSwap->count() > static_cast<int>(SwapEntries().size())) {
    // Remembered before the removal, since removing the current entry makes the list choose
    // another one by itself. With four normal entries and position 4 selected, 4 >= 4 holds and
    // the selection is cleared; a position from 0 to 3 stays.
    const int selected = txtSwap->currentIndex();
    while (txtSwap->count() > static_cast<int>(SwapEntries().size())) txtSwap->removeItem(txtSwap->count() - 1);
    if (selected >= txtSwap->count()) txtSwap->setCurrentIndex(-1);
  }
}

// Applies everything that may have changed since the last show: font size, language and the
// captions by kind. The tab with index 6 is not renamed and keeps the title given in the
// constructor.
void TfmConnection::FormShow() {
  QFont f = font();
  f.setPointSize(DialogFontSize());
  setFont(f);
  PageControl1->Bar()->SetCaptionPointSize(DialogFontSize());

  const TLangStr& t = CurrentLangStr();
  setWindowTitle(UiText(t.Label[50]));
  PageControl1->setTabText(0, UiText(t.Label[276]));
  PageControl1->setTabText(1, UiText(t.Label[277]) + QStringLiteral(" - Siemens"));
  // The two general pages are named apart by what they list.
  PageControl1->setTabText(2, UiText(t.Label[853]));
  PageControl1->setTabText(3, UiText(t.Label[854]));
  PageControl1->setTabText(4, UiText(t.Label[278]));
  PageControl1->setTabText(5, UiText(t.Label[38]));
  const std::pair<QLabel*, int> labels[] = {
      {Label1, 51},          {lPLC_IP, 54},   {Label4, 49},         {Label6, 53},         {Label9, 55},
      {lNote, 56},           {lPC_IP, 57},    {Label11, 240},       {lPLC_Mac, 280},      {lMPI_DPNode, 292},
      {lMPI_DP, 294},        {lBaudRate, 250}, {lSlot, 270},        {lModbusRegAdr, 272}, {lModbusFunCode, 273},
      {LStationAdr, 303},    {Label23, 606},  {Label21, 605},
  };
  for (const auto& [label, row] : labels) label->setText(UiText(t.Label[static_cast<std::size_t>(row)]));
  lgotoIP->setText(UiText(t.Message[118]));
  BitBtn1->setText(UiText(t.Confirm));
  BitBtn2->setText(UiText(t.Cancel));
  Button1->setText(UiText(t.Label[778]));
  Button2->setText(UiText(t.Label[779]));
  // Measures with the dialog's font, so it has to follow setFont above.
  FitValueColumn();
  // Called directly because the kind's textChanged fires only when the text differs. Without this,
  // reopening with the same kind would leave the kind's captions missing or in the former
  // language.
  txtKindChange();
  // Only the first page holds the port field; on another page the focus is left as it is.
  if (PageControl1->currentIndex() == 0) txtPort->setFocus(Qt::OtherFocusReason);
}

void TfmConnection::FitValueColumn() {
  // The value column holds, in the dialog's font, the widest value its
  // fields show: a time base with ten decimals, an address, a MAC address,
  // a port, the longest baud rate; the lists among them need their arrow.
  const QFontMetrics fm(font());
  int widest = 0;
  for (const char* value : {"10.0000000000", "255.255.255.255", "02-00-00-00-00-01", "-2147483648", "33.33k bps"})
    widest = std::max(widest, fm.horizontalAdvance(QString::fromLatin1(value)));
  // The 32 pixels on top of the widest text leave room for the frame and the list arrow.
  if (auto* g = qobject_cast<QGridLayout*>(TabSheet1->layout())) g->setColumnMinimumWidth(1, widest + 32);
  // The byte-order list shows its longest entry whole (its size hint follows the font).
  txtSwap->setMinimumWidth(txtSwap->sizeHint().width());
}

// Finds the connection behind ConnectionNode and fills the fields from it. When the node gives no
// key or the connection is not found, the fields keep their former content and EditedConnection
// stays empty.
void TfmConnection::FormActivate() {
  Label5->setText(QStringLiteral("1 ~ %1").arg(kMaxChannelCount));
  // Cleared before anything can return early; otherwise the duplicate queries would go on working
  // with the connection of the previous show.
  EditedConnection.reset();
  ConnectionKey key;
  if (!ConnectionKeyOfNode(ConnectionNode, &key)) return;
  std::optional<ConnectionFields> fields;
  try {
    // Only copies the values out while the connection is at hand. The widgets are filled
    // afterwards, outside the callback, because setting them runs further handlers.
    WithConnection(key, [&fields](const TConnection& c) { fields = FieldsFromConnection(c); });
  } catch (...) {
    return;  // nothing filled; the dialog shows what it held
  }
  // Still empty when the callback was not run, that is, when the key led to no connection.
  if (!fields) return;
  // Set before the filling, so the queries work even when FillFrom stops halfway.
  EditedConnection = key;
  try {
    FillFrom(*fields);
  } catch (...) {
    // The fields filled so far stay.
  }
}

// Writes a connection's values into the widgets, the reverse of Fields. The order of the lines
// matters because some of them run change handlers at once.
void TfmConnection::FillFrom(const ConnectionFields& f) {
  // The kind comes after the OPC server and before the byte order and the
  // baud rate, so the stored values win over the kind's presets.
  txtPort->setText(UiText(f.Port));
  txtCH->setText(UiText(f.CH));
  txtTBase->setText(UiText(f.TBase));
  txtPLC_IP->setText(UiText(f.PLC_IP));
  txtPLC_Mac->setText(UiText(f.PLC_Mac));
  txtMPI_DPNode->setText(UiText(f.MPI_DPNode));
  txtOPCServer->setText(UiText(f.OPCServer));
  txtRetransmitIP->setText(UiText(f.RetransmitIP));
  txtgotoIP->setText(UiText(f.gotoIP));
  txtRetransmitInterval->setText(UiText(f.RetransmitInterval));
  // A different text runs txtKindChange before the next line. The OPC server is already in place
  // by then, so the kind's preset goes in only where the stored server is blank.
  txtKind->setText(UiText(f.Kind));
  // The count is compared so that the entry is not added a second time when the dialog is filled
  // again without having been hidden.
  if (f.SwapIndex == 4 && txtSwap->count() == static_cast<int>(SwapEntries().size()))
    txtSwap->addItem(QString::fromLatin1(kSwapEntryP));
  // A position beyond the list shows as no selection; -1 passes through unchanged.
  txtSwap->setCurrentIndex(f.SwapIndex < txtSwap->count() ? f.SwapIndex : -1);
  txtNote->setText(UiText(f.Note));
  txtPC_IP->setText(UiText(f.PC_IP));
  txtSlot->setCurrentIndex(f.SlotIndex < txtSlot->count() ? f.SlotIndex : -1);
  txtDB->setText(UiText(f.DB));
  // Set as text and not by position, so a rate that is not among the entries is shown too.
  txtBaudRate->setEditText(UiText(f.BaudRate));
  {
    // The stored function code is shown as it is; choosing it rewrites nothing.
    const QSignalBlocker quiet(txtModbusFunCode);
    // findText gives -1 for a code that is not in the list, and the list then shows nothing
    // selected. The station address below behaves the same way.
    txtModbusFunCode->setCurrentIndex(txtModbusFunCode->findText(UiText(f.ModbusFunCode)));
  }
  txtModbusRegAdr->setText(UiText(f.ModbusRegAdr));
  txtMPI_DP->setText(UiText(f.MPI_DP));
  txtStationAdr->setCurrentIndex(txtStationAdr->findText(UiText(f.StationAdr)));
}

// Applies the layout of the entered kind: which fields are enabled, their captions and hints, and
// a few presets. The decisions come from ConnectionKindLayout; this method only carries them over
// to the widgets. It runs on each change of the kind's text, so also for the first digit of a
// two-digit kind.
void TfmConnection::txtKindChange() {
  const KindLayout l = ConnectionKindLayout(KindOf(AnsiText(txtKind->text())), CurrentLangStr());
  EnableWithLabel(txtPLC_IP, lPLC_IP, l.IsEnabled(KindField::PLC_IP));
  EnableWithLabel(txtPLC_Mac, lPLC_Mac, l.IsEnabled(KindField::PLC_Mac));
  EnableWithLabel(txtMPI_DPNode, lMPI_DPNode, l.IsEnabled(KindField::MPI_DPNode));
  EnableWithLabel(txtMPI_DP, lMPI_DP, l.IsEnabled(KindField::MPI_DP));
  EnableWithLabel(txtSlot, lSlot, l.IsEnabled(KindField::Slot));
  EnableWithLabel(txtDB, lDB, l.IsEnabled(KindField::DB));
  EnableWithLabel(txtBaudRate, lBaudRate, l.IsEnabled(KindField::BaudRate));
  EnableWithLabel(txtStationAdr, LStationAdr, l.IsEnabled(KindField::StationAdr));
  EnableWithLabel(txtOPCServer, lOPCServer, l.IsEnabled(KindField::OPCServer));
  EnableWithLabel(txtModbusFunCode, lModbusFunCode, l.IsEnabled(KindField::ModbusFunCode));
  EnableWithLabel(txtModbusRegAdr, lModbusRegAdr, l.IsEnabled(KindField::ModbusRegAdr));
  EnableWithLabel(txtSwap, Label11, l.IsEnabled(KindField::Swap));
  L10->setEnabled(l.L10Enabled);
  for (QPlainTextEdit* m : {Memo11, Memo12, Memo13, Memo14}) m->setVisible(l.ModbusMemosVisible);

  Label1->setText(UiText(l.PortCaption));
  lNote->setText(UiText(l.NoteCaption));
  lNoteNote->setText(UiText(l.NoteHint));
  lSlot->setText(UiText(l.SlotCaption));
  QStringList memo;
  for (const std::string& line : l.SlotMemo) memo << UiText(line);
  Memo21->setPlainText(memo.join(QLatin1Char('\n')));
  lMPI_DP->setText(UiText(l.MPI_DPCaption));
  lDB->setText(UiText(l.DBCaption));
  lBaudRate->setText(UiText(l.BaudRateCaption));
  LStationAdr->setText(UiText(l.StationCaption));
  lPLC_Mac->setText(UiText(l.PLC_MacCaption));
  lMPI_DPNode->setText(UiText(l.MPI_DPNodeCaption));
  lPLC_MacExample->setText(UiText(l.PLC_MacExample));
  Label17->setText(UiText(l.MPI_DPNodeExample));
  lOPCServer->setText(UiText(l.OPCServerCaption));
  // A preset fills only a blank field, so a server that was typed or stored survives a change of
  // kind.
  if (!l.OPCServerPreset.empty() && txtOPCServer->text().trimmed().isEmpty())
    txtOPCServer->setText(UiText(l.OPCServerPreset));
  // A negative value means the kind has no preference, and the present choice stays.
  if (l.SwapSelect >= 0) txtSwap->setCurrentIndex(l.SwapSelect);
  if (!l.BaudItems.empty()) {
    // Kept because clear() drops the text and addItems then selects the first new entry. When the
    // kind preselects no rate, the text is put back, even if it is not among the new entries.
    const QString typed = txtBaudRate->currentText();
    txtBaudRate->clear();
    txtBaudRate->addItems(Items(l.BaudItems));
    if (l.BaudSelect >= 0) txtBaudRate->setCurrentIndex(l.BaudSelect);
    else txtBaudRate->setEditText(typed);
  }
}

// Collects the widgets' content as it stands, including fields that are disabled for the kind. The
// byte order and the slot go by list position, -1 meaning none; the other lists go by their text.
ConnectionFields TfmConnection::Fields() const {
  ConnectionFields f;
  f.Port = AnsiText(txtPort->text());
  f.CH = AnsiText(txtCH->text());
  f.TBase = AnsiText(txtTBase->text());
  f.PLC_IP = AnsiText(txtPLC_IP->text());
  f.Kind = AnsiText(txtKind->text());
  f.SwapIndex = txtSwap->currentIndex();
  f.Note = AnsiText(txtNote->text());
  f.PC_IP = AnsiText(txtPC_IP->text());
  f.SlotIndex = txtSlot->currentIndex();
  f.DB = AnsiText(txtDB->text());
  f.BaudRate = AnsiText(txtBaudRate->currentText());
  f.ModbusFunCode = AnsiText(txtModbusFunCode->currentText());
  f.ModbusRegAdr = AnsiText(txtModbusRegAdr->text());
  f.PLC_Mac = AnsiText(txtPLC_Mac->text());
  f.MPI_DPNode = AnsiText(txtMPI_DPNode->text());
  f.MPI_DP = AnsiText(txtMPI_DP->text());
  f.StationAdr = AnsiText(txtStationAdr->currentText());
  f.OPCServer = AnsiText(txtOPCServer->text());
  f.RetransmitIP = AnsiText(txtRetransmitIP->text());
  f.gotoIP = AnsiText(txtgotoIP->text());
  f.RetransmitInterval = AnsiText(txtRetransmitInterval->text());
  return f;
}

// Checks first and changes nothing until both checks have passed; a refused check shows a message
// and keeps the dialog open. Then port, channel count and time base are corrected in their fields,
// and the header text is built from the fields.
void TfmConnection::BitBtn1Click() {
  const int kind = KindOf(AnsiText(txtKind->text()));
  if (!ProfinetNoteAccepted(kind, AnsiText(txtNote->text()))) {
    const TLangStr& t = SystemRuleLangStr();
    ShowMessageBox(t.Message[0], t.Label[314], MessageIcon::Information);
    return;
  }
  if (!RetransmitIntervalAccepted(AnsiText(txtRetransmitInterval->text()))) {
    const TLangStr& t = SystemRuleLangStr();
    ShowMessageBox(t.Message[0], t.Label[605] + " " + kRetransmitIntervalHint, MessageIcon::Information);
    txtRetransmitInterval->setFocus(Qt::OtherFocusReason);
    return;
  }
  txtPort->setText(QString::fromStdString(NormalizePortText(AnsiText(txtPort->text()))));
  const QString ch = UiText(ClampChannelCountText(AnsiText(txtCH->text())));
  if (ch != txtCH->text()) txtCH->setText(ch);
  const QString tbase = UiText(ClampTimeBaseText(AnsiText(txtTBase->text())));
  if (tbase != txtTBase->text()) txtTBase->setText(tbase);
  // Fields reads the widgets, so the corrections above must already have been written back into
  // them. HeaderText changes only here: after a cancel it still holds the text of an earlier
  // Confirm, so it should be read only after result 1.
  HeaderText = BuildHeaderText(Fields());
  done(1);
}

// The 2 is neither QDialog::Accepted (1) nor QDialog::Rejected (0), so callers should compare the
// result with 1 and not just test it for being nonzero.
void TfmConnection::BitBtn2Click() { done(2); }

// Keeps the hexadecimal view in Edit1 in step with the port.
void TfmConnection::txtPortChange() {
  const PortView v = PortViewOf(AnsiText(txtPort->text()));
  if (v.Replaced) {
    txtPort->setText(QString::fromStdString(v.Text));  // runs this again with the positive value
    // The nested run has already updated Edit1, and `v` describes the text that was replaced. The
    // nesting ends because the new text is not replaced again.
    return;
  }
  Edit1->setText(QString::fromStdString(v.Hex));
}

// Runs when another function code is chosen and derives the start address from the code and the
// address entered so far. FillFrom blocks the signal, so loading a connection does not pass
// through here.
void TfmConnection::txtModbusFunCodeChange() {
  txtModbusRegAdr->setText(UiText(
      ModbusStartAddress(AnsiText(txtModbusFunCode->currentText()), AnsiText(txtModbusRegAdr->text()))));
}

// Colours the start address white when it is valid and orange when it is not. While the function
// code is disabled by the kind, the address does not count and stays white. This is only a
// display; it does not block Confirm.
void TfmConnection::Timer1Timer() {
  const bool valid = !lModbusFunCode->isEnabled() || ModbusStartAddressValid(AnsiText(txtModbusRegAdr->text()));
  // Starts from the field's own palette, so that only the background colour changes.
  QPalette pal = txtModbusRegAdr->palette();
  pal.setColor(QPalette::Base, valid ? QColor(Qt::white) : QColor(255, 128, 0));
  txtModbusRegAdr->setPalette(pal);
}

// Lists the duplicates of the stored connection by name or by symbol. Without a connection it
// leaves the memo untouched; when the connection has gone since the fill, the callback adds
// nothing and the memo ends up empty.
void TfmConnection::RunQuery(bool names) {
  if (!EditedConnection) return;
  Memo25->clear();
  std::vector<std::string> lines;
  WithConnection(*EditedConnection, [&](const TConnection& c) {
    // Only the lines are gathered here; converting and showing them waits until the callback has
    // returned.
    lines = DuplicateLines(c, names ? DuplicateField::Name : DuplicateField::Symbol);
  });
  QStringList out;
  out.reserve(static_cast<qsizetype>(lines.size()));
  for (const std::string& l : lines) out << UiText(l);
  Memo25->setPlainText(out.join(QLatin1Char('\n')));
}

void TfmConnection::Button1Click() { RunQuery(true); }
void TfmConnection::Button2Click() { RunQuery(false); }

// Copies the smallest rectangle around all selected ranges, with tabs between cells and a line
// break between rows but none at the end. Rows 2 to 3 and columns 1 to 2 give "a", tab, "b", line
// break, "c", tab, "d". Without a selection the clipboard is left alone.
void TfmConnection::Copy1Click() {
  const QList<QTableWidgetSelectionRange> ranges = StringGrid1->selectedRanges();
  if (ranges.isEmpty()) return;
  int top = ranges.front().topRow(), bottom = ranges.front().bottomRow();
  int left = ranges.front().leftColumn(), right = ranges.front().rightColumn();
  for (const auto& r : ranges) {
    top = std::min(top, r.topRow());
    bottom = std::max(bottom, r.bottomRow());
    left = std::min(left, r.leftColumn());
    right = std::max(right, r.rightColumn());
  }
  // Keeps the heading row and the number column out of the copied text.
  top = std::max(top, 1);
  left = std::max(left, 1);
  QString text;
  for (int r = top; r <= bottom; ++r) {
    if (r > top) text += QStringLiteral("\r\n");
    for (int c = left; c <= right; ++c) {
      if (c > left) text += QLatin1Char('\t');
      // A cell without an item adds no text, but its tab has already been written, so the columns
      // stay aligned.
      if (const QTableWidgetItem* item = StringGrid1->item(r, c)) text += item->text();
    }
  }
  QGuiApplication::clipboard()->setText(text);
}

// Lets a right click select the cell under the pointer before the menu opens, so Copy acts on that
// cell. A selection of more than one cell is kept, so that it can be copied as a whole; clicks on
// the fixed row or column or outside the cells change nothing.
void TfmConnection::StringGrid1MouseDown(Qt::MouseButton button, const QPoint& pos) {
  if (button != Qt::RightButton) return;
  const QModelIndex at = StringGrid1->indexAt(pos);
  if (!at.isValid() || at.row() < 1 || at.column() < 1) return;
  const QList<QTableWidgetSelectionRange> ranges = StringGrid1->selectedRanges();
  const bool single = ranges.isEmpty() || (ranges.size() == 1 && ranges.front().rowCount() == 1 &&
                                           ranges.front().columnCount() == 1);
  if (!single) return;
  StringGrid1->clearSelection();
  StringGrid1->setCurrentCell(at.row(), at.column(), QItemSelectionModel::ClearAndSelect);
}

bool TfmConnection::eventFilter(QObject* watched, QEvent* event) {
  if (watched == StringGrid1->viewport() && event->type() == QEvent::MouseButtonPress) {
    const auto* e = static_cast<QMouseEvent*>(event);
    if (e->button() == Qt::RightButton) {
      // The event's position is relative to the viewport, which is what indexAt expects.
      StringGrid1MouseDown(e->button(), e->position().toPoint());
      return true;  // the view's own press would select the cell and drop a range
    }
  }
  // The other events, left presses among them, go on to the normal handling.
  return QDialog::eventFilter(watched, event);
}

// Gives the one shared dialog, created on the first call; later calls ignore `owner` while it
// exists. The QPointer turns null when the dialog is destroyed, for example together with its
// owner, and the next call then creates a new one. Callers must not keep the pointer beyond the
// owner's life.
TfmConnection* ConnectionEditor(QWidget* owner) {
  static QPointer<TfmConnection> editor;
  if (!editor) editor = new TfmConnection(owner);
  return editor;
}

}  // namespace zym
