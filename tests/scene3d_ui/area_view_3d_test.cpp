// The three-dimensional area view offscreen: its controls, the timer, the
// pan drag, the standard view, the legend and the save button.
#include <gtest/gtest.h>

#include <QApplication>
#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QAction>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "client/datafiles/analysis_file.h"
#include "client/model/trend_tables.h"
#include "client/scene3d/ui/area_view_3d.h"
#include "client/scene3d/ui/scene3d_view.h"
#include "common/program.h"
#include "support/temp_dir.h"

namespace zym {
namespace {

// Drives a Tfrm3D through its controls and handlers without showing it, and reads the effect back
// from the global view state, the build counter and the scene last handed to the view. The fixture
// fills two areas of three curves under WorkspaceMutex; Open then makes the form, lists the areas
// and runs FormShow. Table changes sit in short locked blocks that end before a control is
// operated, because its handler runs inside the call. The application object is reused if the
// process already has one, as Qt allows a single instance.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_scene3d_ui";
  static char* argv[] = {name, nullptr};
  static QApplication* app = qobject_cast<QApplication*>(QCoreApplication::instance())
                                  ? qobject_cast<QApplication*>(QCoreApplication::instance())
                                  : new QApplication(argc, argv);
  return *app;
}

constexpr TDateTime kT0 = 45000.0;

class AreaView3D : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    View3D = T3DViewState{};
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ViewStart = kT0;
    ViewEnd = kT0 + 100 / 86400000.0;
    // Signal numbers run on across the areas: area 1 gets 2, 3 and 4, area 2 gets 5, 6 and 7. Slot
    // 1 of area 2 is therefore named Speed5.
    for (int a = 1; a <= 2; ++a)
      for (int c = 1; c <= 3; ++c) Slot(a, c, (a - 1) * 3 + c + 1);
    AreasInUse = 2;
    CurrentArea = 1;
  }
  void TearDown() override {
    // The form goes first, so that none of its handlers can run on an emptied workspace.
    delete form_;
    CurvesBusy = 0;
    DrawingBusy = false;
    View3D = T3DViewState{};
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
  static void Slot(int a, int c, int si) REQUIRES(WorkspaceMutex) {
    GrowSignalArrays(si);
    TAreaCurve& k = AreaCurves[a][c];
    k.Port = 0;
    k.Channel = 1;
    k.SignalIndex = static_cast<int16_t>(si);
    k.CurveClass = kClassAnalog;
    k.Period = 1;
    // The blanks around the name are there to be trimmed: the legend test expects "Speed3" without
    // them.
    k.Name = " Speed" + std::to_string(si) + " ";
    k.Unit = "m/s";
    TDisplaySignal& d = DisplaySignals[si];
    d.Count = 100;
    d.FirstVisible = 0;
    d.LastVisible = 99;
    d.StartTime = kT0;
    d.ShownMax = 99;
    d.ShownMin = 0;
    d.Color = 0x0000FF;
    Samples[si].resize(100);
    for (int i = 0; i < 100; ++i) Samples[si][i] = static_cast<float>(i);
    // The count is overwritten by the latest slot number, so the slots of an area must be filled
    // in rising order.
    AreaCurveCount[a] = c;
  }
  // The window as the launcher leaves it, shown logic run.
  Tfrm3D& Open() {
    form_ = new Tfrm3D;
    {
      MutexLock lock(WorkspaceMutex);
      // Adding the first item to an empty combo box changes its current index. With signals
      // blocked, no handler runs while this thread holds WorkspaceMutex.
      const QSignalBlocker block(form_->ComboBox1);
      for (int i = 1; i <= AreasInUse; ++i) form_->ComboBox1->addItem(QString::number(i));
    }
    form_->FormShow();
    return *form_;
  }
  Tfrm3D* form_ = nullptr;
};

TEST_F(AreaView3D, TrackBarsStoreAnglesAndCaptionsAndTheFourthSkewsOneSceneOnly) {
  Tfrm3D& f = Open();
  struct Bar {
    QSlider* bar;
    QLineEdit* caption;
    int32_t* angle;
    const char* text;
  };
  const Bar bars[] = {{f.TrackBar1, f.Edit1, &AngleX3D, "x Rotate 17"},
                      {f.TrackBar2, f.Edit2, &AngleY3D, "y Rotate 17"},
                      {f.TrackBar3, f.Edit3, &AngleZ3D, "z Rotate 17"}};
  for (const Bar& b : bars) {
    const int before = f.BuildCount();
    // 17 differs from the starting angles 30, -30 and 0. A slider signals no change for the value
    // it already has, and then no drawing would be counted.
    b.bar->setValue(17);
    EXPECT_EQ(*b.angle, 17);
    EXPECT_EQ(b.caption->text().toStdString(), b.text);
    EXPECT_EQ(f.BuildCount(), before + 1);
    EXPECT_FALSE(f.View()->Shown().transform.skew);
    EXPECT_EQ(f.View()->Shown().transform.angleX, AngleX3D);
  }
  f.TrackBar4->setValue(-90);
  EXPECT_EQ(AngleXYZ3D, -90);
  EXPECT_EQ(f.Edit6->text().toStdString(), "xyz Rotate -90");
  EXPECT_TRUE(f.View()->Shown().transform.skew);
  EXPECT_EQ(f.View()->Shown().transform.angleXYZ, -90);
  // The request for a skewed scene is used up by the drawing it caused.
  EXPECT_FALSE(f.State().XYZFlag);
  // The next drawing for another reason turns about the axes again.
  f.Draw3D();
  EXPECT_FALSE(f.View()->Shown().transform.skew);
  // While the ready flag is clear the bars change nothing.
  f.SetReady(false);
  const int before = f.BuildCount();
  f.TrackBar1->setValue(100);
  EXPECT_EQ(AngleX3D, 17);
  EXPECT_EQ(f.BuildCount(), before);
}

