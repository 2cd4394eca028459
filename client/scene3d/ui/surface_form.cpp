/*
 * Shows three measured curves as a surface over x and z: the raw samples, the nine-term fit at the
 * samples, or a grid calculated from the fit. PrepareSurfaceForm loads samples and limits before
 * the form is shown, and the first drawing follows from a timer. Draw3D builds the scene for the
 * chosen type and keeps it without a view transform; Present adds the angles and pan to a copy, so
 * turning and dragging rebuild nothing. Fit and grid are cached behind coefValid_ and gridValid_,
 * and each newly calculated grid is also written to the stand's file. Names, units and limits are
 * read under WorkspaceMutex.
 */
#include "client/scene3d/ui/label_text.h"
#include "client/scene3d/ui/surface_form.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/controls/ui/ui_text.h"
#include "client/scene3d/ui/scene3d_view.h"
#include "common/client/language_texts.h"
#include "common/client/workspace_lock.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/program.h"

namespace zym {

namespace {

// The drawing takes the form's left 740 pixels and the input panel starts there.
constexpr int kPanelX = 740;
constexpr int kViewWidth = kPanelX;

using scene3d_text::Label;

QLineEdit* Field(QWidget* parent, int x, int y, int w, int h, bool readOnly) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, w, h);
  e->setReadOnly(readOnly);
  // Display fields are left out of the Tab order and take no focus on a click.
  if (readOnly) e->setFocusPolicy(Qt::NoFocus);
  return e;
}

QLabel* Text(QWidget* parent, const QString& text, int x, int y) {
  auto* l = new QLabel(text, parent);
  l->move(x, y);
  l->adjustSize();
  return l;
}

// The example ranges of the stands F0..F6 for a roll of 1.5 m.
struct StandExample {
  // Kept as text because the values go into the hints unchanged: x in kN, w in rpm, v the same
  // speeds in m/s, and the force of the offset line.
  const char *x1, *x2, *w1, *w2, *v1, *v2, *offset;
};
// The m/s values follow from the rpm as pi * 1.5 * w / 60: 3.0 rpm gives 0.24 and 25 rpm gives
// 1.96. Changing a w means changing its v. The offset force equals x2 in every row.
constexpr StandExample kExamples[] = {
    {"5000", "40000", "3.0", "25", "0.24", "1.96", "40000"},
    {"5000", "40000", "4.5", "40", "0.35", "3.14", "40000"},
    {"5000", "40000", "5.5", "75", "0.43", "5.89", "40000"},
    {"5000", "35000", "7.0", "100", "0.55", "7.85", "35000"},
    {"4000", "35000", "8.0", "130", "0.63", "10.21", "35000"},
    {"4000", "30000", "9.0", "170", "0.71", "13.35", "30000"},
    {"4000", "30000", "10.0", "200", "0.79", "15.71", "30000"},
};

// Fills up with blanks on the right to line up the columns; a text already n long or longer is
// returned whole.
std::string Pad(const char* s, std::size_t n) {
  std::string out = s;
  if (out.size() < n) out.append(n - out.size(), ' ');
  return out;
}

// The three lines of stand k, indented by `indent` more blanks.
std::string ExampleLines(int k, const std::string& indent) {
  // k must be 0 to 6, as the table is not range-checked. Lines are separated by a carriage return
  // with none after the last, so the callers decide on the spacing between stands.
  const StandExample& e = kExamples[k];
  return indent + "F" + std::to_string(k) + "  x: " + e.x1 + " ~ " + e.x2 + " kN\r" + indent + "    w: " +
         Pad(e.w1, 4) + " ~ " + Pad(e.w2, 5) + " rpm\r" + indent + "       " + Pad(e.v1, 4) + " ~ " + Pad(e.v2, 5) +
         " m/s";
}

