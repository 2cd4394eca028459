#include "client/analysis/ui/spc_form.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QKeyEvent>
#include <QStyle>
#include <QTextEdit>
#include <QFontMetrics>

#include "client/analysis/ui/ui_text.h"
#include "client/canvas/canvas.h"
#include "client/controls/ui/dialog_keys.h"
#include "client/controls/ui/enter_chain.h"
#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"

namespace zym {

namespace {

constexpr int kClientHeight = 375;
// The charts keep their width; the text columns take what their texts need.
constexpr int kChartWidth = 725 - 126 - 65 - 135;
// Label rows of the statistics lines, in the order SPCCalc gives them, and of
// the grade hint.
constexpr int kFirstStatisticsLabel = 823;
constexpr int kGradeHintLabel = 850;

QTextEdit* MakeMemo(QWidget* parent, int width) {
  auto* m = new QTextEdit(parent);
  m->setReadOnly(true);
  m->setLineWrapMode(QTextEdit::NoWrap);
  m->setGeometry(0, 0, width, kClientHeight);
  QString hint = UiText(CurrentLangStr().Label[kGradeHintLabel]);
  for (const char* line : {"0.00 <= D <0.67", "0.67 <= C <1.00", "1.00 <= B <1.33", "1.33 <= A <1.67",
                           "1.67 <= A+<2.00", "2.00 <= A++"})
    hint += QChar('\r') + QString(line);
  m->setToolTip(hint);
  return m;
}

void SetLines(QTextEdit* memo, const std::vector<std::string>& lines, bool right) {
  QString text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += QString::fromStdString(lines[i]);
  }
  memo->setPlainText(text);
  if (right) {
    memo->selectAll();
    memo->setAlignment(Qt::AlignRight);
    QTextCursor c = memo->textCursor();
    c.clearSelection();
    memo->setTextCursor(c);
  }
}

// The width a text column needs for the widest of `texts` in its font.
int ColumnWidth(const QTextEdit& memo, const QStringList& texts, int least) {
  const QFontMetrics fm(memo.font());
  int widest = 0;
  for (const QString& t : texts) widest = std::max(widest, fm.horizontalAdvance(t));
  // The frame, the document margins and the vertical scroll bar.
  const int chrome = 2 * memo.frameWidth() + 2 * static_cast<int>(memo.document()->documentMargin()) +
                     memo.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
  return std::max(least, widest + chrome);
}

}  // namespace

