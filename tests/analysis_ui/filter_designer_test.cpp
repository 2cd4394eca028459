// The FIR designer window offscreen: the first show, the type clicks, drags
// with the mouse, the hover readout, the IIR switch and the axis labels. The
// design is the run's one state, so each test starts it afresh.
#include "client/analysis/ui/filter_designer.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QRadioButton>
#include <QTest>

#include <functional>

#include "client/analysis/fir_design.h"
#include "common/client/language_texts.h"

namespace zym {
namespace {

using analysis::FirDesign;
using analysis::FirDesignState;

// Returns the process's one QApplication and creates it on first use, since Qt allows a single
// instance. argc, name and argv are static because QApplication keeps referring to them for as
// long as it lives.
QApplication* App() {
  if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) return app;
  static int argc = 1;
  static char name[] = "test_analysis_ui";
  static char* argv[] = {name, nullptr};
  return new QApplication(argc, argv);
}

// One text the plot wrote, as its recorder got it. The colour has red in the low byte, so 0x0000FF
// is red.
struct Written {
  int x, y;
  QString text;
  uint32_t colour;
};

// Each test gets a newly shown form, acts on its widgets with mouse events and reads the outcome
// from FirDesign(), which outlives the form.
class FilterDesignerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The application must exist before the first widget is built. Language 0 gives the English
    // texts that the tests compare with, and the design is reset before the form can read it.
    App();
    InitLanguageTexts();
    LangIndex = 0;
    FirDesign() = FirDesignState{};
    form = std::make_unique<TFormFilter>();
    form->show();
  }
  void TearDown() override { FirDesign() = FirDesignState{}; }

  // Paints the magnitude plot and returns what it wrote.
  std::vector<Written> MagnitudeTexts() {
    std::vector<Written> out;
    // The recorder writes into a local vector, so it is taken off again before the return. grab()
    // paints at once, which is why the texts are there on the next line.
    form->Image1->SetTextRecorder([&out](int x, int y, const QString& t, uint32_t c, const Canvas::TextBox&) { out.push_back({x, y, t, c}); });
    form->Image1->grab();
    form->Image1->SetTextRecorder(nullptr);
    return out;
  }
  static int CountColour(const QImage& image, QRgb colour) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
    return n;
  }
  void Move(int x, int y, Qt::MouseButtons buttons = Qt::NoButton) {
    // A move event names no button of its own; buttons held during a drag go in the second button
    // argument. sendEvent delivers at once, so the design can be read right after the call.
    QMouseEvent e(QEvent::MouseMove, QPointF(x, y), form->Image1->mapToGlobal(QPointF(x, y)), Qt::NoButton, buttons,
                  Qt::NoModifier);
    QApplication::sendEvent(form->Image1, &e);
  }
  // One press, one move straight to the target and a release there; no positions in between are
  // sent.
  void Drag(QPoint from, QPoint to) {
    QTest::mousePress(form->Image1, Qt::LeftButton, {}, from);
    Move(to.x(), to.y(), Qt::LeftButton);
    QTest::mouseRelease(form->Image1, Qt::LeftButton, {}, to);
  }
  // The pixel position of point k as it is now. Drags and type clicks move the points, so it has
  // to be read again after them.
  QPoint At(int k) const { return QPoint(FirDesign().points[k].x, FirDesign().points[k].y); }
  std::unique_ptr<TFormFilter> form;
};

