/*
 * Shows the measured stretch or stiffness of one stand next to a curve drawn from three
 * coefficients. Each showing selects stand 0; choosing a stand, side or curve type reads the
 * stand's file into the shared OilFilmTables, derives the measured points and coefficients, and
 * puts the coefficients into the edit fields. DrawLine then takes the coefficients back out of
 * those fields, so a loaded fit and values typed by the user go the same way. It replaces the
 * fitted series, appends the report to the memo and sets the axes to the points of the three
 * series.
 */
#include "client/scene3d/ui/label_text.h"
#include "client/controls/ui/modal_loops.h"
#include "client/scene3d/ui/stretch_fit_form.h"

#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTextCursor>
#include <algorithm>
#include <cmath>
#include <vector>

#include "client/analysis/oil_film.h"
#include "client/controls/ui/ui_text.h"
#include "common/client/language_texts.h"
#include "common/program.h"

namespace zym {

namespace {

using analysis::OilFilmTables;

using scene3d_text::Label;

// Points in ascending x, equal x in the order given (the series are kept so).
QList<QPointF> Ascending(const std::vector<analysis::CurvePoint>& points) {
  // Sorts a copy, so the order within data_, which DrawLine passes on later, stays as it was
  // delivered.
  std::vector<analysis::CurvePoint> sorted = points;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const analysis::CurvePoint& a, const analysis::CurvePoint& b) { return a.x < b.x; });
  QList<QPointF> out;
  out.reserve(static_cast<qsizetype>(sorted.size()));
  for (const analysis::CurvePoint& p : sorted) out.append(QPointF(p.x, p.y));
  return out;
}

// The one kept form. It is a child of its first owner and may be deleted with it, so the
// destructor clears this pointer.
TfrmStrFit1* g_form = nullptr;

}  // namespace

QPixmap StretchFormulaPicture(int width, int height) {
  QPixmap pm(width, height);
  pm.fill(Qt::white);
  QPainter p(&pm);
  p.setPen(Qt::black);
  QFont f("Liberation Sans", 9);
  p.setFont(f);
  const QString lines[] = {
      QString::fromUtf8("S = C0 + C1 \u00d7 F + C2 \u00d7 \u221aF"),
      QString::fromUtf8("C1 = \u00bd \u00d7 (C1os + C1ds)/2"),
      QString::fromUtf8("C2 = (1/\u221a2) \u00d7 (C2os + C2ds)/2"),
      QString::fromUtf8("C = 1/(dS/dF)"),
      QString::fromUtf8("   = 1/(C1 + \u00bd\u00b7C2\u00b71/\u221aF)"),
  };
  // Rows are 32 pixels apart and 24 high: the fifth starts at 8 + 4 * 32 = 136 and ends at 160,
  // inside the 174 pixels of Image1. A sixth row would not fit there.
  int y = 8;
  for (const QString& l : lines) {
    p.drawText(QRect(4, y, width - 8, 24), Qt::AlignLeft | Qt::AlignVCenter, l);
    y += 32;
  }
  return pm;
}