// A tool window of the main window: above it, never above other windows.
TfrmSPC::TfrmSPC(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                         Qt::WindowCloseButtonHint),
      ppm_(analysis::MakePpmTable()) {
  setAutoFillBackground(false);
  setFont(QFont("Microsoft Sans Serif", 8));
  // Enter on its button presses it; Enter nothing takes calculates.
  AnswerDialogKeys(*this);
  memo1_ = MakeMemo(this, 126);
  memo2_ = MakeMemo(this, 65);
  // Every statistics label in every language, and the widest value a
  // line can hold ("-9999999999.999", "2.000E-00").
  QStringList labels;
  for (const TLangStr& l : LangStrs)
    for (int row = kFirstStatisticsLabel; row < kGradeHintLabel; ++row)
      labels << UiText(l.Label[static_cast<std::size_t>(row)]);
  memo1_->setFixedWidth(ColumnWidth(*memo1_, labels, 126));
  memo2_->setFixedWidth(ColumnWidth(*memo2_, {QStringLiteral("-9999999999.999"), QStringLiteral("-2.000E-00")}, 65));
  memo2_->move(memo1_->width(), 0);
  const int chartLeft = memo2_->x() + memo2_->width() + 135;
  setFixedSize(chartLeft + kChartWidth, kClientHeight);
  auto title = [this, chartLeft](const char* text, int y) {
    auto* t = new QLabel(text, this);
    t->setGeometry(chartLeft + 166, y, 59, 14);
    t->setAlignment(Qt::AlignCenter);
    t->setStyleSheet("QLabel { color: white; background: rgb(192,192,192); font-weight: bold; font-size: 10pt; }");
  };
  title("x-chart", 0);
  // Between the two charts, clear of the R chart's top line.
  title("R-chart", kClientHeight - 110 - 17);
  panel1_ = new QWidget(this);
  panel1_->setGeometry(memo2_->x() + memo2_->width(), 253, 135, 120);
  panel1_->setStyleSheet("background: rgb(192,192,192);");
  l5_ = new QLabel(panel1_);
  l5_->setGeometry(1, 1, 128, 15);
  checkBox1_ = new QCheckBox(QString::fromUtf8("平均值作为目标值"), panel1_);
  checkBox1_->setGeometry(2, 17, 130, 18);
  checkBox1_->setChecked(true);
  l1_ = new QLabel(QString::fromUtf8("目标值:"), panel1_);
  l2_ = new QLabel(QString::fromUtf8("目标值上限:"), panel1_);
  l3_ = new QLabel(QString::fromUtf8("目标值下限:"), panel1_);
  int y = 39;
  for (QLabel* l : {l1_, l2_, l3_}) {
    l->setGeometry(5, y, 68, 17);
    l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    y += y == 39 ? 19 : 20;
  }
  edit1_ = new QLineEdit("100", panel1_);
  edit2_ = new QLineEdit("120", panel1_);
  edit3_ = new QLineEdit("80", panel1_);
  edit1_->setGeometry(74, 34, 58, 19);
  edit2_->setGeometry(74, 54, 58, 19);
  edit3_->setGeometry(74, 74, 58, 19);
  button2_ = new QPushButton(panel1_);
  button2_->setGeometry(40, 98, 65, 21);
  button2_->setDefault(true);
  connect(button2_, &QPushButton::clicked, this, [this] { Button2Click(); });
  // Enter moves on: Edit1 -> Edit2 -> Edit3 -> the calculate button.
  auto* chain = new EnterChain(this);
  chain->MoveOnEnter(edit1_, {edit2_});
  chain->MoveOnEnter(edit2_, {edit3_});
  chain->MoveOnEnter(edit3_, {button2_});
  for (QLineEdit* e : {edit1_, edit2_, edit3_})
    connect(e, &QLineEdit::editingFinished, e, [e] { e->setText(e->text().trimmed()); });

  const int left = panel1_->x() + panel1_->width();
  geo_ = analysis::MakeSpcGeometry(left, width(), kClientHeight);
  move(SpcLeft, SpcTop);
  MutexLock lock(WorkspaceMutex);
  SetSpcForm(this);
}

TfrmSPC::~TfrmSPC() {
  MutexLock lock(WorkspaceMutex);
  SetSpcForm(nullptr);
}

bool TfrmSPC::MeanAsTarget() const { return checkBox1_->isChecked(); }
std::string TfrmSPC::TargetText() const { return edit1_->text().toStdString(); }

void TfrmSPC::SetLimitTexts(const std::string& target, const std::string& upper, const std::string& lower) {
  edit1_->setText(QString::fromStdString(target));
  edit2_->setText(QString::fromStdString(upper));
  edit3_->setText(QString::fromStdString(lower));
}

void TfrmSPC::SetTitle(const std::string& title) { l5_->setText(UiText(title)); }

void TfrmSPC::SPCCalc() {
  analysis::SpcInputs in;
  in.signalValid = signalIndex_ >= 0 && static_cast<std::size_t>(signalIndex_) < Samples.size();
  if (in.signalValid) in.samples = Samples[static_cast<std::size_t>(signalIndex_)];
  in.first = first_;
  in.last = last_;
  in.target = edit1_->text().toStdString();
  in.upper = edit2_->text().toStdString();
  in.lower = edit3_->text().toStdString();
  in.chartWidth = geo_.W;
  const analysis::SpcMemo memo = analysis::SPCCalc(results_, in, ppm_);
  labels_ = memo.labels;
  SetLines(memo1_, LabelsInLanguage(), true);
  SetLines(memo2_, memo.values, false);
}

