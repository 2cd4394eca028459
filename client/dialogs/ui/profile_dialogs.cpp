/*
 * Lets the user set the flatness and crown limits of the current area, and draws the two small
 * legend windows that show flatness and crown bars. Both setup dialogs come in a plain and an X-Y
 * variant; FormShow copies the area's values into the widgets and BitBtn1Click hands them back,
 * both under WorkspaceMutex, followed by a redraw request. A legend window works out its Layout in
 * showEvent, takes its bars and captions through ShowBars and draws from both in paintEvent, so it
 * has to be shown before it is fed. Its screen position lives in shared variables that are written
 * when the window closes or loses activation. Dialogs and windows are built on first use and then
 * reused.
 */
#include "client/dialogs/ui/profile_dialogs.h"

#include <QCloseEvent>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QPainter>
#include <QPixmap>
#include <QVBoxLayout>
#include <algorithm>

#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/editors/edited_connection.h"
#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/ui_text.h"
#include "client/model/trend_tables.h"
#include "client/trend/redraw_request.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"
#include "common/program.h"

namespace zym {
namespace {

// Q and S convert between the program's ANSI strings and Qt's text; what goes to or comes from a
// form struct passes through them.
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
  // A push button in a QDialog is auto-default from the start and would become the default button
  // on getting focus. Turned off, the default stays with the button picked by setDefault.
  b->setAutoDefault(false);
  return b;
}

// Linear blend per channel: t = 0 gives a, t = 1 gives b.
QColor Mix(QColor a, QColor b, double t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

// A vertical gradient through `stops` (top first), evenly spaced.
QImage Gradient(int w, int h, std::initializer_list<QColor> stops) {
  QImage img(w, h, QImage::Format_RGB32);
  const std::vector<QColor> c(stops);
  // Needs at least two stops: n stops make n - 1 blended parts, and each row reads the colours on
  // both sides of its part.
  const int parts = static_cast<int>(c.size()) - 1;
  for (int y = 0; y < h; ++y) {
    // Maps the first row to 0 and the last to `parts`; a picture one row high would divide by
    // zero, so it takes the first colour. With 4 stops and h = 300, row 150 gives 150 / 299 * 3 =
    // 1.505, which is halfway from stop 1 to stop 2.
    const double pos = h > 1 ? static_cast<double>(y) / (h - 1) * parts : 0;
    // The last row lands exactly on `parts` (3 for 4 stops), so k is held at 2; the blend factor
    // is then 1 and the row gets the last colour without reading past the end.
    const int k = std::min(static_cast<int>(pos), parts - 1);
    const QRgb rgb = Mix(c[k], c[k + 1], pos - k).rgb();
    for (int x = 0; x < w; ++x) img.setPixel(x, y, rgb);
  }
  return img;
}

QLabel* ScaleLabel(QWidget* parent, const QImage& img) {
  auto* l = new QLabel(parent);
  l->setPixmap(QPixmap::fromImage(img));
  // Fixed to the picture's size, so the grid cannot stretch the label beyond the scale.
  l->setFixedSize(img.size());
  return l;
}

}  // namespace

QImage FlatnessScalePicture(int w, int h) {
  return Gradient(w, h, {QColor(255, 0, 0), QColor(255, 255, 0), QColor(0, 0, 255), QColor(0, 255, 0)});
}
QImage CrownScalePicture(int w, int h) {
  return Gradient(w, h, {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)});
}

// ---- Flatness ----

