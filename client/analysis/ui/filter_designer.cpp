/*
 * Runs the dialog in which a digital FIR filter is shaped by dragging points on a magnitude plot.
 * The design lives in the state returned by FirDesign(), not in the form: clicks and mouse moves
 * change that state, the design functions recompute it, and the paint methods only read it.
 * Showing the form copies the plot size into the state, fits it to the sampling rate of the
 * current curve and refreshes the texts, so this has to come before labels are made or points are
 * placed. The two plot widgets hold no data and pass painting and mouse events on to the form.
 */
#include "client/analysis/ui/filter_designer.h"

#include <QButtonGroup>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>

#include "client/controls/ui/modal_loops.h"
#include "client/analysis/fir_design.h"
#include "client/analysis/ui/parameter_dialogs.h"
#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "client/trend/curve_data.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"
#include "platform/codepage.h"

namespace zym {

using analysis::FirDesign;
using analysis::FirDesignState;

namespace {

QString Ui(const std::string& ansi) { return QString::fromStdString(platform::AnsiToUtf8(ansi)); }
QString Q(const std::string& utf8) { return QString::fromStdString(utf8); }

// Colours have blue in the high byte and red in the low one, so 0xFF0000 is blue.
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kSilver = 0xC0C0C0;
constexpr uint32_t kGreen = 0x008000;
constexpr uint32_t kLime = 0x00FF00;
constexpr uint32_t kBlue = 0xFF0000;
constexpr uint32_t kRed = 0x0000FF;

// Paints the background too, so it has to run before anything else is drawn on the plot.
// Multiplying before dividing spreads the rounding: at a width of 472 the lines fall at 47, 94,
// 141 and so on up to 424.
void Grid(Canvas& c, int w, int h) {
  c.FillRect(0, 0, w, h, kWhite);
  c.SetPen(PenStyle::Solid, 1, kSilver);
  for (int i = 1; i < 10; ++i) {
    c.Line(w * i / 10, 0, w * i / 10, h);
    c.Line(0, h * i / 10, w, h * i / 10);
  }
}

// bottom edge - round(v): a value far off the plot (an infinite dB) saturates.
int PlotY(int h, double v) { return PixelCoord(h - (std::isfinite(v) ? std::nearbyint(v) : v)); }

// The curve a design is for: the first curve of the current area with
// samples at a sampling period (text curves have none to filter).
struct CurveToFilter {
  // Stays 0 when no curve qualifies; FormShow tests this to choose the window title.
  double periodMs = 0;
  std::string caption;  // "[port:channel]name"
};
// Takes the workspace lock itself, so the caller must not hold it. The result is a copy, which
// stays usable after the lock is released.
CurveToFilter CurrentAreaCurve() EXCLUDES(WorkspaceMutex) {
  MutexLock lock(WorkspaceMutex);
  // Areas and curves are both counted from 1; an area number outside the table gives the empty
  // result.
  const int a = CurrentArea;
  if (a < 1 || a > kMaxAreas) return {};
  // The stored count is cut to the table's size before it bounds the loop.
  const int curves = std::clamp<int>(AreaCurveCount[a], 0, kCurvesPerArea);
  for (int c = 1; c <= curves; ++c) {
    const TAreaCurve& k = AreaCurves[a][c];
    const double period = k.Period;  // a packed field: copied
    // Written as a negated comparison so that a period that is not a number is rejected along with
    // zero and negative ones.
    if (!IsSlotInUse(k) || k.CurveClass == kClassText || !(period > 0) || LoadedCount(k.SignalIndex) <= 0) continue;
    return {period, Format("[%d:%d]", k.Port, k.Channel) + k.Name.str()};
  }
  return {};
}

// A number to six decimals without the zeros after its last digit ("0.5", "10").
std::string ShortNumber(double v) {
  std::string t = FormatFixed(v, 6);
  while (!t.empty() && t.back() == '0') t.pop_back();
  // The loop above stops at the decimal point, which protects the zeros of the whole part:
  // "10.000000" becomes "10." and then "10", while "0.500000" ends as "0.5".
  if (!t.empty() && t.back() == '.') t.pop_back();
  return t;
}

// A radio group spreads its n items evenly over the height under its caption.
QRadioButton* Item(QGroupBox* box, QButtonGroup* group, int i, int n) {
  auto* b = new QRadioButton(box);
  // The box must have its geometry before its items are made. Four items in a height of 76 get (76
  // - 20) / 4 = 14 pixels each; nine in 171 get the full 16.
  const int pitch = std::min(16, (box->height() - 20) / n);
  b->setGeometry(8, 16 + pitch * i, box->width() - 12, pitch);
  // The position in the list becomes the button's id, and the click handlers store that id as the
  // filter or window type. Reordering the items would therefore change what is designed.
  group->addButton(b, i);
  return b;
}

}  // namespace

// Tracking delivers mouse moves with no button held, which the hover readout on the magnitude plot
// needs.
FilterPlot::FilterPlot(TFormFilter* form, bool magnitude) : QWidget(form), form_(form), magnitude_(magnitude) {
  setMouseTracking(magnitude);
}

void FilterPlot::paintEvent(QPaintEvent*) {
  Canvas c(this);
  if (recorder_) c.SetTextRecorder(recorder_);
  if (magnitude_) {
    // The points are painted after the curves, so they lie on top of them.
    form_->PaintMagnitude(c, width(), height());
    form_->PaintPoints(c);
  } else {
    form_->PaintPhase(c, width(), height());
  }
}

void FilterPlot::mousePressEvent(QMouseEvent* e) {
  if (magnitude_ && e->button() == Qt::LeftButton) form_->Image1MouseDown(e->position().toPoint().x(), e->position().toPoint().y());
}
void FilterPlot::mouseMoveEvent(QMouseEvent* e) {
  if (magnitude_) form_->Image1MouseMove(e->position().toPoint().x(), e->position().toPoint().y());
}
void FilterPlot::mouseReleaseEvent(QMouseEvent* e) {
  if (magnitude_ && e->button() == Qt::LeftButton) form_->Image1MouseUp();
}

TFormFilter::TFormFilter(QWidget* parent) : QDialog(parent) {
  setModal(true);
  setFixedSize(683, 388);
  // The form's places were laid out for an 8-point sans face.
  setFont(QFont(QStringLiteral("Liberation Sans"), 8));
  // A fixed border: a title and the close button, nothing to maximise, minimise or size.
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  Image1 = new FilterPlot(this, true);
  Image1->setGeometry(38, 19, 472, 165);
  Image2 = new FilterPlot(this, false);
  Image2->setGeometry(38, 207, 472, 165);

  RadioFilterType = new QGroupBox("Selectivity", this);
  RadioFilterType->setGeometry(514, 13, 166, 76);
  FilterTypes = new QButtonGroup(this);
  const char* types[] = {"Lowpass", "Highpass", "Bandpass", "Bandstop"};
  for (int i = 0; i < 4; ++i) (FilterTypeItem[i] = Item(RadioFilterType, FilterTypes, i, 4))->setText(types[i]);
  FilterTypeItem[0]->setChecked(true);

  RadioIirFirType = new QGroupBox("Filter implementation", this);
  RadioIirFirType->setGeometry(514, 100, 166, 51);
  IirFir = new QButtonGroup(this);
  const char* impl[] = {"IIR (Infinite Impulse Response)", "FIR (Finite Impulse Response)"};
  for (int i = 0; i < 2; ++i) (IirFirItem[i] = Item(RadioIirFirType, IirFir, i, 2))->setText(impl[i]);
  IirFirItem[1]->setChecked(true);

  RadioGroup4 = new QGroupBox("Filter approximation", this);
  RadioGroup4->setGeometry(514, 163, 166, 102);
  Approximations = new QButtonGroup(this);
  const char* approx[] = {"Butterworth", "Chebyshev", "Elliptic", "Inv-Chebyshev", "Bessel"};
  for (int i = 0; i < 5; ++i) (ApproximationItem[i] = Item(RadioGroup4, Approximations, i, 5))->setText(approx[i]);
  ApproximationItem[0]->setChecked(true);
  // This group occupies the same place as the window list, so just one of the two may be visible.
  // FIR is checked at the start, hence the window list is.
  RadioGroup4->hide();

  RadioWindowType = new QGroupBox("Window", this);
  RadioWindowType->setGeometry(514, 163, 166, 171);
  Windows = new QButtonGroup(this);
  const char* windows[] = {"Rectangular", "Hamming", "Hanning", "Blackman", "Gaussian",
                           "Welch",       "Parzen",  "Bartlett", "Kaiser(alpha=7.865)"};
  for (int i = 0; i < 9; ++i) (WindowItem[i] = Item(RadioWindowType, Windows, i, 9))->setText(windows[i]);
  // The form takes up the choices already in the design state. An index beyond the list falls back
  // to item 3 for the window and item 0 for the filter type. Setting a check in code does not emit
  // idClicked, so no new design is started.
  WindowItem[FirDesign().windowType < 9 ? FirDesign().windowType : 3]->setChecked(true);
  FilterTypeItem[FirDesign().filterType < 4 ? FirDesign().filterType : 0]->setChecked(true);

  BitBtn1 = new QPushButton("Confirm", this);
  BitBtn1->setGeometry(528, 352, 64, 26);
  BitBtn2 = new QPushButton("Cancel", this);
  BitBtn2->setGeometry(604, 352, 63, 26);
  // Qt makes buttons in a dialog auto-default; with that off, Enter goes to Confirm even when
  // Cancel has the focus.
  BitBtn1->setAutoDefault(false);
  BitBtn2->setAutoDefault(false);
  // Neither button hands the design to anything.
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  connect(FilterTypes, &QButtonGroup::idClicked, this, [this](int) { RadioFilterTypeClick(); });
  connect(Windows, &QButtonGroup::idClicked, this, [this](int) { RadioWindowTypeClick(); });
  connect(IirFir, &QButtonGroup::idClicked, this, [this](int) { RadioIirFirTypeClick(); });
}

void TFormFilter::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow sets the font and the translated texts, and FitChoices measures them, so the order
  // matters.
  FormShow();
  FitChoices();
}

