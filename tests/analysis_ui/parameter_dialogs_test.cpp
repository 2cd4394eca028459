// The parameter dialogs offscreen: what they show, what Enter writes, which
// OKs they refuse (dialog open, area unchanged) and what they store.
#include "client/analysis/ui/parameter_dialogs.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "client/model/trend_tables.h"
#include "client/trend/kind_parameters.h"
#include "client/trend/spectrum.h"
#include "common/client/language_texts.h"
#include "common/program.h"
#include "client/analysis/ui/grid_curve_fit_form.h"
#include "client/config/client_settings.h"
#include "tests/support/text_fit.h"

namespace zym {
namespace {

// Reuses a running QApplication or creates one with static arguments, which must stay valid as
// long as the application does.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_analysis_ui";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

// The computations and the redraw are the trend display's; here they only count.
class QuietSteps : public KindApplySteps {
 public:
  void ComputeFilter(int) override {}
  void ComputeIntegral(int) override {}
  // Only counted, so a test can tell whether an OK asked for a new spectrum.
  void ComputeSpectrum(int) override { ++spectra; }
  void RemovePanelPopup() override {}
  void SetMaskCaption(const std::string& c) override { caption = c; }
  void Refresh() override { ++refreshes; }
  int spectra = 0, refreshes = 0;
  std::string caption;
};

// Each test works on graph area 2 of a reset workspace. Dialogs report through two hooks: steps
// counts the follow-up work they ask for, and boxes collects their messages in place of real
// message boxes.
class ParameterDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    InitLanguageTexts();
    LangIndex = 0;
    SetKindApplySteps(&steps);
    // Each message is kept as "caption|text", so one comparison covers both parts and the number
    // of messages.
    SetMessageSink([this](const MessageBoxRequest& r) { boxes.push_back(r.caption + "|" + r.text); });
    // The lock covers the rest of SetUp, as the workspace globals are written under it.
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    CurrentArea = 2;
    AreasInUse = 2;
  }
  void TearDown() override {
    // Both hooks point into this fixture, so they are taken out before it is destroyed.
    SetKindApplySteps(nullptr);
    SetMessageSink(nullptr);
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    // Put back by hand because the Fast Fourier setup test changes this global.
    SpecFreqMin = 0.1f;
  }
  // A reference into the shared workspace, for preparing an area; the caller must hold
  // WorkspaceMutex for as long as it uses it.
  static TGraphArea& Area() REQUIRES(WorkspaceMutex) { return GraphAreas[2]; }
  // A snapshot by value, which the tests compare without holding the lock themselves.
  static TGraphArea Copy() { return AreaRecord(2); }
  template <typename D>
  static void Open(D& d) {
    d.show();
    // Activates the dialog so that key presses and focus moves act as they would for a user.
    QApplication::setActiveWindow(&d);
  }
  // Replaces the whole field without pressing Enter, so the text stays exactly as given until the
  // dialog itself reformats it.
  static void Type(QLineEdit* e, const QString& text) {
    e->selectAll();
    e->setText(text);
  }
  QuietSteps steps;
  std::vector<std::string> boxes;
};