std::string OffsetLine(int k) {
  const StandExample& e = kExamples[k];
  // For k = 1 this gives "F1:  40000 kN   4.5  rpm [0.35 m/s]"; the second blank after 4.5 comes
  // from the padding to four places.
  return "F" + std::to_string(k) + ":  " + e.offset + " kN   " + Pad(e.w1, 4) + " rpm [" + e.v1 + " m/s]";
}

TfrmSurface* g_form = nullptr;

}  // namespace

std::string TfrmSurface::RangeHint() {
  std::string out = "Db = 1.5 m\r\r";
  // Seven stands, one for each row of kExamples; the other loops over the table use the same
  // count.
  for (int k = 0; k < 7; ++k) {
    if (k) out += "\r\r";
    out += ExampleLines(k, "");
  }
  return out;
}

std::string TfrmSurface::OffsetHint() {
  std::string out = "Db = 1.5 m";
  for (int k = 0; k < 7; ++k) out += "\r\r" + OffsetLine(k);
  return out;
}

// Builds the help from the labels' present texts, so it follows the chosen language. The part
// about the offset point appears only while its box is ticked and ends with the hint that
// CheckBox1Click puts on txtYoffset.
std::string TfrmSurface::HelpText() const {
  std::string out = AnsiText(Label4->text()) + "\r\r    DBr = 1.5 m\r\r";
  for (int k = 0; k < 7; ++k) {
    if (k) out += "\r";
    out += ExampleLines(k, "    ");
  }
  out += "\r\r\r";
  if (CheckBox1->isChecked()) {
    out += AnsiText(CheckBox1->text()) + "\r\r";
    for (int k = 0; k < 7; ++k) {
      if (k) out += "\r";
      out += "    " + OffsetLine(k);
    }
    out += "\r\r" + AnsiText(txtYoffset->toolTip());
  }
  return out;
}

double TfrmSurface::CurveMax(int area, int curve) {
  // The lock covers this single read. The six limits PrepareSurfaceForm collects are therefore six
  // separate reads and not one snapshot.
  MutexLock lock(WorkspaceMutex);
  return SurfaceCurveMax(area, curve);
}

double TfrmSurface::CurveMin(int area, int curve) {
  MutexLock lock(WorkspaceMutex);
  return SurfaceCurveMin(area, curve);
}