TfrmStrFit1::TfrmStrFit1(QWidget* owner) : QDialog(owner) {
  setObjectName("TfrmStrFit1");
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setFixedSize(kStretchFormWidth, kStretchFormHeight);
  setModal(true);
  setFont(QFont("Liberation Sans", 8));

  Chart1 = new QChart();
  Chart1->legend()->setAlignment(Qt::AlignTop);
  Chart1->legend()->setVisible(true);
  Chart1->setBackgroundBrush(Qt::white);
  Series1 = new QLineSeries();
  Series2 = new QLineSeries();
  Series3 = new QLineSeries();
  Series1->setColor(Qt::red);
  Series2->setColor(QColor(0, 255, 0));
  Series3->setColor(Qt::blue);
  AxisX = new QValueAxis();
  AxisY = new QValueAxis();
  Chart1->addAxis(AxisX, Qt::AlignBottom);
  Chart1->addAxis(AxisY, Qt::AlignLeft);
  for (QLineSeries* s : {Series1, Series2, Series3}) {
    // A series can be attached to an axis only when both belong to the same chart, so the axes are
    // added first and attachAxis follows addSeries. The chart owns series and axes from then on.
    Chart1->addSeries(s);
    s->attachAxis(AxisX);
    s->attachAxis(AxisY);
  }
  // The view takes ownership of the chart, and being a child of the form it is deleted with it.
  ChartView = new QChartView(Chart1, this);
  ChartView->setGeometry(0, 2, 760, 500);
  ChartView->setRubberBand(QChartView::RectangleRubberBand);
  ChartView->setContextMenuPolicy(Qt::CustomContextMenu);

  Label4 = new QLabel("mm", ChartView);
  Label4->setGeometry(45, 3, 50, 14);
  Label5 = new QLabel("kN", ChartView);
  Label5->setGeometry(739, 480, 20, 14);
  Label6 = new QLabel(ChartView);
  Label6->setGeometry(109, 2, 540, 14);
  Image1 = new QLabel(ChartView);
  Image1->setGeometry(568, 192, 184, 174);

  for (int n = 0; n < 9; ++n) {
    auto* b = new QPushButton(QString("F%1").arg(n), this);
    // Object names run two ahead of the stand: F0 is Button2 and F8 is Button10. The click handler
    // captures n by value, as the loop variable is gone when it runs.
    b->setObjectName(QString("Button%1").arg(n + 2));
    b->setGeometry(763, 110 + 25 * n, 73, 23);
    connect(b, &QPushButton::clicked, this, [this, n] { StandClick(n); });
    Buttons[n] = b;
  }
  RadioGroup2 = new QGroupBox(this);
  RadioGroup2->setGeometry(763, 0, 73, 70);
  SideButtons = new QButtonGroup(this);
  const char* sides[] = {"Os", "Ds", "Os+Ds"};
  for (int k = 0; k < 3; ++k) {
    auto* r = new QRadioButton(sides[k], RadioGroup2);
    r->setGeometry(6, 14 + 17 * k, 64, 16);
    // The id is the position in sides, and Side() relies on it: 0 is Os, 1 is Ds, 2 is both.
    SideButtons->addButton(r, k);
  }
  SideButtons->button(2)->setChecked(true);
  RadioGroup1 = new QGroupBox(ChartView);
  RadioGroup1->setGeometry(656, 76, 100, 52);
  TypeButtons = new QButtonGroup(this);
  StretchItem = new QRadioButton(RadioGroup1);
  StretchItem->setGeometry(6, 15, 92, 16);
  StiffnessItem = new QRadioButton(RadioGroup1);
  StiffnessItem->setGeometry(6, 32, 92, 16);
  TypeButtons->addButton(StretchItem, 0);
  TypeButtons->addButton(StiffnessItem, 1);
  StretchItem->setChecked(true);
  // idClicked comes from user clicks and not from setChecked, so building the form reads no file.
  // Both selectors go through StandCurves, which replaces coefficients typed by hand with those of
  // the newly chosen data.
  connect(TypeButtons, &QButtonGroup::idClicked, this, [this] { StandCurves(stand_); });
  connect(SideButtons, &QButtonGroup::idClicked, this, [this] { StandCurves(stand_); });

  // Makes a caption with its field 14 pixels below, both 70 wide, and returns just the field; the
  // caption is left to the form as its parent.
  const auto edit = [this](const char* text, int x, int y, const char* caption) {
    auto* l = new QLabel(caption, this);
    l->setGeometry(x, y, 70, 13);
    auto* e = new QLineEdit(text, this);
    e->setGeometry(x, y + 14, 70, 20);
    return e;
  };
  txtC0 = edit("60.000", 763, 340, "C0");
  txtC1 = edit("0.0002", 763, 376, "C1");
  txtC2 = edit("0.0010", 763, 412, "C2");
  // This field and txtC2a are for display: StandCurves fills them, while DrawLine reads C0, C1 and
  // C2 alone.
  txtC1a = new QLineEdit("0.0004", ChartView);
  txtC1a->setGeometry(660, 370, 90, 20);
  txtC1a->setToolTip("= C1 * 2.0");
  txtC2a = new QLineEdit("0.0007", ChartView);
  txtC2a->setGeometry(660, 392, 90, 20);
  txtC2a->setToolTip("= C2 * sqrt(2)");
  Button11 = new QPushButton("Draw line", this);
  Button11->setGeometry(763, 452, 73, 25);
  connect(Button11, &QPushButton::clicked, this, [this] { DrawLine(); });
  // Draw line is the window's own action: Enter in a coefficient presses it.
  // A stand button is pressed only by itself, never as a default.
  for (QPushButton* b : Buttons) b->setAutoDefault(false);
  Button11->setAutoDefault(false);
  Button11->setDefault(true);

  Memo1 = new QPlainTextEdit(ChartView);
  Memo1->setGeometry(352, 372, 300, 102);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  // Replaces the editor's built-in context menu, so that a right click asks for PopupMenu2
  // instead.
  Memo1->setContextMenuPolicy(Qt::CustomContextMenu);

  PopupMenu1 = new QMenu(this);
  Zoomall1 = PopupMenu1->addAction("Zoom all");
  connect(Zoomall1, &QAction::triggered, this, [this] { ZoomAll(); });
  PopupMenu2 = new QMenu(this);
  Clear1 = PopupMenu2->addAction("Clear");
  Copy1 = PopupMenu2->addAction("Copy");
  connect(Clear1, &QAction::triggered, this, [this] { ClearMemo(); });
  connect(Copy1, &QAction::triggered, this, [this] { CopyMemo(); });
  connect(ChartView, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ChartView->mapToGlobal(at)); });
  connect(Memo1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu2->popup(Memo1->mapToGlobal(at)); });
}

