/*
 * Holds the dialogs that set the current area's smoothing, integral and FFT filter parameters and
 * the FFT setup, with the menu commands that open them. A command keeps its dialog through
 * ShowOnce and runs it modally. On each show the base class sets the font and button captions,
 * calls the dialog's FormShow to load the stored values, and then makes room for the texts. Enter
 * in a field tidies the number and moves the focus on. Ok calls BitBtn1Click, which applies the
 * values and accepts, or refuses and leaves the dialog open.
 */
#include "client/analysis/ui/parameter_dialogs.h"

#include <QApplication>
#include <QButtonGroup>
#include <QFontMetrics>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QToolButton>
#include <cmath>

#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/config/ui/text_room.h"
#include "client/trend/kind_parameters.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/program.h"
#include "platform/codepage.h"

namespace zym {

namespace {

// A bare CR in a text becomes the LF at which a label breaks its line; a CR LF pair would give two
// breaks.
QString Ui(const std::string& ansi) {
  QString s = QString::fromStdString(platform::AnsiToUtf8(ansi));
  s.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return s;
}
std::string Ansi(const QString& text) { return platform::Utf8ToAnsi(text.toStdString()); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Message boxes of these dialogs: caption and text by the system rule.
void Inform(const std::string& text) EXCLUDES(WorkspaceMutex) {
  const TLangStr& t = SystemRuleLangStr();
  ShowMessageBox(t.Message[0], text, MessageIcon::Information);
}

QLabel* Text(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->move(x, y);
  l->adjustSize();
  return l;
}

QLineEdit* Field(QWidget* parent, int x, int y, int w = 80) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, w, 22);
  return e;
}

// "numerator" over "denominator" with a rule between them.
QWidget* Fraction(QWidget* parent, const QString& top, const QString& bottom, int x, int y) {
  auto* w = new DialogPicture(parent, [top, bottom](QPainter& p, const QRect& r) {
    const int mid = r.height() / 2;
    p.drawText(QRect(0, 0, r.width(), mid), Qt::AlignHCenter | Qt::AlignBottom, top);
    p.drawLine(2, mid, r.width() - 3, mid);
    p.drawText(QRect(0, mid + 1, r.width(), mid), Qt::AlignHCenter | Qt::AlignTop, bottom);
  });
  w->setGeometry(x, y, 30, 34);
  return w;
}

// Axes, then the curve y(t) for t in 0..1 of the box.
void DrawCurve(QPainter& p, const QRect& r, const std::function<double(double)>& y) {
  p.fillRect(r, Qt::white);
  p.setPen(Qt::black);
  // Six pixels of margin on each side. A box of 150 by 100 gives w = 138 and h = 88, so the curve
  // has 139 points and y = 1 reaches the top of the vertical axis. Pixel rows grow downwards,
  // hence the minus before h.
  const int x0 = r.left() + 6, y0 = r.bottom() - 6, w = r.width() - 12, h = r.height() - 12;
  p.drawLine(x0, y0, x0 + w, y0);
  p.drawLine(x0, y0, x0, y0 - h);
  QPainterPath path;
  for (int i = 0; i <= w; ++i) {
    const QPointF pt(x0 + i, y0 - h * y(static_cast<double>(i) / w));
    if (i == 0) path.moveTo(pt);
    else path.lineTo(pt);
  }
  p.setPen(QPen(Qt::blue, 2));
  p.drawPath(path);
}

int DialogFont() { return FontCharset == 1 ? 9 : 10; }

// "%s/Tm = %.2f is not above 10 ..." with the constant's name, T/Tm and Tm.
constexpr int kSmoothingConditionText = 946;

QLabel* WarningLabel(QWidget* parent, const QRect& place) {
  auto* l = new QLabel(parent);
  l->setObjectName(QStringLiteral("Warning"));
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  QPalette pal = l->palette();
  pal.setColor(QPalette::WindowText, QColor(192, 0, 0));
  l->setPalette(pal);
  l->setGeometry(place);
  l->hide();
  return l;
}

}  // namespace

// ---- Shared parts ----

DialogPicture::DialogPicture(QWidget* parent, std::function<void(QPainter&, const QRect&)> draw)
    : QWidget(parent), draw_(std::move(draw)) {}

