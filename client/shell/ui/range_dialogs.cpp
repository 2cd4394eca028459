/*
 * Lets the user pick data files by dates or by minutes, and converts between local time and time
 * stamps. In both range dialogs PrepareShow sets the texts and calls Check, a changed date or time
 * calls Check again, and Btn1Click searches, fills Memo1 and accepts, after which the caller reads
 * MemoLines. The converter is driven by the change signals of its edits instead. The forms are
 * kept between openings, so PrepareShow must run before each showing to bring language and folders
 * up to date.
 */
#include "client/shell/ui/range_dialogs.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

#include "client/controls/ui/ui_text.h"
#include "client/shell/range_pickers.h"
#include "client/shell/time_converter.h"
#include "client/shell/ui/file_pickers.h"
#include "common/client/language_texts.h"
#include "common/convert.h"
#include "common/datetime.h"
#include "common/program.h"
#include "common/settings.h"

namespace zym {

namespace {

QString Txt(const std::string& s) { return AnsiToQString(s); }

QString OkText() {
  // A language without this text falls back to "Ok".
  const std::string* s = LangSingle(CurrentLangStr(), 1);
  return s ? Txt(*s) : QStringLiteral("Ok");
}

// Must use the same day count that DateOfDay decodes, since SetRange writes the calendars through
// one and StartMinute reads them through the other.
int64_t DayOfDate(const QDate& d) { return DaysFromCivil(d.year(), d.month(), d.day()); }

QDate DateOfDay(int64_t day) {
  DateTimeParts p;
  // A day number that cannot be decoded gives an invalid QDate.
  if (!DecodeDateTime(static_cast<double>(day), p)) return {};
  return QDate(p.year, p.month, p.day);
}

std::vector<std::string> Lines(const QPlainTextEdit* memo) {
  std::vector<std::string> out;
  // Blank lines are dropped, so an empty memo gives an empty list. The text is UTF-8 both here and
  // in Fill; Txt is meant for the ANSI language texts.
  for (const QString& line : memo->toPlainText().split(QLatin1Char('\n')))
    if (!line.isEmpty()) out.push_back(line.toStdString());
  return out;
}

void Fill(QPlainTextEdit* memo, const std::vector<std::string>& lines) {
  QStringList list;
  for (const std::string& l : lines) list << QString::fromStdString(l);
  memo->setPlainText(list.join(QLatin1Char('\n')));
}

QComboBox* NumberBox(QWidget* parent, int count, const char* name) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  // The items run 00, 01, 02 and so on, so an item's index is its number. SetRange, StartMinute
  // and EndMinute depend on that.
  for (int i = 0; i < count; ++i) box->addItem(QStringLiteral("%1").arg(i, 2, 10, QLatin1Char('0')));
  return box;
}

}  // namespace

// ---- Date range ----

TFormDateRange::TFormDateRange(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormDateRange"));
  setModal(true);
  MonthCalendar1 = new QCalendarWidget(this);
  MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
  MonthCalendar2 = new QCalendarWidget(this);
  MonthCalendar2->setObjectName(QStringLiteral("MonthCalendar2"));
  const QDate today = QDate::currentDate();
  // Set before the signals are connected, so Check does not run on a half-built dialog.
  MonthCalendar1->setSelectedDate(today.addDays(-31));
  MonthCalendar2->setSelectedDate(today);
  CheckBox1 = new QCheckBox(this);
  CheckBox2 = new QCheckBox(this);
  CheckBox3 = new QCheckBox(this);
  CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
  CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
  CheckBox3->setObjectName(QStringLiteral("CheckBox3"));
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setReadOnly(true);
  PathLabel = new QLabel(this);
  Btn1 = new QPushButton(this);
  Btn1->setObjectName(QStringLiteral("Btn1"));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* cal = new QHBoxLayout;
  cal->setSpacing(3);
  cal->addWidget(MonthCalendar1);
  cal->addWidget(MonthCalendar2);
  auto* levels = new QHBoxLayout;
  for (QWidget* w : {static_cast<QWidget*>(CheckBox1), static_cast<QWidget*>(CheckBox2),
                     static_cast<QWidget*>(CheckBox3)})
    levels->addWidget(w);
  levels->addStretch(1);
  auto* row = new QHBoxLayout;
  Edit1->setMinimumWidth(120);
  row->addWidget(Edit1);
  row->addStretch(1);
  row->addWidget(Btn1);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(3, 3, 3, 3);
  v->addLayout(cal);
  v->addWidget(PathLabel);
  v->addLayout(levels);
  v->addLayout(row);
  v->addWidget(Memo1, 1);
  // A click on the date already selected sends clicked but not selectionChanged, so it too
  // restores the suggested levels. When both signals come, Check runs twice with the same result.
  connect(MonthCalendar1, &QCalendarWidget::clicked, this, [this] { Check(); });
  connect(MonthCalendar2, &QCalendarWidget::clicked, this, [this] { Check(); });
  connect(MonthCalendar1, &QCalendarWidget::selectionChanged, this, [this] { Check(); });
  connect(MonthCalendar2, &QCalendarWidget::selectionChanged, this, [this] { Check(); });
  // The default button answers the Enter key.
  Btn1->setDefault(true);
  connect(Btn1, &QPushButton::clicked, this, [this] { Btn1Click(); });
}

