/*
 * Checks the curves of one graph area, evaluates them where the test calls for it, and writes the
 * outcome with a picture of the area into a document made from a template. In the run forms,
 * Button1Click makes its checks under WorkspaceMutex, shows a refusal once the lock is free, and
 * otherwise hands over to RunCommonSteps, which draws, asks for the file and fills the frame of
 * the chosen radio item. The hysteresis form works in two stages: BitBtn1Click fits the strokes
 * and keeps the results in members, and Button1Click then builds the report from those members.
 * Curve tables are read with the lock held; boxes, file questions and document writing run without
 * it.
 */
#include "client/reports/ui/cylinder_forms.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>

#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "client/reports/cylinder_values.h"
#include "client/reports/report_common.h"
#include "client/reports/ui/report_picture.h"
#include "client/trend/area_flags.h"
#include "client/trend/cursor_state.h"
#include "client/trend/curve_data.h"
#include "client/trend/curve_lookups.h"
#include "client/trend/draw/trend_draw.h"
#include "client/trend/layout.h"
#include "common/client/language_texts.h"
#include "common/format.h"
#include "common/program.h"
#include "platform/codepage.h"

namespace zym {
namespace {

// The language tables hold interface code-page bytes.
QString Q(const std::string& s) { return QString::fromStdString(platform::AnsiToUtf8(s)); }

// Changes the point size alone, so family and weight stay as the widget had them. The children
// inherit the font from the dialog.
void ApplyFormFont(QWidget* w) {
  QFont f = w->font();
  f.setPointSize(FontCharset == 1 ? 9 : 10);
  w->setFont(f);
}

// The frame shows the form's whole title: as wide as the title in the
// title bar's font, with room for the frame's icon and buttons.
void KeepTitleWhole(QWidget* w) {
  constexpr int kFrameButtons = 140;
  const QFontMetrics fm(QFontDatabase::systemFont(QFontDatabase::TitleFont));
  // An explicit minimum width replaces the layout's own minimum, hence the larger of the two: a
  // title 300 pixels wide asks for 440, unless the contents need more. The title has to be set
  // before this call.
  w->setMinimumWidth(std::max(w->minimumSizeHint().width(), fm.horizontalAdvance(w->windowTitle()) + kFrameButtons));
}

// The handle is the widget's address and not a native window id, so it means something just as
// long as the widget lives.
WindowHandle HandleOf(QWidget* w) { return reinterpret_cast<WindowHandle>(w); }

// The run forms refuse curves of these two classes where they need analog samples.
bool IsTextOrBool(const TAreaCurve& k) { return k.CurveClass == kClassText || k.CurveClass == kClassBool; }

// Returns a view into Samples, not a copy, so it must not outlive the lock. A missing curve, an
// invalid signal index and an index beyond Samples all give an empty span, which callers can't
// tell from a curve without samples.
std::span<const float> SamplesOfCurve(int a, int c) REQUIRES(WorkspaceMutex) {
  const TAreaCurve* k = FindAreaCurve(a, c);
  if (!k || !IsValidSignalIndex(k->SignalIndex)) return {};
  const std::size_t si = static_cast<std::size_t>(k->SignalIndex);
  if (si >= Samples.size()) return {};
  return std::span<const float>(Samples[si]);
}

// Draws the picture of the form's area with the lines on it, noting what
// is written on it. The lines' places are written back into them.
QImage RunPicture(int area, int width, bool recordedMarks, std::vector<PictureLine>* lines, PictureRecord& record)
    REQUIRES(WorkspaceMutex) {
  // Used for the drawing and again for the search rectangle below; the two must agree, or the
  // lines could be placed outside the plot.
  constexpr int kPlotHeight = 260;
  QImage image = ReportAreaPicture(area, width, 273, kPlotHeight, recordedMarks, &record);
  if (lines && !lines->empty()) {
    // The result lines keep their spacing as one block, where the drawing
    // leaves the plot free: the place the lines are given (at the plot's
    // left) when nothing is drawn there, else the free place nearest it.
    // Where the curves leave no such place, the block goes where they cover
    // the fewest pixels, on a box of the plot's colour that hides them. It
    // never meets the legend or the area's title.
    const QFont font = CanvasFont("Arial", 14);
    const QFontMetrics fm(font);
    int textWidth = 0;
    for (const PictureLine& l : *lines) textWidth = std::max(textWidth, fm.horizontalAdvance(Q(l.text)));
    const int first = lines->front().y;
    constexpr int kPad = 3;
    // Takes the lines as sorted from top to bottom: the first gives the upper edge and the last
    // the lower. Lines at y 20, 40 and 60 in a font 22 pixels high give 40 + 22 + 6 = 68 pixels.
    const QSize block(textWidth + 2 * kPad, lines->back().y - first + fm.height() + 2 * kPad);
    const int plotLeft = PanelLayout.ButtonStripWidth + PanelLayout.ScaleMargin;
    const QRect plot(plotLeft + 1, 0, ReportPlotWidth(width) - 1, kPlotHeight);
    const uint32_t back = CurrentScheme().BackColour;
    const uint32_t grid = HandleColour(CurrentScheme().GridPen, back);
    // Pixels in the background or grid colour count as free, so the text may lie across grid lines
    // without needing a box.
    const std::vector<QRgb> free{ColorFromColorRef(back).rgb(), ColorFromColorRef(grid).rgb()};
    // The wanted corner is moved back by kPad, so that there the text itself starts at plotLeft +
    // 10 and at the first line's own y.
    const auto [place, isFree] =
        QuietestPlace(image, plot, block, QPoint(plotLeft + 10 - kPad, first - kPad), free, record.blocks);
    Canvas dc(&image);
    // Has to come before the text is drawn, so that the record takes in the result lines too.
    record.Listen(dc);
    if (!isFree) dc.FillRect(place.x(), place.y(), place.x() + block.width(), place.y() + block.height(), back);
    // Joins the list QuietestPlace was given, so the block counts as occupied from here on.
    record.blocks.emplace_back(place, block);
    dc.SetBkMode(BkMode::Transparent);
    dc.SetTextColor(RGB(0, 0, 0));
    dc.SelectFont(font);
    for (PictureLine& l : *lines) {
      l.x = place.x() + kPad;
      // The old y is still needed on the right-hand side, and first is a copy, so overwriting the
      // front line does not shift the later ones. With first 20 and place.y() 100, lines at 20 and
      // 40 move to 103 and 123.
      l.y = place.y() + kPad + (l.y - first);
      dc.TextOut(l.x, l.y, Q(l.text));
    }
  }
  return image;
}

}  // namespace

// ---- The run forms ----

CylinderRunForm::CylinderRunForm(QWidget* parent, std::vector<int> itemRows, int columns, const char* templateName,
                                 int pictureWidth)
    : QDialog(parent), itemRows_(std::move(itemRows)), templateName_(templateName), pictureWidth_(pictureWidth) {
  ApplyFormFont(this);
  auto* layout = new QVBoxLayout(this);
  auto* box = new QGroupBox(this);
  auto* grid = new QGridLayout(box);
  group_ = new QButtonGroup(this);
  // Rounds up, so that the items fill the columns from top to bottom. Six items in 3 columns give
  // (6 + 2) / 3 = 2 rows, and item 3 lands in row 1, column 1.
  const int rows = (static_cast<int>(itemRows_.size()) + columns - 1) / columns;
  for (std::size_t i = 0; i < itemRows_.size(); ++i) {
    auto* r = new QRadioButton(box);
    radios_.push_back(r);
    // The button's id is its index in itemRows_, which ItemIndex reads back through checkedId.
    group_->addButton(r, static_cast<int>(i));
    grid->addWidget(r, static_cast<int>(i) % rows, static_cast<int>(i) / rows);
  }
  if (!radios_.empty()) radios_.front()->setChecked(true);
  layout->addWidget(box);
  Button1 = new QPushButton(Q(CurrentLangStr().Confirm), this);
  layout->addWidget(Button1);
  Button1->setDefault(true);
  // The lambda calls the virtual method at the time of the click, when the derived form is fully
  // built; here in the base constructor the override does not exist yet.
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  // The radio buttons were made without text and get their labels here.
  RefreshTexts();
}

void CylinderRunForm::RefreshTexts() {
  for (std::size_t i = 0; i < radios_.size(); ++i) radios_[i]->setText(Q(ReportLabel(itemRows_[i], true)));
  Button1->setText(Q(CurrentLangStr().Confirm));
}

// The form is kept between uses, and the title is set by whoever opens it, so labels and width are
// renewed at each show. The texts come first because the layout's minimum width depends on them.
void CylinderRunForm::showEvent(QShowEvent* e) {
  RefreshTexts();
  KeepTitleWhole(this);
  QDialog::showEvent(e);
}

// checkedId gives -1 when no button is checked; that is read as the first item.
int CylinderRunForm::ItemIndex() const { return std::max(group_->checkedId(), 0); }
// An index outside the radio items is ignored and the selection stays.
void CylinderRunForm::SetItemIndex(int index) {
  if (index >= 0 && index < static_cast<int>(radios_.size())) radios_[static_cast<std::size_t>(index)]->setChecked(true);
}
// Needs at least one entry in itemRows_, since ItemIndex falls back to 0; each of the three run
// forms passes three or more.
std::string CylinderRunForm::ItemText() const {
  return ReportLabel(itemRows_[static_cast<std::size_t>(ItemIndex())], true);
}

// False has two causes with different effects: for a failed template check the form has already
// been rejected here, while after a cancelled file question it is still open and the caller
// decides whether it stays.
bool CylinderRunForm::RunCommonSteps(bool recordedMarks, std::vector<PictureLine>* lines,
                                     const std::vector<std::pair<std::string, std::string>>& extra,
                                     const std::vector<std::string>& awaiting) {
  ReportOwnerHandle = HandleOf(this);
  const std::string templatePath = ReportTemplatePath(templateName_);
  // A missing template is not mended in the form: it closes after the box.
  if (!CheckReportTemplate(templatePath)) {
    reject();
    return false;
  }
  // The reverse of Q(): the window title is Unicode, while the report functions work with
  // interface code-page bytes.
  const std::string caption = platform::Utf8ToAnsi(windowTitle().toStdString());
  QImage picture;
  PictureRecord record;
  TDateTime cursor1 = 0;
  {
    // This block ends before the file question, so neither the busy cursor nor the lock is held
    // while the user chooses a name. The picture therefore shows the area as it was before the
    // question.
    BusyCursor busy;
    MutexLock lock(WorkspaceMutex);
    picture = RunPicture(area_, pictureWidth_, recordedMarks, lines, record);
    // The day of x1; with the cursors off (the step response asks for none)
    // the day of the recording the picture shows, never that of a time
    // nobody set.
    cursor1 = CursorsOn ? CursorTime1 : ViewStart;
  }
  const std::string out = AskReportFile(caption);
  if (out.empty()) return false;
  ReportReplacements replacements{{"<Title>", ReportTitleText(caption)}, {"<Date>", ReportDateText(cursor1)}};
  replacements.insert(replacements.end(), extra.begin(), extra.end());
  BusyCursor busy;
  NoteReportPicture(picture, record);
  // Radio item 0 fills frame 1, item 1 frame 2 and so on. WhenMissing keeps a document that
  // already exists, which is how separate runs collect in one file.
  WriteReportDocument(templatePath, out, TemplateCopy::WhenMissing, {{ItemIndex() + 1, PngBytes(picture)}},
                      replacements, false, awaiting);
  return true;
}

// The order of the label rows fixes the frames: 329 is item 0 and goes to frame 1, 331 is item 2
// and goes to frame 3. Reordering them would send new runs to the wrong frames of documents
// already begun.
TFormCylinderFrictional::TFormCylinderFrictional(QWidget* parent)
    : CylinderRunForm(parent, {329, 330, 331}, 1, "Cylinder startup frictional.docx", 672) {}

// Evaluates nothing itself: it makes sure that the cursors are on and that curve 1 exists and is
// analog, then leaves the report to RunCommonSteps.
void TFormCylinderFrictional::Button1Click() {
  ReportOwnerHandle = HandleOf(this);
  std::string refusal;
  {
    MutexLock lock(WorkspaceMutex);
    const TAreaCurve* k = FindAreaCurve(area_, 1);
    if (!CursorsOn) {
      refusal = ReportMessage(report_text::kMsgSwitchCursors, true);
    } else if (!k || IsTextOrBool(*k)) {
      refusal = ReportLabel(report_text::kSelectPressure, true);
    }
  }
  // Every box of these forms opens with the lock free: the main window's
  // timers take it while the box is open.
  // Nothing in the form mends a refusal (the cursors and curves are the
  // main window's): the form closes after it.
  if (!refusal.empty()) {
    ShowReportBox(refusal);
    reject();
    return;
  }
  // After a cancelled file question the form stays open, so the user can try again with the same
  // run.
  if (RunCommonSteps(false, nullptr, {})) accept();
}

// Six runs in three columns make two rows; the frames run from 1 to 6 in the order of the label
// rows.
TFormCylinderStep::TFormCylinderStep(QWidget* parent)
    : CylinderRunForm(parent, {332, 333, 334, 335, 336, 337}, 3, "Cylinder step response.docx", 630) {}

// Evaluates the step from curve 1 as reference and curve 2 as response, stores the mark times in
// StepMarkTimes and the result lines in lines_, and has both drawn by RunCommonSteps. The marks
// must be set before the picture is made.
void TFormCylinderStep::Button1Click() {
  ReportOwnerHandle = HandleOf(this);
  std::string unit, refusal;
  bool evaluated = false;
  {
    MutexLock lock(WorkspaceMutex);
    const int a = area_;
    const TAreaCurve* k1 = FindAreaCurve(a, 1);
    const TAreaCurve* k2 = FindAreaCurve(a, 2);
    const TDisplaySignal* d1 = k1 ? FindDisplaySignal(k1->SignalIndex) : nullptr;
    const std::span<const float> ref = SamplesOfCurve(a, 1), act = SamplesOfCurve(a, 2);
    if (a < 1 || a > kMaxAreas || AreaCurveCount[a] < 2 || !k1 || !k2) {
      refusal = ReportLabel(report_text::kTooFewCurves2, true);
    } else if (IsTextOrBool(*k1) || IsTextOrBool(*k2)) {
      refusal = ReportLabel(report_text::kFirstTwoAnalog, true);
    } else if (d1 && d1->FirstVisible >= 0 && static_cast<std::size_t>(d1->FirstVisible) < ref.size()) {
      // Reached when the first visible sample of curve 1 lies inside its data. Otherwise evaluated
      // stays false without a refusal text, and the form closes without a box.
      evaluated = true;
      last_ = EvaluateStep(ref, act, d1->FirstVisible, d1->LastVisible);
      unit = k2->Unit.str();
      // Slot 0 is a filler, so that m runs from 1 to 4 as in StepMarkTimes: start, i10, i90 and
      // peakIndex.
      const int32_t idx[5] = {0, last_.start, last_.i10, last_.i90, last_.peakIndex};
      for (int m = 1; m <= 4; ++m) {
        if (!last_.found()) {
          // Without a step there is nothing to mark.
          StepMarkTimes[static_cast<std::size_t>(m)] = std::numeric_limits<double>::quiet_NaN();
          continue;
        }
        // With time stamps the sample's own stamp is taken; without them the time follows from the
        // index and the fixed period.
        if (TimeStampedMode) {
          const std::vector<TDateTime>* st = CurveStamps(*k2);
          if (st && idx[m] >= 0 && static_cast<std::size_t>(idx[m]) < st->size())
            StepMarkTimes[static_cast<std::size_t>(m)] = (*st)[static_cast<std::size_t>(idx[m])];
        } else {
          // Period is in milliseconds and a date-time counts days, hence the division by 86400000.
          // Index 500 at a period of 10 ms lies 5000 ms, or 5 seconds, after DataStart.
          StepMarkTimes[static_cast<std::size_t>(m)] =
              DataStart + idx[m] * static_cast<double>(k2->Period) / 86400000.0;
        }
      }
      // Everything written on the picture is in the interface's language,
      // the run's name too (the radio item itself follows the system's).
      lines_ = StepPictureLines(last_, ReportLabel(itemRows_[static_cast<std::size_t>(ItemIndex())], false), unit,
                                StepMarkTimes,
                                {ReportLabel(report_text::kOvershoot, false), ReportLabel(report_text::kStepHeight, false),
                                 ReportLabel(report_text::kMilliseconds, false)});
    }
  }
  if (!evaluated) {
    if (!refusal.empty()) ShowReportBox(refusal);
    reject();
    return;
  }
  // The first argument turns on the recorded marks, which read the times set above. The places
  // where the lines were finally drawn come back in lines_.
  RunCommonSteps(true, &lines_, {});
  // The step form closes in every case.
  accept();
}

TFormCylinderFrequency::TFormCylinderFrequency(QWidget* parent)
    : CylinderRunForm(parent, {338, 339, 340}, 1, "Cylinder frequency band.docx", 672) {
  Memo = new QPlainTextEdit(this);
  Memo->setReadOnly(true);
  Memo->setFrameShape(QFrame::NoFrame);
  Memo->setBackgroundRole(QPalette::Button);
  QString text = Q(ReportLabel(report_text::kBandMemo, false));
  // The label separates its lines with carriage returns; the memo gets line feeds instead.
  text.replace('\r', '\n');
  Memo->setPlainText(text);
  // The base constructor has already filled this layout, so the memo comes below the button.
  layout()->addWidget(Memo);
}

void TFormCylinderFrequency::Button1Click() {
  ReportOwnerHandle = HandleOf(this);
  std::string refusal;
  {
    MutexLock lock(WorkspaceMutex);
    const int a = area_;
    const TAreaCurve* k1 = FindAreaCurve(a, 1);
    const TAreaCurve* k2 = FindAreaCurve(a, 2);
    if (!CursorsOn) {
      refusal = ReportMessage(report_text::kMsgSwitchCursors, true);
    } else if (a < 1 || a > kMaxAreas || AreaCurveCount[a] < 2 || !k1 || !k2) {
      refusal = ReportLabel(report_text::kTooFewCurves2, true);
    } else if (IsTextOrBool(*k1) || IsTextOrBool(*k2)) {
      refusal = ReportLabel(report_text::kFirstTwoAnalog, true);
    } else {
      // A day count near 45000 resolves about 0.6 us: the span is taken to
      // the microsecond, so that 20 ms apart gives 20.000 ms and 50.000 Hz.
      const double T = std::round((CursorTime2 - CursorTime1) * 86400000.0 * 1000.0) / 1000.0;
      // These values are kept with the curves; no samples are evaluated here.
      const double ppRef = k1->StatMax, ppAct = k2->StatMax;
      band_ = BandText(T, ppRef, k1->Unit.str(), ppAct, k2->Unit.str());
    }
  }
  if (!refusal.empty()) {
    ShowReportBox(refusal);
    reject();
    return;
  }
  // The other bands' lines wait hidden for their runs.
  std::vector<std::string> awaiting;
  // With item 1 chosen, <f0> and <f2> wait while <f1> receives band_. The bound 3 has to match the
  // number of label rows given to the constructor.
  for (int band = 0; band < 3; ++band)
    if (band != ItemIndex()) awaiting.push_back(Format("<f%d>", band));
  if (RunCommonSteps(false, nullptr, {{Format("<f%d>", ItemIndex()), band_}}, awaiting)) accept();
}

// ---- Hysteresis ----

TFormCylinderHysteresis::TFormCylinderHysteresis(QWidget* parent) : QDialog(parent) {
  ApplyFormFont(this);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(new QLabel(Q(ReportLabel(report_text::kAreaCurve, false)), this));
  for (int row : {344, 345, 346, 347, 348, 352}) layout->addWidget(new QLabel(Q(ReportLabel(row, false)), this));
  CheckBox2 = new QCheckBox(Q(ReportLabel(report_text::kPrintPdf, true)), this);
  layout->addWidget(CheckBox2);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setReadOnly(true);
  // Keeps each result on one row, however long, so that the runs can be compared line by line.
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  layout->addWidget(Memo1);
  auto* buttons = new QHBoxLayout;
  BitBtn1 = new QPushButton(Q(CurrentLangStr().Confirm), this);
  BitBtn2 = new QPushButton(Q(CurrentLangStr().Cancel), this);
  buttons->addWidget(BitBtn1);
  buttons->addWidget(BitBtn2);
  layout->addLayout(buttons);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TFormCylinderHysteresis::showEvent(QShowEvent* e) {
  KeepTitleWhole(this);
  QDialog::showEvent(e);
}

// Takes interface code-page bytes and appends a paragraph, so the lines of earlier runs stay in
// the memo.
void TFormCylinderHysteresis::AddLine(const std::string& text) { Memo1->appendPlainText(Q(text)); }

// The lines come back as UTF-8, unlike the code-page bytes given to AddLine; empty lines are
// dropped.
std::vector<std::string> TFormCylinderHysteresis::MemoLines() const {
  std::vector<std::string> out;
  for (const QString& l : Memo1->toPlainText().split('\n', Qt::SkipEmptyParts)) out.push_back(l.toStdString());
  return out;
}

// Each early return in the lambda below leaves ok false, so a refused area gets no report and the
// form stays open for another try.
void TFormCylinderHysteresis::BitBtn1Click() {
  const int a = area_;
  const std::string prefix = std::to_string(a);
  // Refusals go to the memo as a line starting with the area number, not to a box, so they can be
  // written while the lock is held.
  const auto refuse = [&](int row) { AddLine(prefix + ReportLabel(row, true)); };
  bool ok = false;
  bool tooFewPoints = false;
  // The evaluation under the lock; its box waits until the lock is free.
  [&] {
    MutexLock lock(WorkspaceMutex);
    if (a < 1 || a > kMaxAreas) return;
    // The clamp keeps the curve numbers used below inside the area's table, whatever the stored
    // count.
    const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
    if (n < 3) return refuse(report_text::kTooFewCurves3);
    if (HasKindFlag(GraphAreas[a])) return refuse(report_text::kTimeViewMode);
    const auto analog = [&](int c) REQUIRES(WorkspaceMutex) { return AreaCurves[a][c].CurveClass == kClassAnalog; };
    bool types = analog(1) && analog(2) && analog(3);
    // Curves 4 to 6 are optional, but one that is present must have the right class: 4 and 5
    // analog, 6 text.
    if (n >= 4) types = types && analog(4);
    if (n >= 5) types = types && analog(5);
    if (n >= 6) types = types && AreaCurves[a][6].CurveClass == kClassText;
    if (!types) return refuse(report_text::kCurveTypeError);
    const std::span<const float> x = SamplesOfCurve(a, 1);
    bool data = !x.empty();
    // The stroke limits found in curve 1 are used as indexes into the other curves, so their
    // sample counts must be equal. The text curve 6 is left out of this test.
    for (int c = 2; c <= std::min(n, 5) && data; ++c) data = SamplesOfCurve(a, c).size() == x.size();
    if (!data) return refuse(report_text::kDataError);

    BusyCursor busy;
    const TDisplaySignal* d1 = FindDisplaySignal(AreaCurves[a][1].SignalIndex);
    strokes_ = FindStrokes(x, d1 ? d1->FirstVisible : 0, d1 ? d1->LastVisible : 0);
    if (!strokes_.valid()) return refuse(report_text::kDataError);
    const std::span<const float> pos = SamplesOfCurve(a, 2), force = SamplesOfCurve(a, 3);
    StrokeFit rise, fall;
    // Both strokes go through the same fit of force against position: rs to re for the rise, fs to
    // fe for the fall. The first fit that fails ends the evaluation.
    for (auto [fit, lo, hi] : {std::tuple{&rise, strokes_.rs, strokes_.re}, std::tuple{&fall, strokes_.fs, strokes_.fe}}) {
      const FitOutcome o = FitStroke(pos, force, lo, hi, *fit);
      // Just remembered here, since the box must wait until the lock is free; the memo line is
      // written at once.
      tooFewPoints = o == FitOutcome::TooFewPoints;
      if (o != FitOutcome::Ok) return refuse(report_text::kDataError);
    }
    // The scan covers the positions at the ends of both strokes. A rise from 2.0 to 98.0 and a
    // fall from 97.5 to 1.5 give the range 1.5 to 98.0.
    const double lo = std::min(pos[static_cast<std::size_t>(strokes_.rs)], pos[static_cast<std::size_t>(strokes_.fe)]);
    const double hi = std::max(pos[static_cast<std::size_t>(strokes_.re)], pos[static_cast<std::size_t>(strokes_.fs)]);
    result_ = ScanHysteresis(rise, fall, lo, hi);
    AddLine(HysteresisLine(result_));
    // The test's start and duration.
    const TAreaCurve& k1 = AreaCurves[a][1];
    if (TimeStampedMode) {
      const std::vector<TDateTime>* st = CurveStamps(k1);
      if (st && static_cast<std::size_t>(strokes_.fe) < st->size()) {
        testStart_ = (*st)[static_cast<std::size_t>(strokes_.rs)];
        // The difference of two date-times is in days; 86400 turns it into seconds.
        duration_ = ((*st)[static_cast<std::size_t>(strokes_.fe)] - testStart_) * 86400.0;
      }
    } else {
      const double period = k1.Period;
      testStart_ = (d1 ? d1->StartTime : 0) + (strokes_.rs + 1) * period / 86400000.0;
      // With rs 100, fe 1100 and a period of 10 ms this gives 1000 * 10 / 1000 = 10 seconds.
      duration_ = (strokes_.fe - strokes_.rs) * period / 1000.0;
    }
    ok = true;
  }();
  if (tooFewPoints) ShowReportBox(ReportMessage(report_text::kMsgTooFewPoints, true));
  // Stands outside the lambda because Button1Click takes WorkspaceMutex itself.
  if (ok) Button1Click();
}

// Evaluates nothing: strokes_, result_, testStart_ and duration_ must come from a successful
// BitBtn1Click before it.
void TFormCylinderHysteresis::Button1Click() {
  const std::string templatePath = ReportTemplatePath("Cylinder Hysteresis.docx");
  if (!CheckReportTemplate(templatePath)) {
    reject();
    return;
  }
  const int a = area_;
  const std::string caption = platform::Utf8ToAnsi(windowTitle().toStdString());
  const std::string titleText = ReportTitleText(caption);
  QImage picture1, picture2;
  PictureRecord record1, record2;
  ReportReplacements replacements;
  {
    BusyCursor busy;
    MutexLock lock(WorkspaceMutex);
    if (a < 1 || a > kMaxAreas) return;
    picture1 = ReportAreaPicture(a, 672, 336, 323, false, &record1);
    {
      // Picture 2: the same area as an X - Y plot, switched back on every path.
      TGraphArea& g = GraphAreas[a];
      // The destructor runs at the end of the inner block, with the lock still held, and also when
      // the drawing throws. It sets fixed values, not remembered ones: the area is left as a plain
      // trend.
      struct Restore {
        TGraphArea& g;
        ~Restore() {
          g.XY = 0;
          g.PlainTrend = 1;
        }
      } restore{g};
      g.PlainTrend = 0;
      g.XY = 1;
      picture2 = ReportAreaPicture(a, 672, 336, 323, false, &record2);
    }
    const int n = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
    const auto unit = [&](int c) REQUIRES(WorkspaceMutex) { return AreaCurves[a][c].Unit.str(); };
    // Reads a curve at the sample rs, and gives 0 when the curve has no such sample.
    const auto sampleAt = [&](int c) REQUIRES(WorkspaceMutex) {
      const std::span<const float> s = SamplesOfCurve(a, c);
      return static_cast<std::size_t>(strokes_.rs) < s.size() ? s[static_cast<std::size_t>(strokes_.rs)] : 0.0f;
    };
    // <Cylinder id> has to stay the last entry, because its value is filled in below through
    // back(). Absent optional curves give an empty text, so their placeholders do not remain in
    // the document.
    replacements = {
        {"<Title>", titleText},
        {"<Date>", ReportDateTimeText(testStart_)},
        {"<Last>", Format("%.1fs", duration_)},
        {"<Hysteresis>", Format("%.3f %s", result_.difference, unit(3))},
        {"<Position>", Format("%.3f %s", result_.position, unit(2))},
        {"<Base stroke>",
         n >= 4 && AreaCurves[a][4].CurveClass == kClassAnalog ? Format("%.3f %s", sampleAt(4), unit(4)) : ""},
        {"<Base load>",
         n >= 5 && AreaCurves[a][5].CurveClass == kClassAnalog ? Format("%.3f %s", sampleAt(5), unit(5)) : ""},
        {"<Cylinder id>", ""},
    };
    if (n >= 6 && AreaCurves[a][6].CurveClass == kClassText) {
      // A negative SignalIndex becomes a huge unsigned value and fails the size test below, which
      // leaves the id empty.
      const std::size_t si = static_cast<std::size_t>(AreaCurves[a][6].SignalIndex);
      if (si < Texts.size() && static_cast<std::size_t>(strokes_.rs) < Texts[si].size())
        replacements.back().second = Texts[si][static_cast<std::size_t>(strokes_.rs)].str();
    }
  }
  const std::string out = AskReportFile(caption);
  if (out.empty()) return;
  BusyCursor busy;
  NoteReportPicture(picture1, record1);
  NoteReportPicture(picture2, record2);
  // The trend goes to frame 1 and the X - Y plot to frame 2; the check box decides about the PDF.
  WriteReportDocument(templatePath, out, TemplateCopy::WhenMissing,
                      {{1, PngBytes(picture1)}, {2, PngBytes(picture2)}}, replacements, CheckBox2->isChecked());
}

}  // namespace zym