void DialogPicture::paintEvent(QPaintEvent*) {
  QPainter p(this);
  draw_(p, rect());
}

// The derived constructors add the fields and place the two buttons. The slots run on a click,
// after construction has ended, so BitBtn1Click reaches the derived dialog's version.
ParameterDialog::ParameterDialog(QWidget* parent) : QDialog(parent), keys_(new EnterChain(this)) {
  setModal(true);
  BitBtn1 = new QPushButton(this);
  BitBtn2 = new QPushButton(this);
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  // Enter in a field moves the focus to Ok; a further Enter confirms. The
  // fields take their own Enter, so it never reaches Ok from there.
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
}

// Runs on each show, so a kept dialog follows a change of language. The font comes first, because
// FormShow may measure texts with it; MakeRoomForTexts comes last, when FormShow has set its own
// texts.
void ParameterDialog::showEvent(QShowEvent* event) {
  QFont f = font();
  f.setPointSize(DialogFont());
  setFont(f);
  const TLangStr& t = CurrentLangStr();
  BitBtn1->setText(Ui(t.Confirm));
  BitBtn2->setText(Ui(t.Cancel));
  QDialog::showEvent(event);
  FormShow();
  // The texts are in their language and font now: each gets its room.
  MakeRoomForTexts(this);
}

void ParameterDialog::ShowField(QLineEdit* edit, const QString& text) {
  edit->setText(text);
  edit->selectAll();
  edit->setFocus();
}

// ---- Smoothing and derivation ----