void TFormDateRange::PrepareShow() {
  const TLangStr& t = CurrentLangStr();
  setWindowTitle(Txt(t.Label[771] + " - " + t.Label[770]));
  PathLabel->setText(Txt(t.Label[777] + " LTADir = " + LongTermFolder(ServerSettings) + " (Config.csv)"));
  CheckBox1->setText(Txt(t.Label[774]));
  CheckBox2->setText(Txt(t.Label[775]));
  CheckBox3->setText(Txt(t.Label[776]));
  Btn1->setText(OkText());
  // Also resets the level boxes to the suggestion for the selected dates, whatever was ticked at
  // the last opening.
  Check();
}

// Ticks the levels that LevelsForDays suggests for the span. The user may change the ticks
// afterwards and Btn1Click takes them as they stand, but the next date change overwrites them.
void TFormDateRange::Check() {
  const int64_t days = RangeDays(DayOfDate(MonthCalendar1->selectedDate()), DayOfDate(MonthCalendar2->selectedDate()));
  const LevelChecks levels = LevelsForDays(days);
  CheckBox1->setChecked(levels.second);
  CheckBox2->setChecked(levels.tenSecond);
  CheckBox3->setChecked(levels.sixtySecond);
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f days", static_cast<double>(days));
  Edit1->setText(QString::fromLatin1(buf));
}

void TFormDateRange::Btn1Click() {
  const LevelChecks levels{CheckBox1->isChecked(), CheckBox2->isChecked(), CheckBox3->isChecked()};
  const int64_t start = DayOfDate(MonthCalendar1->selectedDate()), end = DayOfDate(MonthCalendar2->selectedDate());
  // Start and end may be the same day. A reversed range, or no level ticked, leaves the dialog
  // open without a message.
  if (start > end || !(levels.second || levels.tenSecond || levels.sixtySecond)) return;
  // Cleared before the search, so a search that fails does not leave the former list behind.
  Memo1->clear();
  BusyCursor busy;
  const auto files = DateRangeSearch(LongTermFolder(ServerSettings), levels, start, end);
  // No result keeps the dialog open. A result with an empty list still accepts, and the caller
  // then gets no lines.
  if (!files) return;
  Fill(Memo1, *files);
  accept();
}

std::vector<std::string> TFormDateRange::MemoLines() const { return Lines(Memo1); }

// ---- Time range ----

TFormTimeRange::TFormTimeRange(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("FormTimeRange"));
  setModal(true);
  MonthCalendar1 = new QCalendarWidget(this);
  MonthCalendar1->setObjectName(QStringLiteral("MonthCalendar1"));
  MonthCalendar2 = new QCalendarWidget(this);
  MonthCalendar2->setObjectName(QStringLiteral("MonthCalendar2"));
  ComboBox1 = NumberBox(this, 24, "ComboBox1");
  ComboBox2 = NumberBox(this, 60, "ComboBox2");
  ComboBox3 = NumberBox(this, 24, "ComboBox3");
  ComboBox4 = NumberBox(this, 60, "ComboBox4");
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  PathLabel = new QLabel(this);
  Btn1 = new QPushButton(this);
  Btn1->setObjectName(QStringLiteral("Btn1"));
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  auto* grid = new QGridLayout;
  grid->setSpacing(3);
  grid->addWidget(MonthCalendar1, 0, 0, 1, 2);
  grid->addWidget(MonthCalendar2, 0, 2, 1, 2);
  grid->addWidget(ComboBox1, 1, 0);
  grid->addWidget(ComboBox2, 1, 1);
  grid->addWidget(ComboBox3, 1, 2);
  grid->addWidget(ComboBox4, 1, 3);
  auto* row = new QHBoxLayout;
  row->addWidget(Label1, 1);
  row->addWidget(Btn1);
  auto* v = new QVBoxLayout(this);
  v->setContentsMargins(3, 3, 3, 3);
  v->addLayout(grid);
  v->addWidget(PathLabel);
  v->addLayout(row);
  v->addWidget(Memo1, 1);
  // End = now - 30 minutes, start one hour before, in whole minutes.
  const QDateTime now = QDateTime::currentDateTime();
  // Local time as one count of minutes, so that subtracting can cross midnight: at 00:20 the range
  // becomes 22:50 to 23:50 of the day before.
  const int64_t nowMinute = DayOfDate(now.date()) * 1440 + now.time().hour() * 60 + now.time().minute();
  // Comes before the connections below, so the six changes do not each call Check.
  SetRange(nowMinute - 90, nowMinute - 30);
  for (QCalendarWidget* c : {MonthCalendar1, MonthCalendar2}) {
    connect(c, &QCalendarWidget::clicked, this, [this] { Check(); });
    connect(c, &QCalendarWidget::selectionChanged, this, [this] { Check(); });
  }
  for (QComboBox* b : {ComboBox1, ComboBox2, ComboBox3, ComboBox4})
    connect(b, &QComboBox::currentIndexChanged, this, [this] { Check(); });
  Btn1->setDefault(true);
  connect(Btn1, &QPushButton::clicked, this, [this] { Btn1Click(); });
}