TfrmSurface::TfrmSurface(QWidget* owner) : QDialog(owner) {
  setObjectName("TfrmSurface");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kSurfaceFormWidth, kSurfaceFormHeight);
  setModal(true);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  setFont(QFont("Liberation Sans", 9));

  view_ = new Scene3DView(this);
  view_->setGeometry(0, 0, kViewWidth, kSurfaceFormHeight);
  // Lets mouse presses over the drawing fall through to the form, whose handlers do the dragging.
  view_->setAttribute(Qt::WA_TransparentForMouseEvents);
  EditxMM = Field(this, 4, 2, 600, 18, true);
  EdityMM = Field(this, 4, 20, 600, 18, true);
  EditzMM = Field(this, 4, 38, 600, 18, true);
  Edit4 = Field(this, 4, 530, kViewWidth - 8, 18, true);
  Edit14 = Field(this, 4, 550, kViewWidth - 8, 18, true);

  const int x = kPanelX + 4;
  Label5 = Text(this, "Stand no", x, 6);
  txtStandNo = Field(this, x + 90, 4, 40, 20, false);
  txtStandNo->setText("1");
  RadioGroup1 = new QGroupBox(this);
  RadioGroup1->setGeometry(x, 26, 242, 72);
  RadioButtons = new QButtonGroup(this);
  for (int k = 0; k < 3; ++k) {
    auto* r = new QRadioButton(RadioGroup1);
    r->setGeometry(6, 17 + 17 * k, 234, 17);
    RadioButtons->addButton(r, k);
  }
  RadioButtons->button(0)->setChecked(true);
  txtFit = Text(this, "Y=f(X,Z) Fit data", x, 102);
  // Lays out one line that reads as a formula, such as Y= Power(( y - 0.0), 1.0). The fields are
  // passed as references to the member pointers, so the call itself sets the members. The starting
  // values 0.0 and 1.0 leave a coordinate as it is by that formula.
  const auto row = [this](const char* head, int y, QLineEdit*& offset, QLineEdit*& exponent) {
    constexpr int x = kPanelX + 4;
    Text(this, head, x, y + 2);
    offset = Field(this, x + 92, y, 56, 20, false);
    offset->setText("0.0");
    Text(this, "),", x + 150, y + 2);
    exponent = Field(this, x + 164, y, 56, 20, false);
    exponent->setText("1.0");
    Text(this, ")", x + 222, y + 2);
  };
  row("Y= Power(( y -", 120, edityoffset, Editey);
  row("X= Power(( x -", 142, editxoffset, Editex);
  row("Z= Power(( z -", 164, editzoffset, Editez);
  Label4 = Text(this, "Example for caculation surface range", x, 190);
  Image1 = new QLabel(this);
  Image1->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(16, 16));
  Image1->setGeometry(kSurfaceFormWidth - 20, 188, 16, 16);
  Image1->setToolTip("Help");
  Labelx = Text(this, "x : ", x, 210);
  Editx1 = Field(this, x + 100, 208, 60, 20, false);
  Editx1->setText("5000");
  Text(this, "~", x + 163, 210);
  Editx2 = Field(this, x + 176, 208, 60, 20, false);
  Editx2->setText("40000");
  Labelz = Text(this, "z : ", x, 232);
  Editz1 = Field(this, x + 100, 230, 60, 20, false);
  Editz1->setText("4.5");
  Text(this, "~", x + 163, 232);
  Editz2 = Field(this, x + 176, 230, 60, 20, false);
  Editz2->setText("40");
  txtNf = Text(this, "Segment of x-axis(5~300)", x, 256);
  txtPART_Nf = Field(this, x + 180, 254, 46, 20, false);
  txtPART_Nf->setText("10");
  txtNw = Text(this, "Segment of z-axis(5~300)", x, 278);
  txtPART_Nw = Field(this, x + 180, 276, 46, 20, false);
  txtPART_Nw->setText("20");
  CheckBox1 = new QCheckBox(this);
  CheckBox1->setGeometry(x, 300, 240, 18);
  CheckBox1->setChecked(true);
  Labelxoffset = Text(this, "x : ", x, 322);
  Editxmin = Field(this, x + 100, 320, 70, 20, false);
  Editxmin->setText("40000");
  Labelzoffset = Text(this, "z : ", x, 344);
  Editzmin = Field(this, x + 100, 342, 70, 20, false);
  Editzmin->setText("4.5");
  txtYoffset = Text(this, "Yoffset= 0.0", x, 366);
  txtYoffset->setFixedWidth(240);

  // One caption with its slider below, covering a full turn either way in whole degrees.
  const auto bar = [this](int y, QLineEdit*& caption, QSlider*& slider) {
    constexpr int x = kPanelX + 4;
    caption = Field(this, x, y, 240, 18, true);
    slider = new QSlider(Qt::Horizontal, this);
    slider->setRange(-360, 360);
    slider->setGeometry(x, y + 18, 240, 20);
  };
  bar(388, Edit1, TrackBar1);
  bar(434, Edit2, TrackBar2);
  bar(480, Edit3, TrackBar3);
  bar(526, Edit6, TrackBar4);

  PopupMenu1 = new QMenu(this);
  Set3Dcolor1 = PopupMenu1->addAction(QString());
  Timer1 = new QTimer(this);
  Timer1->setInterval(100);
  Timer1->setSingleShot(false);

  // The signals are connected after the starting texts are set; earlier, each setText on a grid or
  // transform field would have run Draw3D on a half-built form.
  connect(RadioButtons, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });
  for (QLineEdit* e : {Editx1, Editx2, Editz1, Editz2, Editxmin, Editzmin}) {
    connect(e, &QLineEdit::textChanged, this, [this] { GridFieldChange(); });
  }
  for (QLineEdit* e : {txtPART_Nf, txtPART_Nw}) {
    // Both segment fields share one handler, so the changed field is captured and passed along for
    // its range check.
    connect(e, &QLineEdit::textChanged, this, [this, e] { SegmentChange(e); });
  }
  for (QLineEdit* e : {Editex, Editey, Editez, editxoffset, edityoffset, editzoffset}) {
    connect(e, &QLineEdit::textChanged, this, [this] { TransformChange(); });
  }
  // Marks the grid stale without drawing, so typing a stand number writes no file. The next
  // drawing of the calculated surface does, under the number then in the field.
  connect(txtStandNo, &QLineEdit::textChanged, this, [this] { gridValid_ = false; });
  // clicked comes from the user alone, so ticking the box in code does not draw.
  connect(CheckBox1, &QCheckBox::clicked, this, [this] { CheckBox1Click(); });
  connect(TrackBar1, &QSlider::valueChanged, this, [this] { TrackBarChange(1); });
  connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBarChange(2); });
  connect(TrackBar3, &QSlider::valueChanged, this, [this] { TrackBarChange(3); });
  connect(TrackBar4, &QSlider::valueChanged, this, [this] { TrackBarChange(4); });
  connect(Set3Dcolor1, &QAction::triggered, this, [this] { Set3Dcolor1Click(); });
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  Relabel();
}

