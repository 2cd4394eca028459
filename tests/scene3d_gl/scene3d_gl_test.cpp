// The scenes through real GL (Mesa's software driver under a virtual X
// server): colours reach the pixels, and the window keeps its last frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions_1_1>
#include <QOpenGLVersionFunctionsFactory>
#include <QSignalBlocker>
#include <QComboBox>
#include <QSurfaceFormat>
#include <QTest>
#include <string>

#include "client/model/trend_tables.h"
#include "client/scene3d/area_scene.h"
#include "client/scene3d/ui/area_view_3d.h"
#include "client/scene3d/ui/scene3d_view.h"

namespace zym {
namespace {

// Builds 3D trend scenes from two rising curves in the shared workspace tables and counts the
// strongly red and strongly blue pixels that come out. One test hands the scene to RenderScene3D
// inside a framebuffer object of its own; the other goes through a Tfrm3D window and grabs what
// the window painted. The fixture fills the workspace under WorkspaceMutex before a test and
// empties it afterwards. A QApplication must exist before a window, context or surface is made, so
// SetUp calls App first.
QApplication& App() {
  static int argc = 1;
  static char name[] = "test_scene3d_gl";
  static char* argv[] = {name, nullptr};
  // Qt keeps referring to argc and argv for the life of the application, so both are static.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

constexpr TDateTime kT0 = 45000.0;

struct Pixels {
  int red = 0, blue = 0;
};
Pixels CountColours(const QImage& img) {
  Pixels p;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const QColor c = img.pixelColor(x, y);
      // A comparison adds 0 or 1, so this counts pixels. The gap between 80 and 200 leaves out
      // white and grey, whose three parts are equal.
      p.red += c.red() > 200 && c.green() < 80 && c.blue() < 80;
      p.blue += c.blue() > 200 && c.red() < 80 && c.green() < 80;
    }
  return p;
}

class SceneGL : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    View3D = T3DViewState{};
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
    ViewStart = kT0;
    // Times count in days and a day has 86400000 ms, so the view spans 100 ms and the samples
    // below lie 1 ms apart.
    ViewEnd = kT0 + 100 / 86400000.0;
    // Two curves rising from 0 to 99: a surface from blue to red.
    for (int c = 1; c <= 2; ++c) {
      // Curve 1 uses signal 2 and curve 2 uses signal 3, so Samples[3] in the window test belongs
      // to the blue curve.
      const int si = c + 1;
      GrowSignalArrays(si);
      TAreaCurve& k = AreaCurves[1][c];
      k.Port = 0;
      k.Channel = 1;
      k.SignalIndex = static_cast<int16_t>(si);
      k.CurveClass = kClassAnalog;
      k.Period = 1;
      TDisplaySignal& d = DisplaySignals[si];
      d.Count = 100;
      d.LastVisible = 99;
      d.StartTime = kT0;
      d.ShownMax = 99;
      d.Color = c == 1 ? 0x0000FF : 0xFF0000;  // red and blue strips
      Samples[si].resize(100);
      for (int i = 0; i < 100; ++i) Samples[si][i] = static_cast<float>(i);
      Stamps[si].resize(100);
      for (int i = 0; i < 100; ++i) Stamps[si][i] = kT0 + i / 86400000.0;
    }
    AreaCurveCount[1] = 2;
    AreasInUse = 1;
    CurrentArea = 1;
  }
  void TearDown() override {
    View3D = T3DViewState{};
    MutexLock lock(WorkspaceMutex);
    ResetTrendWorkspace();
  }
};

TEST_F(SceneGL, ColourSurfaceRenderedIntoAFramebufferShowsRedAndBlue) {
  Scene3D scene;
  {
    MutexLock lock(WorkspaceMutex);
    MaxMinCalc3D(1);
    Area3DState st;
    ASSERT_TRUE(Draw3DRealTimeNot(st, scene));
  }
  ASSERT_GT(scene.Count(PrimitiveKind::Polygon), 0u);
  QSurfaceFormat fmt;
  fmt.setProfile(QSurfaceFormat::CompatibilityProfile);
  QOpenGLContext ctx;
  ctx.setFormat(fmt);
  ASSERT_TRUE(ctx.create());
  QOffscreenSurface surface;
  surface.setFormat(ctx.format());
  surface.create();
  ASSERT_TRUE(ctx.makeCurrent(&surface));
  {
    // The inner block destroys the framebuffer object while the context is still current, which
    // freeing its GL resources needs; doneCurrent must stay after it.
    QOpenGLFramebufferObject fbo(400, 300, QOpenGLFramebufferObject::CombinedDepthStencil);
    ASSERT_TRUE(fbo.bind());
    auto* gl = QOpenGLVersionFunctionsFactory::get<QOpenGLFunctions_1_1>(&ctx);
    ASSERT_NE(gl, nullptr);
    gl->glViewport(0, 0, 400, 300);
    RenderScene3D(*gl, scene);
    gl->glFinish();
    const QImage img = fbo.toImage();
    const Pixels p = CountColours(img);
    EXPECT_GT(p.red, 20);
    EXPECT_GT(p.blue, 20);
    // The corners stay white: cleared, not drawn over.
    EXPECT_EQ(img.pixelColor(399, 299), QColor(Qt::white));
    fbo.release();
  }
  ctx.doneCurrent();
}

TEST_F(SceneGL, WindowPaintsTheLastPresentedSceneAndKeepsIt) {
  Mode3D = 0;  // strips in the curves' colours, which have the live band
  Tfrm3D f;
  {
    MutexLock lock(WorkspaceMutex);
    // The first item added to an empty combo box becomes current and signals a change; blocking
    // that keeps handlers from running while the lock is held.
    const QSignalBlocker block(f.ComboBox1);
    f.ComboBox1->addItem("1");
  }
  f.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&f));
  f.Draw3D();
  QTest::qWait(50);
  const QImage first = f.View()->grabFramebuffer();
  ASSERT_FALSE(first.isNull());
  const Pixels p = CountColours(first);
  EXPECT_GT(p.red, 20);
  EXPECT_GT(p.blue, 20);
  EXPECT_GT(f.View()->PaintCount(), 0);

  // A live drawing whose newest value leaves the band is not presented.
  {
    MutexLock lock(WorkspaceMutex);
    TimeStampedMode = true;
    Samples[3][99] = 200;
  }
  const int builds = f.BuildCount();
  f.TrackBar1->setValue(80);  // would turn the scene
  EXPECT_EQ(f.BuildCount(), builds + 1);
  // The drawing was attempted, so the build count rose, but 200 is above ShownMax of 99. The view
  // therefore still holds the earlier scene with angle 30, not 80.
  EXPECT_EQ(f.View()->Shown().transform.angleX, 30);
  QTest::qWait(50);
  EXPECT_EQ(f.View()->grabFramebuffer(), first);
  f.hide();
}

}  // namespace
}  // namespace zym