TfrmSmoothing::TfrmSmoothing(Kind kind, QWidget* parent) : ParameterDialog(parent), kind_(kind) {
  // The box spans five time constants: at a fifth of the width the curve has reached 1 - e^-1 =
  // 0.63, at the right edge 0.99.
  const auto step = [](double t) { return 1 - std::exp(-5 * t); };
  if (kind == PT1) {
    setWindowTitle("Smoothing setup");
    setFixedSize(470, 300);
    new DialogPicture(this, [step](QPainter& p, const QRect& r) { DrawCurve(p, r, step); });
    // The picture just made is the last in the list, which holds the children in the order of
    // their making. This has to stand before Fraction, which adds another DialogPicture.
    findChildren<DialogPicture*>().back()->setGeometry(12, 12, 150, 100);
    auto* l = Text(this, "The transfer function, if T/Tm is sufficiently high (T/Tm > 10) has the following characteristic.",
                   175, 12);
    l->setWordWrap(true);
    l->setFixedWidth(280);
    l->adjustSize();
    QLabel* response = Text(this, "Y(t)=X(t)*(1-e     )", 175, 62);
    // An entry holds the formula's label, the text before the part, the gap left for it and the
    // part itself. An empty gap marks an exponent. The x given here is only a start; FormShow
    // places the part by the font in use.
    formulaParts_.push_back({response, "Y(t)=X(t)*(1-e", "", Text(this, "-t/T", 290, 54)});
    Text(this, "t = n*Tm     Tm:sample time", 175, 86);
    Text(this, "The discrete values are calculated using the following algorithm:", 12, 128);
    QLabel* step = Text(this, "Yn=Yn-1+      (Xn-Yn-1)", 12, 160);
    formulaParts_.push_back({step, "Yn=Yn-1+", "      ", Fraction(this, "Tm", "T", 76, 150)});
    Text(this, "Smoothing time constant  T=", 12, 206);
    MaskEdit1 = Field(this, 200, 203);
    Text(this, "ms", 286, 206);
    Warning = WarningLabel(this, QRect(12, 230, 446, 26));
    // textChanged also fires for texts set by the program, so loading a value or tidying it on
    // Enter checks the condition too.
    connect(MaskEdit1, &QLineEdit::textChanged, this, [this] { UpdateWarning(); });
    BitBtn1->setGeometry(280, 258, 80, 28);
    BitBtn2->setGeometry(372, 258, 80, 28);
    keys_->OnEnter(MaskEdit1, [this] {
      MaskEdit1->setText(Q(Format("%.2f", AbsStrToFloat(Ansi(MaskEdit1->text())))));
      BitBtn1->setFocus();
    });
    return;
  }
  const auto fmt = [](QLineEdit* e) { e->setText(Q(Format("%.3f", AbsStrToFloat(Ansi(e->text()))))); };
  if (kind == DT1) {
    setWindowTitle("Derivative action and smoothing setup");
    setFixedSize(860, 330);
    // The decay has dropped to e^-1 = 0.37 at a fifth of the width, the 37% named in the text on
    // the right.
    new DialogPicture(this, [](QPainter& p, const QRect& r) { DrawCurve(p, r, [](double t) { return std::exp(-5 * t); }); });
    findChildren<DialogPicture*>().back()->setGeometry(12, 12, 150, 100);
    QLabel* response = Text(this, "Y(t)=X(t)*TD/TI*e", 175, 20);
    formulaParts_.push_back({response, "Y(t)=X(t)*TD/TI*e", "", Text(this, "-t/T", 300, 12)});
    auto* l = Text(this, "The transfer function, with a sufficiently high T1/Tm ( T1/Tm>10 ) corresponds to the following characteristic.",
                   175, 44);
    l->setWordWrap(true);
    l->setFixedWidth(270);
    l->adjustSize();
    Text(this, "t = n*Tm     Tm:sample time", 175, 92);
    Text(this, "The discrete values are calculated according to the following algorithm:", 12, 128);
    QLabel* output = Text(this, "Yn=      (Xn-YPTn-1)", 12, 160);
    formulaParts_.push_back({output, "Yn=", "      ", Fraction(this, "TD", "TI", 34, 150)});
    QLabel* smoothed = Text(this, "YPTn=YPTn-1+      (Xn-YPTn-1)", 12, 200);
    formulaParts_.push_back({smoothed, "YPTn=YPTn-1+", "      ", Fraction(this, "Tm", "TI", 96, 190)});
    Text(this, "Smoothing time constant TI=", 12, 246);
    MaskEdit1 = Field(this, 200, 243);
    Text(this, "ms", 286, 246);
    Text(this, "Derivative action time TD=", 12, 276);
    MaskEdit2 = Field(this, 200, 273);
    Text(this, "ms", 286, 276);
    Warning = WarningLabel(this, QRect(330, 238, 512, 44));
    connect(MaskEdit1, &QLineEdit::textChanged, this, [this] { UpdateWarning(); });
    int y = 20;
    for (const char* s : {"Input quantity X is dynamically delayed by smoothing time constant T1, ",
                          "and is fed to a differential element (differentiator) and block output YPT. ",
                          "Output quantity Y of the complete DT1 is proportional to the rate of change ",
                          "of YPT (difference quotient), multiplied by the derivative action time TD. ",
                          "T1 determines the gradient of the output quantity decrease.",
                          "It specifies the time at which the transfer function has decreased,  ",
                          "after smoothing and differentiation, to 37% of X*D/T1. "}) {
      Text(this, s, 460, y);
      y += 22;
    }
    BitBtn1->setGeometry(670, 288, 80, 28);
    BitBtn2->setGeometry(762, 288, 80, 28);
    keys_->OnEnter(MaskEdit1, [this, fmt] {
      fmt(MaskEdit1);
      ShowField(MaskEdit2, MaskEdit2->text());
    });
    keys_->OnEnter(MaskEdit2, [this, fmt] {
      fmt(MaskEdit2);
      BitBtn1->setFocus();
    });
    return;
  }
  // The remaining kind, PDT1. Its curve falls from 1 to about 0.4 and stays there. It has no
  // warning label and no formula parts, so UpdateWarning and the loop in FormShow do nothing for
  // it.
  setWindowTitle("Derivation and smoothing proportion setup");
  setFixedSize(470, 300);
  new DialogPicture(this, [](QPainter& p, const QRect& r) {
    DrawCurve(p, r, [](double t) { return 0.4 + 0.6 * std::exp(-5 * t); });
  });
  findChildren<DialogPicture*>().back()->setGeometry(12, 12, 150, 100);
  int y = 20;
  for (const char* s : {"The PDT filter is used form the derivation of a control singal.",
                        "It is combined with a first order delay element for smoothing",
                        "noisy process signals and has a proportional gain."}) {
    Text(this, s, 175, y);
    y += 22;
  }
  Text(this, "Smoothing time constant TI=", 12, 146);
  MaskEdit1 = Field(this, 210, 143);
  Text(this, "ms", 296, 146);
  Text(this, "Derivative action time TD=", 12, 176);
  MaskEdit2 = Field(this, 210, 173);
  Text(this, "ms", 296, 176);
  Text(this, "Proportional gain factor KP=", 12, 206);
  MaskEdit3 = Field(this, 210, 203);
  BitBtn1->setGeometry(280, 258, 80, 28);
  BitBtn2->setGeometry(372, 258, 80, 28);
  keys_->OnEnter(MaskEdit1, [this, fmt] {
    fmt(MaskEdit1);
    MaskEdit2->setFocus();
  });
  keys_->OnEnter(MaskEdit2, [this, fmt] {
    fmt(MaskEdit2);
    ShowField(MaskEdit3, MaskEdit3->text());
  });
  keys_->OnEnter(MaskEdit3, [this, fmt] {
    fmt(MaskEdit3);
    BitBtn1->setFocus();
  });
}