void TFormTimeRange::SetRange(int64_t startMinute, int64_t endMinute) {
  // Rounds down for negative numbers as well: minute -1 belongs to day -1, where plain division
  // would give day 0 and a negative time of day. What is left after taking off the day is thus 0
  // to 1439.
  const auto floorDay = [](int64_t m) { return m >= 0 ? m / 1440 : -((-m + 1439) / 1440); };
  const int64_t sd = floorDay(startMinute), ed = floorDay(endMinute);
  MonthCalendar1->setSelectedDate(DateOfDay(sd));
  MonthCalendar2->setSelectedDate(DateOfDay(ed));
  // Minute 1530 is day 1 with 90 minutes left, so the boxes show 01 and 30.
  ComboBox1->setCurrentIndex(static_cast<int>((startMinute - sd * 1440) / 60));
  ComboBox2->setCurrentIndex(static_cast<int>((startMinute - sd * 1440) % 60));
  ComboBox3->setCurrentIndex(static_cast<int>((endMinute - ed * 1440) / 60));
  ComboBox4->setCurrentIndex(static_cast<int>((endMinute - ed * 1440) % 60));
}

// Reverses SetRange: day 1 at 01:30 gives 1440 + 60 + 30 = 1530.
int64_t TFormTimeRange::StartMinute() const {
  return DayOfDate(MonthCalendar1->selectedDate()) * 1440 + ComboBox1->currentIndex() * 60 + ComboBox2->currentIndex();
}

int64_t TFormTimeRange::EndMinute() const {
  return DayOfDate(MonthCalendar2->selectedDate()) * 1440 + ComboBox3->currentIndex() * 60 + ComboBox4->currentIndex();
}

void TFormTimeRange::PrepareShow() {
  const TLangStr& t = CurrentLangStr();
  setWindowTitle(Txt(t.Label[772]));
  PathLabel->setText(Txt(t.Label[777] + " Path = " + DataFolder(ServerSettings) + " (Config.csv)"));
  Btn1->setText(OkText());
  Check();
}

// Shows the length in minutes. It is negative while the end lies before the start; whether a range
// may be searched is left to TimeRangeAccepted.
void TFormTimeRange::Check() {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.0f ", static_cast<double>(EndMinute() - StartMinute()));
  Label1->setText(QString::fromLatin1(buf) + Txt(CurrentLangStr().Label[773]));
}

void TFormTimeRange::Btn1Click() {
  // A range that is not accepted leaves the dialog open without a message.
  if (!TimeRangeAccepted(StartMinute(), EndMinute())) return;
  Memo1->clear();
  BusyCursor busy;
  const auto files = TimeRangeSearch(DataFolder(ServerSettings), StartMinute(), EndMinute());
  // As in the date dialog, only a missing result keeps the dialog open; an empty list is accepted.
  if (!files) return;
  Fill(Memo1, *files);
  accept();
}

std::vector<std::string> TFormTimeRange::MemoLines() const { return Lines(Memo1); }

// ---- Time converter ----

