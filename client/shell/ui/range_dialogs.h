// The range pickers (date range over the long-term archive, time range over
// the data folder's day folders) and the time converter. Each is made on
// first use without owner and kept; the rules are in
// client/shell/range_pickers.h and time_converter.h.
#pragma once

#include <QDialog>

#include <array>
#include <string>
#include <vector>

class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTimer;

namespace zym {

class TFormDateRange : public QDialog {
  Q_OBJECT
 public:
  explicit TFormDateRange(QWidget* parent = nullptr);
  QCalendarWidget* MonthCalendar1 = nullptr;  // start
  QCalendarWidget* MonthCalendar2 = nullptr;  // end
  QCheckBox* CheckBox1 = nullptr;             // second level
  QCheckBox* CheckBox2 = nullptr;             // 10-second level
  QCheckBox* CheckBox3 = nullptr;             // 60-second level
  QLineEdit* Edit1 = nullptr;                 // "%.0f days"
  QLabel* PathLabel = nullptr;
  QPushButton* Btn1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  // On showing: captions, the path label, the check.
  void PrepareShow();
  // The levels from the span; Edit1 the day count.
  void Check();
  // OK: the search of the first checked level, then close with OK.
  void Btn1Click();
  std::vector<std::string> MemoLines() const;
};

class TFormTimeRange : public QDialog {
  Q_OBJECT
 public:
  explicit TFormTimeRange(QWidget* parent = nullptr);
  QCalendarWidget* MonthCalendar1 = nullptr;
  QCalendarWidget* MonthCalendar2 = nullptr;
  QComboBox* ComboBox1 = nullptr;  // start hour
  QComboBox* ComboBox2 = nullptr;  // start minute
  QComboBox* ComboBox3 = nullptr;  // end hour
  QComboBox* ComboBox4 = nullptr;  // end minute
  QLabel* Label1 = nullptr;        // span in minutes
  QLabel* PathLabel = nullptr;
  QPushButton* Btn1 = nullptr;
  QPlainTextEdit* Memo1 = nullptr;

  void PrepareShow();
  void Check();
  void Btn1Click();
  // Start and end as minutes from 1899-12-30.
  int64_t StartMinute() const;
  int64_t EndMinute() const;
  // Sets the controls from minutes (tests and the creation defaults).
  void SetRange(int64_t startMinute, int64_t endMinute);
  std::vector<std::string> MemoLines() const;
};

class TfrmUTC : public QDialog {
  Q_OBJECT
 public:
  explicit TfrmUTC(QWidget* parent = nullptr);
  QTimer* Timer1 = nullptr;
  std::array<QLineEdit*, 9> Edit{};  // Edit1..Edit8 at [1..8]
  std::array<QLabel*, 7> Labels{};   // Label10 and the six field labels

  void PrepareShow();
  void Timer1Timer();
  void Edit4Change();
  void Edit7Change();
};

TFormDateRange& DateRangeForm();
TFormTimeRange& TimeRangeForm();
TfrmUTC& UtcForm();

}  // namespace zym