TfrmStrFit1::~TfrmStrFit1() {
  // After this the next StretchFitForm call makes a new form instead of returning a dangling
  // pointer.
  if (g_form == this) g_form = nullptr;
}

void TfrmStrFit1::showEvent(QShowEvent* e) {
  // Filled before the base class handles the event, so the form comes up with its texts and curves
  // in place.
  FormShow();
  QDialog::showEvent(e);
}

analysis::StretchKind TfrmStrFit1::Kind() const {
  return StiffnessItem->isChecked() ? analysis::StretchKind::Stiffness : analysis::StretchKind::Stretch;
}

analysis::StretchSide TfrmStrFit1::Side() const {
  const int id = SideButtons->checkedId();
  // An id other than 0 or 1, also the -1 of a group with nothing checked, counts as both sides.
  return id == 0 ? analysis::StretchSide::Os : id == 1 ? analysis::StretchSide::Ds : analysis::StretchSide::Both;
}

// Sets the texts at each showing and not in the constructor, which leaves the two type buttons and
// the group titles blank. The side and curve type chosen at an earlier showing stay; the stand
// goes back to 0.
void TfrmStrFit1::FormShow() {
  setWindowTitle(Label(193, "Stretch fit", true));
  StretchItem->setText(Label(196, "stretch", true));
  StiffnessItem->setText(Label(197, "stiffness", true));
  Label6->setText(Label(194, "The data file is located at current folder,The file name is FxOilFilm.csv,x is stand no."));
  RadioGroup1->setTitle(Label(195, "Curve type"));
  RadioGroup2->setTitle(Label(43, "Select"));
  Image1->setPixmap(StretchFormulaPicture(Image1->width(), Image1->height()));
  StandClick(0);
}

void TfrmStrFit1::StandClick(int stand) {
  // Must be set before StandCurves, because DrawLine takes the stand for its report from stand_
  // and not from an argument.
  stand_ = stand;
  StandCurves(stand);
  for (int n = 0; n < 9; ++n) {
    QFont f = Buttons[n]->font();
    f.setBold(n == stand);
    Buttons[n]->setFont(f);
  }
}

