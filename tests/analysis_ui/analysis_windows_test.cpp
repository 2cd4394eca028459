// The curve-fit forms and the SPC window driven offscreen: the area source
// on a filled trend fixture, edits and Enter, the grid menu, the csv
// buttons through a fake file dialog, the SPC hand-over and its charts.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextEdit>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>

#include "client/analysis/ui/analysis_windows.h"
#include "client/analysis/ui/grid_curve_fit_form.h"
#include "client/analysis/ui/signal_curve_fit_form.h"
#include "client/analysis/ui/spc_form.h"
#include "client/model/trend_tables.h"
#include "client/trend/cursor_state.h"
#include "client/trend/fit_sources.h"
#include "common/client/language_texts.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Returns the one QApplication of the process, which has to exist before any widget is built. Qt
// keeps references to argc and argv, hence the statics, and the object is never deleted, so it
// lasts until the process ends.
QApplication& App() {
  static int argc = 1;
  static char name[] = "analysis_windows_test";
  static char* argv[] = {name, nullptr};
  // The platform is chosen while the application is constructed, so the variable must be set
  // before that. A value given from outside is kept.
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return *existing;
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// One area with curves on display signals 1.. of the given values.
void Curve(int area, int slot, int si, const std::vector<float>& v, uint8_t cls = kClassAnalog)
    REQUIRES(WorkspaceMutex) {
  // Puts the values on display signal si and shows them through the given slot of the area. Slots
  // and areas are counted from 1 in the tests here.
  TAreaCurve& k = AreaCurves[area][slot];
  k.Name.assign("c" + std::to_string(slot));
  k.CurveClass = cls;
  k.SignalIndex = static_cast<int16_t>(si);
  k.Port = 1;
  k.Channel = static_cast<int16_t>(slot);
  // Has to come before the lines that index the arrays with si.
  GrowSignalArrays(si);
  Samples[si] = v;
  DisplaySignals[si].Count = static_cast<int32_t>(v.size());
  DisplaySignals[si].FirstVisible = 0;
  // The whole signal is visible: the last index is the count less one, so an empty signal gets -1.
  DisplaySignals[si].LastVisible = static_cast<int32_t>(v.size()) - 1;
  // The counts only grow, so filling a lower slot later does not hide a higher one.
  AreaCurveCount[area] = std::max(AreaCurveCount[area], slot);
  AreasInUse = std::max(AreasInUse, area);
}

// Gives each test an empty workspace with area 1 current and collects message texts in boxes,
// where a test can compare them. Tests clear boxes themselves before the step they want to
// observe.
class WindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    InitLanguageTexts();
    SetMessageSink([this](const MessageBoxRequest& r) { boxes.push_back(r.text); });
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    CurrentArea = 1;
  }
  void TearDown() override {
    // The sink holds a pointer to this fixture and the dialog service may refer to a test's
    // locals, so both are removed before the fixture goes away.
    SetMessageSink(nullptr);
    SetFileDialogService(nullptr);
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  std::vector<std::string> boxes;
};

TEST_F(WindowsTest, AreaSourceRefusals) {
  TForm12 f;
  struct Case {
    const char* name;
    void (*fill)();
    const char* box;
  };
  // Each case breaks one condition: a second curve, analog data in both curves, and equal lengths
  // (3 values against 4).
  const Case cases[] = {
      {"one curve", []() REQUIRES(WorkspaceMutex) { Curve(1, 1, 1, {1, 2, 3}); }, "There are at least 2 curves in the view."},
      {"text curve",
       []() REQUIRES(WorkspaceMutex) {
         Curve(1, 1, 1, {1, 2, 3});
         Curve(1, 2, 2, {1, 2, 3}, kClassText);
       },
       "Data type is error, The first 2 curves should be analog!"},
      {"unequal",
       []() REQUIRES(WorkspaceMutex) {
         Curve(1, 1, 1, {1, 2, 3});
         Curve(1, 2, 2, {1, 2, 3, 4});
       },
       "The 1st and 2nd curve data pair is error or it is too little, cannot be fit."},
  };
  for (const Case& c : cases) {
    {
      // The lock covers only the filling and is released at the end of this block, before the form
      // runs.
      MutexLock lock(WorkspaceMutex);
      ResetTrendWorkspace();
      CurrentArea = 1;
      c.fill();
    }
    boxes.clear();
    f.AreaFit();
    ASSERT_EQ(boxes.size(), 1u) << c.name;
    EXPECT_EQ(boxes[0], c.box) << c.name;
  }
}