TEST_F(ParameterDialogs, SmoothingRefusesTimeConstantsUpToZero) {
  TfrmPT d;
  Open(d);
  EXPECT_EQ(d.windowTitle(), "Smoothing setup");
  EXPECT_EQ(d.MaskEdit1->text(), "0.000");
  // The value is selected on opening, so typing would replace it.
  EXPECT_EQ(d.MaskEdit1->selectedText(), "0.000");
  EXPECT_EQ(d.focusWidget(), d.MaskEdit1);
  EXPECT_EQ(d.BitBtn1->text(), "Ok");
  EXPECT_EQ(d.BitBtn2->text(), "&Cancel");
  for (const char* typed : {"0", "-5", "abc"}) {
    // Emptied each round, so the comparison below demands exactly one message per refused OK.
    boxes.clear();
    Type(d.MaskEdit1, typed);
    QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
    EXPECT_EQ(boxes, std::vector<std::string>{"System information|Smoothing time constant is error !"}) << typed;
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(Copy().PT1, 0);
  }
  // Enter turns -5 into 5.00 and moves on to OK; OK then stores 5.
  Type(d.MaskEdit1, "-5");
  QTest::keyClick(d.MaskEdit1, Qt::Key_Return);
  // Enter drops the sign, whereas OK on the same text refused it above. It also leaves two
  // decimals, where opening showed three.
  EXPECT_EQ(d.MaskEdit1->text(), "5.00");
  EXPECT_EQ(d.focusWidget(), d.BitBtn1);
  EXPECT_TRUE(d.isVisible());
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  EXPECT_EQ(d.result(), QDialog::Accepted);
  const TGraphArea g = Copy();
  EXPECT_EQ(g.KindParam, 5.0f);
  EXPECT_EQ(g.PT1, 1);
  EXPECT_EQ(g.AutoScale, 1);
  // One refresh in total: the three refused OKs asked for none.
  EXPECT_EQ(steps.refreshes, 1);
}