// Expects stand to be the one already held in stand_; otherwise the curves would come from one
// stand and the report from another. The steps depend on each other: the tables feed data_, data_
// feeds the fields, and the fields feed DrawLine.
void TfrmStrFit1::StandCurves(int stand) {
  // Undoes a rubber-band zoom first, so that FitAxes sets its ranges on an unzoomed chart.
  Chart1->zoomReset();
  // Read again on every call, so a file changed in the meantime shows up at the next click.
  analysis::ReadOilFilmFile(OilFilmTables, ProgramDir, stand);
  data_ = analysis::StandCurves(OilFilmTables, Side(), Kind());
  Series1->replace(Ascending(data_.rise));
  Series2->replace(Ascending(data_.drop));
  const analysis::CoefficientTexts t = analysis::CoefficientEditTexts(data_.coef);
  txtC0->setText(QString::fromStdString(t.c0));
  txtC1->setText(QString::fromStdString(t.c1));
  txtC1a->setText(QString::fromStdString(t.c1a));
  txtC2->setText(QString::fromStdString(t.c2));
  txtC2a->setText(QString::fromStdString(t.c2a));
  DrawLine();
}

// Works on the data_ of the last StandCurves without reading the file, so the measured curves stay
// and just the fitted one moves. The names and the unit follow the curve type.
void TfrmStrFit1::DrawLine() {
  const analysis::StretchKind kind = Kind();
  const std::array<float, 3> c =
      analysis::ReadCoefficients(AnsiText(txtC0->text()), AnsiText(txtC1->text()), AnsiText(txtC2->text()));
  if (kind == analysis::StretchKind::Stiffness) {
    Series1->setName(Label(198, "Stiffness of force rise"));
    Series2->setName(Label(199, "Stiffness of force drop"));
    Series3->setName(Label(200, "Stiffness of fit"));
    Label4->setText("kN/mm");
  } else {
    Series1->setName(Label(201, "Position of force rise"));
    Series2->setName(Label(202, "Position of force drop"));
    Series3->setName(Label(203, "Position of fit"));
    Label4->setText("mm");
  }
  const analysis::StretchLine line = analysis::DrawStretchLine(OilFilmTables, stand_, data_, kind, c);
  Series3->replace(Ascending(line.fit));
  // Reports pile up, one for each drawing, until the memo is cleared; this allows coefficients to
  // be compared.
  for (const std::string& l : line.memo) Memo1->appendPlainText(AnsiToQString(l));
  FitAxes();
}

// Spans the finite points of the three series. Without any the axes run 0 to 1; a single point
// (500, 3) gives 500 to 501 and 3 to 4, since a range needs some width.
void TfrmStrFit1::FitAxes() {
  double xmin = 0, xmax = 1, ymin = 0, ymax = 1;
  bool any = false;
  for (QLineSeries* s : {Series1, Series2, Series3}) {
    for (const QPointF& p : s->points()) {
      // One infinite or NaN value would otherwise spoil the range for the whole chart.
      if (!std::isfinite(p.x()) || !std::isfinite(p.y())) continue;
      // The first finite point replaces the 0 to 1 defaults, which would otherwise pull the range
      // towards zero.
      if (!any) xmin = xmax = p.x(), ymin = ymax = p.y(), any = true;
      xmin = std::min(xmin, p.x()), xmax = std::max(xmax, p.x());
      ymin = std::min(ymin, p.y()), ymax = std::max(ymax, p.y());
    }
  }
  if (xmax <= xmin) xmax = xmin + 1;
  if (ymax <= ymin) ymax = ymin + 1;
  AxisX->setRange(xmin, xmax);
  AxisY->setRange(ymin, ymax);
}

void TfrmStrFit1::ClearMemo() { Memo1->clear(); }

void TfrmStrFit1::CopyMemo() {
  // copy() takes just the selected text, so everything is selected first. Moving the cursor to the
  // end afterwards drops the selection, and with it one the user had made.
  Memo1->selectAll();
  Memo1->copy();
  QTextCursor c = Memo1->textCursor();
  c.movePosition(QTextCursor::End);
  Memo1->setTextCursor(c);
}

void TfrmStrFit1::ZoomAll() { Chart1->zoomReset(); }

// The owner counts only when the form is made; later calls return the kept form under its first
// owner.
TfrmStrFit1& StretchFitForm(QWidget* owner) {
  if (!g_form) g_form = new TfrmStrFit1(owner);
  return *g_form;
}

void ShowStretchFitForm(QWidget* owner) { ExecModal(StretchFitForm(owner)); }

}  // namespace zym