TfrmUTC::TfrmUTC(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("frmUTC"));
  setModal(true);
  auto* grid = new QGridLayout(this);
  for (int i = 0; i < 7; ++i) Labels[static_cast<std::size_t>(i)] = new QLabel(this);
  Labels[0]->setObjectName(QStringLiteral("Label10"));
  grid->addWidget(Labels[0], 0, 0, 1, 4);
  // Counted from 1, so that an index matches the number in the object name.
  for (int i = 1; i <= 8; ++i) {
    auto* e = new QLineEdit(this);
    e->setObjectName(QStringLiteral("Edit%1").arg(i));
    e->setMinimumWidth(190);
    Edit[static_cast<std::size_t>(i)] = e;
  }
  // Rows: now (time, ms, ns); typed time -> ms, ns; typed ns -> time.
  grid->addWidget(Labels[1], 1, 0);
  grid->addWidget(Edit[1], 1, 1);
  grid->addWidget(Labels[4], 1, 2);
  grid->addWidget(Edit[2], 1, 3);
  grid->addWidget(Edit[3], 1, 4);
  grid->addWidget(Labels[2], 2, 0);
  grid->addWidget(Edit[4], 2, 1);
  grid->addWidget(Labels[5], 2, 2);
  grid->addWidget(Edit[8], 2, 3);
  grid->addWidget(Edit[5], 2, 4);
  grid->addWidget(Labels[3], 3, 0);
  grid->addWidget(Edit[6], 3, 1);
  grid->addWidget(Labels[6], 3, 2);
  grid->addWidget(Edit[7], 3, 4);
  // Leaves Edit4 and Edit7 as the two fields for typing; the others show results.
  for (int i : {1, 2, 3, 6, 8, 5}) Edit[static_cast<std::size_t>(i)]->setReadOnly(true);
  Timer1 = new QTimer(this);
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // textChanged also fires for text set by code, so the values Timer1Timer puts into Edit4 and
  // Edit7 fill the fields that depend on them.
  connect(Edit[4], &QLineEdit::textChanged, this, [this] { Edit4Change(); });
  connect(Edit[7], &QLineEdit::textChanged, this, [this] { Edit7Change(); });
}

void TfrmUTC::PrepareShow() {
  const TLangStr& t = CurrentLangStr();
  setWindowTitle(Txt(t.Label[765]));
  Labels[0]->setText(Txt(t.Label[766] + " = UTC + ( 1970, 1, 1, 0, 0, 0, 0 ) + 8 hour"));
  for (int i = 1; i <= 3; ++i) Labels[static_cast<std::size_t>(i)]->setText(Txt(t.Label[766]));
  for (int i = 4; i <= 6; ++i) Labels[static_cast<std::size_t>(i)]->setText(Txt(t.Label[767]));
  // Fills the current time and any empty input, so the dialog opens with values in place.
  Timer1Timer();
}

// Reads the clock once, so that the text, the milliseconds and the nanoseconds all belong to the
// same instant.
void TfrmUTC::Timer1Timer() {
  const int64_t wall = LocalWallClockMs();
  const int64_t ms = WallMsToStampMs(wall);
  const QString nowText = QString::fromStdString(WallMsText(wall));
  Edit[1]->setText(nowText);
  Edit[2]->setText(QString::number(ms));
  Edit[3]->setText(QString::number(StampMsToNs(ms)));
  // Only an empty input is filled; what the user has typed stays.
  if (Edit[4]->text().isEmpty()) Edit[4]->setText(nowText);
  if (Edit[7]->text().isEmpty()) Edit[7]->setText(QString::number(StampMsToNs(ms)));
}

void TfrmUTC::Edit4Change() {
  // A typed time that is no date leaves the stamps as they were.
  const auto ms = LocalTextToStampMs(Edit[4]->text().toStdString());
  if (!ms) return;
  Edit[8]->setText(QString::number(*ms));
  Edit[5]->setText(QString::number(StampMsToNs(*ms)));
}

void TfrmUTC::Edit7Change() {
  const std::string text = Trim(Edit[7]->text().toStdString());
  int64_t ns = 0;
  // Text that does not parse goes through StrToInt64Safe, and Edit6 is rewritten in either case.
  // Edit4Change differs here: it returns early and keeps its old results.
  if (!TryStrToInt64(text, ns)) ns = StrToInt64Safe(text);
  Edit[6]->setText(QString::fromStdString(StampNsToLocalText(ns)));
}

TFormDateRange& DateRangeForm() {
  // The QPointer turns null when the form is deleted, so the next call builds a new one instead of
  // returning a dead reference. Without a parent the form is not destroyed along with the main
  // window.
  static QPointer<TFormDateRange> form;
  if (!form) form = new TFormDateRange(nullptr);
  return *form;
}

TFormTimeRange& TimeRangeForm() {
  // The default range is set in the constructor only, so a later opening shows the range chosen
  // last.
  static QPointer<TFormTimeRange> form;
  if (!form) form = new TFormTimeRange(nullptr);
  return *form;
}

TfrmUTC& UtcForm() {
  // Typed values last between openings, since PrepareShow fills only empty inputs.
  static QPointer<TfrmUTC> form;
  if (!form) form = new TfrmUTC(nullptr);
  return *form;
}

}  // namespace zym