void TFormFilter::FitChoices() {
  // The column of choices is as wide as its longest item needs in the face
  // now set ("IIR (Infinite Impulse Response)"); the window and the buttons
  // below the column move with it.
  int widest = 0;
  for (QRadioButton* r : findChildren<QRadioButton*>()) widest = std::max(widest, r->sizeHint().width());
  // The buttons are 12 pixels narrower than their group. With a group width of 166 and a widest
  // item of 180, the growth is 180 - 154 = 26. The next showing then finds 192 - 12 = 180 and
  // changes nothing; the column never shrinks again.
  const int grow = std::max(0, widest - (RadioIirFirType->width() - 12));
  if (grow == 0) return;
  for (QGroupBox* g : {RadioFilterType, RadioIirFirType, RadioGroup4, RadioWindowType}) {
    g->resize(g->width() + grow, g->height());
    for (QRadioButton* r : g->findChildren<QRadioButton*>()) r->resize(g->width() - 12, r->height());
  }
  for (QPushButton* b : {BitBtn1, BitBtn2}) b->move(b->x() + grow, b->y());
  setFixedSize(width() + grow, height());
}

bool TFormFilter::FirSelected() const { return IirFir->checkedId() == 1; }

// Needs the plot height in the design state, which FormShow stores first. Labels 0 to 10 run along
// the axes, and label 11 of the magnitude and phase sets is the plot's caption.
void TFormFilter::MakeLabels() {
  const auto make = [this](int x, int y, int w, Qt::Alignment align, const char* colour) {
    auto* l = new QLabel(this);
    l->setGeometry(x, y, w, 20);
    l->setAlignment(align | Qt::AlignVCenter);
    l->setAttribute(Qt::WA_TranslucentBackground);
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
    // A child added to a parent that is already visible stays hidden until it is shown explicitly.
    l->show();
    return l;
  };
  const int h = FirDesign().H;
  for (int s = 0; s <= 10; ++s) {
    // Label 0 belongs to the bottom grid line and label 10 to the top edge. For a height of 165,
    // label 5 gets 165 * 5 / 10 - 7 = 75, which puts the text roughly level with its line.
    const int dy = h * (10 - s) / 10 - 7;
    MagnitudeLabels[s] = make(Image1->x() - 105, Image1->y() + dy, 100, Qt::AlignRight, "black");
    PhaseLabels[s] = make(Image2->x() - 105, Image2->y() + dy, 100, Qt::AlignRight, "red");
  }
  MagnitudeLabels[11] = make(Image1->x(), Image1->y() - 15, 200, Qt::AlignLeft, "blue");
  PhaseLabels[11] = make(Image2->x(), Image2->y() - 15, 200, Qt::AlignLeft, "red");
  for (int s = 0; s <= 11; ++s)
    FrequencyLabels[s] = make(Image2->x() + Image2->width() * s / 10 - 10, Image2->y() + Image2->height() + 3, 38,
                              Qt::AlignHCenter, "blue");
  FrequencyLabels[11]->hide();
}