TEST_F(AreaView3D, TimerDrawsOnlyAfterTheViewMovesAndNotWhileDrawing) {
  Tfrm3D& f = Open();
  f.Timer1Timer();  // the first tick draws: the remembered start is off by 0.1 ms
  EXPECT_EQ(f.BuildCount(), 1);
  f.Timer1Timer();
  EXPECT_EQ(f.BuildCount(), 1);
  {
    MutexLock lock(WorkspaceMutex);
    ViewEnd += 1 / 86400000.0;
  }
  // The view end has moved by 1 ms, but either busy mark makes a tick pass without drawing. The
  // move is not lost: the first tick with both marks clear takes the count from 1 to 2, and the
  // tick after that finds nothing new.
  DrawingBusy = true;
  f.Timer1Timer();
  EXPECT_EQ(f.BuildCount(), 1);
  DrawingBusy = false;
  CurvesBusy = 1;
  f.Timer1Timer();
  EXPECT_EQ(f.BuildCount(), 1);
  CurvesBusy = 0;
  f.Timer1Timer();
  EXPECT_EQ(f.BuildCount(), 2);
  f.Timer1Timer();
  EXPECT_EQ(f.BuildCount(), 2);
  f.FormClose();
  EXPECT_FALSE(f.Timer1->isActive());
  EXPECT_FALSE(f.Ready());
}

TEST_F(AreaView3D, ComboChoosesAreasInUseOnly) {
  Tfrm3D& f = Open();
  // The list now has a third entry while AreasInUse is 2, so choosing index 2 asks for an area
  // that must be refused without a drawing or a change of area.
  f.ComboBox1->addItem("3");
  f.ComboBox1->setCurrentIndex(1);
  EXPECT_EQ(f.State().AreaNumber, 2);
  {
    MutexLock lock(WorkspaceMutex);
    EXPECT_EQ(CurrentArea, 2);
  }
  const int before = f.BuildCount();
  f.ComboBox1->setCurrentIndex(2);  // area 3 is not in use
  EXPECT_EQ(f.State().AreaNumber, 2);
  EXPECT_EQ(f.BuildCount(), before);
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(CurrentArea, 2);
}

TEST_F(AreaView3D, DragMovesThePanByTwiceTheMoveOverTheSize) {
  Tfrm3D& f = Open();
  const double w = f.frameGeometry().width(), h = f.frameGeometry().height();
  f.FormMouseDown(Qt::LeftButton, 100, 100);
  f.FormMouseMove(150, 80);
  // Screen y grows downwards, so the move from 100 to 80 raises the vertical pan. With a frame 800
  // wide, 50 * 2 / 800 = 0.125 would take PanX3D from -0.5 to -0.375.
  EXPECT_DOUBLE_EQ(PanX3D, -0.5 + 50 * 2 / w);
  EXPECT_DOUBLE_EQ(PanY3D, -0.2 + 20 * 2 / h);
  EXPECT_DOUBLE_EQ(f.View()->Shown().transform.panX, PanX3D);
  f.FormMouseUp();
  // With the button up a move has no effect, so the pan keeps the value from the drag.
  f.FormMouseMove(400, 400);
  EXPECT_DOUBLE_EQ(PanX3D, -0.5 + 50 * 2 / w);
}

TEST_F(AreaView3D, StandardViewRestoresTheDefaults) {
  Tfrm3D& f = Open();
  f.TrackBar1->setValue(100);
  f.TrackBar4->setValue(5);
  PanX3D = 3;
  PanY3D = 4;
  PanZ3D = 5;
  // Moving the fourth bar asks for a skewed scene. Putting it back to 45 as part of the standard
  // view must not leave that request behind, which the skew check below covers.
  f.ReDrawtostandview1->trigger();
  EXPECT_EQ(AngleX3D, 30);
  EXPECT_EQ(AngleY3D, -30);
  EXPECT_EQ(AngleZ3D, 0);
  EXPECT_EQ(AngleXYZ3D, 45);
  EXPECT_EQ(f.TrackBar1->value(), 30);
  EXPECT_EQ(f.TrackBar4->value(), 45);
  EXPECT_EQ(f.Edit2->text().toStdString(), "y Rotate -30");
  EXPECT_EQ(PanX3D, -0.5);
  EXPECT_EQ(PanY3D, -0.2);
  EXPECT_EQ(PanZ3D, 0);
  EXPECT_TRUE(f.Ready());
  EXPECT_FALSE(f.View()->Shown().transform.skew);
  EXPECT_EQ(f.View()->Shown().transform.panX, -0.5);
  EXPECT_FALSE(f.Set3Dcolor1->isEnabled());
}