TEST_F(FilterDesignerTest, FirstShow) {
  const FirDesignState& s = FirDesign();
  EXPECT_EQ(form->windowTitle(), "Filter design");
  // 683 x 388, wider by what the longest choice needs: every choice reads whole.
  EXPECT_EQ(form->height(), 388);
  EXPECT_GE(form->width(), 683);
  // The exact width depends on the font, so the check is that each radio button is at least as
  // wide as its text wants.
  for (QRadioButton* r : form->findChildren<QRadioButton*>())
    EXPECT_LE(r->sizeHint().width(), r->width()) << r->text().toStdString();
  EXPECT_LE(form->RadioIirFirType->geometry().right(), form->width());
  EXPECT_EQ(form->RadioFilterType->title(), "Selectivity");
  EXPECT_EQ(form->RadioIirFirType->title(), "Filter implementation");
  EXPECT_EQ(form->RadioWindowType->title(), "Window");
  EXPECT_EQ(form->RadioGroup4->title(), "Filter approximation");
  EXPECT_FALSE(form->RadioGroup4->isVisible());
  EXPECT_TRUE(form->FilterTypeItem[0]->isChecked());
  EXPECT_TRUE(form->WindowItem[3]->isChecked());
  EXPECT_EQ(form->WindowItem[8]->text(), "Kaiser(alpha=7.865)");
  // The plot's size in pixels, from which the label positions below follow.
  EXPECT_EQ(s.W, 472);
  EXPECT_EQ(s.H, 165);
  EXPECT_EQ(s.points[3].freq, 50.0f);
  EXPECT_EQ(s.points[3].level, -3.0f);
  EXPECT_EQ(s.points[4].freq, 62.0f);
  EXPECT_EQ(s.points[4].level, -30.0f);
  EXPECT_EQ(s.windowType, analysis::kWinBlackman);
  EXPECT_GT(s.taps, 0);
  // The label rows.
  EXPECT_EQ(form->MagnitudeLabels[0]->text(), "-140");
  // Neighbouring magnitude labels are 15 db apart: -140 + 15 = -125, and ten steps up give 10.
  EXPECT_EQ(form->MagnitudeLabels[1]->text(), "-125");
  EXPECT_EQ(form->MagnitudeLabels[10]->text(), "10");
  EXPECT_EQ(form->MagnitudeLabels[11]->text(), "Freq response(db)");
  EXPECT_EQ(form->PhaseLabels[11]->text(), "Phase response(deg)");
  EXPECT_EQ(form->PhaseLabels[10]->text(), "0");
  EXPECT_EQ(form->FrequencyLabels[0]->text(), "  0");
  EXPECT_EQ(form->FrequencyLabels[1]->text(), " 25");
  EXPECT_EQ(form->FrequencyLabels[9]->text(), "225");
  EXPECT_EQ(form->FrequencyLabels[10]->text(), "(Hz)");
  EXPECT_EQ(form->MagnitudeLabels[0]->geometry(), QRect(38 - 105, 19 + 165 - 7, 100, 20));
  // Label 5 stands at half the plot's width, 472 / 2 = 236, counted from the plot's left edge at
  // 38.
  EXPECT_EQ(form->FrequencyLabels[5]->geometry(), QRect(38 + 236 - 10, 207 + 165 + 3, 38, 20));
  // A second show keeps the design.
  const int taps = s.taps;
  form->hide();
  // 70 is neither the 62 of a fresh design nor the 75 that a low-pass click sets, so a reset by
  // the second show could not go unnoticed.
  FirDesign().points[4].freq = 70;
  form->show();
  EXPECT_EQ(FirDesign().points[4].freq, 70.0f);
  EXPECT_EQ(FirDesign().taps, taps);
}

TEST_F(FilterDesignerTest, LowpassClickPlacesTheDefaultStopEdge) {
  // Low-pass is already checked here, and a click on it still moves the stop edge from 62 to 75.
  // The click aims at the button's left end, where the indicator is, because the centre of a wide
  // radio button can miss its active area.
  QTest::mouseClick(form->FilterTypeItem[0], Qt::LeftButton, {}, QPoint(4, 8));
  EXPECT_EQ(FirDesign().points[4].freq, 75.0f);
  EXPECT_EQ(FirDesign().taps, 31);
  QTest::mouseClick(form->FilterTypeItem[2], Qt::LeftButton, {}, QPoint(4, 8));
  const float expected[] = {75, 100, 125, 150, 175};
  for (int k = 0; k < 5; ++k) EXPECT_EQ(FirDesign().points[k].freq, expected[k]) << k;
}

TEST_F(FilterDesignerTest, StopEdgeOntoPassEdgeCannotBeRealized) {
  // Only x changes: the stop edge goes from 62 Hz onto the pass edge at 50 Hz and keeps its level.
  // No transition band is left, and taps becomes 0.
  Drag(At(4), QPoint(At(3).x(), At(4).y()));
  EXPECT_EQ(FirDesign().taps, 0);
  EXPECT_EQ(FirDesign().points[4].level, -30.0f);
  // The position checks run only for a matching text, so the flag makes the test fail when the
  // message is not painted at all.
  bool message = false;
  for (const Written& w : MagnitudeTexts())
    if (w.text == "Filter could not be realized") {
      message = true;
      EXPECT_EQ(w.x, 236 - 60);
      EXPECT_EQ(w.y, 82 + 20);
    }
  EXPECT_TRUE(message);
  // The phase plot shows its grid only: no red curve.
  const QImage phase = form->Image2->grab().toImage();
  EXPECT_EQ(CountColour(phase, qRgb(255, 0, 0)), 0);
  // The grey grid proves that the plot was painted, so the missing red is not just an empty
  // picture.
  EXPECT_GT(CountColour(phase, qRgb(192, 192, 192)), 0);
}

