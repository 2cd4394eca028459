// Analysis windows opened from the main window: where they open on a first
// start without settings, and the SPC limits taken from the cursor range.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTextEdit>
#include <QOpenGLContext>
#include <QScreen>
#include <QWindow>

#include <QMouseEvent>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "client/analysis/fir_design.h"
#include "client/analysis/ui/analysis_windows.h"
#include "client/analysis/ui/filter_designer.h"
#include "client/analysis/ui/parameter_dialogs.h"
#include "client/analysis/ui/spc_form.h"
#include "client/config/client_settings.h"
#include "client/model/trend_tables.h"
#include "client/scene3d/ui/area_view_3d.h"
#include "client/shell/app/window_placement.h"
#include "client/shell/ui/main_window.h"
#include "client/trend/ui/trend_panel.h"
#include "client/trend/cursor_state.h"
#include "client/trend/layout.h"
#include "common/client/language_texts.h"
#include "common/format.h"
#include "samples/data_file_writer.h"
#include "program/program_fixture.h"

namespace zym {
namespace {

QRect Available(TForm1& w) { return w.screen()->availableGeometry(); }

// The frame lies on the screen; one wider or taller than the screen starts
// at its left or top edge.
void ExpectOnScreen(const QRect& frame, const QRect& screen) {
  EXPECT_GE(frame.left(), screen.left());
  EXPECT_GE(frame.top(), screen.top());
  if (frame.width() <= screen.width()) EXPECT_LE(frame.right(), screen.right());
  else EXPECT_EQ(frame.left(), screen.left());
  if (frame.height() <= screen.height()) EXPECT_LE(frame.bottom(), screen.bottom());
  else EXPECT_EQ(frame.top(), screen.top());
}

// A first start (no "ZymClient.ini"): the SPC window opens at its default
// place, 300,300, as far as the screen of the main window allows.
TEST_F(ProgramTest, SpcWindowOpensAtItsDefaultPlaceWithoutSettings) {
  ASSERT_FALSE(std::filesystem::exists(Path("ZymClient.ini")));
  TForm1& w = Start(Sample());
  EXPECT_EQ(SpcLeft, 300);
  EXPECT_EQ(SpcTop, 300);
  Trigger("ToolButton63");
  TfrmSPC& spc = SpcForm();
  ASSERT_TRUE(spc.isVisible());
  const QRect frame = spc.frameGeometry(), screen = Available(w);
  ExpectOnScreen(frame, screen);
  // Moved only as far as the screen needs (give or take the platform's frame).
  EXPECT_NEAR(frame.left(), std::max(screen.left(), std::min(300, screen.right() + 1 - frame.width())), 4);
  EXPECT_NEAR(frame.top(), std::max(screen.top(), std::min(300, screen.bottom() + 1 - frame.height())), 4);
  spc.hide();
}

// The 3-D window (1283 wide) centred on the main window opens wholly on the
// main window's screen, its legend included.
TEST_F(ProgramTest, WideWindowOpensOnTheScreenOfTheMainWindow) {
  // It draws through OpenGL: a platform without it cannot show it.
  QOpenGLContext gl;
  if (!gl.create()) GTEST_SKIP() << "no OpenGL on this platform";
  TForm1& w = Start(Sample());
  bool seen = false;
  OnModal([&](QWidget* modal) {
    auto* view = dynamic_cast<Tfrm3D*>(modal);
    ASSERT_NE(view, nullptr) << modal->metaObject()->className();
    seen = true;
    ExpectOnScreen(view->frameGeometry(), Available(w));
    view->reject();
  });
  Trigger("N3DAnalysis1");
  EXPECT_TRUE(seen);
}

// The rule itself: the nearest place wholly on the screen; a frame wider or
// taller than the screen keeps its left or top edge on it.
TEST(KeptOnScreen, NearestPlaceOnTheScreen) {
  const QRect screen(0, 0, 1024, 768);
  struct Case { QRect frame; QPoint want; };
  const Case cases[] = {
      {QRect(100, 100, 400, 300), QPoint(100, 100)},   // already on it
      {QRect(-50, -20, 400, 300), QPoint(0, 0)},       // off the top-left
      {QRect(900, 600, 400, 300), QPoint(624, 468)},   // off the bottom-right
      {QRect(-130, 50, 1283, 700), QPoint(0, 50)},     // wider than the screen
      {QRect(200, -400, 300, 1000), QPoint(200, 0)},   // taller than the screen
  };
  for (const Case& c : cases) EXPECT_EQ(KeptOnScreen(c.frame, screen), c.want) << c.frame.x() << "," << c.frame.y();
  EXPECT_EQ(KeptOnScreen(QRect(-100, 0, 200, 100), QRect(1024, 0, 800, 600)), QPoint(1024, 0));  // a second screen
}

// Any window of the program wider than the screen, placed to the left of it
// (as a wide window centred on a small main window is), opens with its left
// edge on the main window's screen.
TEST_F(ProgramTest, AWindowWiderThanTheScreenOpensOnIt) {
  TForm1& w = Start(Sample());
  const QRect screen = Available(w);
  QDialog wide(&w);
  wide.resize(screen.width() + 283, 300);
  wide.move(screen.left() - 140, screen.top() + 20);
  wide.show();
  QCoreApplication::processEvents();
  EXPECT_EQ(wide.frameGeometry().left(), screen.left());
  EXPECT_GE(wide.frameGeometry().top(), screen.top());
  wide.hide();
}

// "Mean as target" takes the average, maximum and minimum of the samples
// between the cursors as they are after the drag, also while the grid's
// statistics do not follow it (live monitoring without dynamic statistics).
TEST_F(ProgramTest, SpcMeanAsTargetFollowsTheCursorRange) {
  TForm1& w = Start(Sample());
  Key(Qt::Key_F11);
  Trigger("ToolButton63");
  TfrmSPC& spc = SpcForm();
  ASSERT_TRUE(spc.isVisible());
  spc.CheckBox1()->setChecked(true);
  const auto expected = [](std::string& target, std::string& upper, std::string& lower) {
    MutexLock lock(WorkspaceMutex);
    const TAreaCurve* k = FindAreaCurve(CurrentArea, 1);
    ASSERT_NE(k, nullptr);
    const std::vector<float>& s = Samples[static_cast<std::size_t>(k->SignalIndex)];
    const int32_t f = std::min(k->CursorIndex[1], k->CursorIndex[2]), l = std::max(k->CursorIndex[1], k->CursorIndex[2]);
    ASSERT_GE(f, 0);
    ASSERT_LT(l, static_cast<int32_t>(s.size()));
    double sum = 0, max = s[f], min = s[f];
    for (int32_t i = f; i <= l; ++i) {
      sum += s[i];
      max = std::max<double>(max, s[i]);
      min = std::min<double>(min, s[i]);
    }
    const double m = sum / (l - f + 1);
    target = Format("%.3f", m);
    upper = Format("%.3f", m + (max - m) * 1.5);
    lower = Format("%.3f", m - (m - min) * 1.5);
  };
  const auto dragCursor1To = [&](int x) {
    int from = 0, top = 0;
    {
      MutexLock lock(WorkspaceMutex);
      from = CursorX1;
      top = PanelLayout.CursorLineTop[1] + 4;
    }
    DragOnPanel({from, top}, {x, top});
  };
  int x2 = 0;
  {
    MutexLock lock(WorkspaceMutex);
    x2 = CursorX2;
  }
  const struct {
    const char* name;
    int live;    // the grid's statistics stop following the cursors
    int offset;  // cursor 1 this far left of cursor 2
  } drags[] = {{"recording", 0, 300}, {"live without dynamic statistics", 1, 60}, {"and back", 1, 400}};
  for (const auto& d : drags) {
    SCOPED_TRACE(d.name);
    MonitoringOn = d.live;
    PlaybackStopped = d.live ? 0 : -1;
    dragCursor1To(x2 - d.offset);
    std::string target, upper, lower;
    expected(target, upper, lower);
    EXPECT_EQ(spc.Edit(1)->text().toStdString(), target);
    EXPECT_EQ(spc.Edit(2)->text().toStdString(), upper);
    EXPECT_EQ(spc.Edit(3)->text().toStdString(), lower);
  }
  MonitoringOn = 0;
  PlaybackStopped = -1;
  Shot(spc, "spc-mean-as-target-en");
  Trigger("Chinese1");
  Shot(spc, "spc-mean-as-target-zh");
  Trigger("English1");
  spc.hide();
  (void)w;
}

}  // namespace
}  // namespace zym