TfrmSurface::~TfrmSurface() {
  if (g_form == this) g_form = nullptr;
}

// New samples make both the fit and the grid stale. Nothing is drawn here; for a form about to be
// shown, Timer1 does that.
void TfrmSurface::SetSamples(analysis::SurfaceSamples samples) {
  samples_ = std::move(samples);
  coefValid_ = false;
  gridValid_ = false;
}

void TfrmSurface::Relabel() {
  // Charset 1 gets 9 points and any other charset 10, which changes the label widths; hence the
  // new sizes and the move of the stand field below.
  QFont f("Liberation Sans", FontCharset == 1 ? 9 : 10);
  setFont(f);
  setWindowTitle(Label(166, "3D Surface view and surface fit", true));
  RadioGroup1->setTitle(Label(167, "Surface type"));
  RadioButtons->button(0)->setText(Label(168, "Raw surface", true));
  RadioButtons->button(1)->setText(Label(169, "Fit surface", true));
  RadioButtons->button(2)->setText(Label(170, "Calculated subsection surface of Fit", true));
  txtFit->setText(Label(171, "Y=f(X,Z) Fit data"));
  Label4->setText(Label(172, "Example for caculation surface range"));
  txtNf->setText(Label(173, "Segment of x-axis(5~300)"));
  txtNw->setText(Label(174, "Segment of z-axis(5~300)"));
  Edit14->setText(Label(175, "The fit data segment is stored in \"FxOilFilm.csv\"  of current folder,x is stand no"));
  CheckBox1->setText(Label(176, "Offset point", true));
  Label5->setText(Label(177, "Stand no"));
  Set3Dcolor1->setText(Label(208, "Redraw to &standard view"));
  for (QLabel* l : {txtFit, Label4, txtNf, txtNw, Label5}) l->adjustSize();
  // Keeps the field three pixels clear of its label, whatever the length of the text.
  txtStandNo->move(Label5->x() + Label5->width() + 3, txtStandNo->y());
  ShowAngles();
}

void TfrmSurface::ShowAngles() {
  // Without the blockers each setValue would reach TrackBarChange, which writes the angle back and
  // presents the scene, up to four times.
  const QSignalBlocker b1(TrackBar1), b2(TrackBar2), b3(TrackBar3), b4(TrackBar4);
  TrackBar1->setValue(angles_.RotX);
  TrackBar2->setValue(angles_.RotY);
  TrackBar3->setValue(angles_.RotZ);
  TrackBar4->setValue(angles_.RotXYZ);
  Edit1->setText(Label(210, "x Rotate") + QString(" %1").arg(angles_.RotX));
  Edit2->setText(Label(211, "y Rotate") + QString(" %1").arg(angles_.RotY));
  Edit3->setText(Label(212, "z Rotate") + QString(" %1").arg(angles_.RotZ));
  Edit6->setText(Label(213, "xyz Rotate") + QString(" %1").arg(angles_.RotXYZ));
}

