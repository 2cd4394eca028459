/*
 * Shows a stand's oil-film table as a curve family, raw or fitted, in a single window that is kept
 * between openings. StandClick is the main path: it reads the stand's file into the shared
 * OilFilmTables, writes it back, fits when the fit item is checked, then redraws. The curve type
 * buttons and the exponent field lead into the same path. DrawOilFilm turns the tables into a
 * scene for the GL view and lays the axis labels over it as small read-only fields.
 */
#include "client/scene3d/ui/label_text.h"
#include "client/controls/ui/modal_loops.h"
#include "client/scene3d/ui/oil_film_form.h"

#include <QButtonGroup>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "client/analysis/oil_film.h"
#include "client/analysis/oil_film_fits.h"
#include "client/config/client_settings.h"
#include "client/controls/ui/ui_text.h"
#include "client/scene3d/oil_film_scenes.h"
#include "client/scene3d/ui/scene3d_view.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/program.h"

namespace zym {

namespace {

using analysis::OilFilmTables;

using scene3d_text::Label;

// Read-only and without focus, so the field serves as a caption and the keyboard passes it by.
QLineEdit* Field(QWidget* parent, int x, int y, int w, int h, bool frame = false) {
  auto* e = new QLineEdit(parent);
  e->setGeometry(x, y, w, h);
  e->setFrame(frame);
  e->setReadOnly(true);
  e->setFocusPolicy(Qt::NoFocus);
  return e;
}

QFont BoldFont(QFont f, bool bold) {
  f.setBold(bold);
  return f;
}

// Set by OilFilmForm and cleared by the destructor, so the next call after a deletion makes a new
// window.
TFormStr* g_form = nullptr;

}  // namespace

TFormStr::TFormStr(QWidget* owner) : QDialog(owner) {
  setObjectName("TFormStr");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kOilFilmFormWidth, kOilFilmFormHeight);
  setModal(true);
  setWindowTitle("StrFit");
  // Laid out for an 8-point face.
  QFont f("Liberation Sans", 8);
  setFont(f);

  view_ = new Scene3DView(this);
  view_->setGeometry(0, 0, kOilFilmFormWidth, kOilFilmFormHeight);

  Edit7 = Field(this, 944, 4, 129, 257, true);
  Edit7->setEnabled(false);
  for (int n = 0; n < 10; ++n) {
    auto* b = new QPushButton(QString("F%1").arg(n), this);
    b->setObjectName(QString("Button%1").arg(n + 1));
    // Two columns of five: F0 to F4 at x = 955 and F5 to F9 at 1013, with F7 at y = 120 + 27 * 2 =
    // 174.
    b->setGeometry(n < 5 ? 955 : 1013, 120 + 27 * (n % 5), 50, 23);
    connect(b, &QPushButton::clicked, this, [this, n] { StandClick(n); });
    // A stand button is pressed only by itself: Enter in the exponent field
    // must not jump to a stand as Qt's default would.
    b->setAutoDefault(false);
    Buttons[n] = b;
  }
  RadioGroup1 = new QGroupBox(this);
  RadioGroup1->setGeometry(954, 13, 112, 48);
  RadioButtons = new QButtonGroup(this);
  RawItem = new QRadioButton(RadioGroup1);
  RawItem->setGeometry(6, 14, 104, 16);
  FitItem = new QRadioButton(RadioGroup1);
  FitItem->setGeometry(6, 30, 104, 16);
  RadioButtons->addButton(RawItem, 0);
  RadioButtons->addButton(FitItem, 1);
  RawItem->setChecked(true);
  // idClicked reports user clicks only; checking an item from code does not redraw by itself.
  connect(RadioButtons, &QButtonGroup::idClicked, this, [this] { RadioGroup1Click(); });

  Edit5 = Field(this, 954, 64, 112, 21, true);
  Edit5->setFont(BoldFont(font(), true));
  // The gap in the text leaves room for Edit6, which is made later and so lies on top of it.
  Edit5->setText(" F = Power( f,          )");
  Edit6 = new QLineEdit("0.5", this);
  Edit6->setGeometry(1030, 66, 28, 17);
  Edit6->setFrame(false);
  Edit6->setFont(BoldFont(font(), true));
  Edit6->setStyleSheet("color: red");
  connect(Edit6, &QLineEdit::textEdited, this, [this] { Edit6Change(); });