void TfrmSmoothing::FormShow() {
  // The exponents follow their formula's text and the fractions stand in
  // its gaps, wherever the font of the language puts them.
  for (const FormulaPart& f : formulaParts_) {
    const QFontMetrics fm(f.formula->font());
    const int x = f.formula->x() + fm.horizontalAdvance(f.before);
    if (f.gap.isEmpty()) {
      f.part->adjustSize();
      f.part->move(x, f.formula->y() - f.part->height());  // raised, clear of the line
    } else {
      // The part is centred in the gap: a gap of 40 and a part of 30 give an offset of 5. x is
      // worked out from the formula's label each time, so repeated shows do not shift the part.
      // The y set in the constructor stays.
      f.part->move(x + (fm.horizontalAdvance(f.gap) - f.part->width()) / 2, f.part->y());
    }
  }
  const TGraphArea g = AreaRecord(CurrentAreaNumber());
  // The parameters as the area holds them: zeros for an area that never had a kind.
  const auto shown = [](float v) { return Q(Format("%.3f", v)); };
  // Fields the kind does not have are null and are skipped: PT1 has one field, DT1 two, PDT1
  // three.
  if (MaskEdit3) MaskEdit3->setText(shown(g.KindParam3));
  if (MaskEdit2) MaskEdit2->setText(shown(g.KindParam2));
  // Read before MaskEdit1 is filled, because that field's textChanged runs UpdateWarning with this
  // period.
  samplePeriod_ = AreaLongestSamplePeriod(CurrentAreaNumber());
  ShowField(MaskEdit1, shown(g.KindParam));
  // Called once more because setText sends no textChanged when the text stays the same, while the
  // sample period may differ from the one at the last show.
  UpdateWarning();
}

// Compares the typed time constant with the sample period and shows or hides the warning, which
// does not block Ok. If the condition fails for T = 50 and a period of 10, the text gets the ratio
// 5.00.
void TfrmSmoothing::UpdateWarning() {
  if (!Warning) return;
  const double t = AbsStrToFloat(Ansi(MaskEdit1->text()));
  // T = 0 is refused on Ok with its own box.
  if (!(t > 0) || SmoothingConditionHolds(t, samplePeriod_)) {
    Warning->hide();
    return;
  }
  // The placeholders in the text must come in this order in each language: a string, then the
  // ratio and the period as floating-point numbers. Another order or type there would not match
  // the arguments.
  const std::string text = CurrentLangStr().Label[kSmoothingConditionText];
  Warning->setText(Ui(Format(text.c_str(), kind_ == PT1 ? "T" : "TI", t / samplePeriod_, samplePeriod_)));
  Warning->show();
}

// Reads the numbers, applies them to the current area and closes. A refusal returns without
// accept, so the dialog stays open with the typed text.
void TfrmSmoothing::BitBtn1Click() {
  const TLangStr& t = SystemRuleLangStr();
  const auto read = [](QLineEdit* e) { return e ? AbsStrToFloat(Ansi(e->text())) : 0.0f; };
  // Only the field named in the check is tested; the others are taken as their absolute values.
  if (kind_ == PDT1) {
    // The sign is kept for the check, so -5 is refused here, although read would make it 5.
    if (!(StrToFloatSafe(Ansi(MaskEdit3->text())) > 0)) {
      Inform(t.Message[15]);
      return;
    }
  } else if (!(StrToFloatSafe(Ansi(MaskEdit1->text())) > 0)) {
    Inform(t.Message[17]);
    return;
  }
  const SmoothingKind k = kind_ == PT1 ? SmoothingKind::PT1 : kind_ == DT1 ? SmoothingKind::DT1 : SmoothingKind::PDT1;
  ApplySmoothing(CurrentAreaNumber(), k, read(MaskEdit1), read(MaskEdit2), read(MaskEdit3));
  accept();
}