void TfrmSurface::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

// Runs at every showing. Names and units are read anew because the area may have changed, and
// shown_ opens TrackBarChange to the user. The drawing is left to Timer1, 100 ms later, when the
// form can already be on screen.
void TfrmSurface::FormShow() {
  Relabel();
  Label4->setToolTip(UiText(RangeHint()));
  CheckBox1->setToolTip(UiText(OffsetHint()));
  VarInfoRefresh();
  shown_ = true;
  Timer1->start();
}

void TfrmSurface::Timer1Timer() {
  // Timer1 is a repeating timer, so stopping it here keeps it to one drawing per showing.
  Timer1->stop();
  Draw3D();
}

void TfrmSurface::VarInfoRefresh() {
  {
    // Held just while names and units are fetched; the widgets are changed after its release, so
    // other users of the workspace do not wait for layout work.
    MutexLock lock(WorkspaceMutex);
    for (int k = 0; k < 3; ++k) {
      // Curves are numbered from 1 in the workspace and from 0 here: 0 is x, 1 is y and 2 is z.
      names_[k] = AreaCurveName(AreaNo, k + 1);
      units_[k] = AreaCurveUnit(AreaNo, k + 1);
    }
  }
  // The stand is taken from the name of the x curve. With -1 as the fallback, a name without a
  // stand leaves the number in the field alone.
  const int stand = analysis::StandFromCurveName(names_[0], -1);
  if (stand >= 0) txtStandNo->setText(QString::number(stand));
  const auto trimmed = [](const std::string& s) { return AnsiToQString(s).trimmed() + " : "; };
  Labelx->setText(trimmed(names_[0]));
  Labelxoffset->setText(trimmed(names_[0]));
  Labelz->setText(trimmed(names_[2]));
  Labelzoffset->setText(trimmed(names_[2]));
  for (QLabel* l : {Labelx, Labelxoffset, Labelz, Labelzoffset, txtNf, txtNw}) l->adjustSize();
  // The labels now have new widths, so the fields behind them are moved to three pixels past the
  // text.
  const auto after = [](QWidget* edit, QLabel* label) { edit->move(label->x() + label->width() + 3, edit->y()); };
  after(txtPART_Nf, txtNf);
  after(txtPART_Nw, txtNw);
  after(Editxmin, Labelxoffset);
  after(Editzmin, Labelzoffset);
}

analysis::SurfaceTransforms TfrmSurface::ReadTransforms() const {
  analysis::SurfaceTransforms t;
  t.ExpX = StrToFloatSafe(AnsiText(Editex->text()));
  t.ExpY = StrToFloatSafe(AnsiText(Editey->text()));
  t.ExpZ = StrToFloatSafe(AnsiText(Editez->text()));
  t.OffsetX = StrToFloatSafe(AnsiText(editxoffset->text()));
  t.OffsetY = StrToFloatSafe(AnsiText(edityoffset->text()));
  t.OffsetZ = StrToFloatSafe(AnsiText(editzoffset->text()));
  return t;
}

analysis::SurfaceGridRequest TfrmSurface::ReadGrid() const {
  analysis::SurfaceGridRequest g;
  g.Nf = static_cast<int16_t>(StrToIntSafe(AnsiText(txtPART_Nf->text())));
  g.Nw = static_cast<int16_t>(StrToIntSafe(AnsiText(txtPART_Nw->text())));
  g.x1 = StrToFloatSafe(AnsiText(Editx1->text()));
  g.x2 = StrToFloatSafe(AnsiText(Editx2->text()));
  g.z1 = StrToFloatSafe(AnsiText(Editz1->text()));
  g.z2 = StrToFloatSafe(AnsiText(Editz2->text()));
  g.offsetPoint = CheckBox1->isChecked();
  g.xmin = StrToFloatSafe(AnsiText(Editxmin->text()));
  g.zmin = StrToFloatSafe(AnsiText(Editzmin->text()));
  return g;
}

