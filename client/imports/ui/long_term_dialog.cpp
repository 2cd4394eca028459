/*
 * Collects a range of days, a time base in seconds and a folder in one modal window and hands them
 * to RunLongTermMerge. The constructor makes the widgets without captions, Relabel gives them
 * their texts, and FormShow measures those texts to place everything, so it needs them set first.
 * PrepareLongTermDialog reuses the window while it lives: dates and time base stay from the last
 * use, the folder is set anew. The merge's outcome decides whether the window closes.
 */
#include "client/imports/ui/long_term_dialog.h"

#include <algorithm>
#include <utility>

#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>

#include "client/controls/ui/modal_loops.h"
#include "client/config/client_settings.h"
#include "client/controls/ui/ui_text.h"
#include "client/controls/ui/window_titles.h"
#include "client/model/trend_tables.h"
#include "common/client/language_texts.h"
#include "common/datetime.h"

namespace zym {

namespace {

// Becomes null by itself when the window is destroyed, for instance with its owner; the next
// PrepareLongTermDialog then makes a new one.
QPointer<TfrmLongTerm> g_dialog;

// The days time base 1 s allows (31 x k for k seconds).
constexpr int kMergeDaysPerSecond = 31;
// Label rows of the folder button and its hint; the single texts of Ok and
// Cancel.
constexpr int kSelectDirectoryText = 921, kSelectBigDataText = 922;
constexpr int kSingleConfirm = 1, kSingleCancel = 6;

// Midnight of the day, for the end date as well: the request carries days without a time of day.
TDateTime DayOf(const QDate& d) { return EncodeTDateTime(d.year(), d.month(), d.day(), 0, 0, 0, 0); }

QLineEdit* ReadOnlyEdit(QWidget* parent) {
  auto* e = new QLineEdit(parent);
  e->setReadOnly(true);
  return e;
}

}  // namespace

TfrmLongTerm::TfrmLongTerm(QWidget* owner) : ZymDialog(owner) {
  setObjectName("frmLongTerm");
  setWindowFlag(Qt::MSWindowsFixedSizeDialogHint, true);
  ApplyDialogFont();
  MonthCalendar1 = new QCalendarWidget(this);
  MonthCalendar1->setObjectName("MonthCalendar1");
  MonthCalendar2 = new QCalendarWidget(this);
  MonthCalendar2->setObjectName("MonthCalendar2");
  MonthCalendar1->setGeometry(8, 8, 262, 180);
  MonthCalendar2->setGeometry(280, 8, 262, 180);
  Label1 = new QLabel(this);
  Label1->setGeometry(8, 198, 150, 21);
  ComboBox1 = new QComboBox(this);
  ComboBox1->setObjectName("ComboBox1");
  // Item 0 is "1", so the time base is the index plus one wherever it is read. The first item
  // added also changes the current index; the slot is connected only later and does not run for
  // it.
  for (int i = 1; i <= 60; ++i) ComboBox1->addItem(QString::number(i));
  ComboBox1->setGeometry(160, 198, 56, 21);
  Label2 = new QLabel(this);
  Label2->setGeometry(220, 198, 40, 21);
  Label3 = new QLabel(this);
  Label3->setGeometry(8, 226, 150, 21);
  Edit1 = ReadOnlyEdit(this);
  Edit1->setObjectName("Edit1");
  Edit1->setGeometry(160, 226, 56, 21);
  Label4 = new QLabel(this);
  Label4->setGeometry(222, 226, 80, 21);
  Edit2 = ReadOnlyEdit(this);
  Edit2->setObjectName("Edit2");
  Edit2->setGeometry(304, 226, 56, 21);
  Label5 = new QLabel(this);
  Label5->setGeometry(366, 226, 70, 21);
  Edit3 = ReadOnlyEdit(this);
  Edit3->setObjectName("Edit3");
  Edit3->setGeometry(438, 226, 56, 21);
  Button1 = new QPushButton(this);
  Button1->setObjectName("Button1");
  Button1->setGeometry(8, 256, 120, 25);
  Edit4 = ReadOnlyEdit(this);
  Edit4->setObjectName("Edit4");
  Edit4->setGeometry(134, 258, 250, 21);
  BitBtn1 = new QPushButton(this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setDefault(true);
  BitBtn2 = new QPushButton(this);
  BitBtn2->setObjectName("BitBtn2");
  resize(563, 290);

  // FormCreate: the longest range the first time base takes, 31 days up to
  // today (a start 31 days back made 32, which Ok refused).
  const QDate today = QDate::currentDate();
  // Both ends count, so the start lies 30 days back: with today 31 March it is 1 March, 31 days in
  // all.
  MonthCalendar1->setSelectedDate(today.addDays(-(kMergeDaysPerSecond - 1)));
  MonthCalendar2->setSelectedDate(today);

  connect(ComboBox1, &QComboBox::currentIndexChanged, this, [this] { ComboBox1Change(); });
  connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });
  connect(BitBtn2, &QPushButton::clicked, this, [this] { reject(); });
  // Without a folder there is nothing to merge from.
  connect(Edit4, &QLineEdit::textChanged, this, [this](const QString& t) { BitBtn1->setEnabled(!t.isEmpty()); });
  // The field starts empty and textChanged comes only with a change, so the first state has to be
  // set by hand.
  BitBtn1->setEnabled(false);
}