// One curve index is read from three sources, chosen by the area's flags: the samples, Derived
// when Integral is set and FFTData when LowPass is set.
TEST_F(WindowsTest, AreaValuesByKind) {
  MutexLock lock(WorkspaceMutex);
  Curve(1, 1, 1, {1, 2, 3, 4});
  Curve(1, 2, 2, {5, 6, 7, 8});
  Derived.resize(kDisplaySignalCount);
  Derived[1] = {10, 20, 30, 40};
  FFTData.resize(kDisplaySignalCount);
  FFTData[1] = {{3, 4}, {-3, 4}};
  EXPECT_EQ(AreaCurveValue(1, 1, 2), 3.0f);
  GraphAreas[1].Integral = 1;
  EXPECT_EQ(AreaCurveValue(1, 1, 2), 30.0f);
  GraphAreas[1].Integral = 0;
  GraphAreas[1].LowPass = 1;
  // A spectrum value is the magnitude with the sign of the real part: 3 + 4i gives 5 and -3 + 4i
  // gives -5.
  EXPECT_EQ(AreaCurveValue(1, 1, 0), 5.0f);
  EXPECT_EQ(AreaCurveValue(1, 1, 1), -5.0f);
  // Indices past the end read as 0, here in a spectrum of two values and below in the four
  // samples.
  EXPECT_EQ(AreaCurveValue(1, 1, 7), 0.0f);
  GraphAreas[1].LowPass = 0;
  EXPECT_EQ(AreaCurveValue(1, 1, 99), 0.0f);
  std::vector<float> x, y;
  GraphAreas[1].Integral = 1;
  Derived[2] = {1, 1, 1, 1};
  // An empty text means success. The points come from the source the flags select: x holds the
  // derived values of curve 1, not its samples.
  EXPECT_EQ(AreaFitPoints(1, x, y), "");
  EXPECT_EQ(x, (std::vector<float>{10, 20, 30, 40}));
  EXPECT_EQ(FitCurveEntries(), (std::vector<std::string>{"1,1,c1", "1,2,c2"}));
}

TEST_F(WindowsTest, GridFitThroughTheForm) {
  TForm12 f;
  f.show();  // the area fit at show finds no curves
  boxes.clear();
  // Row 0 is the heading, so five rows hold four points.
  f.Grid().SetRowCount(5);
  // These lie exactly on y = 1 - 2x + 0.5x^2: for x = 3 it is 1 - 6 + 4.5 = -0.5. The fit can
  // therefore be compared as text.
  const float ys[4] = {1, -0.5f, -1, -0.5f};
  for (int r = 1; r <= 4; ++r) {
    f.Grid().SetCell(1, r, std::to_string(r - 1));
    f.Grid().SetCell(2, r, QString::number(ys[r - 1]).toStdString());
  }
  f.GridChanged();
  f.Edit3()->setText("1.0");
  QTest::mouseClick(f.Button2(), Qt::LeftButton);
  EXPECT_TRUE(boxes.empty());
  // The field is rewritten in its short form once the fit has used it.
  EXPECT_EQ(f.Edit3()->text(), "1");
  EXPECT_EQ(f.Label1()->text(), "Data quantity4");
  EXPECT_EQ(f.Memo1()->toPlainText(), "y = 1 - 2x + 0.50000000x^2");
  // The second point (1, -0.5) at column 550 / 3, row 361 - 0.5 * 361 / 2:
  // red under the blue of the exact fit; the frame's background elsewhere.
  EXPECT_EQ(f.Plot().pixelColor(183, 271), QColor(0, 0, 255));
  EXPECT_EQ(f.Plot().pixelColor(540, 10), QColor(0xF0, 0xF0, 0xF0));
  f.Edit2()->setText("75");
  QTest::keyClick(f.Edit2(), Qt::Key_Return);  // the area fit: refused, no curves
  EXPECT_EQ(boxes.back(), "There are at least 2 curves in the view.");
}