// Makes coef_ valid for the present samples and transforms, fitting only if they changed since the
// last good fit. After a failure coefValid_ stays false, so the next drawing that needs the fit
// tries again.
bool TfrmSurface::EnsureFit() {
  const analysis::SurfaceTransforms tr = ReadTransforms();
  if (coefValid_ && tr == fitTransforms_) return true;
  std::string formula = AnsiText(Edit4->text());
  // Counts attempts, failed ones included; a cached fit is not counted.
  ++fits_;
  // The fit works on a copy, so a failure leaves coef_ and the formula on screen untouched.
  analysis::NineTerms c = coef_;
  if (!analysis::FitSurface(samples_, samples_.FirstIndex, samples_.LastIndex, tr, c, &formula)) {
    coefValid_ = false;
    return false;
  }
  coef_ = c;
  coefValid_ = true;
  FitComputed = true;
  fitTransforms_ = tr;
  // The grid was calculated from the old coefficients and has to be made, and written, again.
  gridValid_ = false;
  Edit4->setText(AnsiToQString(formula));
  return true;
}

// Builds the scene for the selected type: 0 raw, 1 fit, 2 calculated grid. When the fit fails or
// the grid input is not usable, just the frame is drawn and the range texts show the limits of the
// samples.
void TfrmSurface::Draw3D() {
  const int item = RadioButtons->checkedId();
  Scene3D scene;
  AddSurfaceFrame(scene);
  const analysis::SurfaceTransforms tr = ReadTransforms();
  double xlo = samples_.XMin, xhi = samples_.XMax, ylo = samples_.YMin, yhi = samples_.YMax;
  double zlo = samples_.ZMin, zhi = samples_.ZMax;
  bool yoffset = false;
  if (item == 0) {
    AddSurfacePath(scene, samples_, false, coef_, tr);
  } else if (item == 1) {
    if (EnsureFit()) AddSurfacePath(scene, samples_, true, coef_, tr);
  } else if (item == 2) {
    const analysis::SurfaceGridRequest g = ReadGrid();
    const int stand = StrToIntSafe(AnsiText(txtStandNo->text()));
    // The grid input is checked first, so unusable fields do not cost a fit.
    if (analysis::SurfaceGridUsable(g, tr) && EnsureFit()) {
      // Calculates and writes only when coefficients, grid fields or stand have changed. Clicking
      // the same type again draws from grid_ and leaves the file alone.
      if (!gridValid_ || !(g == gridRequest_) || stand != gridStand_) {
        grid_ = analysis::CalculateSurfaceGrid(coef_, tr, g);
        analysis::WriteSurfaceTheory(ProgramDir, stand, grid_, units_[0], units_[1], units_[2]);
        ++writes_;
        gridValid_ = true;
        gridRequest_ = g;
        gridStand_ = stand;
      }
      // Shows the offset of the last grid row, or 0.0 when there are no rows.
      txtYoffset->setText(QString::fromStdString(
          Format("Yoffset= %.3f", grid_.rowOffset.empty() ? 0.0 : grid_.rowOffset.back())));
      AddSurfaceMesh(scene, grid_);
      // The range texts now describe the calculated surface: x and z as requested, y as found over
      // the grid.
      xlo = g.x1, xhi = g.x2, zlo = g.z1, zhi = g.z2;
      ylo = grid_.minimum, yhi = grid_.maximum;
      yoffset = g.offsetPoint;
    }
  }
  EditxMM->setText(AnsiToQString(SurfaceRangeText(names_[0], xlo, xhi, units_[0])));
  EdityMM->setText(AnsiToQString(SurfaceRangeText(names_[1], ylo, yhi, units_[1], yoffset)));
  EditzMM->setText(AnsiToQString(SurfaceRangeText(names_[2], zlo, zhi, units_[2])));
  ++builds_;
  kept_ = std::move(scene);
  Present(false);
}