void TFormFilter::FormShow() {
  QFont f = font();
  f.setPointSize(FontCharset == 1 ? 9 : 10);
  setFont(f);
  FirDesignState& s = FirDesign();
  // The state works in plot pixels, so the size must be set before points are placed, labels are
  // made or a filter is designed.
  s.W = static_cast<int16_t>(Image1->width());
  s.H = static_cast<int16_t>(Image1->height());
  // The labels are children of the form and are made just once; later showings only change their
  // texts.
  if (!MagnitudeLabels[0]) MakeLabels();
  const TLangStr& t = CurrentLangStr();
  // The design is for the samples of the current area's curve: at their
  // sampling rate, so that a frequency on the plot is one of that curve.
  const CurveToFilter curve = CurrentAreaCurve();
  // Runs before the title is built, because the title shows the rate held in the state.
  FollowSamplingRate(s, analysis::RateOfPeriod(curve.periodMs));
  if (curve.periodMs > 0)
    setWindowTitle(Ui(t.Label[101]) + Q(" - " + platform::AnsiToUtf8(curve.caption) + ", " +
                                        ShortNumber(curve.periodMs) + " ms (" +
                                        ShortNumber(s.fs) + " Hz)"));
  else
    setWindowTitle(Ui(t.Label[101]));
  RadioFilterType->setTitle(Ui(t.Label[96]));
  RadioIirFirType->setTitle(Ui(t.Label[102]));
  RadioWindowType->setTitle(Ui(t.Label[105]));
  RadioGroup4->setTitle(Ui(t.Label[115]));
  BitBtn1->setText(Ui(t.Confirm));
  BitBtn2->setText(Ui(t.Cancel));
  const TLangStr& items = SystemRuleLangStr();
  // The item texts sit in the language table directly after their group's title: 96 is followed by
  // 97 to 100, 102 by 103 and 104, 105 by 106 to 114, and 115 by 116 to 120.
  for (int i = 0; i < 4; ++i) FilterTypeItem[i]->setText(Ui(items.Label[97 + i]));
  for (int i = 0; i < 2; ++i) IirFirItem[i]->setText(Ui(items.Label[103 + i]));
  for (int i = 0; i < 9; ++i) WindowItem[i]->setText(Ui(items.Label[106 + i]));
  for (int i = 0; i < 5; ++i) ApproximationItem[i]->setText(Ui(items.Label[116 + i]));
  // The flag is part of the design state, so a later showing keeps the points and the design
  // instead of starting afresh.
  if (!s.firstShown) {
    s.firstShown = true;
    PlaceFirstShowPoints(s);
    DesignFir(s);
  }
  DrawFilterResponses();
  FilterRedraw();
}