// Follows one table through paste, copy, save, delete and load, so each step checks the result of
// the one before.
TEST_F(WindowsTest, GridMenuAndCsvButtons) {
  TForm12 f;
  QApplication::clipboard()->setText("1\t2\r\n3\t4");
  f.Grid().GridRow = 1;
  f.Grid().GridCol = 1;
  f.GridCommand(1)->trigger();
  // Pasting at row 1 adds the second line as row 2, which makes three rows with the heading.
  EXPECT_EQ(f.RowCount(), 3);
  EXPECT_EQ(f.Cell(2, 2), "4");
  f.GridCommand(2)->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "1\t2\r\n3\t4");
  // A cell with a comma in it must come back from the csv file as one cell.
  f.SetCell(1, 1, "1,5");

  const std::filesystem::path dir = testing_support::MakeTempDir("zym_fitui_");
  std::string answer = (dir / "points.CSV").string();
  // The answer is captured by reference: the changed path further down reaches the same service
  // without setting it again.
  SetFileDialogService([&answer](const FileDialogRequest& r) {
    EXPECT_EQ(r.filter, "(*.csv)|*.csv");
    FileDialogAnswer a;
    a.paths.push_back(answer);
    return a;
  });
  f.SaveCsv();
  // The upper-case ending counts as a csv ending, so the name is used unchanged.
  ASSERT_TRUE(std::filesystem::exists(dir / "points.CSV"));
  f.GridCommand(7)->trigger();  // delete all rows
  // The heading and one row remain even after deleting everything.
  EXPECT_EQ(f.RowCount(), 2);
  f.LoadCsv();
  EXPECT_EQ(f.Cell(1, 1), "1,5");
  EXPECT_EQ(f.Cell(2, 2), "4");
  // The folder "no" does not exist, so the file cannot be created. The name has no ending, and the
  // message shows that .csv was added.
  answer = (dir / "no" / "p").string();
  f.SaveCsv();
  ASSERT_FALSE(boxes.empty());
  EXPECT_EQ(boxes.back(), answer + ".csv\r\rCannot create file!");
  std::filesystem::remove_all(dir);

  // The statistics grid's interface: a new row only when the wanted cell is filled.
  CurveFitTable* t = &f;
  const int rows = t->RowCount();
  std::vector<GridRow> grid(2);
  grid[1][2] = "7";
  // The filled value stands in row 1, column 2 of the source grid and goes to column 1 of the fit
  // table, in a new row at the old row count.
  AddCellToFit(*t, 1, grid, 2, 1);
  EXPECT_EQ(t->RowCount(), rows + 1);
  EXPECT_EQ(t->Cell(1, rows), "7");
}

TEST_F(WindowsTest, SignalFitForm) {
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, 1, 1, {2, 2.25f - 1 + 0.f, 0, -4.25f});
  }
  TFormCurveFit f;
  f.show();
  // With a single curve there is nothing to select as the second one.
  EXPECT_EQ(f.ComboBox2()->currentIndex(), -1);
  boxes.clear();
  f.TermButton(3)->click();
  // A failed click reports twice: first that the pair of curves is unusable, then that the data is
  // in error.
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0], "The 1st and 2nd curve data pair is error or it is too little, cannot be fit.");
  EXPECT_EQ(boxes[1], "There is data error!");
  EXPECT_TRUE(f.TermButton(3)->font().bold());

  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, 2, 2, {0, 1, 2, 3});
  }
  // Hiding and showing again lets the form take in the curve that was added while it was open.
  f.hide();
  f.show();
  // y = curve 1 = 2 + 0.25x - x^2 over x = curve 2.
  {
    MutexLock lock(WorkspaceMutex);
    // Changed after the form was shown, so the fit must read the samples at the click. For x = 3
    // the formula gives 2 + 0.75 - 9 = -6.25.
    Samples[1] = {2, 1.25f, -1.5f, -6.25f};
  }
  boxes.clear();
  f.TransformButton(1)->click();
  EXPECT_TRUE(boxes.empty());
  EXPECT_EQ(f.Memo1()->toPlainText(), "y = 2 + 0.25000000X - 1X^2");
  EXPECT_EQ(f.Label1()->text(), "Data quantity4");
  // The first x is 0. The pair itself is valid now, so only the data error is reported.
  f.TransformButton(2)->click();  // 1/x over a 0
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "There is data error!");
  {
    MutexLock lock(WorkspaceMutex);
    Samples[2] = {-1, 1, 2, 3};
  }
  boxes.clear();
  f.TransformButton(3)->click();  // sqrt over a negative
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0], "There is data error!");
}