void TfrmSurface::Present(bool skew) {
  // Works on a copy because the view takes its scene over; kept_ stays free of any transform and
  // can be presented again at another angle.
  Scene3D s = kept_;
  s.transform = SurfaceTransform(angles_, skew);
  view_->Submit(std::move(s));
}

// Changes the selection without drawing; the callers follow with one Draw3D of their own.
void TfrmSurface::SelectItem(int item) {
  const QSignalBlocker b(RadioButtons);
  RadioButtons->button(item)->setChecked(true);
}

void TfrmSurface::RadioGroup1Click() { Draw3D(); }

// Editing a range or offset field switches to the calculated surface. It runs at every keystroke,
// and since the request then differs, each usable intermediate value is calculated and written as
// well.
void TfrmSurface::GridFieldChange() {
  SelectItem(2);
  Draw3D();
}

void TfrmSurface::SegmentChange(QLineEdit* edit) {
  const int v = StrToIntSafe(AnsiText(edit->text()));
  // Accepts 5 to 300. While 20 is typed into an empty field the 2 is ignored and the picture
  // stays; the 20 then redraws.
  if (v <= 4 || v > 300) return;
  SelectItem(2);
  Draw3D();
}

// Other offsets or exponents change what is fitted, so fit and grid both go stale. The selected
// type stays, and with the raw surface no fit is made.
void TfrmSurface::TransformChange() {
  coefValid_ = false;
  gridValid_ = false;
  Draw3D();
}

void TfrmSurface::CheckBox1Click() {
  SelectItem(2);
  Draw3D();
  if (CheckBox1->isChecked()) {
    const double xmin = StrToFloatSafe(AnsiText(Editxmin->text()));
    const double zmin = StrToFloatSafe(AnsiText(Editzmin->text()));
    // The hint holds the values at the moment of the click: with the starting fields 40000 and 4.5
    // it reads 40000.000/4.500 = 8888.889.
    txtYoffset->setToolTip(AnsiToQString(Format("if %s/%s = %.3f/%.3f = %.3f , then y=0.0", names_[0], names_[2],
                                                xmin, zmin, xmin / zmin)));
  } else {
    txtYoffset->setToolTip(QString());
  }
}

void TfrmSurface::TrackBarChange(int bar) {
  // Ignores slider changes before the first showing and while Set3Dcolor1Click resets the view.
  if (!shown_) return;
  switch (bar) {
    case 1:
      angles_.RotX = TrackBar1->value();
      Edit1->setText(Label(210, "x Rotate") + QString(" %1").arg(angles_.RotX));
      break;
    case 2:
      angles_.RotY = TrackBar2->value();
      Edit2->setText(Label(211, "y Rotate") + QString(" %1").arg(angles_.RotY));
      break;
    case 3:
      angles_.RotZ = TrackBar3->value();
      Edit3->setText(Label(212, "z Rotate") + QString(" %1").arg(angles_.RotZ));
      break;
    default:
      angles_.RotXYZ = TrackBar4->value();
      Edit6->setText(Label(213, "xyz Rotate") + QString(" %1").arg(angles_.RotXYZ));
      break;
  }
  // Only the fourth slider asks for the skewed view; moving one of the others goes back to the
  // turns about x, y and z.
  Present(bar == 4);
}

void TfrmSurface::FormMouseDown(Qt::MouseButton button, double x, double y) {
  if (button == Qt::LeftButton) {
    // Remembers the pointer and the pan at the start of the drag; FormMouseMove works from these
    // two.
    dragging_ = true;
    dragX_ = x, dragY_ = y;
    dragPanX_ = angles_.PanX, dragPanY_ = angles_.PanY;
  } else if (button == Qt::RightButton) {
    PopupMenu1->popup(mapToGlobal(QPoint(static_cast<int>(x), static_cast<int>(y) + 25)));
  }
}

