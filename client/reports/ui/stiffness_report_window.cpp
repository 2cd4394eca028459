/*
 * Builds a stiffness report document from up to eight graph areas and implements the dialog that
 * starts it. On Ok the areas are checked and copied under WorkspaceMutex; off the lock a test
 * window is searched in each, both sides (OS and DS) are fitted with a line or a square-root
 * formula, and a chart is drawn. Placeholder values collect alongside the drawing, and both go
 * into a Word template once a file name is chosen. The Last... members keep the outcome of a run,
 * and LastAreas also steers it: while it is empty, no stand has been reported yet.
 */
#include "client/reports/ui/stiffness_report_window.h"

#include <QBuffer>
#include <QButtonGroup>
#include <QCheckBox>
#include <QDateTime>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>

#include <array>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <utility>

#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/ui_text.h"
#include "client/model/trend_tables.h"
#include "client/reports/report_common.h"
#include "client/reports/stiffness_report.h"
#include "client/reports/strip_report.h"
#include "client/reports/ui/report_picture.h"
#include "client/trend/area_flags.h"
#include "client/trend/curve_lookups.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/format.h"

namespace zym {

namespace {

QString L(int row) { return UiText(ReportLabel(row, false)); }

// " No area holds a test above the force minimum: no report written."
constexpr int kNothingToReport = 945;

// One area as the report reads it under the workspace lock.
struct StiffnessArea {
  // The digits are curve slots: force and position of OS in 1 and 2, of DS in 3 and 4. `zero`
  // comes from slot 5 and stays empty when that slot is missing or not boolean.
  std::vector<float> f1, p2, f3, p4, zero;
  // First and last sample index that lie in the visible range of each curve read; the search for
  // the test window gets them as its bounds.
  int32_t c = 0, d = 0;
  // Taken from slots 6 to 9 in that order; an entry without a value prints as empty text in the
  // report.
  std::array<std::optional<float>, 4> diameters;
  std::array<std::string, 4> diameterUnits;
  // Start time in days and sample period in milliseconds of slot 1; sample indexes of the test
  // window are turned into times with these two.
  double start1 = 0, period1 = 0;
  std::string name1, name2, name3, name4, unitF, unitP;
};

// The check of one area: 0 when it passes, else the label row of its memo line.
int CheckArea(int a, StiffnessArea* out) REQUIRES(WorkspaceMutex) {
  const int n = std::clamp<int>(AreaCurveCount[static_cast<size_t>(a)], 0, kCurvesPerArea);
  if (n < 4) return 297;
  if (HasKindFlag(GraphAreas[static_cast<size_t>(a)])) return 307;
  for (int k = 1; k <= 4; ++k)
    if (!IsAnalogCurve(AreaCurves[a][k].CurveClass)) return 298;
  // Gives null for an index outside the sample table, so the callers test the pointer before using
  // it. Only slot 1 must hold samples; a missing vector in another slot leaves its copy empty, and
  // the drawing loop then stops at the shorter vector.
  auto samples = [&](int k) REQUIRES(WorkspaceMutex) {
    const auto idx = static_cast<size_t>(AreaCurves[a][k].SignalIndex);
    const std::vector<float>* none = nullptr;
    return IsValidSignalIndex(AreaCurves[a][k].SignalIndex) && idx < Samples.size() ? &Samples[idx] : none;
  };
  if (!samples(1) || samples(1)->empty()) return 299;
  // Without `out` only the verdict is wanted, which spares copying the samples while the lock is
  // held. The steps below can still refuse an area with 299, so the filling call's result has to
  // be checked as well.
  if (!out) return 0;
  const bool zeroing = n >= 5 && AreaCurves[a][5].CurveClass == kClassBool;
  // The visible ranges are intersected by raising c and lowering d. With ranges 100..900 and
  // 150..800 the result is 150..800; ranges that do not overlap leave c above d.
  out->c = 0;
  out->d = INT32_MAX;
  for (int k = 1; k <= (zeroing ? 5 : 4); ++k) {
    const auto idx = static_cast<size_t>(AreaCurves[a][k].SignalIndex);
    // A negative signal index becomes a huge size_t in the cast, so this one comparison refuses it
    // too. It also covers the unchecked access to slot 1's display signal further down.
    if (idx >= DisplaySignals.size()) return 299;
    const int32_t first = DisplaySignals[idx].FirstVisible, last = DisplaySignals[idx].LastVisible;
    out->c = std::max(out->c, first);
    out->d = std::min(out->d, last);
  }
  auto copy = [&](int k, std::vector<float>& v) REQUIRES(WorkspaceMutex) {
    if (const auto* s = samples(k)) v = *s;
  };
  copy(1, out->f1);
  copy(2, out->p2);
  copy(3, out->f3);
  copy(4, out->p4);
  if (zeroing) copy(5, out->zero);
  const auto idx1 = static_cast<size_t>(AreaCurves[a][1].SignalIndex);
  out->start1 = DisplaySignals[idx1].StartTime;
  out->period1 = AreaCurves[a][1].Period;
  out->name1 = AreaCurves[a][1].Name.str();
  out->name2 = AreaCurves[a][2].Name.str();
  out->name3 = AreaCurves[a][3].Name.str();
  out->name4 = AreaCurves[a][4].Name.str();
  out->unitF = AreaCurves[a][1].Unit.str();
  out->unitP = AreaCurves[a][2].Unit.str();
  return 0;
}

// Picks one sample per roll, at the index where the test window starts, so the window must be
// found first. Since the lock was released after CheckArea, curve count, class and index are
// tested again here; a slot that fails is passed over and its diameter stays unset.
void ReadDiameters(int a, int32_t start, StiffnessArea& out) REQUIRES(WorkspaceMutex) {
  const int n = std::clamp<int>(AreaCurveCount[static_cast<size_t>(a)], 0, kCurvesPerArea);
  for (int k = 6; k <= 9; ++k) {
    if (n < k || !IsAnalogCurve(AreaCurves[a][k].CurveClass)) continue;
    const auto idx = static_cast<size_t>(AreaCurves[a][k].SignalIndex);
    if (!IsValidSignalIndex(AreaCurves[a][k].SignalIndex) || idx >= Samples.size()) continue;
    if (start >= 0 && static_cast<size_t>(start) < Samples[idx].size()) {
      out.diameters[static_cast<size_t>(k - 6)] = Samples[idx][static_cast<size_t>(start)];
      out.diameterUnits[static_cast<size_t>(k - 6)] = AreaCurves[a][k].Unit.str();
    }
  }
}

// Maps a value into 0..span pixels; a zero range draws at the edge.
double Map(double v, double lo, double range, double pixels) {
  // Avoids a division by zero when the values of a chart do not vary.
  if (range == 0) return v >= lo ? pixels : 0;
  // The result is not limited to the span: with lo 10 and range 20 over 180 pixels, 15 gives 45
  // but 40 gives 270. Callers clamp or clip what falls outside.
  return std::round((v - lo) * pixels / range);
}

// One chart: the cell's corner, the plot's top (below the band that holds
// the force axis's title) and the ranges of both sides.
struct ChartBox {
  int left, top;
  float fmin, fmax, smin, smax;
  int PlotTop() const { return top + kStiffnessTitleBand; }
};

// Ten rows of 18 and ten columns of 27 pixels make up the 180 by 270 pixels that the curves are
// mapped to, so a change of one size needs the other. The grey must match `grid` in
// DrawCorrelationLines, or the grid would count there as drawn content.
void DrawFrame(QPainter& p, const ChartBox& b) {
  const int top = b.PlotTop();
  p.setPen(Qt::black);
  p.drawRect(b.left + 30, top, 270 - 1, 180);
  p.setPen(QColor(192, 192, 192));
  for (int k = 1; k <= 10; ++k) {
    p.drawLine(b.left + 31, top + 18 * k, b.left + 298, top + 18 * k);
    p.drawLine(b.left + 30 + 27 * k, top + 1, b.left + 30 + 27 * k, top + 179);
  }
}

// The axes' texts, after the curves: the force axis's title in the band
// above the plot, its labels each centred on its row's line and ending
// before the frame (a wider one reaches into the plot on its box); the
// position axis's title at the chart's right edge, its labels centred under
// their columns' lines with as few decimals dropped (the same for every
// label) as keeps them apart, and left out where they still would not be.
void DrawAxisTexts(QPainter& p, ChartTexts& texts, const ChartBox& b, const StiffnessArea& a) {
  // The titles are written before the labels of their axis, and a text too close to an earlier one
  // is left out, so in a conflict the title stays. Force labels sit on odd rows: for 0..10000 the
  // first reads 9000 at 18 pixels below the top, just where Map puts that force.
  const QFontMetrics fm = p.fontMetrics();
  const int top = b.PlotTop();
  const double fspan = double(b.fmax) - b.fmin, sspan = double(b.smax) - b.smin;
  texts.Write(QPoint(b.left + 1, b.top + kStiffnessTitleBand - 5), UiText("(" + a.unitF + ")"));
  for (int k = 1; k <= 9; k += 2) {
    const QString label = QString::fromStdString(Format("%.0f", b.fmax - k * fspan / 10));
    texts.Write(texts.EndingBefore(b.left + 30, b.left, top + 18 * k + 5, label), label);
  }
  const QString positionTitle = UiText("(" + a.unitP + ")");
  const int baseline = top + 200 - 5;
  texts.Write(QPoint(b.left + 298 - fm.horizontalAdvance(positionTitle), baseline), positionTitle);
  // Builds the row without writing it, so that several precisions can be measured first. For
  // positions 2 to 3 and three decimals the labels read 2.000, 2.200, 2.400, 2.600 and 2.800.
  const auto labelsAt = [&](int decimals) {
    std::vector<std::pair<QPoint, QString>> row;
    for (int k = 0; k <= 8; k += 2) {
      const QString label =
          QString::fromStdString(Format("%." + std::to_string(decimals) + "f", b.smin + k * sspan / 10));
      row.emplace_back(QPoint(b.left + 30 + 27 * k - fm.horizontalAdvance(label) / 2, baseline), label);
    }
    return row;
  };
  // Widens each label's ink to the right by RowGap and looks for an overlap with the next one;
  // comparing neighbours is enough because the labels run from left to right.
  const auto apart = [&](const std::vector<std::pair<QPoint, QString>>& row) {
    for (std::size_t i = 1; i < row.size(); ++i)
      if (texts.InkAt(row[i - 1].first, row[i - 1].second)
              .adjusted(0, 0, texts.RowGap(), 0)
              .intersects(texts.InkAt(row[i].first, row[i].second)))
        return false;
    return true;
  };
  // The loop tries 3, 2 and 1 decimals and settles on 0 untested; a row still too tight then loses
  // single labels in Write.
  int decimals = 3;
  while (decimals > 0 && !apart(labelsAt(decimals))) --decimals;
  for (const auto& [at, label] : labelsAt(decimals)) texts.Write(at, label, Qt::black, texts.RowGap());
}

// The correlation lines go in the corner of the plot the drawing leaves
// freest: its upper left, upper right, lower right or lower left, whichever
// box covers the fewest drawn pixels, on white. The upper left wins a tie.
void DrawCorrelationLines(QPainter& p, QImage& picture, ChartTexts& texts, PictureRecord& record, const ChartBox& b,
                          const std::array<QString, 2>& lines, const std::array<QColor, 2>& colours) {
  // Has to run after the curves, as it judges the corners by the pixels already in the picture.
  // The painter is still active on that image, which is only read here.
  const QFontMetrics fm = p.fontMetrics();
  const int width = std::max(fm.horizontalAdvance(lines[0]), fm.horizontalAdvance(lines[1])) + 6;
  const int height = 15 + fm.height() + 4;
  const int top = b.PlotTop();
  const int plotLeft = b.left + 31, plotRight = b.left + 298, plotTop = top + 1, plotBottom = top + 179;
  const QPoint corners[] = {{plotLeft + 2, plotTop + 2},
                            {plotRight - width - 2, plotTop + 2},
                            {plotRight - width - 2, plotBottom - height - 2},
                            {plotLeft + 2, plotBottom - height - 2}};
  QPoint best = corners[0];
  int fewest = -1;
  const QRgb white = qRgb(255, 255, 255), grid = qRgb(192, 192, 192);
  for (const QPoint& at : corners) {
    // Cut to the picture so that no pixel outside the image is read.
    const QRect box = QRect(at, QSize(width, height)) & picture.rect();
    int drawn = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
      for (int x = box.left(); x <= box.right(); ++x) {
        // Sets the alpha byte, because qRgb yields opaque colours and the comparison covers all
        // four bytes.
        const QRgb c = picture.pixel(x, y) | 0xff000000u;
        drawn += c != white && c != grid;
      }
    // The strict comparison keeps the earlier corner on equal counts; -1 stands for no corner
    // measured yet.
    if (fewest < 0 || drawn < fewest) {
      fewest = drawn;
      best = at;
    }
  }
  p.fillRect(QRect(best, QSize(width, height)), Qt::white);
  record.blocks.emplace_back(best, QSize(width, height));
  for (int side = 0; side < 2; ++side)
    texts.Write(QPoint(best.x() + 3, best.y() + 2 + fm.ascent() + 15 * side), lines[static_cast<std::size_t>(side)],
                colours[static_cast<std::size_t>(side)], 0);
}

// Joins the samples of the window into one polyline, position to the right and force upwards. It
// ends early if either vector is shorter than the window. Horizontally nothing is limited here, so
// the caller's clip rectangle has to keep the line inside the plot.
void DrawSide(QPainter& p, const ChartBox& b, const std::vector<float>& f, const std::vector<float>& s,
              const StiffnessWindow& w, QColor colour) {
  const double fspan = double(b.fmax) - b.fmin, sspan = double(b.smax) - b.smin;
  p.setPen(colour);
  QPointF last;
  for (int32_t k = w.start; k <= w.end && static_cast<size_t>(k) < s.size() && static_cast<size_t>(k) < f.size();
       ++k) {
    const double px = Map(s[static_cast<size_t>(k)], b.smin, sspan, 270) + 30;
    // Picture rows grow downwards, hence the subtraction: force 2000 in a range 0..8000 maps to 45
    // and lands 135 pixels below the plot's top. The upper limit of 179 keeps the lowest force off
    // the frame's bottom line, where the clip would hide it.
    const double py = std::clamp(180 - Map(f[static_cast<size_t>(k)], b.fmin, fspan, 180), 0.0, 179.0);
    const QPointF pt(b.left + px, b.PlotTop() + py);
    if (k != w.start) p.drawLine(last, pt);
    last = pt;
  }
}

// A column head's unit: " (mm)", nothing for a curve without one.
std::string HeadUnit(const std::string& unit) { return unit.empty() ? std::string() : " (" + unit + ")"; }

// The unit of a stiffness, force over position ("kN/mm"); the one that is
// known where the other is not.
std::string StiffnessUnit(const std::string& force, const std::string& position) {
  // With one part missing, "kN" alone stays "kN" and "mm" alone becomes "1/mm"; with neither the
  // unit is empty and the table head shows no brackets.
  if (force.empty() || position.empty()) return force.empty() ? (position.empty() ? "" : "1/" + position) : force;
  return force + "/" + position;
}

// " + 1.5" or " - 1.5": a term of an equation with its own sign.
std::string Term(const char* format, double v) { return (v < 0 ? " - " : " + ") + Format(format, std::fabs(v)); }

}  // namespace

// Creates the widgets without most of their texts, which FormShow fills in; that call comes last
// because it uses them unchecked. The force minimum is put into Edit2 only here, so a reopened
// form keeps what was typed.
TFrmStiffnessTrace::TFrmStiffnessTrace(QWidget* parent) : QDialog(parent) {
  setObjectName("FrmStiffnessTrace");
  setFixedSize(720, 353);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPointSize(8);
  setFont(font);
  // The object names are the only link to FormShow, which finds the labels by them and uses the
  // result without a null test. A renamed label must be renamed in both places.
  auto label = [this](const char* name, int x, int y, int w) {
    auto* l = new QLabel(this);
    l->setObjectName(name);
    l->setGeometry(x, y, w, 16);
    return l;
  };
  label("L1", 8, 12, 150);
  label("L2", 8, 40, 150);
  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(160, 10, 300, 20);
  Edit2 = new QLineEdit(this);
  Edit2->setGeometry(160, 38, 100, 20);
  label("l3", 8, 66, 200);
  const char* names[] = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
  // Five labels go in the left column and four in the right: c6 has index 5, so it starts the
  // second column at x 366, y 84.
  for (int i = 0; i < 9; ++i) label(names[i], 16 + (i / 5) * 350, 84 + (i % 5) * 18, 330);
  auto* group = new QGroupBox(this);
  group->setObjectName("RadioGroup1");
  group->setGeometry(470, 4, 242, 72);
  Linear = new QRadioButton(QStringLiteral("f = k * s + b"), group);
  Linear->setGeometry(8, 18, 226, 20);
  SquareRoot = new QRadioButton(QStringLiteral("s = c0 + c1 * f + c2 * sqrt(f)"), group);
  SquareRoot->setGeometry(8, 44, 226, 20);
  Linear->setChecked(true);
  CheckBox2 = new QCheckBox(this);
  CheckBox2->setGeometry(8, 178, 300, 20);
  BitBtn1 = new QPushButton(this);
  BitBtn1->setGeometry(540, 176, 80, 26);
  BitBtn2 = new QPushButton(this);
  BitBtn2->setGeometry(630, 176, 80, 26);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setGeometry(8, 208, 704, 137);
  Memo1->setReadOnly(true);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  auto* chain = new EnterChain(this);
  chain->MoveOnEnter(Edit1, {Edit2});
  chain->MoveOnEnter(Edit2, {BitBtn1});
  Edit2->setText(QString::number(double(StiffnessForceMin)));
  FormShow();
}

// Texts are read again on each showing, which also puts the default report name back into Edit1
// and the focus on it.
void TFrmStiffnessTrace::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TFrmStiffnessTrace::FormShow() {
  setWindowTitle(UiText(ReportLabel(229, true)));
  CheckBox2->setText(UiText(ReportLabel(report_text::kPrintPdf, true)));
  findChild<QLabel*>("L1")->setText(L(230));
  findChild<QLabel*>("L2")->setText(L(231));
  Edit1->setText(L(232));
  findChild<QLabel*>("l3")->setText(L(233));
  const char* names[] = {"c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9"};
  // The label rows come in two runs: c1 to c5 use 234 to 238, c6 to c9 use 244 to 247.
  for (int i = 0; i < 9; ++i) findChild<QLabel*>(names[i])->setText(L(i < 5 ? 234 + i : 244 + i - 5));
  findChild<QGroupBox*>("RadioGroup1")->setTitle(L(241));
  BitBtn1->setText(QStringLiteral("Ok"));
  BitBtn2->setText(QStringLiteral("&Cancel"));
  Edit1->setFocus();
}

// Returns true only when the document was written, and the form then closes as accepted. Other
// than the two refusals below, a false result leaves the form open, so the user can read the memo
// or change the input and try again.
bool TFrmStiffnessTrace::BitBtn1Click() {
  ReportOwnerHandle = static_cast<WindowHandle>(winId());
  // Refusals the form cannot mend (monitoring runs, no template) close it.
  if (MonitoringOn != 0) {
    ShowReportBox(ReportLabel(308, false), MessageIcon::Warning);
    reject();
    return false;
  }
  Memo1->clear();
  bool any = false;
  int areas = 0;
  {
    // This first pass only fills the memo and finds out whether any area is usable. The lock ends
    // with the block and is not held during drawing or the file dialog.
    MutexLock lock(WorkspaceMutex);
    areas = std::clamp<int>(AreasInUse, 0, kMaxAreas);
    for (int a = 1; a <= areas; ++a) {
      const int row = CheckArea(a, nullptr);
      if (row) Memo1->appendPlainText(QString::number(a) + UiText(ReportLabel(row, false)));
      any = any || row == 0;
    }
  }
  if (!any) return false;
  const std::string name = AnsiText(Edit1->text().trimmed());
  // Stored outside the form, so the value also seeds Edit2 when the form is next created.
  StiffnessForceMin = StrToFloatSafe(AnsiText(Edit2->text()));
  const bool root = SquareRoot->isChecked();
  const std::string templatePath = ReportTemplatePath(root ? "StiffnessTesk2.docx" : "StiffnessTesk1.docx");
  if (!CheckReportTemplate(templatePath)) {
    reject();
    return false;
  }
  const QDateTime now = QDateTime::currentDateTime();

  // Room for four rows of two charts; rows below the last chart are cut off at the end.
  QImage picture(650, 4 * kStiffnessRowPitch, QImage::Format_RGB32);
  picture.fill(Qt::white);
  QPainter p(&picture);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  p.setFont(font);
  PictureRecord record;
  ChartTexts texts(p, record);
  ReportReplacements rep;
  // The units of the tables' figures: those of the first stand reported
  // (a roll's, of the first stand that has that roll).
  std::string forceUnit, positionUnit;
  std::array<std::string, 4> rollUnits;
  // Cleared before the loop because both its unit choice and the test for an empty report look at
  // LastAreas of this run alone.
  LastAreas.clear();
  LastAxisTexts.clear();
  for (int n = 1; n <= std::min(8, areas); ++n) {
    StiffnessArea a;
    {
      // Areas may have changed since the first pass released the lock, so the check is repeated in
      // the same locked step as the copy. The search and the fits then work on that copy.
      MutexLock lock(WorkspaceMutex);
      if (CheckArea(n, &a) != 0) continue;
    }
    const StiffnessWindow w = FindStiffnessWindow(a.f1, a.f3, a.zero, a.c, a.d, StiffnessForceMin);
    if (!WindowLongEnough(w)) continue;
    {
      MutexLock lock(WorkspaceMutex);
      ReadDiameters(n, w.start, a);
    }
    const StiffnessSide os = CollectStiffnessSide(a.f1, a.p2, w, root);
    const StiffnessSide ds = CollectStiffnessSide(a.f3, a.p4, w, root);
    std::optional<LinearStiffness> los, lds;
    std::optional<std::vector<double>> ros, rds;
    if (root) {
      ros = FitSquareRootStiffness(os);
      rds = FitSquareRootStiffness(ds);
      if (!ros || !rds) continue;  // singular: left out like a failed evaluation
    } else {
      los = FitLinearStiffness(os);
      lds = FitLinearStiffness(ds);
      if (!los || !lds) continue;
    }
    // Must come before the push below, which ends the state of no stand reported yet.
    if (LastAreas.empty()) {
      forceUnit = a.unitF;
      positionUnit = a.unitP;
    }
    // Each roll is settled separately: if stand 1 has no value in slot 6 but stand 3 does, the
    // first head takes its unit from stand 3.
    for (std::size_t k = 0; k < rollUnits.size(); ++k)
      if (rollUnits[k].empty() && a.diameters[k]) rollUnits[k] = a.diameterUnits[k];
    LastAreas.push_back(n);
    const std::pair<int, int> origin = StiffnessChartOrigin(n);
    const int left = origin.first, top = origin.second;
    // Both sides share one pair of ranges, so their curves can be compared directly. The
    // initialiser follows the member order: corner, force limits, position limits.
    const ChartBox box{left, top, std::min(os.forceMin, ds.forceMin), std::max(os.forceMax, ds.forceMax),
                       std::min(os.positionMin, ds.positionMin), std::max(os.positionMax, ds.positionMax)};
    const int plotTop = box.PlotTop();
    DrawFrame(p, box);
    const std::array<QColor, 2> colours = {QColor(200, 0, 0), QColor(0, 0, 200)};
    // The curves stay inside the plot.
    p.save();
    // Covers the inside of the frame, 268 by 179 pixels, and so leaves the border lines untouched.
    p.setClipRect(QRect(left + 31, plotTop + 1, 268, 179));
    DrawSide(p, box, a.f1, a.p2, w, colours[0]);
    DrawSide(p, box, a.f3, a.p4, w, colours[1]);
    std::array<QString, 2> correlation;
    std::array<QString, 2> equations;
    const double fspan = double(box.fmax) - box.fmin, sspan = double(box.smax) - box.smin;
    for (int side = 0; side < 2; ++side) {
      // The side is named as the form lists its curves (OS: slots 1 and 2,
      // DS: slots 3 and 4), whatever the signals are called.
      const std::string sideName = side ? "DS" : "OS";
      p.setPen(colours[side]);
      if (!root) {
        const LinearStiffness& l = side ? *lds : *los;
        // Gives the positions at which the fitted line enters and leaves the chart's ranges; a
        // line with no part in them is not drawn. The lambda turns a position into a point through
        // b + k * s: with b 100 and k 500, position 2 gives force 1100.
        if (auto ends = ClipStiffnessLine(l.b, l.k, box.smin, box.smax, box.fmin, box.fmax)) {
          auto pt = [&](double s) {
            return QPointF(left + Map(s, box.smin, sspan, 270) + 30,
                           plotTop + 180 - Map(l.b + l.k * s, box.fmin, fspan, 180));
          };
          p.drawLine(pt(ends->first), pt(ends->second));
        }
        const double rr = (side ? ds.r : os.r) * 100;
        correlation[static_cast<std::size_t>(side)] =
            QString::fromStdString(sideName + Format(": r = %.2f", rr) + "%");
        // k and b as the tables round them.
        equations[static_cast<std::size_t>(side)] =
            UiText("f " + sideName + Format(" = %.0f x", l.k) + Term("%.0f", l.b) + Format("   Dx = %.3f", l.dx));
      } else {
        // c[1] belongs to the square root and c[2] to the force itself; the equation text below
        // prints c[2] first.
        const std::vector<double>& c = side ? *rds : *ros;
        QPointF last;
        // The formula gives position from force, so the curve is stepped along the force axis in
        // 200 equal parts. For 0..10000, step 50 is force 2500 with root 50. The max keeps a
        // negative force from reaching sqrt.
        for (int k = 0; k <= 200; ++k) {
          const double f = box.fmin + k * fspan / 200;
          const double s = c[0] + c[1] * std::sqrt(std::max(0.0, f)) + c[2] * f;
          const QPointF pt(left + Map(s, box.smin, sspan, 270) + 30, plotTop + 180 - Map(f, box.fmin, fspan, 180));
          if (k) p.drawLine(last, pt);
          last = pt;
        }
        equations[static_cast<std::size_t>(side)] =
            UiText("S " + sideName + Format(" = %.3f", c[0]) + Term("%.8f*f", c[2]) + Term("%.8f*sqrt(f)", c[1]));
      }
    }
    // Lifts the clip; the axis texts and equations lie mostly outside the plot and would be cut
    // away.
    p.restore();
    DrawAxisTexts(p, texts, box, a);
    // Under the chart, a line of the font's height and a little more apart:
    // the two sides' equations never touch, brackets and all.
    for (int side = 0; side < 2; ++side)
      texts.Write(QPoint(left + (root ? 1 : 30), plotTop + 200 + 17 * side + 11),
                  equations[static_cast<std::size_t>(side)], colours[static_cast<std::size_t>(side)], 0);
    // Comes after the curves and axis texts so that the search for a free corner sees them.
    if (!root) DrawCorrelationLines(p, picture, texts, record, box, correlation, colours);
    // The area's values.
    const double startTime = w.start * a.period1 / 86400000.0 + a.start1;
    // Index times milliseconds, divided by the 86400000 of a day, gives days. With a 10 ms period
    // a window of 6000..9000 starts 60 s after the recording's start, and <dt> reads 30.
    const double endTime = w.end * a.period1 / 86400000.0 + a.start1;
    // The values go into the list ahead of the blank entries added after the loop for the same
    // placeholders; that order must stay for the blanks to catch only what is left.
    rep.push_back({Format("<z%d>", n), StiffnessStandName(a.name1)});
    // Same order as slots 6 to 9 and as rollUnits, so the three have to change together.
    const char* diam[] = {"<%dTB>", "<%dTW>", "<%dBW>", "<%dBB>"};
    for (int k = 0; k < 4; ++k)
      rep.push_back({Format(diam[k], n), a.diameters[static_cast<size_t>(k)]
                                             ? Format("%.2f", double(*a.diameters[static_cast<size_t>(k)]))
                                             : std::string()});
    rep.push_back({Format("<t%d>", n), StiffnessDateText(startTime)});
    // For area 1 this is "<t11>" beside "<t1>" for the date. Area numbers stop at 8, so the added
    // digit cannot be mistaken for part of a two-digit area.
    rep.push_back({Format("<t%d1>", n), StiffnessTimeText(startTime)});
    rep.push_back({Format("<dt%d>", n), Format("%.0f", (endTime - startTime) * 86400.0)});
    if (!root) {
      const LinearStiffness &o = *los, &s = *lds;
      // Differences and sums are formed before rounding, so they can differ by one from the
      // printed figures: 520.4 and 479.6 print as 520 and 480, their difference as 41.
      rep.insert(rep.end(), {{Format("<k%d1>", n), Format("%.0f", o.k)},
                             {Format("<k%d2>", n), Format("%.0f", s.k)},
                             {Format("<B%d1>", n), Format("%.0f", o.b)},
                             {Format("<B%d2>", n), Format("%.0f", s.b)},
                             {Format("<dx%d1>", n), Format("%.3f", o.dx)},
                             {Format("<dx%d2>", n), Format("%.3f", s.dx)},
                             {Format("<dk%d>", n), Format("%.0f", o.k - s.k)},
                             {Format("<sk%d>", n), Format("%.0f", o.k + s.k)},
                             {Format("<dB%d>", n), Format("%.0f", o.b - s.b)},
                             {Format("<dDx%d>", n), Format("%.3f", o.dx - s.dx)},
                             {Format("<r%d1>", n), Format("%.2f", os.r * 100)},
                             {Format("<r%d2>", n), Format("%.2f", ds.r * 100)},
                             {Format("<dr%d>", n), Format("%.2f", (os.r - ds.r) * 100)}});
    } else {
      // Rows for forces 1000 to 15000 in the curves' own unit; "<2OS3>" is the OS stiffness of
      // area 2 at 3000.
      for (int j = 1; j <= 15; ++j) {
        const double ko = SquareRootStiffness(*ros, 1000.0 * j), kd = SquareRootStiffness(*rds, 1000.0 * j);
        rep.insert(rep.end(), {{Format("<%dOS%d>", n, j), Format("%.0f", ko)},
                               {Format("<%dDS%d>", n, j), Format("%.0f", kd)},
                               {Format("<%dK%d>", n, j), Format("%.0f", ko + kd)},
                               {Format("<%dDK%d>", n, j), Format("%.0f", ko - kd)}});
      }
    }
  }
  // The painter has to leave the image before the cropped copy replaces it below.
  p.end();
  // The record holds the top-left corner of each text; adding the font's ascent gives the
  // baseline, so y 40 with an ascent of 13 becomes 53.
  for (const PictureText& t : record.texts)
    LastAxisTexts.push_back({t.text, t.at + QPoint(0, QFontMetrics(t.font).ascent())});
  // Also guards the call of back() below, which needs at least one entry.
  if (LastAreas.empty()) {
    // Every area passed its checks, yet none holds a test: a document of
    // empty tables would tell the reader nothing.
    Memo1->appendPlainText(L(kNothingToReport));
    return false;
  }
  // The picture ends below the last row of charts drawn.
  const int rows = (LastAreas.back() + 1) / 2;
  // Charts are placed by area number, so the last number decides: with areas 1 and 5 reported, (5
  // + 1) / 2 keeps three rows and the cells of skipped areas stay white.
  picture = picture.copy(0, 0, picture.width(), std::min(picture.height(), rows * kStiffnessRowPitch));
  FileDialogRequest r;
  r.owner = ReportOwnerHandle;
  r.save = true;
  r.title = ReportLabel(311, false);
  r.filter = "(*.docx)|*.docx";
  r.fileName = SafeFileNamePart(AnsiText(Edit1->text()) + ReportLabel(root ? 243 : 242, false)) +
               now.toString(QStringLiteral(" yyyyMMdd_hhmmss")).toStdString() + ".docx";
  const std::string out = AskReportSaveName(r);
  // An empty name means no file was chosen; nothing is written and the form stays open.
  if (out.empty()) return false;
  rep.push_back({"<Title>", name});
  rep.push_back({"<ForceMin>", Format("%.0f", double(StiffnessForceMin))});
  // The threshold is in the force curves' unit; the tables' heads name
  // their columns' units.
  rep.push_back({"<ForceUnit>", forceUnit});
  // Kept apart from the other replacements because these units carry a leading space and brackets,
  // " (mm)", while <ForceUnit> is the bare unit.
  ReportReplacements heads;
  for (const auto& [placeholder, unit] :
       std::initializer_list<std::pair<const char*, std::string>>{
           {"<FUnit>", forceUnit},
           {"<PUnit>", positionUnit},
           {"<KUnit>", StiffnessUnit(forceUnit, positionUnit)},
           {"<TBUnit>", rollUnits[0]},
           {"<TWUnit>", rollUnits[1]},
           {"<BWUnit>", rollUnits[2]},
           {"<BBUnit>", rollUnits[3]}})
    heads.push_back({placeholder, HeadUnit(unit)});
  // Whatever is left of any area's placeholders (no result, or slots the
  // template holds without a value) is emptied.
  for (int n = 1; n <= 8; ++n)
    for (const std::string& ph : StiffnessAreaPlaceholders(n, root)) rep.push_back({ph, std::string()});
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  picture.save(&buffer, "PNG");
  // Picture and listener are served before the document is written, so both have the picture even
  // when writing fails; LastPath changes only on success.
  LastPicture = picture;
  NoteReportPicture(picture, record);
  if (!WriteReportDocument(templatePath, out, TemplateCopy::Always, {{1, bytes.toStdString()}}, rep,
                           CheckBox2->isChecked(), {}, heads))
    return false;
  LastPath = out;
  accept();
  return true;
}

// One form is shared by the callers. The QPointer turns null when the form is destroyed, for
// instance along with its owner, and the next call then creates a new one. While the form exists,
// a different `owner` has no effect.
TFrmStiffnessTrace& StiffnessTraceForm(QWidget* owner) {
  static QPointer<TFrmStiffnessTrace> form;
  if (!form) form = new TFrmStiffnessTrace(owner);
  return *form;
}

}  // namespace zym
