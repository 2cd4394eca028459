/*
 * Builds and runs three modal setup dialogs: statistics times, time base and curve alignment. Each
 * is made on its first show, kept in a function-local static and reused, so FormShow must refill
 * its fields on each opening. FormShow copies the values out of the workspace under WorkspaceMutex
 * and fills the edits once the lock is released. BitBtn1Click goes the other way: it hands the
 * typed texts to the matching Accept function under the lock, then triggers the redraw or
 * follow-up work unlocked and closes the dialog. The cancel button only rejects, so typed text
 * never reaches the workspace that way.
 */
#include "client/dialogs/ui/setup_dialogs.h"

#include <QGridLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "client/controls/ui/modal_loops.h"
#include "client/editors/edited_connection.h"
#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/owner_drawn_tabs.h"
#include "client/editors/ui/s7_var_dialog.h"
#include "client/controls/ui/ui_text.h"
#include "client/model/trend_tables.h"
#include "client/trend/redraw_request.h"
#include "client/trend/view_commands.h"
#include "common/client/workspace_lock.h"
#include "common/convert.h"

namespace zym {
namespace {

QString Q(const std::string& s) { return AnsiToQString(s); }
std::string S(const QLineEdit* e) { return AnsiText(e->text()); }

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}
QPushButton* Button(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  // Push buttons inside a QDialog are auto-default, so whichever has the focus would take over
  // Enter. With that off, the button marked by setDefault(true) keeps it.
  b->setAutoDefault(false);
  return b;
}

// The handler lives in a function-local static, constructed on the first call, so it can be set
// however early the program does so. Until then it is empty, which TfrmSetTimeBase::BitBtn1Click
// tests before calling it.
std::function<void(const ViewEffect&)>& TimeBaseEffect() {
  static std::function<void(const ViewEffect&)> h;
  return h;
}

}  // namespace

// ---- TfrmSetStat ----