// ---- Integral ----

TfrmSetIntegralPara::TfrmSetIntegralPara(QWidget* parent) : ParameterDialog(parent) {
  setFixedSize(260, 110);
  Label1 = Text(this, "Integral factor:", 16, 22);
  MaskEdit1 = Field(this, 120, 19, 110);
  BitBtn1->setGeometry(60, 66, 80, 28);
  BitBtn2->setGeometry(150, 66, 80, 28);
  keys_->OnEnter(MaskEdit1, [this] {
    MaskEdit1->setText(Q(Format("%.2f", AbsStrToFloat(Ansi(MaskEdit1->text())))));
    BitBtn1->setFocus();
  });
}

void TfrmSetIntegralPara::FormShow() {
  setWindowTitle(Ui(CurrentLangStr().Label[743]));
  const float factor = EnsureIntegralFactor(CurrentAreaNumber());
  ShowField(MaskEdit1, Q(Format("%.3f", factor)));
}

// Takes the absolute value and has no refusal of its own: -2 is applied as 2.
void TfrmSetIntegralPara::BitBtn1Click() {
  ApplyIntegral(CurrentAreaNumber(), AbsStrToFloat(Ansi(MaskEdit1->text())));
  accept();
}

// ---- FFT filter ----

TForm14::TForm14(QWidget* parent) : ParameterDialog(parent) {
  setFixedSize(330, 250);
  RadioGroup1 = new QGroupBox(this);
  RadioGroup1->setGeometry(12, 8, 306, 60);
  Items = new QButtonGroup(this);
  for (int i = 0; i < 4; ++i) {
    Item[i] = new QRadioButton(RadioGroup1);
    Item[i]->setGeometry(8 + 74 * i, 26, 74, 24);
    // The button's id is the FftFilterKind value: FormShow picks the button by the kind, and
    // BitBtn1Click casts the id back. Buttons, pictures and enum must keep the same order.
    Items->addButton(Item[i], i);
  }
  Item[0]->setChecked(true);
  connect(Items, &QButtonGroup::idClicked, this, [this](int) { RadioGroup1Click(); });
  // The pass bands: gain over frequency, one per item.
  for (int i = 0; i < 4; ++i) {
    // i is copied into both lambdas, because painting happens after the loop has ended. The four
    // pictures share one place and RadioGroup1Click shows just one.
    Picture[i] = new DialogPicture(this, [i](QPainter& p, const QRect& r) {
      DrawCurve(p, r, [i](double f) {
        // The curves are fixed sketches and do not follow the entered frequencies. Item 2 lies at
        // 0.9 between 0.35 and 0.65 of the width and at 0.05 outside; item 3 is the other way
        // round.
        const bool band = f > 0.35 && f < 0.65;
        switch (i) {
          case 0: return f < 0.45 ? 0.9 : 0.05;
          case 1: return f > 0.55 ? 0.9 : 0.05;
          case 2: return band ? 0.9 : 0.05;
          default: return band ? 0.05 : 0.9;
        }
      });
    });
    Picture[i]->setGeometry(12, 76, 306, 90);
  }
  Edit1 = Field(this, 54, 176, 65);
  Edit2 = Field(this, 94, 176, 65);
  Edit1->setText("2.0");
  Edit2->setText("5.0");
  Label1 = Text(this, "Hz", 164, 180);
  BitBtn1->setGeometry(140, 212, 80, 28);
  BitBtn2->setGeometry(232, 212, 80, 28);
  keys_->OnEnter(Edit1, [this] {
    Edit1->setText(Q(Format("%.3f", AbsStrToFloat(Ansi(Edit1->text())))));
    Edit2->setFocus();
  });
  keys_->OnEnter(Edit2, [this] {
    Edit2->setText(Q(Format("%.3f", AbsStrToFloat(Ansi(Edit2->text())))));
    BitBtn1->setFocus();
  });
}

