// The long-term merge dialog offscreen: its defaults, the limit fields of the
// time base, the folder choice through the file-dialog service, Ok refused
// without a folder, a too long range kept in the dialog, and the menu
// command presetting the big-data folder.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCalendarWidget>
#include <QComboBox>
#include <QDate>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "client/config/client_settings.h"
#include "client/imports/ui/long_term_dialog.h"
#include "common/client/language_texts.h"
#include "common/program.h"

namespace zym {
namespace {

void EnsureApp() {
  static int argc = 1;
  static char name[] = "test_imports_ui";
  static char* argv[] = {name, nullptr};
  if (!QApplication::instance()) new QApplication(argc, argv);
  InitLanguageTexts();
}

TEST(LongTermDialog, DefaultsLimitsAndFolderChoice) {
  EnsureApp();
  TfrmLongTerm d;
  d.show();
  QApplication::processEvents();
  // The longest range time base 1 s takes: 31 days, today the last.
  EXPECT_EQ(d.MonthCalendar1->selectedDate(), QDate::currentDate().addDays(-30));
  EXPECT_EQ(d.MonthCalendar2->selectedDate(), QDate::currentDate());
  EXPECT_EQ(d.ComboBox1->count(), 60);
  EXPECT_EQ(d.Edit1->text(), "31");
  d.ComboBox1->setCurrentIndex(1);
  EXPECT_EQ(d.Edit1->text(), "62");
  EXPECT_EQ(d.Edit2->text(), "2.000");
  EXPECT_EQ(d.Edit3->text(), "0.170");
  EXPECT_EQ(d.MonthCalendar2->x(), d.MonthCalendar1->geometry().right() + 1 + 10);
  EXPECT_EQ(d.width() - (d.BitBtn2->geometry().right() + 1), 20);
  EXPECT_TRUE(d.windowTitle().startsWith("Seconds merge of long-term data - "));

  // No folder: Ok is off. A chosen folder gets its "/".
  EXPECT_FALSE(d.BitBtn1->isEnabled());
  std::vector<FileDialogRequest> asked;
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return FileDialogAnswer{{"/data/big"}, 1};
  });
  d.Button1->click();
  SetFileDialogService(nullptr);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_TRUE(asked[0].chooseFolder);
  EXPECT_EQ(asked[0].title, "Select Zym BigData directory");
  EXPECT_EQ(d.Edit4->text(), "/data/big/");
  EXPECT_TRUE(d.BitBtn1->isEnabled());

  // A range beyond 31 x k days: the box, the dialog stays.
  std::vector<MessageBoxRequest> boxes;
  SetMessageSink([&](const MessageBoxRequest& r) { boxes.push_back(r); });
  d.ComboBox1->setCurrentIndex(0);
  d.MonthCalendar1->setSelectedDate(QDate::currentDate().addDays(-40));
  d.BitBtn1->click();
  SetMessageSink(nullptr);
  EXPECT_EQ(d.LastResult().outcome, MergeOutcome::kTooLong);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text.substr(0, 4), "41\r\r");
  EXPECT_TRUE(d.isVisible());
}

TEST(LongTermDialog, MenuCommandPresetsTheBigDataFolder) {
  EnsureApp();
  const std::string saved = DirSignalTree;
  DirSignalTree = "/plant/tree";
  QTimer::singleShot(0, [] {
    if (TfrmLongTerm* d = LongTermDialog()) d->reject();
  });
  SecondsmergeoflongtermdataClick(nullptr);
  TfrmLongTerm* first = LongTermDialog();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->Edit4->text(), "/plant/tree/BigData/");
  EXPECT_EQ(PrepareLongTermDialog(nullptr), first);  // made once
  DirSignalTree = saved;
  delete first;
}

}  // namespace
}  // namespace zym