TEST_F(FilterDesignerTest, BandDragsMirrorAndMove) {
  QTest::mouseClick(form->FilterTypeItem[2], Qt::LeftButton, {}, QPoint(4, 8));
  const auto before = FirDesign().points;
  Drag(At(1), At(1) + QPoint(-10, 6));
  const auto& p = FirDesign().points;
  // The right edge mirrors the left one about the centre. With a centre at 200 and the left edge
  // dragged from 150 to 140, the right edge lands on 400 - 140 = 260.
  EXPECT_EQ(p[3].x, 2 * before[2].x - (before[1].x - 10));
  EXPECT_EQ(p[1].y, before[1].y + 6);
  EXPECT_EQ(p[2].y, before[1].y + 6);
  EXPECT_EQ(p[3].y, before[1].y + 6);
  const auto mid = FirDesign().points;
  // Dragging the centre shifts the whole band, all five points by the same 30 pixels.
  Drag(At(2), At(2) + QPoint(30, 0));
  for (int k = 0; k < 5; ++k) EXPECT_EQ(FirDesign().points[k].x, mid[k].x + 30) << k;
}

TEST_F(FilterDesignerTest, HoverTextAndItsClearing) {
  const QPoint p3 = At(3);
  // One pixel beside the point still counts as being on it.
  Move(p3.x() + 1, p3.y());
  std::vector<Written> texts = MagnitudeTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].text, "50Hz,-3.0db");
  EXPECT_EQ(texts[0].y, p3.y() + 20);
  EXPECT_EQ(texts[0].colour, 0x0000FFu);
  // Near the bottom: 20 up.
  FirDesign().points[4].y = 150;
  Move(At(4).x(), 150);
  texts = MagnitudeTexts();
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_EQ(texts[0].y, 130);
  // The readout comes from the point's frequency and level, so overwriting only its y above leaves
  // the text as it was.
  EXPECT_EQ(texts[0].text, "62Hz,-30.0db");
  // Moved away: the next paint has no text.
  Move(300, 80);
  EXPECT_TRUE(MagnitudeTexts().empty());
}

// A type or window click redraws the plot without the readout of the point
// that was under the mouse, before the mouse moves again.
TEST_F(FilterDesignerTest, TypeOrWindowClickRemovesTheHoverText) {
  const struct {
    const char* name;
    // Picks the widget from the form at click time, so the table needs no form of its own.
    std::function<QWidget*(TFormFilter&)> item;
  } clicks[] = {
      {"high-pass", [](TFormFilter& f) { return f.FilterTypeItem[1]; }},
      {"low-pass again", [](TFormFilter& f) { return f.FilterTypeItem[0]; }},
      {"another window", [](TFormFilter& f) { return f.WindowItem[1]; }},
  };
  for (const auto& c : clicks) {
    SCOPED_TRACE(c.name);
    Move(At(4).x() + 1, At(4).y());
    // Without a readout before the click, the empty result after it would prove nothing.
    ASSERT_EQ(MagnitudeTexts().size(), 1u);
    QTest::mouseClick(c.item(*form), Qt::LeftButton, {}, QPoint(4, 8));
    EXPECT_TRUE(MagnitudeTexts().empty());
    Move(300, 80);
  }
}

TEST_F(FilterDesignerTest, IirHidesTheWindowListAndTheHandles) {
  // The green handles are counted in FIR mode first, so that their absence under IIR means
  // something.
  const QImage fir = form->Image1->grab().toImage();
  EXPECT_GT(CountColour(fir, qRgb(0, 255, 0)), 0);
  QTest::mouseClick(form->IirFirItem[0], Qt::LeftButton, {}, QPoint(4, 8));
  EXPECT_FALSE(form->RadioWindowType->isVisible());
  EXPECT_TRUE(form->RadioGroup4->isVisible());
  const QImage iir = form->Image1->grab().toImage();
  EXPECT_EQ(CountColour(iir, qRgb(0, 255, 0)), 0);
  QTest::mouseClick(form->IirFirItem[1], Qt::LeftButton, {}, QPoint(4, 8));
  EXPECT_TRUE(form->RadioWindowType->isVisible());
  EXPECT_FALSE(form->RadioGroup4->isVisible());
}

}  // namespace
}  // namespace zym