// checkedId is -1 when no button is checked; that counts as item 0.
int TForm14::ItemIndex() const { return std::max(0, Items->checkedId()); }

void TForm14::FormShow() {
  const TLangStr& s = SystemRuleLangStr();
  setWindowTitle(Ui(s.Label[95]));
  RadioGroup1->setTitle(Ui(s.Label[96]));
  for (int i = 0; i < 4; ++i) Item[i]->setText(Ui(s.Label[97 + i]));
  const TGraphArea g = AreaRecord(CurrentAreaNumber());
  FftFilterKind kind;
  // An area without a filter kind keeps what the dialog showed last time.
  if (AreaFilterKind(g, &kind)) {
    Item[static_cast<int>(kind)]->setChecked(true);
    // Low and high pass have one frequency, kept in KindParam and shown in Edit2, the field that
    // stays visible for them. The band kinds use KindParam for Edit1 and KindParam2 for Edit2.
    if (kind == FftFilterKind::LowPass || kind == FftFilterKind::HighPass) {
      Edit2->setText(Q(Format("%.3f", g.KindParam)));
    } else {
      Edit1->setText(Q(Format("%.3f", g.KindParam)));
      Edit2->setText(Q(Format("%.3f", g.KindParam2)));
    }
  }
  // setChecked sends no idClicked, so picture and fields are matched to the item here.
  RadioGroup1Click();
}

// Shows the item's picture and one or two fields. With one, Edit2 stands at 94; with two, Edit1
// covers 54 to 119 and Edit2 moves to 126. The focus goes by isVisibleTo, which tells whether a
// field shows once the dialog does, so it also works while the dialog is being shown.
void TForm14::RadioGroup1Click() {
  const int item = ItemIndex();
  for (QWidget* p : Picture) p->hide();
  Picture[item]->show();
  if (item <= 1) {
    Edit1->hide();
    Edit2->move(94, Edit2->y());
  } else {
    Edit1->show();
    Edit1->move(54, Edit1->y());
    Edit2->move(126, Edit2->y());
  }
  Label1->move(Edit2->x() + Edit2->width() + 5, Label1->y());
  (Edit1->isVisibleTo(this) ? Edit1 : Edit2)->setFocus();
}

// Both texts go along even when Edit1 is hidden, together with the kind. If ApplyFftFilter returns
// false, a box tells the user and the dialog stays open.
void TForm14::BitBtn1Click() {
  const auto kind = static_cast<FftFilterKind>(ItemIndex());
  const float f1 = AbsStrToFloat(Ansi(Edit1->text()));
  const float f2 = AbsStrToFloat(Ansi(Edit2->text()));
  if (!ApplyFftFilter(CurrentAreaNumber(), kind, f1, f2)) {
    Inform(SystemRuleLangStr().Message[13]);
    return;
  }
  accept();
}

// ---- Fast Fourier setup ----

TForm2::TForm2(QWidget* parent) : ParameterDialog(parent) {
  setFixedSize(420, 130);
  Label1 = Text(this, "", 12, 16);
  Edit1 = Field(this, 250, 12, 70);
  Label2 = Text(this, "", 346, 16);
  Label3 = Text(this, "", 12, 50);
  Edit2 = Field(this, 250, 46, 70);
  Label4 = Text(this, "Hz", 346, 50);
  const auto spin = [this](int x, int y, QToolButton** up, QToolButton** down) {
    *up = new QToolButton(this);
    *down = new QToolButton(this);
    (*up)->setArrowType(Qt::UpArrow);
    (*down)->setArrowType(Qt::DownArrow);
    (*up)->setGeometry(x, y, 18, 11);
    (*down)->setGeometry(x, y + 11, 18, 11);
  };
  spin(322, 12, &Up1, &Down1);
  spin(322, 46, &Up2, &Down2);
  connect(Up1, &QToolButton::clicked, this, [this] { UpDown1Click(true); });
  connect(Down1, &QToolButton::clicked, this, [this] { UpDown1Click(false); });
  connect(Up2, &QToolButton::clicked, this, [this] { UpDown2Click(true); });
  connect(Down2, &QToolButton::clicked, this, [this] { UpDown2Click(false); });
  BitBtn1->setGeometry(230, 90, 80, 28);
  BitBtn2->setGeometry(322, 90, 80, 28);
  // Enter goes to Ok from both fields, not from the first to the second. Rounding to a whole
  // number turns 12.6 into 13.
  keys_->OnEnter(Edit1, [this] {
    BitBtn1->setFocus();
    Edit1->setText(Q(Format("%.0f", StrToFloatSafe(Ansi(Edit1->text())))));
  });
  keys_->OnEnter(Edit2, [this] {
    BitBtn1->setFocus();
    Edit2->setText(Q(Format("%.2f", StrToFloatSafe(Ansi(Edit2->text())))));
  });
}