TEST_F(AreaView3D, LegendShowsOneFieldPerSlotAndHidesTheRest) {
  Tfrm3D& f = Open();
  for (int i = 1; i <= 3; ++i) ASSERT_NE(f.Legend(i), nullptr);
  EXPECT_EQ(f.Legend(4), nullptr);
  EXPECT_EQ(f.Legend(2)->text().toStdString(), "- Speed3[m/s]");
  // The width is 6 pixels per character: "- Speed3[m/s]" has 13 characters, which gives 78.
  EXPECT_EQ(f.Legend(2)->geometry(), QRect(10, 22, 6 * 13, 16));
  {
    MutexLock lock(WorkspaceMutex);
    AreaCurveCount[2] = 1;
  }
  QLineEdit* third = f.Legend(3);
  f.ComboBox1->setCurrentIndex(1);
  EXPECT_EQ(f.Legend(3), third);  // kept
  // isHidden tells whether the field itself was hidden. isVisible would be false for the shown
  // field too, as its window is not on screen.
  EXPECT_FALSE(f.Legend(1)->isHidden());
  EXPECT_TRUE(f.Legend(2)->isHidden());
  EXPECT_TRUE(f.Legend(3)->isHidden());
  EXPECT_EQ(f.Legend(1)->text().toStdString(), "- Speed5[m/s]");
}

TEST_F(AreaView3D, ModeChoiceIsStoredAfterDrawing) {
  Tfrm3D& f = Open();
  // Every mode name reads whole, inside its group and the window.
  for (QAbstractButton* b : f.RadioButtons->buttons()) {
    EXPECT_LE(b->sizeHint().width(), b->width()) << b->text().toStdString();
    EXPECT_LE(b->x() + b->width(), f.RadioGroup1->width());
  }
  EXPECT_LE(f.RadioGroup1->geometry().right(), f.width());
  EXPECT_EQ(f.ModeIndex(), 8);
  const int before = f.BuildCount();
  f.SetModeIndex(3);
  EXPECT_EQ(Mode3D, 3);
  EXPECT_EQ(f.BuildCount(), before + 1);
  // Line mode: one line segment per step beyond the 56 grid lines.
  EXPECT_GT(f.View()->Shown().Count(PrimitiveKind::Line), 56u);
}

TEST_F(AreaView3D, LauncherFillsTheComboAndClampsTheArea) {
  {
    MutexLock lock(WorkspaceMutex);
    CurrentArea = 7;
  }
  // Mode and angle are set before the form is prepared, which has to carry them into its controls.
  // The area 7 set above exceeds the two in use and is clamped to 2, which is combo index 1.
  Mode3D = 4;
  AngleY3D = -12;
  Tfrm3D& f = PrepareArea3DView(nullptr);
  form_ = &f;
  EXPECT_EQ(f.ComboBox1->count(), 2);
  EXPECT_EQ(f.ComboBox1->currentIndex(), 1);
  EXPECT_EQ(f.State().AreaNumber, 2);
  EXPECT_EQ(f.ModeIndex(), 4);
  EXPECT_EQ(f.TrackBar2->value(), -12);
  EXPECT_EQ(f.BuildCount(), 0);  // nothing drawn while not ready
  EXPECT_EQ(&Area3DView(nullptr), &f);  // made once
  MutexLock lock(WorkspaceMutex);
  EXPECT_EQ(CurrentArea, 2);
}

TEST_F(AreaView3D, SaveAnalysisWritesTheTemplateMarkedFromTheView) {
  const std::filesystem::path dir = testing_support::MakeTempDir("zym-3d-");
  const std::string path = (dir / "view.zym").string();
  std::vector<FileDialogRequest> asked;
  SetFileDialogService([&](const FileDialogRequest& r) {
    asked.push_back(r);
    return FileDialogAnswer{{path}, 1};
  });
  Tfrm3D& f = Open();
  f.BitBtn1Click();
  SetFileDialogService(nullptr);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Save Analysis");
  EXPECT_TRUE(asked[0].save);
  ASSERT_TRUE(std::filesystem::exists(path));
  CloseAnalysisFile();
  // Cleared by hand, so that the 1 found after reopening comes from the saved file and not from
  // the earlier click.
  View3D.SavedFrom3D = 0;
  ASSERT_TRUE(OpenAnalysisFile(path));
  EXPECT_EQ(View3D.SavedFrom3D, 1);
  CloseAnalysisFile();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace zym
