// The long-term merge dialog: the range of days, the time base and the
// big-data folder; Ok runs the merge of client/imports/long_term_merge.h.
#pragma once

#include <QString>

#include "client/controls/ui/dialog_base.h"
#include "client/imports/long_term_merge.h"
#include "common/workspace_lock.h"

class QCalendarWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace zym {

class TfrmLongTerm : public ZymDialog {
 public:
  explicit TfrmLongTerm(QWidget* owner = nullptr);

  QCalendarWidget* MonthCalendar1 = nullptr;  // start date
  QCalendarWidget* MonthCalendar2 = nullptr;  // end date
  QComboBox* ComboBox1 = nullptr;             // time base "1".."60" s
  QLineEdit* Edit1 = nullptr;                 // maximum days
  QLineEdit* Edit2 = nullptr;                 // months
  QLineEdit* Edit3 = nullptr;                 // years
  QLineEdit* Edit4 = nullptr;                 // the big-data folder
  QPushButton* Button1 = nullptr;             // folder choice
  QPushButton* BitBtn1 = nullptr;             // Ok
  QPushButton* BitBtn2 = nullptr;             // Cancel
  QLabel* Label1 = nullptr;                   // time base
  QLabel* Label2 = nullptr;                   // "Sec"
  QLabel* Label3 = nullptr;                   // days
  QLabel* Label4 = nullptr;                   // months
  QLabel* Label5 = nullptr;                   // years

  void Relabel() override;
  void ComboBox1Change();
  void Button1Click();
  void BitBtn1Click();
  // What the last Ok came to.
  const MergeResult& LastResult() const { return last_; }

 protected:
  void FormShow() override;

 private:
  MergeResult last_;
};

// The menu command: the dialog made on first use, Edit4 set to the default
// signal-tree folder + "/BigData/", shown modally.
void SecondsmergeoflongtermdataClick(QWidget* owner) EXCLUDES(WorkspaceMutex);
// The dialog once made (nullptr before), and its preparation without the
// modal loop (tests).
TfrmLongTerm* LongTermDialog();
TfrmLongTerm* PrepareLongTermDialog(QWidget* owner);

}  // namespace zym