TEST_F(WindowsTest, SpcHandOverAndCharts) {
  TfrmSPC w;
  w.show();
  std::vector<float> s;
  for (int i = 0; i < 1003; ++i) s.push_back(static_cast<float>(50 + 5 * std::sin(i * 0.37)));
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, 1, 1, s);
    TAreaCurve& k = AreaCurves[1][1];
    k.Unit.assign("mm");
    // The cursors stand the wrong way round, first at the end and second at the start; the
    // hand-over must still evaluate the whole range.
    k.CursorIndex[1] = 1002;
    k.CursorIndex[2] = 0;
    k.StatMean = 50;
    k.StatMax = 55;
    k.StatMin = 45;
    CursorsOn = true;
    // Set only around the call, so that the hand-over runs as it does while a cursor is held.
    Cursor1Grabbed = true;
    UpdateSPCForm();
    Cursor1Grabbed = false;
  }
  EXPECT_EQ(w.L5()->text(), "c1[mm]");
  EXPECT_EQ(w.Edit(1)->text(), "50.000");
  // The proposed limits lie 7.5 on either side of the mean of 50.
  EXPECT_EQ(w.Edit(2)->text(), "57.500");
  EXPECT_EQ(w.Edit(3)->text(), "42.500");
  EXPECT_EQ(w.Results().g, 200);
  // 27 lines have 26 line breaks between them.
  EXPECT_EQ(w.Memo1()->toPlainText().count('\n'), 26);
  EXPECT_TRUE(w.Memo2()->toPlainText().startsWith("1000\n5 pcs\n200"));

  // Within a tenth of the mean the fields stay as typed.
  w.Edit(1)->setText("48");
  {
    MutexLock lock(WorkspaceMutex);
    Cursor1Grabbed = true;
    UpdateSPCForm();
    Cursor1Grabbed = false;
  }
  EXPECT_EQ(w.Edit(1)->text(), "48");

  // Enter moves on, Calculate takes the new limit.
  w.activateWindow();
  // Focus can only be checked in an active window, so the test waits for activation before sending
  // keys.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
  w.Edit(1)->setFocus();
  QTest::keyClick(w.Edit(1), Qt::Key_Return);
  EXPECT_TRUE(w.Edit(2)->hasFocus() || QApplication::focusWidget() == w.Edit(2));
  w.Edit(2)->setText("70");
  QTest::keyClick(w.Edit(2), Qt::Key_Return);
  QTest::keyClick(w.Edit(3), Qt::Key_Return);
  EXPECT_EQ(QApplication::focusWidget(), w.Button2());
  QTest::mouseClick(w.Button2(), Qt::LeftButton);
  EXPECT_EQ(w.Results().USL, 70.0f);

  // The green CLx line and a bar at their pixels.
  const QImage img = w.grab().toImage();
  const analysis::SpcGeometry& g = w.Geometry();
  const analysis::SpcResults& r = w.Results();
  // Scales CLx between the chart's lower and upper value, with y counted upwards from BX.
  const int yCl = static_cast<int>(std::nearbyint(g.BX - (r.CLx - r.xBottom) / (r.xTop - r.xBottom) * g.HX));
  // The dotted zero-sigma line runs over it: some of its pixels stay green.
  int green = 0;
  for (int x = g.L + 1; x < g.L + 40; ++x) green += img.pixelColor(x, yCl) == QColor(0, 255, 0);
  // A low threshold out of the 39 pixels looked at, because the dotted line covers part of the
  // green one.
  EXPECT_GT(green, 5);
  // Just left of the axis the histogram bar that reaches up to x = L shows its own darker green.
  EXPECT_EQ(img.pixelColor(g.L - 1, yCl), QColor(0, 128, 0));
}

TEST_F(WindowsTest, SpcErrorLineAndOneGroup) {
  TfrmSPC w;
  w.show();
  {
    MutexLock lock(WorkspaceMutex);
    Curve(1, 1, 1, {1, 2, 3, 4, 5, 6});
  }
  w.SetSignalIndex(1);
  // Indices 0 to 3 are four samples, one too few for a subgroup; 0 to 4 below make exactly one.
  w.SetSampleRange(0, 3);
  w.Button2Click();
  EXPECT_EQ(w.Memo1()->toPlainText(), "The raw data is error!");
  EXPECT_EQ(w.Memo2()->toPlainText(), "");
  w.SetSampleRange(0, 4);
  w.Button2Click();
  EXPECT_EQ(w.Results().g, 1);
  for (const analysis::SpcDrawOp& op : w.Ops())
    if (op.kind == analysis::SpcDrawOp::kLineTo && op.y < w.Geometry().BX && op.x != w.Geometry().L - 100)
      SUCCEED();
}

}  // namespace
}  // namespace zym