void TfrmLongTerm::Relabel() {
  BitBtn1->setText(SingleText(kSingleConfirm));
  BitBtn2->setText(SingleText(kSingleCancel));
  Button1->setText(LabelText(kSelectDirectoryText));
  Button1->setToolTip(LabelText(kSelectBigDataText));
  setWindowTitle(LabelTextRule(529) + " - " + LabelTextRule(531));
  Label1->setText(LabelText(530) + ":");
  Label2->setText(LabelText(94));  // "Sec"
  Label3->setText(LabelText(532) + ":");
  Label4->setText(LabelText(533) + ":");
  Label5->setText(LabelText(534) + ":");
}

void TfrmLongTerm::FormShow() {
  // Calendars wide enough for their day names in the current face; the end
  // calendar 10 px right of the start one; the form ends with it.
  for (QCalendarWidget* c : {MonthCalendar1, MonthCalendar2})
    c->resize(std::max(262, c->sizeHint().width()), 180);
  // QRect::right() is the last pixel inside, hence the + 1 below: a calendar at 8, 262 wide, has
  // right() 269, and the second one starts at 280.
  const QRect c1 = MonthCalendar1->geometry();
  MonthCalendar2->move(c1.right() + 1 + 10, c1.top());
  // As wide as its title too, the buttons at the right edge of that width.
  const int width = MonthCalendar2->geometry().right() + 1 + 8;
  // With calendars 262 wide the second ends at 542, which asks for 550, so the minimum of 563
  // holds unless the title or wider calendars need more.
  setFixedSize(std::max({width, 563, WidthForTitle(windowTitle())}), 290);
  // The captions take their texts' widths (they differ by language); the
  // fields follow them.
  const int fieldX = std::max({160, 8 + Label1->sizeHint().width() + 4, 8 + Label3->sizeHint().width() + 4});
  // The captions start at x = 8 and end 4 px before the fields: with fieldX 160 they are 148 wide
  // and end at 156.
  Label1->resize(fieldX - 12, Label1->height());
  Label3->resize(fieldX - 12, Label3->height());
  ComboBox1->move(fieldX, ComboBox1->y());
  Label2->move(fieldX + ComboBox1->width() + 4, Label2->y());
  // x runs along the row, each field and label starting where the one before ended. From 160,
  // Edit1's 56 px and a gap of 6 put Label4 at 222.
  int x = fieldX;
  for (auto [edit, label] : {std::pair<QLineEdit*, QLabel*>{Edit1, Label4}, {Edit2, Label5}}) {
    edit->move(x, edit->y());
    x += edit->width() + 6;
    label->setGeometry(x, label->y(), label->sizeHint().width(), label->height());
    x += label->width() + 2;
  }
  Edit3->move(x, Edit3->y());
  // "this->" is needed because the local width hides the method. At 563 px the right edge is 543,
  // Cancel starts at 468 and Ok at 385, and Edit4 takes the room left before Ok.
  const int right = this->width() - 20;
  BitBtn2->setGeometry(right - 75, 256, 75, 25);
  BitBtn1->setGeometry(right - 75 - 8 - 75, 256, 75, 25);
  Edit4->setGeometry(Edit4->x(), Edit4->y(), BitBtn1->x() - 8 - Edit4->x(), Edit4->height());
  // Fills the limits for the present time base, since the combo box signals only a change.
  ComboBox1Change();
}

void TfrmLongTerm::ComboBox1Change() {
  const MergeLimitTexts t = MergeLimits(ComboBox1->currentIndex() + 1);
  Edit1->setText(QString::fromStdString(t.days));
  Edit2->setText(QString::fromStdString(t.months));
  Edit3->setText(QString::fromStdString(t.years));
}

void TfrmLongTerm::Button1Click() {
  std::string path;
  // The present folder goes in as the starting one, in the file system's encoding; the field
  // changes only when the dialog returns true, so a cancelled choice keeps the old folder.
  if (SelectFolderDialog(static_cast<WindowHandle>(winId()), CurrentLangStr().Label[kSelectBigDataText], path,
                         QFile::encodeName(Edit4->text()).toStdString()))
    Edit4->setText(QFile::decodeName(path.c_str()));
}

void TfrmLongTerm::BitBtn1Click() {
  LongTermMergeRequest request;
  request.owner = static_cast<WindowHandle>(winId());
  request.startDate = DayOf(MonthCalendar1->selectedDate());
  request.endDate = DayOf(MonthCalendar2->selectedDate());
  request.timeBase = ComboBox1->currentIndex() + 1;
  request.folder = QFile::encodeName(Edit4->text()).toStdString();
  // Stored before the outcome is looked at, so LastResult also tells of a merge that left the
  // dialog open.
  last_ = RunLongTermMerge(request);
  // A merge that could not move or create its file closes the window just as a finished one does;
  // after the other outcomes the entries stay for another try.
  switch (last_.outcome) {
    case MergeOutcome::kDone:
    case MergeOutcome::kNotMoved:
    case MergeOutcome::kCannotCreate:
      accept();
      break;
    default:  // refused, too big or cancelled: the dialog stays
      break;
  }
}

TfrmLongTerm* LongTermDialog() { return g_dialog.data(); }

TfrmLongTerm* PrepareLongTermDialog(QWidget* owner) {
  // The owner counts only when the window is made; a later call with another owner gets the
  // existing window under its first one.
  if (!g_dialog) g_dialog = new TfrmLongTerm(owner);
  // Replaces a folder picked earlier on each call. The text is never empty, so setting it in a new
  // window also enables Ok through textChanged.
  g_dialog->Edit4->setText(QFile::decodeName((DirSignalTree + "/BigData/").c_str()));
  return g_dialog.data();
}

void SecondsmergeoflongtermdataClick(QWidget* owner) { ExecModal(*PrepareLongTermDialog(owner)); }

}  // namespace zym