std::vector<std::string> TfrmSPC::LabelsInLanguage() const {
  // Only the full statistics table has twins; an error line stays as it is.
  constexpr std::size_t kLines = kGradeHintLabel - kFirstStatisticsLabel;
  if (labels_.size() != kLines) return labels_;
  const auto& table = CurrentLangStr().Label;
  std::vector<std::string> out;
  for (std::size_t i = 0; i < kLines; ++i) {
    const std::string& twin = table[kFirstStatisticsLabel + i];
    out.push_back(twin.empty() ? labels_[i] : platform::AnsiToUtf8(twin));
  }
  return out;
}

void TfrmSPC::Draw() {
  ops_ = analysis::SpcChartOps(results_, geo_, width(), kClientHeight);
  update();
}

void TfrmSPC::Button2Click() {
  {
    MutexLock lock(WorkspaceMutex);
    SPCCalc();
  }
  Draw();
}

void TfrmSPC::showEvent(QShowEvent* e) {
  QWidget::showEvent(e);
  const TLangStr& l = CurrentLangStr();
  const TLangStr& s = SystemRuleLangStr();
  button2_->setText(UiText(l.Message[107]));
  l1_->setText(UiText(l.Label[583] + ":"));
  l2_->setText(UiText(l.Label[652] + ":"));
  l3_->setText(UiText(l.Label[653] + ":"));
  checkBox1_->setText(UiText(s.Label[651]));
  setWindowTitle(UiText(s.Label[626]));
  // The statistics lines follow the language too.
  if (!labels_.empty()) SetLines(memo1_, LabelsInLanguage(), true);
  const QString hint = UiText(l.Label[kGradeHintLabel]);
  for (QTextEdit* m : {memo1_, memo2_}) {
    QString tip = m->toolTip();
    m->setToolTip(hint + tip.mid(tip.indexOf('\r')));
  }
}

void TfrmSPC::paintEvent(QPaintEvent*) {
  if (ops_.empty()) ops_ = analysis::SpcChartOps(results_, geo_, width(), kClientHeight);
  Canvas cv(this);
  // Labels on the window's silver: a curve running through one leaves it
  // readable. Lifted clear of their own lines, they hide none of those.
  cv.SetBkMode(BkMode::Opaque);
  cv.SetBkColor(analysis::kSpcSilver);
  cv.SetTextColor(analysis::kSpcBlue);
  cv.SelectFont(CanvasFont("Arial", 14));
  // A label above its line ends a pixel above it, however tall the face.
  const int aboveLift = cv.TextHeight() + 1 - 13;
  for (const analysis::SpcDrawOp& op : ops_) {
    switch (op.kind) {
      case analysis::SpcDrawOp::kFill: cv.FillRect(op.x, op.y, op.x2, op.y2, op.color); break;
      case analysis::SpcDrawOp::kSolidPen: cv.SetPen(PenStyle::Solid, 1, op.color); break;
      case analysis::SpcDrawOp::kDottedPen: cv.SetPen(PenStyle::Dot, 1, op.color); break;
      case analysis::SpcDrawOp::kMoveTo: cv.MoveTo(op.x, op.y); break;
      case analysis::SpcDrawOp::kLineTo: cv.LineTo(op.x, op.y); break;
      case analysis::SpcDrawOp::kTextColor: cv.SetTextColor(op.color); break;
      case analysis::SpcDrawOp::kText:
        cv.TextOut(op.x, op.above ? op.y - std::max(0, aboveLift) : op.y, QString::fromStdString(op.text));
        break;
    }
  }
}

void TfrmSPC::changeEvent(QEvent* e) {
  QWidget::changeEvent(e);
  if (e->type() == QEvent::ActivationChange && !isActiveWindow()) {
    SpcLeft = frameGeometry().x();
    SpcTop = frameGeometry().y();
  }
}

void TfrmSPC::keyPressEvent(QKeyEvent* e) {
  // Escape closes it, as it closes every other window of the program.
  if (e->key() == Qt::Key_Escape && e->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(e);
}

void TfrmSPC::hideEvent(QHideEvent* e) {
  SpcLeft = frameGeometry().x();
  SpcTop = frameGeometry().y();
  QWidget::hideEvent(e);
}

}  // namespace zym