TfrmSetStat::TfrmSetStat(QWidget* owner) : ZymDialog(owner) {
  auto* g = new QGridLayout(this);
  // The index follows the label numbers, which begin at 1, so Labels[0] stays null and must not be
  // dereferenced.
  for (int i = 1; i <= 10; ++i) Labels[i] = new QLabel(this);
  Edit1 = Edit(this, "Edit1");
  Edit2 = Edit(this, "Edit2");
  Edit3 = Edit(this, "Edit3");
  Edit4 = Edit(this, "Edit4");
  Edit6 = Edit(this, "Edit6");
  Edit7 = Edit(this, "Edit7");
  SpinButton1 = new SpinButton(this);
  SpinButton2 = new SpinButton(this);
  SpinButton3 = new SpinButton(this);
  SpinButton4 = new SpinButton(this);
  g->addWidget(Labels[1], 0, 0);
  g->addWidget(Edit1, 0, 1);
  g->addWidget(SpinButton1, 0, 2);
  g->addWidget(Labels[2], 0, 3);
  g->addWidget(Labels[3], 1, 0);
  g->addWidget(Edit2, 1, 1);
  g->addWidget(SpinButton2, 1, 2);
  g->addWidget(Labels[4], 1, 3);
  g->addWidget(Labels[5], 2, 0);
  g->addWidget(Edit3, 2, 1);
  g->addWidget(SpinButton3, 2, 2);
  g->addWidget(Labels[6], 2, 3);
  g->addWidget(Labels[7], 3, 0);
  g->addWidget(Edit4, 3, 1);
  g->addWidget(SpinButton4, 3, 2);
  g->addWidget(Labels[10], 4, 0);
  g->addWidget(Edit6, 4, 1);
  g->addWidget(Labels[8], 4, 2);
  g->addWidget(Edit7, 4, 3);
  g->addWidget(Labels[9], 4, 4);
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(BitBtn1, 5, 1);
  g->addWidget(BitBtn2, 5, 3);
  // Both handlers run long after the constructor has returned, so they capture the edit pointer
  // and the minimum by value. Each press reads the edit's current text, has SecondsSpin step it by
  // 1 or -1 and writes the result back. The minimum passed is 600 for Edit1 and Edit2 and 60 for
  // Edit3.
  const auto seconds = [](QLineEdit* e, SpinButton* s, uint32_t minimum) {
    s->OnUp = [e, minimum] { e->setText(Q(SecondsSpin(S(e), 1, minimum))); };
    s->OnDown = [e, minimum] { e->setText(Q(SecondsSpin(S(e), -1, minimum))); };
  };
  seconds(Edit1, SpinButton1, 600);
  seconds(Edit2, SpinButton2, 600);
  seconds(Edit3, SpinButton3, 60);
  SpinButton4->OnUp = [this] { Edit4->setText(Q(DecimationSpin(S(Edit4), 1))); };
  SpinButton4->OnDown = [this] { Edit4->setText(Q(DecimationSpin(S(Edit4), -1))); };
  // Enter rewrites the text through CardinalText before the focus moves on. Leaving the edit by
  // mouse does not pass through here, so the accept step still has to cope with raw text.
  const auto normalised = [](QLineEdit* e, QWidget* next) {
    DialogEnter().OnEnter(e, [e, next] {
      e->setText(Q(CardinalText(S(e))));
      next->setFocus();
    });
  };
  normalised(Edit1, Edit2);
  normalised(Edit2, Edit3);
  normalised(Edit3, Edit4);
  // From Edit4 on, Enter only moves the focus and leaves the text as typed.
  DialogEnter().MoveOnEnter(Edit4, {Edit6});
  DialogEnter().MoveOnEnter(Edit6, {Edit7});
  DialogEnter().MoveOnEnter(Edit7, {BitBtn1});
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSetStat::Relabel() {
  ApplyDialogFont();
  setWindowTitle(LabelTextRule(156));
  Labels[1]->setText(LabelText(157));
  Labels[2]->setText(LabelText(158));
  Labels[3]->setText(LabelText(159));
  Labels[4]->setText(LabelText(158));
  Labels[5]->setText(LabelText(160));
  Labels[6]->setText(LabelText(676));
  Labels[7]->setText(LabelText(162));
  Labels[8]->setText(QStringLiteral("% ~"));
  Labels[9]->setText(QStringLiteral("%"));
  Labels[10]->setText(LabelText(619));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

void TfrmSetStat::FormShow() {
  StatForm f;
  {
    // The lock covers just the copy into f. The widgets are filled afterwards, so no signal raised
    // by setText runs with the mutex held.
    MutexLock lock(WorkspaceMutex);
    f = ShowStatSetup();
  }
  // There is no Edit5, so positions 4 and 5 of the form belong to Edit6 and Edit7. BitBtn1Click
  // must keep the same order, or values would change places between showing and accepting.
  QLineEdit* edits[6] = {Edit1, Edit2, Edit3, Edit4, Edit6, Edit7};
  for (int i = 0; i < 6; ++i) edits[i]->setText(Q(f.edits[i]));
  Edit1->setFocus();
}

void TfrmSetStat::BitBtn1Click() {
  QLineEdit* edits[6] = {Edit1, Edit2, Edit3, Edit4, Edit6, Edit7};
  StatForm f;
  for (int i = 0; i < 6; ++i) f.edits[i] = S(edits[i]);
  {
    MutexLock lock(WorkspaceMutex);
    AcceptStatSetup(f);
  }
  // Only the first four texts are written back from the form; the two percentage edits keep what
  // was typed.
  for (int i = 0; i < 4; ++i) edits[i]->setText(Q(f.edits[i]));
  // Called after the block above has released WorkspaceMutex and before the dialog closes.
  RunStatSetupFollower();
  accept();
}

// Must be called on the GUI thread once QApplication exists, as for any QWidget. The dialog has no
// owner and is not deleted here, so the returned pointer stays usable across shows.
TfrmSetStat* StatSetupDialog() {
  static TfrmSetStat* d = nullptr;
  if (!d) d = new TfrmSetStat;
  return d;
}
// The caller must not hold WorkspaceMutex, because FormShow and BitBtn1Click lock it while this
// modal call is still running.
void ShowStatSetupDialog() { ExecModal(*StatSetupDialog()); }

// ---- TfrmSetTimeBase ----

TfrmSetTimeBase::TfrmSetTimeBase(QWidget* owner) : ZymDialog(owner) {
  auto* g = new QGridLayout(this);
  for (int i = 1; i <= 6; ++i) Labels[i] = new QLabel(this);
  Edit1 = Edit(this, "Edit1");
  Edit2 = Edit(this, "Edit2");
  Edit3 = Edit(this, "Edit3");
  SpinButton1 = new SpinButton(this);
  // The rows run Edit2, Edit1, Edit3 from top to bottom, not in number order; that is why FormShow
  // puts the focus on Edit2.
  g->addWidget(Labels[4], 0, 0);
  g->addWidget(Edit2, 0, 1);
  g->addWidget(Labels[1], 0, 3);
  g->addWidget(Labels[3], 1, 0);
  g->addWidget(Edit1, 1, 1);
  g->addWidget(SpinButton1, 1, 2);
  g->addWidget(Labels[2], 1, 3);
  g->addWidget(Labels[5], 2, 0);
  g->addWidget(Edit3, 2, 1);
  g->addWidget(Labels[6], 2, 3);
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(BitBtn1, 3, 1);
  g->addWidget(BitBtn2, 3, 3);
  // The step is read from ConnMinTimeBase at each press rather than once in the constructor,
  // because this dialog outlives changes to that value. The 0.03 is only an initial value and is
  // overwritten before use.
  const auto spin = [this](bool up) {
    double step = 0.03;
    {
      MutexLock lock(WorkspaceMutex);
      step = ConnMinTimeBase;
    }
    Edit1->setText(Q(TimeBaseSpin(S(Edit1), up, step)));
  };
  SpinButton1->OnUp = [spin] { spin(true); };
  SpinButton1->OnDown = [spin] { spin(false); };
  // Edit2 and Edit3 both lead to Edit1, and Edit1 leads to the confirm button, so Enter from the
  // top row skips Edit3.
  DialogEnter().MoveOnEnter(Edit2, {Edit1});
  DialogEnter().MoveOnEnter(Edit3, {Edit1});
  DialogEnter().MoveOnEnter(Edit1, {BitBtn1});
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSetTimeBase::Relabel() {
  ApplyDialogFont();
  setWindowTitle(SetupText(8));
  Labels[4]->setText(LabelText(53));
  Labels[1]->setText(LabelText(13));
  Labels[3]->setText(LabelText(613));
  Labels[2]->setText(LabelText(13));
  Labels[5]->setText(LabelText(762));
  Labels[6]->setText(LabelText(13));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

void TfrmSetTimeBase::FormShow() {
  TimeBaseForm f;
  {
    MutexLock lock(WorkspaceMutex);
    f = ShowTimeBaseSetup();
  }
  Edit2->setText(Q(f.basePeriod));
  Edit1->setText(Q(f.timeBase));
  Edit3->setText(Q(f.csv));
  Edit2->setFocus();
}

void TfrmSetTimeBase::BitBtn1Click() {
  ViewEffect effect;
  {
    MutexLock lock(WorkspaceMutex);
    // The braces fill TimeBaseForm by position. All three values are strings, so a swapped pair
    // would compile without complaint and store a value under the wrong setting.
    effect = AcceptTimeBaseSetup(TimeBaseForm{S(Edit2), S(Edit1), S(Edit3)});
  }
  // An installed handler replaces the default completely: it is called even when effect.redraw is
  // false, and it has to ask for any redraw itself. It runs after the lock is released.
  if (TimeBaseEffect())
    TimeBaseEffect()(effect);
  else if (effect.redraw)
    RequestRedraw();
  accept();
}

// The last handler set wins, and passing an empty function brings back the default redraw.
void SetTimeBaseEffectHandler(std::function<void(const ViewEffect&)> handler) {
  TimeBaseEffect() = std::move(handler);
}

TfrmSetTimeBase* TimeBaseDialog() {
  static TfrmSetTimeBase* d = nullptr;
  if (!d) d = new TfrmSetTimeBase;
  return d;
}
void ShowTimeBaseDialog() { ExecModal(*TimeBaseDialog()); }

// ---- TfrmAlignSet ----

TfrmAlignSet::TfrmAlignSet(QWidget* owner) : ZymDialog(owner) {
  auto* v = new QVBoxLayout(this);
  PageControl1 = new OwnerDrawnTabWidget(this);
  v->addWidget(PageControl1);
  auto* sheet1 = new QWidget;
  auto* g = new QGridLayout(sheet1);
  Label1 = new QLabel(sheet1);
  ComboBox1 = new QComboBox(sheet1);
  for (const char* op : {">", "=", "<"}) ComboBox1->addItem(QString::fromLatin1(op));
  MaskEdit1 = Edit(sheet1, "MaskEdit1");
  Memo1 = new QLabel(QStringLiteral("mm"), sheet1);
  Memo2 = new QLabel(sheet1);
  Memo2->setWordWrap(true);
  BitBtn1 = Button(sheet1, "BitBtn1");
  BitBtn2 = Button(sheet1, "BitBtn2");
  g->addWidget(Label1, 0, 0);
  g->addWidget(ComboBox1, 0, 1);
  g->addWidget(MaskEdit1, 0, 2);
  g->addWidget(Memo1, 0, 3);
  g->addWidget(Memo2, 1, 0, 1, 4);
  g->addWidget(BitBtn1, 2, 1);
  g->addWidget(BitBtn2, 2, 2);
  auto* sheet2 = new QWidget;
  auto* v2 = new QVBoxLayout(sheet2);
  Example = new QLabel(QStringLiteral("Set : ABC>600"), sheet2);
  QFont bold = Example->font();
  bold.setBold(true);
  Example->setFont(bold);
  Example->setStyleSheet(QStringLiteral("color: red"));
  v2->addWidget(Example);
  // The tabs start without captions. Relabel sets them by index, so the order of these two calls
  // decides which sheet gets which text.
  PageControl1->addTab(sheet1, QString());
  PageControl1->addTab(sheet2, QString());
  // Enter shows the number with three decimals, right-aligned in nine places: 600 becomes
  // "600.000" behind two spaces. Clicking the button directly passes the text on as typed.
  DialogEnter().OnEnter(MaskEdit1, [this] {
    MaskEdit1->setText(Q(FormatFloat("%9.3f", StrToFloatSafe(S(MaskEdit1)))));
    BitBtn1->setFocus();
  });
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmAlignSet::Relabel() {
  ApplyDialogFont();
  PageControl1->Bar()->SetCaptionPointSize(DialogFontSize());
  setWindowTitle(LabelTextRule(44));
  PageControl1->setTabText(0, LabelText(45));
  PageControl1->setTabText(1, LabelText(46));
  Memo2->setText(LabelText(47));
  BitBtn1->setText(QStringLiteral("&Ok"));
  BitBtn2->setText(SingleText(6));
  // The wrapped note takes the lines its text needs in this language.
  adjustSize();
}

void TfrmAlignSet::FormShow() {
  AlignForm f;
  {
    MutexLock lock(WorkspaceMutex);
    f = ShowAlignSetup(CurrentArea);
  }
  // A combo box that is not editable changes only if an item matches, so a text other than ">",
  // "=" or "<" would leave the former choice standing.
  ComboBox1->setCurrentText(Q(f.op));
  MaskEdit1->setText(Q(f.threshold));
  MaskEdit1->selectAll();
  // The reused dialog keeps its last tab, so it can open on the second sheet, where MaskEdit1 is
  // not visible.
  if (PageControl1->currentIndex() == 0) MaskEdit1->setFocus();
}

void TfrmAlignSet::BitBtn1Click() {
  {
    MutexLock lock(WorkspaceMutex);
    // CurrentArea is read again here under the lock, so the setting goes to the area that is
    // current at confirmation. Tag is whatever ShowAlignDialog stored before the dialog ran.
    AcceptAlignSetup(CurrentArea, Tag, AnsiText(ComboBox1->currentText()), S(MaskEdit1));
  }
  RequestRedraw();
  accept();
}

TfrmAlignSet* AlignDialog() {
  static TfrmAlignSet* d = nullptr;
  if (!d) d = new TfrmAlignSet;
  return d;
}

void ShowAlignDialog(int tag) {
  TfrmAlignSet* d = AlignDialog();
  {
    MutexLock lock(WorkspaceMutex);
    // The curve pointer refers to workspace data, so its texts are fetched while the lock is held
    // and the pointer is not used after the block. Without such a curve the name label is cleared.
    const TAreaCurve* k = FindAreaCurve(CurrentArea, 1);
    d->Label1->setText(k ? UiText(k->Name.str()) : QString());
    if (tag == 1) d->Memo1->setText(k ? UiText(k->Unit.str()) : QString());
  }
  // Must be set before ExecModal, which returns only after BitBtn1Click has already used it.
  d->Tag = tag;
  ExecModal(*d);
}

}  // namespace zym