  Edit1 = Field(this, 3, 0, 545, 16);
  Edit2 = Field(this, 88, 256, 60, 16);
  Edit3 = Field(this, 360, 504, 60, 16);
  Edit4 = Field(this, 808, 456, 70, 16);
  for (QLineEdit* e : {Edit2, Edit3, Edit4}) e->setFont(BoldFont(font(), true));
  Edit2->setText("o : mm");
  Edit3->setText("f : kN");
  Edit4->setText("w : rpm");
  Label1 = new QLabel(this);
  Label1->setGeometry(0, 139, 80, 14);
  Label1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Label2 = new QLabel(this);
  Label2->setGeometry(0, 400, 80, 14);
  Label2->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  Edit8 = Field(this, 4, 587, 929, 16);
  Memo2 = new QPlainTextEdit(this);
  Memo2->setGeometry(946, 563, 128, 44);
  Memo2->setFrameStyle(0);
  Memo2->setReadOnly(true);
  Memo2->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo2->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The figures agree: 1200 / 60 = 20 m/s, and 1200 / (pi * 1.5) = 254.6 turns per minute.
  Memo2->setPlainText("Db = 1.5 m\nv = 1200 mpm = 20 m/s\nw = 254.6 rpm");

  // Stand 1 is read and rewritten before anything is shown.
  OilFilmTables.CurrentStand = 1;
  analysis::ReadOilFilmFile(OilFilmTables, ProgramDir, 1);
  analysis::WriteOilFilmFile(OilFilmTables, ProgramDir);
  BoldStand(1);
}

TFormStr::~TFormStr() {
  if (g_form == this) g_form = nullptr;
}

void TFormStr::SetStartValues(int32_t a, int32_t b, int32_t c, int32_t d, double rotX, double rotY, double rotZ,
                              double rotXYZ, double panX, double panY) {
  start_ints_ = {a, b, c, d};
  view_params_ = {rotX, rotY, rotZ, rotXYZ, panX, panY};
}

void TFormStr::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

// Texts are set at each showing, so a changed language is picked up. The drawing uses what
// OilFilmTables holds, without reading a file or fitting again.
void TFormStr::FormShow() {
  setWindowTitle(Label(204, "Film thickness curve", true));
  RawItem->setText(Label(205, "Raw film curve", true));
  FitItem->setText(Label(206, "Fit film curve", true));
  Edit1->setText(Label(194, "The data file is located at current folder,The file name is FxOilFilm.csv,x is stand no."));
  RadioGroup1->setTitle(Label(195, "Curve type"));
  DrawOilFilm();
}

bool TFormStr::FitMode() const { return FitItem->isChecked(); }

// A number outside 0 to 9 leaves all ten buttons in normal weight.
void TFormStr::BoldStand(int stand) {
  for (int n = 0; n < 10; ++n) Buttons[n]->setFont(BoldFont(font(), n == stand));
}

void TFormStr::StandClick(int stand) {
  OilFilmTables.CurrentStand = static_cast<uint8_t>(stand);
  analysis::ReadOilFilmFile(OilFilmTables, ProgramDir, stand);
  analysis::WriteOilFilmFile(OilFilmTables, ProgramDir);
  // Must follow the read, since the fit works on the tables just loaded. Its result is not tested:
  // after a failed fit the old formula text stays and the drawing goes ahead.
  if (FitMode()) FitOilFilm();
  BoldStand(stand);
  DrawOilFilm();
}

void TFormStr::RadioGroup1Click() {
  // CreateOilFilmTable leaves CurrentStand at 10, which has no button; a click on a curve type
  // then reads and draws nothing.
  if (OilFilmTables.CurrentStand <= 9) StandClick(OilFilmTables.CurrentStand);
}

