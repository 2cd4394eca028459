/*
 * Drives the strip report form over one made-up coil and checks the suggested file name, the
 * strip's limits, the chart and barcode pictures and the text of the saved document. The fixture
 * fills seven curves in area 1, five of numbers and two of texts, and the button's handler reads
 * them from the shared workspace. The threshold is typed into the form, and the workspace's answer
 * plays the file dialog, an empty one meaning cancel. Both must be set before the handler is
 * called.
 */
#include "client/reports/ui/strip_report_window.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <regex>

#include "client/reports/strip_report.h"
#include "common/datetime.h"
#include "reports_ui/reports_ui_fixture.h"

namespace zym::testing {
namespace {

class StripReportWindow : public PictureWorkspace {
 protected:
  // Length 0..500 m over 51 samples; the strip is where the length exceeds 0.
  void MakeStrip(const std::string& coil) NO_THREAD_SAFETY_ANALYSIS {
    MutexLock lock(WorkspaceMutex);
    std::vector<float> len, dev, width, thick, setWidth;
    for (int i = 0; i <= 50; ++i) {
      // The length is 0 at sample 0 and 10 at sample 1, so the strip starts at index 1, not 0, and
      // ends at index 50 with 500 m. That gives the report's strip length of 500 - 10 = 490.
      len.push_back(10.0f * i);
      dev.push_back(i % 2 ? 10.0f : -20.0f);
      width.push_back(1250);
      thick.push_back(2.5f);
      setWidth.push_back(1250);
    }
    for (int c = 1; c <= 7; ++c) {
      const std::vector<float>& v = c == 1 ? len : c == 2 ? dev : c == 3 ? width : c == 4 ? thick : setWidth;
      // Curves 6 and 7 carry zeros as samples; their content is the text filled in below, one
      // entry for each of the 51 samples.
      TAreaCurve& k = Curve(c, c <= 5 ? v : std::vector<float>(51, 0), c <= 5 ? kClassAnalog : 7, 1000);
      k.Port = 1;
    }
    for (int c : {6, 7}) {
      if (Texts.size() <= static_cast<size_t>(c)) Texts.resize(static_cast<size_t>(c) + 1);
      Texts[static_cast<size_t>(c)].assign(51, ShortString<kTextLength>());
      for (auto& t : Texts[static_cast<size_t>(c)]) t = c == 6 ? coil : std::string("5052");
    }
    CurrentArea = 1;
    // The view covers seconds 3 to 40 only, yet the strip is expected from sample 1 to 50: its
    // limits come from the length curve, not from the view.
    ViewStart = kStart + 3 * kSecond;
    ViewEnd = kStart + 40 * kSecond;
  }
};

TEST_F(StripReportWindow, WritesTheReportWithChartAndBarcode) {
  MakeStrip("A123");
  TFrmReport form;
  form.MaskEdit1->setText("5");
  answer = Path("out");
  ASSERT_TRUE(form.BitBtn1Click());
  ASSERT_EQ(dialogs.size(), 1u);
  // Coil, second text, thickness 2.50 with its point turned into an underscore, width, then the
  // time of the strip's first sample: 08:00:00 plus one second.
  EXPECT_EQ(dialogs[0].fileName, "A123 5052 2_50x1250 20240305_080001.docx");
  EXPECT_EQ(form.StripStart, 1);
  EXPECT_EQ(form.StripEnd, 50);
  // The 600 x 200 chart under a band for its unit.
  EXPECT_EQ(form.LastChart.size(), QSize(600, 218));
  EXPECT_EQ(form.LastBarcode.size(), QSize(70, 100));
  // The answer had no extension; the form adds it.
  EXPECT_EQ(form.LastPath, Path("out.docx"));
  const std::string text = TextOf(Path("out.docx"));
  // No placeholder is left, nor one the strip report never fills ("<Title>").
  std::smatch left;
  EXPECT_FALSE(std::regex_search(text, left, std::regex("<[#A-Za-z0-9][A-Za-z0-9 .()%]*>"))) << left.str();
  EXPECT_NE(text.find("A123"), std::string::npos);
  EXPECT_EQ(MediaCount(Path("out.docx")), 2);
  EXPECT_NE(text.find("Strip length\n490.0"), std::string::npos) << text;
  EXPECT_NE(text.find("Body length\n470.0"), std::string::npos) << text;
}

// A threshold that is no number ends in a message box before any dialog opens. With a valid one
// the dialog is reached, and the coil's slashes have become underscores in the suggested name.
TEST_F(StripReportWindow, UnsafeCoilAndBadThreshold) {
  MakeStrip("A/../B");
  TFrmReport form;
  form.MaskEdit1->setText("x1");
  answer.clear();
  EXPECT_FALSE(form.BitBtn1Click());
  EXPECT_TRUE(dialogs.empty());
  ASSERT_EQ(boxes.size(), 1u);
  form.MaskEdit1->setText("5");
  EXPECT_FALSE(form.BitBtn1Click());  // cancelled
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].fileName.find('/'), std::string::npos);
  EXPECT_EQ(dialogs[0].fileName.rfind("A_.._B ", 0), 0u);
}

TEST_F(StripReportWindow, TextsFitInEnglishAndChinese) {
  for (int lang : {0, 1}) {
    LangIndex = static_cast<int16_t>(lang);
    TFrmReport form;
    form.FormShow();
    for (QLabel* l : form.findChildren<QLabel*>()) {
      const QSize need = l->sizeHint();
      EXPECT_LE(need.width(), l->width()) << lang << " " << l->text().toStdString();
      EXPECT_LE(need.height(), l->height()) << lang << " " << l->text().toStdString();
    }
    for (QAbstractButton* b : form.findChildren<QAbstractButton*>())
      EXPECT_LE(b->fontMetrics().horizontalAdvance(b->text()) + 24, b->width()) << lang << " " << b->text().toStdString();
  }
  LangIndex = 0;
}

TEST_F(StripReportWindow, BarcodePictureIsTurnedAndHoldsBars) {
  const QImage img = StripBarcodePicture("590123412345");
  ASSERT_EQ(img.size(), QSize(70, 100));
  int dark = 0;
  for (int y = 0; y < 100; ++y) dark += qGray(img.pixel(10, y)) < 128;
  EXPECT_GT(dark, 10);  // bars run across the picture's height after the turn
}

}  // namespace
}  // namespace zym::testing
