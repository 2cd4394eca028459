/*
 * Runs the strip thickness report from one dialog. "Ok" stores the typed limits in the shared
 * StripSettings, copies the current area's curves under the workspace lock and finds the strip in
 * the first curve. With the lock released, it draws the chart, computes the statistics, asks for a
 * file name and fills the Word template with texts and pictures. The strip bounds and times are
 * members that later steps of the same run read, so the order of steps matters. The dialog is
 * created once and reused, so its texts are set again at each show while the typed values stay.
 */
#include "client/reports/ui/strip_report_window.h"

#include <QBuffer>
#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>

#include <zint.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "client/controls/ui/enter_chain.h"
#include "client/controls/ui/ui_text.h"
#include "client/model/trend_tables.h"
#include "client/reports/report_common.h"
#include "client/reports/strip_report.h"
#include "client/reports/ui/report_picture.h"
#include "client/trend/curve_lookups.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/format.h"
#include "common/log.h"
#include "common/program.h"

namespace zym {

namespace {

QString L(int row) { return UiText(ReportLabel(row, false)); }

QString Fmt(const char* f, double v) { return QString::fromStdString(Format(f, v)); }

QLabel* AddLabel(QWidget* parent, const QString& text, int x, int y, int w, int h) {
  auto* l = new QLabel(text, parent);
  l->setGeometry(x, y, w, h);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

// What one run reads from the area under the workspace lock.
struct StripArea {
  // These are copies, not references into the workspace tables, so the chart and the statistics
  // can use them after the lock is released.
  std::vector<float> s1, s2, s3;
  bool slot1 = false, slot2 = false;
  int32_t viewStart = 0, viewEnd = 0;
  double start1 = 0, period1 = 0;
  bool stamped = false;
  std::vector<double> stamps1;
  std::string thickness, width, coil, kind;
};

// A slot needs a positive port and channel as well as a valid signal index; callers treat a slot
// that fails this like one that is absent.
bool Usable(const TAreaCurve& c) { return c.Port > 0 && c.Channel > 0 && IsValidSignalIndex(c.SignalIndex); }

// The pointer leads into the shared sample table, so use it or copy from it only while the lock is
// held. A negative index becomes huge in the cast, fails the bound and gives null.
const std::vector<float>* SamplesOf(const TAreaCurve& c) REQUIRES(WorkspaceMutex) {
  const auto idx = static_cast<size_t>(c.SignalIndex);
  return idx < Samples.size() ? &Samples[idx] : nullptr;
}

// The set value or text of slot `k` at the strip start.
int32_t SetIndex(int area, int k, int32_t stripStart, double startTime) REQUIRES(WorkspaceMutex) {
  const TAreaCurve& c = AreaCurves[area][k];
  // A slot with the same period as slot 1 is read at the strip's own index. With another period
  // the same index would mean another moment, so the index is looked up from the start time
  // instead.
  const double p1 = AreaCurves[area][1].Period, pk = c.Period;
  return pk == p1 ? stripStart : SampleIndexAtTime(area, k, startTime);
}

// The chart of a strip: the thickness deviation in um (-150 at the bottom,
// 150 at the top) over the strip length in m, samples `from`..`to` of
// `length` and `deviation`; no curve without `length`. It is 600 x 200 with
// a band of its own above, where the deviation's unit stands clear of the
// labels; every text stands on white, the curve stays inside the frame.
QImage StripChart(const std::vector<float>* length, const std::vector<float>& deviation, int32_t from, int32_t to,
                  float lengthMin, float lengthMax, PictureRecord& record) {
  constexpr int w = 600, h = 200, band = 18;
  constexpr double lo = -150, hi = 150;
  QImage chart(w, band + h, QImage::Format_RGB32);
  chart.fill(Qt::white);
  QPainter p(&chart);
  QFont font(QStringLiteral("Liberation Sans"));
  font.setPixelSize(14);
  p.setFont(font);
  p.translate(0, band);
  p.setPen(Qt::black);
  p.drawRect(30, 0, w - 1 - 30, h - 20);
  // Integer steps: rows are 180 / 10 = 18 pixels and columns 570 / 10 = 57 pixels, so both divide
  // without remainder and the tenth line falls on the frame.
  const int r = (h - 20) / 10, c = (w - 30) / 10;
  p.setPen(QColor(192, 192, 192));
  for (int k = 1; k <= 10; ++k) {
    p.drawLine(31, k * r, w - 2, k * r);
    p.drawLine(k * c + 30, 1, k * c + 30, h - 21);
  }
  // A zero span would divide by zero below, so a strip without extent gets the frame, grid and
  // labels but no curve.
  const double span = double(lengthMax) - lengthMin;
  if (length && span > 0) {
    p.save();
    p.setClipRect(QRect(31, 1, w - 32, h - 22));
    p.setPen(Qt::red);
    QPointF last;
    bool first = true;
    // The index is checked against both arrays because the two curves may hold different numbers
    // of samples; the shorter one ends the drawing.
    for (int32_t i = std::max(from, 0);
         i <= to && static_cast<size_t>(i) < deviation.size() && static_cast<size_t>(i) < length->size(); ++i) {
      // The strip's length range is spread over the 570 pixels right of x = 30: with a range of 0
      // to 100 m, a sample at 50 m gives 285 + 30 = 315.
      const double x = std::round(((*length)[static_cast<size_t>(i)] - lengthMin) * (w - 30) / span) + 30;
      // A deviation of 0 gives 180 - 150 * 180 / 300 = 90, the middle row; larger deviations lie
      // higher because y grows downwards.
      double y = (h - 20) - std::round((deviation[static_cast<size_t>(i)] - lo) * (h - 20) / (hi - lo));
      // Values beyond the scale run along the edge instead of vanishing: 200 um would give y = -30
      // and is drawn at 0, and -150 um gives 180 and is drawn at 179.
      y = std::clamp(y, 0.0, double(h - 21));
      if (!first) p.drawLine(last, QPointF(x, y));
      last = QPointF(x, y);
      first = false;
    }
    p.restore();
  }
  // From here on coordinates count from the top of the whole image, which is why the text
  // positions add the band themselves.
  p.resetTransform();
  ChartTexts texts(p, record);
  // The titles first: the labels give way to them.
  texts.Write(QPoint(1, band - 5), QStringLiteral("(um)"));
  const QString lengthTitle = QStringLiteral("(m)");
  texts.Write(QPoint(w - 2 - p.fontMetrics().horizontalAdvance(lengthTitle), band + h - 5), lengthTitle);
  // The deviation on every second row, each centred on its row's line and
  // ending before the frame (a wider one reaches into the plot on its box).
  for (int k = 2; k <= 10; k += 2) {
    // The label for k belongs to grid line k - 1: k = 2 gives 150 - 30 = 120 at y = 18, which is
    // where the curve draws 120 um. The last one, k = 10, is -120.
    const QString label = Fmt("%.0f", hi - (hi - lo) / 10 * (k - 1));
    texts.Write(texts.EndingBefore(30, 0, band + (k - 1) * r + 5, label), label);
  }
  // The length under each column's line, apart from each other.
  for (int k = 1; k <= 10; ++k) {
    // The first label is the strip's lowest length, at the left frame line, and the last stands at
    // nine tenths of the range: for 0 to 500 m they run 0, 50, up to 450. The right end has the
    // unit instead.
    const QString label = Fmt("%.0f", lengthMin + (lengthMax - lengthMin) / 10 * (k - 1));
    texts.Write(QPoint((k - 1) * c + 30 - p.fontMetrics().horizontalAdvance(label) / 2, band + h - 5), label,
                Qt::black, texts.RowGap());
  }
  // The painter is ended before the return so that the image is handed over with no painter still
  // active on it.
  p.end();
  return chart;
}

}  // namespace

TFrmReport::TFrmReport(QWidget* parent) : QDialog(parent) {
  setObjectName("FrmReport");
  setFixedSize(699, 266);
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPointSize(8);
  setFont(f);
  Label1 = AddLabel(this, QString(), 8, 12, 120, 16);
  MaskEdit1 = new QLineEdit(this);
  MaskEdit1->setGeometry(130, 10, 90, 20);
  MaskEdit1->setMaxLength(11);
  ComboBox1 = new QComboBox(this);
  ComboBox1->addItems({QStringLiteral(">"), QStringLiteral("<")});
  ComboBox1->setGeometry(245, 10, 45, 20);
  Edit1 = new QLineEdit(this);
  Edit1->setGeometry(130, 36, 90, 20);
  Edit2 = new QLineEdit(this);
  Edit2->setGeometry(130, 62, 90, 20);
  Edit3 = new QLineEdit(this);
  Edit3->setGeometry(130, 88, 90, 20);
  AddLabel(this, "m", 224, 12, 16, 16);
  AddLabel(this, "m", 224, 38, 16, 16);
  AddLabel(this, "m", 224, 64, 16, 16);
  AddLabel(this, "um", 224, 90, 20, 16);
  // FormShow finds these three by the start of their object name and fills them in child order, so
  // they must be created from top to bottom: head length, tail length, tolerance.
  for (auto* l : {AddLabel(this, {}, 8, 38, 120, 16), AddLabel(this, {}, 8, 64, 120, 16),
                  AddLabel(this, {}, 8, 90, 120, 16)})
    l->setObjectName(QString("Caption%1").arg(children().size()));
  AddLabel(this, {}, 8, 112, 290, 120)->setObjectName("AreaCurves");
  AddLabel(this, {}, 300, 2, 390, 14)->setObjectName("Formula1");
  AddLabel(this, {}, 300, 16, 390, 56)->setObjectName("Hint1");
  AddLabel(this, {}, 300, 72, 390, 14)->setObjectName("Formula2");
  AddLabel(this, {}, 300, 86, 390, 56)->setObjectName("Hint2");
  AddLabel(this, {}, 300, 142, 240, 122)->setObjectName("Table");
  CheckBox2 = new QCheckBox(this);
  CheckBox2->setGeometry(8, 236, 280, 20);
  BitBtn1 = new QPushButton(this);
  BitBtn1->setGeometry(545, 234, 70, 26);
  BitBtn2 = new QPushButton(this);
  BitBtn2->setGeometry(620, 234, 70, 26);
  BitBtn1->setDefault(true);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
  auto* chain = new EnterChain(this);
  chain->MoveOnEnter(MaskEdit1, {Edit1});
  chain->MoveOnEnter(Edit1, {Edit2});
  chain->MoveOnEnter(Edit2, {Edit3});
  chain->MoveOnEnter(Edit3, {BitBtn1});
  // FormCreate: the settings of the run.
  MaskEdit1->setText(Fmt("%.0f", StripSettings.threshold));
  // The fields are filled from the settings only here, not in FormShow, so a reopened window keeps
  // what was last typed.
  Edit1->setText(Fmt("%.1f", StripSettings.headLength));
  Edit2->setText(Fmt("%.1f", StripSettings.tailLength));
  Edit3->setText(Fmt("%.1f", StripSettings.tolerance));
  FormShow();
}

// The window outlives a single showing, so the texts are fetched again each time to follow a
// language change made in between.
void TFrmReport::showEvent(QShowEvent* e) {
  FormShow();
  QDialog::showEvent(e);
}

void TFrmReport::FormShow() {
  setWindowTitle(L(132));
  const auto captions = findChildren<QLabel*>(QRegularExpression("^Caption"));
  const int rows[] = {133, 134, 135};
  for (int i = 0; i < captions.size() && i < 3; ++i) captions[i]->setText(L(rows[i]));
  // The results of findChild are used without a null check, so these object names must match the
  // ones set in the constructor; rename them in both places.
  findChild<QLabel*>("AreaCurves")
      ->setText(L(136) + ":\n 1 " + L(137) + "\n 2 " + L(138) + "\n 3 " + L(139) + "\n 4 " + L(142) + "\n 5 " +
                L(143) + "\n 6 " + L(140) + "\n 7 " + L(141));
  findChild<QLabel*>("Formula1")->setText(L(144));
  findChild<QLabel*>("Hint1")->setText(L(146));
  findChild<QLabel*>("Formula2")->setText(L(145));
  findChild<QLabel*>("Hint2")->setText(L(147));
  findChild<QLabel*>("Table")->setText(L(148) + "\n" + L(149) +
                                       "\n1.5<H<=2.0   40 um   25 um\n2.0<H<=3.0   50 um   30 um"
                                       "\n3.0<H<=5.0   55 um   35 um\n5.0<H<=7.0   60 um   38 um"
                                       "\n7.0<H<=10.0   80 um   42 um\n10.0<H<=12.7   100 um   60 um"
                                       "\n12.7<H<=19.0   120 um   60 um");
  CheckBox2->setText(L(report_text::kPrintPdf));
  BitBtn1->setText(QStringLiteral("Ok"));
  BitBtn2->setText(QStringLiteral("&Cancel"));
  MaskEdit1->setFocus();
}

// Expects exactly twelve digits. If the symbol can't be created or encoded, the result is a blank
// white picture of the same size, so the caller gets a usable image either way.
QImage StripBarcodePicture(const std::string& twelveDigits) {
  QImage picture(70, 100, QImage::Format_RGB32);
  picture.fill(Qt::white);
  zint_symbol* symbol = ZBarcode_Create();
  if (!symbol) return picture;
  symbol->symbology = BARCODE_EANX;
  // Zint's own text is switched off because the digits are drawn by hand below the bars.
  symbol->show_hrt = 0;
  symbol->scale = 0.5f;
  const int err = ZBarcode_Encode_and_Buffer(symbol, reinterpret_cast<const unsigned char*>(twelveDigits.data()),
                                             static_cast<int>(twelveDigits.size()), 0);
  // Codes below ZINT_ERROR are warnings, for which zint still delivers a bitmap, so they are
  // accepted.
  if (err < ZINT_ERROR && symbol->bitmap && symbol->bitmap_width > 0 && symbol->bitmap_height > 0) {
    // Bars across the 100-pixel height, turned by 90 degrees, code text under them.
    QImage bars(symbol->bitmap_width, symbol->bitmap_height, QImage::Format_RGB32);
    for (int y = 0; y < symbol->bitmap_height; ++y)
      for (int x = 0; x < symbol->bitmap_width; ++x) {
        // The bitmap holds three bytes per pixel, red, green and blue, row after row without
        // padding.
        const unsigned char* px = symbol->bitmap + 3 * (static_cast<size_t>(y) * symbol->bitmap_width + x);
        bars.setPixel(x, y, qRgb(px[0], px[1], px[2]));
      }
    // The picture is composed lying down, 100 x 70, with the bars in the upper 54 rows and the
    // text in the lower 16; the turn at the end makes it 70 x 100.
    QImage turned(100, 70, QImage::Format_RGB32);
    turned.fill(Qt::white);
    QPainter p(&turned);
    p.drawImage(QRect(2, 0, 96, 54), bars);
    QFont mono(QStringLiteral("Liberation Mono"));
    mono.setPointSize(9);
    p.setFont(mono);
    p.setPen(Qt::black);
    const std::string text = twelveDigits + std::to_string(Ean13CheckDigit(twelveDigits));
    p.drawText(QRect(0, 54, 100, 16), Qt::AlignHCenter | Qt::AlignVCenter, QString::fromStdString(text));
    p.end();
    picture = turned.transformed(QTransform().rotate(90));
  }
  // Frees the symbol together with its bitmap, which is why the pixels were copied into an image
  // first. Both the encoded and the failed case pass here.
  ZBarcode_Delete(symbol);
  return picture;
}

// Each early return leaves without a document. Only a missing template also closes the window;
// after a bad threshold, a cancelled save dialog or a failed write it stays open for another try.
bool TFrmReport::BitBtn1Click() {
  const std::string templatePath = ReportTemplatePath("StripTesk.docx");
  ReportOwnerHandle = static_cast<WindowHandle>(winId());
  if (!CheckReportTemplate(templatePath)) {
    reject();  // nothing in the form brings the template
    return false;
  }
  // The threshold first: a text that is no number stops before anything is drawn.
  std::string thresholdText = AnsiText(MaskEdit1->text());
  // Spaces are dropped so that grouped digits such as "1 000" are read as 1000.
  std::erase(thresholdText, ' ');
  double threshold = 0;
  if (!TryStrToFloat(thresholdText, threshold)) {
    ShowReportBox("'" + thresholdText + "' is not a valid floating point value", MessageIcon::Error);
    return false;
  }
  // The settings are shared and stored before the save dialog, so they keep the new values even
  // when the run is cancelled there. The other three fields are converted without the error box
  // the threshold has.
  StripSettings.threshold = static_cast<float>(threshold);
  StripSettings.headLength = StrToFloatSafe(AnsiText(Edit1->text().trimmed()));
  StripSettings.tailLength = StrToFloatSafe(AnsiText(Edit2->text().trimmed()));
  StripSettings.tolerance = StrToFloatSafe(AnsiText(Edit3->text().trimmed()));
  const StripComparison cmp = ParseStripComparison(ComboBox1->currentText().toStdString());

  StripArea a;
  {
    // The lock covers only the reading. It is released before the drawing and the modal save
    // dialog, which could otherwise hold up other users of the workspace for as long as the user
    // takes.
    MutexLock lock(WorkspaceMutex);
    const int area = CurrentArea;
    if (area >= 1 && area <= kMaxAreas) {
      const int count = AreaCurveCount[static_cast<size_t>(area)];
      // The result says whether the slot is set up, not whether it has samples: a usable slot
      // without a sample array returns true and leaves the copy empty. That is why the strip
      // search tests the copy itself.
      auto copy = [&](int k, std::vector<float>& out) REQUIRES(WorkspaceMutex) {
        if (count < k || !Usable(AreaCurves[area][k])) return false;
        if (const auto* s = SamplesOf(AreaCurves[area][k])) out = *s;
        return true;
      };
      a.slot1 = copy(1, a.s1);
      a.slot2 = copy(2, a.s2);
      // The result is ignored because the third curve is optional; the statistics then receive an
      // empty array.
      copy(3, a.s3);
      if (!a.s1.empty()) {
        // The order is fixed: the view's times become indices of slot 1, the search within them
        // sets the strip's bounds, and the bounds give the times. The set values further down are
        // read at that start, so they must follow.
        a.viewStart = SampleIndexAtTime(area, 1, ViewStart);
        a.viewEnd = SampleIndexAtTime(area, 1, ViewEnd);
        FindStripRun(a.s1, a.viewStart, a.viewEnd, StripSettings.threshold, cmp, StripStart, StripEnd);
        const TAreaCurve& c1 = AreaCurves[area][1];
        const auto idx = static_cast<size_t>(c1.SignalIndex);
        auto timeOf = [&](int32_t i) REQUIRES(WorkspaceMutex) {
          if (TimeStampedMode && idx < Stamps.size() && i >= 0 && static_cast<size_t>(i) < Stamps[idx].size())
            return Stamps[idx][static_cast<size_t>(i)];
          // Times are in days and the period in milliseconds: sample 600 at 100 ms lies 60000 /
          // 86400000 = 1/1440 day, one minute, after the start.
          return DisplaySignals[idx].StartTime + i * c1.Period / 86400000.0;
        };
        StripStartTime = timeOf(StripStart);
        StripEndTime = timeOf(StripEnd);
      }
      // A missing slot or an index outside the samples gives an empty text, which leaves the
      // placeholder's place in the report empty rather than showing a false 0.
      auto value = [&](int k, const char* f) REQUIRES(WorkspaceMutex) {
        if (count < k || !Usable(AreaCurves[area][k])) return std::string();
        const auto* s = SamplesOf(AreaCurves[area][k]);
        const int32_t i = SetIndex(area, k, StripStart, StripStartTime);
        if (!s || i < 0 || static_cast<size_t>(i) >= s->size()) return std::string();
        return Format(f, double((*s)[static_cast<size_t>(i)]));
      };
      // Reads a text curve at the strip start; a slot of another class than 7 gives an empty text.
      auto text = [&](int k) REQUIRES(WorkspaceMutex) {
        if (count < k || !Usable(AreaCurves[area][k]) || AreaCurves[area][k].CurveClass != 7) return std::string();
        const auto idx = static_cast<size_t>(AreaCurves[area][k].SignalIndex);
        const int32_t i = SetIndex(area, k, StripStart, StripStartTime);
        if (idx >= Texts.size() || i < 0 || static_cast<size_t>(i) >= Texts[idx].size()) return std::string();
        return QString::fromStdString(Texts[idx][static_cast<size_t>(i)].str()).trimmed().toStdString();
      };
      a.thickness = value(4, "%.2f");
      a.width = value(5, "%.0f");
      a.coil = text(6);
      a.kind = text(7);
    }
  }
  // The chart: deviation -150..150 um over the strip length.
  float lengthMax = 0, lengthMin = 0;
  // Mind the order: this call takes the maximum before the minimum, while StripChart takes the
  // minimum first. Without slot 1 both stay 0.
  if (a.slot1) StripLengthRange(a.s1, StripStart, StripEnd, lengthMax, lengthMin);
  PictureRecord record;
  // A null length array makes StripChart leave out the curve, here when slot 2 is not usable or no
  // strip with at least two samples was found.
  const QImage chart = StripChart(a.slot2 && StripStart < StripEnd ? &a.s1 : nullptr, a.s2, StripStart, StripEnd,
                                  lengthMin, lengthMax, record);
  LastChart = chart;
  StripStatistics st;
  if (a.slot2)
    st = ComputeStripStatistics(a.s1, a.s2, a.s3, StripStart, StripEnd, StripSettings.headLength,
                                StripSettings.tailLength, lengthMax, StripSettings.tolerance);
  // The save dialog proposes a name made only of safe parts.
  FileDialogRequest r;
  r.owner = ReportOwnerHandle;
  r.save = true;
  r.title = ReportLabel(report_text::kSaveReportAs, false);
  r.filter = "(*.docx)|*.docx";
  r.fileName = ProposedStripReportName(a.coil, a.kind, a.thickness, a.width, StripStartTime);
  const std::string out = AskReportSaveName(r);
  // A cancelled dialog ends the run here: LastChart already shows the new chart, while LastPath
  // and LastBarcode still belong to an earlier run.
  if (out.empty()) return false;
  const float length = lengthMax - lengthMin;
  // Derived entries: the body length is what head and tail leave, so 500 m with 20 m and 30 m
  // gives 450.0, and the duration turns days into seconds, so 1/1440 day gives 60.
  const ReportReplacements rep = {
      {"<User>", a.coil},
      {"<Coil No>", a.coil},
      {"<Kind>", a.kind},
      {"<Thickness>", a.thickness},
      {"<Width>", a.width},
      {"<Average thickness Deviation>", Format("%.1f", st.meanDeviation)},
      {"<Min thickness Deviation>", Format("%.1f", double(st.minDeviation))},
      {"<Max thickness Deviation>", Format("%.1f", double(st.maxDeviation))},
      {"<Strip length>", Format("%.1f", double(length))},
      {"<Strip width>", Format("%.1f", st.meanWidth)},
      {"<HL>", Format("%.1f", double(StripSettings.headLength))},
      {"<TL>", Format("%.1f", double(StripSettings.tailLength))},
      {"<BL>", Format("%.1f", double(length - StripSettings.headLength - StripSettings.tailLength))},
      {"<Tolerance>", Format("%.1f", double(StripSettings.tolerance))},
      {"<Percent>", Format("%.2f", st.percentInTolerance)},
      {"<Start time of recording>", StripStartText(StripStartTime)},
      {"<Duration>", Format("%.0f", (StripEndTime - StripStartTime) * 86400.0)},
  };
  // The encoded bytes travel in a std::string, which keeps its length and so may contain zero
  // bytes.
  auto png = [](const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toStdString();
  };
  // The chart is always passed, as picture 2; picture 1, the barcode, is added only when the coil
  // number yields digits.
  std::vector<ReportPicture> pictures{{2, png(chart)}};
  const std::string digits = BarcodeDigits(a.coil);
  // Cleared first so that a run without a barcode doesn't keep the picture of the run before.
  LastBarcode = QImage();
  if (digits.empty()) {
    WriteLog(false, "TFrmReport", 1,
             a.coil.empty() ? "no coil number: no barcode" : "coil number longer than 12 digits: no barcode");
  } else {
    LastBarcode = StripBarcodePicture(digits);
    pictures.push_back({1, png(LastBarcode)});
  }
  NoteReportPicture(chart, record);
  if (!WriteReportDocument(templatePath, out, TemplateCopy::Always, pictures, rep, CheckBox2->isChecked()))
    return false;
  LastPath = out;
  accept();
  return true;
}

TFrmReport& StripReportForm(QWidget* owner) {
  // The pointer turns null when the owner deletes the window, so the next call creates a new one
  // instead of using a dead object. `owner` counts only for the call that creates the window.
  static QPointer<TFrmReport> form;
  if (!form) form = new TFrmReport(owner);
  return *form;
}

}  // namespace zym