FlatnessDialog::FlatnessDialog(bool xy, QWidget* owner) : ZymDialog(owner), XY(xy) {
  // The plain dialog takes its font once, the X-Y one at every showing.
  if (!XY) ApplyDialogFont();
  auto* g = new QGridLayout(this);
  int row = 0;
  LengthLabel = new QLabel(this);
  // Made in both variants, so Relabel can set its text without a test; the plain dialog just hides
  // it.
  LengthLabel->setVisible(XY);
  g->addWidget(LengthLabel, row++, 0);
  for (const char* t : {"Flatness curve 1", "Flatness curve 2", "Flatness curve 3", "......", "Flatness curve 61"}) {
    auto* l = new QLabel(QString::fromLatin1(t), this);
    RoleLabels.push_back(l);
    g->addWidget(l, row++, 0);
  }
  WidthStart = new QLabel(this);
  WidthInterval = new QLabel(this);
  PdiMax = new QLabel(QStringLiteral("PDI.Flatness.Max curve"), this);
  PdiMin = new QLabel(QStringLiteral("PDI.Flatness.Min curve"), this);
  for (QLabel* l : {WidthStart, WidthInterval, PdiMax, PdiMin}) g->addWidget(l, row++, 0);
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  g->addWidget(CheckBox1, row++, 0);
  MaxLabel = new QLabel(QStringLiteral("Max="), this);
  MinLabel = new QLabel(QStringLiteral("Min="), this);
  MaxUnit = new QLabel(QStringLiteral("I-unit"), this);
  MinUnit = new QLabel(QStringLiteral("I-unit"), this);
  // The object names depend on the variant: MaskEdit2 is the maximum in the X-Y dialog but the
  // minimum in the plain one.
  MaxEdit = Edit(this, XY ? "MaskEdit2" : "MaskEdit1");
  MinEdit = Edit(this, XY ? "MaskEdit3" : "MaskEdit2");
  auto* maxRow = new QHBoxLayout;
  maxRow->addWidget(MaxLabel);
  maxRow->addWidget(MaxEdit);
  maxRow->addWidget(MaxUnit);
  auto* minRow = new QHBoxLayout;
  minRow->addWidget(MinLabel);
  minRow->addWidget(MinEdit);
  minRow->addWidget(MinUnit);
  g->addLayout(maxRow, row++, 0);
  g->addLayout(minRow, row++, 0);
  ScaleTop = new QLabel(QStringLiteral("Max"), this);
  ScaleBottom = new QLabel(QStringLiteral("Min"), this);
  Scale = ScaleLabel(this, FlatnessScalePicture(XY ? 70 : 71, 300));
  g->addWidget(ScaleTop, 0, 1);
  // Column 1 runs beside the rows counted so far. Here row is 13: the top caption takes row 0, the
  // scale rows 1 to 11, the bottom caption row 12, and the buttons follow in row 13.
  g->addWidget(Scale, 1, 1, row - 2, 1);
  g->addWidget(ScaleBottom, row - 1, 1);
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(BitBtn1, row, 0);
  g->addWidget(BitBtn2, row, 1);
  // Enter rewrites the text through FlatnessText, then moves on: maximum, minimum, OK button.
  // BitBtn1Click does not repeat this step and passes on the text as it stands.
  DialogEnter().OnEnter(MaxEdit, [this] {
    MaxEdit->setText(Q(FlatnessText(S(MaxEdit), XY)));
    MinEdit->setFocus();
  });
  DialogEnter().OnEnter(MinEdit, [this] {
    MinEdit->setText(Q(FlatnessText(S(MinEdit), XY)));
    BitBtn1->setFocus();
  });
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

// Renews only the texts taken from the language tables. The curve names, PDI lines, Max/Min
// captions and units are fixed in the constructor.
void FlatnessDialog::Relabel() {
  if (XY) ApplyDialogFont();
  setWindowTitle(PopuTextRule(XY ? 28 : 27));
  LengthLabel->setText(LabelText(74) + QStringLiteral(" curve"));
  WidthStart->setText(LabelText(624) + QStringLiteral(" curve"));
  WidthInterval->setText(LabelText(625) + QStringLiteral(" curve"));
  CheckBox1->setText(LabelTextRule(165));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

// Limits come either from the PDI curves or from the typed values, so the box enables one set of
// widgets and greys the other.
void FlatnessDialog::CheckBox1Click() {
  const bool pdi = CheckBox1->isChecked();
  PdiMax->setEnabled(pdi);
  PdiMin->setEnabled(pdi);
  // The casts give the list a single element type; a braced list mixing QLabel and QLineEdit
  // pointers would not compile.
  for (QWidget* w : {static_cast<QWidget*>(MaxLabel), static_cast<QWidget*>(MinLabel), static_cast<QWidget*>(MaxUnit),
                     static_cast<QWidget*>(MinUnit), static_cast<QWidget*>(MaxEdit), static_cast<QWidget*>(MinEdit)})
    w->setEnabled(!pdi);
}

void FlatnessDialog::FormShow() {
  FlatnessForm f;
  {
    // The lock covers only the copy into f; the widgets are filled after it is released.
    MutexLock lock(WorkspaceMutex);
    f = ShowFlatness(CurrentArea, XY);
  }
  CheckBox1->setChecked(f.byPdi);
  // setChecked emits toggled only when the state changes, so the enabling is refreshed by hand for
  // a showing where the box stays as it was.
  CheckBox1Click();
  MaxEdit->setText(Q(f.maxText));
  MinEdit->setText(Q(f.minText));
  // With PDI limits the edit is disabled and cannot take focus.
  if (MaxEdit->isEnabled()) {
    MaxEdit->selectAll();
    MaxEdit->setFocus();
  }
}

void FlatnessDialog::BitBtn1Click() {
  const FlatnessForm f{CheckBox1->isChecked(), S(MaxEdit), S(MinEdit)};
  bool ok;
  {
    // Released before the message box below, which waits for the user; other users of the
    // workspace would be held up until it was answered.
    MutexLock lock(WorkspaceMutex);
    ok = AcceptFlatness(CurrentArea, XY, f);
  }
  // On refusal the dialog stays open with the typed text, and no redraw is asked for.
  if (!ok) {
    ShowMessageBox(CurrentLangStr().Message[0], CurrentLangStr().Message[XY ? 16 : 18], MessageIcon::Information);
    return;
  }
  RequestRedraw();
  accept();
}

// ---- Crown ----

CrownDialog::CrownDialog(bool xy, QWidget* owner) : ZymDialog(owner), XY(xy) {
  auto* g = new QGridLayout(this);
  int row = 0;
  LengthLabel = new QLabel(this);
  LengthLabel->setVisible(XY);
  g->addWidget(LengthLabel, row++, 0);
  // The lists differ only in spacing: the X-Y texts for curves 2, 3 and 112 have two spaces after
  // "Crown".
  const std::vector<const char*> roles =
      XY ? std::vector<const char*>{"Crown curve 1", "Crown  curve 2", "Crown  curve 3", "......", "Crown  curve 112"}
         : std::vector<const char*>{"Crown curve 1", "Crown curve 2", "Crown curve 3", "......", "Crown curve 112"};
  for (const char* t : roles) {
    auto* l = new QLabel(QString::fromLatin1(t), this);
    RoleLabels.push_back(l);
    g->addWidget(l, row++, 0);
  }
  TargetLabel = new QLabel(this);
  WidthStart = new QLabel(this);
  WidthInterval = new QLabel(this);
  PdiUpper = new QLabel(QStringLiteral("PDI.Crown.Upperlimit curve"), this);
  PdiLower = new QLabel(QStringLiteral("PDI.Crown.LowerLimit curve"), this);
  for (QLabel* l : {TargetLabel, WidthStart, WidthInterval, PdiUpper, PdiLower}) g->addWidget(l, row++, 0);
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  g->addWidget(CheckBox1, row++, 0);
  // The shared parent makes the two radio buttons exclude each other and lets CheckBox1Click
  // disable both through one widget.
  RadioGroup1 = new QWidget(this);
  auto* rl = new QHBoxLayout(RadioGroup1);
  ByValue = new QRadioButton(RadioGroup1);
  ByPercent = new QRadioButton(RadioGroup1);
  rl->addWidget(ByValue);
  rl->addWidget(ByPercent);
  g->addWidget(RadioGroup1, row++, 0);
  UpperLabel = new QLabel(this);
  LowerLabel = new QLabel(this);
  UpperEdit = Edit(this, XY ? "MaskEdit1" : "Edit2");
  LowerEdit = Edit(this, XY ? "MaskEdit3" : "Edit3");
  auto* up = new QHBoxLayout;
  up->addWidget(UpperLabel);
  up->addWidget(UpperEdit);
  auto* lo = new QHBoxLayout;
  lo->addWidget(LowerLabel);
  lo->addWidget(LowerEdit);
  g->addLayout(up, row++, 0);
  g->addLayout(lo, row++, 0);
  ScaleTop = new QLabel(this);
  ScaleBottom = new QLabel(this);
  Scale = ScaleLabel(this, CrownScalePicture(70, 300));
  g->addWidget(ScaleTop, 0, 1);
  // Same scheme as the flatness grid, with row now 15: the scale spans rows 1 to 13 and its bottom
  // caption sits in row 14.
  g->addWidget(Scale, 1, 1, row - 2, 1);
  g->addWidget(ScaleBottom, row - 1, 1);
  BitBtn1 = Button(this, "BitBtn1");
  BitBtn2 = Button(this, "BitBtn2");
  g->addWidget(BitBtn1, row, 0);
  g->addWidget(BitBtn2, row, 1);
  // Enter in either edit goes straight to the OK button and leaves the text unformatted, unlike
  // the flatness edits.
  DialogEnter().MoveOnEnter(UpperEdit, {BitBtn1});
  DialogEnter().MoveOnEnter(LowerEdit, {BitBtn1});
  connect(CheckBox1, &QCheckBox::toggled, this, [this] { CheckBox1Click(); });
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void CrownDialog::Relabel() {
  ApplyDialogFont();
  setWindowTitle(LabelTextRule(XY ? 615 : 614));
  LengthLabel->setText(LabelText(74) + QStringLiteral(" curve"));
  TargetLabel->setText(LabelText(142) + QStringLiteral(" / ") + LabelText(715) + QStringLiteral(" curve"));
  WidthStart->setText(LabelText(624) + QStringLiteral(" curve"));
  WidthInterval->setText(LabelText(625) + QStringLiteral(" curve"));
  CheckBox1->setText(LabelTextRule(165));
  ByValue->setText(LabelTextRule(712));
  ByPercent->setText(LabelTextRule(713));
  UpperLabel->setText(LabelText(652) + QStringLiteral(":"));
  LowerLabel->setText(LabelText(653) + QStringLiteral(":"));
  ScaleTop->setText(LabelText(652));
  ScaleBottom->setText(LabelText(653));
  BitBtn1->setText(SingleText(1));
  BitBtn2->setText(SingleText(6));
}

void CrownDialog::CheckBox1Click() {
  const bool pdi = CheckBox1->isChecked();
  PdiUpper->setEnabled(pdi);
  PdiLower->setEnabled(pdi);
  for (QWidget* w : {static_cast<QWidget*>(RadioGroup1), static_cast<QWidget*>(UpperLabel),
                     static_cast<QWidget*>(LowerLabel), static_cast<QWidget*>(UpperEdit),
                     static_cast<QWidget*>(LowerEdit)})
    w->setEnabled(!pdi);
}

void CrownDialog::FormShow() {
  CrownForm f;
  {
    MutexLock lock(WorkspaceMutex);
    // ShowCrown takes no variant flag, so both variants are filled by the same call; XY matters
    // again in AcceptCrown.
    f = ShowCrown(CurrentArea);
  }
  CheckBox1->setChecked(f.byPdi);
  CheckBox1Click();
  (f.byValue ? ByValue : ByPercent)->setChecked(true);
  UpperEdit->setText(Q(f.upper));
  LowerEdit->setText(Q(f.lower));
  if (UpperEdit->isEnabled()) {
    if (XY) UpperEdit->selectAll();
    UpperEdit->setFocus();
  }
}

// There is no refusal path as in the flatness dialog: OK ends with a redraw request and closes.
void CrownDialog::BitBtn1Click() {
  const CrownForm f{CheckBox1->isChecked(), ByValue->isChecked(), S(UpperEdit), S(LowerEdit)};
  {
    MutexLock lock(WorkspaceMutex);
    AcceptCrown(CurrentArea, XY, f);
  }
  RequestRedraw();
  accept();
}

FlatnessDialog* FlatnessSetupDialog(bool xy) {
  // Indexed by the bool: [0] plain, [1] X-Y. Building on first call matters because widgets need a
  // running QApplication; callers must not delete the result.
  static FlatnessDialog* d[2] = {nullptr, nullptr};
  if (!d[xy]) d[xy] = new FlatnessDialog(xy);
  return d[xy];
}
CrownDialog* CrownSetupDialog(bool xy) {
  static CrownDialog* d[2] = {nullptr, nullptr};
  if (!d[xy]) d[xy] = new CrownDialog(xy);
  return d[xy];
}
// Call without WorkspaceMutex held, since FormShow and the OK handler lock it while the dialog is
// up.
void ShowFlatnessDialog(bool xy) { ExecModal(*FlatnessSetupDialog(xy)); }
void ShowCrownDialog(bool xy) { ExecModal(*CrownSetupDialog(xy)); }

// ---- Legend windows ----

CompanionBarWindow::CompanionBarWindow(bool crown)
    : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                           Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      crown_(crown) {
  // The fixed size lets Layout, worked out in showEvent, stay valid for the whole showing.
  setFixedSize(292, 93);
  setAutoFillBackground(true);
  QPalette p = palette();
  p.setColor(QPalette::Window, QColor(0xE3, 0xE3, 0xE3));  // cl3DLight
  setPalette(p);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(12);
  // Labels is used from 1 to 5, whereas the captions in a CompanionBarList start at 0.
  for (int i = 1; i <= 5; ++i) {
    Labels[i] = new QLabel(this);
    Labels[i]->setFont(f);
    Labels[i]->setAttribute(Qt::WA_TranslucentBackground);
  }
  Labels[3]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  const int32_t left = crown ? CrownBarLeft : FlatnessBarLeft;
  const int32_t top = crown ? CrownBarTop : FlatnessBarTop;
  move(left, top);
}

CompanionBarWindow::~CompanionBarWindow() {
  // Withdraws the registered pointer under the lock, so that code reading it under the same lock
  // does not find a destroyed window.
  MutexLock lock(WorkspaceMutex);
  if (crown_)
    SetCrownBarForm(nullptr);
  else
    SetFlatnessBarForm(nullptr);
}

void CompanionBarWindow::Relabel() {
  // Changes the window's own font only; the labels keep the 12-pixel Arial set on them in the
  // constructor.
  QFont f = font();
  f.setPointSize(DialogFontSize());
  setFont(f);
  setWindowTitle(LabelTextRule(crown_ ? 616 : 617));
}

void CompanionBarWindow::showEvent(QShowEvent* event) {
  Relabel();
  const int cw = width(), ch = height();
  for (int i = 1; i <= 5; ++i) {
    // Emptied before measuring, so the layout does not depend on the captions of the last showing.
    // They stay blank until the next ShowBars.
    Labels[i]->clear();
    Labels[i]->adjustSize();
  }
  Layout = LegendWindowLayout(cw, ch, Labels[1]->height());
  Labels[1]->move(Layout.labelLeft, Layout.label1Top);
  Labels[4]->move(Layout.labelLeft, 0);
  // Bottom labels are placed by their height: in the 93-pixel window a label 15 high goes to 78.
  Labels[5]->move(Layout.labelLeft, ch - Labels[5]->height());
  Labels[2]->move(0, ch - Labels[2]->height());
  Labels[3]->move(cw - Labels[3]->width(), ch - Labels[3]->height());
  QWidget::showEvent(event);
}

// x() and y() include the window frame, as move() does, so a saved position restores without
// drifting.
void CompanionBarWindow::Remember() {
  (crown_ ? CrownBarLeft : FlatnessBarLeft) = x();
  (crown_ ? CrownBarTop : FlatnessBarTop) = y();
}

// Closing only hides the window, as delete-on-close is not set; the same object is shown again
// later.
void CompanionBarWindow::closeEvent(QCloseEvent* event) {
  Remember();
  QWidget::closeEvent(event);
}

void CompanionBarWindow::changeEvent(QEvent* event) {
  // Also saves on deactivation, so a window that was moved and left open has its position
  // recorded.
  if (event->type() == QEvent::ActivationChange && !isActiveWindow()) Remember();
  QWidget::changeEvent(event);
}

void CompanionBarWindow::ShowBars(const CompanionBarList& list) {
  // Keeps a copy for paintEvent, which can run at any later time.
  bars_ = list;
  for (int i = 1; i <= 5; ++i) {
    Labels[i]->setText(UiText(list.captions[i - 1]));
    Labels[i]->adjustSize();
  }
  const int ch = height(), cw = width();
  // New texts change the label sizes, so those tied to the bottom or right edge are moved again;
  // labels 1 and 4 hang from their top left corner and can stay. labelLeft comes from the last
  // showEvent.
  Labels[5]->move(Layout.labelLeft, ch - Labels[5]->height());
  Labels[2]->move(0, ch - Labels[2]->height());
  Labels[3]->move(cw - Labels[3]->width(), ch - Labels[3]->height());
  update();
}

void CompanionBarWindow::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const auto line = [&](const LegendLine& l, QColor c) {
    p.setPen(QPen(c, 1, Qt::DotLine));
    // A height of 1 means a horizontal line, otherwise it is vertical and the width is ignored.
    // End points are inclusive, hence the - 1: left 10 and width 5 draw pixels 10 to 14.
    if (l.height == 1)
      p.drawLine(l.left, l.top, l.left + l.width - 1, l.top);
    else
      p.drawLine(l.left, l.top, l.left, l.top + l.height - 1);
  };
  const QColor grey(0x80, 0x80, 0x80), border(0xB4, 0xB4, 0xB4), light(0xE3, 0xE3, 0xE3);
  line(Layout.shapes[1], grey);
  line(Layout.shapes[2], grey);
  // In the flatness window these two lines take the background colour and so do not show.
  line(Layout.shapes[3], crown_ ? border : light);
  line(Layout.shapes[4], crown_ ? border : light);
  line(Layout.shapes[5], border);
  line(Layout.shapes[6], border);
  // Drawn after the lines, so a bar covers the lines it crosses.
  for (const CompanionBar& b : bars_.bars) {
    // A bar with left at -1000 or less counts as hidden, even when its visible flag is set.
    if (!b.visible || b.left <= -1000) continue;
    const uint32_t c = b.colour;  // COLORREF 0x00BBGGRR
    // Red is in the lowest byte: 0x000080FF gives red 255, green 128, blue 0.
    p.fillRect(b.left, b.top, b.width, b.height, QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
  }
}

namespace {
CompanionBarWindow* MakeBarWindow(bool crown) {
  auto* w = new CompanionBarWindow(crown);
  {
    MutexLock lock(WorkspaceMutex);
    if (crown)
      SetCrownBarForm(w);
    else
      SetFlatnessBarForm(w);
  }
  // Hidden windows are skipped because showEvent relabels them anyway. The hook keeps w, so the
  // window must last as long as relabelling can happen.
  AddRelabelHook([w] {
    if (w->isVisible()) w->Relabel();
  });
  return w;
}
}  // namespace

// The first call builds the window and locks WorkspaceMutex to register it, so it must not be made
// with that mutex held.
CompanionBarWindow* CrownBarWindow() {
  static CompanionBarWindow* w = MakeBarWindow(true);
  return w;
}
CompanionBarWindow* FlatnessBarWindow() {
  static CompanionBarWindow* w = MakeBarWindow(false);
  return w;
}

void ShowCrownBarWindow() {
  CompanionBarWindow* w = CrownBarWindow();
  // Applied at each call, because the stored position may have changed since the window was built.
  w->move(CrownBarLeft, CrownBarTop);
  w->show();
  w->raise();
}
void ShowFlatnessBarWindow() {
  CompanionBarWindow* w = FlatnessBarWindow();
  // Moved before show, so the window appears in its place at once.
  w->move(FlatnessBarLeft, FlatnessBarTop);
  w->show();
  w->raise();
}

}  // namespace zym