void TForm2::FormShow() {
  setWindowTitle(Ui(SystemRuleLangStr().Label[92]));
  const TLangStr& t = CurrentLangStr();
  Label1->setText(Ui(t.Label[93]));
  Label2->setText(Ui(t.Label[94]));
  Label3->setText(Ui(t.Label[215]));
  for (QLabel* l : {Label1, Label2, Label3}) l->adjustSize();
  Edit1->setText(Q(Format("%.0f", FftTimeLimitSetting())));
  Edit2->setText(Q(Format("%.2f", FftMaskFrequencySetting())));
  // The limit is read back from the field, so the rounded value is tested: 0.4 is shown as 0 and
  // becomes 1, while 600.4 is shown as 600 and stays.
  const float limit = StrToFloatSafe(Ansi(Edit1->text()));
  if (limit > 600) Edit1->setText("600");
  else if (limit < 1) Edit1->setText("1");
}

// Steps by 1 from the typed text, not from a stored number. At 600 going up and at 1 going down it
// returns before the text is touched.
void TForm2::UpDown1Click(bool up) {
  float v = StrToFloatSafe(Ansi(Edit1->text()));
  if (up && v < 600) v += 1;
  else if (!up && v > 1) v -= 1;
  else return;
  Edit1->setText(Q(Format("%.0f", v)));
}

// Steps by 0.05 without an upper bound. Going down, 0.10 becomes 0.05 and stops there.
void TForm2::UpDown2Click(bool up) {
  float v = StrToFloatSafe(Ansi(Edit2->text()));
  if (up) v += 0.05f;
  else if (v > 0.05f) v -= 0.05f;
  else return;
  Edit2->setText(Q(Format("%.2f", v)));
}

void TForm2::BitBtn1Click() {
  ApplyFftSetup(StrToFloatSafe(Ansi(Edit1->text())), StrToFloatSafe(Ansi(Edit2->text())));
  accept();
}

// ---- The menu commands ----

namespace {

// Makes the dialog on the first call and uses it again later, so fields and choices can survive
// between calls. The QPointer turns null when the dialog is deleted, for instance with its parent,
// and the next call makes a new one. While the dialog lives, another owner passed in has no
// effect.
template <typename D>
void ShowOnce(QPointer<D>& dialog, QWidget* owner) EXCLUDES(WorkspaceMutex) {
  if (!dialog) dialog = new D(owner);
  ExecModal(*dialog);
}

}  // namespace

void PT1(QWidget* mainWindow) {
  static QPointer<TfrmPT> d;
  ShowOnce(d, mainWindow);
}
void DT1(QWidget* mainWindow) {
  static QPointer<TfrmDT> d;
  ShowOnce(d, mainWindow);
}
void PDT1(QWidget* mainWindow) {
  static QPointer<TfrmPDT> d;
  ShowOnce(d, mainWindow);
}
void Integralthefirstcurve1(QWidget* mainWindow) {
  static QPointer<TfrmSetIntegralPara> d;
  ShowOnce(d, mainWindow);
}
// Made without a parent, so closing or deleting a window does not take this dialog along.
void BaseonFFT1() {
  static QPointer<TForm14> d;
  ShowOnce(d, static_cast<QWidget*>(nullptr));
}
void FastFouriersetup1(QWidget* mainWindow) {
  static QPointer<TForm2> d;
  ShowOnce(d, mainWindow);
}

}  // namespace zym