namespace zym {
namespace {

// Enter moves the focus to Ok in the range dialog and in the parameter
// dialogs; a further Enter there confirms: the range dialog goes on to its
// save dialog, the smoothing dialog sets the area's kind.
TEST_F(ProgramTest, EnterOnOkConfirmsTheRangeAndSmoothingDialogs) {
  Start(Sample());
  struct Case {
    const char* item;
    int fields;       // Enter in each field moves on; the last one to Ok
    bool saveDialog;  // confirming opens the save dialog
  };
  for (const Case c : {Case{"AllwithasExcel1", 2, true}, Case{"PT1", 1, false}}) {
    SCOPED_TRACE(c.item);
    bool okFocused = false;
    OnModal([&](QWidget* modal) {
      auto* dialog = qobject_cast<QDialog*>(modal);
      ASSERT_NE(dialog, nullptr);
      QWidget* field = QApplication::focusWidget();
      ASSERT_NE(qobject_cast<QLineEdit*>(field), nullptr);
      if (std::string(c.item) == "PT1") qobject_cast<QLineEdit*>(field)->setText("250");
      for (int i = 0; i < c.fields; ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
      auto* ok = qobject_cast<QPushButton*>(QApplication::focusWidget());
      okFocused = ok != nullptr && ok->isDefault();
      ASSERT_TRUE(okFocused);
      QTest::keyClick(ok, Qt::Key_Return);
      if (dialog->isVisible()) dialog->reject();
    });
    Modals().Forget();
    Trigger(c.item);
    EXPECT_TRUE(okFocused);
    EXPECT_EQ(Modals().Saw("QFileDialog"), c.saveDialog);
    if (!c.saveDialog) {
      MutexLock lock(WorkspaceMutex);
      EXPECT_TRUE(GraphAreas[CurrentArea].PT1);
      EXPECT_FLOAT_EQ(GraphAreas[CurrentArea].KindParam, 250.0f);
    }
  }
}

// The smoothing dialog says, in its own window and language, when the time
// constant breaks the condition it states (T/Tm > 10): on the sample's 10 ms
// signals 5 ms and 100 ms do, 101 ms does not.
TEST_F(ProgramTest, SmoothingDialogWarnsWhileTheConditionIsBroken) {
  Start(Sample());
  for (const char* language : {"English1", "Chinese1"}) {
    Trigger(language);
    struct Step {
      const char* typed;
      bool warned;
      const char* ratio;
    };
    std::vector<std::pair<bool, QString>> seen;
    OnModal([&](QWidget* modal) {
      auto* dialog = dynamic_cast<TfrmSmoothing*>(modal);
      ASSERT_NE(dialog, nullptr) << modal->metaObject()->className();
      for (const Step s : {Step{"5", true, "0.50"}, Step{"100", true, "10.00"}, Step{"101", false, ""}}) {
        dialog->MaskEdit1->setText(s.typed);
        seen.emplace_back(dialog->Warning->isVisible(), dialog->Warning->text());
        EXPECT_EQ(dialog->Warning->isVisible(), s.warned) << s.typed;
        if (s.warned) {
          EXPECT_TRUE(dialog->Warning->text().startsWith(QStringLiteral("T/Tm = ") + s.ratio)) << s.typed;
          EXPECT_TRUE(dialog->Warning->text().contains(QStringLiteral("10.000 ms")));
          EXPECT_TRUE(dialog->rect().contains(dialog->Warning->geometry()));
        }
      }
      dialog->MaskEdit1->setText("5");
      Shot(*dialog, std::string("smoothing-warning-") + language);
      dialog->reject();
    });
    Trigger("PT1");
    ASSERT_EQ(seen.size(), 3u);
    // The texts differ between the languages, the numbers do not.
    if (std::string(language) == "Chinese1") {
      EXPECT_TRUE(seen[0].second.contains(QStringLiteral("不大于 10")));
    }
  }
  Trigger("English1");
}

// The SPC window opens clear of the cursor lines over the trend, as a tool
// window of the main window (above it, not above every window), and closes
// with Escape; it opens where it closed.
TEST_F(ProgramTest, SpcWindowOpensBesideTheCursorsAndClosesWithEscape) {
  TForm1& w = Start(Sample());
  Key(Qt::Key_F11);
  std::vector<QPoint> grips;  // where the cursor lines are taken to move them
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
    for (int x : {CursorX1, CursorX2})
      grips.push_back(w.Panel1()->mapToGlobal(QPoint(x, PanelLayout.CursorLineTop[CurrentArea] + 4)));
  }
  // Its remembered place lies right over the first grip.
  SpcLeft = grips[0].x() - 100;
  SpcTop = grips[0].y() - 50;
  Trigger("ToolButton63");
  TfrmSPC& spc = SpcForm();
  ASSERT_TRUE(spc.isVisible());
  const QRect frame = spc.frameGeometry();
  // Where the screen leaves room for it, it opens clear of the grips (the
  // rule itself is tested on its own in the analysis tests).
  const QRect screen = Available(w);
  if (screen.width() >= w.frameGeometry().width() + frame.width()) {
    for (const QPoint& g : grips) EXPECT_FALSE(frame.contains(g)) << g.x() << "," << g.y();
  }
  ExpectOnScreen(frame, Available(w));
  EXPECT_EQ(spc.parentWidget(), &w);
  EXPECT_EQ(spc.windowType(), Qt::Tool);
  EXPECT_FALSE(spc.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
  Shot(w, "spc-beside-trend");
  const QPoint opened = spc.frameGeometry().topLeft();
  spc.activateWindow();
  QTest::keyClick(&spc, Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !spc.isVisible(); }));
  EXPECT_EQ(QPoint(SpcLeft, SpcTop), opened);
  Trigger("ToolButton63");
  EXPECT_TRUE(spc.isVisible());
  EXPECT_EQ(spc.frameGeometry().topLeft(), opened);
  spc.hide();
}

// On a 1920 x 1080 screen with three areas, the SPC window opens where it
// covers none of the grips at the ends of any area's cursor lines, even when
// its remembered place lies over one of area 3 (the current area is area 1),
// and takes the keys: an
// Escape right after it opened closes it and leaves the cursors on.
TEST_F(ProgramTest, SpcWindowOpensClearOfEveryGripAndTakesTheKeys) {
  WriteTemplate("config.zym", 3, 2);
  TForm1& w = Start(Sample());
  const QRect screen = Available(w);
  ASSERT_GE(screen.width(), 1900);
  ASSERT_GE(screen.height(), 1000);
  // The main window on the left part of the screen, the trend over most of
  // it: the SPC window finds no free place over the trend and goes beside.
  w.setGeometry(QRect(screen.left() + 8, screen.top() + 30, 1000, screen.height() - 40));
  QCoreApplication::processEvents();
  Key(Qt::Key_F11);
  std::vector<QRect> grips;  // the handles at both ends of every cursor line on the screen
  {
    MutexLock lock(WorkspaceMutex);
    ASSERT_TRUE(CursorsOn);
    ASSERT_EQ(AreasInUse, 3);
    const QRect view(w.Frame21()->viewport()->mapToGlobal(QPoint(0, 0)), w.Frame21()->viewport()->size());
    for (int a = 1; a <= 3; ++a)
      for (int x : {CursorX1, CursorX2})
        for (int y : {PanelLayout.CursorLineTop[a], PanelLayout.CursorLineBottom[a] - 12}) {
          const QRect g(w.Panel1()->mapToGlobal(QPoint(x - 1, y)), QSize(4, 13));
          if (view.intersects(g)) grips.push_back(g);
        }
  }
  ASSERT_EQ(grips.size(), 12u);
  // Remembered right over the lower grip of cursor 2 in area 3.
  SpcLeft = grips.back().x() - 100;
  SpcTop = grips.back().y() - 100;
  Trigger("ToolButton63");
  TfrmSPC& spc = SpcForm();
  ASSERT_TRUE(spc.isVisible());
  const QRect frame = spc.frameGeometry();
  for (const QRect& g : grips)
    EXPECT_FALSE(frame.intersects(g)) << g.x() << "," << g.y() << " in " << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();
  ExpectOnScreen(frame, screen);
  Shot(w, "spc-clear-of-three-areas");
  EXPECT_EQ(QApplication::activeWindow(), &spc);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_TRUE(WaitFor([&] { return !spc.isVisible(); }));
  MutexLock lock(WorkspaceMutex);
  EXPECT_TRUE(CursorsOn);
}

// The FIR designer keeps its fixed border: nothing maximises, minimises or
// sizes it.
TEST_F(ProgramTest, FirDesignerCannotBeResized) {
  Start(Sample());
  bool seen = false;
  OnModal([&](QWidget* modal) {
    auto* d = dynamic_cast<TFormFilter*>(modal);
    ASSERT_NE(d, nullptr) << modal->metaObject()->className();
    seen = true;
    const QSize size = d->size();
    EXPECT_EQ(d->minimumSize(), size);
    EXPECT_EQ(d->maximumSize(), size);
    const Qt::WindowFlags flags = d->windowHandle()->flags();
    EXPECT_FALSE(flags.testFlag(Qt::WindowMaximizeButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowMinimizeButtonHint));
    EXPECT_TRUE(flags.testFlag(Qt::MSWindowsFixedSizeDialogHint));
    d->resize(size + QSize(200, 100));
    QCoreApplication::processEvents();
    EXPECT_EQ(d->size(), size);
    d->reject();
  });
  Trigger("baseonFIRIIR1");
  EXPECT_TRUE(seen);
}

// The sample line's four signals at `periodMs`, 3000 samples: Sine (bar)
// swings +-50.
void WriteSampleLineAt(const std::string& path, double periodMs) {
  constexpr int kSamples = 3000;
  const double start = sample::Day(2024, 3, 5, 8, 0, 0);
  sample::RecordBytes head = sample::Header66(86, start, 1, periodMs, kSamples, 2);
  head.Raw(sample::Connection358(1, 4, periodMs, 1, "Sample line"))
      .Raw(sample::Channel1321("Sine", "REAL", "bar"))
      .Raw(sample::Channel1321("Ramp", "REAL", "mm"))
      .Raw(sample::Channel1321("Steps", "REAL", "kN"))
      .Raw(sample::Channel1321("Running", "BOOL", ""));
  sample::CompressedFile file(86, head.b);
  sample::Bytes stamps;
  for (int i = 0; i < kSamples; ++i) sample::PutF64(stamps, start + i * periodMs / 86400000.0);
  const uint32_t clock = file.Put(stamps).offset;
  for (int c = 1; c <= 4; ++c) {
    std::vector<float> v(kSamples);
    for (int i = 0; i < kSamples; ++i)
      v[static_cast<std::size_t>(i)] = c == 1   ? static_cast<float>(50 * std::sin(i * 0.05))
                                       : c == 2 ? static_cast<float>(i % 200)
                                       : c == 3 ? static_cast<float>(100 * ((i / 500) % 4))
                                                : ((i / 300) % 2 ? 1.0f : 0.0f);
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    file.Entry(1, c == 4 ? 9 : 5, static_cast<uint16_t>(c), file.Stream(sample::FloatBytes(v)), *lo, *hi);
  }
  file.TimeEntry(0, kSamples * 8, clock);
  ASSERT_TRUE(sample::WriteBytes(path, file.Finish()));
}

// The gain (as a share of the amplitude) of `taps` run over a sine of
// `hz` sampled every `periodMs`: the output, once every tap holds a sample,
// against the input's amplitude.
double MeasuredGain(const std::vector<double>& taps, double hz, double periodMs) {
  const double step = 2 * M_PI * hz * periodMs / 1000.0;
  const std::size_t n = taps.size();
  // Two sines a quarter period apart: their outputs' root sum of squares is
  // the amplitude whatever the phase.
  double re = 0, im = 0;
  const std::size_t at = 3 * n;  // a sample well past the filter's start
  for (std::size_t k = 0; k < n; ++k) {
    re += taps[k] * std::sin(step * static_cast<double>(at - k));
    im += taps[k] * std::cos(step * static_cast<double>(at - k));
  }
  return std::hypot(re, im);
}

// The FIR designer designs for the curve of the current area: on
// recordings of 1, 10 and 100 ms its caption names the curve and its rate,
// its frequency axis runs over that rate's band (label 9 at 9/20 of the
// rate), its readout of the pass edge states a frequency in Hz, and the
// designed filter run over sines sampled at the recording's period passes
// half their amplitude (the cut-off of a window design) at that frequency
// and damps the stop edge's by 20 dB or more. In English and in Chinese.
TEST_F(ProgramTest, FirDesignerDesignsAtTheRateOfTheCurveItFilters) {
  struct Case {
    double periodMs;
    const char* language;
  } cases[] = {{1, "English1"}, {10, "English1"}, {100, "English1"}, {10, "Chinese1"}};
  for (const Case& c : cases) {
    const double rate = 1000.0 / c.periodMs;
    SCOPED_TRACE(::testing::Message() << c.periodMs << " ms, " << c.language);
    const std::string path = Path("line" + std::to_string(static_cast<int>(c.periodMs)) + "ms.dat");
    WriteSampleLineAt(path, c.periodMs);
    TForm1& w = Start(path);
    Trigger(c.language);
    // Area 1, the Sine's, made the current area by a click on its plot.
    {
      QRect plot;
      {
        MutexLock lock(WorkspaceMutex);
        const TAreaRect r = PanelLayout.AreaRect[1];
        plot = QRect(QPoint(r.Left, r.Top), QPoint(r.Right, r.Bottom));
      }
      QTest::mouseClick(&Panel(), Qt::LeftButton, Qt::NoModifier, plot.center());
      MutexLock lock(WorkspaceMutex);
      ASSERT_EQ(CurrentArea, 1);
    }
    bool seen = false;
    OnModal([&](QWidget* modal) {
      auto* d = dynamic_cast<TFormFilter*>(modal);
      ASSERT_NE(d, nullptr) << modal->metaObject()->className();
      seen = true;
      EXPECT_TRUE(d->windowTitle().contains("[1:1]Sine")) << d->windowTitle().toStdString();
      const QString period = QString::number(c.periodMs) + " ms (" + QString::number(rate) + " Hz)";
      EXPECT_TRUE(d->windowTitle().contains(period)) << d->windowTitle().toStdString();
      bool ok = false;
      const double last = d->FrequencyLabels[9]->text().trimmed().toDouble(&ok);
      ASSERT_TRUE(ok) << d->FrequencyLabels[9]->text().toStdString();
      EXPECT_NEAR(last, 9 * rate / 20, 1e-9 * rate) << "the axis runs over the band of the curve's rate";
      EXPECT_EQ(d->FrequencyLabels[10]->text(), "(Hz)");
      // The readout at the pass edge (the point on the green line's left
      // end), as the plot writes it: "<Hz>Hz,<dB>db".
      const analysis::FirPoint edge = analysis::FirDesign().points[3], stop = analysis::FirDesign().points[4];
      QString readout;
      d->Image1->SetTextRecorder([&](int, int, const QString& t, uint32_t, const Canvas::TextBox&) {
        if (t.contains("Hz,")) readout = t;
      });
      QMouseEvent move(QEvent::MouseMove, QPointF(edge.x, edge.y), d->Image1->mapToGlobal(QPointF(edge.x, edge.y)),
                       Qt::NoButton, Qt::NoButton, Qt::NoModifier);
      QApplication::sendEvent(d->Image1, &move);
      d->Image1->grab();
      d->Image1->SetTextRecorder(nullptr);
      ASSERT_TRUE(readout.contains("Hz,")) << readout.toStdString();
      const double stated = readout.left(readout.indexOf("Hz")).toDouble(&ok);
      ASSERT_TRUE(ok) << readout.toStdString();
      EXPECT_GT(stated, 0);
      EXPECT_LT(stated, rate / 2);
      // The filter the window designed, run over sines at the recording's period.
      const int n = analysis::FirDesign().taps;
      ASSERT_GT(n, 0) << "the design is realized";
      std::vector<double> taps(analysis::FirDesign().coeffs.begin(), analysis::FirDesign().coeffs.begin() + n);
      double half = 0;
      for (double hz = 0; hz < rate / 2; hz += rate / 2 / 20000)
        if (MeasuredGain(taps, hz, c.periodMs) < 0.5) {
          half = hz;
          break;
        }
      EXPECT_NEAR(half, stated, 0.02 * stated) << "the cut-off measured on the data is the one the window states";
      EXPECT_LT(20 * std::log10(MeasuredGain(taps, stop.freq, c.periodMs)), -20) << "at the stop edge";
      EXPECT_GT(MeasuredGain(taps, stated / 4, c.periodMs), 0.9) << "a quarter of the cut-off passes";
      Shot(*d, "fir-designer-" + std::to_string(static_cast<int>(c.periodMs)) + "ms-" + (LangIndex ? "zh" : "en"));
      d->reject();
    });
    Trigger("baseonFIRIIR1");
    EXPECT_TRUE(seen);
    (void)w;
    Trigger("English1");
    Stop();
  }
}

// The SPC columns hold their values whole, in both languages: no line of
// either column is wider than the column's text area.
TEST_F(ProgramTest, SpcColumnsHoldTheirTextsWhole) {
  Start(Sample());
  Key(Qt::Key_F11);
  for (const char* language : {"English1", "Chinese1"}) {
    Trigger(language);
    Trigger("ToolButton63");
    TfrmSPC& spc = SpcForm();
    ASSERT_TRUE(spc.isVisible());
    // A drag of cursor 1 hands the range over.
    int from = 0, top = 0;
    {
      MutexLock lock(WorkspaceMutex);
      from = CursorX1;
      top = PanelLayout.CursorLineTop[1] + 4;
    }
    DragOnPanel({from, top}, {from - 200, top});
    spc.Button2Click();
    for (QTextEdit* memo : {spc.Memo1(), spc.Memo2()}) {
      const QFontMetrics fm(memo->font());
      const int room = memo->viewport()->width() - 2 * static_cast<int>(memo->document()->documentMargin());
      ASSERT_FALSE(memo->toPlainText().isEmpty());
      for (const QString& line : memo->toPlainText().split('\n'))
        EXPECT_LE(fm.horizontalAdvance(line), room) << language << ": " << line.toStdString();
    }
    Shot(spc, std::string("spc-") + language);
    spc.hide();
  }
  Trigger("English1");
}

}  // namespace
}  // namespace zym
