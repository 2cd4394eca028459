/*
 * Drives the stiffness form over made-up areas of two force and position pairs and checks what it
 * reports and saves. The fixture writes the curves into the shared workspace, then the button's
 * handler is called directly. The workspace's answer stands in for the file dialog, while its
 * lists of dialogs and message boxes show how far the handler came. Curves, language and the
 * monitoring flag are globals, so they must be set before the handler or the form reads them.
 */
#include "client/reports/ui/stiffness_report_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

#include "client/reports/stiffness_report.h"
#include "reports_ui/reports_ui_fixture.h"

namespace zym::testing {
namespace {

class StiffnessWindow : public PictureWorkspace {
 protected:
  // Area `a` in signals 10a+1..: forces rise from 0 to 5000 and fall again;
  // positions follow f = 4000 s + 200 (OS) and f = 3800 s + 100 (DS).
  void MakeArea(int a, int samples, bool zeroing) NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(WorkspaceMutex);
    std::vector<float> f, pos, f3, pos4, z;
    for (int i = 0; i < samples; ++i) {
      // Half a sine wave: with 40 samples the force starts at 0, peaks near 5000 at samples 19 and
      // 20 and returns to about 0. The OS positions invert f = 4000 s + 200 and carry an
      // alternating error of 0.001, so those points scatter around their line.
      const float force = 5000.0f * std::sin(3.14159f * i / (samples - 1));
      f.push_back(force);
      f3.push_back(force);
      pos.push_back((force - 200.0f) / 4000.0f + (i % 2 ? 0.001f : -0.001f));
      pos4.push_back((force - 100.0f) / 3800.0f);
      z.push_back(i > 1 && i < samples - 2 ? 1.0f : 0.0f);
    }
    const int base = 10 * a;
    Curve(base + 1, f, kClassAnalog, 1000, kCurveColour, a).Name = "FcyOs";
    Curve(base + 2, pos, kClassAnalog, 1000, kCurveColour, a).Name = "PosOs";
    Curve(base + 3, f3, kClassAnalog, 1000, kCurveColour, a).Name = "FcyDs";
    Curve(base + 4, pos4, kClassAnalog, 1000, kCurveColour, a).Name = "PosDs";
    // Curve() uses one number for both slot and signal, so area 1 gets its curves in slots 11 to
    // 14. They are moved to slots 1 to 4 here, still pointing at signals 11 to 14, and the old
    // slots are emptied. Separate signal numbers keep the areas from overwriting each other's
    // samples.
    for (int k = 1; k <= 4; ++k) {
      AreaCurves[a][k] = AreaCurves[a][base + k];
      AreaCurves[a][base + k] = TAreaCurve{};
    }
    AreaCurveCount[a] = 4;
    if (zeroing) {
      Curve(base + 5, z, kClassBool, 1000, kCurveColour, a);
      AreaCurves[a][5] = AreaCurves[a][base + 5];
      AreaCurves[a][base + 5] = TAreaCurve{};
      AreaCurveCount[a] = 5;
    }
  }
};

TEST_F(StiffnessWindow, MonitoringStopsAtOnce) {
  MakeArea(1, 20, false);
  MonitoringOn = 1;
  TFrmStiffnessTrace form;
  EXPECT_FALSE(form.BitBtn1Click());
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Cannot calibrate at online status!");
  MonitoringOn = 0;
}

TEST_F(StiffnessWindow, AreasCheckedFittedAndEveryPlaceholderFilled) {
  struct Case {
    bool squareRoot, zeroing;
  };
  for (const Case c : {Case{false, false}, Case{false, true}, Case{true, false}}) {
    {
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
    }
    MakeArea(1, 40, c.zeroing);
    MakeArea(2, 6, false);  // six samples: left out
    {
      MutexLock lock(WorkspaceMutex);
      AreaCurveCount[3] = 3;  // too few curves: one memo line
      AreasInUse = 3;
    }
    TFrmStiffnessTrace form;
    form.Edit2->setText("100");
    form.SquareRoot->setChecked(c.squareRoot);
    answer = Path(c.squareRoot ? "root" : "linear");
    // The list outlives one pass of the loop; without clearing it the count of one dialog below
    // would fail from the second case on.
    dialogs.clear();
    ASSERT_TRUE(form.BitBtn1Click());
    EXPECT_EQ(form.LastAreas, std::vector<int>{1});
    // The whole memo is compared: area 3 gets a line for its three curves, while area 2, with four
    // curves but too few samples, is left out without one.
    EXPECT_EQ(form.Memo1->toPlainText().toStdString(), "3 area curve number is less than 4!");
    ASSERT_EQ(dialogs.size(), 1u);
    // A search from the end limited to position 0 tests for a prefix; what follows the bracket is
    // left unchecked.
    EXPECT_EQ(dialogs[0].fileName.rfind(c.squareRoot ? "Mill Stiffness Trace Report[polynomial] "
                                                     : "Mill Stiffness Trace Report[linearity] ",
                                        0),
              0u);
    // Only area 1 has a chart: the picture ends below its row (256 pixels).
    EXPECT_EQ(form.LastPicture.size(), QSize(650, 256));
    const std::string text = TextOf(form.LastPath);
    EXPECT_EQ(text.find("<"), std::string::npos) << text.substr(0, 600);
    if (!c.squareRoot) {
      EXPECT_NE(text.find("Mill Stiffness Trace Report"), std::string::npos);
    }
  }
}

TEST_F(StiffnessWindow, TextsFitInEnglishAndChinese) {
  for (int lang : {0, 1}) {
    LangIndex = static_cast<int16_t>(lang);
    TFrmStiffnessTrace form;
    form.FormShow();
    for (QLabel* l : form.findChildren<QLabel*>())
      EXPECT_LE(l->sizeHint().width(), l->width()) << lang << " " << l->text().toStdString();
    for (QAbstractButton* b : form.findChildren<QAbstractButton*>())
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 24, b->width()) << lang << " " << b->text().toStdString();
  }
  LangIndex = 0;
}

}  // namespace
}  // namespace zym::testing
