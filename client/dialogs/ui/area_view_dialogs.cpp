/*
 * Builds the small area dialogs in Qt and moves their texts to and from the functions in
 * dialog_values. Each dialog is created at its first request and then reused, so its widgets and
 * result fields keep their state between openings. The constructor lays out and connects the
 * widgets, Relabel sets the texts of the interface language, and FormShow loads the values to
 * start from. OK handlers that change the workspace do so under WorkspaceMutex and let go of it
 * before they ask for a redraw or close. The Ask functions pass values in before the modal loop
 * and return nothing when the user cancels.
 */
#include "client/dialogs/ui/area_view_dialogs.h"

#include <QButtonGroup>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/ui_text.h"
#include "client/model/trend_tables.h"
#include "client/trend/area_editing.h"
#include "client/trend/redraw_request.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"
#include "common/convert.h"
#include "common/program.h"

namespace zym {
namespace {

// Q and S convert between the program's byte texts and Qt's strings. What S returns is the form
// the dialog_values functions take.
QString Q(const std::string& s) { return AnsiToQString(s); }
std::string S(const QLineEdit* e) { return AnsiText(e->text()); }

QPushButton* Button(QWidget* parent, const char* name) {
  auto* b = new QPushButton(parent);
  b->setObjectName(QString::fromLatin1(name));
  // Qt makes buttons in a dialog auto-default, which lets a focused button take over Enter. With
  // that off, only setDefault decides which button Enter presses.
  b->setAutoDefault(false);
  return b;
}

QLineEdit* Edit(QWidget* parent, const char* name) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(QString::fromLatin1(name));
  return e;
}

// The box waits for the user, so the caller must not hold the workspace lock meanwhile. Message[0]
// serves as its title.
void Info(int message) EXCLUDES(WorkspaceMutex) {
  ShowMessageBox(CurrentLangStr().Message[0], CurrentLangStr().Message[message], MessageIcon::Information);
}

// Creates the dialog on the first call and stores it through the reference in the caller's static
// pointer. It is not deleted again, so no widget is destroyed after the application object at
// exit. Widgets belong to the GUI thread, and the test for null has no lock of its own.
template <class T>
T* Kept(T*& slot) {
  if (!slot) slot = new T;
  return slot;
}

}  // namespace

// ---- TFormMaxMin ----