TEST_F(ParameterDialogs, CancelChangesNothing) {
  {
    // The inner block releases the lock before the dialog opens, so the dialog does not run under
    // the test's lock.
    MutexLock lock(WorkspaceMutex);
    Area().KindParam = 12.5f;
  }
  TfrmPT d;
  Open(d);
  EXPECT_EQ(d.MaskEdit1->text(), "12.500");
  Type(d.MaskEdit1, "3");
  QTest::mouseClick(d.BitBtn2, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  // The typed 3 is dropped; the area still holds what it had before the dialog opened.
  EXPECT_EQ(Copy().KindParam, 12.5f);
  EXPECT_EQ(Copy().PT1, 0);
  EXPECT_EQ(steps.refreshes, 0);
}

TEST_F(ParameterDialogs, DerivationChecksTheSmoothingTimeConstant) {
  TfrmDT d;
  Open(d);
  EXPECT_EQ(d.windowTitle(), "Derivative action and smoothing setup");
  // The second field is valid, so the refusal can only come from the smoothing time constant in
  // the first.
  Type(d.MaskEdit1, "0");
  Type(d.MaskEdit2, "4");
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(boxes, std::vector<std::string>{"System information|Smoothing time constant is error !"});
  EXPECT_TRUE(d.isVisible());
  // Enter: 1 to 2 (selected), 2 to OK; "%.3f" both.
  Type(d.MaskEdit1, "3");
  QTest::keyClick(d.MaskEdit1, Qt::Key_Return);
  EXPECT_EQ(d.MaskEdit1->text(), "3.000");
  EXPECT_EQ(d.focusWidget(), d.MaskEdit2);
  // Still "4" and not "4.000": a field is reformatted only by Enter in that field.
  EXPECT_EQ(d.MaskEdit2->selectedText(), "4");
  Type(d.MaskEdit2, "-2");
  QTest::keyClick(d.MaskEdit2, Qt::Key_Return);
  EXPECT_EQ(d.MaskEdit2->text(), "2.000");
  EXPECT_EQ(d.focusWidget(), d.BitBtn1);
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  const TGraphArea g = Copy();
  // The smoothing time constant goes to KindParam and the second field to KindParam2.
  EXPECT_EQ(g.KindParam, 3.0f);
  EXPECT_EQ(g.KindParam2, 2.0f);
  EXPECT_EQ(g.DT1, 1);
}

TEST_F(ParameterDialogs, GainChecksOnlyTheGain) {
  TfrmPDT d;
  Open(d);
  EXPECT_EQ(d.windowTitle(), "Derivation and smoothing proportion setup");
  Type(d.MaskEdit1, "0");
  Type(d.MaskEdit2, "0");
  Type(d.MaskEdit3, "0");
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  // All three fields are zero and only the gain is reported.
  EXPECT_EQ(boxes, std::vector<std::string>{"System information|Proportional gain factor is error !"});
  EXPECT_TRUE(d.isVisible());
  QTest::keyClick(d.MaskEdit1, Qt::Key_Return);
  EXPECT_EQ(d.focusWidget(), d.MaskEdit2);
  QTest::keyClick(d.MaskEdit2, Qt::Key_Return);
  EXPECT_EQ(d.focusWidget(), d.MaskEdit3);
  Type(d.MaskEdit3, "2");
  QTest::keyClick(d.MaskEdit3, Qt::Key_Return);
  EXPECT_EQ(d.MaskEdit3->text(), "2.000");
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  const TGraphArea g = Copy();
  // The zero time constant is stored as it is; the gain goes to KindParam3.
  EXPECT_EQ(g.KindParam, 0.0f);
  EXPECT_EQ(g.KindParam3, 2.0f);
  EXPECT_EQ(g.PDT1, 1);
}

TEST_F(ParameterDialogs, IntegralFactorZeroShowsOne) {
  TfrmSetIntegralPara d;
  Open(d);
  EXPECT_EQ(d.windowTitle(), "Integral the first curve");
  EXPECT_EQ(d.Label1->text(), "Integral factor:");
  EXPECT_EQ(d.MaskEdit1->text(), "1.000");
  // Opening alone already writes the 1 into the area, before any OK. The other dialogs' tests show
  // no such write.
  EXPECT_EQ(Copy().KindParam, 1.0f);
  Type(d.MaskEdit1, "-2.5");
  QTest::keyClick(d.MaskEdit1, Qt::Key_Return);
  EXPECT_EQ(d.MaskEdit1->text(), "2.50");
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(Copy().KindParam, 2.5f);
  EXPECT_EQ(Copy().Integral, 1);
}

TEST_F(ParameterDialogs, FftFilterBandOrderAndLayout) {
  {
    MutexLock lock(WorkspaceMutex);
    // Set beforehand so that a refused OK can be seen to leave it alone and an accepted one to
    // clear it.
    Area().FFTAmplitude = 1;
  }
  TForm14 d;
  Open(d);
  EXPECT_EQ(d.windowTitle(), "Filter design based on FFT");
  // The area has no filter yet, so the fields show their starting values, with one decimal.
  EXPECT_EQ(d.Edit1->text(), "2.0");
  EXPECT_EQ(d.Edit2->text(), "5.0");
  EXPECT_TRUE(d.Item[0]->isChecked());
  EXPECT_EQ(d.Item[3]->text(), "Bandstop");
  // Low-pass: Edit1 hidden, Edit2 at 94.
  EXPECT_FALSE(d.Edit1->isVisible());
  EXPECT_EQ(d.Edit2->x(), 94);
  EXPECT_EQ(d.Label1->x(), d.Edit2->x() + d.Edit2->width() + 5);
  EXPECT_EQ(d.focusWidget(), d.Edit2);
  EXPECT_TRUE(d.Picture[0]->isVisible());

  QTest::mouseClick(d.Item[2], Qt::LeftButton, {}, QPoint(4, d.Item[2]->height() / 2));
  EXPECT_TRUE(d.Item[2]->isChecked());
  EXPECT_TRUE(d.Edit1->isVisible());
  // A band needs two frequencies: Edit1 appears at 54 and Edit2 moves from 94 to 126 to make room.
  // The label follows 5 pixels behind Edit2.
  EXPECT_EQ(d.Edit1->x(), 54);
  EXPECT_EQ(d.Edit2->x(), 126);
  EXPECT_EQ(d.Label1->x(), 126 + d.Edit2->width() + 5);
  // The focus goes to the first visible field, which is Edit1 for a band and Edit2 for a low-pass.
  EXPECT_EQ(d.focusWidget(), d.Edit1);
  EXPECT_TRUE(d.Picture[2]->isVisible());
  EXPECT_FALSE(d.Picture[0]->isVisible());

  // The wrong order on purpose, f1 = 5 above f2 = 2.
  Type(d.Edit1, "5");
  Type(d.Edit2, "2");
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_EQ(boxes, std::vector<std::string>{"System information|The frequency is error !\r\rf2 should be more than f1."});
  EXPECT_TRUE(d.isVisible());
  EXPECT_EQ(Copy().FFTAmplitude, 1);  // checked before anything changes
  EXPECT_EQ(steps.spectra, 0);

  Type(d.Edit1, "2");
  QTest::keyClick(d.Edit1, Qt::Key_Return);
  EXPECT_EQ(d.Edit1->text(), "2.000");
  EXPECT_EQ(d.focusWidget(), d.Edit2);
  Type(d.Edit2, "5");
  QTest::keyClick(d.Edit2, Qt::Key_Return);
  EXPECT_EQ(d.focusWidget(), d.BitBtn1);
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  const TGraphArea g = Copy();
  EXPECT_EQ(g.KindParam, 2.0f);
  EXPECT_EQ(g.KindParam2, 5.0f);
  EXPECT_EQ(g.BandPass, 1);
  // The filter replaces the amplitude display: its flag is cleared and BandPass is set instead.
  EXPECT_EQ(g.FFTAmplitude, 0);
  // One spectrum for two OK clicks, as the refused one computed nothing.
  EXPECT_EQ(steps.spectra, 1);
}

TEST_F(ParameterDialogs, FftFilterShowsTheAreasFilter) {
  {
    MutexLock lock(WorkspaceMutex);
    Area().BandStop = 1;
    Area().KindParam = 1.5f;
    Area().KindParam2 = 7.25f;
  }
  // The same dialog is opened three times below, because the test is about which fields survive
  // from one showing to the next.
  TForm14 d;
  Open(d);
  EXPECT_TRUE(d.Item[3]->isChecked());
  EXPECT_EQ(d.Item[3]->text(), "Bandstop");
  EXPECT_EQ(d.Edit1->text(), "1.500");
  EXPECT_EQ(d.Edit2->text(), "7.250");
  EXPECT_TRUE(d.Edit1->isVisible());
  d.hide();
  // A high-pass area fills Edit2 only; an area without a filter keeps the last fields.
  {
    MutexLock lock(WorkspaceMutex);
    // Clears the whole record first, so BandStop does not stay set beside HighPass.
    Area() = TGraphArea{};
    Area().HighPass = 1;
    Area().KindParam = 30;
  }
  Open(d);
  EXPECT_TRUE(d.Item[1]->isChecked());
  // Left over from the band-stop showing. A high-pass has a single frequency, held in KindParam
  // and shown in Edit2.
  EXPECT_EQ(d.Edit1->text(), "1.500");
  EXPECT_EQ(d.Edit2->text(), "30.000");
  d.hide();
  {
    MutexLock lock(WorkspaceMutex);
    Area() = TGraphArea{};
  }
  Open(d);
  // With no filter flag set, the selection stays on high-pass too, not only the number.
  EXPECT_TRUE(d.Item[1]->isChecked());
  EXPECT_EQ(d.Edit2->text(), "30.000");
}

TEST_F(ParameterDialogs, FastFourierSetup) {
  {
    MutexLock lock(WorkspaceMutex);
    // 900 lies above the 600 that the field shows at most, while 0.05 is exactly the lower bound
    // of the second field.
    FFTTimeLimit = 900;
    SpecFreqMin = 0.05f;
  }
  TForm2 d;
  Open(d);
  EXPECT_EQ(d.windowTitle(), "Fast Fourier setup");
  EXPECT_EQ(d.Label1->text(), "Max allowed computing FFT time");
  EXPECT_EQ(d.Edit1->text(), "600");
  EXPECT_EQ(d.Edit2->text(), "0.05");
  // At their bounds the spin buttons change nothing.
  QTest::mouseClick(d.Up1, Qt::LeftButton);
  EXPECT_EQ(d.Edit1->text(), "600");
  QTest::mouseClick(d.Down2, Qt::LeftButton);
  EXPECT_EQ(d.Edit2->text(), "0.05");
  QTest::mouseClick(d.Down1, Qt::LeftButton);
  EXPECT_EQ(d.Edit1->text(), "599");
  QTest::mouseClick(d.Up2, Qt::LeftButton);
  // One click adds 0.05, from 0.05 to 0.10; the time field moves in steps of 1.
  EXPECT_EQ(d.Edit2->text(), "0.10");
  // The time field's lower bound is 1, so the Down click leaves it there.
  Type(d.Edit1, "1");
  QTest::mouseClick(d.Down1, Qt::LeftButton);
  EXPECT_EQ(d.Edit1->text(), "1");
  // Enter: "%.0f" / "%.2f" and the focus to OK.
  Type(d.Edit2, "0.5");
  QTest::keyClick(d.Edit2, Qt::Key_Return);
  EXPECT_EQ(d.Edit2->text(), "0.50");
  EXPECT_EQ(d.focusWidget(), d.BitBtn1);
  Type(d.Edit1, "900");
  QTest::mouseClick(d.BitBtn1, Qt::LeftButton);
  EXPECT_FALSE(d.isVisible());
  // A typed 900 is stored in full: the bound of 600 holds for the opening value and the spin
  // buttons, not for OK.
  EXPECT_EQ(FftTimeLimitSetting(), 900.0f);
  EXPECT_EQ(FftMaskFrequencySetting(), 0.5f);
  EXPECT_EQ(steps.caption, "Signal frequency less than 0.50Hz is masked");
  EXPECT_EQ(steps.refreshes, 1);
}

TEST_F(ParameterDialogs, FastFourierSetupShowsAtLeastOneSecond) {
  {
    MutexLock lock(WorkspaceMutex);
    FFTTimeLimit = 0;
  }
  TForm2 d;
  Open(d);
  // A stored limit of 0 is raised to 1, the lowest value the Down button allows.
  EXPECT_EQ(d.Edit1->text(), "1");
}

// Every text of the parameter dialogs and of the grid curve-fit form lies
// whole in its control and in the dialog, and none runs into another, in
// English, simplified and traditional Chinese (whose charset gives the
// dialogs the larger font); shown twice, the second showing keeps it so.
TEST_F(ParameterDialogs, TextsFitInEveryLanguage) {
  // The dialogs are built once and shown in every language, so each showing has to pick up the new
  // texts and font by itself.
  TfrmPT pt;
  TfrmDT dt;
  TfrmPDT pdt;
  TfrmSetIntegralPara integral;
  TForm14 filter;
  TForm2 fft;
  TForm12 fit;
  const std::pair<const char*, QWidget*> windows[] = {{"PT1", &pt},           {"DT1", &dt},           {"PDT1", &pdt},
                                                      {"integral", &integral}, {"FFT filter", &filter}, {"FFT setup", &fft},
                                                      {"curve fit", &fit}};
  // The last round repeats the first, so a dialog that grew for the larger font must also fit
  // again after going back.
  for (const auto& [lang, charset] : {std::pair<int16_t, uint8_t>{0, 1}, {1, 134}, {2, 134}, {0, 1}}) {
    LangIndex = lang;
    FontCharset = charset;
    for (const auto& [name, w] : windows) {
      SCOPED_TRACE(std::string(name) + " in language " + std::to_string(lang));
      w->show();
      EXPECT_EQ(testing_support::ClippedTexts(w), std::vector<std::string>{});
      EXPECT_EQ(testing_support::OverlappingTexts(w), std::vector<std::string>{});
      w->hide();
    }
  }
  // Each band of the FFT filter shows its fields whole as well.
  for (int item = 0; item < 4; ++item) {
    filter.show();
    // Switched while the dialog is visible, so the check sees the fields after they have moved for
    // the chosen band.
    filter.Item[item]->click();
    EXPECT_EQ(testing_support::ClippedTexts(&filter), std::vector<std::string>{}) << item;
    EXPECT_EQ(testing_support::OverlappingTexts(&filter), std::vector<std::string>{}) << item;
    filter.hide();
  }
  LangIndex = 0;
  // SetUp does not set the charset, so it is put back here for the tests that follow.
  FontCharset = 1;
}

}  // namespace
}  // namespace zym