void TFormStr::Edit6Change() {
  // Text that converts to 0, such as the "0" typed on the way to "0.5", starts no fit.
  if (StrToFloatSafe(AnsiText(Edit6->text())) == 0) return;
  // This emits no idClicked, so the handler is called by hand below; FitMode is true by then and
  // StandClick fits with the new exponent.
  FitItem->setChecked(true);
  RadioGroup1Click();
}

// The formula goes in as Edit8 shows it and replaces that text only when the fit succeeds.
bool TFormStr::FitOilFilm() {
  std::string formula = AnsiText(Edit8->text());
  const float e = StrToFloatSafe(AnsiText(Edit6->text()));
  if (!analysis::FitOilFilm(OilFilmTables, e, ProgramDir, &formula)) return false;
  Edit8->setText(AnsiToQString(formula));
  return true;
}

QLineEdit* TFormStr::NewAxisLabel() {
  QLineEdit* e = Field(this, 0, 0, 30, 11);
  e->setFont(QFont("Liberation Sans", 8));
  e->setTextMargins(0, 0, 0, 0);
  e->setStyleSheet("QLineEdit { padding: 0px; background: transparent; }");
  return e;
}

void TFormStr::DrawOilFilm() {
  const OilFilmPicture p = OilFilmScene(OilFilmTables, FitMode());
  ++draws_;
  view_->Submit(p.scene);
  // The list grows to the largest number of labels needed so far and is reused; fields beyond the
  // current places are hidden.
  const auto place = [this](std::vector<QLineEdit*>& list, const std::vector<OilFilmLabel>& places) {
    while (list.size() < places.size()) list.push_back(NewAxisLabel());
    for (std::size_t k = 0; k < list.size(); ++k) {
      QLineEdit* e = list[k];
      if (k >= places.size()) {
        e->hide();
        continue;
      }
      const OilFilmLabel& l = places[k];
      e->setText(QString::fromStdString(l.text));
      // Wide enough for the text: "25000" or "190.00" at 8 points.
      e->setGeometry(l.left, l.top, std::max(30, e->fontMetrics().horizontalAdvance(e->text()) + 4), 11 + 2);
      QPalette pal = e->palette();
      pal.setColor(QPalette::Text, l.blue ? Qt::blue : Qt::black);
      e->setPalette(pal);
      e->setProperty("blue", l.blue);
      // A child made after its parent is visible stays hidden until shown; this also brings back a
      // field hidden by an earlier, shorter list.
      e->show();
      e->raise();
    }
  };
  place(forceLabels_, p.forceLabels);
  place(speedLabels_, p.speedLabels);
  Label1->setText(QString::fromStdString(p.maxText));
  Label2->setText(QString::fromStdString(p.minText));
}

TFormStr& OilFilmForm(QWidget* owner) {
  if (!g_form) {
    g_form = new TFormStr(owner);
    // Defaults for a window opened without values; the longer ShowOilFilmForm replaces them right
    // after creation.
    g_form->SetStartValues(20, 700, 600, 500, 30, -30, 0, 45, -0.3, -0.0);
  }
  return *g_form;
}

void ShowOilFilmForm(QWidget* owner) { ExecModal(OilFilmForm(owner)); }

void ShowOilFilmForm(QWidget* owner, const std::array<int32_t, 4>& i, const std::array<double, 6>& d) {
  // Must be read before OilFilmForm, which sets `g_form`. The passed values count only when this
  // call makes the window; an existing one keeps its own.
  const bool made = g_form == nullptr;
  TFormStr& form = OilFilmForm(owner);
  if (made) form.SetStartValues(i[0], i[1], i[2], i[3], d[0], d[1], d[2], d[3], d[4], d[5]);
  ExecModal(form);
}

// Overwrites the shared tables with the template, so a window shown next draws the template until
// a stand is chosen. Stand 10 lies past the buttons F0 to F9, and the return value is that of the
// write.
bool CreateOilFilmTable() {
  analysis::SetUpOilFilmTemplate(OilFilmTables);
  OilFilmTables.CurrentStand = 10;
  return analysis::WriteOilFilmFile(OilFilmTables, ProgramDir);
}

}  // namespace zym