void TFormFilter::RadioFilterTypeClick() {
  FirDesignState& s = FirDesign();
  // checkedId gives -1 when nothing is checked; the lower bound keeps that from wrapping to 255 in
  // the unsigned byte.
  s.filterType = static_cast<uint8_t>(std::max(0, FilterTypes->checkedId()));
  PlaceDefaultPoints(s);
  hoverShown_ = false;  // the readout belonged to a point that moved
  DesignFir(s);
  DrawFilterResponses();
  FilterRedraw();
}

void TFormFilter::RadioWindowTypeClick() {
  FirDesignState& s = FirDesign();
  // Unlike a change of filter type, this leaves the points where they are and designs again from
  // them.
  s.windowType = static_cast<uint8_t>(std::max(0, Windows->checkedId()));
  hoverShown_ = false;  // the redraw shows the new design without the readout
  DesignFir(s);
  DrawFilterResponses();
  FilterRedraw();
}

void TFormFilter::RadioIirFirTypeClick() {
  // IIR only switches the lists: nothing computes an IIR filter.
  const bool iir = IirFir->checkedId() == 0;
  RadioGroup4->setVisible(iir);
  RadioWindowType->setVisible(!iir);
}

void TFormFilter::DrawFilterResponses() {
  const FirDesignState& s = FirDesign();
  // The labels exist only after the first FormShow; the plots can be refreshed without them.
  if (MagnitudeLabels[0]) {
    for (int i = 0; i < 10; ++i) FrequencyLabels[i]->setText(Q(FrequencyLabelText(s, i)));
    FrequencyLabels[10]->setText("(Hz)");
    const TLangStr& t = CurrentLangStr();
    for (int i = 0; i <= 10; ++i) {
      // Label 0 shows the lower limit and label 10 the upper one. With limits of -100 and 0, label
      // 5 reads -50.
      MagnitudeLabels[i]->setText(Q(Format("%.0f", s.magBottom + (s.magTop - s.magBottom) * i / 10.0)));
      PhaseLabels[i]->setText(Q(Format("%.0f", s.phaseMin + (s.phaseMax - s.phaseMin) * i / 10.0)));
    }
    MagnitudeLabels[11]->setText(Ui(t.Label[121]));
    PhaseLabels[11]->setText(Ui(t.Label[122]));
  }
  Image1->update();
  Image2->update();
}

