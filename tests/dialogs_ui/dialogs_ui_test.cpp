// The dialogs driven offscreen: Enter walks the edits to OK, OK and Cancel
// change the tables, "By PDI" disables the crown references, the legend
// windows come back where they were, a language switch relabels.
#include <gtest/gtest.h>

#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <cstdlib>

#include "client/config/client_settings.h"
#include "client/dialogs/ui/area_view_dialogs.h"
#include "client/dialogs/ui/profile_dialogs.h"
#include "client/dialogs/ui/setup_dialogs.h"
#include "client/editors/ui/s7_var_dialog.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "tests/support/text_fit.h"

namespace zym {
namespace {

// Creates the one QApplication on first use. QApplication keeps references to argc and argv, so
// these are static like the object itself. The platform has to be chosen before the constructor
// runs; a QT_QPA_PLATFORM already set in the environment wins over "offscreen".
QApplication& App() {
  static int argc = 1;
  static char name[] = "dialogs_ui_test";
  static char* argv[] = {name, nullptr};
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Gives each test English texts, fresh tables and area 1 as the current one, which is why the
// tests look for results in GraphAreas[1]. Message boxes are collected in messages_ instead of
// being shown.
class Dialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    // A static initialiser runs once per process, so the language texts are loaded for the first
    // test and kept for the others.
    static bool texts = [] {
      InitLanguageTexts();
      return true;
    }();
    (void)texts;
    LangIndex = 0;
    ResetClientSettings();
    messages_.clear();
    // The sink captures this fixture, so TearDown has to remove it before the object goes away.
    SetMessageSink([this](const MessageBoxRequest& r) { messages_.push_back(r.text); });
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ResetCursorState();
    CurrentArea = 1;
  }
  void TearDown() override {
    SetMessageSink(nullptr);
    LangIndex = 0;
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  static void Enter(QWidget* w) { QTest::keyClick(w, Qt::Key_Return); }
  // Sends real key presses after clearing, so the edit's own key handling takes part, which
  // setText would bypass.
  static void Type(QLineEdit* e, const char* text) {
    e->clear();
    QTest::keyClicks(e, QString::fromLatin1(text));
  }
  std::vector<std::string> messages_;
};

TEST_F(Dialogs, AreaRangeRefusesAndEnterWalksToOk) {
  TFormMaxMin* d = AreaMaxMinDialog();
  d->Edit1->setText("5");
  d->Edit2->setText("5");
  d->show();
  // A widget reports focus only while its window is the active one, so without this line the
  // hasFocus checks would fail.
  QApplication::setActiveWindow(d);
  EXPECT_FALSE(d->Ok);
  Enter(d->Edit1);
  EXPECT_TRUE(d->Edit2->hasFocus());
  Enter(d->Edit2);
  EXPECT_TRUE(d->BitBtn1->hasFocus());
  QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
  // The refused range leaves one message, the dialog open and Ok false, so a caller cannot take
  // 5/5 for an answer. With "abc" read as 0 the same button then accepts 0 over -1 and rewrites
  // the edit before closing.
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_EQ(messages_[0], CurrentLangStr().Message[73]);
  EXPECT_TRUE(d->isVisible());
  EXPECT_FALSE(d->Ok);
  Type(d->Edit1, "abc");
  Type(d->Edit2, "-1");
  QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
  EXPECT_TRUE(d->Ok);
  EXPECT_EQ(d->Edit1->text(), "0.000");
  EXPECT_FALSE(d->isVisible());
}

TEST_F(Dialogs, AreaLimitsOkAndCancel) {
  TfrmSetHighLower* d = AreaLimitsDialog();
  d->show();
  QApplication::setActiveWindow(d);
  EXPECT_TRUE(d->ByPercent->isChecked());
  EXPECT_EQ(d->MaskEdits[0]->text(), "       2.000");
  Type(d->MaskEdits[0], "7");
  Enter(d->MaskEdits[0]);
  // Enter both rewrites the text in its 12-character form and moves on; the loop below carries the
  // focus over the remaining edits to OK.
  EXPECT_EQ(d->MaskEdits[0]->text(), "       7.000");
  EXPECT_TRUE(d->MaskEdits[1]->hasFocus());
  for (int i = 1; i < 4; ++i) Enter(d->MaskEdits[i]);
  EXPECT_TRUE(d->BitBtn1->hasFocus());
  d->ByValue->setChecked(true);
  QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
  {
    // The lock is held just for these reads and is released before the dialog is shown and clicked
    // again.
    MutexLock lock(WorkspaceMutex);
    EXPECT_FLOAT_EQ(GraphAreas[1].LimitHH, 7);
    EXPECT_EQ(GraphAreas[1].LimitsShown, 1);
    EXPECT_EQ(GraphAreas[1].LimitAbsolute, 1);
  }
  d->show();
  EXPECT_TRUE(d->ByValue->isChecked());
  QTest::mouseClick(d->BitBtn2, Qt::LeftButton);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(GraphAreas[1].LimitsShown, 0);
  // Cancel switches the lines off but does not undo the 7 stored by the earlier OK.
  EXPECT_FLOAT_EQ(GraphAreas[1].LimitHH, 7);
}

TEST_F(Dialogs, StatisticsSpinAndOk) {
  {
    MutexLock lock(WorkspaceMutex);
    // Set before the dialog is shown, since the edits are filled from the tables at that moment.
    OnlineTime = 600000;
  }
  TfrmSetStat* d = StatSetupDialog();
  d->show();
  QApplication::setActiveWindow(d);
  EXPECT_EQ(d->Edit1->text(), "600");
  EXPECT_EQ(d->Edit4->text(), "1");
  EXPECT_EQ(d->Edit7->text(), "100.0");
  // The spin stops at 600, so Down changes nothing; the 30 typed next is below that stop and is
  // still accepted.
  QTest::mouseClick(d->SpinButton1->Down, Qt::LeftButton);
  EXPECT_EQ(d->Edit1->text(), "600");
  Type(d->Edit1, "30");
  Type(d->Edit3, "-45");
  Type(d->Edit4, "0");
  for (QLineEdit* e : {d->Edit1, d->Edit2, d->Edit3, d->Edit4, d->Edit6, d->Edit7}) Enter(e);
  EXPECT_TRUE(d->BitBtn1->hasFocus());
  QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
  MutexLock lock(WorkspaceMutex);
  EXPECT_DOUBLE_EQ(StatTime, 30000);
  EXPECT_DOUBLE_EQ(OnlineTime, 45000);
  EXPECT_EQ(ExportEveryN.load(), 1);
}

TEST_F(Dialogs, CrownByPdiDisablesTheReferencesYetStoresThem) {
  CrownDialog* d = CrownSetupDialog(false);
  d->show();
  QApplication::setActiveWindow(d);
  EXPECT_EQ(d->UpperEdit->text(), "1");
  EXPECT_EQ(d->LowerEdit->text(), "-1");
  d->ByValue->setChecked(true);
  Type(d->UpperEdit, "1900");
  Type(d->LowerEdit, "2100");
  // click() goes through the same path as a user's click, and it comes after the typing because
  // the edits are disabled from here on. OK still stores their texts and the "by value" choice, so
  // nothing typed is lost while PDI is in use.
  d->CheckBox1->click();
  EXPECT_TRUE(d->CheckBox1->isChecked());
  EXPECT_FALSE(d->RadioGroup1->isEnabled());
  EXPECT_FALSE(d->UpperEdit->isEnabled());
  EXPECT_FALSE(d->LowerEdit->isEnabled());
  EXPECT_TRUE(d->PdiUpper->isEnabled());
  QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(GraphAreas[1].Profile, 2);
  EXPECT_EQ(GraphAreas[1].CrownByPDI, 1);
  EXPECT_EQ(GraphAreas[1].CrownByValue, 1);
  EXPECT_FLOAT_EQ(GraphAreas[1].CrownUpper, 1900);
  EXPECT_FLOAT_EQ(GraphAreas[1].CrownLower, 2100);
}

TEST_F(Dialogs, FlatnessEnterRewritesAndRefusesABadRange) {
  FlatnessDialog* d = FlatnessSetupDialog(false);
  d->show();
  QApplication::setActiveWindow(d);
  Type(d->MaxEdit, "12");
  Enter(d->MaxEdit);
  EXPECT_EQ(d->MaxEdit->text(), "      12.000");
  EXPECT_TRUE(d->MinEdit->hasFocus());
  Type(d->MaxEdit, "abc");
  Type(d->MinEdit, "0");
  QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
  ASSERT_EQ(messages_.size(), 1u);
  // "abc" counts as 0, which is not above the minimum of 0, so OK reports the bad range and leaves
  // Profile untouched.
  EXPECT_EQ(messages_[0], CurrentLangStr().Message[18]);
  EXPECT_TRUE(d->isVisible());
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(GraphAreas[1].Profile, 0);
  }
  // The refused dialog is still open, so the test closes it itself.
  d->reject();
}

TEST_F(Dialogs, LegendWindowReturnsToItsLastPlace) {
  CompanionBarWindow* w = CrownBarWindow();
  ShowCrownBarWindow();
  EXPECT_TRUE(w->windowFlags() & Qt::WindowStaysOnTopHint);
  w->move(120, 80);
  w->close();
  // Closing records the position in the two globals. They are compared with what the window
  // reports, not with 120 and 80, so the check holds even if the platform placed it elsewhere.
  EXPECT_EQ(CrownBarLeft, w->x());
  EXPECT_EQ(CrownBarTop, w->y());
  const int left = CrownBarLeft, top = CrownBarTop;
  // Moved away while closed, so the old place can come back only through the recorded position.
  w->move(0, 0);
  ShowCrownBarWindow();
  EXPECT_EQ(w->x(), left);
  EXPECT_EQ(w->y(), top);
  EXPECT_EQ(w->Layout.shapes[1].top, w->height() / 2);
  w->close();
}

TEST_F(Dialogs, LanguageSwitchRelabelsAnOpenDialog) {
  TfrmSetTimeBase* d = TimeBaseDialog();
  d->show();
  const QString english = d->Labels[4]->text();
  // The index has to change before RelabelOpenDialogs, which brings the labels into the language
  // now selected. TearDown sets it back to 0.
  LangIndex = 1;
  RelabelOpenDialogs();
  EXPECT_NE(d->Labels[4]->text(), english);
  EXPECT_FALSE(d->Labels[4]->text().isEmpty());
  d->reject();
}

TEST_F(Dialogs, AlignShowsItsOperatorAgain) {
  TfrmAlignSet* d = AlignDialog();
  // Tag 2 selects the X-Y alignment, so OK sets XYAlign; it has to be in place before the button
  // is pressed.
  d->Tag = 2;
  d->show();
  QApplication::setActiveWindow(d);
  d->ComboBox1->setCurrentText("=");
  Type(d->MaskEdit1, "600");
  Enter(d->MaskEdit1);
  EXPECT_EQ(d->MaskEdit1->text(), "  600.000");
  QTest::mouseClick(d->BitBtn1, Qt::LeftButton);
  // Changed while the dialog is hidden, so the "=" seen after the next show must come from the
  // area and not from what the combo box last held.
  d->ComboBox1->setCurrentText(">");
  d->show();
  EXPECT_EQ(d->ComboBox1->currentText(), "=");
  d->reject();
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(GraphAreas[1].XYAlign, 1);
}

// Every text of the area view, setup and profile dialogs lies whole in its
// control and none runs into another, in English, simplified and
// traditional Chinese (whose charset gives the dialogs the larger font).
TEST_F(Dialogs, TextsFitInEveryLanguage) {
  // Builds its own windows, with flatness and crown in both variants, so that the bars and the X-Y
  // map are measured alike.
  TFormMaxMin maxMin;
  TfrmMoldWidthSetup mold;
  TForm7 mark;
  TfrmSetHighLower limits;
  TfrmSetLineWidth lineWidth;
  TfrmBOOLHeightInterval boolHeight;
  TFormAreaComment comment;
  TFormFFTstyle fftStyle;
  TfrmDataFind find;
  TfrmSetStat stat;
  TfrmSetTimeBase timeBase;
  TfrmAlignSet align;
  FlatnessDialog flatness(false), flatnessXY(true);
  CrownDialog crown(false), crownXY(true);
  QWidget* const windows[] = {&maxMin, &mold,     &mark,     &limits,     &lineWidth, &boolHeight, &comment, &fftStyle,
                              &find,   &stat,     &timeBase, &align,      &flatness,  &flatnessXY, &crown,   &crownXY};
  for (const auto& [lang, charset] : {std::pair<int16_t, uint8_t>{0, 1}, {1, 134}, {2, 134}}) {
    // Language and charset are both set before the windows are shown, since texts and font
    // together decide what fits.
    LangIndex = lang;
    FontCharset = charset;
    for (QWidget* w : windows) {
      SCOPED_TRACE(std::string(w->metaObject()->className()) + " in language " + std::to_string(lang));
      w->show();
      // Comparing with an empty list, not just its size, makes a failure print the texts
      // concerned.
      EXPECT_EQ(testing_support::ClippedTexts(w), std::vector<std::string>{});
      EXPECT_EQ(testing_support::OverlappingTexts(w), std::vector<std::string>{});
      w->hide();
    }
  }
  // TearDown restores the language but not the charset, so it is put back here.
  FontCharset = 1;
}

}  // namespace
}  // namespace zym