TFormMaxMin::TFormMaxMin(QWidget* owner) : ZymDialog(owner) {
  // Widgets and layout get the dialog as parent, and Qt deletes them together with it.
  auto* g = new QGridLayout(this);
  Label1 = new QLabel(this);
  Label2 = new QLabel(this);
  Edit1 = Edit(this, "Edit1");
  Edit2 = Edit(this, "Edit2");
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(Label1, 0, 0);
  g->addWidget(Edit1, 0, 1);
  g->addWidget(Label2, 1, 0);
  g->addWidget(Edit2, 1, 1);
  g->addWidget(BitBtn1, 2, 0);
  g->addWidget(BitBtn2, 2, 1);
  DialogEnter().MoveOnEnter(Edit1, {Edit2});
  DialogEnter().MoveOnEnter(Edit2, {BitBtn1});
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    const RangeAnswer r = CheckAreaRange(S(Edit1), S(Edit2));
    // The texts are rewritten even when the range is refused. On success they are the result:
    // AskAreaMaxMin reads these edits after the dialog has closed.
    Edit1->setText(Q(r.maxText));
    Edit2->setText(Q(r.minText));
    if (!r.ok) {
      Info(73);
      // Back in the maximum with its text selected: what is typed replaces it.
      Edit1->setFocus();
      SelectTextOf(Edit1);
      return;
    }
    Ok = true;
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormMaxMin::Relabel() {
  ApplyDialogFont();
  setWindowTitle(LabelTextRule(151));
  Label1->setText(LabelText(152));
  Label2->setText(LabelText(153));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

void TFormMaxMin::FormShow() {
  // The dialog is reused, so an Ok left over from an earlier opening would turn a later cancel
  // into an answer.
  Ok = false;
  Edit1->setFocus();
}

TFormMaxMin* AreaMaxMinDialog() {
  static TFormMaxMin* d = nullptr;
  return Kept(d);
}

std::optional<std::pair<double, double>> AskAreaMaxMin(double max, double min) {
  TFormMaxMin* d = AreaMaxMinDialog();
  d->Edit1->setText(Q(FormatFloat("%.3f", max)));
  d->Edit2->setText(Q(FormatFloat("%.3f", min)));
  ExecModal(*d);
  if (!d->Ok) return std::nullopt;
  return std::make_pair<double, double>(StrToFloatSafe(S(d->Edit1)), StrToFloatSafe(S(d->Edit2)));
}

// ---- TfrmMoldWidthSetup ----

TfrmMoldWidthSetup::TfrmMoldWidthSetup(QWidget* owner) : ZymDialog(owner) {
  auto* g = new QGridLayout(this);
  Label3 = new QLabel(this);
  Label4 = new QLabel(this);
  Unit1 = new QLabel(this);
  Unit2 = new QLabel(this);
  Edit1 = Edit(this, "Edit1");
  Edit2 = Edit(this, "Edit2");
  CheckBox1 = new QCheckBox(this);
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(Label3, 0, 0);
  g->addWidget(Edit1, 0, 1);
  g->addWidget(Unit1, 0, 2);
  g->addWidget(Label4, 1, 0);
  g->addWidget(Edit2, 1, 1);
  g->addWidget(Unit2, 1, 2);
  g->addWidget(CheckBox1, 2, 0, 1, 3);
  g->addWidget(BitBtn1, 3, 0);
  g->addWidget(BitBtn2, 3, 1);
  DialogEnter().MoveOnEnter(Edit1, {Edit2});
  DialogEnter().MoveOnEnter(Edit2, {BitBtn1});
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    {
      // The inner block ends the lock before accept() closes the dialog and runs done().
      MutexLock lock(WorkspaceMutex);
      ApplyMoldWidthTexts(S(Edit1), S(Edit2));
    }
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmMoldWidthSetup::Relabel() {
  ApplyDialogFont();
  setWindowTitle(LabelText(128));
  Label3->setText(LabelText(75));
  Label4->setText(LabelText(130));
  Unit1->setText(LabelText(129));
  Unit2->setText(LabelText(129));
  CheckBox1->setText(LabelText(784));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

void TfrmMoldWidthSetup::FormShow() {
  CheckBox1->setChecked(VarWidthFixed);
  MutexLock lock(WorkspaceMutex);
  // The width of 9 pads with leading blanks, so 12.5 becomes "   12.500". ApplyMoldWidthTexts
  // trims them before its strict conversion.
  Edit1->setText(Q(FormatFloat("%9.3f", MoldWidthOffset)));
  Edit2->setText(Q(FormatFloat("%9.3f", MoldWidthMax)));
  Edit1->setFocus();
}

// Every closing (OK, Cancel, the close box) takes the check box.
void TfrmMoldWidthSetup::done(int r) {
  // QDialog sends accept(), reject() and the close box through done(), which is why the check box
  // is read here and not in the button handlers.
  VarWidthFixed = CheckBox1->isChecked();
  ZymDialog::done(r);
}

TfrmMoldWidthSetup* MoldWidthSetupDialog() {
  static TfrmMoldWidthSetup* d = nullptr;
  return Kept(d);
}
void ShowMoldWidthSetupDialog() { ExecModal(*MoldWidthSetupDialog()); }

// ---- TForm7 ----

TForm7::TForm7(QWidget* owner) : ZymDialog(owner) {
  auto* g = new QGridLayout(this);
  Label12 = new QLabel(this);
  MaskEdit1 = Edit(this, "MaskEdit1");
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(Label12, 0, 0);
  g->addWidget(MaskEdit1, 0, 1);
  g->addWidget(BitBtn1, 1, 0);
  g->addWidget(BitBtn2, 1, 1);
  // Enter moves the focus to Ok, and a further Enter confirms.
  BitBtn1->setDefault(true);
  // The text is rewritten as the whole number it stands for before the focus leaves, so the user
  // sees the value that OK will take.
  DialogEnter().OnEnter(MaskEdit1, [this] {
    MaskEdit1->setText(Q(CardinalText(S(MaskEdit1))));
    BitBtn1->setFocus();
  });
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    // Parsed again here, since a click on OK can come without Enter in the edit.
    Result = MarkSizeFromText(S(MaskEdit1), MarkLines);
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TForm7::Relabel() {
  setWindowTitle(LabelText(154));
  Label12->setText(LabelText(155));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

void TForm7::FormShow() {
  // MarkWidth is set by AskMarkWidth before the dialog opens; the selected text is replaced by the
  // first key typed.
  MaskEdit1->setText(QString::number(MarkWidth));
  MaskEdit1->selectAll();
  MaskEdit1->setFocus();
}

TForm7* MarkWidthDialog() {
  static TForm7* d = nullptr;
  return Kept(d);
}

std::optional<MarkSize> AskMarkWidth(uint32_t width, int lines) {
  TForm7* d = MarkWidthDialog();
  d->MarkWidth = width;
  d->MarkLines = lines;
  // Result may still hold the answer of an earlier opening, so it counts only after an accept.
  if (ExecModal(*d) != QDialog::Accepted) return std::nullopt;
  return d->Result;
}

// ---- TfrmSetHighLower ----

TfrmSetHighLower::TfrmSetHighLower(QWidget* owner) : ZymDialog(owner) {
  ApplyDialogFont();
  auto* g = new QGridLayout(this);
  // Two columns of eight captions: time on the left, length on the right. Relabel fills them with
  // different offsets.
  for (int i = 0; i < 8; ++i) {
    TimeCaptions[i] = new QLabel(this);
    LengthCaptions[i] = new QLabel(this);
    g->addWidget(TimeCaptions[i], i, 0);
    g->addWidget(LengthCaptions[i], i, 1);
  }
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  g->addWidget(CheckBox1, 8, 0, 1, 2);
  // The two radio buttons share this parent, which makes them exclude each other and lets
  // CheckBox1Click switch both through one widget.
  RadioGroup1 = new QWidget(this);
  auto* rl = new QHBoxLayout(RadioGroup1);
  ByValue = new QRadioButton(RadioGroup1);
  ByPercent = new QRadioButton(RadioGroup1);
  rl->addWidget(ByValue);
  rl->addWidget(ByPercent);
  g->addWidget(RadioGroup1, 9, 0, 1, 3);
  for (int i = 0; i < 4; ++i) {
    EditCaptions[i] = new QLabel(this);
    // The temporary name lives until the end of this statement, and Edit copies it into a QString
    // before then.
    MaskEdits[i] = Edit(this, ("MaskEdit" + std::to_string(i + 1)).c_str());
    g->addWidget(EditCaptions[i], 10 + i, 0);
    g->addWidget(MaskEdits[i], 10 + i, 1);
  }
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  BitBtn3 = Button(this, "BitBtn3");
  g->addWidget(BitBtn1, 14, 0);
  g->addWidget(BitBtn2, 14, 1);
  g->addWidget(BitBtn3, 14, 2);
  for (int i = 0; i < 4; ++i) {
    // Enter goes down the four limits and then to OK. The cast gives both branches of the
    // conditional one pointer type.
    QWidget* next = i < 3 ? static_cast<QWidget*>(MaskEdits[i + 1]) : BitBtn1;
    QLineEdit* e = MaskEdits[i];
    // Both pointers are captured by value: they are locals of the loop body and would be gone when
    // the handler runs.
    DialogEnter().OnEnter(e, [e, next] {
      e->setText(Q(LimitText(S(e))));
      next->setFocus();
    });
  }
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    // The form is collected from the widgets before the lock is taken, so the lock covers only the
    // store. CurrentArea is read under it, at the moment of OK.
    LimitsForm f;
    f.byPdi = CheckBox1->isChecked();
    f.byValue = ByValue->isChecked();
    for (int i = 0; i < 4; ++i) f.edits[i] = S(MaskEdits[i]);
    {
      MutexLock lock(WorkspaceMutex);
      AcceptAreaLimits(CurrentArea, f);
    }
    RequestRedraw();
    accept();
  });
  // This button changes the area: it switches the limit lines off and redraws. BitBtn3 and the
  // close box only leave, without touching the area.
  connect(BitBtn2, &QPushButton::clicked, this, [this] {
    {
      MutexLock lock(WorkspaceMutex);
      CancelAreaLimits(CurrentArea);
    }
    RequestRedraw();
    reject();
  });
  connect(BitBtn3, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmSetHighLower::Relabel() {
  setWindowTitle(LabelTextRule(703));
  ByValue->setText(LabelTextRule(712));
  ByPercent->setText(LabelTextRule(713));
  CheckBox1->setText(LabelTextRule(165));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
  BitBtn3->setText(SingleText(8));
  TimeCaptions[0]->setText(LabelText(704));
  LengthCaptions[0]->setText(LabelText(705));
  LengthCaptions[1]->setText(LabelText(74));
  // The length column has one extra caption in row 1, so the shared six sit in rows 1 to 6 on the
  // left and rows 2 to 7 on the right. Row 7 on the left is therefore emptied below.
  for (int i = 0; i < 6; ++i) {
    TimeCaptions[i + 1]->setText(LabelText(706 + i));
    LengthCaptions[i + 2]->setText(LabelText(706 + i));
  }
  TimeCaptions[7]->setText(QString());
  // In the order of the edits HH, HI, LO, LL; the text numbers do not rise with it.
  const int captions[4] = {710, 708, 709, 711};
  for (int i = 0; i < 4; ++i) EditCaptions[i]->setText(LabelText(captions[i]) + QStringLiteral(":"));
}

// Limits taken from the curves and limits typed by hand exclude each other, so one half of the
// dialog is enabled at a time. Row 0 is left out of the loop and stays enabled as the heading.
void TfrmSetHighLower::CheckBox1Click() {
  const bool pdi = CheckBox1->isChecked();
  for (int i = 1; i < 8; ++i) {
    TimeCaptions[i]->setEnabled(pdi);
    LengthCaptions[i]->setEnabled(pdi);
  }
  RadioGroup1->setEnabled(!pdi);
  for (int i = 0; i < 4; ++i) {
    EditCaptions[i]->setEnabled(!pdi);
    MaskEdits[i]->setEnabled(!pdi);
  }
}

void TfrmSetHighLower::FormShow() {
  // ShowAreaLimits can write presets into the area, so the lock is needed here for more than
  // reading.
  LimitsForm f;
  {
    MutexLock lock(WorkspaceMutex);
    f = ShowAreaLimits(CurrentArea);
  }
  CheckBox1->setChecked(f.byPdi);
  // Called directly because toggled fires only when the state changes. If the box already had this
  // state from the last opening, the enabling would otherwise not be renewed.
  CheckBox1Click();
  (f.byValue ? ByValue : ByPercent)->setChecked(true);
  for (int i = 0; i < 4; ++i) MaskEdits[i]->setText(Q(f.edits[i]));
  // With limits from the curves the edits are disabled, and a disabled widget cannot take the
  // focus.
  if (MaskEdits[0]->isEnabled()) {
    MaskEdits[0]->selectAll();
    MaskEdits[0]->setFocus();
  }
}

TfrmSetHighLower* AreaLimitsDialog() {
  static TfrmSetHighLower* d = nullptr;
  return Kept(d);
}
void ShowAreaLimitsDialog() { ExecModal(*AreaLimitsDialog()); }

// ---- TfrmSetLineWidth ----

TfrmSetLineWidth::TfrmSetLineWidth(QWidget* owner) : ZymDialog(owner) {
  auto* g = new QGridLayout(this);
  g->addWidget(new QLabel(QStringLiteral("Line width:"), this), 0, 0);
  Edit2 = Edit(this, "Edit2");
  g->addWidget(Edit2, 0, 1);
  g->addWidget(new QLabel(QStringLiteral("1 ~ 8"), this), 0, 2);
  BitBtn1 = Button(this, "BitBtn1");
  g->addWidget(BitBtn1, 1, 1);
  DialogEnter().MoveOnEnter(Edit2, {BitBtn1});
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    {
      MutexLock lock(WorkspaceMutex);
      // Without a picked curve nothing is stored; the dialog closes either way.
      ApplyLineWidth(S(Edit2));
    }
    RequestRedraw();
    accept();
  });
}

void TfrmSetLineWidth::Relabel() {
  // The same text can carry "...", which is dropped for the window title.
  setWindowTitle(LabelText(393).remove(QStringLiteral("...")));
  BitBtn1->setText(SingleText(1));
}

void TfrmSetLineWidth::FormShow() {
  int w = 1;
  {
    MutexLock lock(WorkspaceMutex);
    // Read under the lock into a local, so the widgets are filled after it is released. Without a
    // valid pick the edit shows 1.
    w = PickedLineWidth();
  }
  Edit2->setText(QString::number(w));
  Edit2->setFocus();
}

TfrmSetLineWidth* LineWidthDialog() {
  static TfrmSetLineWidth* d = nullptr;
  return Kept(d);
}
void ShowLineWidthDialog() { ExecModal(*LineWidthDialog()); }

// ---- TfrmBOOLHeightInterval ----

TfrmBOOLHeightInterval::TfrmBOOLHeightInterval(QWidget* owner) : ZymDialog(owner) {
  auto* g = new QGridLayout(this);
  Label1 = new QLabel(this);
  Label2 = new QLabel(this);
  Hint1 = new QLabel(this);
  Hint2 = new QLabel(this);
  // Edit2 is the height and stands in the upper row, Edit1 is the spacing below it. Enter and the
  // call of ApplyBoolSizes follow that order, not the numbers in the names.
  Edit2 = Edit(this, "Edit2");
  Edit1 = Edit(this, "Edit1");
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(Label1, 0, 0);
  g->addWidget(Edit2, 0, 1);
  g->addWidget(Hint1, 0, 2);
  g->addWidget(Label2, 1, 0);
  g->addWidget(Edit1, 1, 1);
  g->addWidget(Hint2, 1, 2);
  g->addWidget(BitBtn1, 2, 0);
  g->addWidget(BitBtn2, 2, 1);
  DialogEnter().MoveOnEnter(Edit2, {Edit1});
  DialogEnter().MoveOnEnter(Edit1, {BitBtn1});
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] {
    {
      MutexLock lock(WorkspaceMutex);
      ApplyBoolSizes(S(Edit2), S(Edit1));
    }
    RequestRedraw();
    accept();
  });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TfrmBOOLHeightInterval::Relabel() {
  ApplyDialogFont();
  setWindowTitle(LabelText(396));
  Label1->setText(LabelText(782));
  Label2->setText(LabelText(783));
  // These ranges repeat the clamps in ApplyBoolSizes and in FormShow; a change to one has to be
  // made in all three.
  Hint1->setText(QStringLiteral("%1 ~ %2").arg(6).arg(50));
  Hint2->setText(QStringLiteral("%1 ~ %2").arg(3).arg(30));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

void TfrmBOOLHeightInterval::FormShow() {
  MutexLock lock(WorkspaceMutex);
  // Clamped for display only: a stored height of 0 shows as 6, and the stored value changes when
  // OK is pressed.
  Edit2->setText(QString::number(std::clamp<int>(BoolHeight, 6, 50)));
  Edit1->setText(QString::number(std::clamp<int>(BoolSpacing, 3, 30)));
  Edit2->setFocus();
}

TfrmBOOLHeightInterval* BoolHeightDialog() {
  static TfrmBOOLHeightInterval* d = nullptr;
  return Kept(d);
}
void ShowBoolHeightDialog() { ExecModal(*BoolHeightDialog()); }

// ---- TFormAreaComment ----

TFormAreaComment::TFormAreaComment(QWidget* owner) : ZymDialog(owner) {
  auto* v = new QVBoxLayout(this);
  Edit1 = Edit(this, "Edit1");
  Button1 = Button(this, "Button1");
  v->addWidget(Edit1);
  v->addWidget(Button1);
  DialogEnter().MoveOnEnter(Edit1, {Button1});
  Button1->setDefault(true);
  connect(Button1, &QPushButton::clicked, this, [this] {
    {
      MutexLock lock(WorkspaceMutex);
      // ApplyAreaComment keeps at most 32 bytes, which is 16 double-byte characters; a longer text
      // is cut there.
      ApplyAreaComment(CurrentArea, S(Edit1));
    }
    accept();
  });
}

void TFormAreaComment::Relabel() {
  setWindowTitle(MessageText(102));
  Button1->setText(QStringLiteral("Ok"));
}

void TFormAreaComment::FormShow() {
  MutexLock lock(WorkspaceMutex);
  const int a = CurrentArea;
  // A current area outside the table shows an empty text, and ApplyAreaComment ignores the same
  // numbers on OK.
  Edit1->setText(a >= 1 && a <= kMaxAreas ? UiText(GraphAreas[a].Comment.str()) : QString());
}

TFormAreaComment* AreaCommentDialog() {
  static TFormAreaComment* d = nullptr;
  return Kept(d);
}
void ShowAreaCommentDialog() { ExecModal(*AreaCommentDialog()); }

// ---- TFormFFTstyle ----

TFormFFTstyle::TFormFFTstyle(QWidget* owner) : ZymDialog(owner) {
  setWindowTitle(QStringLiteral("FFT style select"));
  auto* g = new QGridLayout(this);
  // Qt makes radio buttons with the same parent exclusive, so this widget ties the five items
  // together.
  auto* group = new QWidget(this);
  auto* gl = new QVBoxLayout(group);
  gl->addWidget(new QLabel(QStringLiteral("FFT style"), group));
  // The order is fixed by FFTStyleForm::item: FormShow uses that number as an index here, and
  // ItemIndex returns it to the caller.
  const char* names[5] = {"Normal", "Lowerpass", "Highpass", "Bandpass", "bandstop "};
  for (int i = 0; i < 5; ++i) {
    Items[i] = new QRadioButton(QString::fromLatin1(names[i]), group);
    gl->addWidget(Items[i]);
  }
  g->addWidget(group, 0, 0, 1, 3);
  Edit1 = Edit(this, "Edit1");
  Edit2 = Edit(this, "Edit2");
  // Starting values for an area without a filter. FormShow overwrites them only when a filter is
  // set, so later openings otherwise show what was last in the edits.
  Edit1->setText(QStringLiteral("1"));
  Edit2->setText(QStringLiteral("1000"));
  g->addWidget(new QLabel(QStringLiteral("f1:"), this), 1, 0);
  g->addWidget(Edit1, 1, 1);
  g->addWidget(new QLabel(QStringLiteral("Hz"), this), 1, 2);
  g->addWidget(new QLabel(QStringLiteral("f2:"), this), 2, 0);
  g->addWidget(Edit2, 2, 1);
  g->addWidget(new QLabel(QStringLiteral("Hz"), this), 2, 2);
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(BitBtn1, 3, 0);
  g->addWidget(BitBtn2, 3, 1);
  BitBtn1->setDefault(true);
  DialogEnter().OnEnter(Edit1, [this] {
    Edit2->setFocus();
    // Only Enter rewrites the text with three decimals. A click on OK can therefore hand
    // AskFFTStyle the text just as typed.
    Edit1->setText(Q(FrequencyText(S(Edit1))));
  });
  DialogEnter().OnEnter(Edit2, [this] {
    BitBtn1->setFocus();
    Edit2->setText(Q(FrequencyText(S(Edit2))));
  });
  // OK stores nothing in the workspace; AskFFTStyle hands the choice and both texts to its caller.
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormFFTstyle::Relabel() {
  ApplyDialogFont();
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

// Gives -1 while no button is checked. FormShow checks one at each opening, so an accepted dialog
// yields 0 to 4.
int TFormFFTstyle::ItemIndex() const {
  for (int i = 0; i < 5; ++i)
    if (Items[i]->isChecked()) return i;
  return -1;
}

void TFormFFTstyle::FormShow() {
  FFTStyleForm f;
  {
    MutexLock lock(WorkspaceMutex);
    f = ShowFFTStyle(CurrentArea);
  }
  // For an area number out of range ShowFFTStyle leaves item at 0, so the index stays valid.
  Items[f.item]->setChecked(true);
  if (f.fillEdits) {
    Edit1->setText(Q(f.f1));
    Edit2->setText(Q(f.f2));
  }
}

TFormFFTstyle* FFTStyleDialog() {
  static TFormFFTstyle* d = nullptr;
  return Kept(d);
}

std::optional<FFTStyleAnswer> AskFFTStyle() {
  TFormFFTstyle* d = FFTStyleDialog();
  if (ExecModal(*d) != QDialog::Accepted) return std::nullopt;
  return FFTStyleAnswer{d->ItemIndex(), S(d->Edit1), S(d->Edit2)};
}

// ---- TfrmDataFind ----

TfrmDataFind::TfrmDataFind(QWidget* owner) : ZymDialog(owner) {
  auto* g = new QGridLayout(this);
  Label1 = new QLabel(this);
  Label2 = new QLabel(this);
  ComboBox1 = new QComboBox(this);
  // FindCurveData compares against these exact strings, so they must not be translated: an unknown
  // operator matches nothing.
  for (const char* op : {"include", "=", ">", "<", ">=", "<="}) ComboBox1->addItem(QString::fromLatin1(op));
  Edit2 = Edit(this, "Edit2");
  BitBtn1 = Button(this, "BitBtn1");
  g->addWidget(Label1, 0, 0, 1, 2);
  g->addWidget(Label2, 1, 0, 1, 2);
  g->addWidget(ComboBox1, 2, 0);
  g->addWidget(Edit2, 2, 1);
  g->addWidget(BitBtn1, 3, 1);
  DialogEnter().MoveOnEnter(Edit2, {BitBtn1});
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
}

void TfrmDataFind::Relabel() {
  setWindowTitle(MessageText(98));
  BitBtn1->setText(PopuText(68));
}

void TfrmDataFind::FormShow() {
  // Closing the dialog without a search then gives 0, the same answer as a search that finds
  // nothing.
  FoundTime = 0;
  bool text = false;
  {
    MutexLock lock(WorkspaceMutex);
    // The pick is remembered so that the search runs on the curve whose name is shown, even if
    // another one is picked before the button is pressed.
    area_ = PickedArea;
    curve_ = PickedCurve;
    if (const TAreaCurve* k = FindAreaCurve(area_, curve_)) {
      Label1->setText(UiText(k->Name.str()));
      Label2->setText(UiText(k->Note.str()));
      text = IsTextCurveClass(k->CurveClass);
    }
  }
  // Entry 0 is "include" for text curves, entry 2 is ">" for numbers.
  ComboBox1->setCurrentIndex(text ? 0 : 2);
  Edit2->setFocus();
}

void TfrmDataFind::BitBtn1Click() {
  {
    MutexLock lock(WorkspaceMutex);
    // The lock is held for the whole search, because FindCurveData walks the sample arrays in
    // place. The operator goes over as the text of the combo box, not as its index.
    FoundTime = FindCurveData(area_, curve_, AnsiText(ComboBox1->currentText()), S(Edit2));
  }
  accept();
}

TfrmDataFind* DataFindDialog() {
  static TfrmDataFind* d = nullptr;
  return Kept(d);
}

TDateTime FindDataOfPickedCurve() {
  TfrmDataFind* d = DataFindDialog();
  ExecModal(*d);
  // The exit code of the dialog is not needed: FoundTime is 0 unless the search ran and found a
  // sample.
  return d->FoundTime;
}

}  // namespace zym