// update() only queues a repaint, and Qt merges queued ones, so calling this after
// DrawFilterResponses does not paint the plot twice.
void TFormFilter::FilterRedraw() { Image1->update(); }

void TFormFilter::PaintMagnitude(Canvas& c, int w, int h) {
  const FirDesignState& s = FirDesign();
  Grid(c, w, h);
  // The line of the wanted response (the design target).
  c.SetPen(PenStyle::Solid, 1, kGreen);
  // Holds indices into the points in drawing order. It must not be empty, since the first entry is
  // read unconditionally.
  const auto used = UsedPoints(s);
  c.MoveTo(s.points[used.front()].x, s.points[used.front()].y);
  for (std::size_t i = 1; i < used.size(); ++i) c.LineTo(s.points[used[i]].x, s.points[used[i]].y);
  if (s.taps == 0) {
    c.SetBkMode(BkMode::Transparent);
    c.SetTextColor(0);
    c.TextOut(w / 2 - 60, h / 2 + 20, "Filter could not be realized");
  } else {
    c.SetPen(PenStyle::Solid, 1, kBlue);
    const double range = static_cast<double>(s.magTop) - s.magBottom;
    // One response value per pixel column, limited to the length of the arrays.
    const int n = std::min<int>(w, analysis::kFirMaxPoints);
    for (int i = 0; i < n; ++i) {
      // The lower limit lands on y = h and the upper one on y = 0. With h = 165 and limits of -100
      // and 0, a value of -50 gives 82.5, which rounds to the even 82, so y is 83.
      const int y = PlotY(h, (s.magnitude[i] - s.magBottom) / range * h);
      if (i == 0) c.MoveTo(0, y);
      else c.LineTo(i, y);
    }
  }
  if (hoverShown_) {
    c.SetBkMode(BkMode::Transparent);
    c.SetTextColor(kRed);
    c.TextOut(hoverX_, hoverY_, hoverText_);
  }
}