void TfrmSurface::FormMouseMove(double x, double y) {
  if (!dragging_) return;
  // The visible range runs from -1 to 1, hence the factor 2: 50 pixels on a width of 1000 add 0.1.
  // Counting from the start of the drag and not from the last move keeps rounding from adding up.
  angles_.PanX = dragPanX_ + (x - dragX_) * 2 / width();
  // Subtracted because y grows downwards on the screen and upwards in the scene.
  angles_.PanY = dragPanY_ - (y - dragY_) * 2 / height();
  Present(false);
}

void TfrmSurface::FormMouseUp() { dragging_ = false; }

void TfrmSurface::mousePressEvent(QMouseEvent* e) {
  FormMouseDown(e->button(), e->position().x(), e->position().y());
  // Image1 is a plain label without a click signal; the press reaches the form, which finds the
  // label by its position.
  if (childAt(e->position().toPoint()) == Image1) Image1Click();
}

void TfrmSurface::mouseMoveEvent(QMouseEvent* e) { FormMouseMove(e->position().x(), e->position().y()); }

void TfrmSurface::mouseReleaseEvent(QMouseEvent*) { FormMouseUp(); }

void TfrmSurface::Set3Dcolor1Click() {
  shown_ = false;
  // Puts angles and pan back to their defaults and presents the kept scene once; fit, grid and
  // file are not touched.
  angles_ = SurfaceViewAngles{};
  ShowAngles();
  shown_ = true;
  Present(false);
}

void TfrmSurface::Image1Click() {
  ShowMessageBox(SystemInformationCaption(), HelpText(), MessageIcon::Information);
}

// Like the other kept form, it belongs to the owner of the call that makes it; owners passed later
// are not used.
TfrmSurface& SurfaceForm(QWidget* owner) {
  if (!g_form) g_form = new TfrmSurface(owner);
  return *g_form;
}

// Loads the form for one area without showing it. The limits come from the area's curves 1 to 3
// and not from the vectors passed in. Input fields and view angles keep what they held at the last
// showing.
TfrmSurface& PrepareSurfaceForm(QWidget* owner, int area, std::vector<float> x, std::vector<float> y,
                                std::vector<float> z) {
  TfrmSurface& f = SurfaceForm(owner);
  analysis::SurfaceSamples s;
  // Cuts the three vectors to the shortest: lengths 1200, 1200 and 1199 give 1199 points and a
  // LastIndex of 1198. With an empty vector LastIndex is -1, below FirstIndex, which marks an
  // empty range.
  const std::size_t n = std::min({x.size(), y.size(), z.size()});
  x.resize(n), y.resize(n), z.resize(n);
  s.XData = std::move(x);
  s.YData = std::move(y);
  s.ZData = std::move(z);
  s.FirstIndex = 0;
  s.LastIndex = static_cast<int32_t>(n) - 1;
  s.XMax = TfrmSurface::CurveMax(area, 1), s.XMin = TfrmSurface::CurveMin(area, 1);
  s.YMax = TfrmSurface::CurveMax(area, 2), s.YMin = TfrmSurface::CurveMin(area, 2);
  s.ZMax = TfrmSurface::CurveMax(area, 3), s.ZMin = TfrmSurface::CurveMin(area, 3);
  f.SetSamples(std::move(s));
  // Must be set before the form is shown, as FormShow reads names and units by it.
  f.AreaNo = area;
  // Cleared for each new set of samples; EnsureFit sets it after a successful fit.
  f.FitComputed = false;
  return f;
}

void ShowSurfaceForm(QWidget* owner, int area, std::vector<float> x, std::vector<float> y, std::vector<float> z) {
  ExecModal(PrepareSurfaceForm(owner, area, std::move(x), std::move(y), std::move(z)));
}

}  // namespace zym