void TFormFilter::PaintPhase(Canvas& c, int w, int h) {
  const FirDesignState& s = FirDesign();
  Grid(c, w, h);
  // With no taps there is no phase to draw and the bare grid remains; the magnitude plot carries
  // the message.
  if (s.taps == 0) return;
  c.SetPen(PenStyle::Solid, 1, kRed);
  const double range = static_cast<double>(s.phaseMax) - s.phaseMin;
  const int n = std::min<int>(w, analysis::kFirMaxPoints);
  for (int i = 0; i < n; ++i) {
    const int y = PlotY(h, (s.phase[i] - s.phaseMin) / range * h);
    if (i == 0) c.MoveTo(0, y);
    else c.LineTo(i, y);
  }
}

void TFormFilter::PaintPoints(Canvas& c) {
  // The points belong to FIR design, so they are not drawn while IIR is selected.
  if (!FirSelected()) return;
  const FirDesignState& s = FirDesign();
  for (int k : UsedPoints(s)) {
    const int x = s.points[k].x, y = s.points[k].y;
    c.SetPen(PenStyle::Solid, 1, kLime);
    c.SetBrush(kLime);
    c.Ellipse(x - 4, y - 4, x + 4, y + 4);
    c.SetPen(PenStyle::Solid, 1, kGreen);
    // Without a brush the second ellipse adds just the darker rim and leaves the lime disc
    // visible.
    c.SetNoBrush();
    c.Ellipse(x - 4, y - 4, x + 4, y + 4);
  }
  c.SetBrush(kWhite);
}

// Nothing is repainted on the press itself; the moves and the release that follow report whether a
// redraw is due.
void TFormFilter::Image1MouseDown(int x, int y) { FirMouseDown(FirDesign(), x, y); }

void TFormFilter::Image1MouseMove(int x, int y) {
  const analysis::FirHover h = FirMouseMove(FirDesign(), x, y);
  // Without a redraw request the current readout stays as it is.
  if (!h.redraw) return;
  // The text is state that the next paint draws; a move away clears it.
  hoverShown_ = h.showText;
  hoverX_ = h.textX;
  hoverY_ = h.textY;
  hoverText_ = Q(h.text);
  DrawFilterResponses();
  FilterRedraw();
}

void TFormFilter::Image1MouseUp() {
  if (!FirMouseUp(FirDesign())) return;
  DrawFilterResponses();
  FilterRedraw();
}

TFormFilter* FilterDesigner() {
  // The guarded pointer turns null if the form is ever destroyed, and the next call then builds a
  // new one. The form has no parent that would delete it.
  static QPointer<TFormFilter> form;
  if (!form) form = new TFormFilter(nullptr);
  return form;
}

// Showing the form takes the workspace lock in CurrentAreaCurve, so the caller must not hold it.
// Without a main window the form is not moved.
void baseonFIRIIR1(QWidget* mainWindow) {
  TFormFilter* f = FilterDesigner();
  if (mainWindow) {
    const QRect r = mainWindow->frameGeometry();
    f->move(r.center() - QPoint(f->width() / 2, f->height() / 2));
  }
  ExecModal(*f);
}

}  // namespace zym
